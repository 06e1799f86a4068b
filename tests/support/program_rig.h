#pragma once

// Program execution of the motion task on a test bench: the robot unit of the build's
// arm (four-axis type 12 or six-axis type 1) with tool0/wobj0, its interpreter, a motion
// task component ("MotionTask", a Task with the motion flag), a fake task manager and the
// fake chain peers, all connected as the motion task connects them. "ProgramExecute"
// runs on a sequential activity, so that every Step() is one cycle in the test's thread.
//
// Motion statements are not in the language yet: a test gives a line number a motion
// request (Motion()), and when the interpreter has executed that line the request is
// left pending as the statement will leave it.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <rtt/OperationCaller.hpp>

#include "channel/program/program_execute_task.h"
#include "channel/task/task.h"
#include "support/motion_chain_fakes.h"
#include "support/robot_rig.h"
#include "support/temp_root.h"

namespace varnos {
namespace test {

#ifdef VARNOS_SIX_AXIS
constexpr int kProgramArmType = 1;
#else
constexpr int kProgramArmType = 12;
#endif

// Writes a project of one module "main.mod" (main routine of the lines given) into the
// workspace; its folder.
std::string WriteProject(const std::string& name, const std::vector<std::string>& main_lines,
                         const std::vector<std::string>& declarations = {});

// The levels of the alarm codes program execution and the tasks raise, as the default
// alarm table has them.
void AddProgramAlarmLevels(FakeAlarmWorld& world);

// Program execution with the interpreter's motion statements stood in for.
class TestProgramExecute : public ProgramExecuteTask {
 public:
  using ProgramExecuteTask::ProgramExecuteTask;
  using ProgramExecuteTask::m_entry_routine;
  using ProgramExecuteTask::m_executed_commands;
  using ProgramExecuteTask::m_pending_command;
  using ProgramExecuteTask::m_restart_count;
  using ProgramExecuteTask::m_cur_joints;
  using ProgramExecuteTask::m_last_running_mode;
  using ProgramExecuteTask::updateHook;
  using ProgramExecuteTask::m_wait_robot_stop;
  using ProgramExecuteTask::WaitRobotToStopDuringInterrupt;
  using ProgramExecuteTask::SetupSearchSuperviseTrigger;
  using ProgramExecuteTask::CancelSearchSuperviseTrigger;
  using ProgramExecuteTask::JoinSearchWorker;
  using ProgramExecuteTask::m_compiler;

  // Requests by executed line number (the line the interpreter reports as executed).
  std::map<int, RobInfo> motions;
  // Backward execution leaves the request of the line stepped to, as the statement will.
  bool backward_requests = true;
  // The executed line after which the interpreter throws, as a fault under a hook would
  // (0 for none).
  int throw_after_line = 0;
  // Called with each line the interpreter has executed, on the cycle's thread.
  std::function<void(int line)> on_line;

 protected:
  int RunCompilerLine(bool advance) override;
  int RunCompilerLineBackward() override;
};

// A task manager with the operations program execution and the tasks use.
class FakeProgramTaskManager : public RTT::TaskContext {
 public:
  FakeProgramTaskManager();
  std::map<int, boost::shared_ptr<Task>>& GetTaskList() { return tasks; }
  void StopAllNormalTasks() { ++stop_all; }
  std::map<std::string, int> GetTaskNameToIdMap() { return names; }
  bool CheckTasksReachSyncPoint(std::vector<int>&, std::string) { return sync_reached; }
  void TasksSyncFinish(std::vector<int>&, std::string) { ++sync_finish; }
  void ProgramStop() {
    if (on_program_stop) on_program_stop();
    ++program_stops;
  }
  void ProgramQuickStop() { ++program_stops; }
  void ProgramEStop() { ++program_estops; }
  int ProgramStart(char*) { return ++program_starts, start_result; }
  bool CheckProgramIsRunning() { return program_running; }
  bool GetTaskRunningState(int) { return false; }
  bool GetTaskRunningEnabled(int) { return false; }
  TaskParam GetTaskConfigPara(int) {
    TaskParam p;
    p.id = -1;
    return p;
  }
  unsigned int GetCurrentSelectedTaskNum() { return 0; }
  void ProcessTaskStop(int, int) {}

  std::map<int, boost::shared_ptr<Task>> tasks;
  std::map<std::string, int> names;
  // Called in the caller's thread at each ProgramStop, before it is counted.
  std::function<void()> on_program_stop;
  bool sync_reached = false;
  int stop_all = 0, sync_finish = 0, program_stops = 0, program_estops = 0, program_starts = 0;
  int start_result = 0;
  bool program_running = false;
  int loop_mode = 0, control_mode = 1, prog_percent = 100, dir_mode = 0, step_mode = 1;
};

class ProgramRig {
 public:
  // `mech_type` is what the controller reports (the arm stays the build's).
  explicit ProgramRig(int mech_type = kProgramArmType);
  ~ProgramRig();

  // Makes everything a peer of program execution; `skip` leaves one peer out.
  void Connect(const std::string& skip = std::string());
  bool Configure() { return pe->configure(); }
  // Writes the measured joints (arm joints, then the external axis or track).
  void SetJoints(const std::vector<double>& q);
  // Ready for programs of moves: the language's Cartesian speed limits (1000 mm/s and
  // 1000 deg/s) and the measured joints at `arm` (zeros after the arm's joints).
  void ReadyForMoves(const std::vector<double>& arm = MovePose());
  // Arm joints [rad] of the build's arm well inside its limits and away from its
  // singularities.
  static std::vector<double> MovePose();
  // Writes a project into the workspace, loads it and points to main.
  std::string LoadProject(const std::string& name, const std::vector<std::string>& main_lines,
                          const std::vector<std::string>& declarations = {});
  // Runs `n` cycles of program execution.
  void Step(int n = 1);
  // Cycles until the component stopped or `max` ran; the cycles run.
  int RunUntilStopped(int max = 400);
  // A joint move to joint values [deg] with a zone (mm, -1 for none).
  static RobInfo AbsJ(const std::vector<double>& degrees, double zone_mm);
  std::vector<std::string> Alarms() { return robot.Alarms(); }

  RobotRig robot;
  chain::Planner planner;
  chain::Lookahead lookahead;
  chain::Hardware hardware;
  chain::Collision collision;
  chain::ForceControl force;
  chain::MessageServer message_server;
  chain::Interpolator interpolator;
  chain::Controller controller;
  FakeProgramTaskManager task_manager;
  std::unique_ptr<Task> motion_task;
  std::unique_ptr<TestProgramExecute> pe;
};

// A fixture with its own root and a rig.
class ProgramRigTest : public TempRootTest {
 protected:
  ProgramRig rig;
};

}  // namespace test
}  // namespace varnos
