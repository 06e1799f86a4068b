#pragma once

#include <string>

#include "database/dao/db_interface.h"

namespace rc {
namespace db {

// Reads the rows of `sql` through a callback that converts one row at a time. A row the
// callback refuses (non-zero; the callback logs why) is skipped and the rows after it
// still load. Returns the query's own failure when it could not run; otherwise kDBOk,
// or kDBSqlError once every other row is in, with the number of skipped rows of `table`
// logged. `table_read` (when given) tells whether every row was visited, so that a
// caller can use what loaded while still reporting the failure. Runs in a transaction
// of its own when `transaction` is set.
int LoadRows(DBInterface& db, const std::string& sql, DBCallback row, void* data, bool transaction,
             const std::string& table, bool* table_read = nullptr);

}  // namespace db
}  // namespace rc
