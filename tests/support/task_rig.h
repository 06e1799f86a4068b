#pragma once

// Program tasks on a test bench.
//
// TaskBench: a task manager of its own with tasks without motion (from its pool), a unit
// that reports "robot_state" and the joint-limit check the test sets, the controller's
// components the manager binds (fakes), system variables in memory, an alarm intake in
// memory and the manager's notifications recorded. The default database must exist (the
// task table): use it in a TeachDbTest.
//
// MotionTaskRig: the motion task with its real chain (program execution, look-ahead,
// planner) on the robot unit of the build's arm, every controller component it binds as
// a fake, and a task manager that owns it.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channel/task/motion_task.h"
#include "channel/task/task.h"
#include "channel/task/task_manager.h"
#include "compiler/symbol_table.h"
#include "support/fake_mechanical_unit.h"
#include "support/motion_chain_fakes.h"
#include "support/program_rig.h"
#include "support/robot_rig.h"
#include "support/teach_db_fixture.h"
#include "support/wait.h"

namespace varnos {
namespace test {

// The controller's components that the motion task, the task manager and program
// execution bind.
struct ControllerFakes {
  explicit ControllerFakes(int mech_type);
  // Every one, for making them peers.
  std::vector<RTT::TaskContext*> All();

  chain::Controller controller;
  chain::Hardware hardware;
  chain::Monitor monitor;
  chain::Collision collision;
  chain::MessageServer sms;
  chain::Interpolator interpolator;
  chain::Identification load_ident{"LoadIdentifyComponent"};
  chain::Identification dyn_ident{"DynamicIdentifyComponent"};
  chain::DragReplay drag_replay;
  chain::DragDemo drag_demo;
  chain::SafeSpeed safe_speed;
  RTT::TaskContext zero_force{"ZeroForceController"};
  RTT::TaskContext profinet{"ProfinetIOManager"};
  RTT::TaskContext ethernet_ip{"EthernetIpManager"};
  RTT::TaskContext io_monitor{"IOSignalMonitor"};
};

// A unit with the robot state and a joint-limit check of the test's choosing.
class BenchUnit : public FakeMechanicalUnit {
 public:
  BenchUnit() { addAttribute("robot_state", robot_state); }
  bool CheckJntPosWithinLimits(unsigned int& axis) override {
    axis += joint_out_of_limit;
    return joint_out_of_limit == 0;
  }
  int robot_state = 2;          // motors on
  unsigned joint_out_of_limit = 0;  // 1-based; 0 for none
};

// A main routine that counts in a PERS variable until it is stopped, and the variable.
extern const std::vector<std::string> kEndlessCount;
extern const std::vector<std::string> kCountDeclaration;
// The integer value of a PERS (or other) declaration as the module file holds it, -1
// when the file or the line is missing: "PERS int count = 7" gives 7.
int StoredInt(const std::string& module_file, const std::string& name);
// The same of a real variable (NaN where the declaration is missing).
double StoredReal(const std::string& module_file, const std::string& name);
// The literal texts of a PERS declaration's value as the module file holds it: one for a
// scalar, one per element of a one-dimensional array ("PERS int n[2] = {4,5}" gives "4",
// "5"); empty when the file or the line is missing.
std::vector<std::string> StoredLiterals(const std::string& module_file, const std::string& name);
// Whether an alarm of `code` is among `alarms` ("code:source:arg", as the rigs list them).
bool HasAlarmCode(const std::vector<std::string>& alarms, const std::string& code);

class TaskBench {
 public:
  TaskBench();
  ~TaskBench();

  // Makes the fakes peers of the manager (`skip`: one left out) and the system monitor a
  // peer of the unit.
  void Connect(const std::string& skip = std::string());
  bool Configure() { return manager->configure(); }
  // A record for AddTask.
  static TaskParam Record(const std::string& name, int type, int trust, const std::string& project,
                          int foreground = -1, bool motion = false);
  std::vector<std::string> Alarms();  // "code:source:arg"
  std::vector<unsigned short> Notifications();
  void SetIntVariable(const std::string& name, int value);

  SymbolTable variables;
  FakeAlarmWorld alarm_world;
  std::unique_ptr<AlarmManager> alarms;
  BenchUnit unit;
  ControllerFakes fakes;
  std::unique_ptr<TaskManager> manager;

 private:
  std::mutex m_mutex;
  std::vector<unsigned short> m_notifications;
  std::vector<std::string> m_alarms_seen;
};

// A bench on the default database, connected and configured, in the multitasking state.
class TaskBenchTest : public TeachDbTest {
 protected:
  void SetUp() override;
  void TearDown() override { bench.reset(); }
  TaskManager& Manager() { return *bench->manager; }
  // Writes a project and adds a task running it; the task's id (-1 when refused).
  int Add(const std::string& name, int type, int trust, const std::vector<std::string>& lines,
          const std::vector<std::string>& declarations = {}, int foreground = -1);
  // The listed task of the id; where there is none the test ends, failed: it throws
  // std::runtime_error("task <id> is not listed").
  boost::shared_ptr<Task> Listed(int id);
  // The module file of a project written by Add.
  static std::string ModuleOf(const std::string& name);

  std::unique_ptr<TaskBench> bench;
};

class MotionTaskRig {
 public:
  explicit MotionTaskRig(int type = kProgramArmType, bool track = false);
  ~MotionTaskRig();

  // Makes the fakes and the task manager peers of the motion task and the fakes peers of
  // the manager; `skip` leaves one out (of both). Collision detection is the motion
  // task's own: its fake is left out.
  void Connect(const std::string& skip = std::string());
  bool Configure() { return manager->configure() && motion->configure(); }
  // Everything a program start asks for: motors on, joints measured inside their limits.
  void ReadyToStart();
  // The motion planner's attributes as the test sets them.
  void SetPlannerState(int state);
  std::vector<std::string> Alarms() { return robot.Alarms(); }

  RobotRig robot;
  ControllerFakes fakes;
  std::unique_ptr<TaskManager> manager;
  MotionTask* motion = nullptr;  // owned by the manager
};

}  // namespace test
}  // namespace varnos
