#pragma once

// Stand-ins for the components the SDK dispatcher reaches by name (those it shares with the
// control task from support/fake_sdk_peers.h), with the operations and attributes it looks up
// on every frame, driven through their public fields:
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
#include "support/fake_sdk_peers.h"

namespace varnos {
namespace test {
namespace sdk {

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
