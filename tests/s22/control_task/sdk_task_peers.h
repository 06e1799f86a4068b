#pragma once

// The components the SDK control task binds, with what they answer set by the test, and
// a socket pair standing in for the SDK task program's connection.

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <rtt/TaskContext.hpp>

#include "robot_sdk/sdk_control_task.h"

namespace varnos {
namespace test {
namespace sdk {

class TaskManager : public RTT::TaskContext {
 public:
  TaskManager() : RTT::TaskContext("TaskManager") {
    addAttribute("control_mode", control_mode);
    addOperation("GetProgState", &TaskManager::GetProgState, this);
    addOperation("ProgramStop", &TaskManager::ProgramStop, this);
    addOperation("ProgramStartRespond", &TaskManager::ProgramStartRespond, this);
  }
  int GetProgState() { return prog_state; }
  void ProgramStop() { ++stops; }
  bool ProgramStartRespond() { return ++starts, start_result.load(); }

  int control_mode = 1;
  std::atomic<int> prog_state{0};
  std::atomic<int> stops{0}, starts{0};
  std::atomic<bool> start_result{true};
};

class MotionTask : public RTT::TaskContext {
 public:
  MotionTask() : RTT::TaskContext("MotionTask") {
    addAttribute("task_running_state", task_running_state);
    addOperation("PPToProgramMain", &MotionTask::PPToProgramMain, this);
    addOperation("IsRobotBusy", &MotionTask::IsRobotBusy, this);
    addOperation("LoadProject", &MotionTask::LoadProject, this);
  }
  int PPToProgramMain() { return ++pp_calls, pp_result.load(); }
  bool IsRobotBusy() { return busy; }
  int LoadProject(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    loaded.push_back(path);
    return 0;
  }

  int task_running_state = 2;
  std::atomic<int> pp_calls{0}, pp_result{0};
  std::atomic<bool> busy{false};
  std::mutex mutex;
  std::vector<std::string> loaded;
};

class SafetyPlc : public RTT::TaskContext {
 public:
  SafetyPlc() : RTT::TaskContext("SafetyPLCManager") {
    addAttribute("servo_conn_request", servo_conn_request);
    addOperation("MotorOffResponse", &SafetyPlc::MotorOffResponse, this);
    addOperation("MotorOnInstructResponse", &SafetyPlc::MotorOnInstructResponse, this);
  }
  bool MotorOffResponse() { return ++motor_offs, motor_off_result.load(); }
  bool MotorOnInstructResponse() { return ++motor_ons, true; }

  bool servo_conn_request = false;
  std::atomic<int> motor_offs{0}, motor_ons{0};
  std::atomic<bool> motor_off_result{true};
};

class SystemMonitor : public RTT::TaskContext {
 public:
  SystemMonitor() : RTT::TaskContext("SystemMonitor") {
    addOperation("HasErrorLevelAlarm", &SystemMonitor::HasErrorLevelAlarm, this);
  }
  bool HasErrorLevelAlarm(bool) { return error_alarm; }
  std::atomic<bool> error_alarm{false};
};

// The active unit with its peers, and the top-level controller with its task manager.
struct Peers {
  Peers() : unit("Robot"), controller("RobotController") {
    unit.addAttribute("robot_state", robot_state);
    unit.addPeer(&motion);
    unit.addPeer(&splc);
    unit.addPeer(&controller);
    motion.addPeer(&manager);
    controller.addPeer(&manager);
    controller.addPeer(&monitor);
  }
  RTT::TaskContext unit;
  RTT::TaskContext controller;
  TaskManager manager;
  MotionTask motion;
  SafetyPlc splc;
  SystemMonitor monitor;
  int robot_state = 2;
};

// One reply as the SDK client would receive it.
struct Reply {
  int fd;
  uint32_t id;
  uint32_t status;
  std::string payload;
};

class Replies {
 public:
  SdkMsgControlTask::Responder Sink() {
    return [this](int fd, uint32_t id, uint32_t status, const void* payload, int length) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_replies.push_back({fd, id, status, std::string(static_cast<const char*>(payload), length > 0 ? length : 0)});
      return true;
    };
  }
  std::vector<Reply> All() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_replies;
  }
  size_t Count() { return All().size(); }

 private:
  std::mutex m_mutex;
  std::vector<Reply> m_replies;
};

// Both ends of a stream socket pair: `task` is the controller's end (the recorded task
// program socket), `program` the SDK task program's.
struct ProgramLink {
  ProgramLink() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
      task = fds[0];
      program = fds[1];
    }
  }
  ~ProgramLink() {
    if (task >= 0) ::close(task);
    if (program >= 0) ::close(program);
  }
  // Everything the controller sent so far (waits up to `ms` for the first byte).
  std::string Read(int ms = 2000);
  // The CR-terminated lines sent so far, without their CR.
  std::vector<std::string> Lines(int ms = 2000) { return Split(Read(ms)); }
  // CR-terminated lines without their CR; an unterminated rest is a line too.
  static std::vector<std::string> Split(const std::string& text);

  int task = -1;
  int program = -1;
};

}  // namespace sdk
}  // namespace test
}  // namespace varnos
