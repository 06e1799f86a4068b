// The simulated bus seen from outside the process: when the environment variable
// VARNOS_ECAT_SIM_WINDOW names a path, the master serves a Unix stream socket there from
// its configuration on, so that a test can read what a virtual slave receives and set
// what it answers while the controller runs. One text line per request, one answer line:
//   "input <station> <area> <bit offset> <bits> <value>"  -> "ok" | "refused"
//   "output <station> <area> <bit offset> <bits>"         -> "value <n>" | "refused"
//   "missing <station> <0|1>"                              -> "ok" | "refused"
//   "record <station> <area> <bit offset> <bits>"          -> "ok" | "refused"
//   "recorded"          -> "recorded <cycles> <full 0|1>" and " <cycle>:<ns>:<value>" per change
// with the meaning of ecatSimWriteInput, ecatSimReadOutput, ecatSimSetSlaveMissing
// (1: the slave leaves the bus, 0: it comes back), ecatSimRecordOutput and
// ecatSimRecordedOutput. Without the variable
// nothing is served. The socket is made only by this process's user (mode 0600), and a
// file that is not a socket is never replaced.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ec_sim.h"
#include "ec_sim_bus.h"

namespace {

constexpr const char* kWindowVariable = "VARNOS_ECAT_SIM_WINDOW";
constexpr std::size_t kMaxLine = 256;
constexpr int kPollMs = 100;

struct Window {
  std::mutex lock;  // start and stop
  std::thread thread;
  std::atomic<bool> stop{false};
  int listener = -1;
  std::string path;
};

// Never destroyed: a process that ends without taking its master down keeps the thread
// to the end, rather than ending with a joinable thread's destructor.
Window& TheWindow() {
  static Window* window = new Window;
  return *window;
}

// A whole number of the line within [0, max]; false for anything else.
bool Number(std::istringstream& in, unsigned long max, unsigned long* value) {
  std::string word;
  if (!(in >> word) || word.empty() || word.size() > 10) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long parsed = std::strtoul(word.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || word[0] == '-' || parsed > max) return false;
  *value = parsed;
  return true;
}

std::string Recorded() {
  static std::vector<EcSimOutputChange> changes(kEcSimRecordSize);  // the window's one thread
  uint64_t cycles = 0;
  bool full = false;
  const std::size_t n = ecatSimRecordedOutput(changes.data(), changes.size(), &cycles, &full);
  std::string answer = "recorded " + std::to_string(cycles) + (full ? " 1" : " 0");
  for (std::size_t i = 0; i < n; ++i) {
    answer += " " + std::to_string(changes[i].cycle) + ":" + std::to_string(changes[i].ns) + ":" +
              std::to_string(changes[i].value);
  }
  return answer;
}

std::string Answer(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  unsigned long station = 0, area = 0, offset = 0, bits = 0, value = 0;
  std::string rest;
  if (verb == "missing") {
    if (!Number(in, 0xFFFF, &station) || !Number(in, 1, &value) || (in >> rest)) return "refused";
    return ecatSimSetSlaveMissing(static_cast<EC_T_WORD>(station), value != 0) ? "ok" : "refused";
  }
  if (verb == "recorded") {
    if (in >> rest) return "refused";
    return Recorded();
  }
  if (!Number(in, 0xFFFF, &station) || !Number(in, 2, &area) || !Number(in, 0xFFFFFFFFul, &offset) ||
      !Number(in, 32, &bits)) {
    return "refused";
  }
  if (verb == "input") {
    if (!Number(in, 0xFFFFFFFFul, &value) || (in >> rest)) return "refused";
    return ecatSimWriteInput(static_cast<EC_T_WORD>(station), static_cast<int>(area), offset, bits,
                             static_cast<uint32_t>(value))
               ? "ok"
               : "refused";
  }
  if (verb == "record") {
    if (in >> rest) return "refused";
    return ecatSimRecordOutput(static_cast<EC_T_WORD>(station), static_cast<int>(area), offset, bits) ? "ok"
                                                                                                     : "refused";
  }
  if (verb == "output") {
    uint32_t read = 0;
    if ((in >> rest) ||
        !ecatSimReadOutput(static_cast<EC_T_WORD>(station), static_cast<int>(area), offset, bits, &read)) {
      return "refused";
    }
    return "value " + std::to_string(read);
  }
  return "refused";
}

// Answers one client's lines until it closes, sends a line too long or the window stops.
void Serve(Window& w, int client) {
  std::string buffer;
  char chunk[128];
  while (!w.stop.load()) {
    pollfd p{client, POLLIN, 0};
    const int ready = ::poll(&p, 1, kPollMs);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    const ssize_t n = ::read(client, chunk, sizeof chunk);
    if (n <= 0) return;
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = buffer.find('\n')) != std::string::npos) {
      const std::string reply = Answer(buffer.substr(0, end)) + "\n";
      buffer.erase(0, end + 1);
      if (::send(client, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) return;
    }
    if (buffer.size() > kMaxLine) return;
  }
}

void Run(Window* w) {
  while (!w->stop.load()) {
    pollfd p{w->listener, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    const int client = ::accept(w->listener, nullptr, nullptr);
    if (client < 0) continue;
    Serve(*w, client);
    ::close(client);
  }
}

}  // namespace

namespace ecsim {

void StartWindow() {
  const char* path = std::getenv(kWindowVariable);
  if (path == nullptr || path[0] == '\0') return;
  Window& w = TheWindow();
  std::lock_guard<std::mutex> hold(w.lock);
  if (w.listener >= 0) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) {
    std::fprintf(stderr, "%s: path too long for a socket: %s\n", kWindowVariable, path);
    return;
  }
  std::strcpy(address.sun_path, path);
  struct stat existing;
  if (::lstat(path, &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) {
      std::fprintf(stderr, "%s: %s exists and is not a socket\n", kWindowVariable, path);
      return;
    }
    ::unlink(path);  // left by an earlier process
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const mode_t mask = ::umask(0177);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::umask(mask);
  if (!bound || ::listen(fd, 4) != 0) {
    std::fprintf(stderr, "%s: cannot serve %s: %s\n", kWindowVariable, path, std::strerror(errno));
    ::close(fd);
    return;
  }
  w.listener = fd;
  w.path = path;
  w.stop = false;
  w.thread = std::thread(Run, &w);
}

void StopWindow() {
  Window& w = TheWindow();
  std::lock_guard<std::mutex> hold(w.lock);
  if (w.listener < 0) return;
  w.stop = true;
  if (w.thread.joinable()) w.thread.join();
  ::close(w.listener);
  ::unlink(w.path.c_str());
  w.listener = -1;
}

}  // namespace ecsim
