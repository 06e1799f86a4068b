#pragma once

// Program control that program execution with motion ("ProgramExecute") and without
// motion ("<task>ProgramExecuteWithoutMotion") share: project load, reset, the program
// pointer moves to main, a routine or a line, the start refusal and the single step's
// frame, the compile step's results, the wait and synchronisation statements, the end of
// the program and the error state. What the two do differently (trajectories, planner,
// collision and force control on the motion side; the task type and trust level on the
// other) are the hooks below, each overridden where it differs.
//
// Threads: the component's own thread runs updateHook; the operations run in their
// callers' threads and are serialised with the hooks by one mutex (m_mutex), as each
// component documents.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>

#include "alarm/alarm_record.h"
#include "channel/program/program_records.h"
#include "compiler/routine_runtime.h"
#include "util/lost_turns.h"

class AlarmManager;
class Compiler;
struct RobInfo;

// Results of the compile step of one line.
enum ProgramLineResult : int { kLineContinue = 0, kLineProgramEnd = 1, kLineError = 2, kLineStopAdvance = 3 };

// Results of the program-pointer moves to main or a routine.
enum PPToRoutineResult : int { kPPDone = 0, kPPNoRoutine = 2, kPPNoProject = 3, kPPCompileFault = 4 };

class ProgramControl : public RTT::TaskContext {
 public:
  // The workspace folder cut from the front of module paths in alarm texts.
  static const char* const kWorkspacePrefix;

  // `task_name` names the task in alarm texts while its name operation is not bound.
  ProgramControl(const std::string& name, double period, Compiler* compiler, AlarmManager* alarms,
                 const std::string& task_name);

  // --- operations (callers' threads) --------------------------------------------------------
  int LoadProgProject(const std::string& path);
  bool VKModGrammarCheck();
  int PPToMain();
  int PPToRoutine(const RoutineInfo& info);
  bool EntryRoutineReady() { return static_cast<bool>(m_entry_routine); }
  bool IsPPtoMain();
  void ProgramReset();
  // Running, stepping or starting (a step runs inside the start request): what the motion
  // planner and the look-ahead read.
  bool IsProgramRunning();
  // A stop under way: counted from before the state turns to stopped until the stop hook
  // has written the PERS values back (or raised 43151 for a module it could not write).
  bool StopUnderWay() const { return m_stops_under_way.load() > 0; }
  // The program's state as the tasks and their clients read it: running, or a stop under
  // way, so that whoever reads it as stopped finds the run's PERS values in their files.
  bool IsProgramBusy();
  void FlushPERSVariables();
  bool PreProcessProject();
  bool ReCompileToLine(unsigned int line);
  // Moves the program pointer to `line` of `file` (the module being compiled).
  bool PPToLine(const std::string& file, int line);
  // The line program execution has reached (the interpreter stands one line ahead of it
  // while the program runs).
  bool GetAdvancePointer(std::string& file, unsigned int& line);
  // Stops the program in the error state: it is refused to start until the reset.
  void EnterErrorState();
  // Builds the alarm argument "<task> <module relative to the workspace> line <n>: ".
  std::string LineText(const std::string& file, int line);

  // The framework's stop and its exception state, both of which run the stop hook, counted
  // while under way (StopUnderWay).
  bool stop() override;
  void exception() override;

  std::atomic<int> m_pause_type{PAUSE_TYPE_NONE};  // attribute "pause_type" (the stops of other threads set it)
  bool m_normal_end_flag = false;      // the program reached its end

 protected:
  // --- hooks --------------------------------------------------------------------------------
  // Clears what a run leaves behind (commands, flags, restart bookkeeping).
  virtual void ClearRunState() = 0;
  // Raises a program error of `code` with the alarm argument `text` (stops the program).
  virtual void RaiseError(const std::string& code, const std::string& text) = 0;
  // One line forwards or backwards of a single step.
  virtual void StepForward() = 0;
  virtual void StepBackward() = 0;
  // Just before a single step runs.
  virtual void BeforeStep() {}
  // After the stop of the error state was asked for, before it is entered.
  virtual void HaltForError() {}
  // The other tasks after this one entered its error state.
  virtual void StopOthersAfterError() = 0;
  // After the interrupt queue was cleared (load, pointer moves, program end).
  virtual void AfterInterruptsCleared() {}
  // Before the interpreter loads a project.
  virtual void BeforeProjectLoad() {}
  // The motion's acceleration back to its full value (load, pointer to main).
  virtual void ResetAcceleration() {}
  // False where a reset must not run now.
  virtual bool ResetAllowed() { return true; }
  // The component's own part of a reset, before the run state is cleared.
  virtual void ResetOwnState() {}
  // Before the entry routine is loaded again.
  virtual void BeforeReload() {}
  // Before and after the interpreter moved to a line; false after it refuses the move.
  virtual void BeforeLineMove() {}
  virtual bool AfterLineMove() { return true; }
  // The task's running state in which the interpreter stands ahead of the executed line.
  virtual bool RunningAhead() = 0;

  // --- shared steps ---------------------------------------------------------------------------
  // The run state below back to that of a program not started.
  void ResetRunFlags();
  // Binds the operations and attributes of the task (`task`) and the task manager (`tm`)
  // that program control uses; failures logged under `component`.
  bool BindProgramControl(const char* component, RTT::TaskContext* task, RTT::TaskContext* tm);
  void Report(const std::string& code, int source, const std::string& arg, ALARM_LEVEL level);
  // The interpreter's error of the step that failed as a program error (none without a code).
  void ReportCompileFault();
  // Raises `code` naming the line being compiled (none without a code).
  void RaiseLineError(const std::string& code, int line);
  // True when the component may not start now.
  bool StartRefused();
  // A program that ended normally starts again at its entry routine.
  void ReloadAfterNormalEnd();
  // The single step of a start request: one line forwards or backwards; always false (the
  // component does not run on).
  bool RunSingleStep();
  // The interpreter's result `code` for `line` as a line result (errors raised); a line
  // that went through gives kLineContinue.
  int CompileResult(int code, int line);
  // The line's request when it is pending (taken), else null.
  RobInfo* TakePendingRequest();
  // The wait statement: its time [s] from its line on; it counts by the clock once the
  // motion before it has ended (program execution tells, at its first turn without motion
  // ahead) and lasts at least its time whatever the load: the program goes on at the first
  // turn at or after its end. True when the program goes on this turn; `counted` when the turn
  // went to the wait.
  void SetWaitTime(double seconds);
  bool WaitElapsed(RobInfo& request, long long turn_ns, bool* counted = nullptr);
  bool WaitPending() const { return m_wait_left_ns > 0 || m_wait_until_ns > 0; }
  // The turns of the activity's schedule that this step stands for (util::CycleTurns); one
  // a step where the program does not run continuously.
  int TurnsOfThisStep(int counted) const;
  int ProcessSyncStatement(int line);
  // Clears the interrupt queue (waiting or only sending, as the component does).
  void ClearInterrupts(bool wait);
  // The end of the program: a normal task that does not loop stops; true when it stopped.
  bool StopAtProgramEnd();
  // The end of the program inside a single step: back to the entry routine.
  void EndProgramInStep();
  // The interpreter past the line it stopped its advance at.
  void PassStopAdvance();
  // The interpreter on the next line.
  void StepToNextLine();
  // The interpreter back to the line before the one it stands at, never past the start of
  // the backward step; the line it stood at.
  int StepPointerBack();
  // The background tasks run while the program idles and pause while it runs.
  void NoteIdleChange();
  // The stop hook's shared part: PERS values written back, the program idle, the
  // interrupts but the safe ones dropped.
  void StopProgramControl();
  // The next trap routine to run ("" for none); a wait statement running is cut short.
  std::string TakeTrap();
  // Calls the trap routine `trap`; false when it could not be called.
  bool CallTrap(const std::string& trap);
  bool ReLoadEntryRoutine();
  int PointTo(boost::shared_ptr<RoutineDefinitionInfo> routine);
  boost::shared_ptr<RoutineDefinitionInfo> FindRoutine(const RoutineInfo& info);
  int PrepareRoutineMove();

  double m_period;
  Compiler* m_compiler;
  AlarmManager* m_alarms;
  std::string m_task_name;
  boost::shared_ptr<RoutineDefinitionInfo> m_entry_routine;
  bool m_project_loaded = false;
  std::recursive_mutex m_mutex;  // recursive: a reset inside a load may run the stop hook
  // The load and the pointer moves wait for the interrupt queue to be cleared.
  bool m_interrupt_clear_waits = true;
  // A synchronisation statement asks the task manager for this task's own name too.
  bool m_sync_names_own_task = false;

  // --- run state -----------------------------------------------------------------------------
  bool m_is_idle = true;
  bool m_was_idle = true;
  // The wait statement's time not yet counted [ns], and, while it counts, when it ends [ns of
  // the monotonic clock, 0 before]. A stop keeps the time left for the start after it.
  long long m_wait_left_ns = 0;
  long long m_wait_until_ns = 0;
  // The turns of the activity's schedule each step stands for; a new run begins at the start.
  util::CycleTurns m_turns;
  long long m_turn_ns = 0;  // the schedule's time of the turn the running line stands for [ns]
  // The step's turns after the interpreter's wait began (or last counted an attempt of its
  // own) count off the statements' waits, once in the step (m_wait_turns; a line after the
  // first counts one).
  int m_wait_turns = 1;
  bool m_stopped_by_instruction = false;
  std::atomic<bool> m_stepping{false};
  std::atomic<bool> m_starting{false};
  std::atomic<int> m_stops_under_way{0};
  int m_last_running_mode = 1;  // 1 after a continuous run (or none), 0 after a step
  bool m_pp_moved_to_line = false;

  // --- bindings --------------------------------------------------------------------------------
  RTT::OperationCaller<void()> m_run_background_task_caller;
  RTT::OperationCaller<void()> m_pause_background_task_caller;
  RTT::OperationCaller<std::string()> m_fetch_trap_to_process_caller;
  RTT::OperationCaller<void()> m_clear_all_except_safe_interrupt_caller;
  RTT::OperationCaller<void()> m_clear_all_interrupt_caller;
  RTT::OperationCaller<void()> m_stop_all_normal_task_caller;
  RTT::OperationCaller<std::map<std::string, int>()> m_get_task_name_to_id_map;
  RTT::OperationCaller<bool(std::vector<int>&, std::string)> m_check_tasks_reach_sync_point;
  RTT::OperationCaller<void(std::vector<int>&, std::string)> m_tasks_sync_finish;
  RTT::OperationCaller<std::string&()> m_get_task_name;
  RTT::Attribute<int> m_task_running_state;
  RTT::Attribute<int> m_task_running_direction;
  RTT::Attribute<int> m_task_running_mode;
  RTT::Attribute<int> m_loop_mode;
  RTT::Attribute<int> m_task_type;
  RTT::Attribute<bool> m_is_running_enabled;
  RTT::Attribute<int> m_control_mode;
  RTT::Attribute<std::string> m_loaded_project_path;
  RTT::Attribute<bool> m_task_in_error_state;

  // Clears the starting flag when the start hook returns.
  struct StartingGuard {
    std::atomic<bool>& flag;
    ~StartingGuard() { flag = false; }
  };
  // Counts a stop from its beginning to its end.
  struct StopCount {
    explicit StopCount(std::atomic<int>& n) : count(n) { ++count; }
    ~StopCount() { --count; }
    std::atomic<int>& count;
  };
};
