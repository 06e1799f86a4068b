#pragma once

// The components both SDK halves reach by name - the server's dispatcher on every frame and
// the control task on every command it carries out - with every operation either looks up.
// What they answer is set through their public fields, and what they were asked is counted
// there. The control task calls them from its own thread while the test sets and reads the
// fields, so answers and counts are atomic; attributes are plain values that the test sets
// before it sends the command that reads them.
//   "TaskManager": "control_mode"; "GetProgState", "ProgramEStop", "ProgramStop",
//                  "ProgramStartRespond", "PPToMainRespond"
//   "MotionTask": "task_running_state"; "IsRobotBusy", "PPToProgramMain", "LoadProject"
//   "SafetyPLCManager": "servo_conn_request"; "MotorOffResponse", "SequenceMotorOnResponse"
//   "SystemMonitor": "HasErrorLevelAlarm"
// Each side wires them under its own unit and controller.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <rtt/TaskContext.hpp>

#include "safety/operator_stops.h"

namespace varnos {
namespace test {
namespace sdk {

class TaskManager : public RTT::TaskContext {
 public:
  TaskManager() : RTT::TaskContext("TaskManager") {
    addAttribute("control_mode", control_mode);
    addOperation("GetProgState", &TaskManager::GetProgState, this);
    addOperation("ProgramEStop", &TaskManager::ProgramEStop, this);
    addOperation("ProgramStop", &TaskManager::ProgramStop, this);
    addOperation("ProgramStartRespond", &TaskManager::ProgramStartRespond, this);
    addOperation("PPToMainRespond", &TaskManager::PPToMainRespond, this);
  }
  int GetProgState() { return prog_state; }
  void ProgramEStop() { ++estops; }
  // Counts the stop; where `running_state` points at the motion task's state, the running
  // program also ends there unless `stop_fails`.
  void ProgramStop() {
    ++stops;
    if (running_state != nullptr && !stop_fails) *running_state = 0;
  }
  bool ProgramStartRespond() { return ++starts, start_result.load(); }
  int PPToMainRespond() { return ++pp_to_mains, pp_to_main_result.load(); }

  int control_mode = 1;
  int* running_state = nullptr;
  std::atomic<int> prog_state{0};
  std::atomic<bool> start_result{true}, stop_fails{false};
  std::atomic<int> pp_to_main_result{0};
  std::atomic<int> estops{0}, stops{0}, starts{0}, pp_to_mains{0};
};

class MotionTask : public RTT::TaskContext {
 public:
  MotionTask() : RTT::TaskContext("MotionTask") {
    addAttribute("task_running_state", task_running_state);
    addOperation("IsRobotBusy", &MotionTask::IsRobotBusy, this);
    addOperation("PPToProgramMain", &MotionTask::PPToProgramMain, this);
    addOperation("LoadProject", &MotionTask::LoadProject, this);
  }
  bool IsRobotBusy() { return busy; }
  int PPToProgramMain() { return ++pp_calls, pp_result.load(); }
  int LoadProject(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    loaded.push_back(path);
    return 0;
  }

  int task_running_state = 0;
  std::atomic<bool> busy{false};
  std::atomic<int> pp_calls{0}, pp_result{0};
  std::mutex mutex;  // guards `loaded`
  std::vector<std::string> loaded;
};

class SafetyPLC : public RTT::TaskContext {
 public:
  SafetyPLC() : RTT::TaskContext("SafetyPLCManager") {
    addAttribute("servo_conn_request", servo_conn_request);
    addOperation("MotorOffResponse", &SafetyPLC::MotorOffResponse, this);
    addOperation("SequenceMotorOnResponse", &SafetyPLC::SequenceMotorOnResponse, this);
  }
  bool MotorOffResponse() { return ++motor_offs, motor_off_result.load(); }
  bool SequenceMotorOnResponse(uint64_t ticket) {
    return !safety::OperatorStops::Since(ticket) && (++motor_ons, true);
  }

  bool servo_conn_request = false;
  std::atomic<bool> motor_off_result{true};
  std::atomic<int> motor_offs{0}, motor_ons{0};
};

class SystemMonitor : public RTT::TaskContext {
 public:
  SystemMonitor() : RTT::TaskContext("SystemMonitor") {
    addOperation("HasErrorLevelAlarm", &SystemMonitor::HasErrorLevelAlarm, this);
  }
  // `notified` is set once a caller passes `notify`.
  bool HasErrorLevelAlarm(bool notify) {
    if (notify) notified = true;
    return alarm;
  }
  std::atomic<bool> alarm{false}, notified{false};
};

}  // namespace sdk
}  // namespace test
}  // namespace varnos
