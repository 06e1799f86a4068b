#pragma once

#include <string>

// Checks of what the schema of a damaged database file holds, before any of it reaches
// another database (a repair's new file, the stand-in of a start): names must be plain
// identifiers and each stored statement a single CREATE statement of its kind.
namespace rc {
namespace db {
namespace repair_tk {

// Letters, digits and '_', not beginning with a digit, at most 128 characters.
bool IsPlainSchemaName(const std::string& name);
// A plain "CREATE TABLE ..." (no virtual table), exactly one statement.
bool IsPlainCreateTable(const std::string& sql);
// An entry of the file's schema (type "table", "index", "trigger" or "view") that may be
// made in another database: a plain name and a single CREATE statement of its type. An
// index without a statement (made by a constraint) comes with its table and is refused.
bool IsAcceptableSchemaEntry(const std::string& type, const std::string& name, const std::string& sql);
// Whether the table of a CREATE TABLE statement has rowids (it can be read from its end).
bool TableHasRowids(const std::string& sql);

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
