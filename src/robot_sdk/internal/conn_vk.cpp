#include "robot_sdk/internal/conn_vk.h"

#include <cxxabi.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include <glog/logging.h>

#include "robot_sdk/sdk_control_task.h"

namespace robot_api {

namespace {

constexpr auto kQueuePause = std::chrono::microseconds(10);

}  // namespace

ConnVk::ConnVk(int fd) : m_fd(fd), m_buffer(new char[LineCutter::kReceiveSize]) {}

ConnVk::~ConnVk() { LOG(INFO) << "ConnVk::~ConnVk():" << m_fd; }

void ConnVk::routine() {
  // "ConnVk" and a long thread id pass the platform's 15 characters: the name is then kept.
  pthread_setname_np(pthread_self(), ("ConnVk" + std::to_string(GetTid())).c_str());
  std::cout << "vk 一个新的客户端！线程id：" << GetTid() << std::endl;
  SdkMsgControlTask* task = SdkMsgControlTask::Instance();
  while (m_fd >= 0) {
    std::memset(m_buffer.get(), 0, LineCutter::kReceiveSize);
    const ssize_t received = ::recv(m_fd, m_buffer.get(), LineCutter::kReceiveSize, 0);
    if (received > 0) {
      std::this_thread::sleep_for(kQueuePause);
      try {
        m_lines.Feed(m_buffer.get(), static_cast<int>(received),
                     [task](const std::string& line) { task->EnQueueVKControlTask(line); });
      } catch (abi::__forced_unwind&) {
        throw;  // the thread is being cancelled: its cleanup must run
      } catch (...) {
        std::cout << "TCP数据接收发生故障2！" << std::endl;
      }
      continue;
    }
    if (received == 0) LOG(INFO) << " vk conn routine size n:: " << 0;
    if (received < 0 && errno == EINTR) continue;
    break;
  }
  const int fd = m_fd;
  CloseConnection(fd, [this, task](int closing) {
    if (m_disconnect_callback) m_disconnect_callback(closing);
    // Only the recorded task program connection ends the task program's presence.
    if (task->GetVkSocket() == closing) task->SetShutDownFlag(true);
  });
  m_fd = -1;
}

}  // namespace robot_api
