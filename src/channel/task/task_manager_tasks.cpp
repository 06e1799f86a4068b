// The task list kept in step with the task table "task_t": start-up from the table,
// adding, changing and deleting tasks, the pool of idle task components, task selection,
// the multitasking state, the queries of the list and synchronisation points.

#include <algorithm>
#include <cstdio>

#include <glog/logging.h>

#include "channel/channel_settings.h"
#include "channel/system_variables.h"
#include "channel/task/motion_task.h"
#include "channel/task/task.h"
#include "channel/task/task_manager.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_table.h"
#include "database/manager/symbol_manager.h"
#include "database/logic/task_para_manager.h"

namespace {

constexpr unsigned int kGlobalVariablesTable = 0;  // "global_variables_t"
// A task whose project cannot be loaded at start; argument: task name and project path.
constexpr const char* kAlarmProjectNotLoaded = "43150";

// The answer for an id that nothing holds. GenerateTaskId draws ids from 1 upwards, so a caller
// can tell -1 from a real task, and the foreground tests in this code, all of the form "> 0", read
// it as no foreground.
TaskParam EmptyRecord() {
  TaskParam record;
  record.id = -1;
  record.task_in_foreground_id = -1;
  return record;
}

// The whole field is zeroed before the new name goes in, so no tail of a longer earlier name is
// left behind it. A field of N bytes takes at most N - 1 characters of the name; the rest is cut
// off.
void SetForegroundName(TaskParam& record, const std::string& name) {
  std::fill(std::begin(record.task_in_foreground_name), std::end(record.task_in_foreground_name), '\0');
  program_records::FitField(record.task_in_foreground_name, sizeof(record.task_in_foreground_name),
                            name.substr(0, sizeof(record.task_in_foreground_name) - 1));
}

// A motion task record has no foreground.
void ClearForeground(TaskParam& record) {
  record.task_in_foreground_id = -1;
  SetForegroundName(record, std::string());
}

std::string Name(const TaskParam& record) {
  return program_records::FieldText(record.task_name, sizeof(record.task_name));
}

std::string ProjectPath(const TaskParam& record) {
  return program_records::FieldText(record.project_path, sizeof(record.project_path));
}

// The project path a change of `task` to `record` stores and binds. A bound path longer than
// the record's field reached the pendant as an empty field and comes back so: the task keeps
// its path.
std::string PathOfChange(const Task& task, const TaskParam& record) {
  std::string path = ProjectPath(record);
  const std::string bound = task.GetProjectPath();
  // An empty path is ambiguous: with a short bound path it means the path was cleared, with one
  // that cannot fit it only means the field could not carry it. The comparison leaves room for the
  // terminator: with a field of N bytes a bound path of N - 1 characters fits and may be cleared,
  // one of N characters is kept.
  if (path.empty() && bound.size() >= sizeof(record.project_path)) path = bound;
  return path;
}

}  // namespace

// ------------------------------------------------------------------------------ pool

boost::shared_ptr<Task> TaskManager::GetTaskFromPool() {
  {
    // The lock covers the look into the pool only. Making and configuring a new component below
    // runs without it, so readers of the task list do not wait for that.
    std::lock_guard<RTT::os::Mutex> lock(m_tasks_mutex);
    if (!m_task_pool.empty()) {
      boost::shared_ptr<Task> task = m_task_pool.back();
      m_task_pool.pop_back();
      return task;
    }
  }
  char name[32];
  // The counter moves on only when the pool was empty, so each new component gets its own number,
  // while one taken from the pool keeps the component name it was made with. The longest int gives
  // 16 characters and the terminator, well within the buffer.
  std::snprintf(name, sizeof(name), "Task_%d", m_pool_task_count++);
  boost::shared_ptr<Task> task(new Task(name, false, m_robot, m_alarms));
  connectPeers(task.get());
  if (!task->configure()) LOG(ERROR) << "GetTaskFromPool: " << name << " is not configured";
  return task;
}

// The task enters the pool last, once it is stopped and stripped of its background tasks and
// attributes. Pushed earlier, it could be handed out by GetTaskFromPool while still being taken
// apart. The mutex is taken here, so a caller must not hold m_tasks_mutex.
void TaskManager::ReturnTaskToPool(boost::shared_ptr<Task> task) {
  task->StopBeforeRelease();
  task->RemoveAllBackgroundTasks();
  task->ResetTaskAttribute();
  std::lock_guard<RTT::os::Mutex> lock(m_tasks_mutex);
  m_task_pool.push_back(task);
}

// The motion task is a single component that the manager keeps for whichever record holds the
// motion. It gets the same clean-up as the others but stays out of the pool, since GetTaskFromPool
// would otherwise hand it out for a task without motion.
void TaskManager::ReleaseTask(const boost::shared_ptr<Task>& task) {
  if (task != MotionTaskSnapshot()) {
    ReturnTaskToPool(task);
    return;
  }
  task->StopBeforeRelease();
  task->RemoveAllBackgroundTasks();
  task->ResetTaskAttribute();
}

// An id neither a listed task nor a row of the task table holds: a row whose project could
// not be loaded stays in the table without a task, and its id would fail the insert.
int TaskManager::GenerateTaskId() {
  // Both ends are included, so ids are 1 to kMaxTaskId, and 0 or less stays free to mean "no
  // task". AddTask holds m_operation_mutex from this draw until the row is stored, which keeps
  // another add from taking the same id in between.
  std::uniform_int_distribution<int> draw(1, kMaxTaskId);
  TaskParaManager* table = TaskParaManager::GetInstance();
  int id = 0;
  do {
    id = draw(m_random);
  } while (FindTask(id) || table->CheckTaskExist(id));
  return id;
}

bool TaskManager::IsTaskAbleToBeSelected(const TaskParam& record) const {
  // Type 0 may be selected under any setting; the other types need both the setting and the trust
  // level to be 1. A task of type 1 with trust level 1 is refused while the setting is 0 and
  // accepted once it is 1.
  return record.task_type == 0 || (m_task_select_setting == 1 && record.trust_level == 1);
}

// ------------------------------------------------------------------ start-up from the table

int TaskManager::InitTaskFromDatabase() {
  // Operations that change the list or the table run one at a time under this mutex. It is
  // recursive, so a thread that holds it can enter another of them.
  std::lock_guard<std::recursive_mutex> serial(m_operation_mutex);
  TaskParaManager* table = TaskParaManager::GetInstance();
  const int result = table->InitTaskTable();
  if (result != 0) return result;
  std::vector<TaskParam> records;
  std::map<int, bool> selected;
  std::map<int, std::string> paths;
  {
    // All three tables are copied under one lock, so that rows, selection and paths belong to the
    // same state. The lock is given up before the projects are loaded, which can take long and
    // must not block other users of the table.
    std::lock_guard<std::mutex> lock(TaskParaManager::TableMutex());
    records = table->GetTaskTable();
    selected = table->GetTaskSelectStateTable();
    paths = table->GetTaskProjectPathTable();
  }
  const boost::shared_ptr<MotionTask> motion = MotionTaskSnapshot();
  for (TaskParam record : records) {
    if (record.is_motion_task) ClearForeground(record);
    const auto stored = selected.find(record.id);
    const bool was_selected = stored != selected.end() && stored->second;
    boost::shared_ptr<Task> task;
    if (record.is_motion_task) {
      // There is one motion component. If two rows claim the motion, the first one that loads gets
      // it, and the second finds an id above 0 and is passed over. With no motion component at all
      // the row is skipped as well.
      if (!motion || motion->GetTaskId() > 0) continue;
      task = motion;
    } else {
      task = GetTaskFromPool();
    }
    // The stored path whole, also one longer than the record's field.
    const std::string path = paths.count(record.id) ? paths[record.id] : ProjectPath(record);
    if (!task->UpdateTaskAttribute(record, path)) {
      ReleaseTask(task);
      continue;
    }
    // The stored selection counts for the motion task and for type 0. Any other task starts
    // deselected: a row of type 1 stored as selected comes up as not selected.
    task->SetTaskSelectedState(record.is_motion_task || record.task_type == 0 ? was_selected : false);
    if (task->LoadBoundProject() != 0) {
      // The row stays: a project that cannot be read at start (a workspace share not yet
      // mounted, a module being replaced) is still the task's configuration. The task is
      // left out of the list until the next start reads the table again.
      LOG(ERROR) << "InitTaskFromDatabase: the project of task " << Name(record) << " cannot be loaded, the task "
                 << "is left out until the next start: " << path;
      Report(kAlarmProjectNotLoaded, ALARM_SOURCE_TASK_MANAGER, Name(record) + " " + path, ALARM_LEVEL_ERROR);
      ReleaseTask(task);
      continue;
    }
    // The last argument is true where the id is new to the list, and false in TakeChangedTask,
    // where another component takes the place of the one already listed under the id.
    PutInList(record.id, task, true);
  }
  // Links are made in a second pass because a foreground may stand after its background task in
  // the table. If row 5 names task 9 and row 9 comes later, a lookup in the first pass would find
  // nothing. A foreground that was left out gives no link, and the background task stays listed
  // without one.
  for (const TaskParam& record : records) {
    boost::shared_ptr<Task> task = FindTask(record.id);
    if (!task || record.task_in_foreground_id <= 0) continue;
    if (boost::shared_ptr<Task> foreground = FindTask(record.task_in_foreground_id)) {
      foreground->AddBackgroundTask(task);
    }
  }
  return 0;
}

// ------------------------------------------------------------------ add, change, delete

int TaskManager::AddTask(TaskParam record) {
  std::lock_guard<std::recursive_mutex> serial(m_operation_mutex);
  if (!Task::RecordFits(record)) {
    LOG(ERROR) << "AddTask: the task name, entry routine or project path does not fit its field";
    return -1;
  }
  // The limit counts listed tasks, not rows, so a row left out at start takes up no place. Each
  // refusal returns -1, which cannot be mistaken for an id.
  if (TaskListSnapshot().size() >= kMaxTasks) return -1;
  const boost::shared_ptr<MotionTask> motion = MotionTaskSnapshot();
  // A new motion task takes the motion over: the one before becomes a task without motion.
  const bool demotes = record.is_motion_task && motion && motion->GetTaskId() > 0;
  // A copy of the record that holds the motion now, with only the motion flag taken away. It is
  // used further down only if there is such a task to demote.
  TaskParam previous = demotes ? motion->GetTaskParam() : TaskParam();
  previous.is_motion_task = false;
  const std::string previous_path = demotes ? PathOfChange(*motion, previous) : std::string();
  record.id = GenerateTaskId();
  const bool takes_motion = record.is_motion_task && motion;
  if (takes_motion) ClearForeground(record);
  // A new motion task is selected at once, whatever its type or trust level; for the others the
  // selection rule decides.
  const bool selected = takes_motion || IsTaskAbleToBeSelected(record);
  // The rows first: a task is listed only once the table holds it, so that a refused row
  // leaves neither a task without a row nor an id reported as added, and nothing changed.
  TaskParaManager* table = TaskParaManager::GetInstance();
  // The first refused step ends the function with false. The demoted row is written before the new
  // one, so the table is not asked to hold two motion tasks at any step.
  const bool stored = table->StoreTogether([&] {
    return (!demotes || table->UpdateTask(previous, previous_path) == rc::db::kDBOk) &&
           table->AddTask(record, selected) == rc::db::kDBOk;
  });
  if (!stored) {
    LOG(ERROR) << "Failed to add task " << Name(record) << " to database";
    return -1;
  }
  // This has to come before the motion component takes the new record. It moves the old record to
  // a component from the pool and frees the motion component; the other way round, the new
  // attributes would overwrite the old task.
  if (demotes) TakeChangedTask(previous, previous_path);
  boost::shared_ptr<Task> task = takes_motion ? boost::shared_ptr<Task>(motion) : GetTaskFromPool();
  task->UpdateTaskAttribute(record);
  task->TakeSelectedState(selected);
  task->LoadBoundProject();
  PutInList(record.id, task, true);
  if (!takes_motion && record.task_in_foreground_id > 0) {
    // The task is already stored and listed here, so an unknown foreground is only logged and the
    // add still succeeds. If the foreground is the task demoted above, the lookup finds its
    // successor, which is listed under the same id.
    if (boost::shared_ptr<Task> foreground = FindTask(record.task_in_foreground_id)) {
      foreground->AddBackgroundTask(task);
    } else {
      LOG(ERROR) << "AddTask task_in_foreground_id: " << record.task_in_foreground_id << " is invalid";
    }
  }
  return record.id;
}

bool TaskManager::ModifyTask(TaskParam record) {
  std::lock_guard<std::recursive_mutex> serial(m_operation_mutex);
  if (!Task::RecordFits(record)) {
    LOG(ERROR) << "ModifyTask: the task name, entry routine or project path does not fit its field";
    return false;
  }
  const boost::shared_ptr<Task> task = FindTask(record.id);
  if (!task) {
    LOG(ERROR) << "ModifyTask task_id: " << record.id << " is invalid";
    return false;
  }
  const boost::shared_ptr<MotionTask> motion = MotionTaskSnapshot();
  if (record.is_motion_task && !motion) {
    LOG(ERROR) << "ModifyTask task_id: " << record.id << " cannot become the motion task, there is none";
    return false;
  }
  if (record.is_motion_task) ClearForeground(record);
  // A change can take away the right to be selected. With the setting at 1, a selected task of
  // type 1 whose trust level goes from 1 to 0 is deselected along with the change.
  const bool deselects = record.task_type != 0 && !IsTaskAbleToBeSelected(record) && task->IsTaskSelected();
  // The task that held the motion before becomes one without motion.
  const bool demotes = record.is_motion_task && motion->GetTaskId() > 0 && motion->GetTaskId() != record.id;
  TaskParam previous = demotes ? motion->GetTaskParam() : TaskParam();
  previous.is_motion_task = false;
  const std::string previous_path = demotes ? PathOfChange(*motion, previous) : std::string();
  // Both paths are worked out before anything changes, because they may come from what the tasks
  // have bound at this moment.
  const std::string path = PathOfChange(*task, record);
  // Stored first, all in one transaction: a change the table refuses changes nothing.
  TaskParaManager* table = TaskParaManager::GetInstance();
  const bool stored = table->StoreTogether([&] {
    return (!deselects || table->UpdateTaskSelectState(record.id, false)) &&
           (!demotes || table->UpdateTask(previous, previous_path) == rc::db::kDBOk) &&
           table->UpdateTask(record, path) == rc::db::kDBOk;
  });
  if (!stored) {
    LOG(ERROR) << "ModifyTask task_id: " << record.id << " could not be stored, the task stays as it was";
    return false;
  }
  // The order of these three steps matters. The deselection comes first because a change of
  // component copies the selected state across. The demotion comes before the change itself
  // because TakeChangedTask gives a record the motion only while the motion component holds no id.
  if (deselects) task->TakeSelectedState(false);
  if (demotes) TakeChangedTask(previous, previous_path);
  TakeChangedTask(record, path);
  return true;
}

// Moves a task between the background lists of two foregrounds; an id of 0 or less stands for
// none. From 3 to 7, task 3 drops it and task 7 gains it; from 3 to -1 it is only dropped. Removal
// goes by id, so with equal ids the call still has an effect: the old component under that id is
// exchanged for the new one.
void TaskManager::RelinkForeground(const boost::shared_ptr<Task>& task, int old_foreground, int new_foreground) {
  const int id = task->GetTaskId();
  if (old_foreground > 0) {
    if (boost::shared_ptr<Task> previous = FindTask(old_foreground)) previous->RemoveBackgroundTask(id);
  }
  if (new_foreground <= 0) return;
  if (boost::shared_ptr<Task> foreground = FindTask(new_foreground)) {
    foreground->AddBackgroundTask(task);
  } else {
    LOG(ERROR) << "ModifyOnlyOneTask task_in_foreground_id: " << new_foreground << " is invalid";
  }
}

// Brings the component in step with a record that the table has already accepted. If the motion
// flag of the record and the kind of component disagree, the record moves to another component
// under the same id, with its selection and background tasks. If they agree, the component is
// updated in place.
void TaskManager::TakeChangedTask(const TaskParam& record, const std::string& path) {
  boost::shared_ptr<Task> task = FindTask(record.id);
  if (!task) return;
  // Loaded path and foreground are read before the update, which replaces the attributes they are
  // compared with.
  const std::string loaded = task->GetLoadedProjectPath();
  const int old_foreground = task->GetTaskInForegroundId();
  const boost::shared_ptr<MotionTask> motion = MotionTaskSnapshot();
  const bool is_motion = motion && task == motion;
  if (is_motion && !record.is_motion_task) {
    // The record leaves the motion task: a task without motion takes it over.
    boost::shared_ptr<Task> successor = GetTaskFromPool();
    successor->UpdateTaskAttribute(record, path);
    successor->TakeSelectedState(motion->IsTaskSelected());
    // Selection and background tasks are carried over before the release, which strips them from
    // the motion task.
    for (auto& entry : motion->BackgroundTasks()) successor->AddBackgroundTask(entry.second);
    ReleaseTask(motion);
    PutInList(record.id, successor, false);
    RelinkForeground(successor, old_foreground, record.task_in_foreground_id);
    successor->LoadBoundProject();
  } else if (!is_motion && record.is_motion_task) {
    // The motion component must be free. With task 4 holding the motion and task 9 asking for it,
    // the caller first passes the record of 4 without motion, which frees the component, and then
    // the record of 9.
    if (!motion || motion->GetTaskId() > 0) return;
    motion->UpdateTaskAttribute(record, path);
    motion->TakeSelectedState(task->IsTaskSelected());
    for (auto& entry : task->BackgroundTasks()) motion->AddBackgroundTask(entry.second);
    ReturnTaskToPool(task);
    PutInList(record.id, motion, false);
    // A motion task has no foreground, so the old link is dropped and no new one is made.
    RelinkForeground(motion, old_foreground, -1);
    motion->LoadBoundProject();
  } else {
    task->UpdateTaskAttribute(record, path);
    if (old_foreground != record.task_in_foreground_id) {
      RelinkForeground(task, old_foreground, record.task_in_foreground_id);
    }
    // The project is loaded again only if the path differs from the one loaded. A new name or
    // foreground alone leaves the loaded project as it is.
    if (loaded != path) task->LoadBoundProject();
  }
}

bool TaskManager::DeleteTask(TaskParam record) {
  std::lock_guard<std::recursive_mutex> serial(m_operation_mutex);
  boost::shared_ptr<Task> task = FindTask(record.id);
  if (!task) {
    LOG(ERROR) << "DeleteTask task_id: " << record.id << " is invalid";
    return false;
  }
  // The row first: while the table keeps it, the task stays listed.
  if (!TaskParaManager::GetInstance()->RemoveTask(record.id)) {
    LOG(ERROR) << "DeleteTask task_id: " << record.id << " stays, its row cannot be removed";
    return false;
  }
  // Read now, because the release below resets the attributes.
  const int foreground = task->GetTaskInForegroundId();
  RemoveFromList(record.id);
  task->ClearAllBackgroundTasks();
  // The foreground must let go before the component is released. A component back in the pool may
  // later carry another task, and the old foreground would then still hold it as its background
  // task.
  if (foreground > 0) {
    if (boost::shared_ptr<Task> owner = FindTask(foreground)) owner->RemoveBackgroundTask(record.id);
  }
  ReleaseTask(task);
  return true;
}

// --------------------------------------------------------------- multitasking, selection

bool TaskManager::SaveSymbol(const char* name) {
  // Stores the present value of a system variable. A name the table does not know gives false
  // without a log entry; a store that fails is logged.
  SymbolRecord* variable = g_system_variable_table ? g_system_variable_table->GetMemberPtr(name) : nullptr;
  if (!variable) return false;
  boost::shared_ptr<SymbolManager> symbols = SymbolManagerFactory::GetParmasManager(kGlobalVariablesTable);
  if (symbols && symbols->SaveVariable(*variable)) return true;
  LOG(ERROR) << "TaskManager: " << name << " could not be stored";
  return false;
}

// Switching on empties the names of the loaded programs and stores that, and leaves the task list
// alone. Switching off releases each listed task and clears the task table too, so the configured
// tasks do not come back when it is switched on again.
void TaskManager::SetMultiTaskingState(bool on) {
  std::lock_guard<std::recursive_mutex> serial(m_operation_mutex);
  m_multi_tasking_state = on;
  if (on) {
    SymbolRecord* loaded = g_system_variable_table ? g_system_variable_table->GetMemberPtr("CHANNEL_LOAD_PROG") : nullptr;
    if (!loaded || !loaded->GetValue()) return;
    const bool text = loaded->GetType() == kTypeString;
    const bool texts = loaded->GetType() == kTypeArray && loaded->GetMemberType() == kTypeString;
    if (!text && !texts) return;
    std::string* values = static_cast<std::string*>(loaded->GetValue());
    // The variable may be one string or an array of strings: an array of 3 has all three cleared,
    // a single string goes through the loop once. Any other type has been turned away above, since
    // the cast would not hold for it.
    for (int i = 0; i < (texts ? loaded->GetArrayMemberNum() : 1); ++i) values[i].clear();
    SaveSymbol("CHANNEL_LOAD_PROG");
    return;
  }
  boost::shared_ptr<const TaskMap> tasks;
  {
    std::lock_guard<RTT::os::Mutex> lock(m_tasks_mutex);
    // The list handed back is the one from before the clearing. It lets the tasks be released
    // after the lock is given up, which is necessary because ReturnTaskToPool takes the same
    // mutex.
    tasks = ChangeTaskList([](TaskMap& list) { list.clear(); });
    m_task_id_list.clear();
  }
  for (auto& entry : *tasks) ReleaseTask(entry.second);
  ReleaseTaskList(std::move(tasks));
  TaskParaManager::GetInstance()->ClearTaskTable();
}

bool TaskManager::SetTaskSelectState(std::vector<TaskControlMode> list) {
  std::lock_guard<std::recursive_mutex> serial(m_operation_mutex);
  // The last entry of a task counts; what changes is stored first, all in one transaction.
  std::map<int, bool> wanted;
  // The whole request is checked before anything changes, so one unknown id refuses all of it,
  // including the entries before it.
  for (const TaskControlMode& entry : list) {
    if (!FindTask(entry.task_id)) {
      LOG(ERROR) << "SetTaskSelectState task_id: " << entry.task_id << " is invalid";
      return false;
    }
    wanted[entry.task_id] = entry.selected;
  }
  std::vector<std::pair<boost::shared_ptr<Task>, bool>> changes;
  for (const auto& entry : wanted) {
    const boost::shared_ptr<Task> task = FindTask(entry.first);
    // Tasks already in the wanted state are left out. If nothing remains, the call succeeds
    // without a transaction.
    if (task->IsTaskSelected() != entry.second) changes.emplace_back(task, entry.second);
  }
  TaskParaManager* table = TaskParaManager::GetInstance();
  const bool stored = changes.empty() || table->StoreTogether([&] {
    for (const auto& change : changes) {
      if (!table->UpdateTaskSelectState(change.first->GetTaskId(), change.second)) return false;
    }
    return true;
  });
  if (!stored) {
    LOG(ERROR) << "SetTaskSelectState: the selection could not be stored, it stays as it was";
    return false;
  }
  // The components follow only after the rows are stored, so a refused transaction leaves list and
  // table in agreement.
  for (const auto& change : changes) change.first->TakeSelectedState(change.second);
  return true;
}

std::vector<TaskControlMode> TaskManager::GetTaskSelectState() {
  std::vector<TaskControlMode> list;
  for (auto& entry : TaskListSnapshot()) {
    TaskControlMode mode;
    mode.task_id = entry.first;
    mode.selected = entry.second->IsTaskSelected();
    list.push_back(mode);
  }
  return list;
}

bool TaskManager::SetTaskSelectSetting(int value) {
  std::lock_guard<std::recursive_mutex> serial(m_operation_mutex);
  if (value == m_task_select_setting) return true;
  SymbolRecord* variable = channel::SystemVariableOf("TASK_SELECT_SETTING", kTypeInt);
  boost::shared_ptr<SymbolManager> symbols = SymbolManagerFactory::GetParmasManager(kGlobalVariablesTable);
  if (!variable || !symbols) {
    LOG(ERROR) << "TaskManager: TASK_SELECT_SETTING cannot be stored";
    return false;
  }
  // The setting and the deselection of the static and semistatic tasks that 0 makes are
  // stored first, in one transaction: a setting the database refuses changes nothing.
  SymbolRecord stored_setting(*variable, 0);
  *static_cast<int32_t*>(stored_setting.GetValue()) = value;
  TaskParaManager* table = TaskParaManager::GetInstance();
  // The new value is saved from a copy, so the live variable still holds the old one if the
  // transaction fails. With 0 the rows of the other task types are deselected in the same step;
  // with 1 only the setting is written and no task is selected by it.
  const bool stored = table->StoreTogether([&] {
    return symbols->SaveVariable(stored_setting) && (value != 0 || table->DeselectAllStaticAndSemistaticTasks());
  });
  if (!stored) {
    LOG(ERROR) << "TaskManager: the task selection setting " << value << " could not be stored, it stays "
               << m_task_select_setting;
    return false;
  }
  variable->TakeValue(stored_setting);
  m_task_select_setting = value;
  if (value == 0) {
    // The list repeats what the transaction did to the rows. The test is on the type alone, so a
    // motion task of another type than 0 is deselected as well.
    for (auto& entry : TaskListSnapshot()) {
      if (entry.second->GetTaskType() != 0) entry.second->TakeSelectedState(false);
    }
  }
  return true;
}

// Returns 1 on success and 0 on failure, unlike InitTaskFromDatabase, where 0 is success. The
// result speaks for the table only.
int TaskManager::DeselectAllStaticAndSemistaticTasks() {
  for (auto& entry : TaskListSnapshot()) {
    if (entry.second->GetTaskType() != 0) entry.second->SetTaskSelectedState(false);
  }
  return TaskParaManager::GetInstance()->DeselectAllStaticAndSemistaticTasks() ? 1 : 0;
}

unsigned int TaskManager::GetCurrentSelectedTaskNum() const {
  unsigned int count = 0;
  for (auto& entry : TaskListSnapshot()) count += entry.second->IsTaskSelected() ? 1u : 0u;
  return count;
}

// ------------------------------------------------------------------------------ queries

TaskParam TaskManager::GetTaskConfigPara(int task_id) {
  TaskParam result = EmptyRecord();
  // With multitasking on, the listed task answers with its current record. With it off the rows of
  // the table are searched instead, under the table's lock so that they cannot change during the
  // search.
  if (m_multi_tasking_state) {
    boost::shared_ptr<Task> task = FindTask(task_id);
    if (!task) {
      LOG(ERROR) << "GetTaskConfigPara task_id: " << task_id << " is invalid";
      return result;
    }
    result = task->GetTaskParam();
  } else {
    std::lock_guard<std::mutex> lock(TaskParaManager::TableMutex());
    for (const TaskParam& record : TaskParaManager::GetInstance()->GetTaskTable()) {
      if (record.id == task_id) result = record;
    }
  }
  // The name is looked up at each query instead of being taken from the record, so a renamed
  // foreground shows its present name. Without a foreground, or with one that is not listed, the
  // field comes back empty.
  std::string foreground_name;
  if (result.task_in_foreground_id > 0) {
    if (boost::shared_ptr<Task> foreground = FindTask(result.task_in_foreground_id)) {
      foreground_name = foreground->GetTaskName();
    }
  }
  SetForegroundName(result, foreground_name);
  return result;
}

std::map<std::string, int> TaskManager::GetTaskNameToIdMap() {
  std::map<std::string, int> names;
  // emplace does not replace an existing key: of two tasks with the same name, the one that comes
  // first in the list keeps the entry.
  for (auto& entry : TaskListSnapshot()) names.emplace(entry.second->GetTaskName(), entry.first);
  return names;
}

bool TaskManager::CheckTasksReachSyncPoint(std::vector<int>& task_ids, std::string sync_name) {
  for (int id : task_ids) {
    boost::shared_ptr<Task> task = FindTask(id);
    // An id with no listed task does not hold up the others, so a task deleted in the meantime
    // cannot block the point. An empty list of ids counts as reached.
    if (task && !task->CheckReachSyncPoint(sync_name)) return false;
  }
  return true;
}

void TaskManager::TasksSyncFinish(std::vector<int>& task_ids, std::string sync_name) {
  for (int id : task_ids) {
    boost::shared_ptr<Task> task = FindTask(id);
    // A task that does not match this synchronisation name is left as it is, so finishing one
    // point does not free a task that belongs to another.
    if (task && task->HasSameSyncTaskList(sync_name)) task->SyncFinish();
  }
}
