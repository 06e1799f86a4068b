/*
 * One listening and at most one client socket are held as descriptors, with -1 for none, and poll
 * bounds the waits for connections and incoming data. Receive, Drain and ClosedByPeer all read
 * through ReadSome, which appends to m_held, so bytes that arrive while waiting for a close are
 * still there for a later Receive. CloseClient resets that buffer and the end-of-stream flag
 * together with the socket.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace varnos {
namespace test {

namespace {

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Clamped at 0 because poll takes a negative timeout as "wait forever".
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool Readable(int fd, int wait_ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, wait_ms);
    if (r < 0 && errno == EINTR) continue;
    // poll also returns a positive count on hang-up or error, so the recv that follows gets to see
    // the end of the stream.
    return r > 0;
  }
}

}  // namespace

LoopbackServer::LoopbackServer(int port) {
  m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (m_listener < 0) return;
  const int on = 1;
  ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof(addr);
  // getsockname writes the bound address back into addr, which is how a request for port 0 ends up
  // as a real number in m_port.
  if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(m_listener, 4) != 0 ||
      ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(m_listener);
    m_listener = -1;
    return;
  }
  m_port = ntohs(addr.sin_port);
}

LoopbackServer::~LoopbackServer() {
  CloseClient();
  StopListening();
}

bool LoopbackServer::Accept(int wait_ms) {
  if (m_listener < 0 || !Readable(m_listener, wait_ms)) return false;
  const int fd = ::accept(m_listener, nullptr, nullptr);
  if (fd < 0) return false;
  // The old client is dropped after the new one is accepted, so a timeout leaves the current
  // connection and its held bytes alone.
  CloseClient();
  m_client = fd;
  return true;
}

bool LoopbackServer::Send(const std::string& bytes) {
  std::size_t sent = 0;
  while (m_client >= 0 && sent < bytes.size()) {
    // send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // peer into an error return instead of a SIGPIPE that would end the test program.
    const ssize_t n = ::send(m_client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return m_client >= 0;
}

bool LoopbackServer::ReadSome(int wait_ms) {
  if (m_client < 0 || m_eof || !Readable(m_client, wait_ms)) return false;
  char buf[65536];
  const ssize_t n = ::recv(m_client, buf, sizeof(buf), 0);
  if (n <= 0) {
    // Both an orderly close (0) and a receive error (negative) end the stream, and no further
    // reads are tried on this client.
    m_eof = true;
    return false;
  }
  m_held.append(buf, static_cast<std::size_t>(n));
  return true;
}

std::string LoopbackServer::Receive(std::size_t n, int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (m_held.size() < n && ReadSome(RemainingMs(deadline))) {
  }
  const std::string out = m_held.substr(0, n);
  // Surplus bytes stay for the next call: with 10 held and n = 4, four are returned and six
  // remain.
  m_held.erase(0, out.size());
  return out;
}

std::string LoopbackServer::Drain(int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  // The deadline is tested before each read, so a peer that keeps sending cannot hold this loop
  // past its time.
  while (RemainingMs(deadline) > 0 && ReadSome(RemainingMs(deadline))) {
  }
  std::string out;
  out.swap(m_held);
  return out;
}

bool LoopbackServer::ClosedByPeer(int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (!m_eof && RemainingMs(deadline) > 0) ReadSome(RemainingMs(deadline));
  return m_eof;
}

void LoopbackServer::CloseClient() {
  if (m_client >= 0) ::close(m_client);
  m_client = -1;
  m_eof = false;
  m_held.clear();
}

void LoopbackServer::StopListening() {
  if (m_listener >= 0) ::close(m_listener);
  m_listener = -1;
}

}  // namespace test
}  // namespace varnos
