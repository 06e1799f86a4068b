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

#include <map>
#include <string>

#include <boost/shared_ptr.hpp>
#include <rtt/OperationCaller.hpp>

#include "channel/program/program_control.h"
#include "util/late_cycles.h"

class Task;

class ProgramExecuteWithoutMotion : public ProgramControl {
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

  void PurgePETCache() { ResetRunFlags(); }
  static bool CheckMotionCommandType(int kind);

 protected:
  virtual int RunCompilerLine();
  virtual int RunCompilerLineBackward();

  void ClearRunState() override { ResetRunFlags(); }
  void RaiseError(const std::string& code, const std::string& text) override { GotoErrorState(code, text); }
  void StepForward() override { ForwardStep(); }
  void StepBackward() override { BackwardStep(); }
  void StopOthersAfterError() override;
  bool ResetAllowed() override { return m_task_running_state.get() != 2; }
  bool RunningAhead() override { return m_task_running_state.get() == 2; }

  int ExecuteOneLine();
  bool StopAdvanceCheck();
  void ProcessLine();
  void ServeInterrupts();
  int ForwardStep();
  int BackwardStep();
  void GotoErrorState(const std::string& code, int line);
  void GotoErrorState(const std::string& code, const std::string& text, ALARM_LEVEL level = ALARM_LEVEL_ERROR);

  RTT::OperationCaller<void(int, int)> m_process_task_stop_caller;
  RTT::OperationCaller<TaskMap&()> m_get_background_tasks_caller;
  RTT::OperationCaller<unsigned int()> m_get_current_task_num;
  RTT::Attribute<int> m_trust_level;
  util::LateCycles m_late_cycles{"PETWithoutMotion"};  // tests only: cycles made late on purpose
};
