/*
 * Serves one TCP client at a time with length-prefixed frames, without blocking on the socket.
 * Open starts listening, Accept takes a client, Receive assembles frames across calls, and Send
 * queues frames that later Send or Flush calls finish writing. One mutex guards the sockets and
 * buffers. A lost client only clears m_connected; its descriptor and leftover bytes stay until the
 * next Accept or Close drops them.
 */
#include "ros_interface/simple_message_endpoint.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <glog/logging.h>

using industrial::simple_message::SimpleMessage;

namespace {

// The prefix is copied straight into a uint32_t in host byte order, so it must not be wider than 4
// bytes.
const std::size_t kPrefix = SimpleMessage::kLengthSize;

// EINTR counts as "nothing now": the caller returns and the work resumes on its next call.
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

SimpleMessageEndpoint::SimpleMessageEndpoint(const std::string& name)
    : m_name(name), m_rx(kPrefix + SimpleMessage::kMaxLength), m_tx(kSendQueueSize) {
  m_frame.reserveMax();
}

SimpleMessageEndpoint::~SimpleMessageEndpoint() { Close(); }

bool SimpleMessageEndpoint::Open(int port) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // An endpoint that is already open reports success without looking at the port passed in.
  if (m_listen_fd >= 0) return true;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int on = 1;
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // The listening socket is non-blocking so that Accept returns at once when nobody waits.
  // m_listen_fd is set only after all steps succeed; a failure closes fd and leaves the endpoint
  // closed.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    return false;
  }
  m_listen_fd = fd;
  return true;
}

// Gives the real port when Open was called with 0 and the kernel chose one; 0 means not listening
// or a failed query.
int SimpleMessageEndpoint::LocalPort() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_listen_fd < 0) return 0;
  sockaddr_in addr;
  socklen_t len = sizeof(addr);
  if (::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

bool SimpleMessageEndpoint::Accept() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_listen_fd < 0 || m_connected) return false;
  // Closes the descriptor of a client already marked gone and clears its partial frames, so the
  // next stream starts at a prefix.
  DropClient();
  // On Linux an accepted socket does not inherit O_NONBLOCK from the listener, so the flag is
  // given again.
  const int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return false;
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  m_client_fd = fd;
  m_connected = true;
  return true;
}

bool SimpleMessageEndpoint::IsConnected() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_connected;
}

// Only marks the client as gone. A client that merely shuts down its sending side counts as gone
// too.
void SimpleMessageEndpoint::CheckPeer() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_connected) return;
  // The kernel tells a client's end (or a reset) also while bytes it sent wait unread: a
  // peek would see those bytes, and a client gone with frames unread (none is read while
  // the link stops) would hold the endpoint, and the backlog, for good.
  pollfd p{m_client_fd, POLLRDHUP, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) m_connected = false;
}

// The caller must hold m_mutex. m_skip_done and m_skip_type need no reset here because Receive
// clears them when a new skip begins.
void SimpleMessageEndpoint::DropClient() {
  if (m_client_fd >= 0) ::close(m_client_fd);
  m_client_fd = -1;
  m_connected = false;
  m_rx_have = 0;
  m_skip_left = 0;
  m_tx_begin = m_tx_end = 0;
}

SimpleMessageEndpoint::ReceiveResult SimpleMessageEndpoint::Receive(SimpleMessage& msg, int* refused_type) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_connected) return kPeerGone;
  for (;;) {
    if (m_skip_left > 0) return ReadPastRefused(refused_type);
    std::size_t wanted = kPrefix;
    uint32_t length = 0;
    // A complete prefix left in m_rx has already passed the length checks below, so wanted fits
    // the buffer. With a 4-byte prefix and length 40, wanted is 44; if 14 bytes have arrived, the
    // next call asks for the other 30.
    if (m_rx_have >= kPrefix) {
      std::memcpy(&length, m_rx.data(), kPrefix);
      wanted = kPrefix + length;
    }
    const ssize_t n = ::recv(m_client_fd, m_rx.data() + m_rx_have, wanted - m_rx_have, 0);
    if (n < 0 && WouldBlock(errno)) return kNothing;
    if (n <= 0) {
      m_connected = false;
      return kPeerGone;
    }
    m_rx_have += static_cast<std::size_t>(n);
    if (m_rx_have < wanted) continue;
    if (wanted == kPrefix) {
      std::memcpy(&length, m_rx.data(), kPrefix);
      const int32_t signed_length = static_cast<int32_t>(length);
      // As a signed number 0xFFFFFFFF is -1 and fails the first test. After such a length the
      // start of the next frame cannot be found, so the connection is given up.
      if (signed_length < static_cast<int32_t>(SimpleMessage::kHeaderSize) || length > kMaxSkippedLength) {
        LOG(ERROR) << m_name << ": frame length " << signed_length << " is impossible, closing the client";
        m_connected = false;
        return kPeerGone;
      }
      // Too long for m_rx but still skippable: the loop turns to ReadPastRefused, which discards
      // the body and keeps the stream in step.
      if (length > SimpleMessage::kMaxLength) {
        m_rx_have = 0;
        m_skip_left = length;
        m_skip_done = 0;
        std::memset(m_skip_type, 0, sizeof(m_skip_type));
      }
      continue;
    }
    // The whole frame has been consumed, so even an invalid header leaves the stream at the next
    // prefix. kNothing may therefore be returned while more frames wait.
    m_rx_have = 0;
    if (msg.init(m_rx.data() + kPrefix, length)) return kMessage;
    LOG(WARNING) << m_name << ": frame with an invalid header dropped";
    return kNothing;
  }
}

SimpleMessageEndpoint::ReceiveResult SimpleMessageEndpoint::ReadPastRefused(int* refused_type) {
  char scratch[4096];
  while (m_skip_left > 0) {
    // Never asks for more than the refused frame has left, so the next prefix stays unread. A body
    // of 10000 bytes takes at least three reads: 4096, 4096 and 1808.
    const std::size_t want = m_skip_left < sizeof(scratch) ? m_skip_left : sizeof(scratch);
    const ssize_t n = ::recv(m_client_fd, scratch, want, 0);
    if (n < 0 && WouldBlock(errno)) return kNothing;
    if (n <= 0) {
      m_connected = false;
      return kPeerGone;
    }
    // The type leads the body and may arrive in pieces: if the first read brings 3 bytes, the next
    // one continues at index 3.
    for (ssize_t i = 0; i < n && m_skip_done + static_cast<std::size_t>(i) < sizeof(m_skip_type); ++i) {
      m_skip_type[m_skip_done + static_cast<std::size_t>(i)] = scratch[i];
    }
    m_skip_done += static_cast<std::size_t>(n);
    m_skip_left -= static_cast<std::size_t>(n);
  }
  int32_t type = 0;
  std::memcpy(&type, m_skip_type, sizeof(type));
  LOG(WARNING) << m_name << ": frame of type " << type << " longer than the largest legal frame refused";
  if (refused_type != nullptr) *refused_type = type;
  return kRefused;
}

SimpleMessageEndpoint::SendResult SimpleMessageEndpoint::Send(const SimpleMessage& msg) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_connected) return kSendNoClient;
  if (!msg.validateMessage()) return kSendInvalid;
  m_frame.init();
  if (!msg.toFrame(m_frame)) {
    LOG(WARNING) << m_name << ": message of type " << msg.getMessageType() << " too long to send ("
                 << msg.getLength() << " bytes)";
    return kSendInvalid;
  }
  // Sending older bytes first makes room, and may reveal that the client has gone.
  FlushLocked();
  if (!m_connected) return kSendNoClient;
  const std::size_t size = m_frame.getBufferSize();
  if (m_tx_begin == m_tx_end) m_tx_begin = m_tx_end = 0;
  // Moves the unsent bytes to the front only when the tail is too short. In a 100-byte queue with
  // begin 60 and end 90, a 30-byte frame does not fit; after the move end is 30 and it does.
  if (m_tx.size() - m_tx_end < size && m_tx_begin > 0) {
    std::memmove(m_tx.data(), m_tx.data() + m_tx_begin, m_tx_end - m_tx_begin);
    m_tx_end -= m_tx_begin;
    m_tx_begin = 0;
  }
  // The frame is dropped whole, since a part of it would put the client out of step.
  if (m_tx.size() - m_tx_end < size) return kSendDropped;
  std::memcpy(m_tx.data() + m_tx_end, m_frame.getRawDataPtr(), size);
  m_tx_end += size;
  FlushLocked();
  // kSendQueued means the frame was taken into the queue, not that it has all been sent.
  return m_connected ? kSendQueued : kSendNoClient;
}

void SimpleMessageEndpoint::Flush() {
  std::lock_guard<std::mutex> lock(m_mutex);
  FlushLocked();
}

// The caller must hold m_mutex. A partial send advances m_tx_begin, so the next call continues at
// the first unsent byte.
void SimpleMessageEndpoint::FlushLocked() {
  while (m_connected && m_tx_begin < m_tx_end) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that could end the process.
    const ssize_t n = ::send(m_client_fd, m_tx.data() + m_tx_begin, m_tx_end - m_tx_begin, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && WouldBlock(errno)) return;
    if (n <= 0) {
      m_connected = false;
      return;
    }
    m_tx_begin += static_cast<std::size_t>(n);
  }
}

void SimpleMessageEndpoint::Close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  DropClient();
  if (m_listen_fd >= 0) ::close(m_listen_fd);
  m_listen_fd = -1;
}
