#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "database/dao/db_interface.h"

// Task type of program execution: 0 a normal task, other values static and semistatic
// tasks.
typedef int32_t TaskType;

// One program task as program execution shares it (row of "task_t"; the selection
// state travels separately).
struct TaskParam {
  int32_t id = 0;
  char task_name[31] = {};  // at most 30 characters
  int32_t task_in_foreground_id = 0;  // 0 or less: none
  char task_in_foreground_name[31] = {};  // not stored; empty after a load
  TaskType task_type = 0;
  bool is_motion_task = false;
  int32_t trust_level = 0;
  char main_entry[31] = {};
  char project_path[81] = {};
};

// The program task table "task_t". InitTaskTable fills a list (in ascending insertion
// time), a selection map and a map of project paths; the write operations change the
// table only, program execution keeps its own task objects. Results are the database
// interface's codes or truth values.
//
// A record's project path field holds 80 characters (the pendant's record); the table
// holds paths as long as the file system takes (PATH_MAX). The path map has every row's
// whole path; a record whose path does not fit its field has that field empty.
//
// The list and the maps are changed by the load (which replaces them) and ClearTaskTable
// (which empties them) under TableMutex();
// program execution reads them after its load on its own thread, holding TableMutex()
// when another thread may load at the same time.
class TaskParaManager {
 public:
  // Result of UpdateTask when no row has the record's id.
  static constexpr int kTaskNotExist = 5;

  static TaskParaManager* GetInstance();
  ~TaskParaManager();
  TaskParaManager(const TaskParaManager&) = delete;
  TaskParaManager& operator=(const TaskParaManager&) = delete;

  int InitTaskTable();
  bool ClearTaskTable();
  std::vector<TaskParam>& GetTaskTable();
  std::map<int, bool>& GetTaskSelectStateTable();
  std::map<int, std::string>& GetTaskProjectPathTable();
  int GetNumOfTask();  // -1 when the rows cannot be counted
  bool DeselectAllStaticAndSemistaticTasks();
  int AddTask(const TaskParam& task, bool selected);
  // As above with the project path given whole instead of the record's field; a path of
  // PATH_MAX characters or more is refused (kDBListMismatch, nothing stored).
  int AddTask(const TaskParam& task, bool selected, const std::string& project_path);
  bool CheckTaskExist(int id);  // false for a negative id, without a query
  bool RemoveTask(int id);
  bool UpdateTaskSelectState(int id, bool selected);
  // kTaskNotExist when no row has the record's id, without a message; is_selected and
  // timestamp are never changed.
  int UpdateTask(const TaskParam& task);
  int UpdateTask(const TaskParam& task, const std::string& project_path);
  // Runs `store` (writes of this manager, and of the symbol managers, which share the
  // controller database) in one transaction: true when all of it is stored, otherwise
  // none of it is.
  bool StoreTogether(const std::function<bool()>& store);

  static int CBForInitTaskTable(void* data, int columns, char** values, char** names);

  static std::mutex& TableMutex();
  static std::vector<TaskParam> m_task_table;
  static std::map<int, bool> m_task_select_state_table;
  static std::map<int, std::string> m_task_project_path_table;

 private:
  TaskParaManager();
  boost::shared_ptr<rc::db::DBInterface> m_db;
};
