#pragma once

// One SDK client connection and its receive thread: the stream is cut into request
// frames, each handed to the message callback on this thread, so the frames of one client
// are handled strictly one after another.

#include <functional>
#include <memory>

#include "robot_sdk/internal/stream_cutter.h"
#include "robot_sdk/internal/thread_base.h"

namespace robot_api {

// Receives one whole request frame: socket, frame bytes, frame size.
using MsgCallback = void (*)(int fd, void* frame, int size);
using DisconnectCallback = std::function<void(int fd)>;

class Conn : public ThreadBase {
 public:
  explicit Conn(int fd);
  ~Conn() override;

  // Set before the thread starts, never changed afterwards.
  void SetMsgCallback(MsgCallback callback) { m_msg_callback = callback; }
  void SetDisconnectCallback(DisconnectCallback callback) { m_disconnect_callback = std::move(callback); }

  // The receive loop; ends when the peer closes, a receive fails or a frame's length is
  // out of bounds (answered FAIL first).
  void routine() override;

  int Fd() const { return m_fd; }

 private:
  void Dispatch(unsigned char* frame, int size);

  int m_fd;
  std::unique_ptr<unsigned char[]> m_buffer;  // one receive
  std::unique_ptr<FrameCutter> m_frames;
  MsgCallback m_msg_callback = nullptr;
  DisconnectCallback m_disconnect_callback;
};

// Shuts the socket down, tells `on_disconnect` while the descriptor is still open (so
// its number cannot have been handed to a newer connection yet), then closes it.
void CloseConnection(int fd, const DisconnectCallback& on_disconnect);

}  // namespace robot_api
