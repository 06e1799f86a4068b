// Program control of the motion task: program execution and the planner start, stop and
// move the program pointer together; the busy tests tell whether the robot may be used.

#include "channel/task/motion_task.h"

#include <chrono>
#include <thread>

#include <glog/logging.h>

#include "channel/motion/motion_planner.h"
#include "channel/robot/robot_state.h"
#include "channel/program/program_execute_task.h"
#include "channel/task/task_manager.h"

// ------------------------------------------------------------------------- busy tests

bool MotionTask::PlannerMoving() {
  // A robot in error reads as not moving whatever the planner reports: state 2 together with
  // ROBOT_ERROR gives false, so MUBusy then depends on program execution alone.
  if (m_rob_state.ready() && m_rob_state.get() == ROBOT_ERROR) return false;
  const int state = m_planner_state.get();
  return state == 1 || state == 2;
}

bool MotionTask::ProgramExecutionRunning() {
  // A stop under way counts as running here (not for the planner and the look-ahead, which
  // read "IsPETRunning"): whoever reads the program as stopped finds its PERS values
  // written back. Read after the state, as ProgramControl::IsProgramBusy reads them.
  if (m_pet_running_caller.ready() && m_pet_running_caller()) return true;
  return m_prog_execute_task && m_prog_execute_task->StopUnderWay();
}

// Besides answering, this records the reason in m_prog_status_cause. A false answer leaves the
// previous cause standing; GetProgState is what sets it back to kNotBusy.
bool MotionTask::MUBusy() {
  // Read once, so that the answer and the recorded cause rest on the same reading even if the
  // program ends in between. A running program outranks a moving planner as the cause.
  const bool program = ProgramExecutionRunning();
  if (!program && !PlannerMoving()) return false;
  if (program) {
    m_prog_status_cause = kProgramRunning;
  } else if (WithoutForceControlType()) {
    m_prog_status_cause = kMoving;
  } else {
    m_prog_status_cause = m_drag_replay_flag.get() ? kDragReplay : kMoving;
  }
  return true;
}

// Both identifications are asked without an early return; if both were running, the load
// identification would be the cause that remains.
bool MotionTask::IdentificationRunning() {
  bool running = false;
  if (m_dync_ident_is_running.ready() && m_dync_ident_is_running()) {
    m_prog_status_cause = kDynamicIdentification;
    running = true;
  }
  if (m_load_ident_is_running.ready() && m_load_ident_is_running()) {
    m_prog_status_cause = kLoadIdentification;
    running = true;
  }
  return running;
}

bool MotionTask::IsRobotBusy() {
  // The short circuit matters for the cause: while MUBusy is true the identifications are not
  // asked and cannot overwrite what it recorded.
  return MUBusy() || IdentificationRunning();
}

bool MotionTask::IsTaskRunning() {
  if (ProgramExecutionRunning()) return true;
  if (!(MUBusy() && m_move_line_num.get() > 0)) return false;
  // A drag replay moves the robot but is not the task running; the flag is consulted on force
  // control types alone.
  return WithoutForceControlType() || !m_drag_replay_flag.get();
}

bool MotionTask::IsTaskConstantRunning() { return IsTaskRunning() && m_task_running_mode == 1; }

int MotionTask::GetProgState() {
  if (ForceControlType()) {
    const bool replay = m_is_running_drag_replay_time_based.ready() && m_is_running_drag_replay_time_based();
    // Set before IsRobotBusy is asked, so a running program, a moving planner or an identification
    // replaces this cause with its own.
    if (replay) m_prog_status_cause = kTimeBasedReplay;
    if (IsRobotBusy() || replay || m_prog_execute_task->CheckSearchLPause()) return kProgBusy;
  } else if (IsRobotBusy()) {
    return kProgBusy;
  }
  const int collision = m_collision_state.get();
  // Collision states 0 and 1 let the answer go on to idle or no project; a state of 2, for
  // instance, reports busy even with nothing moving.
  if (collision != 0 && collision != 1) return kProgBusy;
  m_prog_status_cause = kNotBusy;
  return HasLoadedProject() ? kProgIdle : kProgNoProject;
}

bool MotionTask::EntryRoutineReady() { return m_is_pet_ready_caller.ready() && m_is_pet_ready_caller(); }

bool MotionTask::IsPPtoMain() { return m_is_pp_to_main.ready() && m_is_pp_to_main(); }

// ---------------------------------------------------------------------- start and stop

void MotionTask::SetInterruptCompiling(bool on) { m_prog_execute_task->m_interrupt_compiling_flag = on; }

// Polls about once a millisecond and gives up after kStopPolls tests; there is no sleep after the
// last test, so 10 polls would sleep 9 times. A run-time error counts as stopped. A time-out is
// just logged, so the caller must be able to go on.
void MotionTask::WaitProgramExecutionStopped() {
  for (int poll = 0; poll < kStopPolls; ++poll) {
    if (!m_prog_execute_task->isRunning() || m_prog_execute_task->inRunTimeError()) return;
    if (poll + 1 < kStopPolls) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  LOG(WARNING) << "MotionTask: program execution did not stop in time, the motion is stopped anyway";
}

void MotionTask::ProgramStartByCommand() {
  m_is_running_enabled = CheckTaskRunningCondition();
  if (m_is_running_enabled) {
    const int foreground = m_task_in_foreground_id;
    // In step mode, a task whose foreground task is enabled does not start itself: state 1 marks
    // it as waiting, and ProgramStartByForegroundTask starts it later.
    if (foreground >= 0 && m_get_task_running_enabled.ready() && m_get_task_running_enabled(foreground) &&
        m_step_mode.get() != 0) {
      m_task_running_state = 1;
    } else {
      // StopProgramAndMotion leaves this flag on, so it has to be cleared before program execution
      // starts again.
      SetInterruptCompiling(false);
      // Called rather than sent, because the result decides whether the planner is started: a
      // refused program start must not set it moving.
      const bool started = m_pet_start_caller.ready() && m_pet_start_caller();
      if (started && !PlannerMoving() && m_start_move_caller.ready()) m_start_move_caller.send();
    }
  }
  // The background tasks get the command even when this task was not enabled; each decides by its
  // own conditions.
  ForEachBackground([](Task& t) { t.ProgramStartByCommand(); });
}

void MotionTask::ProgramStartByForegroundTask() {
  if (!m_is_running_enabled || m_task_running_mode != 1) return;
  SetInterruptCompiling(false);
  if (m_pet_start_caller.ready()) m_pet_start_caller.send();
  if (m_start_move_caller.ready()) m_start_move_caller.send();
}

// The program is stopped before the planner, since a program still executing could hand over
// further moves after the planner's stop. running_state is what remains afterwards: 0 for stopped,
// 1 for held by the foreground task and ready to be resumed.
void MotionTask::StopProgramAndMotion(RTT::OperationCaller<void()>& planner_stop, int running_state) {
  SetInterruptCompiling(true);
  // Called rather than sent: the stop returns once the cycle has ended and the stop hook
  // has written the PERS values back.
  if (m_pet_stop_caller.ready()) StopUntilCarriedOut(*m_prog_execute_task, GetTaskName());
  // The stop above can give up after its attempts, or be skipped when its operation is not bound;
  // this bounded wait gives the execution a last chance to end before the planner is stopped.
  WaitProgramExecutionStopped();
  SetPauseType(PAUSE_TYPE_PAUSED);
  if (planner_stop.ready()) planner_stop.send();
  m_task_running_state = running_state;
}

void MotionTask::StopByCommand(RTT::OperationCaller<void()>& planner_stop) {
  // The identifications are broken off first and regardless of selection, so this happens even
  // when the unselected task returns below without stopping its program.
  if (m_breaking_dynamic_ident_caller.ready()) m_breaking_dynamic_ident_caller.send();
  if (m_breaking_load_ident_caller.ready()) m_breaking_load_ident_caller.send();
  if (IsTaskRunning()) {
    if (!m_is_selected) return;
    // Cleared before the stop, so that a start from the foreground task arriving meanwhile is
    // refused.
    m_is_running_enabled = false;
    StopProgramAndMotion(planner_stop, 0);
    ForEachBackground([](Task& t) {
      // Unselected background tasks are not meant by the command and go on by themselves, provided
      // they are still enabled and in running mode 1.
      if (!t.IsTaskSelected()) t.ProgramStartByForegroundTask();
    });
  } else if (MUBusy() && planner_stop.ready()) {
    // Motion that does not count as the task running, such as a drag replay, has no program to
    // stop: the planner's stop is enough, and the run state stays as it is.
    planner_stop.send();
  }
}

void MotionTask::ProgramStopByCommand() { StopByCommand(m_stop_move_caller); }

void MotionTask::ProgramQuickStopByCommand() { StopByCommand(m_quick_stop_move_caller); }

void MotionTask::ProgramStopByForegroundTask() {
  if (!m_is_running_enabled || m_task_running_mode != 1) return;
  // m_is_running_enabled stays true here, unlike in a stop by command; that is what lets
  // ProgramStartByForegroundTask resume the task from state 1.
  StopProgramAndMotion(m_stop_move_caller, 1);
  ForEachBackground([](Task& t) { t.ProgramStopByForegroundTask(); });
}

void MotionTask::ProgramEStop() {
  LOG(INFO) << "Motion Task, Program EStop called";
  SetPauseType(PAUSE_TYPE_PAUSED);
  MotionEStopMove();
}

// Both requests are sent, not called, so the emergency stop does not wait for the program's cycle
// to end or for the planner.
void MotionTask::MotionEStopMove() {
  if (m_pet_stop_caller.ready()) m_pet_stop_caller.send();
  if (m_estop_move_caller.ready()) m_estop_move_caller.send();
}

void MotionTask::ProgramStopAnyWay() {
  // The state is tested as well as the motion: a task waiting in state 1 moves nothing, yet must
  // lose its permission to be resumed.
  if (m_task_running_state != 0 || MUBusy()) {
    StopProgramAndMotion(m_stop_move_caller, 0);
    m_is_running_enabled = false;
  }
  ForEachBackground([](Task& t) {
    if (t.GetTaskType() != 0) t.ProgramStartByForegroundTask();
  });
}

// Stops like ProgramStopAnyWay but starts no background tasks.
void MotionTask::StopBeforeRelease() {
  if (!IsTaskRunning() && !MUBusy()) return;
  StopProgramAndMotion(m_stop_move_caller, 0);
  m_is_running_enabled = false;
}

void MotionTask::StopProgramExecution() {
  m_is_running_enabled = false;
  // Its own program execution; the motion stops with the components after it.
  if (m_prog_execute_task) StopUntilCarriedOut(*m_prog_execute_task, GetTaskName());
}

// ------------------------------------------------------------ reset, project, pointer

int MotionTask::ProgramReset() {
  if (MUBusy()) return kResetBusy;
  if (GetLoadedProjectPath().empty()) return kResetNoProject;
  SetPauseType(PAUSE_TYPE_NONE);
  m_task_running_mode = 0;
  if (m_prog_reset.ready()) m_prog_reset();
  ResetPlanner();
  return kResetDone;
}

bool MotionTask::MultiTasking() {
  TaskManager* manager = dynamic_cast<TaskManager*>(getPeer("TaskManager"));
  return manager && manager->GetMultiTaskingState();
}

int MotionTask::LoadProject(const std::string& path) {
  // -1 is the id ResetTaskAttribute leaves behind, so with multitasking on, a task that serves no
  // record cannot load a project.
  if (MultiTasking() && GetTaskId() == -1) {
    LOG(ERROR) << "Load motion task failed because of invalid task id";
    return kLoadFailed;
  }
  // The path is kept even if the load is then refused as busy, so LoadBoundProject can be called
  // again later without it.
  SetProjectPath(path);
  return LoadBoundProject();
}

int MotionTask::LoadBoundProject() {
  if (MUBusy()) {
    LOG(ERROR) << "MU is busy, can't load project right now";
    return kLoadBusy;
  }
  const std::string path = GetProjectPath();
  const int result = m_load_prog_caller.ready() ? m_load_prog_caller(path) : kLoadFailed;
  // Done whether or not the load succeeded, since waiting trajectories belong to the project that
  // was loaded before.
  ResetPlanner();
  if (result != 0) {
    // After a failed load no project counts as loaded, so ProgramReset answers kResetNoProject and
    // GetProgramPointer returns false.
    SetLoadedProjectPath(std::string());
    return kLoadFailed;
  }
  SetLoadedProjectPath(path);
  return 0;
}

// The planner's reset drops the trajectories still waiting for it, and runs in the
// planner's own cycle. A program started right after a reset, load or pointer move writes
// its first move before that cycle comes: the reset would drop the move, and the program
// would go on without it. So a running planner is waited for (one cycle; bounded by the
// message time-out); a stopped one takes the reset when it starts.
void MotionTask::ResetPlanner() {
  if (!m_reset_move_caller.ready()) return;
  if (m_motion_planner && m_motion_planner->isRunning()) {
    m_reset_move_caller();
  } else {
    m_reset_move_caller.send();
  }
}

// Returns 0 when the pointer may move, otherwise the refusal code for the caller to pass on. The
// pause, running mode and planner are already reset by then, even if the pointer move itself fails
// afterwards.
int MotionTask::PreparePointerMove() {
  if (IsTaskRunning()) return kPPRunning;
  if (MUBusy()) return kPointerBusy;
  SetPauseType(PAUSE_TYPE_NONE);
  m_task_running_mode = 0;
  ResetPlanner();
  return 0;
}

int MotionTask::ProgramPointerToMain() {
  const int refused = PreparePointerMove();
  if (refused != 0) return refused;
  return m_pp_to_main_caller.ready() ? m_pp_to_main_caller() : kPPNoProject;
}

int MotionTask::ProgramPointerToRoutine(const RoutineInfo& info) {
  const int refused = PreparePointerMove();
  if (refused != 0) return refused;
  return m_pp_to_routine_caller.ready() ? m_pp_to_routine_caller(info) : kPPNoProject;
}

int MotionTask::PPToLine(const std::string& file, int line) {
  // Tested here directly instead of through PreparePointerMove, so moving to a line keeps the
  // pause type, the running mode and the planner's waiting trajectories.
  if (IsTaskRunning()) return kLineRunning;
  if (MUBusy()) return kLineBusy;
  if (m_set_execute_line_caller.ready() && m_set_execute_line_caller(file, line)) return 0;
  LOG(ERROR) << "m_set_execute_line_caller false!";
  return kLineRefused;
}

int MotionTask::PPToRoutineTest(const std::string& module, const std::string& routine) {
  RoutineInfo info;
  // A name that does not fit would name another routine once cut: refused.
  if (!program_records::FitField(info.module_name, sizeof(info.module_name), module) ||
      !program_records::FitField(info.routine_name, sizeof(info.routine_name), routine)) {
    LOG(ERROR) << "PPToRoutineTest: module or routine name too long";
    return kPPNoRoutine;
  }
  return ProgramPointerToRoutine(info);
}

bool MotionTask::GetProgramPointer(ProgramPointer& pointer) {
  if (GetLoadedProjectPath().empty()) return false;
  std::string advance_file;
  unsigned int advance_line = 0;
  if (m_get_advance_line.ready()) m_get_advance_line(advance_file, advance_line);
  const std::string move_file = m_prog_execute_file.get();
  // Both names are checked before either is written, so a name of 121 characters leaves the
  // caller's pointer wholly untouched.
  if (advance_file.size() > 120 || move_file.size() > 120) {
    LOG(ERROR) << "GetProgramPointer failed, file size invalid";
    return false;
  }
  program_records::FitField(pointer.adv_pointer_file, sizeof(pointer.adv_pointer_file), advance_file);
  pointer.adv_pointer_line = static_cast<int32_t>(advance_line);
  program_records::FitField(pointer.move_pointer_file, sizeof(pointer.move_pointer_file), move_file);
  pointer.move_pointer_line = m_prog_execute_line_num.get();
  return true;
}

void MotionTask::ShowProgramPointer() {
  ProgramPointer pointer;
  GetProgramPointer(pointer);
  LOG(INFO) << "Adv pointer:";
  LOG(INFO) << "Adv pointer file:" << program_records::FieldText(pointer.adv_pointer_file, sizeof(pointer.adv_pointer_file));
  LOG(INFO) << "Adv pointer num:" << pointer.adv_pointer_line;
  LOG(INFO) << "Move pointer:";
  LOG(INFO) << "Move pointer file:"
            << program_records::FieldText(pointer.move_pointer_file, sizeof(pointer.move_pointer_file));
  LOG(INFO) << "Move pointer num:" << pointer.move_pointer_line;
}

bool MotionTask::GrammarCheck() { return m_prog_execute_task->VKModGrammarCheck(); }
