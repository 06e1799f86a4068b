// Program execution of a task without motion: cycle, steps and errors (project loading
// and the program pointer are in the program control core).

#include "channel/program/program_execute_without_motion.h"

#include <chrono>
#include <thread>

#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/os/threads.hpp>

#include "alarm/alarm_manager.h"
#include "channel/peer_binding.h"
#include "channel/task/task.h"
#include "command/rob_info.h"
#include "compiler/compiler.h"
#include "compiler/symbol_record.h"
#include "util/helper/atomic_attribute.h"

namespace {
constexpr const char* kComponent = "ProgramExecuteWithoutMotion";
}  // namespace

ProgramExecuteWithoutMotion::ProgramExecuteWithoutMotion(const std::string& name, double period, Compiler* compiler,
                                                         const std::string& task_name, int index,
                                                         AlarmManager* alarms)
    : ProgramControl(name, period, compiler, alarms, task_name) {
  m_interrupt_clear_waits = false;
  m_sync_names_own_task = true;
  addOperation("GetAdvancePointer", &ProgramExecuteWithoutMotion::GetAdvancePointer, this);
  addOperation("ProgramReset", &ProgramExecuteWithoutMotion::ProgramReset, this);
  addAttribute(util::helper::AtomicAttribute("pause_type", m_pause_type));
  RTT::Activity* activity =
      new RTT::Activity(ORO_SCHED_OTHER, std::max(1, 10 - index), period, 1u, nullptr, task_name + "PETWithoutMotion");
  activity->setStopTimeout(1.0);
  setActivity(activity);
}

ProgramExecuteWithoutMotion::~ProgramExecuteWithoutMotion() {
  stop();
  if (getActivity()) getActivity()->stop();
}

bool ProgramExecuteWithoutMotion::configureHook() {
  using channel::BindAttribute;
  using channel::BindOperation;
  RTT::TaskContext* task = getPeer(m_task_name);
  RTT::TaskContext* tm = channel::PeerAt(this, m_task_name, "TaskManager");
  const char* c = kComponent;
  return BindProgramControl(c, task, tm) &&
         BindOperation(c, tm, "ProcessTaskStop", m_process_task_stop_caller, "m_process_task_stop_caller is not ready") &&
         BindOperation(c, task, "GetBackgroundTasks", m_get_background_tasks_caller,
                       "m_get_background_tasks_caller is not ready") &&
         BindOperation(c, tm, "GetCurrentSelectedTaskNum", m_get_current_task_num, "m_get_current_task_num is not ready") &&
         BindAttribute(c, tm, "control_mode", m_control_mode, "m_control_mode is not ready") &&
         BindAttribute(c, task, "loaded_project_path", m_loaded_project_path, "m_loaded_project_path is not ready") &&
         BindAttribute(c, task, "trust_level", m_trust_level, "m_trust_level is not ready");
}

int ProgramExecuteWithoutMotion::RunCompilerLine() { return m_compiler->CompileLine(false); }

int ProgramExecuteWithoutMotion::RunCompilerLineBackward() { return m_compiler->BackwardCompileLine(); }

bool ProgramExecuteWithoutMotion::CheckMotionCommandType(int kind) {
  return (kind >= kRequestMoveJ && kind <= kRequestMoveT) || (kind >= kRequestStopMove && kind <= kRequestConveyorWait) ||
         kind == kRequestFcInOtherTask || kind == kRequestHome;
}

// ------------------------------------------------------------------------- start, stop

bool ProgramExecuteWithoutMotion::startHook() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_compiler->m_continuousRun = 1;
  if (StartRefused()) return false;
  m_starting = true;
  StartingGuard guard{m_starting};
  ReloadAfterNormalEnd();
  m_compiler->m_recompiling = false;
  if (m_task_running_mode.get() == 0) return RunSingleStep();
  m_pp_moved_to_line = false;
  m_last_running_mode = 1;
  m_turns.Restart();  // the time stopped is no turn lost
  if (m_stopped_by_instruction) {
    m_stopped_by_instruction = false;
    m_compiler->m_motionInfo.m_type = kRequestNone;
  }
  m_task_running_state.set(2);
  return true;
}

void ProgramExecuteWithoutMotion::stopHook() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  StopProgramControl();
}

// -------------------------------------------------------------------------------- cycle

void ProgramExecuteWithoutMotion::updateHook() {
  m_late_cycles.Delay();
  m_turns.Begin(getActivity());
  // A line a step, and none in a step that stands for no turn (run at once after a late
  // one): never more lines than turns have passed.
  const int turns = TurnsOfThisStep(m_turns.Lines());
  m_wait_turns = TurnsOfThisStep(m_turns.TurnsAfter(m_compiler->m_waitCountedNs));
  NoteIdleChange();
  if (turns > 0) {
    m_turn_ns = m_turns.TurnNs(turns - 1);
    if (!m_compiler->m_inInterrupt && m_compiler->m_interruptEnabled) ServeInterrupts();
    if (StopAdvanceCheck()) {
      m_is_idle = false;
      ProcessLine();
    } else {
      m_is_idle = true;
    }
  }
  m_wait_turns = 1;  // a step counts one
}

void ProgramExecuteWithoutMotion::ServeInterrupts() {
  const std::string trap = TakeTrap();
  if (!trap.empty()) CallTrap(trap);
}

bool ProgramExecuteWithoutMotion::StopAdvanceCheck() {
  // A cycle runs one line: the turns count off whichever wait is pending (a statement's, the
  // wait statement's or a synchronisation's).
  m_compiler->CountDownWait(m_wait_turns);
  RobInfo& request = m_compiler->m_motionInfo;
  switch (request.m_type) {
    case kRequestWait:
      return WaitElapsed(request, m_turn_ns);
    case kRequestPause:
      request.m_type = kRequestNone;
      m_stopped_by_instruction = true;
      m_pause_type = PAUSE_TYPE_PAUSED;
      stop();
      m_task_running_state.set(0);
      return false;
    case kRequestPauseAll:
      request.m_type = kRequestNone;
      m_stopped_by_instruction = true;
      if (m_stop_all_normal_task_caller.ready()) m_stop_all_normal_task_caller();
      return true;
    default:
      return true;
  }
}

void ProgramExecuteWithoutMotion::ProcessLine() {
  m_compiler->m_motionInfo.m_type = kRequestNone;
  const int result = ExecuteOneLine();
  if (result == kLineProgramEnd) {
    m_normal_end_flag = true;
    m_pause_type = PAUSE_TYPE_NONE;
    if (StopAtProgramEnd()) return;
    const auto period = std::chrono::duration<double>(m_period);
    std::this_thread::sleep_for(period);
    m_compiler->FlushPERSVars();
    std::this_thread::sleep_for(period);
    ReLoadEntryRoutine();
    unsigned selected = m_get_current_task_num.ready() ? m_get_current_task_num() : 0;
    if (selected > kMaxSelectedWait) selected = kMaxSelectedWait;
    std::this_thread::sleep_for(period * selected);
  } else if (result == kLineContinue && m_compiler->m_motionInfo.m_type == kRequestWait) {
    SetWaitTime(m_compiler->m_motionInfo.m_waitTime);
  }
}

int ProgramExecuteWithoutMotion::ExecuteOneLine() {
  const int code = RunCompilerLine();
  const int line = m_compiler->CurCompilingLine() - 1;
  const int result = CompileResult(code, line);
  if (result != kLineContinue) return result;
  RobInfo* pending = TakePendingRequest();
  if (!pending) return kLineContinue;
  const RobInfo& request = *pending;
  if (CheckMotionCommandType(request.m_type)) {
    GotoErrorState("43141", line);
    return kLineContinue;
  }
  if (request.m_type == kRequestConnectionStart) {
    GotoErrorState("13048", line);
    return kLineContinue;
  }
  if (request.m_type == kRequestWaitSyncTask) return ProcessSyncStatement(line);
  return kLineContinue;
}

int ProgramExecuteWithoutMotion::ForwardStep() {
  if (m_compiler->CurRoutineRunTimeContent() && m_last_running_mode == 1 && m_pause_type != PAUSE_TYPE_NONE &&
      m_normal_end_flag) {
    m_normal_end_flag = false;
  }
  m_pause_type = PAUSE_TYPE_NONE;
  m_compiler->m_motionInfo.m_type = kRequestNone;
  const int result = ExecuteOneLine();
  switch (result) {
    case kLineProgramEnd:
      m_stepping = false;
      EndProgramInStep();
      return 0;
    case kLineStopAdvance:
      PassStopAdvance();
      m_stepping = false;
      return 0;
    case kLineError:
      m_compiler->m_motionInfo.m_pending = 0;
      m_stepping = false;
      return 0;
    default:
      m_compiler->m_motionInfo.m_pending = 0;
      StepToNextLine();
      m_stepping = false;
      return 1;
  }
}

int ProgramExecuteWithoutMotion::BackwardStep() {
  if (m_normal_end_flag) {
    ReLoadEntryRoutine();
    return 0;
  }
  m_pause_type = PAUSE_TYPE_NONE;
  m_compiler->m_motionInfo.m_type = kRequestNone;
  if (RunCompilerLineBackward() == kCompileEnd) {
    m_normal_end_flag = false;
    m_stepping = false;
    return 1;
  }
  RobInfo& request = m_compiler->m_motionInfo;
  if (request.m_pending && CheckMotionCommandType(request.m_type)) {
    GotoErrorState("43141", m_compiler->CurCompilingLine());
  }
  request.m_pending = 0;
  StepPointerBack();
  m_normal_end_flag = false;
  m_stepping = false;
  return 1;
}

// -------------------------------------------------------------------------------- errors

void ProgramExecuteWithoutMotion::GotoErrorState(const std::string& code, int line) { RaiseLineError(code, line); }

void ProgramExecuteWithoutMotion::GotoErrorState(const std::string& code, const std::string& text, ALARM_LEVEL level) {
  if (code.empty()) return;
  LOG(INFO) << "-->GotoErrorState: " << code;
  Report(code, ALARM_SOURCE_PROGRAM, text, level);
  EnterErrorState();
}

// A background task's error stops what its type and trust level reach; a normal task's
// stops every normal task.
void ProgramExecuteWithoutMotion::StopOthersAfterError() {
  const int type = m_task_type.get();
  if (type != 0) {
    if (m_process_task_stop_caller.ready()) m_process_task_stop_caller(type, m_trust_level.get());
    if (m_get_background_tasks_caller.ready()) {
      const TaskMap background = m_get_background_tasks_caller();
      for (const auto& entry : background) {
        if (entry.second && (m_trust_level.get() == 1 || entry.second->GetTaskType() != 0)) {
          entry.second->ProgramStartByForegroundTask();
        }
      }
    }
  } else if (m_stop_all_normal_task_caller.ready()) {
    m_stop_all_normal_task_caller();
  }
}
