#pragma once

// Program execution of a task without motion: runs the task's program one line per cycle
// of its own thread ("<task>PETWithoutMotion") through the task's interpreter. Motion
// statements are program errors here ("43141"); wait-time, stop, interrupt and
// synchronisation statements are served; single steps run inside the start request.
// Errors stop the affected tasks through the task manager according to the task's type
// and trust level.
//
// Threads: updateHook on the component's thread; startHook/stopHook in the thread that
// carries out the task's "start"/"stop" request; the project load and pointer moves in
// the task's callers' threads. One mutex keeps the hooks, the load and the moves apart.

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
#include "compiler/runtime_env.h"

class AlarmManager;
class Compiler;
class Task;

class ProgramExecuteWithoutMotion : public RTT::TaskContext {
 public:
  typedef std::map<int, boost::shared_ptr<Task>> TaskMap;
  static constexpr int kMaxSelectedWait = 10;

  // `index`: how many tasks without motion were created before this one (the thread's
  // priority is 10 - index).
  ProgramExecuteWithoutMotion(const std::string& name, double period, Compiler* compiler,
                              const std::string& task_name, int index, AlarmManager* alarms = nullptr);
  ~ProgramExecuteWithoutMotion() override;

  bool configureHook() override;
  bool startHook() override;
  void updateHook() override;
  void stopHook() override;

  int LoadProgProject(const std::string& path);
  bool VKModGrammarCheck();
  int PPToMain();
  int PPToRoutine(const RoutineInfo& info);
  bool PPToLine(const std::string& file, int line);
  bool EntryRoutineReady() const { return static_cast<bool>(m_entry_routine); }
  bool IsPPtoMain();
  bool GetAdvancePointer(std::string& file, unsigned int& line);
  void ProgramReset();
  bool IsProgramRunning();
  void FlushPERSVariables();
  void PurgePETCache() { ResetRunFlags(); }
  bool PreProcessProject();
  bool ReCompileToLine(unsigned int line);
  static bool CheckMotionCommandType(int kind);

  int m_pause_type = 0;  // attribute "pause_type"

 protected:
  virtual int RunCompilerLine();
  virtual int RunCompilerLineBackward();

  void ResetRunFlags();
  void ReLoadEntryRoutine();
  int PointTo(boost::shared_ptr<RoutineDefinitionInfo> routine);
  int PrepareMove();
  int ExecuteOneLine();
  int ProcessSync(int line);
  bool StopAdvanceCheck();
  void ProcessLine();
  void ServeInterrupts();
  int ForwardStep();
  int BackwardStep();
  void GotoErrorState(const std::string& code, int line);
  void GotoErrorState(const std::string& code, const std::string& text, ALARM_LEVEL level = ALARM_LEVEL_ERROR);
  std::string LineText(int line);

  double m_period;
  Compiler* m_compiler;
  std::string m_task_name;
  AlarmManager* m_alarms;
  boost::shared_ptr<RoutineDefinitionInfo> m_entry_routine;
  std::recursive_mutex m_mutex;

  int m_wait_cycles = 0;
  bool m_stop_statement = false;
  int m_fresh_start = 1;
  std::atomic<bool> m_stepping{false};
  std::atomic<bool> m_starting{false};
  bool m_normal_end = false;
  bool m_pointer_moved = false;
  bool m_project_loaded = false;
  bool m_idle = true;
  bool m_was_idle = true;

  RTT::OperationCaller<void()> m_run_background_task_caller;
  RTT::OperationCaller<void()> m_pause_background_task_caller;
  RTT::OperationCaller<std::string()> m_fetch_trap_to_process_caller;
  RTT::OperationCaller<void()> m_clear_all_except_safe_interrupt_caller;
  RTT::OperationCaller<void()> m_clear_all_interrupt_caller;
  RTT::OperationCaller<void(int, int)> m_process_task_stop_caller;
  RTT::OperationCaller<void()> m_stop_all_normal_task_caller;
  RTT::OperationCaller<std::map<std::string, int>()> m_get_task_name_to_id_map;
  RTT::OperationCaller<bool(std::vector<int>&, std::string)> m_check_tasks_reach_sync_point;
  RTT::OperationCaller<void(std::vector<int>&, std::string)> m_tasks_sync_finish;
  RTT::OperationCaller<std::string&()> m_get_task_name;
  RTT::OperationCaller<TaskMap&()> m_get_background_tasks_caller;
  RTT::OperationCaller<unsigned int()> m_get_current_task_num;
  RTT::Attribute<int> m_control_mode;
  RTT::Attribute<int> m_task_running_state;
  RTT::Attribute<int> m_task_running_direction;
  RTT::Attribute<int> m_task_running_mode;
  RTT::Attribute<int> m_loop_mode;
  RTT::Attribute<bool> m_is_running_enabled;
  RTT::Attribute<std::string> m_loaded_project_path;
  RTT::Attribute<int> m_task_type;
  RTT::Attribute<int> m_trust_level;
  RTT::Attribute<bool> m_task_in_error_state;
};
