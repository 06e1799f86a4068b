#include "database/dao/row_load.h"

#include <glog/logging.h>

namespace rc {
namespace db {

namespace {

struct RowLoad {
  DBCallback row;
  void* data;
  int skipped;
};

int LoadOneRow(void* load, int columns, char** values, char** names) {
  RowLoad* state = static_cast<RowLoad*>(load);
  if (state->row(state->data, columns, values, names) != 0) ++state->skipped;
  return 0;  // the next row still loads
}

}  // namespace

int LoadRows(DBInterface& db, const std::string& sql, DBCallback row, void* data, bool transaction,
             const std::string& table, bool* table_read) {
  RowLoad state{row, data, 0};
  const int res = db.ExecSql(sql, &LoadOneRow, &state, transaction);
  if (table_read != nullptr) *table_read = res == kDBOk;
  if (res != kDBOk) return res;
  if (state.skipped == 0) return kDBOk;
  LOG(ERROR) << "Table[" << table << "]: " << state.skipped
             << " row(s) do not convert and were skipped, the rest loaded";
  return kDBSqlError;
}

}  // namespace db
}  // namespace rc
