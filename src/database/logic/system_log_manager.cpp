#include "database/logic/system_log_manager.h"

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

bool SystemLogManager::InsertSystemLogRecord(boost::shared_ptr<AlarmRecord> record, int* id, bool* busy) {
  if (busy != nullptr) *busy = false;
  if (!record) return false;
  const int res = m_db->InsertRecord(kTable, {"log_content_id", "time", "arg", "confirm_flag"},
                                     {record->code, record->time, record->arg, "true"});
  if (res != rc::db::kDBOk) {
    if (busy != nullptr) *busy = res == rc::db::kDBBusy;
    return false;
  }
  int seq = -1;
  if (m_db->GetResultData("SELECT seq from sqlite_sequence where name=?", {kTable}, seq) != rc::db::kDBOk) {
    if (id != nullptr) *id = -1;
    LOG(WARNING) << "Get auto-increment ID for " << kTable << " failed";
    return false;
  }
  if (id != nullptr) *id = seq;
  return true;
}
