#include "util/net/port_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

namespace util {
namespace net {

namespace {

// The kernel's state number of a listening socket in /proc/net/tcp*.
constexpr int kTcpListen = 0x0A;

// True when a line of the table (after its heading) is a listener on `port`. A line reads
// "  sl  local_address rem_address st ...", the address as hex "ADDR:PORT".
bool ListensIn(const std::string& table, int port) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    if (!(fields >> slot >> local >> remote >> state)) continue;
    const std::string::size_type colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    try {
      if (std::stoi(state, nullptr, 16) == kTcpListen && std::stoi(local.substr(colon + 1), nullptr, 16) == port) {
        return true;
      }
    } catch (const std::exception&) {
      continue;
    }
  }
  return false;
}

}  // namespace

bool PortFree(int port) {
  if (port == 0) return true;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return bound;
}

bool PortListening(int port) {
  if (port <= 0 || port > 65535) return false;
  return ListensIn("/proc/net/tcp", port) || ListensIn("/proc/net/tcp6", port);
}

}  // namespace net
}  // namespace util
