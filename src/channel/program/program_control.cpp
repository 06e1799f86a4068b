// Program control shared by program execution with and without motion.

#include "channel/program/program_control.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <glog/logging.h>
#include <rtt/Activity.hpp>

#include "alarm/alarm_manager.h"
#include "channel/peer_binding.h"
#include "command/rob_info.h"
#include "compiler/compiler.h"
#include "compiler/symbol_record.h"

// The trailing slash is part of the prefix: LineText cuts right behind it, so the path that
// remains starts with the folder's name and not with a slash.
const char* const ProgramControl::kWorkspacePrefix = "/home/tovik/nfs_space/workspace/";

namespace {

constexpr const char* kStoppedByControllerCode = "10091";  // a stop whose cause has no alarm of its own
constexpr double kNsPerSecond = 1e9;

}  // namespace

ProgramControl::ProgramControl(const std::string& name, double period, Compiler* compiler, AlarmManager* alarms,
                               const std::string& task_name)
    : RTT::TaskContext(name), m_period(period), m_compiler(compiler), m_alarms(alarms), m_task_name(task_name) {}

// The chain stops at the first item that cannot be bound, and the handles after it stay unbound.
// Several users below therefore test ready() before they call, and go without the operation if it
// is missing.
bool ProgramControl::BindProgramControl(const char* c, RTT::TaskContext* task, RTT::TaskContext* tm) {
  using channel::BindAttribute;
  using channel::BindOperation;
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
         BindOperation(c, tm, "StopAllNormalTasks", m_stop_all_normal_task_caller,
                       "m_stop_all_normal_task_caller is not ready") &&
         BindOperation(c, tm, "GetTaskNameToIdMap", m_get_task_name_to_id_map,
                       "m_get_task_name_to_id_map is not ready") &&
         BindOperation(c, tm, "CheckTasksReachSyncPoint", m_check_tasks_reach_sync_point,
                       "m_check_tasks_reach_sync_point is not ready") &&
         BindOperation(c, tm, "TasksSyncFinish", m_tasks_sync_finish, "m_tasks_sync_finish is not ready") &&
         BindOperation(c, task, "GetTaskName", m_get_task_name, "m_get_task_name is not ready") &&
         BindAttribute(c, task, "task_running_state", m_task_running_state, "m_task_running_state is not ready") &&
         BindAttribute(c, task, "task_running_direction", m_task_running_direction,
                       "m_task_running_direction is not ready") &&
         BindAttribute(c, task, "task_running_mode", m_task_running_mode, "m_task_running_mode is not ready") &&
         BindAttribute(c, tm, "loop_mode", m_loop_mode, "m_loop_mode is not ready") &&
         BindAttribute(c, task, "task_type", m_task_type, "m_task_type is not ready") &&
         BindAttribute(c, task, "task_is_running_enabled", m_is_running_enabled, "m_is_running_enabled is not ready") &&
         BindAttribute(c, task, "task_in_error_state", m_task_in_error_state, "m_task_in_error_state is not ready");
}

// Also drops the rest of an interrupted wait. The running mode returns to 1, but with the end flag
// cleared ReloadAfterNormalEnd leaves the pointer alone until a program has ended normally again.
void ProgramControl::ResetRunFlags() {
  m_wait_left_ns = m_wait_until_ns = 0;
  m_stepping = false;
  m_stopped_by_instruction = false;
  m_normal_end_flag = false;
  m_pp_moved_to_line = false;
  m_pause_type = PAUSE_TYPE_NONE;
  m_last_running_mode = 1;
}

// ------------------------------------------------------------------------------- alarms

void ProgramControl::Report(const std::string& code, int source, const std::string& arg, ALARM_LEVEL level) {
  AlarmManager* alarms = m_alarms ? m_alarms : AlarmManager::Instance();
  alarms->ReportLogInfo(code, static_cast<ALARM_SOURCE>(source), arg, level, false);
}

std::string ProgramControl::LineText(const std::string& file, int line) {
  std::string relative = file;
  // Under a settable root the workspace path carries the root in front of the folder.
  const std::string prefix = kWorkspacePrefix;
  const size_t at = relative.find(prefix);
  if (at != std::string::npos && relative.size() > at + prefix.size()) relative = relative.substr(at + prefix.size());
  const std::string name = m_get_task_name.ready() ? m_get_task_name() : m_task_name;
  return name + " " + relative + " line " + std::to_string(line) + ": ";
}

void ProgramControl::RaiseLineError(const std::string& code, int line) {
  if (code.empty()) return;
  RaiseError(code, LineText(m_compiler->CurCompilingFile(), line));
}

// An empty error code means there is nothing to report: the program then keeps its state and no
// error flag is set.
void ProgramControl::ReportCompileFault() {
  if (m_compiler->m_errorCode.empty()) return;
  Report(m_compiler->m_errorCode, ALARM_SOURCE_PROGRAM, m_compiler->m_errorArg, ALARM_LEVEL_ERROR);
  EnterErrorState();
}

// Running is disabled and the motion side halted before the component stops, and the other tasks
// are stopped last, when this task's own state already shows the error. The flag set here outlives
// the stop; ProgramReset is what clears it again.
void ProgramControl::EnterErrorState() {
  m_is_running_enabled.set(false);
  HaltForError();
  m_pause_type = PAUSE_TYPE_NONE;
  stop();
  error();
  // A component that was not running (start hook, pointer moves) cannot enter the
  // framework's run-time error: the task's error flag refuses the start instead.
  m_task_running_state.set(0);
  m_task_in_error_state.set(true);
  StopOthersAfterError();
}

// ------------------------------------------------------------------------ start, step

bool ProgramControl::StartRefused() {
  // The first condition that holds names the reason in the log, and a null pointer means that the
  // start may go on. A missing entry routine counts as a refusal, so a failed pointer move or a
  // reset blocks the start until PointTo succeeds.
  const char* why = isRunning()                           ? "it runs already"
                    : m_loaded_project_path.get().empty() ? "no project is loaded"
                    : !m_entry_routine                    ? "its entry routine is not ready"
                    : inRunTimeError()                    ? "it is in a run-time error"
                    : m_task_in_error_state.get()         ? "its task is in the error state"
                                                          : nullptr;
  if (why) LOG(WARNING) << "Prog start fail, " << getName() << " not started: " << why;
  return why != nullptr;
}

// Puts the pointer back at the entry routine only after a forward run that reached its end. A
// paused program, one whose last run was a single step (mode 0) and one running backwards
// (direction 1) keep their place.
void ProgramControl::ReloadAfterNormalEnd() {
  if (m_pause_type == PAUSE_TYPE_NONE && m_last_running_mode == 1 && m_task_running_direction.get() != 1 &&
      m_normal_end_flag) {
    ReLoadEntryRoutine();
  }
}

// Carries out the whole step inside this call and returns false whatever its outcome, so the
// result says nothing about success. A direction other than 0 or 1 executes no line, but the flags
// are still put back.
bool ProgramControl::RunSingleStep() {
  m_stepping = true;
  m_compiler->m_singleStep = true;
  BeforeStep();
  if (m_task_running_direction.get() == 0) {
    StepForward();
  } else if (m_task_running_direction.get() == 1) {
    StepBackward();
  }
  // Mode 0 is remembered so that ReloadAfterNormalEnd does not move the pointer after a step.
  m_last_running_mode = 0;
  m_pp_moved_to_line = false;
  m_is_running_enabled.set(false);
  m_pause_type = PAUSE_TYPE_NONE;
  m_compiler->m_singleStep = false;
  m_compiler->FlushPERSVars();
  // Cleared last: until the PERS values are written back, IsProgramRunning must still report the
  // program as running.
  m_stepping = false;
  return false;
}

// The PERS values are written back before the reload, because the reload preprocesses the project
// again. The pointer then stands at the entry routine for the next step.
void ProgramControl::EndProgramInStep() {
  m_normal_end_flag = true;
  m_compiler->m_interruptEnabled = false;
  m_compiler->FlushPERSVars();
  ReLoadEntryRoutine();
}

// Differs from StepToNextLine in the CompileLineStep that comes first: Current() is read after it,
// so the search for a non-blank line starts from the position it leaves.
void ProgramControl::PassStopAdvance() {
  if (auto routine = m_compiler->CurRoutineRunTimeContent()) {
    routine->CompileLineStep();
    routine->DirectCompileLine(routine->NextNonBlankLineNum(routine->Current()));
  }
}

void ProgramControl::StepToNextLine() {
  if (auto routine = m_compiler->CurRoutineRunTimeContent()) {
    routine->DirectCompileLine(routine->NextNonBlankLineNum(routine->Current()));
  }
}

int ProgramControl::StepPointerBack() {
  const unsigned line = static_cast<unsigned>(m_compiler->CurCompilingLine());
  auto routine = m_compiler->CurRoutineRunTimeContent();
  if (routine && line > m_compiler->GetBackwardEndLine() && line > 0) {
    routine->DirectCompileLine(routine->LastNonBlankLineNum(line - 1));
  }
  return static_cast<int>(line);
}

// ---------------------------------------------------------------------------- the cycle

void ProgramControl::NoteIdleChange() {
  // Only a change of the idle flag does anything, so a long idle phase starts the background tasks
  // once and not in each cycle. The operations are sent, not called, and the cycle does not wait
  // for them.
  if (m_is_idle == m_was_idle) return;
  if (m_is_idle) {
    if (m_run_background_task_caller.ready()) m_run_background_task_caller.send();
  } else if (m_pause_background_task_caller.ready()) {
    m_pause_background_task_caller.send();
  }
  m_was_idle = m_is_idle;
}

void ProgramControl::StopProgramControl() {
  if (m_wait_until_ns > 0) {
    // The rest of a wait under way lasts after the next start.
    m_wait_left_ns = std::max(0LL, m_wait_until_ns - RTT::Activity::MonotonicNs());
    m_wait_until_ns = 0;
  }
  m_compiler->FlushPERSVars();
  // Both flags are set together so that NoteIdleChange sees no change afterwards and does not
  // start the background tasks merely because the program stopped.
  m_is_idle = true;
  m_was_idle = true;
  if (m_clear_all_except_safe_interrupt_caller.ready()) m_clear_all_except_safe_interrupt_caller();
}

std::string ProgramControl::TakeTrap() {
  if (!m_fetch_trap_to_process_caller.ready()) return std::string();
  std::string trap = m_fetch_trap_to_process_caller();
  if (trap.empty()) return trap;
  // A trap ends a pending wait for good: its remaining time is not resumed after the trap, and its
  // request is cleared so that it is not asked about again.
  if (WaitPending()) {
    m_wait_left_ns = m_wait_until_ns = 0;
    m_compiler->m_motionInfo.m_type = kRequestNone;
  }
  return trap;
}

// The interrupt flag is set before the call so that the compiler sees it while it enters the
// routine, and is taken back if the routine cannot be entered. Otherwise the program would go on
// as if inside a trap.
bool ProgramControl::CallTrap(const std::string& trap) {
  auto routine = m_compiler->ScopedOrderSearchRoutine(trap);
  m_compiler->m_inInterrupt = true;
  if (m_compiler->RoutineCaller(routine)) return true;
  m_compiler->m_inInterrupt = false;
  return false;
}

// Translates the compiler's result into what the cycle does next. A warning is reported and
// execution continues, while a missing line raises 41000 with the position in its text.
int ProgramControl::CompileResult(int code, int line) {
  switch (code) {
    case kCompileEnd:
      return kLineProgramEnd;
    case kCompileRetry:
      return kLineStopAdvance;
    case kCompileNoLine:
      RaiseError("41000", LineText(m_compiler->CurCompilingFile(), line));
      return kLineError;
    case kCompileWarning:
      Report(m_compiler->m_errorCode, ALARM_SOURCE_PROGRAM, m_compiler->m_errorArg, ALARM_LEVEL_MINOR);
      return kLineContinue;
    case kCompileDone:
      return kLineContinue;
    // Every code without a case of its own is an error. Its level is marked as handled before the
    // alarm is raised.
    default:
      m_compiler->m_errorLevel = kErrorHandled;
      RaiseError(m_compiler->m_errorCode, m_compiler->m_errorArg);
      return kLineError;
  }
}

// Turns that were missed count only in mode 1; in other modes a step is worth exactly one turn,
// however late it comes.
int ProgramControl::TurnsOfThisStep(int counted) const { return m_task_running_mode.get() == 1 ? counted : 1; }

// Clearing the pending mark as it is read hands each request out once. The pointer leads into the
// compiler's own m_motionInfo and is no copy, so whatever is written there next changes what the
// caller holds.
RobInfo* ProgramControl::TakePendingRequest() {
  RobInfo& request = m_compiler->m_motionInfo;
  if (!request.m_pending) return nullptr;
  request.m_pending = 0;
  return &request;
}

// Stores a duration, not a deadline: 0.25 s becomes 250000000 ns. The zero in m_wait_until_ns
// means that counting has not begun; WaitElapsed sets the deadline when first asked.
void ProgramControl::SetWaitTime(double seconds) {
  m_wait_left_ns = std::llround(seconds * kNsPerSecond);
  m_wait_until_ns = 0;
}

// With 250 ms left and a first question at 10.000 s the deadline is 10.250 s. A turn at 10.249 s
// returns false and sets *counted; a turn at 10.250 s ends the wait. After a stop and a new start
// the same code runs with the time StopProgramControl saved, for example 3 s of a 5 s wait stopped
// after 2 s.
bool ProgramControl::WaitElapsed(RobInfo& request, long long turn_ns, bool* counted) {
  if (WaitPending()) {
    // It counts from when it is first asked, not from a turn of the past that a late step
    // catches up, so that no turn lost before it shortens it.
    if (m_wait_until_ns == 0) m_wait_until_ns = RTT::Activity::MonotonicNs() + m_wait_left_ns;
    if (turn_ns < m_wait_until_ns) {
      if (counted) *counted = true;
      return false;
    }
  }
  m_wait_left_ns = m_wait_until_ns = 0;
  request.m_type = kRequestNone;
  // In mode 0 the result is false although the wait is over. The cleared request type and the
  // untouched *counted tell this case from a wait still under way.
  if (m_task_running_mode.get() != 0) return true;
  m_pause_type = PAUSE_TYPE_NONE;
  return false;
}

// The statement is executed again and again by moving the compiler back one line. The first pass
// resolves the task names and asks whether the others have arrived. If so, m_syncDone is set and
// the repeated statement uses it up and continues; if not, m_syncWaiting makes the following
// passes only add up waiting time.
int ProgramControl::ProcessSyncStatement(int line) {
  Compiler& c = *m_compiler;
  if (c.m_syncWaiting) {
    // Adds the turns this pass stands for and resets them to one. With a period of 0.01 s and 3
    // turns the time grows by 0.03 s, and the next pass counts 0.01 s unless more turns are set.
    c.m_syncWaitTime += m_period * std::exchange(m_wait_turns, 1);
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
  // A missing list counts as empty and then fails the check for the task's own name below, so it
  // ends in alarm 43142 like a list that leaves this task out.
  const int count = list ? list->GetArrayMemberNum() : 0;
  for (int i = 0; i < count; ++i) {
    const std::string name = static_cast<const std::string*>(list->GetValue())[i];
    const bool is_own = name == own;
    // Without m_sync_names_own_task the own name is accepted without a look into the id map; with
    // it, the name must be known there. Either way the own id stays out of ids, which holds only
    // the tasks to wait for.
    if (is_own && !m_sync_names_own_task) {
      has_own = true;
      continue;
    }
    const auto it = names.find(name);
    if (it == names.end()) {
      RaiseLineError("43142", line);
      return kLineError;
    }
    if (is_own) {
      has_own = true;
    } else {
      ids.push_back(it->second);
    }
  }
  if (!has_own) {
    RaiseLineError("43142", line);
    return kLineError;
  }
  // An operation that is not bound is treated like partners that have not arrived: the statement
  // waits.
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

// With wait set the task's list is empty when this returns; otherwise the clearing is only sent,
// and the compiler's own reset may run before it has been carried out.
void ProgramControl::ClearInterrupts(bool wait) {
  if (m_clear_all_interrupt_caller.ready()) {
    if (wait) {
      m_clear_all_interrupt_caller();
    } else {
      m_clear_all_interrupt_caller.send();
    }
  }
  m_compiler->ResetInterrupt();
  AfterInterruptsCleared();
}

// The interrupts are cleared in either case. False means that the program is not to stop here,
// because loop mode is on or the task is of another type than 0; true means that the component has
// been stopped.
bool ProgramControl::StopAtProgramEnd() {
  ClearInterrupts(true);
  if (m_loop_mode.get() == 1 || m_task_type.get() != 0) return false;
  m_is_running_enabled.set(false);
  stop();
  if (m_run_background_task_caller.ready()) m_run_background_task_caller.send();
  m_task_running_state.set(0);
  return true;
}

// ------------------------------------------------------------- project, program pointer

int ProgramControl::LoadProgProject(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (path.empty()) {
    LOG(ERROR) << "Load progject failed because empty path";
    return 1;
  }
  ProgramReset();
  ClearInterrupts(m_interrupt_clear_waits);
  m_compiler->m_inInterrupt = false;
  BeforeProjectLoad();
  ResetAcceleration();
  m_project_loaded = false;
  const int result = m_compiler->LoadProject(path);
  if (result == 0) {
    m_project_loaded = true;
    return 0;
  }
  LOG(ERROR) << "Load Prog Project failed, Compiler error happend";
  return result;
}

bool ProgramControl::VKModGrammarCheck() {
  if (!m_project_loaded) {
    LOG(ERROR) << "Grammar check, not load project";
    return false;
  }
  if (m_compiler->GrammarCheck()) return true;
  ReportCompileFault();
  return false;
}

void ProgramControl::ProgramReset() {
  // Leaving a framework error comes before the checks below, so it happens even where the reset
  // itself is then not allowed or no project is loaded.
  if (inRunTimeError() || inFatalError() || inException()) {
    recover();
    stop();
    m_task_running_state.set(0);
  }
  if (!ResetAllowed()) return;
  if (m_loaded_project_path.get().empty()) return;
  m_task_in_error_state.set(false);
  ResetOwnState();
  ClearRunState();
  // Without an entry routine StartRefused turns a start down, so the program must be given a new
  // pointer before it can run.
  m_entry_routine.reset();
  m_compiler->InitCompiler();
}

// A component in a run-time error still counts as running for the framework, hence the second
// test. A single step or a start under way counts too, although the component may not be in the
// running state then.
bool ProgramControl::IsProgramRunning() {
  return (isRunning() && !inRunTimeError()) || m_stepping.load() || m_starting.load();
}

bool ProgramControl::IsProgramBusy() {
  // The state first: a stop is counted before it changes the state, so a state read as
  // stopped is followed by a count that still holds its stop, or by a write-back done.
  return IsProgramRunning() || StopUnderWay();
}

// The framework turns the state to stopped before it runs the stop hook (and waits for the
// running cycle in between when stopped from another thread): without the count, the
// program would read as stopped while its PERS values are still being written back.
bool ProgramControl::stop() {
  const StopCount count(m_stops_under_way);
  return RTT::TaskContext::stop();
}

void ProgramControl::exception() {
  const StopCount count(m_stops_under_way);
  // Read before the base call, which changes the state; afterwards it could not be told whether a
  // running program was ended.
  const bool running = isRunning();
  RTT::TaskContext::exception();
  // A hook that threw ended the program (the framework logged what): that is said too.
  if (running) {
    Report(kStoppedByControllerCode, ALARM_SOURCE_PROGRAM,
           LineText(m_compiler->CurCompilingFile(), m_compiler->CurCompilingLine() - 1) +
               "program execution ended by an error of the controller",
           ALARM_LEVEL_MINOR);
  }
}

bool ProgramControl::IsPPtoMain() { return m_compiler->IsProgramPointerPointedToMain(); }

void ProgramControl::FlushPERSVariables() { m_compiler->FlushPERSVars(); }

bool ProgramControl::PreProcessProject() {
  ClearRunState();
  return m_compiler->PreprocessingProject();
}

bool ProgramControl::ReCompileToLine(unsigned int line) {
  if (line == 0) return false;
  ClearRunState();
  m_compiler->m_recompiling = true;
  const bool ok = m_compiler->PPToLine(static_cast<int>(line));
  m_compiler->m_recompiling = false;
  return ok;
}

// If preprocessing fails the entry routine is kept, so the reload can be tried again. If the
// routine cannot be entered, PointTo has dropped it and a start is refused.
bool ProgramControl::ReLoadEntryRoutine() {
  if (!m_entry_routine) {
    LOG(ERROR) << "Reload entry routine failed, not found valid entry routine";
    return false;
  }
  BeforeReload();
  ClearRunState();
  if (!m_compiler->PreprocessingProject()) return false;
  return PointTo(m_entry_routine) == kPPDone;
}

// The part PPToMain and PPToRoutine share. A compile fault puts the task in the error state and
// returns before the interrupts are cleared; both callers must go on only with kPPDone. They hold
// m_mutex around it.
int ProgramControl::PrepareRoutineMove() {
  if (!m_project_loaded) {
    LOG(ERROR) << "PP to Main failed, not loaded project";
    return kPPNoProject;
  }
  ClearRunState();
  if (!m_compiler->PreprocessingProject()) {
    LOG(ERROR) << "PP to Main failed, because of compile fault";
    ReportCompileFault();
    return kPPCompileFault;
  }
  ClearInterrupts(m_interrupt_clear_waits);
  return kPPDone;
}

int ProgramControl::PPToMain() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const int prepared = PrepareRoutineMove();
  if (prepared != kPPDone) return prepared;
  ResetAcceleration();
  return PointTo(m_compiler->GlobalRoutineDefInfo("main"));
}

int ProgramControl::PPToRoutine(const RoutineInfo& info) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const int prepared = PrepareRoutineMove();
  if (prepared != kPPDone) return prepared;
  return PointTo(FindRoutine(info));
}

// A local routine of the module wins. A global one found by its name alone counts only if it comes
// from the module asked for, so a routine of the same name in another module gives null, which
// PointTo turns into kPPNoRoutine.
boost::shared_ptr<RoutineDefinitionInfo> ProgramControl::FindRoutine(const RoutineInfo& info) {
  const std::string module = program_records::FieldText(info.module_name, sizeof(info.module_name));
  const std::string routine = program_records::FieldText(info.routine_name, sizeof(info.routine_name));
  if (auto local = m_compiler->LocalRoutinDefInfo(module, routine)) return local;
  auto global = m_compiler->GlobalRoutineDefInfo(routine);
  if (global && global->modulePath == module) return global;
  return boost::shared_ptr<RoutineDefinitionInfo>();
}

int ProgramControl::PointTo(boost::shared_ptr<RoutineDefinitionInfo> routine) {
  // The parameter is a copy of the pointer, so a reload that passes m_entry_routine itself still
  // holds the routine after this reset. The member is set again only once the routine has been
  // entered.
  m_entry_routine.reset();
  if (!routine) {
    LOG(ERROR) << "PP to routine failed, null routine info";
    return kPPNoRoutine;
  }
  // Pointing straight at a trap routine puts the compiler in interrupt mode, and any other routine
  // takes it out, before the routine is entered.
  m_compiler->m_inInterrupt = routine->type == kRoutineTrap;
  if (!m_compiler->RoutineCaller(routine)) return kPPCompileFault;
  m_entry_routine = routine;
  return kPPDone;
}

// Moves only within the file the compiler is processing and only while the program does not run;
// it never switches to another file. Lines count from 1.
bool ProgramControl::PPToLine(const std::string& file, int line) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_loaded_project_path.get().empty() || isRunning()) {
    LOG(INFO) << "PP to Line failed, project not loaded";
    return false;
  }
  if (line <= 0) {
    LOG(ERROR) << "PP to Line failed, invalid line num[" << line << "]";
    return false;
  }
  const std::string current = m_compiler->CurCompilingFile();
  if (file != current) {
    LOG(ERROR) << "PP to Line failed, given fileName[" << file << "] invalid, compiler process file[" << current
               << "] right now";
    return false;
  }
  BeforeLineMove();
  ClearRunState();
  m_task_running_mode.set(1);
  m_compiler->m_recompiling = true;
  if (!m_compiler->PPToLine(line) || !AfterLineMove()) return false;
  m_compiler->m_motionInfo.m_type = kRequestNone;
  // Marked as paused so that ReloadAfterNormalEnd does not send the pointer back to the entry
  // routine, which would undo the move.
  m_pause_type = PAUSE_TYPE_PAUSED;
  m_pp_moved_to_line = true;
  m_compiler->FlushPERSVars();
  return true;
}

bool ProgramControl::GetAdvancePointer(std::string& file, unsigned int& line) {
  if (!m_compiler->CurrentProgramPointerPosition(file, line)) return false;
  if (RunningAhead() && m_task_running_mode.get() != 0 && !m_pp_moved_to_line && !m_compiler->m_syncWaiting &&
      line > 0) {
    --line;
  }
  return true;
}
