/*
 * Gives tests both ends of a TCP connection: a peer that connects or adopts an accepted socket, a
 * listener that produces such sockets, and a picker of ports for servers under test. Reading goes
 * through ReadSome into one buffer, from which Receive cuts messages at the suffix; Swallow alone
 * reads past that buffer. End of file or a read error is remembered until Close, which resets the
 * peer for its next connection.
 */
#include "support/tcp_text_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/process_claim.h"

namespace varnos {
namespace test {

namespace {

// A signal restarts the poll with the full wait. A hang-up or socket error also counts as
// readable, so the recv that follows is what reports it.
bool WaitReadable(int fd, int wait_ms) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, wait_ms);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

sockaddr_in Loopback(int port, const std::string& ip = "127.0.0.1") {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

}  // namespace

bool TcpTextPeer::Connect(int port, const std::string& ip, int receive_buffer) {
  Close();
  m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Set before connect, because TCP settles the window scaling during the handshake.
  if (receive_buffer > 0) ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in a = Loopback(port, ip);
  if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    Close();
    return false;
  }
  return true;
}

// Takes ownership of the descriptor; the old connection and its unread bytes go first.
void TcpTextPeer::Adopt(int fd) {
  Close();
  m_fd = fd;
}

void TcpTextPeer::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_closed = false;
  m_buffer.clear();
}

bool TcpTextPeer::SendRaw(const std::string& bytes) {
  size_t sent = 0;
  while (m_fd >= 0 && sent < bytes.size()) {
    // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error return; SIGPIPE would end the test process.
    const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return m_fd >= 0;
}

bool TcpTextPeer::ReadSome(int wait_ms) {
  if (m_fd < 0 || m_closed || !WaitReadable(m_fd, wait_ms)) return false;
  char chunk[65536];
  const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
  if (n <= 0) {
    m_closed = true;
    return false;
  }
  m_buffer.append(chunk, static_cast<size_t>(n));
  return true;
}

bool TcpTextPeer::Receive(std::string& msg, int wait_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    // The buffer is searched before the clock is looked at, so a buffered message is returned even
    // with a wait of 0. If "a\rb\r" arrives in one read, this call gives "a" and the next gives
    // "b" without touching the socket.
    const size_t at = m_buffer.find(m_suffix);
    if (at != std::string::npos) {
      msg = m_buffer.substr(0, at);
      m_buffer.erase(0, at + m_suffix.size());
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) {
      if (std::chrono::steady_clock::now() >= end || m_closed || m_fd < 0) return false;
    }
  }
}

// The wait starts anew for each read: this ends after `wait_ms` of silence or at the close, and a
// steady sender prolongs it. Suffixes stay in the result.
std::string TcpTextPeer::Drain(int wait_ms) {
  while (ReadSome(wait_ms)) {
  }
  std::string all;
  all.swap(m_buffer);
  return all;
}

size_t TcpTextPeer::Swallow(size_t bytes, int wait_ms) {
  // Buffered bytes count first: with 4 buffered, Swallow(10) reads at most 6 more, and anything
  // beyond stays in the kernel for later calls.
  size_t taken = std::min(bytes, m_buffer.size());
  m_buffer.erase(0, taken);
  char chunk[65536];
  while (taken < bytes && m_fd >= 0 && WaitReadable(m_fd, wait_ms)) {
    const ssize_t n = ::recv(m_fd, chunk, std::min(sizeof chunk, bytes - taken), 0);
    if (n <= 0) break;
    taken += static_cast<size_t>(n);
  }
  return taken;
}

bool TcpTextPeer::ClosedByPeer(int wait_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (!m_closed && m_fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // End of file only shows after the data sent before it has been read. That data lands in the
    // buffer, where Receive still finds it.
    ReadSome(static_cast<int>(left.count()));
  }
  return m_closed;
}

int TcpTextPeer::LocalPort() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

TcpListener::TcpListener(bool listen, int receive_buffer) {
  m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Accepted sockets inherit this size from the listening one, so it is set before listen.
  if (receive_buffer > 0) ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in a = Loopback(0);
  socklen_t len = sizeof a;
  if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    m_port = ntohs(a.sin_port);
  }
  if (listen) Listen();
}

bool TcpListener::Listen() { return m_fd >= 0 && ::listen(m_fd, 16) == 0; }

bool TcpListener::Accept(TcpTextPeer& peer, int wait_ms) {
  if (m_fd < 0 || !WaitReadable(m_fd, wait_ms)) return false;
  const int fd = ::accept(m_fd, nullptr, nullptr);
  if (fd < 0) return false;
  // Reached only with a new connection in hand; a failed or timed-out accept leaves the peer's
  // present one alone.
  peer.Adopt(fd);
  return true;
}

void TcpListener::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

namespace {

// Ports below the range the kernel hands out for outgoing connections (and for port 0):
// a client of a test running beside this one never takes such a port between the probe
// here and the bind of the server under test. Each process starts at its own place.
constexpr int kFirstTestPort = 20000;
constexpr int kTestPortSpan = 12000;

bool ListenableOnAnyAddress(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(port));
  // Binding to the wildcard address also fails when a listener holds the port on just one local
  // address.
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

int FreeTcpPort() {
  static std::atomic<unsigned> next{static_cast<unsigned>(::getpid()) * 7919u};
  for (int tries = 0; tries < kTestPortSpan; ++tries) {
    // Ports run from 20000 to 31999. Process 1000 starts at 7919000 % 12000 = 11000, port 31000,
    // and process 1001 at port 26919, so neighbouring processes probe far apart.
    const int port = kFirstTestPort + static_cast<int>(next.fetch_add(1) % kTestPortSpan);
    // Claimed as well as free: a controller binds its ports seconds after the test picked them.
    if (ListenableOnAnyAddress(port) && ClaimForThisProcess("ports", port)) return port;
  }
  TcpListener probe;
  return probe.Port();
}

}  // namespace test
}  // namespace varnos
