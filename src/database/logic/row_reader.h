#pragma once

#include <cstdint>
#include <string>

// The columns of one row that a load's row callback reads by position, each converted
// strictly (record_text). The first column that does not convert is remembered with why
// ("column x holds 'abc', not a number"), and Refuse hands that reason to the load
// (rc::db::RefuseRow), whose fault then names the table, the row and the column.
// Column names come from the query ("select *": the table's own); `of` names what the
// column belongs to where the row is a join ("frame_t row 12 ").
class RowReader {
 public:
  RowReader(int columns, char** values, char** names) : m_columns(columns), m_values(values), m_names(names) {}

  // Whether the row has at least `count` columns.
  bool Columns(int count);
  // Whether column `i` is there and holds NULL (a row an outer join did not find).
  bool Null(int i) const { return i < m_columns && m_values[i] == nullptr; }
  // The column's text, or null for NULL or a column the row lacks.
  const char* Raw(int i) const { return i < m_columns ? m_values[i] : nullptr; }

  bool Int(int i, int32_t& out, const std::string& of = std::string());
  // Any real, the "nan" and "inf" forms included.
  bool Real(int i, double& out, const std::string& of = std::string());
  // A finite real: the teach data's frames and loads hold numbers only.
  bool Number(int i, double& out, const std::string& of = std::string());
  // `n` reals (Real) from column `first` on into the aligned array `out`: the records' doubles
  // lie at 4-byte offsets of packed images and are assigned from such an array.
  bool Reals(int first, int n, double* out);
  // A text that is not NULL.
  bool Text(int i, const char*& out, const std::string& of = std::string());

  // Whether the row that an outer join looked up through the reference `column` (holding
  // `id`) is there: its id column `i` is not NULL. Else fails with "<column> <id> names no
  // row of <table>".
  bool Joined(int i, const char* column, int32_t id, const char* table);
  // "<table> row <id> ", the `of` of the columns of a joined row.
  static std::string Of(const char* table, int32_t id);

  // Remembers `why` (unless an earlier failure is remembered) and returns false.
  bool Fail(const std::string& why);
  const std::string& Why() const { return m_why; }
  // Refuses the row with the remembered reason (or `why`, when none is remembered);
  // returns the row callback's result for a refused row (non-zero).
  int Refuse() const;
  int Refuse(const std::string& why);

 private:
  std::string Column(int i) const;
  bool Failed(int i, const std::string& of, const char* expected);

  int m_columns;
  char** m_values;
  char** m_names;
  std::string m_why;
};
