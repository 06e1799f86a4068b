#pragma once

// The connection of the SDK task program (the robot-language program the controller runs
// for the SDK motion commands; it connects from 127.0.0.1). Its text lines go straight to
// the SDK control task's answer slot.

#include <memory>

#include "robot_sdk/internal/conn.h"

namespace robot_api {

class ConnVk : public ThreadBase {
 public:
  explicit ConnVk(int fd);
  ~ConnVk() override;

  void SetDisconnectCallback(DisconnectCallback callback) { m_disconnect_callback = std::move(callback); }

  // The receive loop; when it ends the control task learns that no task program is
  // connected (unless a newer task program connection has replaced this one).
  void routine() override;

 private:
  int m_fd;
  std::unique_ptr<char[]> m_buffer;  // one receive
  LineCutter m_lines;
  DisconnectCallback m_disconnect_callback;
};

}  // namespace robot_api
