// Program execution of a task without motion: cycle, steps, errors, project loading and
// the program pointer.

#include "channel/program/program_execute_without_motion.h"

#include <chrono>
#include <thread>

#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/os/threads.hpp>

#include "alarm/alarm_manager.h"
#include "channel/peer_binding.h"
#include "channel/program/program_execute_task.h"
#include "channel/task/task.h"
#include "command/rob_info.h"
#include "compiler/compiler.h"
#include "compiler/symbol_record.h"

namespace {
constexpr const char* kComponent = "ProgramExecuteWithoutMotion";
}  // namespace

ProgramExecuteWithoutMotion::ProgramExecuteWithoutMotion(const std::string& name, double period, Compiler* compiler,
                                                         const std::string& task_name, int index,
                                                         AlarmManager* alarms)
    : RTT::TaskContext(name), m_period(period), m_compiler(compiler), m_task_name(task_name), m_alarms(alarms) {
  addOperation("GetAdvancePointer", &ProgramExecuteWithoutMotion::GetAdvancePointer, this);
  addOperation("ProgramReset", &ProgramExecuteWithoutMotion::ProgramReset, this);
  addAttribute("pause_type", m_pause_type);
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
  return BindOperation(c, task, "RunBackgroundTasks", m_run_background_task_caller,
                       "m_run_background_task_caller is not ready") &&
         BindOperation(c, task, "PauseBackgroundTasks", m_pause_background_task_caller,
                       "m_pause_background_task_caller is not ready") &&
         BindOperation(c, task, "FetchTrapToProcess", m_fetch_trap_to_process_caller,
                       "m_fetch_trap_to_process_caller is not ready") &&
         BindOperation(c, task, "ClearAllExceptSafeInterrupt", m_clear_all_except_safe_interrupt_caller,
                       "m_clear_all_except_safe_interrupt_caller is not ready") &&
         BindOperation(c, task, "ClearAllInterrupt", m_clear_all_interrupt_caller,
                       "m_clear_all_interrupt_caller is not ready") &&
         BindOperation(c, tm, "ProcessTaskStop", m_process_task_stop_caller, "m_process_task_stop_caller is not ready") &&
         BindOperation(c, tm, "StopAllNormalTasks", m_stop_all_normal_task_caller,
                       "m_stop_all_normal_task_caller is not ready") &&
         BindOperation(c, tm, "GetTaskNameToIdMap", m_get_task_name_to_id_map,
                       "m_get_task_name_to_id_map is not ready") &&
         BindOperation(c, tm, "CheckTasksReachSyncPoint", m_check_tasks_reach_sync_point,
                       "m_check_tasks_reach_sync_point is not ready") &&
         BindOperation(c, tm, "TasksSyncFinish", m_tasks_sync_finish, "m_tasks_sync_finish is not ready") &&
         BindOperation(c, task, "GetTaskName", m_get_task_name, "m_get_task_name is not ready") &&
         BindOperation(c, task, "GetBackgroundTasks", m_get_background_tasks_caller,
                       "m_get_background_tasks_caller is not ready") &&
         BindOperation(c, tm, "GetCurrentSelectedTaskNum", m_get_current_task_num, "m_get_current_task_num is not ready") &&
         BindAttribute(c, tm, "control_mode", m_control_mode, "m_control_mode is not ready") &&
         BindAttribute(c, task, "task_running_state", m_task_running_state, "m_task_running_state is not ready") &&
         BindAttribute(c, task, "task_running_direction", m_task_running_direction,
                       "m_task_running_direction is not ready") &&
         BindAttribute(c, task, "task_running_mode", m_task_running_mode, "m_task_running_mode is not ready") &&
         BindAttribute(c, tm, "loop_mode", m_loop_mode, "m_loop_mode is not ready") &&
         BindAttribute(c, task, "task_is_running_enabled", m_is_running_enabled, "m_is_running_enabled is not ready") &&
         BindAttribute(c, task, "loaded_project_path", m_loaded_project_path, "m_loaded_project_path is not ready") &&
         BindAttribute(c, task, "task_type", m_task_type, "m_task_type is not ready") &&
         BindAttribute(c, task, "trust_level", m_trust_level, "m_trust_level is not ready") &&
         BindAttribute(c, task, "task_in_error_state", m_task_in_error_state, "m_task_in_error_state is not ready");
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
  if (isRunning() || !m_entry_routine || m_loaded_project_path.get().empty() || inRunTimeError() ||
      m_task_in_error_state.get()) {
    return false;
  }
  m_starting = true;
  struct Guard {
    std::atomic<bool>& flag;
    ~Guard() { flag = false; }
  } guard{m_starting};
  if (m_pause_type == 0 && m_fresh_start == 1 && m_task_running_direction.get() != 1 && m_normal_end) {
    ReLoadEntryRoutine();
  }
  m_compiler->m_recompiling = false;
  if (m_task_running_mode.get() != 0) {
    m_pointer_moved = false;
    m_fresh_start = 1;
    if (m_stop_statement) {
      m_stop_statement = false;
      m_compiler->m_motionInfo.m_type = kRequestNone;
    }
    m_task_running_state.set(2);
    return true;
  }
  m_stepping = true;
  m_compiler->m_singleStep = true;
  if (m_task_running_direction.get() == 0) {
    ForwardStep();
  } else if (m_task_running_direction.get() == 1) {
    BackwardStep();
  }
  m_fresh_start = 0;
  m_pointer_moved = false;
  m_is_running_enabled.set(false);
  m_pause_type = 0;
  m_compiler->m_singleStep = false;
  m_compiler->FlushPERSVars();
  m_stepping = false;
  return false;
}

void ProgramExecuteWithoutMotion::stopHook() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_compiler->FlushPERSVars();
  if (m_clear_all_except_safe_interrupt_caller.ready()) m_clear_all_except_safe_interrupt_caller();
  m_idle = true;
  m_was_idle = true;
}

// -------------------------------------------------------------------------------- cycle

void ProgramExecuteWithoutMotion::updateHook() {
  if (m_idle != m_was_idle) {
    if (m_idle) {
      if (m_run_background_task_caller.ready()) m_run_background_task_caller.send();
    } else if (m_pause_background_task_caller.ready()) {
      m_pause_background_task_caller.send();
    }
    m_was_idle = m_idle;
  }
  if (!m_compiler->m_inInterrupt && m_compiler->m_interruptEnabled) ServeInterrupts();
  if (StopAdvanceCheck()) {
    m_idle = false;
    ProcessLine();
  } else {
    m_idle = true;
  }
}

void ProgramExecuteWithoutMotion::ServeInterrupts() {
  if (!m_fetch_trap_to_process_caller.ready()) return;
  const std::string trap = m_fetch_trap_to_process_caller();
  if (trap.empty()) return;
  if (m_wait_cycles > 0) {
    m_wait_cycles = 0;
    m_compiler->m_motionInfo.m_type = kRequestNone;
  }
  auto routine = m_compiler->ScopedOrderSearchRoutine(trap);
  m_compiler->m_inInterrupt = true;
  if (!m_compiler->RoutineCaller(routine)) m_compiler->m_inInterrupt = false;
}

bool ProgramExecuteWithoutMotion::StopAdvanceCheck() {
  m_compiler->CountDownWait();
  RobInfo& request = m_compiler->m_motionInfo;
  switch (request.m_type) {
    case kRequestWait:
      if (m_wait_cycles > 0) {
        --m_wait_cycles;
        return false;
      }
      request.m_type = kRequestNone;
      if (m_wait_cycles < 0 || m_task_running_mode.get() != 0) return true;
      m_pause_type = 0;
      return false;
    case kRequestPause:
      request.m_type = kRequestNone;
      m_stop_statement = true;
      m_pause_type = 1;
      stop();
      m_task_running_state.set(0);
      return false;
    case kRequestPauseAll:
      request.m_type = kRequestNone;
      m_stop_statement = true;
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
    m_normal_end = true;
    m_pause_type = 0;
    if (m_clear_all_interrupt_caller.ready()) m_clear_all_interrupt_caller();
    m_compiler->ResetInterrupt();
    if (m_loop_mode.get() != 1 && m_task_type.get() == 0) {
      m_is_running_enabled.set(false);
      stop();
      if (m_run_background_task_caller.ready()) m_run_background_task_caller.send();
      m_task_running_state.set(0);
      return;
    }
    const auto period = std::chrono::duration<double>(m_period);
    std::this_thread::sleep_for(period);
    m_compiler->FlushPERSVars();
    std::this_thread::sleep_for(period);
    ReLoadEntryRoutine();
    unsigned selected = m_get_current_task_num.ready() ? m_get_current_task_num() : 0;
    if (selected > kMaxSelectedWait) selected = kMaxSelectedWait;
    std::this_thread::sleep_for(period * selected);
  } else if (result == kLineContinue && m_compiler->m_motionInfo.m_type == kRequestWait) {
    m_wait_cycles = static_cast<int>(m_compiler->m_motionInfo.m_waitTime / m_period);
  }
}

int ProgramExecuteWithoutMotion::ExecuteOneLine() {
  const int code = RunCompilerLine();
  const int line = m_compiler->CurCompilingLine() - 1;
  switch (code) {
    case kCompileEnd:
      return kLineProgramEnd;
    case kCompileRetry:
      return kLineStopAdvance;
    case kCompileNoLine:
      GotoErrorState("41000", LineText(line));
      return kLineError;
    case kCompileWarning:
      (m_alarms ? m_alarms : AlarmManager::Instance())
          ->ReportLogInfo(m_compiler->m_errorCode, ALARM_SOURCE_PROGRAM, m_compiler->m_errorArg, ALARM_LEVEL_MINOR,
                          false);
      break;
    case kCompileDone:
      break;
    default:
      m_compiler->m_errorLevel = kErrorHandled;
      GotoErrorState(m_compiler->m_errorCode, m_compiler->m_errorArg);
      return kLineError;
  }
  RobInfo& request = m_compiler->m_motionInfo;
  if (!request.m_pending) return kLineContinue;
  request.m_pending = 0;
  if (CheckMotionCommandType(request.m_type)) {
    GotoErrorState("43141", line);
    return kLineContinue;
  }
  if (request.m_type == kRequestConnectionStart) {
    GotoErrorState("13048", line);
    return kLineContinue;
  }
  if (request.m_type == kRequestWaitSyncTask) return ProcessSync(line);
  return kLineContinue;
}

int ProgramExecuteWithoutMotion::ProcessSync(int line) {
  Compiler& c = *m_compiler;
  if (c.m_syncWaiting) {
    c.m_syncWaitTime += m_period;
    c.CompileLineBack();
    return kLineContinue;
  }
  if (c.m_syncDone) {
    c.m_syncDone = false;
    return kLineContinue;
  }
  const std::string own = m_get_task_name.ready() ? m_get_task_name() : m_task_name;
  std::map<std::string, int> names;
  if (m_get_task_name_to_id_map.ready()) names = m_get_task_name_to_id_map();
  SymbolRecord* list = Compiler::GetGlobalPersVariable(c.m_syncTasksVar);
  std::vector<int> ids;
  bool has_own = false;
  const int count = list ? list->GetArrayMemberNum() : 0;
  for (int i = 0; i < count; ++i) {
    const std::string name = static_cast<const std::string*>(list->GetValue())[i];
    const auto it = names.find(name);
    if (it == names.end()) {
      GotoErrorState("43142", line);
      return kLineError;
    }
    if (name == own) {
      has_own = true;
    } else {
      ids.push_back(it->second);
    }
  }
  if (!has_own) {
    GotoErrorState("43142", line);
    return kLineError;
  }
  if (m_check_tasks_reach_sync_point.ready() && m_check_tasks_reach_sync_point(ids, c.m_syncIdent)) {
    c.m_syncDone = true;
    c.CompileLineBack();
    if (m_tasks_sync_finish.ready()) m_tasks_sync_finish(ids, c.m_syncTasksVar);
  } else {
    c.m_syncWaiting = true;
    c.CompileLineBack();
  }
  return kLineContinue;
}

int ProgramExecuteWithoutMotion::ForwardStep() {
  if (m_compiler->CurRoutineRunTimeContent() && m_fresh_start == 1 && m_pause_type != 0 && m_normal_end) {
    m_normal_end = false;
  }
  m_pause_type = 0;
  m_compiler->m_motionInfo.m_type = kRequestNone;
  const int result = ExecuteOneLine();
  auto routine = m_compiler->CurRoutineRunTimeContent();
  switch (result) {
    case kLineProgramEnd:
      m_normal_end = true;
      m_stepping = false;
      m_compiler->m_interruptEnabled = false;
      m_compiler->FlushPERSVars();
      ReLoadEntryRoutine();
      return 0;
    case kLineStopAdvance:
      if (routine) {
        routine->CompileLineStep();
        routine->DirectCompileLine(routine->NextNonBlankLineNum(routine->Current()));
      }
      m_stepping = false;
      return 0;
    case kLineError:
      m_compiler->m_motionInfo.m_pending = 0;
      m_stepping = false;
      return 0;
    default:
      m_compiler->m_motionInfo.m_pending = 0;
      if (routine) routine->DirectCompileLine(routine->NextNonBlankLineNum(routine->Current()));
      m_stepping = false;
      return 1;
  }
}

int ProgramExecuteWithoutMotion::BackwardStep() {
  if (m_normal_end) {
    ReLoadEntryRoutine();
    return 0;
  }
  m_pause_type = 0;
  m_compiler->m_motionInfo.m_type = kRequestNone;
  if (RunCompilerLineBackward() == kCompileEnd) {
    m_normal_end = false;
    m_stepping = false;
    return 1;
  }
  RobInfo& request = m_compiler->m_motionInfo;
  const int line = m_compiler->CurCompilingLine();
  if (request.m_pending && CheckMotionCommandType(request.m_type)) GotoErrorState("43141", line);
  request.m_pending = 0;
  auto routine = m_compiler->CurRoutineRunTimeContent();
  if (routine && line > static_cast<int>(m_compiler->GetBackwardEndLine()) && line > 0) {
    routine->DirectCompileLine(routine->LastNonBlankLineNum(static_cast<unsigned>(line - 1)));
  }
  m_normal_end = false;
  m_stepping = false;
  return 1;
}

// -------------------------------------------------------------------------------- errors

std::string ProgramExecuteWithoutMotion::LineText(int line) {
  std::string file = m_compiler->CurCompilingFile();
  const std::string prefix = ProgramExecuteTask::kWorkspacePrefix;
  const size_t at = file.find(prefix);
  if (at != std::string::npos && file.size() > at + prefix.size()) file = file.substr(at + prefix.size());
  const std::string name = m_get_task_name.ready() ? m_get_task_name() : m_task_name;
  return name + " " + file + " line " + std::to_string(line) + ": ";
}

void ProgramExecuteWithoutMotion::GotoErrorState(const std::string& code, int line) {
  if (code.empty()) return;
  GotoErrorState(code, LineText(line));
}

void ProgramExecuteWithoutMotion::GotoErrorState(const std::string& code, const std::string& text, ALARM_LEVEL level) {
  if (code.empty()) return;
  LOG(INFO) << "-->GotoErrorState: " << code;
  (m_alarms ? m_alarms : AlarmManager::Instance())->ReportLogInfo(code, ALARM_SOURCE_PROGRAM, text, level, false);
  m_is_running_enabled.set(false);
  m_pause_type = 0;
  stop();
  error();
  m_task_running_state.set(0);
  m_task_in_error_state.set(true);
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

// --------------------------------------------------------------- project and pointer

void ProgramExecuteWithoutMotion::ResetRunFlags() {
  m_wait_cycles = 0;
  m_stepping = false;
  m_stop_statement = false;
  m_normal_end = false;
  m_pointer_moved = false;
  m_pause_type = 0;
  m_fresh_start = 1;
}

int ProgramExecuteWithoutMotion::LoadProgProject(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (path.empty()) {
    LOG(ERROR) << "Load progject failed because empty path";
    return 1;
  }
  ProgramReset();
  if (m_clear_all_interrupt_caller.ready()) m_clear_all_interrupt_caller.send();
  m_compiler->ResetInterrupt();
  m_compiler->m_inInterrupt = false;
  m_project_loaded = false;
  const int result = m_compiler->LoadProject(path);
  if (result != 0) {
    LOG(ERROR) << "Load Prog Project failed, Compiler error happend";
  } else {
    m_project_loaded = true;
  }
  return result;
}

bool ProgramExecuteWithoutMotion::VKModGrammarCheck() {
  if (!m_project_loaded) {
    LOG(ERROR) << "Grammar check, not load project";
    return false;
  }
  if (m_compiler->GrammarCheck()) return true;
  GotoErrorState(m_compiler->m_errorCode, m_compiler->m_errorArg);
  return false;
}

int ProgramExecuteWithoutMotion::PrepareMove() {
  if (!m_project_loaded) {
    LOG(ERROR) << "PP to Main failed, not loaded project";
    return kPPNoProject;
  }
  ResetRunFlags();
  if (!m_compiler->PreprocessingProject()) {
    LOG(ERROR) << "PP to Main failed, because of compile fault";
    GotoErrorState(m_compiler->m_errorCode, m_compiler->m_errorArg);
    return kPPCompileFault;
  }
  if (m_clear_all_interrupt_caller.ready()) m_clear_all_interrupt_caller.send();
  m_compiler->ResetInterrupt();
  return kPPDone;
}

int ProgramExecuteWithoutMotion::PPToMain() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const int prepared = PrepareMove();
  if (prepared != kPPDone) return prepared;
  return PointTo(m_compiler->GlobalRoutineDefInfo("main"));
}

int ProgramExecuteWithoutMotion::PPToRoutine(const RoutineInfo& info) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const int prepared = PrepareMove();
  if (prepared != kPPDone) return prepared;
  const std::string module = program_records::FieldText(info.module_name, sizeof(info.module_name));
  const std::string name = program_records::FieldText(info.routine_name, sizeof(info.routine_name));
  auto routine = m_compiler->LocalRoutinDefInfo(module, name);
  if (!routine) {
    routine = m_compiler->GlobalRoutineDefInfo(name);
    if (routine && routine->modulePath != module) routine.reset();
  }
  return PointTo(routine);
}

int ProgramExecuteWithoutMotion::PointTo(boost::shared_ptr<RoutineDefinitionInfo> routine) {
  m_entry_routine.reset();
  if (!routine) {
    LOG(ERROR) << "PP to routine failed, null routine info";
    return kPPNoRoutine;
  }
  m_compiler->m_inInterrupt = routine->type == kRoutineTrap;
  if (!m_compiler->RoutineCaller(routine)) return kPPCompileFault;
  m_entry_routine = routine;
  return kPPDone;
}

void ProgramExecuteWithoutMotion::ReLoadEntryRoutine() {
  if (!m_entry_routine) {
    LOG(ERROR) << "Reload entry routine failed, not found valid entry routine";
    return;
  }
  ResetRunFlags();
  if (m_compiler->PreprocessingProject()) PointTo(m_entry_routine);
}

bool ProgramExecuteWithoutMotion::PPToLine(const std::string& file, int line) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_loaded_project_path.get().empty() || isRunning()) {
    LOG(ERROR) << "PP to Line failed, project not loaded";
    return false;
  }
  if (line <= 0) {
    LOG(ERROR) << "PP to Line failed, invaild line num[" << line << "]";
    return false;
  }
  const std::string current = m_compiler->CurCompilingFile();
  if (file != current) {
    LOG(ERROR) << "PP to Line failed, given fileName[" << file << "] invalid, compiler process file[" << current
               << "] right now";
    return false;
  }
  ResetRunFlags();
  m_task_running_mode.set(1);
  m_compiler->m_recompiling = true;
  if (!m_compiler->PPToLine(line)) return false;
  m_compiler->m_motionInfo.m_type = kRequestNone;
  m_pause_type = 1;
  m_pointer_moved = true;
  m_compiler->FlushPERSVars();
  return true;
}

bool ProgramExecuteWithoutMotion::IsPPtoMain() { return m_compiler->IsProgramPointerPointedToMain(); }

bool ProgramExecuteWithoutMotion::GetAdvancePointer(std::string& file, unsigned int& line) {
  if (!m_compiler->CurrentProgramPointerPosition(file, line)) return false;
  if (m_task_running_mode.get() != 0 && !m_pointer_moved && !m_compiler->m_syncWaiting &&
      m_task_running_state.get() == 2 && line > 0) {
    --line;
  }
  return true;
}

void ProgramExecuteWithoutMotion::ProgramReset() {
  if (inRunTimeError() || inFatalError() || inException()) {
    recover();
    stop();
    m_task_running_state.set(0);
  }
  if (m_task_running_state.get() == 2) return;
  if (m_loaded_project_path.get().empty()) return;
  m_task_in_error_state.set(false);
  ResetRunFlags();
  m_entry_routine.reset();
  m_compiler->InitCompiler();
}

bool ProgramExecuteWithoutMotion::IsProgramRunning() {
  return (isRunning() && !inRunTimeError()) || m_stepping.load() || m_starting.load();
}

void ProgramExecuteWithoutMotion::FlushPERSVariables() { m_compiler->FlushPERSVars(); }

bool ProgramExecuteWithoutMotion::PreProcessProject() {
  ResetRunFlags();
  return m_compiler->PreprocessingProject();
}

bool ProgramExecuteWithoutMotion::ReCompileToLine(unsigned int line) {
  if (line == 0) return false;
  ResetRunFlags();
  m_compiler->m_recompiling = true;
  const bool ok = m_compiler->PPToLine(static_cast<int>(line));
  m_compiler->m_recompiling = false;
  return ok;
}
