// Program start, stop and program pointer for all tasks, the program state summary and
// the run parameters.

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include <glog/logging.h>

#include "channel/robot/mechanical_unit.h"
#include "channel/robot/robot_state.h"
#include "channel/task/motion_task.h"
#include "channel/program/program_execute_task.h"
#include "channel/task/task.h"
#include "channel/task/task_manager.h"
#include "safety/operator_stops.h"

namespace {

// Reporting modules of the task manager's alarms.
constexpr ALARM_SOURCE kSourceNone = ALARM_SOURCE_NONE;
constexpr ALARM_SOURCE kSourceControlMode = static_cast<ALARM_SOURCE>(5);
constexpr ALARM_SOURCE kSourceRobot = ALARM_SOURCE_ROBOT;
constexpr ALARM_SOURCE kSourceProgramRequest = static_cast<ALARM_SOURCE>(12);

// Type 0 marks a normal task. The other types are the static and semi-static ones, which
// StartAllStaticAndSemistaticTasks starts and StopAllNormalTasks leaves alone.
bool IsNormal(const Task& task) { return task.GetTaskType() == 0; }

void CopyName(char* buffer, const std::string& name) {
  if (!buffer) return;
  // The caller provides room for a task name; a longer name (never accepted into a
  // record) is cut rather than written past the buffer.
  const size_t n = std::min(name.size(), TaskManager::kTaskNameBuffer - 1);
  // string::copy writes no terminator, so the next line adds it. With the 32-byte buffer a
  // 40-character name gives n = 31: characters 0 to 30 are copied and the terminator lands in
  // buffer[31], the last byte. A 5-character name ends at buffer[5].
  name.copy(buffer, n);
  buffer[n] = '\0';
}

}  // namespace

// Answers false in the single-task state even while the motion task runs its program. A caller
// that must know about that task as well asks IsRobotBusy too, as CheckProgramIsRunning and
// StartPrograms do.
bool TaskManager::IsAnyNormalTaskRunning() {
  if (!m_multi_tasking_state) return false;
  // Asked in every cycle of the safety PLC and the monitors: the shared list, not a copy.
  const boost::shared_ptr<const TaskMap> tasks = TaskListShared();
  for (const auto& entry : *tasks) {
    if (IsNormal(*entry.second) && entry.second->IsTaskRunning()) return true;
  }
  return false;
}

bool TaskManager::CheckProgramIsRunning() {
  if (IsAnyNormalTaskRunning()) return true;
  boost::shared_ptr<MotionTask> motion = MotionTaskSnapshot();
  return motion && motion->IsRobotBusy();
}

// True means that a drag replay is going on and the caller must drop its operation; the matching
// message is logged here. Mechanical types other than 1 and 2 are never held back, whatever the
// replay flag says.
bool TaskManager::DragTeachGuard(const char* replay_message, const char* timed_replay_message) {
  const int type = m_mech_type.get();
  if (type != 1 && type != 2) return false;
  if (m_drag_replay_flag.get()) {
    LOG(WARNING) << replay_message;
    return true;
  }
  // An operation that is not connected counts as no timed replay. Testing ready() first keeps the
  // call from being made on an unconnected caller.
  if (m_is_running_drag_replay_time_based.ready() && m_is_running_drag_replay_time_based()) {
    LOG(WARNING) << timed_replay_message;
    return true;
  }
  return false;
}

// Raises alarm 10048 unless it is already present, so repeated start attempts do not pile up
// copies of it. While the query operation is not connected, the alarm is reported on each attempt.
void TaskManager::ReportSoftLimitsOff() {
  if (!(m_exist_error_alarm.ready() && m_exist_error_alarm("10048"))) {
    Report("10048", kSourceProgramRequest, "", ALARM_LEVEL_ERROR);
  }
}

// Every start, from every source and of every task, in the order of the operator's stops:
// a stop taken while the tasks start leaves every task stopped, and the start answers that
// it was not done.
int TaskManager::ProgramStart(char* failed_task_name) {
  using safety::OperatorStops;
  // No StartResult is negative, so -1 still standing after RunNow means that StartPrograms was not
  // run at all.
  int result = -1;
  const bool done = OperatorStops::RunNow(
      OperatorStops::Take(),
      [&] {
        result = StartPrograms(failed_task_name);
        return result == kStartDone;
      },
      [this] { StopEveryProgram(); });
  // Three outcomes are told apart here. A completed start returns kStartDone. A refusal such as
  // kStartBusy (2) makes the lambda answer false, and its own code is passed on. What remains is a
  // start that never ran (-1), or one that reported kStartDone while RunNow answered false; both
  // become kStartDropped, so that the caller does not take stopped tasks for started ones.
  if (done || (result != -1 && result != kStartDone)) return result;
  LOG(WARNING) << "Program start overtaken by a stop: every task stays stopped";
  return kStartDropped;
}

int TaskManager::StartPrograms(char* failed_task_name) {
  // Taken inside RunNow, so the order of the stops comes first and this mutex second; a new caller
  // must keep that order. The mutex is recursive because StartRequested already holds it when it
  // calls ProgramStart.
  std::lock_guard<std::recursive_mutex> serial(m_operation_mutex);
  m_prog_flag = true;
  if (m_has_error_level_alarm.ready() && m_has_error_level_alarm(true)) {
    LOG(WARNING) << "Prog start instruction cancel, robot in error state";
    return kStartDropped;
  }
  if (!m_soft_limit_on) {
    LOG(WARNING) << "Program start failed, soft_limit_on not enable";
    ReportSoftLimitsOff();
    return kStartDropped;
  }
  if (DragTeachGuard("Prog start instruction cancel, dray replaying",
                     "Prog start instruction cancel, time-based dray replaying")) {
    return kStartDropped;
  }
  if (m_rob_state.get() != 2) {
    LOG(WARNING) << "Prog start fail, not motor on";
    return kStartMotorsOff;
  }
  if (m_control_mode == 2) {
    LOG(WARNING) << "Prog start fail, control mode not selected";
    return kStartNoControlMode;
  }
  if (m_motor_control_mode.get() != MOTOR_CONTROL_POSITION) {
    LOG(WARNING) << "Prog start fail, not in position control mode";
    return kStartNotPositionControl;
  }
  boost::shared_ptr<MotionTask> motion = MotionTaskSnapshot();
  const bool normal_running = IsAnyNormalTaskRunning();
  // IsAnyNormalTaskRunning says nothing about the motion task in the single-task state, so the
  // busy state of the robot is asked separately. In the multitasking state it also catches a robot
  // that is busy while no normal task runs.
  const bool robot_busy = motion && motion->IsRobotBusy();
  // A stop still under way (its programs may not read as running yet) refuses the start
  // as a program that still stops does.
  const bool stopping = safety::OperatorStops::Acting();
  if (normal_running || robot_busy || stopping) {
    LOG(WARNING) << "Prog start fail, has Any Normal Task is Running or robot is busy! IsAnyNormalTaskRunning: "
                 << normal_running;
    if (motion) LOG(WARNING) << "Prog start fail, m_motion_task->IsRobotBusy(): " << robot_busy;
    if (stopping) LOG(WARNING) << "Prog start fail, a motors-off or stop is under way";
    return kStartBusy;
  }
  const bool multi = m_multi_tasking_state;
  // One copy serves the checks and the start loop below, so the tasks that are started are exactly
  // those that were checked. The copy also shares ownership, which keeps each task alive until the
  // start is over.
  const TaskMap tasks = TaskListSnapshot();
  if (multi) {
    if (tasks.empty()) {
      // Nothing to start is not a start.
      LOG(WARNING) << "Prog start fail, project[multi-task] not load";
      return kStartNoProject;
    }
    // Every listed task needs a project, selected or not. This pass runs over the whole list
    // before entry routines are looked at, so a missing project wins: if task 1 has no ready entry
    // routine and task 2 has no project, the answer is kStartNoProject with the name of task 2.
    for (const auto& entry : tasks) {
      if (entry.second->GetLoadedProjectPath().empty()) {
        CopyName(failed_task_name, entry.second->GetTaskName());
        LOG(WARNING) << "Prog start fail, project[multi-task] not load";
        return kStartNoProject;
      }
    }
    for (const auto& entry : tasks) {
      Task& task = *entry.second;
      // In control mode 1 the tasks that are not normal are checked even when unselected, since
      // SetControlMode clears their selection on entering that mode. An unselected normal task is
      // passed over: its entry routine may be missing without refusing the start.
      const bool takes_part = task.IsTaskSelected() || (m_control_mode == 1 && !IsNormal(task));
      if (takes_part && !task.EntryRoutineReady()) {
        CopyName(failed_task_name, task.GetTaskName());
        LOG(WARNING) << "Prog start fail, [task:" << task.GetTaskName() << " ], entry Routine not ready";
        return kStartEntryNotReady;
      }
    }
  } else {
    if (!motion || motion->GetLoadedProjectPath().empty()) {
      LOG(WARNING) << "Prog start fail, project not load";
      return kStartNoProject;
    }
    if (!motion->EntryRoutineReady()) {
      LOG(WARNING) << "Start prog fail, entry Routine not ready";
      return kStartEntryNotReady;
    }
  }
  unsigned int axis = 0;
  // The check fills in the axis that is out of range, and that number becomes the argument of the
  // alarm. Without a mechanical unit the limits are not checked.
  if (m_robot && !m_robot->CheckJntPosWithinLimits(axis)) {
    LOG(WARNING) << "Start prog fail, Axis[" << axis << "] out of limit";
    Report("50027", kSourceRobot, std::to_string(axis), ALARM_LEVEL_ERROR);
    return kStartOutOfLimit;
  }
  // An operation that is not connected refuses the start here, whereas an unconnected alarm query
  // further up lets it go on: without an answer from the servo side, the target must not be
  // assumed reached.
  if (!(m_is_servo_reached_target.ready() && m_is_servo_reached_target())) {
    LOG(WARNING) << "Prog start fail, servo not reached target";
    return kStartServoNotReady;
  }
  if (m_rcv_pos_cmd_flag.get()) {
    LOG(WARNING) << "Prog start fail, hardware layer is dealing position command";
    return kStartServoNotReady;
  }
  safety::OperatorStops::HoldMidWay("start");
  if (multi) {
    // Background tasks are started by their foreground tasks. A stop taken meanwhile
    // ends the start at the next task; those started are stopped again.
    for (const auto& entry : tasks) {
      if (safety::OperatorStops::Overtaken()) break;
      // A negative foreground id means that the task stands in no other task's background. With
      // task 1 at -1 and task 2 in the background of task 1, this loop calls task 1 only.
      // Selection is not looked at here; each task without a foreground gets the call.
      if (entry.second->GetTaskInForegroundId() < 0) entry.second->ProgramStartByCommand();
    }
  } else if (!safety::OperatorStops::Overtaken()) {
    motion->ProgramStartByCommand();
  }
  // Also reached when the loop broke off because of a stop. The overtaken start is then recognised
  // from the answer of RunNow, not from this value.
  return kStartDone;
}

bool TaskManager::ProgramStartRespond() {
  // The order of the operator's stops before the manager's lock, as every start takes them.
  using safety::OperatorStops;
  // StartRequested calls ProgramStart, so RunNow is entered a second time while this outer call is
  // still under way. The outer one also covers what follows the start, so a stop that arrives
  // during the short pause there still undoes it.
  return OperatorStops::RunNow(
      OperatorStops::Take(), [this] { return StartRequested(); }, [this] { StopEveryProgram(); });
}

bool TaskManager::StartRequested() {
  std::lock_guard<std::recursive_mutex> serial(m_operation_mutex);
  // Direction and step mode go back to their initial values, so a requested start does not inherit
  // a setting made earlier through SetRunPara.
  m_dir_mode = 0;
  m_step_mode = 1;
  if (!m_soft_limit_on) {
    LOG(WARNING) << "Program start failed, soft_limit_on not enable";
    ReportSoftLimitsOff();
    return false;
  }
  AlarmRecord current;
  current.code.clear();
  // The record starts with an empty code and is filled in by the call. A code that is still empty
  // afterwards counts as no current alarm, which is also the result while the operation is not
  // connected.
  if (m_get_alarm_caller.ready()) m_get_alarm_caller(&current);
  if (!current.code.empty()) {
    // Refused as every other refusal is: the log names the alarm, and the pendant is told.
    LOG(ERROR) << "Program start failed, rc already in error state, alarm record is not empty!";
    LOG(WARNING) << "Prog start fail, error alarm " << current.code << " is current";
    Report("10046", kSourceProgramRequest, "", ALARM_LEVEL_MINOR);
    return false;
  }
  // No name buffer is passed, so CopyName does nothing and the task that caused a refusal appears
  // in the log alone. Whatever the reason, the pendant is told with the one alarm 10046.
  if (ProgramStart(nullptr) != kStartDone) {
    Report("10046", kSourceProgramRequest, "", ALARM_LEVEL_MINOR);
    return false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Notify(kNotifyPPRefresh);
  Notify(kNotifyNonMotionTask);
  return true;
}

// Does not take the operation mutex. SetControlMode calls it with that mutex held, and a stop from
// another thread must get through while a long operation such as a project load holds it.
void TaskManager::ProgramStop() {
  LOG(INFO) << "Task manager, Program Stop";
  // Counted before the tasks stop: a start that this stop misses is undone, and one taken
  // while the tasks stop begins after them.
  const safety::OperatorStops::Stopping stopping;
  safety::OperatorStops::HoldMidWay("stop");
  // The stop has already been counted at this point, so one that is cancelled because of a replay
  // is still seen by a start running at the same time.
  if (DragTeachGuard("Prog stop cancel, dray is replaying", "Prog stop cancel, time-based dray is replaying")) return;
  StopEveryProgram();
}

// Has neither a replay check nor a stop count of its own: ProgramStop does both before it calls
// this, and as the undo step of RunNow it must reach the tasks unconditionally.
void TaskManager::StopEveryProgram() {
  for (auto& task : ProgramTasks()) task->ProgramStopByCommand();
  Notify(kNotifyNonMotionTask);
}

void TaskManager::ProgramQuickStop() {
  // Lives until the method returns, so a start that is tried while the tasks are still being told
  // to stop finds Acting() true and answers kStartBusy.
  const safety::OperatorStops::Stopping stopping;
  if (DragTeachGuard("Prog stop cancel, dray is replaying", "Prog stop cancel, time-based dray is replaying")) return;
  for (auto& task : ProgramTasks()) task->ProgramQuickStopByCommand();
  Notify(kNotifyNonMotionTask);
}

// Unlike the other two stops, this one is not dropped during a drag replay.
void TaskManager::ProgramEStop() {
  LOG(INFO) << "Task manager, Program EStop";
  const safety::OperatorStops::Stopping stopping;
  for (auto& task : ProgramTasks()) task->ProgramEStop();
  // The motion task is addressed directly and in both states, so the robot's motion is stopped
  // even if that task is not in the list. It follows the loop, after the programs have been told
  // to stop.
  if (boost::shared_ptr<MotionTask> motion = MotionTaskSnapshot()) motion->MotionEStopMove();
}

// In the multitasking state static and semi-static tasks keep running, which ProcessTaskStop
// relies on: the failure of one background task ends the normal programs and not the other
// background tasks. In the single-task state the motion task is stopped instead.
void TaskManager::StopAllNormalTasks() {
  if (!m_multi_tasking_state) {
    boost::shared_ptr<MotionTask> motion = MotionTaskSnapshot();
    if (!motion) return;
    motion->ProgramStopByCommand();
    Notify(kNotifyNonMotionTask);
    return;
  }
  for (auto& entry : TaskListSnapshot()) {
    if (IsNormal(*entry.second)) entry.second->ProgramStopAnyWay();
  }
}

void TaskManager::StopAllTasksForShutdown() {
  std::set<Task*> stopped;
  const auto stop = [&stopped](const boost::shared_ptr<Task>& task) {
    // The motion task can also be in the list, and insert reports whether a pointer is new, so
    // each task is stopped once. With motion task 1 and a list of 1, 2 and 3 there are three stops
    // and the log says 3. Null, as without a motion task, is skipped.
    if (task && stopped.insert(task.get()).second) task->StopProgramExecution();
  };
  stop(MotionTaskSnapshot());
  for (auto& entry : TaskListSnapshot()) stop(entry.second);
  LOG(INFO) << "Programs of " << stopped.size() << " tasks stopped, their PERS values written back";
}

// Trust level 1 and normal tasks have no consequence for others. Level 2 stops the normal tasks
// and raises alarm 43145 if one was running; any other level stops them without the alarm.
void TaskManager::ProcessTaskStop(int task_type, int trust_level) {
  if (trust_level == 1 || task_type == 0) return;
  // Asked before the stop below, because afterwards the normal tasks may no longer read as running
  // and the alarm would be missed.
  if (trust_level == 2 && IsAnyNormalTaskRunning()) Report("43145", kSourceNone, "", ALARM_LEVEL_MINOR);
  LOG(WARNING) << "Normal tasks stopped: a static or semi-static task of trust level " << trust_level
               << " went into its error state";
  StopAllNormalTasks();
}

void TaskManager::StartAllStaticAndSemistaticTasks() {
  std::lock_guard<std::recursive_mutex> serial(m_operation_mutex);
  if (!m_multi_tasking_state) return;
  for (auto& entry : TaskListSnapshot()) {
    if (!IsNormal(*entry.second)) entry.second->StaticOrSemistaticTaskStartUp();
  }
}

int TaskManager::ProgramResetForAllTasks() {
  std::lock_guard<std::recursive_mutex> serial(m_operation_mutex);
  int result = 0;
  for (auto& task : ProgramTasks()) {
    const int r = task->ProgramReset();
    // A failure does not end the loop, so the remaining tasks are still reset. The last failure is
    // what the caller gets: results 0, 3, 0, 5 return 5.
    if (r != 0) result = r;
  }
  return result;
}

int TaskManager::ProgramPointerToMain() {
  std::lock_guard<std::recursive_mutex> serial(m_operation_mutex);
  if (!m_multi_tasking_state) {
    boost::shared_ptr<MotionTask> motion = MotionTaskSnapshot();
    return motion ? motion->ProgramPointerToMain() : 0;
  }
  for (auto& entry : TaskListSnapshot()) {
    Task& task = *entry.second;
    // Running tasks and tasks in their error state keep their pointer and do not count as
    // failures. If every task is passed over, the result is 0.
    if (task.IsTaskRunning() || task.IsTaskInErrorState()) continue;
    const int result = task.ProgramPointerToMain();
    if (result != 0) {
      LOG(ERROR) << "task with name: " << task.GetTaskName() << " PPToMain failed due to reason[" << result << "].";
      // The first failure ends the walk: tasks with lower ids have already moved, those with
      // higher ids keep their pointer. PPToMainRespond, in contrast, goes on through the whole
      // list.
      return result;
    }
  }
  return 0;
}

int TaskManager::PPToMainRespond() {
  std::lock_guard<std::recursive_mutex> serial(m_operation_mutex);
  int result = 0;
  bool any_succeeded = false;
  if (m_multi_tasking_state) {
    for (auto& entry : TaskListSnapshot()) {
      Task& task = *entry.second;
      LOG(INFO) << "PPToMainRespond task with name:" << task.GetTaskName();
      result = task.ProgramPointerToMain();
      if (result != 0) {
        LOG(ERROR) << "task with name:" << task.GetTaskName() << " PPToMain failed due to reason[" << result << "].";
      } else {
        any_succeeded = true;
      }
    }
  } else if (boost::shared_ptr<MotionTask> motion = MotionTaskSnapshot()) {
    result = motion->ProgramPointerToMain();
  }
  // One moved pointer is enough to make the pendant's display stale. If the first task answers 0
  // and the second 4, result is 4 but the refresh still goes out. The alarm is left for the case
  // in which no pointer moved.
  if (result == 0 || any_succeeded) {
    Notify(kNotifyPPRefresh);
  } else {
    Report("10047", kSourceProgramRequest, "", ALARM_LEVEL_MINOR);
  }
  return result;
}

// True only if every listed task stands at main; the first one that does not decides. An empty
// list answers true.
bool TaskManager::IsPPtoMain() {
  if (!m_multi_tasking_state) {
    boost::shared_ptr<MotionTask> motion = MotionTaskSnapshot();
    return motion && motion->IsPPtoMain();
  }
  for (auto& entry : TaskListSnapshot()) {
    if (!entry.second->IsPPtoMain()) return false;
  }
  return true;
}

int TaskManager::PPToLine(int task_id, const std::string& file, int line) {
  std::lock_guard<std::recursive_mutex> serial(m_operation_mutex);
  // In the single-task state the id has no influence and the motion task is used. The -1 below
  // stands for a task that was not found.
  boost::shared_ptr<Task> task = TaskForOperation(task_id, "PPToLine");
  return task ? task->PPToLine(file, line) : -1;
}

int TaskManager::ProgramPointerToRoutine(const RoutineInfo& info) {
  std::lock_guard<std::recursive_mutex> serial(m_operation_mutex);
  boost::shared_ptr<Task> task = TaskForOperation(info.task_id, "ProgramPointerToRoutine");
  return task ? task->ProgramPointerToRoutine(info) : kPPNoRoutine;
}

// Works without the operation mutex, so a display that polls the pointer is not held up by a
// project load. When no task is found, pointer is left as it was.
bool TaskManager::GetProgramPointer(int task_id, ProgramPointer& pointer) {
  boost::shared_ptr<Task> task = TaskForOperation(task_id, "GetProgramPointer");
  return task && task->GetProgramPointer(pointer);
}

bool TaskManager::TaskGrammarCheck(int task_id) {
  boost::shared_ptr<Task> task = TaskForOperation(task_id, "TaskGrammarCheck");
  return task && task->GrammarCheck();
}

bool TaskManager::GetTaskRunningState(int task_id) {
  if (!m_multi_tasking_state) {
    boost::shared_ptr<MotionTask> motion = MotionTaskSnapshot();
    return motion && motion->IsTaskRunning();
  }
  // Ids of 0 and below are refused without a search.
  boost::shared_ptr<Task> task = task_id > 0 ? FindTask(task_id) : boost::shared_ptr<Task>();
  if (!task) {
    LOG(ERROR) << "GetTaskRunningState task_id: " << task_id << " is invalid";
    return false;
  }
  return task->IsTaskRunning();
}

// Has no branch for the single-task state, unlike GetTaskRunningState: a positive id that FindTask
// knows is required in both states.
bool TaskManager::GetTaskRunningEnabled(int task_id) {
  boost::shared_ptr<Task> task = task_id > 0 ? FindTask(task_id) : boost::shared_ptr<Task>();
  if (!task) {
    LOG(ERROR) << "GetTaskRunningEnabled task_id: " << task_id << " is invalid";
    return false;
  }
  return task->GetTaskRunningEnabled();
}

int TaskManager::LoadProject(int task_id, std::string path) {
  std::lock_guard<std::recursive_mutex> serial(m_operation_mutex);
  LOG(INFO) << "LoadProject Path[" << path << "], ID[" << task_id << "]";
  if (!m_multi_tasking_state) {
    boost::shared_ptr<MotionTask> motion = MotionTaskSnapshot();
    return motion ? motion->LoadProject(path) : MotionTask::kLoadFailed;
  }
  // A listed task's path is part of its record in the task table.
  if (path.size() >= sizeof(TaskParam::project_path)) {
    // A path exactly as long as the field is refused too, since the terminator needs one byte: a
    // field of 100 bytes would take at most 99 characters.
    LOG(ERROR) << "LoadProject: the path does not fit the task record";
    return MotionTask::kLoadFailed;
  }
  const TaskMap tasks = TaskListSnapshot();
  if (tasks.empty()) return 0;
  if (tasks.size() == 1) {
    tasks.begin()->second->LoadProject(path);
    return 0;
  }
  const auto it = tasks.find(task_id);
  return it == tasks.end() ? MotionTask::kLoadFailed : it->second->LoadProject(path);
}

// Sets the status cause along with the state, so a caller asks for the state first and then reads
// GetProgStatusCause, which by itself only returns the stored value.
int TaskManager::GetProgState() {
  boost::shared_ptr<MotionTask> motion = MotionTaskSnapshot();
  if (!motion) return MotionTask::kProgNoProject;
  if (!m_multi_tasking_state) {
    const int state = motion->GetProgState();
    m_prog_status_cause = motion->GetProgStatusCause();
    return state;
  }
  if (TaskListShared()->empty()) {
    m_prog_status_cause = MotionTask::kNotBusy;
    return MotionTask::kProgNoProject;
  }
  // The motion task is asked before the other tasks because it knows its own cause. Only when it
  // is not busy does a running normal task count, with the general cause kProgramRunning.
  if (motion->GetProgState() == MotionTask::kProgBusy) {
    m_prog_status_cause = motion->GetProgStatusCause();
    return MotionTask::kProgBusy;
  }
  if (IsAnyNormalTaskRunning()) {
    m_prog_status_cause = MotionTask::kProgramRunning;
    return MotionTask::kProgBusy;
  }
  m_prog_status_cause = MotionTask::kNotBusy;
  return MotionTask::kProgIdle;
}

bool TaskManager::SetRunPara(int index, int value) {
  std::lock_guard<std::recursive_mutex> serial(m_operation_mutex);
  LOG(INFO) << "Set task run para, param[" << index << "], value[" << value << "]";
  // Direction and step mode stay as they are while a normal task runs; loop mode and speed
  // percentage can be changed during a run.
  if ((index == kDirMode || index == kStepMode) && IsAnyNormalTaskRunning()) return true;
  // The texts are in the order of RunPara. They are indexed only after RunParameter has accepted
  // the index, which keeps it within 0 to 3; another entry in the enum needs one here and a case
  // in the switch.
  static const char* const kTexts[] = {"Set DIR mode to [", "Set prog step mode to[", "Set loop mode to [",
                                       "Set program run speed percent to ["};
  if (int* parameter = RunParameter(index)) {
    *parameter = value;
    LOG(INFO) << kTexts[index] << value << "]";
  }
  return true;
}

void TaskManager::GetRunPara(int index, int& value) {
  // An unknown index leaves value untouched, so the caller should set it beforehand.
  if (const int* parameter = RunParameter(index)) value = *parameter;
}

int* TaskManager::RunParameter(int index) {
  switch (index) {
    case kDirMode:
      return &m_dir_mode;
    case kStepMode:
      return &m_step_mode;
    case kLoopMode:
      return &m_loop_mode;
    case kProgPercent:
      return &m_prog_percent;
    default:
      return nullptr;
  }
}

bool TaskManager::SetControlMode(int mode) {
  std::lock_guard<std::recursive_mutex> serial(m_operation_mutex);
  // False here means that nothing changed, not that the change failed; the same answer is given
  // for a refusal and a timeout.
  if (mode == m_control_mode) return false;
  // In the fault state, which a restart alone ends, the mode stays too: nothing may make
  // the robot ready for a program start.
  if (m_rob_state.get() == ROBOT_ERROR) {
    LOG(ERROR) << "Control mode change refused: the robot is in its fault state";
    return false;
  }
  if (IsAnyNormalTaskRunning()) {
    Report("13004", kSourceControlMode, "", ALARM_LEVEL_MINOR);
    // Called with the operation mutex held, which works because stops do not take it. The call
    // does not guarantee that the programs have ended, hence the wait below.
    ProgramStop();
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(0.0, m_mode_change_timeout));
  // Polls about every millisecond until the deadline, 3 s by default; a negative timeout is
  // treated as 0. On a timeout the old mode stays, although the tasks have been told to stop.
  // Other operations that change tasks wait during this time.
  while (IsAnyNormalTaskRunning()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      LOG(ERROR) << "SetControlMode: the normal tasks did not stop in time, the control mode stays " << m_control_mode;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Stored only after no normal task runs, and still under the operation mutex, so StartPrograms
  // cannot slip in between the last check and the new mode.
  m_control_mode = mode;
  if (mode == 1) {
    for (auto& entry : TaskListSnapshot()) {
      if (!IsNormal(*entry.second)) entry.second->SetTaskSelectedState(false);
    }
  }
  return true;
}
