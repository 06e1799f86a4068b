#pragma once

// The teach-pendant (HMI) server, as far as the foundation needs it: whether a main
// pendant client is connected and the unsolicited notifications pushed to it. The
// server itself (TCP port 5050, commands and replies) completes this class.

namespace hmi {

// Notification ids and payload limit of the pendant protocol used by the foundation.
constexpr unsigned short HMI_SEND_SYSTEM_STATE = 8;
// Arguments of HMI_SEND_SYSTEM_STATE: robot state (int32), program state and cause
// (2 x int32), alarm text ("<row id>$<code>$<source>$<argument>").
constexpr unsigned short kSystemStateRobot = 0;
constexpr unsigned short kSystemStateProgram = 1;
constexpr unsigned short kSystemStateAlarmText = 2;
constexpr unsigned short RC_NOTIFY_PP_REFRESH = 150;
constexpr unsigned short RC_NOTIFY_ERROR_LEVEL_ALARM = 294;
constexpr int kMaxNotificationPayload = 4086;

}  // namespace hmi

class RobotServer {
 public:
  static RobotServer* GetInstance();
  virtual ~RobotServer() {}

  // True when a main pendant client is connected and its socket is open.
  virtual bool IsMainClientValid();
  // Sends notification `id` with `argument` and `length` payload bytes to the main
  // client; false (dropped) without one, for a negative length or one above
  // hmi::kMaxNotificationPayload.
  virtual bool SendCommand(unsigned short id, unsigned short argument, const char* payload, int length);

 protected:
  RobotServer() {}
};
