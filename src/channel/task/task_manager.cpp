// The task manager: the single instance, its interface, the peer bindings and the guarded
// task list. Program operations are in task_manager_program.cpp, the task table, pool
// and selection in task_manager_tasks.cpp.

#include "channel/task/task_manager.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <glog/logging.h>
#include <rtt/extras/SequentialActivity.hpp>

#include "alarm/alarm_manager.h"
#include "channel/robot/channel_control.h"
#include "channel/channel_settings.h"
#include "channel/supervision/collision_detection_component.h"
#include "channel/task/motion_task.h"
#include "channel/task/task.h"
#include "command/command_peers.h"
#include "compiler/compiler.h"
#include "network/robot_server.h"
#include "util/helper/peer_binding.h"

// Builds the single task manager, publishes its attributes and operations, binds its peers and
// guards the list of tasks. The list is a map that is not changed once published: readers take a
// shared pointer to it under m_tasks_mutex and walk it without the lock, while a change copies the
// map, swaps the copy in and then waits, unlocked, until nobody holds the old one. The constructor
// reads stored settings and registers the operations, and configureHook later binds what other
// components provide. TaskForOperation and ProgramTasks choose between the listed tasks and the
// motion task by the multitasking state.
TaskManager* TaskManager::GetUniqueInstance() {
  // Made once and never destroyed: the tasks' threads may still call in while the process
  // ends. The motion commands stop the programs through it; the interpreter and the
  // interrupt poller ask it for the multitasking state.
  static TaskManager* s_instance = [] {
    // The constructor runs inside the initialisation of the local static, so nothing it reaches
    // may call GetUniqueInstance: entering that initialisation again from the same thread is
    // undefined.
    TaskManager* manager = new TaskManager();
    // Both handlers keep the bare pointer, which is valid only because the instance is never
    // deleted.
    motion_command::SetProgramEStopHandler([manager] { manager->ProgramEStop(); });
    GetLanguageServices().multiTaskingState = [manager] { return manager->GetMultiTaskingState(); };
    return manager;
  }();
  return s_instance;
}

// Without a given robot, mechanical unit 0 is used. A null `alarms` is kept as null and resolved
// at each Report instead. The notice handler captures `this` and passes on only the id.
TaskManager::TaskManager(const std::string& name, MechanicalUnit* robot, AlarmManager* alarms)
    : RTT::TaskContext(name),
      m_robot(robot ? robot : ChannelControl::Instance()->GetMU(0)),
      m_alarms(alarms),
      m_random(static_cast<std::mt19937::result_type>(
          std::chrono::steady_clock::now().time_since_epoch().count())),
      m_notices("task_notices", [this](unsigned short id, unsigned short, const char*, int) { SendNotification(id); }) {
  int value = 0;
  // The setting is replaced only when the read succeeds; otherwise the member keeps its default.
  if (ReadSystemInt("TASK_SELECT_SETTING", value)) m_task_select_setting = value;
  ReadSystemInt("PROG_DIR_MODE", m_dir_mode);
  ReadSystemInt("PROG_STEP_MODE", m_step_mode);
  ReadSystemInt("PROG_LOOP_MODE", m_loop_mode);
  ReadSystemInt("PROG_SPEED_OVERRIDE", m_prog_percent);

  // The attributes refer to the members themselves, so a peer that writes one changes the
  // manager's own field without passing through any method here. That is why the stored values are
  // read before this point.
  addAttribute("control_mode", m_control_mode);
  addAttribute("dir_mode", m_dir_mode);
  addAttribute("step_mode", m_step_mode);
  addAttribute("loop_mode", m_loop_mode);
  addAttribute("prog_percent", m_prog_percent);
  addAttribute("soft_limit_on", m_soft_limit_on);
  addAttribute("check_regain_path", m_check_regain_path);
  addAttribute("prog_flag", m_prog_flag);

  // The same method is also registered as "ProgramResetForAllTasks" below, so a change to it
  // reaches the callers of both names. Operations are added without an execution thread and
  // therefore run in the caller's thread, possibly several at once.
  addOperation("ProgramReset", &TaskManager::ProgramResetForAllTasks, this);
  addOperation("ProgramStart", &TaskManager::ProgramStart, this).doc("ProgramStart");
  addOperation("ProgramStartRespond", &TaskManager::ProgramStartRespond, this).doc("ProgramStartRespond");
  addOperation("ProgramStop", &TaskManager::ProgramStop, this).doc("ProgramStop");
  addOperation("ProgramQuickStop", &TaskManager::ProgramQuickStop, this).doc("ProgramQuickStop");
  addOperation("ProgramEStop", &TaskManager::ProgramEStop, this).doc("ProgramEStop");
  addOperation("PPToLine", &TaskManager::PPToLine, this).doc("PPToLine");
  addOperation("PPToMain", &TaskManager::ProgramPointerToMain, this).doc("PPToMain");
  addOperation("PPToMainRespond", &TaskManager::PPToMainRespond, this).doc("PPToMainRespond");
  addOperation("IsPPtoMain", &TaskManager::IsPPtoMain, this).doc("IsPPtoMain");
  addOperation("PPToRoutine", &TaskManager::ProgramPointerToRoutine, this);
  addOperation("TaskGrammarCheck", &TaskManager::TaskGrammarCheck, this);
  addOperation("GetProgState", &TaskManager::GetProgState, this);
  addOperation("GetProgStatusCause", &TaskManager::GetProgStatusCause, this);
  addOperation("LoadProject", &TaskManager::LoadProject, this);
  addOperation("SetControlMode", &TaskManager::SetControlMode, this).doc("SetControlMode");
  addOperation("SetRunPara", &TaskManager::SetRunPara, this).doc("SetRunPara");
  addOperation("GetRunPara", &TaskManager::GetRunPara, this).doc("GetRunPara");
  addOperation("GetTaskIdList", &TaskManager::GetTaskIdList, this);
  addOperation("GetTaskList", &TaskManager::GetTaskList, this);
  addOperation("GetMotionTask", &TaskManager::GetMotionTask, this);
  addOperation("GetTaskConfigPara", &TaskManager::GetTaskConfigPara, this);
  addOperation("GetProgramPointer", &TaskManager::GetProgramPointer, this);
  addOperation("GetTaskRunningState", &TaskManager::GetTaskRunningState, this);
  addOperation("GetTaskRunningEnabled", &TaskManager::GetTaskRunningEnabled, this);
  addOperation("SetTaskSelectState", &TaskManager::SetTaskSelectState, this);
  addOperation("GetTaskSelectState", &TaskManager::GetTaskSelectState, this);
  addOperation("SetTaskSelectSetting", &TaskManager::SetTaskSelectSetting, this);
  addOperation("GetTaskSelectSetting", &TaskManager::GetTaskSelectSetting, this);
  addOperation("AddTask", &TaskManager::AddTask, this);
  addOperation("ModifyTask", &TaskManager::ModifyTask, this);
  addOperation("DeleteTask", &TaskManager::DeleteTask, this);
  addOperation("SetMultiTaskingState", &TaskManager::SetMultiTaskingState, this);
  addOperation("StartAllStaticAndSemistaticTasks", &TaskManager::StartAllStaticAndSemistaticTasks, this);
  addOperation("StopAllNormalTasks", &TaskManager::StopAllNormalTasks, this);
  addOperation("ProcessTaskStop", &TaskManager::ProcessTaskStop, this);
  addOperation("ProgramResetForAllTasks", &TaskManager::ProgramResetForAllTasks, this);
  addOperation("GetTaskNameToIdMap", &TaskManager::GetTaskNameToIdMap, this);
  addOperation("CheckTasksReachSyncPoint", &TaskManager::CheckTasksReachSyncPoint, this);
  addOperation("TasksSyncFinish", &TaskManager::TasksSyncFinish, this);
  addOperation("GetCurrentSelectedTaskNum", &TaskManager::GetCurrentSelectedTaskNum, this);
  addOperation("CheckProgramIsRunning", &TaskManager::CheckProgramIsRunning, this);
  // A sequential activity has no thread of its own; work on this component runs in whichever
  // thread triggers it.
  setActivity(new RTT::extras::SequentialActivity());
}

TaskManager::~TaskManager() {
  // Tasks first (their program execution threads call back into the manager), the motion
  // task last.
  boost::shared_ptr<const TaskMap> tasks;
  std::vector<boost::shared_ptr<Task>> pool;
  boost::shared_ptr<MotionTask> motion;
  {
    // Everything is taken out of the members in one locked step, so a lookup from now on finds no
    // task. The stops below come after the lock is released, because a program that is still
    // running may need this mutex to finish its cycle.
    std::lock_guard<RTT::os::Mutex> lock(m_tasks_mutex);
    tasks = ChangeTaskList([](TaskMap& list) { list.clear(); });
    pool.swap(m_task_pool);
    motion.swap(m_motion_task);
  }
  // StopBeforeRelease waits for the program's stop and refuses later starts, so it has to be done
  // for listed and pooled tasks before the list gives up its references.
  for (auto& entry : *tasks) entry.second->StopBeforeRelease();
  for (auto& task : pool) task->StopBeforeRelease();
  // The move matters: if `tasks` kept its own reference, the count would never fall to 1 and the
  // wait would not end.
  ReleaseTaskList(std::move(tasks));
}

bool TaskManager::configureHook() {
  using util::helper::BindAttributeOrLog;
  using util::helper::BindOperationOrLog;
  RTT::TaskContext* controller = getPeer("RobotController");
  RTT::TaskContext* hw = getPeer("HardwareComponent");
  RTT::TaskContext* monitor = getPeer("SystemMonitor");
  // The machine type has to be bound first because its value decides which of the following
  // bindings are required. Each failed binding ends the configuration at once and leaves the later
  // ones unbound.
  if (!BindAttributeOrLog(m_mech_type, controller, "mechType", "m_mech_type is not ready") ||
      !BindOperationOrLog(m_is_servo_reached_target, hw, "IsTargetFinished",
                          "m_is_servo_reached_target is not ready")) {
    return false;
  }
  const int type = m_mech_type.get();
  // Types 1 and 2 need the two drag replay peers. With type 3, for example, neither is asked for,
  // and m_is_running_drag_replay_time_based and m_drag_replay_flag stay unbound, so code using
  // them must allow for that.
  const bool drag = type == 1 || type == 2;
  if (drag && !BindOperationOrLog(m_is_running_drag_replay_time_based, getPeer("DragReplayTimeBased"),
                                  "IsRunningDragReplayTimeBased", "m_is_running_drag_replay_time_based is not ready")) {
    return false;
  }
  if (!BindAttributeOrLog(m_motor_control_mode, hw, "motor_control_mode", "m_motor_control_mode is not ready")) {
    return false;
  }
  if (drag && !BindAttributeOrLog(m_drag_replay_flag, getPeer("DragDemoRecur"), "drag_replay_flag",
                                  "m_drag_replay_flag is not ready")) {
    return false;
  }
  // Collision detection as the motion task has it (a manager without a motion task has
  // nothing to bind: its state reads 0, idle).
  RTT::TaskContext* collision = getPeer("CollisionDetectionComponent");
  boost::shared_ptr<MotionTask> motion = MotionTaskSnapshot();
  // The manager's own peer takes precedence over the motion task's component. The fallback works
  // only if SetMotionTask was called before configuring.
  if (!collision && motion) collision = motion->CollisionDetection();
  MechanicalUnit* active = ChannelControl::Instance()->GetActiveMU();
  // Alarm records come from the monitor of the active mechanical unit, with m_robot standing in
  // when none is active. This may be a different monitor from the manager's own peer bound above.
  RTT::TaskContext* alarm_unit = active ? active : m_robot;
  return BindAttributeOrLog(m_rob_state, m_robot, "robot_state", "can't find attribute: m_rob_state in MotionPlanner") &&
         BindAttributeOrLog(m_rcv_pos_cmd_flag, hw, "rcv_pos_cmd_flag", "m_rcv_pos_cmd_flag is not ready") &&
         (!collision || BindAttributeOrLog(m_collision_state, collision, "state", "m_collision_state is not ready")) &&
         BindAttributeOrLog(m_simu_mode, controller, "simu_mode", "m_simu_mode is not ready") &&
         BindOperationOrLog(m_has_error_level_alarm, monitor, "HasErrorLevelAlarm",
                            "HasErrorLevelAlarm is not ready") &&
         BindOperationOrLog(m_exist_error_alarm, monitor, "ExistDupErrorAlarm", "m_exist_error_alarm is not ready") &&
         BindOperationOrLog(m_get_alarm_caller, alarm_unit ? alarm_unit->getPeer("SystemMonitor") : nullptr,
                            "GetAlarmRecord", "m_get_alarm_caller is not ready");
}

// Takes ownership of the raw pointer, so it must not already belong to another shared pointer;
// null leaves the manager without a motion task.
void TaskManager::SetMotionTask(MotionTask* task) {
  boost::shared_ptr<MotionTask> previous;
  {
    std::lock_guard<RTT::os::Mutex> lock(m_tasks_mutex);
    // This second reference outlives the locked block. If it is the last one, the old motion task
    // is destroyed after the mutex is free, so its destructor can still call into the manager.
    previous = m_motion_task;
    m_motion_task.reset(task);
  }
}

void TaskManager::SetNotifier(std::function<void(unsigned short)> notifier) {
  std::lock_guard<std::mutex> lock(m_notifier_mutex);
  m_notifier = std::move(notifier);
}

// Only queues the id; the handler given to m_notices in the constructor calls SendNotification
// with it.
void TaskManager::Notify(unsigned short id) { m_notices.Post(id, 0); }

void TaskManager::SendNotification(unsigned short id) {
  std::function<void(unsigned short)> notifier;
  {
    std::lock_guard<std::mutex> lock(m_notifier_mutex);
    // The notifier is copied and called without the lock, so it may itself call SetNotifier
    // without deadlock. A notifier replaced meanwhile can still receive this one notice.
    notifier = m_notifier;
  }
  if (notifier) {
    notifier(id);
  } else {
    RobotServer::GetInstance()->SendCommand(id, 0, nullptr, 0);
  }
}

void TaskManager::Report(const std::string& code, ALARM_SOURCE source, const std::string& arg, ALARM_LEVEL level) {
  (m_alarms ? m_alarms : AlarmManager::Instance())->ReportLogInfo(code, source, arg, level, false);
}

// -------------------------------------------------------------------------- the lists

TaskManager::TaskMap TaskManager::TaskListSnapshot() const { return *TaskListShared(); }

// Costs a reference count, not a copy of the map. Hold the pointer only for a short walk, and
// never across PutInList or RemoveFromList in the same thread: they would wait for the caller's
// own reference forever.
boost::shared_ptr<const TaskManager::TaskMap> TaskManager::TaskListShared() const {
  std::lock_guard<RTT::os::Mutex> lock(m_tasks_mutex);
  return m_task_list;
}

// The caller must hold m_tasks_mutex, and `change` must not call anything that locks it again.
// With tasks 1 and 2 listed and 2 erased, a reader already walking still sees both, while the next
// reader sees only 1. If `change` throws, the published list is untouched.
boost::shared_ptr<const TaskManager::TaskMap> TaskManager::ChangeTaskList(
    const std::function<void(TaskMap&)>& change) {
  boost::shared_ptr<TaskMap> changed(new TaskMap(*m_task_list));
  change(*changed);
  // Moving the pointer out adds no reference, so with no reader about the returned pointer is the
  // only owner. The member is null until the next line, which the lock hides.
  boost::shared_ptr<const TaskMap> replaced = std::move(m_task_list);
  m_task_list = std::move(changed);
  return replaced;
}

// Call it without m_tasks_mutex and with the pointer moved in. Waiting here makes this thread, not
// a reader, drop the old map and any task it alone still owns. It counts holders of the map, not
// of single tasks: a pointer from FindTask keeps its task alive beyond this. A null list returns
// at once; otherwise the wait has no time limit.
void TaskManager::ReleaseTaskList(boost::shared_ptr<const TaskMap> replaced) {
  // No reader gets it any more: the count only falls, and a reader holds it for one walk.
  while (replaced && replaced.use_count() > 1) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

std::vector<int> TaskManager::TaskIdListSnapshot() const {
  std::lock_guard<RTT::os::Mutex> lock(m_tasks_mutex);
  return m_task_id_list;
}

boost::shared_ptr<MotionTask> TaskManager::MotionTaskSnapshot() const {
  std::lock_guard<RTT::os::Mutex> lock(m_tasks_mutex);
  return m_motion_task;
}

size_t TaskManager::PoolSize() const {
  std::lock_guard<RTT::os::Mutex> lock(m_tasks_mutex);
  return m_task_pool.size();
}

TaskManager::TaskMap& TaskManager::GetTaskList() {
  // The list is held first because the argument below dereferences it before Refresh is entered,
  // when a change could otherwise free the map. The two getters after this pass the member by
  // reference and read nothing beforehand.
  const boost::shared_ptr<const TaskMap> live = TaskListShared();
  return m_task_list_copies.Refresh(*live, m_tasks_mutex);
}

std::vector<int>& TaskManager::GetTaskIdList() {
  return m_task_id_list_copies.Refresh(m_task_id_list, m_tasks_mutex);
}

boost::shared_ptr<MotionTask>& TaskManager::GetMotionTask() {
  return m_motion_task_copies.Refresh(m_motion_task, m_tasks_mutex);
}

// Returns owning pointers, so the caller can work on the tasks without the lock, even if they
// leave the list. The result is empty without multitasking when no motion task is set.
std::vector<boost::shared_ptr<Task>> TaskManager::ProgramTasks() const {
  std::vector<boost::shared_ptr<Task>> tasks;
  std::lock_guard<RTT::os::Mutex> lock(m_tasks_mutex);
  if (m_multi_tasking_state) {
    for (const auto& entry : *m_task_list) tasks.push_back(entry.second);
  } else if (m_motion_task) {
    tasks.push_back(m_motion_task);
  }
  return tasks;
}

boost::shared_ptr<Task> TaskManager::FindTask(int task_id) const {
  std::lock_guard<RTT::os::Mutex> lock(m_tasks_mutex);
  const auto it = m_task_list->find(task_id);
  return it == m_task_list->end() ? boost::shared_ptr<Task>() : it->second;
}

// Without multitasking the id is ignored: a request for task 7 gets the motion task. The result
// can be null, which is logged here with `what` only in the multitasking case. It locks the mutex
// itself, so the caller must not hold it.
boost::shared_ptr<Task> TaskManager::TaskForOperation(int task_id, const char* what) const {
  if (m_multi_tasking_state) {
    boost::shared_ptr<Task> task = FindTask(task_id);
    if (!task) LOG(ERROR) << what << " cannot find task with id: " << task_id;
    return task;
  }
  boost::shared_ptr<MotionTask> motion = MotionTaskSnapshot();
  if (!motion) LOG(ERROR) << "m_motion_task is null pointer";
  return motion;
}

// An existing entry under the same id is replaced. Pass append_id as false in that case, because
// the id list is not checked for duplicates. Map and id list change under one lock, so no reader
// of both under that lock finds them out of step.
void TaskManager::PutInList(int id, const boost::shared_ptr<Task>& task, bool append_id) {
  boost::shared_ptr<const TaskMap> replaced;
  {
    std::lock_guard<RTT::os::Mutex> lock(m_tasks_mutex);
    replaced = ChangeTaskList([&](TaskMap& list) { list[id] = task; });
    if (append_id) m_task_id_list.push_back(id);
  }
  ReleaseTaskList(std::move(replaced));
}

void TaskManager::RemoveFromList(int id) {
  boost::shared_ptr<const TaskMap> replaced;
  {
    std::lock_guard<RTT::os::Mutex> lock(m_tasks_mutex);
    replaced = ChangeTaskList([&](TaskMap& list) { list.erase(id); });
    // Removes every occurrence of the id and keeps the order of the rest: 3, 1, 2 without 1
    // becomes 3, 2. An id that is not listed changes nothing.
    m_task_id_list.erase(std::remove(m_task_id_list.begin(), m_task_id_list.end(), id), m_task_id_list.end());
  }
  ReleaseTaskList(std::move(replaced));
}
