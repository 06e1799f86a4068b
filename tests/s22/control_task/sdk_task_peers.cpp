/*
 * Collects what arrives at the program's end of the socket pair until a short silence and cuts
 * such text at its CRs; Lines feeds the result of the first step into the second.
 */
#include "sdk_task_peers.h"

#include <poll.h>

namespace varnos {
namespace test {
namespace sdk {

std::string ProgramLink::Read(int ms) {
  std::string out;
  pollfd p{program, POLLIN, 0};
  int wait = ms;
  while (::poll(&p, 1, wait) > 0 && (p.revents & POLLIN)) {
    char buffer[65536];
    const ssize_t n = ::recv(program, buffer, sizeof(buffer), 0);
    // Zero means the other end has closed; what was collected before is still returned.
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
    wait = 50;  // the rest of a burst
  }
  return out;
}

std::vector<std::string> ProgramLink::Split(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t end = text.find('\r'); end != std::string::npos; end = text.find('\r', begin)) {
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  if (begin < text.size()) lines.push_back(text.substr(begin));  // an unterminated rest shows too
  return lines;
}

}  // namespace sdk
}  // namespace test
}  // namespace varnos
