#pragma once

// The SDK server's transport: a TCP listener that gives every accepted peer a receive
// thread of its own. A peer at 127.0.0.1 is the SDK task program (ConnVk: text lines to
// the SDK control task); every other peer is an SDK client (Conn: request frames to the
// message callback).

#include <atomic>
#include <map>
#include <mutex>

#include "robot_sdk/internal/conn.h"
#include "robot_sdk/internal/conn_vk.h"

namespace robot_api {

class ConnMgr {
 public:
  static constexpr int kDefaultPort = 50502;

  // Process-wide, created on first use and never destroyed.
  static ConnMgr* GetInstance();

  // The SDK port: 50502, or VARNOS_SDK_PORT when that is set to 0..65535 (0: a free port
  // the system picks; Port() tells which).
  static int ConfiguredPort();
  // Opens the listening socket on ConfiguredPort(). 0 on success; -1 socket, -2 bind, -3
  // listen, -4 SO_REUSEADDR failed.
  int Init();
  // Starts the detached listener thread "svr_listener"; -1 when not initialised or
  // already listening, 0 otherwise.
  int Accept();
  // Forgets the SDK client connections (they stay open and served), after printing the
  // sizes of both maps.
  void Reset();
  // Forgets every connection and the message callback (existing connections keep theirs).
  void Release();
  // Disconnect callbacks: drop the entry of `fd`, logged as one line.
  void EraseItem(int fd);
  void EraseVKItem(int fd);

  void SetMsgCallback(MsgCallback callback);
  // The port the listening socket is bound to; 0 before a successful Init.
  int Port() const { return m_port.load(); }
  // Number of listed connections (SDK clients, task program).
  size_t ClientCount();
  size_t TaskProgramCount();

 private:
  ConnMgr() = default;
  void ListenerLoop();
  void AcceptOne();
  // Closes the listening socket after a failed step of Init.
  int FailInit(int result);

  std::mutex m_con_mutex;
  std::map<int, Conn*> m_con;  // not owned: a connection deletes itself when its thread ends
  std::mutex m_vk_con_mutex;
  std::map<int, ConnVk*> m_vk_con;
  int m_listen_fd = -1;
  std::atomic<int> m_port{0};  // written by the listener when it binds anew
  bool m_initialised = false;
  bool m_listening = false;
  std::mutex m_callback_mutex;
  MsgCallback m_msg_callback = nullptr;
};

}  // namespace robot_api
