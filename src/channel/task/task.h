#pragma once

// A program task: the task's interpreter, its task record, its run state (attributes
// read by program execution and the servers), its background tasks, the queue of
// interrupts waiting for their trap routines and its side of synchronisation points.
// A task without motion owns the program execution that runs its program
// (ProgramExecuteWithoutMotion); the motion task (MotionTask) overrides the program
// operations and drives "ProgramExecute" instead.
//
// Threads: no thread of its own (a sequential activity); operations run in their callers'
// threads. Run-state fields are word-sized values (RTT attributes bound by reference);
// record strings are guarded; the background map is guarded so that the task manager may
// change it while program execution walks it; the interrupt queue has its own mutex.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/os/Mutex.hpp>

#include "channel/task/per_thread_snapshot.h"
#include "channel/program/program_records.h"
#include "compiler/interrupt_source.h"
#include "database/logic/task_para_manager.h"

class AlarmManager;
class Compiler;
class MechanicalUnit;
class ProgramExecuteWithoutMotion;

class Task : public RTT::TaskContext {
 public:
  typedef std::map<int, boost::shared_ptr<Task>> TaskMap;
  typedef std::map<unsigned long, boost::shared_ptr<InterruptSource>> SourceTable;

  // Results of the program operations.
  enum PPResult : int { kPPRunning = 5 };
  enum LineResult : int { kLineRunning = -4, kLineRefused = -3 };
  enum ResetResult : int { kResetDone = 0, kResetBusy = 1, kResetNoProject = 2 };
  enum LoadResult : int { kLoadWhileRunning = 1 };

  // `unit` defaults to mechanical unit 0 of the controller; `alarms` to the process-wide
  // intake (handed to the program execution of a task without motion).
  Task(const std::string& name, bool is_motion_task, MechanicalUnit* unit = nullptr, AlarmManager* alarms = nullptr);
  ~Task() override;

  bool configureHook() override;
  bool startHook() override { return true; }
  void updateHook() override {}
  void stopHook() override {}

  // --- program operations (overridden by the motion task) -------------------------------------
  virtual bool EntryRoutineReady();
  virtual bool IsPPtoMain();
  virtual int ProgramReset();
  virtual void ProgramStartByCommand();
  virtual void ProgramStartByForegroundTask();
  virtual void ProgramStopByCommand();
  virtual void ProgramQuickStopByCommand();
  virtual void ProgramStopByForegroundTask();
  virtual void ProgramEStop();
  virtual void ProgramStopAnyWay();
  virtual bool IsTaskRunning();
  virtual bool IsTaskConstantRunning();
  virtual int LoadProject(const std::string& path);
  virtual int LoadBoundProject();
  virtual int ProgramPointerToMain();
  virtual int ProgramPointerToRoutine(const RoutineInfo& info);
  virtual int PPToLine(const std::string& file, int line);
  virtual bool GetProgramPointer(ProgramPointer& pointer);
  virtual bool GrammarCheck();
  // Before the task is reset for another record or given back to the pool: its program
  // (and motion) is stopped, waiting for the stop, so that no program of a task that no
  // longer exists goes on running. From its first step on, until the task takes a record
  // again, no start or stop is sent to its program execution: one sent before has run
  // when it returns, one that comes later (a foreground task's stop or idle program
  // starting its background tasks) is refused.
  virtual void StopBeforeRelease();
  // Stops the program for good (the controller stops): no start is taken any more, the
  // stop waits for the running cycle and writes the PERS values back.
  virtual void StopProgramExecution();

  // --- record and state ----------------------------------------------------------------------
  int GetTaskId() const { return m_id.load(); }
  std::string GetTaskName() const;
  // Operation "GetTaskName": the name, in place (the string lives as long as the task;
  // only the task manager changes it, while the task does not run).
  std::string& TaskNameRef() { return m_task_name; }
  int GetTaskInForegroundId() const { return m_task_in_foreground_id.load(); }
  void ResetTaskInForegroundId() { m_task_in_foreground_id = -1; }
  int GetTaskType() const { return m_task_type; }
  int GetTrustLevel() const { return m_trust_level; }
  bool IsMotionTask() const { return m_is_motion_task; }
  std::string GetLoadedProjectPath() const;
  // Whether a project is loaded, for the real-time cycles that ask in every cycle: neither
  // the record's lock nor a copy of the path.
  bool HasLoadedProject() const { return m_project_loaded.load(); }
  std::string GetProjectPath() const;
  bool GetTaskSelectedState() const { return m_is_selected.load(); }
  bool IsTaskSelected() const { return m_is_selected.load(); }
  // Selects or deselects the task and stores the selection in its row.
  void SetTaskSelectedState(bool selected);
  // The selection in use only, for a caller that has stored it.
  void TakeSelectedState(bool selected) { m_is_selected = selected; }
  int GetTaskRunningState() const { return m_task_running_state; }
  void SetTaskRunningState(int state) { m_task_running_state = state; }
  bool GetTaskRunningEnabled() const { return m_is_running_enabled; }
  bool IsTaskInErrorState() const { return m_in_error_state; }
  TaskParam GetTaskParam() const;
  // False, changing nothing, when a name, entry or path does not fit its record field.
  // A released task serves the record from here on (starts are sent to it again).
  bool UpdateTaskAttribute(const TaskParam& record);
  // The same with the project path given whole: a stored path may be longer than the
  // record's field.
  bool UpdateTaskAttribute(const TaskParam& record, const std::string& project_path);
  // Task name and entry routine of at most 30 characters, project path of at most 80.
  static bool RecordFits(const TaskParam& record);
  void ResetTaskAttribute();
  void ResetProjectPath();
  void InitCompiler();
  Compiler* GetCompiler() { return m_compiler.get(); }
  ProgramExecuteWithoutMotion* GetProgramExecution() { return m_pet.get(); }

  // --- background tasks --------------------------------------------------------------------------
  // A copy of the map (operation "GetBackgroundTasks" hands out the calling thread's
  // copy, refreshed at each call).
  TaskMap BackgroundTasks() const;
  TaskMap& GetBackgroundTasks();
  void AddBackgroundTask(boost::shared_ptr<Task> task);
  void RemoveBackgroundTask(int id);
  void RemoveAllBackgroundTasks();
  void ClearAllBackgroundTasks();
  void RunBackgroundTasks();
  void PauseBackgroundTasks();
  bool CheckTaskRunningCondition();
  void StaticOrSemistaticTaskStartUp();

  // --- interrupts and synchronisation ----------------------------------------------------------------
  boost::shared_ptr<SourceTable> GetInterruptSourceTable();
  void AddInterruptToQueue(unsigned long number);
  // The same from the interrupt poller's real-time cycle, which waits for no program-side
  // thread: kBusy where one holds the queue or the interpreter's tables (nothing queued; the
  // poller tries again at its next cycle), kDropped where no trap routine or source is bound
  // to the number.
  enum class Queueing { kQueued, kDropped, kBusy };
  Queueing TryAddInterruptToQueue(unsigned long number);
  std::string FetchTrapToProcess();
  void ClearAllInterrupt();
  void ClearAllExceptSafeInterrupt();
  size_t QueuedInterruptCount();
  bool CheckReachSyncPoint(const std::string& name);
  bool HasSameSyncTaskList(const std::string& name);
  void SyncFinish();

 protected:
  // The task's own program execution (a task without motion) is still executing or
  // stopping, or a start or stop sent to it has not been carried out yet.
  bool ProgramExecutionBusy();
  // Waits until the requests sent so far to other components through the process's
  // engine of sent operations (starts and stops of program execution) have run, so that
  // none runs on a component that is going away.
  static void FinishSentRequests();
  void SetProjectPath(const std::string& path);
  void SetLoadedProjectPath(const std::string& path);
  // Send "start"/"stop" to the program execution without waiting; the task's running
  // state after the stop is `state_after`. False, nothing sent, once the task is being
  // released.
  bool SendStart();
  bool SendStop(int state_after);
  // Runs `action` on the engine of sent requests after those sent so far.
  static void AfterSentRequest(std::function<void()> action);
  // Stops a program execution component. Its stop waits a bounded time (the activity's
  // stop time-out) for the step the component is in; a step that outlasts it (a long
  // statement, a loaded machine) leaves the component running, and the stop would be
  // lost. So it is asked again until it is carried out or the component no longer runs,
  // within a bound that still ends a stop that cannot succeed. False when that bound ran out.
  static bool StopUntilCarriedOut(RTT::base::TaskCore& component, const std::string& task_name);
  // Every background task, in ascending id order (a snapshot taken under the lock).
  template <class F>
  void ForEachBackground(F f) {
    for (auto& entry : BackgroundTasks()) f(*entry.second);
  }

  std::atomic<int> m_id{-1};
  std::string m_task_name;  // changed only by UpdateTaskAttribute/ResetTaskAttribute
  std::atomic<int> m_task_in_foreground_id{-1};
  std::atomic<int> m_task_type{0};    // attribute "task_type"
  std::atomic<int> m_trust_level{1};  // attribute "trust_level"
  std::atomic<bool> m_is_selected{true};
  const bool m_is_motion_task;
  std::string m_project_path;
  std::string m_main_entry;
  mutable std::mutex m_record_mutex;  // names and paths

  // Written by the operations' callers and by program execution, read by the cycles (the
  // safety PLC's program state among them): atomic.
  std::atomic<int> m_task_running_state{0};
  std::atomic<int> m_task_running_mode{1};
  std::atomic<int> m_task_running_direction{0};
  std::atomic<bool> m_is_running_enabled{false};
  std::string m_loaded_project_path;
  std::atomic<bool> m_project_loaded{false};  // m_loaded_project_path is not empty (set under the record's lock)
  std::atomic<bool> m_in_error_state{false};

  std::unique_ptr<Compiler> m_compiler;
  std::unique_ptr<ProgramExecuteWithoutMotion> m_pet;
  std::atomic<int> m_sent_starts{0};  // starts sent to the program execution, not yet run
  std::atomic<int> m_sent_stops{0};   // stops sent to the program execution, not yet finished
  // A start or stop is decided and sent, and the release is marked, under this lock, so
  // that every request sent before the release is counted above when the release waits.
  std::mutex m_release_mutex;
  bool m_released = false;  // from StopBeforeRelease until the task takes a record again
  MechanicalUnit* m_unit;
  double m_period = 0.004;

  mutable std::mutex m_background_mutex;
  TaskMap m_background_tasks;
  PerThreadSnapshot<TaskMap> m_background_snapshot;  // what "GetBackgroundTasks" hands out

  RTT::os::Mutex m_interrupt_mutex;  // the interrupt cycle queues under it: it inherits priority
  struct QueuedInterrupt {
    boost::shared_ptr<const std::string> trap;  // the trap table's name: queueing copies none
    boost::shared_ptr<InterruptSource> source;
    unsigned long number = 0;
  };
  std::vector<QueuedInterrupt> m_interrupt_queue;
  static constexpr std::size_t kInterruptQueueRoom = 64;  // reserved: queueing seldom allocates
  // Queues `number` with its trap routine and source, under both locks; false without them.
  bool QueueWhileLocked(unsigned long number);

  RTT::OperationCaller<bool()> m_pet_without_motion_start_caller;
  RTT::OperationCaller<bool()> m_pet_without_motion_stop_caller;
  RTT::OperationCaller<bool(std::string&, unsigned int&)> m_get_adv_pointer;
  RTT::OperationCaller<bool(int)> m_get_task_running_state;
  RTT::OperationCaller<bool(int)> m_get_task_running_enabled;
  RTT::OperationCaller<TaskParam(int)> m_get_task_config_para_caller;
  RTT::Attribute<int> m_pause_type;
  RTT::Attribute<int> m_control_mode;
  RTT::Attribute<int> m_dir_mode;
  RTT::Attribute<int> m_step_mode;
  RTT::Attribute<int> m_loop_mode;
};
