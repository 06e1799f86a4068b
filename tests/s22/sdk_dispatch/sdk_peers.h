#pragma once

// Stand-ins for the components the SDK dispatcher reaches by name, with the operations and
// attributes it looks up on every frame, driven through their public fields:
//   unit "robot": "robot_state"; peers "MotionTask", "RobotController", "SafetyPLCManager"
//   "MotionTask": "task_running_state", "IsRobotBusy"; peer "TaskManager"
//   "TaskManager": "control_mode", "ProgramEStop", "ProgramStartRespond", "PPToMainRespond",
//                  "ProgramStop"
//   "RobotController": "active_robot_name"; peers "SystemMonitor", "TaskManager",
//                      "IOSignalMonitor" and the unit
// A test leaves a member out by removing the peer (removePeer).

#include <map>
#include <string>

#include <rtt/TaskContext.hpp>

#include "database/formatter/json_formatter.h"

namespace varnos {
namespace test {
namespace sdk {

class TaskManager : public RTT::TaskContext {
 public:
  TaskManager() : RTT::TaskContext("TaskManager") {
    addAttribute("control_mode", control_mode);
    addOperation("ProgramEStop", &TaskManager::ProgramEStop, this, RTT::ClientThread);
    addOperation("ProgramStartRespond", &TaskManager::ProgramStartRespond, this, RTT::ClientThread);
    addOperation("PPToMainRespond", &TaskManager::PPToMainRespond, this, RTT::ClientThread);
    addOperation("ProgramStop", &TaskManager::ProgramStop, this, RTT::ClientThread);
  }
  void ProgramEStop() { ++estops; }
  bool ProgramStartRespond() { return ++starts, start_result; }
  int PPToMainRespond() { return ++pp_to_mains, pp_to_main_result; }
  // Stops the running program unless `stop_fails`.
  void ProgramStop() {
    ++stops;
    if (!stop_fails) *running_state = 0;
  }

  int control_mode = 1;
  bool start_result = true;
  int pp_to_main_result = 0;
  bool stop_fails = false;
  int* running_state = nullptr;
  int estops = 0, starts = 0, pp_to_mains = 0, stops = 0;
};

class MotionTask : public RTT::TaskContext {
 public:
  MotionTask() : RTT::TaskContext("MotionTask") {
    addAttribute("task_running_state", task_running_state);
    addOperation("IsRobotBusy", &MotionTask::IsRobotBusy, this, RTT::ClientThread);
  }
  bool IsRobotBusy() { return busy; }
  int task_running_state = 0;
  bool busy = false;
};

class SystemMonitor : public RTT::TaskContext {
 public:
  SystemMonitor() : RTT::TaskContext("SystemMonitor") {
    addOperation("HasErrorLevelAlarm", &SystemMonitor::HasErrorLevelAlarm, this, RTT::ClientThread);
  }
  bool HasErrorLevelAlarm(bool notify) { return notified |= notify, alarm; }
  bool alarm = false;
  bool notified = false;
};

class SafetyPLC : public RTT::TaskContext {
 public:
  SafetyPLC() : RTT::TaskContext("SafetyPLCManager") {
    addOperation("MotorOffResponse", &SafetyPLC::MotorOffResponse, this, RTT::ClientThread);
  }
  bool MotorOffResponse() { return ++motor_offs, motor_off_result; }
  bool motor_off_result = true;
  int motor_offs = 0;
};

class Signals : public RTT::TaskContext {
 public:
  Signals() : RTT::TaskContext("IOSignalMonitor") {
    addOperation("GetIOSignalValueByName", &Signals::Get, this, RTT::ClientThread);
    addOperation("SetIOSignalValueByName", &Signals::Set, this, RTT::ClientThread);
  }
  int Get(std::string& name) { return values.count(name) ? values[name] : -1; }
  bool Set(std::string& name, int value) {
    if (!values.count(name)) return false;
    values[name] = value;
    return true;
  }
  std::map<std::string, int> values;
};

class Unit : public RTT::TaskContext {
 public:
  Unit() : RTT::TaskContext("robot") {
    addAttribute("robot_state", robot_state);
    addOperation("GetPosition", &Unit::GetPosition, this, RTT::ClientThread);
  }
  bool GetPosition(Position& out) {
    out = position;
    return position_readable;
  }
  int robot_state = 2;
  Position position;
  bool position_readable = true;
};

class Controller : public RTT::TaskContext {
 public:
  Controller() : RTT::TaskContext("RobotController") { addAttribute("active_robot_name", active_robot_name); }
  std::string active_robot_name = "robot";
};

// The whole set, wired as in the running controller.
struct Peers {
  Peers() {
    task_manager.running_state = &motion_task.task_running_state;
    unit.addPeer(&motion_task);
    unit.addPeer(&controller);
    unit.addPeer(&safety);
    motion_task.addPeer(&task_manager);
    controller.addPeer(&monitor);
    controller.addPeer(&task_manager);
    controller.addPeer(&signals);
    controller.addPeer(&unit);
  }
  Unit unit;
  MotionTask motion_task;
  TaskManager task_manager;
  SystemMonitor monitor;
  SafetyPLC safety;
  Signals signals;
  Controller controller;
};

}  // namespace sdk
}  // namespace test
}  // namespace varnos
