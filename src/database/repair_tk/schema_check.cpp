/*
 * Judges schema text by its form alone, without running it on a connection.
 * IsAcceptableSchemaEntry is the gate for an entry of any of the four kinds: it tests the name,
 * then the opening words for that kind, and has IsOneStatement make sure that nothing follows the
 * statement.
 */
#include "database/repair_tk/schema_check.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>

#include <boost/algorithm/string/predicate.hpp>

namespace rc {
namespace db {
namespace repair_tk {

namespace {

using boost::algorithm::istarts_with;

// Exactly one complete statement (no statement ends before the last character).
bool IsOneStatement(const std::string& sql) {
  // A semicolon inside a quoted text or a trigger's body does not complete a statement, so it
  // passes; in "CREATE TABLE a(x); DROP TABLE b" the text up to the first one is complete and the
  // whole is refused.
  for (size_t at = sql.find(';'); at != std::string::npos; at = sql.find(';', at + 1)) {
    if (sqlite3_complete(sql.substr(0, at + 1).c_str())) return false;
  }
  return sqlite3_complete((sql + ";").c_str()) != 0;
}

}  // namespace

bool IsPlainSchemaName(const std::string& name) {
  if (name.empty() || name.size() > 128 || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

bool IsPlainCreateTable(const std::string& sql) {
  return istarts_with(sql, "CREATE TABLE ") && IsOneStatement(sql);
}

bool IsAcceptableSchemaEntry(const std::string& type, const std::string& name, const std::string& sql) {
  if (!IsPlainSchemaName(name)) return false;
  if (type == "table") return IsPlainCreateTable(sql);
  if (sql.empty()) return false;
  const bool kind = (type == "index" && (istarts_with(sql, "CREATE INDEX ") ||
                                         istarts_with(sql, "CREATE UNIQUE INDEX "))) ||
                    (type == "trigger" && istarts_with(sql, "CREATE TRIGGER ")) ||
                    (type == "view" && istarts_with(sql, "CREATE VIEW "));
  return kind && IsOneStatement(sql);
}

bool TableHasRowids(const std::string& sql) { return !boost::algorithm::icontains(sql, "WITHOUT ROWID"); }

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
