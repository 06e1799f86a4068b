#pragma once

// The SDK server's front end and command dispatcher. RobotSDK starts the transport once
// and registers MsgIncoming, which turns each request frame into an immediate action with
// an immediate reply, or into a message queued to the SDK control task (motor on and off,
// the tool update and the motion commands), which replies when it has carried it out.
//
// The dispatcher keeps no state between frames: every peer operation and attribute is
// looked up by name for every frame, so components that start later are found.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace RTT {
class TaskContext;
}
class SdkMsgControlTask;

namespace robot_sdk {

// SDK signal record: payload of MSG_GET_SIGNAL and MSG_SET_SIGNAL.
#pragma pack(push, 4)
struct SignalRecord {
  char name[80];  // zero-padded; the name ends at the first zero byte
  int32_t value;
};
// SDK position record: reply of MSG_GET_POSITION.
struct PositionRecord {
  double joint_deg[6];
  double x, y, z;
  double q1, q2, q3, q4;
  double a, b, c;
};
#pragma pack(pop)
static_assert(sizeof(SignalRecord) == 84, "SDK signal record is 84 bytes");
static_assert(sizeof(PositionRecord) == 128, "SDK position record is 128 bytes");

// Error text of MSG_PROGRAM_START outside automatic mode or motors on.
constexpr const char* kWrongModeText = "Incorrect operating mode or robot state";

// What the dispatcher needs of the process; start-up uses the defaults, tests replace them.
struct SdkHost {
  // The active mechanical unit: the peers are found through it. Null: none.
  std::function<RTT::TaskContext*()> unit;
  // The top-level controller "RobotController".
  std::function<RTT::TaskContext*()> controller;
  // The SDK control task that queued commands go to.
  std::function<SdkMsgControlTask*()> task;
  // Sends pendant notification 124 (clear alarm); false when no pendant got it.
  std::function<bool()> notify_clear_alarm;
  // Forgets the SDK client connections (MSG_RELEASE).
  std::function<void()> release_connections;
};

// The process-wide host (filled with the defaults at first use).
SdkHost& Host();

}  // namespace robot_sdk

class RobotSDK {
 public:
  static RobotSDK* Instance();
  ~RobotSDK();

  // Sets the server's message callback (once); true. Listen() then lets clients in.
  bool Init();
  // Opens the listening socket and starts the listener unless both are done; true when
  // the server listens, false (logged) when the socket cannot be set up (its port taken,
  // say: a later call tries again). The port the server took goes to the SDK task
  // program.
  bool Listen();
  bool Listening() const { return m_listening.load(); }

 private:
  RobotSDK() = default;
  bool m_started = false;
  std::atomic<bool> m_listening{false};
  std::mutex m_listen_mutex;
};

// The message callback: one whole request frame of `len` bytes from the client `fd`.
void MsgIncoming(int fd, void* frame, int len);
