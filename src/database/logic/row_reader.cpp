/*
 * Converts the columns of one row and keeps the reason for the first failure. The typed readers
 * fetch the text through Raw and convert it with record_text; a failure runs through Failed into
 * Fail, which returns false so that the caller can stop, and Refuse then passes the reason to the
 * load. The reader holds only pointers to the row's arrays, so it is usable no longer than they
 * are.
 */
#include "database/logic/row_reader.h"

#include <cmath>

#include "database/dao/row_load.h"
#include "database/logic/record_text.h"

bool RowReader::Columns(int count) {
  if (m_columns >= count) return true;
  return Fail("has " + std::to_string(m_columns) + " columns, " + std::to_string(count) + " expected");
}

std::string RowReader::Column(int i) const {
  if (m_names != nullptr && i < m_columns && m_names[i] != nullptr) return std::string("column ") + m_names[i];
  // Without a name the position is counted from 1: index 2 reads "column 3".
  return "column " + std::to_string(i + 1);
}

bool RowReader::Failed(int i, const std::string& of, const char* expected) {
  return Fail(of + Column(i) + " holds " + rc::db::ShownText(Raw(i)) + ", " + expected);
}

bool RowReader::Int(int i, int32_t& out, const std::string& of) {
  int value = 0;
  if (!record_text::ParseInt(Raw(i), value)) return Failed(i, of, "not an integer");
  out = value;
  return true;
}

bool RowReader::Real(int i, double& out, const std::string& of) {
  if (!record_text::ParseReal(Raw(i), out)) return Failed(i, of, "not a number");
  return true;
}

bool RowReader::Number(int i, double& out, const std::string& of) {
  // Parsed into a local first, so that an infinite or NaN value is refused without reaching `out`.
  double value = 0.0;
  if (!record_text::ParseReal(Raw(i), value)) return Failed(i, of, "not a number");
  if (!std::isfinite(value)) return Failed(i, of, "not a finite number");
  out = value;
  return true;
}

bool RowReader::Reals(int first, int n, double* out) {
  for (int i = 0; i < n; ++i) {
    // On failure the elements before the bad column are already overwritten.
    if (!Real(first + i, out[i])) return false;
  }
  return true;
}

bool RowReader::Text(int i, const char*& out, const std::string& of) {
  // `out` points into the row's own text, so copy it to keep it beyond the row; on failure it is
  // null.
  out = Raw(i);
  return out != nullptr || Failed(i, of, "no text");
}

bool RowReader::Joined(int i, const char* column, int32_t id, const char* table) {
  if (i < m_columns && !Null(i)) return true;
  return Fail(std::string(column) + " " + std::to_string(id) + " names no row of " + table);
}

std::string RowReader::Of(const char* table, int32_t id) {
  return std::string(table) + " row " + std::to_string(id) + " ";
}

bool RowReader::Fail(const std::string& why) {
  // The first reason wins, also over the one given to Refuse(why), which comes through here.
  if (m_why.empty()) m_why = why;
  return false;
}

int RowReader::Refuse(const std::string& why) {
  Fail(why);
  return Refuse();
}

int RowReader::Refuse() const {
  rc::db::RefuseRow(m_why);
  return 1;
}
