/*
 * Serves the line protocol with one accepting thread and one thread per client. AcceptLoop passes
 * each new socket to Serve, which cuts the byte stream into lines and sends back what Answer
 * returns for each. The pause flag and the unfinished batch live on Serve's stack, so one client's
 * PAUSE doesn't hold back another's writes. Recorded batches and requests are shared under
 * m_mutex, and m_changed wakes the waiting methods when a batch is added or a client leaves.
 */
#include "simx_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace simx {

namespace {
constexpr int kFirstHandle = 100;
constexpr int kPollMs = 20;
constexpr std::size_t kMaxLine = 512;
}  // namespace

TestServer::TestServer(const std::vector<std::string>& joint_names) {
  // Handles follow list order: {"a", "b"} gives a = 100, b = 101. A repeated name keeps the handle
  // of its last position. The map isn't changed after this, so client threads read it without the
  // lock.
  for (std::size_t i = 0; i < joint_names.size(); ++i) m_handles[joint_names[i]] = kFirstHandle + static_cast<int>(i);
  m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname below reads back which one.
  at.sin_port = 0;
  socklen_t length = sizeof(at);
  if (m_listen_fd < 0 || ::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 ||
      ::listen(m_listen_fd, 4) != 0 || ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
    if (m_listen_fd >= 0) ::close(m_listen_fd);
    throw std::runtime_error("simx test server: cannot listen");
  }
  m_port = ntohs(at.sin_port);
  m_acceptor = std::thread(&TestServer::AcceptLoop, this);
}

TestServer::~TestServer() {
  m_stop = true;
  // The acceptor is joined first because it appends to m_clients; only then is the vector stable
  // enough to walk.
  m_acceptor.join();
  for (std::thread& t : m_clients) t.join();
  ::close(m_listen_fd);
}

int TestServer::HandleOf(const std::string& name) const {
  const auto it = m_handles.find(name);
  return it == m_handles.end() ? -1 : it->second;
}

std::vector<TestServer::Batch> TestServer::Batches() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_batches;
}

std::size_t TestServer::BatchCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_batches.size();
}

bool TestServer::WaitBatches(std::size_t count, int timeout_ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return m_batches.size() >= count; });
}

bool TestServer::WaitNoConnection(int timeout_ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return m_open.load() == 0; });
}

std::vector<std::string> TestServer::Requests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

void TestServer::AcceptLoop() {
  while (!m_stop) {
    pollfd p{m_listen_fd, POLLIN, 0};
    // The timeout bounds how long a set m_stop goes unnoticed when no client connects.
    if (::poll(&p, 1, kPollMs) != 1) continue;
    const int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++m_open;
    ++m_accepted;
    m_clients.emplace_back(&TestServer::Serve, this, fd);
  }
}

void TestServer::Serve(int fd) {
  std::string pending;
  bool paused = false;
  Batch batch;
  while (!m_stop) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kPollMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    char buffer[256];
    const ssize_t n = ready < 0 ? -1 : ::recv(fd, buffer, sizeof(buffer), 0);
    // 0 means the peer closed, -1 a failed poll or recv. A batch still paused is dropped with the
    // connection.
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    bool broken = false;
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      const std::string reply = Answer(line, paused, batch) + "\n";
      if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) broken = true;
    }
    // Complete lines are already removed, so the limit applies to the unfinished rest: 512 bytes
    // may wait for their newline, 513 end the connection.
    if (broken || pending.size() > kMaxLine) break;
  }
  ::close(fd);
  std::lock_guard<std::mutex> lock(m_mutex);
  // Lowered under the mutex so that WaitNoConnection can't miss the wake-up between its test and
  // its wait.
  --m_open;
  m_changed.notify_all();
}

std::string TestServer::Answer(const std::string& request, bool& paused, Batch& pending) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(request);
  }
  const std::size_t space = request.find(' ');
  const std::string verb = request.substr(0, space);
  const std::string rest = space == std::string::npos ? std::string() : request.substr(space + 1);
  if (verb == "HANDLE") {
    const int handle = HandleOf(rest);
    return handle < 0 ? "ERR" : "OK " + std::to_string(handle);
  }
  if (verb == "PING") {
    // Sleeps in this client's thread without holding m_mutex, so other clients are still answered.
    if (m_ping_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_ping_delay_ms.load()));
    return "OK";
  }
  if (verb == "SYNC") return m_fail_sync ? "ERR" : "OK";
  if (verb == "PAUSE") {
    const bool open = rest == "1";
    // Only a change from paused to not paused records the batch, and an empty one isn't recorded.
    // A second "PAUSE 1" discards the writes collected so far.
    if (paused && !open && !pending.empty()) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_batches.push_back(pending);
      m_changed.notify_all();
    }
    pending.clear();
    paused = open;
    return "OK";
  }
  if (verb == "SETPOS") {
    char* end = nullptr;
    const long handle = std::strtol(rest.c_str(), &end, 10);
    const float value = std::strtof(end, nullptr);
    bool known = false;
    for (const auto& h : m_handles) known = known || h.second == handle;
    if (!known || m_fail_writes) return "ERR";
    if (paused) {
      pending.emplace_back(static_cast<int>(handle), value);
    } else {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_batches.push_back(Batch{{static_cast<int>(handle), value}});
      m_changed.notify_all();
    }
    return "OK";
  }
  return "ERR";
}

}  // namespace simx
