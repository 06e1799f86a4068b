#pragma once

#include <string>
#include <vector>

#include "database/dao/db_interface.h"

namespace rc {
namespace db {

// Reads the rows of `sql` through a callback that converts one row at a time. A row the
// callback refuses (non-zero; the callback says why with RefuseRow) is skipped, reported
// as a load fault of `table` naming the row, and the rows after it still load. Returns
// the query's own failure (also a load fault of `table`) when it could not run;
// otherwise kDBOk, or kDBSqlError once every other row is in. `table_read` (when given)
// tells whether every row was visited, so that a caller can use what loaded while still
// reporting the failure. Runs in a transaction of its own when `transaction` is set.
int LoadRows(DBInterface& db, const std::string& sql, DBCallback row, void* data, bool transaction,
             const std::string& table, bool* table_read = nullptr);

// Inside the row callback of LoadRows: why it refuses the row it was given. The fault
// LoadRows reports names the table, the row's id (its first column) and its name (the
// first column called "name"); without a reason the row "does not convert".
void RefuseRow(const std::string& why);

// A stored text as a fault shows it: quoted, and cut where a damaged row holds much;
// "NULL" for a null text.
std::string ShownText(const char* text);

// Something of the controller database that a load could not use: a row, a variable of a
// table of named variables, or the table itself, and why.
struct LoadFault {
  std::string table;
  std::string row;   // the row's id as stored; empty for a variable or the whole table
  std::string name;  // the row's or the variable's name; may be empty
  std::string why;

  // "tool_t row 2 (tool2): frame_t row 12 missing", "track_params_t variable TRACK_MAX_SPEED:
  // is missing", "serial_para_t: cannot be read".
  std::string Text() const;
};

// Logs a fault at error level and keeps it for the start, which raises an alarm for each
// (so that the pendant names what the log names). A variable's fault that repeats what
// the fault of its row already says is only logged. At most kKeptLoadFaults are kept; the
// rest are counted. Any thread.
constexpr int kKeptLoadFaults = 32;
void ReportLoadFault(const LoadFault& fault);
// A table that a manager makes when it is missing and could not make (`result`, the
// statement's database result).
void ReportTableNotMade(const std::string& table, int result);
// The faults kept since the last call, in the order they came; `dropped` (when given)
// the number of those beyond the bound.
std::vector<LoadFault> TakeLoadFaults(int* dropped = nullptr);

}  // namespace db
}  // namespace rc
