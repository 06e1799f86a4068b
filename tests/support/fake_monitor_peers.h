/*
 * Stands in for the six components around the monitor by answering calls from preset fields and
 * counting what is asked. Values flow one way: the test sets a field, and an operation or
 * attribute hands it to the monitor. Commands such as a reset or stop come back as counters or a
 * list for the test to check. No command changes an answer, so a reaction of the plant has to be
 * played by the test between two cycles.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include <rtt/TaskContext.hpp>

// Peers of the "SystemMonitor" component with the operations and attributes it binds,
// driven by the test through their public fields. Single-threaded use: the test steps
// the monitor's cycle by hand.
namespace varnos {
namespace test {

// Shares its name with the class in `varnos::test::io`; the differing namespace keeps the two
// apart when one test includes both headers.
class FakeHardware : public RTT::TaskContext {
 public:
  FakeHardware() : RTT::TaskContext("HardwareComponent") {
    addOperation("AllDevsOperational", &FakeHardware::AllDevsOperational, this);
    addOperation("RestartEthercatBus", &FakeHardware::RestartEthercatBus, this);
    addOperation("SendCommand", &FakeHardware::SendCommand, this);
    addOperation("IsDevSysNormal", &FakeHardware::IsDevSysNormal, this);
    addOperation("GetAlarmListInfo", &FakeHardware::GetAlarmListInfo, this);
    addOperation("GetDevSysState", &FakeHardware::GetDevSysState, this);
    addOperation("MotorOff", &FakeHardware::MotorOff, this);
  }
  bool AllDevsOperational() { return operational; }
  int RestartEthercatBus() { return ++bus_restarts, 0; }
  // Keeps order and duplicates: commands 3, 3, 5 leave three entries. The result is 0 for each
  // command.
  int SendCommand(unsigned int command) { return commands.push_back(command), 0; }
  bool IsDevSysNormal() { return normal; }
  int GetAlarmListInfo(std::map<std::string, std::string>& out) {
    ++alarm_list_calls;
    // Replaces the caller's whole map, so entries from an earlier call vanish and an empty
    // `alarm_list` empties it.
    out = alarm_list;
    return 0;
  }
  int GetDevSysState(unsigned int& state) {
    ++dev_state_calls;
    state = dev_state;
    return 0;
  }
  int MotorOff() { return ++motor_offs, 0; }

  // Stays as set even after `RestartEthercatBus`, which only counts; a test of a recovery sets it
  // back to true itself.
  bool operational = true;
  bool normal = true;
  unsigned int dev_state = 1001;
  std::map<std::string, std::string> alarm_list;
  int bus_restarts = 0;
  std::vector<unsigned int> commands;
  int alarm_list_calls = 0;
  int dev_state_calls = 0;
  int motor_offs = 0;
};

class FakeTaskManager : public RTT::TaskContext {
 public:
  FakeTaskManager() : RTT::TaskContext("TaskManager") {
    addOperation("ProgramResetForAllTasks", &FakeTaskManager::ProgramResetForAllTasks, this);
    addOperation("StopAllNormalTasks", &FakeTaskManager::StopAllNormalTasks, this);
    addOperation("ProgramEStop", &FakeTaskManager::ProgramEStop, this);
    addOperation("GetProgState", &FakeTaskManager::GetProgState, this);
    addOperation("GetProgStatusCause", &FakeTaskManager::GetProgStatusCause, this);
  }
  int ProgramResetForAllTasks() { return ++resets, 0; }
  void StopAllNormalTasks() { ++stops; }
  void ProgramEStop() { ++estops; }
  int GetProgState() { return prog_state; }
  int GetProgStatusCause() { return cause; }

  // Unaffected by the stop and reset operations below, so a program that halts must be shown by
  // changing this value.
  int prog_state = 0;
  int cause = 0;
  int resets = 0;
  int stops = 0;
  int estops = 0;
};

class FakePlanner : public RTT::TaskContext {
 public:
  FakePlanner() : RTT::TaskContext("MotionPlanner") {
    addOperation("ResetMove", &FakePlanner::ResetMove, this);
    // Binds the field by reference: a write through the attribute shows in the field and the
    // reverse.
    addAttribute("detect_collision_flag", detect_collision_flag);
  }
  void ResetMove() { ++resets; }

  bool detect_collision_flag = false;
  int resets = 0;
};

class FakeRobotController : public RTT::TaskContext {
 public:
  FakeRobotController() : RTT::TaskContext("RobotController") {
    addAttribute("active_robot_name", active_robot_name);
    addAttribute("mechType", mechType);
    addAttribute("simu_mode", simu_mode);
  }
  // Matches the component name `FakeRobot` registers, so a peer lookup by this name finds it;
  // changing one alone breaks that.
  std::string active_robot_name = "Robot";
  int mechType = 12;
  bool simu_mode = true;
};

class FakeRobot : public RTT::TaskContext {
 public:
  FakeRobot() : RTT::TaskContext("Robot") { addAttribute("robot_state", robot_state); }
  int robot_state = 1;
};

class FakeZeroForce : public RTT::TaskContext {
 public:
  FakeZeroForce() : RTT::TaskContext("ZeroForceController") { addAttribute("report_alarm_flag", report_alarm_flag); }
  bool report_alarm_flag = true;
};

}  // namespace test
}  // namespace varnos
