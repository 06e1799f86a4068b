#include "database/logic/system_log_manager.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include <glog/logging.h>

#include "database/dao/db_manager.h"

namespace {

constexpr const char* kTable = "system_log_t";

}  // namespace

SystemLogManager* SystemLogManager::Instance() {
  static SystemLogManager instance;
  return &instance;
}

SystemLogManager::SystemLogManager() : m_db(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()) {
  if (RemoveRedundantRecord()) LOG(INFO) << "Remove redundant system log record, In sys log mgr init stage...";
}

bool SystemLogManager::RemoveRedundantRecord() {
  int count = 0;
  if (m_db->GetResultData("select count(*) from system_log_t;", count) != rc::db::kDBOk) count = 0;
  if (count <= kMaxRecords) return false;
  int id = 0;
  const int query = m_db->GetResultData(
      "SELECT id FROM system_log_t ORDER BY id DESC LIMIT " + std::to_string(kMaxRecords) + ",1", id);
  if (query != rc::db::kDBOk) {
    LOG(ERROR) << "Query redundant record ID failed, Shouldn't happend, Err:" << query;
    return false;
  }
  const int removed = m_db->ExecSQLCommand("DELETE FROM system_log_t WHERE id<=" + std::to_string(id) + ";");
  if (removed != rc::db::kDBOk) {
    LOG(ERROR) << "Remove redundant system log record failed, Err:" << removed;
    return false;
  }
  return true;
}

bool SystemLogManager::InsertSystemLogRecord(boost::shared_ptr<AlarmRecord> record, int* id, int* result) {
  if (result != nullptr) *result = rc::db::kDBSqlError;
  if (!record) return false;
  const int res = m_db->InsertRecord(kTable, {"log_content_id", "time", "arg", "confirm_flag"},
                                     {record->code, record->time, record->arg, "true"});
  if (result != nullptr) *result = res;
  if (res != rc::db::kDBOk) return false;
  int seq = -1;
  if (m_db->GetResultData("SELECT seq from sqlite_sequence where name=?", {kTable}, seq) != rc::db::kDBOk) {
    if (id != nullptr) *id = -1;
    LOG(WARNING) << "Get auto-increment ID for " << kTable << " failed";
    return false;
  }
  if (id != nullptr) *id = seq;
  return true;
}

int SystemLogManager::StoreAlarmRecord(boost::shared_ptr<AlarmRecord> record, int* id, bool at_once) {
  const auto store = [this, &record, id]() {
    RemoveRedundantRecord();
    int res = rc::db::kDBSqlError;
    InsertSystemLogRecord(record, id, &res);
    return res;
  };
  if (at_once) return m_db->RunWithoutWaiting(store);
  std::lock_guard<std::recursive_mutex> lock(m_db->ConnectionMutex());
  return store();
}

bool SystemLogManager::RowsAfter(int after, std::vector<Row>* rows) {
  struct Reader {
    static int Take(void* out, int columns, char** values, char**) {
      if (columns < 4) return 1;
      Row row;
      row.id = values[0] != nullptr ? std::atoi(values[0]) : 0;
      row.code = values[1] != nullptr ? values[1] : "";
      row.time = values[2] != nullptr ? values[2] : "";
      row.arg = values[3] != nullptr ? values[3] : "";
      static_cast<std::vector<Row>*>(out)->push_back(row);
      return 0;
    }
  };
  rows->clear();
  return m_db->ExecSQLCommand("SELECT id, log_content_id, time, arg FROM system_log_t WHERE id > ? ORDER BY id;",
                              {std::to_string(after)}, &Reader::Take, rows) == rc::db::kDBOk;
}
