#pragma once

// The components the SDK control task binds (support/fake_sdk_peers.h) wired under the active
// unit and the top-level controller, the replies it sends, and a socket pair standing in for
// the SDK task program's connection.

#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include <rtt/TaskContext.hpp>

#include "robot_sdk/sdk_control_task.h"
#include "support/fake_sdk_peers.h"

namespace varnos {
namespace test {
namespace sdk {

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
    motion.task_running_state = 2;
  }
  RTT::TaskContext unit;
  RTT::TaskContext controller;
  TaskManager manager;
  MotionTask motion;
  SafetyPLC splc;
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
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies.clear();
  }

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
