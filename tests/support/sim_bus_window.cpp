/*
 * Turns each call into one text line sent over a fresh Unix stream socket and reads one line back.
 * Ask() does the transport, and the other methods build a request and compare or parse the answer.
 * No connection is kept between calls, so the object holds just the path.
 */
#include "support/sim_bus_window.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

namespace varnos {
namespace test {

std::string SimBusWindow::Ask(const std::string& line) const {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that fills sun_path entirely is refused too, since strcpy also needs room for the
  // terminating zero.
  if (m_path.size() >= sizeof address.sun_path) return "";
  std::strcpy(address.sun_path, m_path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  std::string answer;
  const std::string request = line + "\n";
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char c;
    // The 2000 ms limit applies to each byte, not to the whole answer. On a time-out or end of
    // stream, the bytes read so far are returned.
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 2000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') answer += c;
  }
  ::close(fd);
  return answer;
}

bool SimBusWindow::SetInput(uint16_t station, int area, unsigned bit_offset, unsigned bits, uint32_t value) const {
  return Ask("input " + std::to_string(station) + " " + std::to_string(area) + " " + std::to_string(bit_offset) +
             " " + std::to_string(bits) + " " + std::to_string(value)) == "ok";
}

bool SimBusWindow::Output(uint16_t station, int area, unsigned bit_offset, unsigned bits, uint32_t* value) const {
  const std::string answer = Ask("output " + std::to_string(station) + " " + std::to_string(area) + " " +
                                 std::to_string(bit_offset) + " " + std::to_string(bits));
  // "value 37" yields 37; with any other prefix *value keeps its old content.
  if (answer.compare(0, 6, "value ") != 0) return false;
  *value = static_cast<uint32_t>(std::stoul(answer.substr(6)));
  return true;
}

bool SimBusWindow::Record(uint16_t station, int area, unsigned bit_offset, unsigned bits) const {
  return Ask("record " + std::to_string(station) + " " + std::to_string(area) + " " + std::to_string(bit_offset) +
             " " + std::to_string(bits)) == "ok";
}

bool SimBusWindow::Recorded(std::vector<Change>& changes, uint64_t& cycles) const {
  std::istringstream in(Ask("recorded"));
  std::string verb;
  int full = 1;
  // "recorded 500 0 0:12000:1 7:19000:3" gives cycles = 500 and two changes, at cycles 0 and 7. A
  // non-zero third field rejects the record before `changes` is cleared.
  if (!(in >> verb >> cycles >> full) || verb != "recorded" || full != 0) return false;
  changes.clear();
  std::string item;
  while (in >> item) {
    const std::size_t first = item.find(':'), second = item.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) return false;
    changes.push_back(Change{std::stoull(item.substr(0, first)), std::stoll(item.substr(first + 1, second - first - 1)),
                             static_cast<uint32_t>(std::stoul(item.substr(second + 1)))});
  }
  return true;
}

bool SimBusWindow::SetMissing(uint16_t station, bool missing) const {
  return Ask("missing " + std::to_string(station) + (missing ? " 1" : " 0")) == "ok";
}

}  // namespace test
}  // namespace varnos
