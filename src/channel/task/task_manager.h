#pragma once

// The task manager "TaskManager": through it every client (teach pendant, SDK, socket
// commands, system inputs, system monitor, program execution) starts, stops and points
// the programs of all program tasks, and the task table "task_t" is kept. In the
// single-task state every program operation acts on the motion task alone; in the
// multitasking state on every task of the task list, in ascending id order.
//
// Threads: no thread of its own (a sequential activity); every operation runs in its
// caller's thread. The task list, the id list, the pool and the motion task are guarded:
// walks take a snapshot (each task held by a shared owner while it is called), and the
// operations that hand the lists out by reference hand out the calling thread's own
// copy. Operations that change the tasks (start, reset, pointer moves, project loads,
// run parameters, the control mode and every change of the task list) are serialised;
// stops and the emergency stop are never held behind them, so a program execution that
// stops the tasks from its own thread never waits for a caller that waits for it. The
// pendant's notifications go out on the thread "task_notices": a stop that the cycle
// hand-off carries out never waits for a pendant that takes nothing.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/os/Mutex.hpp>

#include "alarm/alarm_record.h"
#include "alarm/cycle_notices.h"
#include "channel/task/per_thread_snapshot.h"
#include "channel/program/program_records.h"
#include "database/logic/task_para_manager.h"
#include "dev/hardware_records.h"

class AlarmManager;
class MechanicalUnit;
class MotionTask;
class Task;

class TaskManager : public RTT::TaskContext {
 public:
  typedef std::map<int, boost::shared_ptr<Task>> TaskMap;

  // Results of ProgramStart.
  enum StartResult : int {
    kStartDone = 0,
    kStartNoControlMode = 1,
    kStartBusy = 2,
    kStartNoProject = 3,
    kStartMotorsOff = 4,
    kStartNotPositionControl = 5,
    kStartEntryNotReady = 6,
    kStartOutOfLimit = 7,
    kStartServoNotReady = 8,
    // Nothing was started: an error alarm is current, software limits are off or a drag
    // teach replay runs. Every starter sees a failure.
    kStartDropped = 9,
  };
  // Indexes of the run parameters.
  enum RunPara : int { kDirMode = 0, kStepMode = 1, kLoopMode = 2, kProgPercent = 3 };
  static constexpr size_t kMaxTasks = 10;
  static constexpr int kMaxTaskId = 10000;
  // Room of the name buffer of ProgramStart (a task name and its terminator).
  static constexpr size_t kTaskNameBuffer = 32;
  // Pendant notifications.
  static constexpr unsigned short kNotifyPPRefresh = 150;
  static constexpr unsigned short kNotifyNonMotionTask = 272;

  // The process's task manager, made on the first call (during deployment, before any
  // other thread can reach it) and kept until the process ends.
  static TaskManager* GetUniqueInstance();
  // `robot` defaults to mechanical unit 0 of the controller, `alarms` to the process-wide
  // intake. The controller uses GetUniqueInstance; tests make their own.
  explicit TaskManager(const std::string& name = "TaskManager", MechanicalUnit* robot = nullptr,
                       AlarmManager* alarms = nullptr);
  ~TaskManager() override;

  bool configureHook() override;
  bool startHook() override { return true; }
  void updateHook() override {}
  void stopHook() override {}

  // The deployment hands over the motion task; the task manager owns it from then on.
  void SetMotionTask(MotionTask* task);
  bool GetMultiTaskingState() const { return m_multi_tasking_state.load(); }
  // Where notifications go (the pendant server by default).
  void SetNotifier(std::function<void(unsigned short id)> notifier);
  // Waits until the notifications so far have been sent; false after `timeout`.
  bool WaitNotificationsSent(std::chrono::milliseconds timeout) const { return m_notices.WaitSent(timeout); }
  // Bound of the wait of SetControlMode for the normal tasks to stop [s].
  void SetModeChangeTimeout(double seconds) { m_mode_change_timeout = seconds; }

  // --- program start, stop and pointer -------------------------------------------------
  int ProgramStart(char* failed_task_name);
  bool ProgramStartRespond();
  void ProgramStop();
  void ProgramQuickStop();
  void ProgramEStop();
  void StopAllNormalTasks();
  // The controller stops: every task's program stops for good, its PERS values written
  // back, before the components it uses stop.
  void StopAllTasksForShutdown();
  void ProcessTaskStop(int task_type, int trust_level);
  void StartAllStaticAndSemistaticTasks();
  int ProgramResetForAllTasks();
  int ProgramPointerToMain();
  int PPToMainRespond();
  bool IsPPtoMain();
  int PPToLine(int task_id, const std::string& file, int line);
  int ProgramPointerToRoutine(const RoutineInfo& info);
  bool TaskGrammarCheck(int task_id);
  int LoadProject(int task_id, std::string path);
  bool GetProgramPointer(int task_id, ProgramPointer& pointer);
  bool GetTaskRunningState(int task_id);
  bool GetTaskRunningEnabled(int task_id);
  int GetProgState();
  int GetProgStatusCause() const { return m_prog_status_cause.load(); }
  bool CheckProgramIsRunning();
  bool IsAnyNormalTaskRunning();
  bool SetRunPara(int index, int value);
  void GetRunPara(int index, int& value);
  bool SetControlMode(int mode);

  // --- task list, pool and selection ------------------------------------------------------
  // A task whose project cannot be loaded keeps its row but is not listed, with alarm
  // "43150" naming the task and the project.
  int InitTaskFromDatabase();
  // The list, the id list and the table change together: a task is listed once its row
  // is stored and unlisted once its row is gone. AddTask: the new id, -1 when refused
  // (list full, a field too long, the row not stored). What the task changes, the
  // selections and the selection setting change is stored first (each in one transaction)
  // and taken into use only once stored: false when refused (an unknown task, a record that
  // does not fit, a store that fails, as on a full disk), with nothing changed. DeleteTask
  // leaves the task listed when its row cannot be removed. A selection list that names an
  // unknown task is refused whole.
  int AddTask(TaskParam record);
  bool ModifyTask(TaskParam record);
  bool DeleteTask(TaskParam record);
  void SetMultiTaskingState(bool on);
  bool SetTaskSelectState(std::vector<TaskControlMode> list);
  std::vector<TaskControlMode> GetTaskSelectState();
  bool SetTaskSelectSetting(int value);
  int GetTaskSelectSetting() const { return m_task_select_setting.load(); }
  int DeselectAllStaticAndSemistaticTasks();
  unsigned int GetCurrentSelectedTaskNum() const;
  TaskParam GetTaskConfigPara(int task_id);
  std::map<std::string, int> GetTaskNameToIdMap();
  bool CheckTasksReachSyncPoint(std::vector<int>& task_ids, std::string sync_name);
  void TasksSyncFinish(std::vector<int>& task_ids, std::string sync_name);
  // In place: the calling thread's copy, valid until its next call of the same operation.
  TaskMap& GetTaskList();
  std::vector<int>& GetTaskIdList();
  boost::shared_ptr<MotionTask>& GetMotionTask();
  // Copies (for the manager's own walks and for direct callers).
  TaskMap TaskListSnapshot() const;
  // The list as it stands, shared and never changed: a cycle reads it without a copy.
  boost::shared_ptr<const TaskMap> TaskListShared() const;
  std::vector<int> TaskIdListSnapshot() const;
  boost::shared_ptr<MotionTask> MotionTaskSnapshot() const;
  size_t PoolSize() const;

 private:
  // Replaces the list by `change` applied to a copy of it (under m_tasks_mutex, which
  // the caller holds); the list it replaced is handed back.
  boost::shared_ptr<const TaskMap> ChangeTaskList(const std::function<void(TaskMap&)>& change);
  // Lets the list a change replaced go once no reader holds it any more, so that a cycle
  // that read it never frees it, nor the last reference to a task it held.
  static void ReleaseTaskList(boost::shared_ptr<const TaskMap> replaced);
  // The tasks a program operation acts on, in ascending id order: the list in the
  // multitasking state, else the motion task alone (none without one).
  std::vector<boost::shared_ptr<Task>> ProgramTasks() const;
  boost::shared_ptr<Task> FindTask(int task_id) const;
  // The motion task in the single-task state, the task of the id otherwise; logs
  // `what` + " cannot find task with id: " + id, or "m_motion_task is null pointer".
  boost::shared_ptr<Task> TaskForOperation(int task_id, const char* what) const;
  // ProgramStart and ProgramStartRespond within the order of the operator's stops.
  int StartPrograms(char* failed_task_name);
  bool StartRequested();
  // What a program stop does to the tasks (also the undo of a start a stop overtook).
  void StopEveryProgram();
  bool DragTeachGuard(const char* replay_message, const char* timed_replay_message);
  void Notify(unsigned short id);            // posted: sent by m_notices' thread
  void SendNotification(unsigned short id);  // m_notices' thread
  void Report(const std::string& code, ALARM_SOURCE source, const std::string& arg, ALARM_LEVEL level);
  void ReportSoftLimitsOff();
  bool IsTaskAbleToBeSelected(const TaskParam& record) const;
  int GenerateTaskId();
  boost::shared_ptr<Task> GetTaskFromPool();
  void ReturnTaskToPool(boost::shared_ptr<Task> task);
  // The motion task resets and stays out of the pool; any other task goes back to it.
  void ReleaseTask(const boost::shared_ptr<Task>& task);
  // Takes a stored change of one task into use: its record, its project path, the motion
  // it holds or leaves, its foreground.
  void TakeChangedTask(const TaskParam& record, const std::string& path);
  void RelinkForeground(const boost::shared_ptr<Task>& task, int old_foreground, int new_foreground);
  void PutInList(int id, const boost::shared_ptr<Task>& task, bool append_id);
  void RemoveFromList(int id);
  bool SaveSymbol(const char* name);
  // The run parameter of an index; null for another index.
  int* RunParameter(int index);

  MechanicalUnit* m_robot;
  AlarmManager* m_alarms;
  std::mutex m_notifier_mutex;
  std::function<void(unsigned short)> m_notifier;  // the pendant's server where empty

  // The four below. The safety PLC's cycle reads the tasks under it for an emergency stop,
  // the interrupt cycle every period: it inherits priority.
  mutable RTT::os::Mutex m_tasks_mutex;
  boost::shared_ptr<MotionTask> m_motion_task;
  // Replaced whole on each change, never changed in place (ChangeTaskList), so that a
  // reader holds what it read without a copy.
  boost::shared_ptr<const TaskMap> m_task_list{new TaskMap()};
  std::vector<int> m_task_id_list;
  std::vector<boost::shared_ptr<Task>> m_task_pool;
  int m_pool_task_count = 1;

  // Operations that change tasks, one at a time (recursive: a start request starts, a
  // mode change stops, a change of one record changes another).
  std::recursive_mutex m_operation_mutex;
  std::atomic<bool> m_multi_tasking_state{false};
  std::atomic<int> m_task_select_setting{0};
  std::atomic<int> m_prog_status_cause{0};
  double m_mode_change_timeout = 3.0;
  std::mt19937 m_random;

  int m_control_mode = 0;
  int m_dir_mode = 0;
  int m_step_mode = 1;
  int m_loop_mode = 1;
  int m_prog_percent = 100;
  bool m_soft_limit_on = true;
  bool m_check_regain_path = false;
  bool m_prog_flag = false;

  RTT::Attribute<int> m_mech_type;
  RTT::OperationCaller<bool()> m_is_servo_reached_target;
  RTT::OperationCaller<bool()> m_is_running_drag_replay_time_based;
  RTT::Attribute<MotorControlMode> m_motor_control_mode;
  RTT::Attribute<bool> m_drag_replay_flag;
  RTT::Attribute<int> m_rob_state;
  RTT::Attribute<bool> m_rcv_pos_cmd_flag;
  RTT::Attribute<int> m_collision_state;
  RTT::Attribute<bool> m_simu_mode;
  RTT::OperationCaller<bool(bool)> m_has_error_level_alarm;
  RTT::OperationCaller<bool(const std::string&)> m_exist_error_alarm;
  RTT::OperationCaller<void(AlarmRecord*)> m_get_alarm_caller;

  PerThreadSnapshot<TaskMap> m_task_list_copies;
  PerThreadSnapshot<std::vector<int>> m_task_id_list_copies;
  PerThreadSnapshot<boost::shared_ptr<MotionTask>> m_motion_task_copies;
  CycleNotices m_notices;  // last, so that it ends first: its thread uses m_notifier
};
