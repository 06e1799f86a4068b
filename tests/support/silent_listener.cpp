/*
 * Fills its own accept queue to make later connects hang. Open() binds, listens, parks filler
 * sockets that nobody accepts, and then checks the effect with a probe connect. The fillers stay
 * open in m_fillers until Close(), because closing them early could end the blockage.
 */
#include "support/silent_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varnos {
namespace test {

namespace {

constexpr int kFillers = 4;  // more than the backlog of 0 holds
constexpr int kProbeWaitMs = 200;

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// A non-blocking connect to `port`; the socket, -1 when none could be made.
int StartConnect(int port) {
  // Non-blocking, so connect returns at once and its outcome is left for poll to show.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in address = Loopback(port);
  ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return fd;
}

}  // namespace

bool SilentListener::Open() {
  Close();
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listener < 0) return false;
  // Port 0 lets the kernel pick a free port; getsockname then writes the chosen one into the same
  // struct.
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listener, 0) != 0 ||
      ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    Close();
    return false;
  }
  m_port = ntohs(address.sin_port);
  for (int i = 0; i < kFillers; ++i) {
    const int fd = StartConnect(m_port);
    if (fd >= 0) m_fillers.push_back(fd);
  }
  // A probe must still be waiting: its connect is not through.
  const int probe = StartConnect(m_port);
  if (probe < 0) return false;
  pollfd p{probe, POLLOUT, 0};
  // POLLOUT or an error would end the wait early, so only 0, a full 200 ms without an event,
  // counts as waiting.
  const bool waits = ::poll(&p, 1, kProbeWaitMs) == 0;
  ::close(probe);
  return waits;
}

void SilentListener::Close() {
  for (int fd : m_fillers) ::close(fd);
  m_fillers.clear();
  if (m_listener >= 0) ::close(m_listener);
  m_listener = -1;
  m_port = 0;
}

}  // namespace test
}  // namespace varnos
