/*
 * Opens the listening TCP socket, accepts peers on one detached thread and gives each peer a
 * connection object with its own receive thread. Init has to succeed before Accept starts the
 * loop; when accepting fails, the loop closes the socket and runs Init again itself. The two maps
 * list connections by descriptor without owning them: an entry goes in before the thread starts
 * and comes out through the disconnect callback. Each map and the message callback have a mutex of
 * their own, and no method holds two of them at once.
 */
#include "robot_sdk/internal/conn_mgr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <thread>

#include <glog/logging.h>

#include "robot_sdk/sdk_control_task.h"

namespace robot_api {

namespace {

constexpr int kBacklog = 10;
constexpr auto kAcceptPause = std::chrono::microseconds(10);
// Keeps the listener from spinning while the socket cannot be reopened.
constexpr auto kRetryPause = std::chrono::seconds(1);

}  // namespace

int ConnMgr::ConfiguredPort() {
  const char* setting = std::getenv("VARNOS_SDK_PORT");
  if (setting == nullptr) return kDefaultPort;
  char* end = nullptr;
  const long port = std::strtol(setting, &end, 10);
  // The whole text must be a number: "600x" stops at the x and gives the default, as does 70000. A
  // value too large for long is clamped by strtol and then fails the range test.
  if (end == setting || *end != '\0' || port < 0 || port > 65535) {
    LOG(WARNING) << "VARNOS_SDK_PORT \"" << setting << "\" is no port: the SDK server uses " << kDefaultPort;
    return kDefaultPort;
  }
  return static_cast<int>(port);
}

ConnMgr* ConnMgr::GetInstance() {
  static ConnMgr* instance = new ConnMgr();  // lives as long as the process
  return instance;
}

// Leaves m_listen_fd at -1, so the next accept in the listener loop fails and leads to another
// Init. Reset also drops the SDK client entries here.
int ConnMgr::FailInit(int result) {
  Reset();
  ::close(m_listen_fd);
  m_listen_fd = -1;
  return result;
}

int ConnMgr::Init() {
  m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listen_fd < 0) {
    std::printf("create socket error: %s(errno: %d)\n", std::strerror(errno), errno);
    return -1;
  }
  const int on = 1;
  // Lets the port be bound again while connections of an earlier listener are still in TIME_WAIT.
  if (::setsockopt(m_listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) return FailInit(-4);
  ::setsockopt(m_listen_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(ConfiguredPort()));
  if (::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    std::printf("bind socket error: %s(errno: %d)\n", std::strerror(errno), errno);
    return FailInit(-2);
  }
  if (::listen(m_listen_fd, kBacklog) != 0) {
    std::printf("listen socket error: %s(errno: %d)\n", std::strerror(errno), errno);
    return FailInit(-3);
  }
  // With port 0 configured the system picks the port at bind, so the real number has to be read
  // back from the socket.
  socklen_t size = sizeof(address);
  ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&address), &size);
  m_port = ntohs(address.sin_port);
  SdkMsgControlTask::Instance()->SetServerPort(m_port);
  LOG(INFO) << "SDK server listens on port " << m_port;
  m_initialised = true;
  return 0;
}

int ConnMgr::Accept() {
  if (!m_initialised || m_listening) return -1;
  // The thread is never joined; it may use `this` because the instance is never destroyed.
  std::thread([this] {
    pthread_setname_np(pthread_self(), "svr_listener");
    ListenerLoop();
  }).detach();
  m_listening = true;
  return 0;
}

void ConnMgr::ListenerLoop() {
  for (;;) {
    // An exception leaving the thread function would end the whole process, so it stops here and
    // accepting goes on.
    try {
      AcceptOne();
    } catch (const std::exception& e) {
      std::cout << e.what() << ", line:" << 169 << std::endl;
    } catch (...) {
      std::cout << "线程运行发生未知错误，请重新连接" << std::endl;
    }
  }
}

void ConnMgr::AcceptOne() {
  sockaddr_in peer{};
  socklen_t size = sizeof(peer);
  const int fd = ::accept4(m_listen_fd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
  if (m_listen_fd < 0) LOG(ERROR) << "accept failed! listen fd:" << m_listen_fd;
  if (fd < 0) {
    LOG(INFO) << "accept error : " << errno;
    if (m_listen_fd >= 0) ::close(m_listen_fd);
    m_listen_fd = -1;
    Init();
    std::this_thread::sleep_for(kRetryPause);
    return;
  }
  std::this_thread::sleep_for(kAcceptPause);
  if (peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
    SdkMsgControlTask* task = SdkMsgControlTask::Instance();
    // Recorded before the thread runs, because ConnVk::routine compares its descriptor with this
    // one when it ends to decide whether the shut-down flag is raised.
    task->SetVkSocket(fd);
    task->SetShutDownFlag(false);
    ConnVk* connection = new ConnVk(fd);
    connection->SetDisconnectCallback([this](int closing) { EraseVKItem(closing); });
    {
      std::lock_guard<std::mutex> lock(m_vk_con_mutex);
      m_vk_con[fd] = connection;
    }
    LOG(INFO) << "SDK task program connected on fd " << fd << " (" << TaskProgramCount() << " connections)";
    // On success the object belongs to its thread, which may already have deleted it, so it is not
    // touched again. On failure it is still owned here, and routine will never raise the flag.
    if (connection->runflow() != 0) {
      // Never left registered and unserved: the connection is closed at once.
      CloseConnection(fd, [this, task](int closing) {
        EraseVKItem(closing);
        if (task->GetVkSocket() == closing) task->SetShutDownFlag(true);
      });
      delete connection;
    }
    return;
  }
  Conn* connection = new Conn(fd);
  {
    std::lock_guard<std::mutex> lock(m_callback_mutex);
    connection->SetMsgCallback(m_msg_callback);
  }
  connection->SetDisconnectCallback([this](int closing) { EraseItem(closing); });
  {
    // Listed before runflow: a client that leaves at once must find its entry to erase, or a dead
    // pointer would stay in the map.
    std::lock_guard<std::mutex> lock(m_con_mutex);
    m_con[fd] = connection;
  }
  LOG(INFO) << "SDK client connected on fd " << fd << " (" << ClientCount() << " SDK clients)";
  if (connection->runflow() != 0) {
    CloseConnection(fd, [this](int closing) { EraseItem(closing); });
    delete connection;
  }
}

void ConnMgr::Reset() {
  size_t clients = 0;
  {
    std::lock_guard<std::mutex> lock(m_con_mutex);
    clients = m_con.size();
  }
  std::cout << "_con size : " << clients << "  _vk_con size : " << TaskProgramCount() << std::flush;
  std::lock_guard<std::mutex> lock(m_con_mutex);
  m_con.clear();
}

void ConnMgr::Release() {
  LOG(INFO) << "ConnMgr::Release";
  {
    std::lock_guard<std::mutex> lock(m_con_mutex);
    m_con.clear();
  }
  {
    std::lock_guard<std::mutex> lock(m_vk_con_mutex);
    m_vk_con.clear();
  }
  SetMsgCallback(nullptr);
}

// A connection's coming and going is one log line each: a listing of every connection
// at each of them filled the console (200 clients: 20,000 lines).
void ConnMgr::EraseItem(int fd) {
  // Called before the map is locked, so the control task is never entered with m_con_mutex held.
  SdkMsgControlTask::Instance()->ForgetClient(fd);
  std::lock_guard<std::mutex> lock(m_con_mutex);
  const size_t before = m_con.size();
  m_con.erase(fd);
  LOG(INFO) << "enter connmgr::EtaseItem : " << before << ", SDK client on fd " << fd << " closed (" << m_con.size()
            << " SDK clients)";
}

void ConnMgr::EraseVKItem(int fd) {
  std::lock_guard<std::mutex> lock(m_vk_con_mutex);
  const size_t before = m_vk_con.size();
  m_vk_con.erase(fd);
  LOG(INFO) << "enter connmgr::EraseVKItem : " << before << ", SDK task program on fd " << fd << " closed ("
            << m_vk_con.size() << " connections)";
}

void ConnMgr::SetMsgCallback(MsgCallback callback) {
  std::lock_guard<std::mutex> lock(m_callback_mutex);
  m_msg_callback = callback;
}

// Not to be called with m_con_mutex held, since std::mutex cannot be locked twice by one thread.
size_t ConnMgr::ClientCount() {
  std::lock_guard<std::mutex> lock(m_con_mutex);
  return m_con.size();
}

size_t ConnMgr::TaskProgramCount() {
  std::lock_guard<std::mutex> lock(m_vk_con_mutex);
  return m_vk_con.size();
}

}  // namespace robot_api
