#include "robot_sdk/internal/conn.h"

#include <cxxabi.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <thread>

#include <glog/logging.h>

namespace robot_api {

namespace {

constexpr auto kClosePause = std::chrono::seconds(1);

}  // namespace

void CloseConnection(int fd, const DisconnectCallback& on_disconnect) {
  ::shutdown(fd, SHUT_RDWR);
  if (on_disconnect) on_disconnect(fd);
  ::close(fd);
}

Conn::Conn(int fd)
    : m_fd(fd), m_buffer(new unsigned char[FrameCutter::kReceiveSize]), m_frames(new FrameCutter()) {}

Conn::~Conn() { LOG(INFO) << "Conn::~Conn():" << m_fd; }

void Conn::Dispatch(unsigned char* frame, int size) {
  if (m_msg_callback == nullptr) return;  // released server: frames are read and dropped
  try {
    m_msg_callback(m_fd, frame, size);
  } catch (abi::__forced_unwind&) {
    throw;  // the thread is being cancelled: its cleanup must run
  } catch (...) {
    std::cout << "TCP数据接收发生故障2！" << std::endl;
  }
}

void Conn::routine() {
  // A name the platform refuses (more than 15 characters) is left as it is.
  pthread_setname_np(pthread_self(), ("conn_" + std::to_string(GetTid())).c_str());
  while (m_fd >= 0) {
    std::memset(m_buffer.get(), 0, FrameCutter::kReceiveSize);
    const ssize_t received = ::recv(m_fd, m_buffer.get(), FrameCutter::kReceiveSize, 0);
    if (received > 0) {
      const bool whole = m_frames->Feed(m_buffer.get(), static_cast<int>(received),
                                        [this](unsigned char* frame, int size) { Dispatch(frame, size); });
      if (whole) continue;
      LOG(WARNING) << "SDK client " << m_fd << " sent a frame length out of bounds: closing the connection";
      RobSDKSendResponse(m_fd, m_frames->BadId(), kSdkStatusFail, nullptr, 0);
    } else if (received == 0) {
      LOG(INFO) << "routine size n:: " << 0;
    } else if (errno == EINTR) {
      continue;
    }
    break;
  }
  CloseConnection(m_fd, m_disconnect_callback);
  m_fd = -1;
  std::this_thread::sleep_for(kClosePause);
}

}  // namespace robot_api
