#pragma once

#include <chrono>
#include <string>
#include <vector>

// Salvage of a damaged database file into a new one with an outside shell for the
// encrypted format (the repair's "dump" method). A shell that meets a damaged page stops
// reading there (and may refuse every later statement of its run), so a single export of
// the whole file loses every table after the damage. Here every table is read on its
// own: its rows in rowid order up to the damage, and when the table is damaged, its rows
// from the other end back down to the damage in a run of its own. A table whose rows all
// come out with the count the shell gives for it is whole; the rows on damaged pages are
// left out, every other table keeps all of its rows.
//
// The shell gets its statements and the key on its standard input only. What comes from
// the damaged file is checked before it reaches the new file's shell: table and index
// names must be plain identifiers, each stored schema statement a single CREATE
// statement, and rows are taken only as the shell's own INSERT statements for the table
// being read.
namespace rc {
namespace db {
namespace repair_tk {

// The statements that key a shell's connection: the key (quotes doubled) and the cipher
// compatibility of the controller's files.
std::string KeyStatements(const std::string& key);

// Salvages `source` into `target` (which must not exist) with the shell `tool`: the
// source is read under the first of `source_keys` whose schema can be read, the target is
// made under `target_key`. False when no key reads the schema, a run could not be started
// or the whole work did not end within `timeout`; true otherwise (the caller judges the
// result).
bool SalvageDatabase(const std::string& tool, const std::string& source, const std::vector<std::string>& source_keys,
                     const std::string& target, const std::string& target_key, std::chrono::milliseconds timeout);

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
