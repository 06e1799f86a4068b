#pragma once

#include <cstdint>
#include <map>
#include <mutex>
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
// time) and a selection map; the write operations change the table only, program
// execution keeps its own task objects. Results are the database interface's codes or
// truth values.
//
// The list and the map are changed by the load (which replaces both) and ClearTaskTable
// (which empties both) under TableMutex();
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
  int GetNumOfTask();  // -1 when the rows cannot be counted
  bool DeselectAllStaticAndSemistaticTasks();
  int AddTask(const TaskParam& task, bool selected);
  bool CheckTaskExist(int id);  // false for a negative id, without a query
  bool RemoveTask(int id);
  bool UpdateTaskSelectState(int id, bool selected);
  // kTaskNotExist when no row has the record's id, without a message; is_selected and
  // timestamp are never changed.
  int UpdateTask(const TaskParam& task);

  static int CBForInitTaskTable(void* data, int columns, char** values, char** names);

  static std::mutex& TableMutex();
  static std::vector<TaskParam> m_task_table;
  static std::map<int, bool> m_task_select_state_table;

 private:
  TaskParaManager();
  boost::shared_ptr<rc::db::DBInterface> m_db;
};
