#include "database/logic/task_para_manager.h"
#include "database/dao/row_load.h"

#include <climits>
#include <string>

#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/dao/db_transaction.h"
#include "database/logic/record_text.h"

namespace {

constexpr int kTaskColumns = 9;  // id .. project_path; the timestamp is not read

// "0"/"1" form of a flag column: "0", "1", "+0", "+1" and "-0".
bool ParseBit(const char* text, bool& out) {
  if (text == nullptr) return false;
  const std::string t(text);
  if (t == "0" || t == "+0" || t == "-0") {
    out = false;
    return true;
  }
  if (t == "1" || t == "+1") {
    out = true;
    return true;
  }
  return false;
}

const char* Bit(bool value) { return value ? "1" : "0"; }

// A project path the file system can open: shorter than PATH_MAX.
bool PathFits(const std::string& path) {
  if (path.size() < PATH_MAX) return true;
  LOG(ERROR) << "Task project path of " << path.size() << " characters refused: longer than a path can be";
  return false;
}

void CopyText(char* field, std::size_t capacity, const char* text) {
  record_text::SetField(field, capacity, text != nullptr ? std::string(text) : std::string());
}

}  // namespace

std::vector<TaskParam> TaskParaManager::m_task_table;
std::map<int, bool> TaskParaManager::m_task_select_state_table;
std::map<int, std::string> TaskParaManager::m_task_project_path_table;

std::mutex& TaskParaManager::TableMutex() {
  static std::mutex s_mutex;
  return s_mutex;
}

TaskParaManager* TaskParaManager::GetInstance() {
  static TaskParaManager s_instance;
  return &s_instance;
}

TaskParaManager::TaskParaManager() : m_db(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()) {
  TableMutex();  // made before the instance, so it outlives the instance's destructor
}

TaskParaManager::~TaskParaManager() { m_db.reset(); }

int TaskParaManager::InitTaskTable() {
  std::lock_guard<std::mutex> lock(TableMutex());
  // Both describe the table as loaded now: a selection kept from an earlier load would
  // override the row's for a task of the same id.
  m_task_table.clear();
  m_task_select_state_table.clear();
  m_task_project_path_table.clear();
  const int res = rc::db::LoadRows(*m_db, "select * from task_t order by timestamp ASC;", CBForInitTaskTable, nullptr,
                                   true, "task_t");
  if (res != rc::db::kDBOk) LOG(ERROR) << "Init task table failed!";
  return res;
}

// Runs under TableMutex(), which InitTaskTable holds.
int TaskParaManager::CBForInitTaskTable(void*, int columns, char** values, char**) {
  TaskParam task;
  bool selected = false;
  if (columns < kTaskColumns || !record_text::ParseInt(values[0], task.id) ||
      !record_text::ParseInt(values[2], task.task_in_foreground_id) ||
      !record_text::ParseInt(values[3], task.task_type) || !ParseBit(values[4], task.is_motion_task) ||
      !ParseBit(values[5], selected) || !record_text::ParseInt(values[6], task.trust_level)) {
    LOG(ERROR) << "Task row[" << (columns > 0 && values[0] ? values[0] : "") << "] does not convert";
    return 1;
  }
  CopyText(task.task_name, sizeof(task.task_name), values[1]);
  CopyText(task.main_entry, sizeof(task.main_entry), values[7]);
  // A path is taken whole: cut, it would name another file, or none.
  const std::string path = values[8] != nullptr ? values[8] : "";
  if (path.size() < sizeof(task.project_path)) CopyText(task.project_path, sizeof(task.project_path), values[8]);
  m_task_table.push_back(task);
  m_task_select_state_table.emplace(task.id, selected);
  m_task_project_path_table.emplace(task.id, path);
  return 0;
}

bool TaskParaManager::ClearTaskTable() {
  {
    std::lock_guard<std::mutex> lock(TableMutex());
    m_task_table.clear();
    m_task_select_state_table.clear();
    m_task_project_path_table.clear();
  }
  if (m_db->ExecSql("delete from task_t;", nullptr, nullptr, false) != rc::db::kDBOk) {
    LOG(ERROR) << "clear task table failed";
    return false;
  }
  return true;
}

std::vector<TaskParam>& TaskParaManager::GetTaskTable() { return m_task_table; }

std::map<int, bool>& TaskParaManager::GetTaskSelectStateTable() { return m_task_select_state_table; }

std::map<int, std::string>& TaskParaManager::GetTaskProjectPathTable() { return m_task_project_path_table; }

int TaskParaManager::GetNumOfTask() {
  int count = 0;
  if (m_db->GetResultData("select count(*) from task_t;", count) != rc::db::kDBOk) {
    LOG(ERROR) << "Get num of task failed!";
    return -1;
  }
  return count;
}

bool TaskParaManager::DeselectAllStaticAndSemistaticTasks() {
  const int count = GetNumOfTask();
  if (count < 0) return false;  // unknown: not reported as done
  if (count == 0) return true;
  if (m_db->ExecSql("update task_t set is_selected = 0 where task_type != 0;", nullptr, nullptr, false) !=
      rc::db::kDBOk) {
    LOG(ERROR) << "deselect all static and semistatic tasks failed";
    return false;
  }
  return true;
}

int TaskParaManager::AddTask(const TaskParam& t, bool selected) {
  return AddTask(t, selected, record_text::Field(t.project_path, sizeof(t.project_path)));
}

int TaskParaManager::AddTask(const TaskParam& t, bool selected, const std::string& project_path) {
  using record_text::Field;
  using record_text::Int;
  if (!PathFits(project_path)) return rc::db::kDBListMismatch;
  const int res = m_db->ExecSql(
      "insert into task_t(id,task_name,task_in_foreground_id,task_type,is_motion_task,is_selected,trust_level,"
      "main_entry,project_path,timestamp) values(?,?,?,?,?,?,?,?,?,datetime('now'));",
      {Int(t.id), Field(t.task_name, sizeof(t.task_name)), Int(t.task_in_foreground_id), Int(t.task_type),
       Bit(t.is_motion_task), Bit(selected), Int(t.trust_level), Field(t.main_entry, sizeof(t.main_entry)),
       project_path},
      nullptr, nullptr, false);
  if (res != rc::db::kDBOk) LOG(ERROR) << "Add task failed!";
  return res;
}

bool TaskParaManager::CheckTaskExist(int id) {
  if (id < 0) return false;
  int count = 0;
  if (m_db->GetResultData("select count(*) from task_t where id=" + std::to_string(id) + ";", count) !=
      rc::db::kDBOk) {
    LOG(ERROR) << "Check task exist failed!";
    return false;
  }
  return count != 0;
}

bool TaskParaManager::RemoveTask(int id) {
  // A row that cannot be looked up is not taken for an absent one: the caller would drop
  // its task while the row stays.
  int count = 0;
  if (id >= 0 && m_db->GetResultData("select count(*) from task_t where id=" + std::to_string(id) + ";", count) !=
                     rc::db::kDBOk) {
    LOG(ERROR) << "Remove task failed, ID[" << id << "] cannot be looked up";
    return false;
  }
  if (count == 0) {
    LOG(WARNING) << "Remove task, ID[" << id << "] not exist";
    return true;
  }
  if (m_db->DeleteRecord("task_t", id) != rc::db::kDBOk) {
    LOG(ERROR) << "Remove task failed, ID[" << id << "]";
    return false;
  }
  return true;
}

bool TaskParaManager::UpdateTaskSelectState(int id, bool selected) {
  if (!CheckTaskExist(id)) return false;
  if (m_db->ExecSql("update task_t set is_selected = " + std::string(Bit(selected)) +
                        " where id = " + std::to_string(id) + ";",
                    nullptr, nullptr, false) != rc::db::kDBOk) {
    LOG(ERROR) << "update task select state failed!";
    return false;
  }
  return true;
}

int TaskParaManager::UpdateTask(const TaskParam& t) {
  return UpdateTask(t, record_text::Field(t.project_path, sizeof(t.project_path)));
}

int TaskParaManager::UpdateTask(const TaskParam& t, const std::string& project_path) {
  if (!PathFits(project_path)) return rc::db::kDBListMismatch;
  if (!CheckTaskExist(t.id)) return kTaskNotExist;
  using record_text::Field;
  using record_text::Int;
  const int res = m_db->ExecSql(
      "update task_t set task_name = ?,task_in_foreground_id = ?,task_type = ?,is_motion_task = ?,"
      "trust_level = ?,main_entry = ?,project_path = ? where id = ?;",
      {Field(t.task_name, sizeof(t.task_name)), Int(t.task_in_foreground_id), Int(t.task_type),
       Bit(t.is_motion_task), Int(t.trust_level), Field(t.main_entry, sizeof(t.main_entry)), project_path,
       Int(t.id)},
      nullptr, nullptr, false);
  if (res != rc::db::kDBOk) LOG(ERROR) << "Update task failed!";
  return res;
}

bool TaskParaManager::StoreTogether(const std::function<bool()>& store) {
  rc::db::DBTransaction transaction(*m_db);
  return transaction.Ok() && store() && transaction.Commit() == rc::db::kDBOk;
}
