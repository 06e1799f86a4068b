#include "util/sys_cmd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <glog/logging.h>

extern char** environ;

namespace {

// The child's end is checked (and its output drained) every 5 ms.
constexpr long kPollIntervalMs = 5;
// Output kept beyond this is read and dropped, so a runaway command cannot exhaust memory.
constexpr size_t kMaxKeptOutput = 16u << 20;

// Streams handed out by vpopen, by descriptor, with the id of their child.
std::mutex g_children_mutex;
std::map<int, pid_t> g_children;

// Reads what the pipe holds now; true once every writer has closed it.
bool Drain(int fd, std::string* out) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n > 0) {
      if (out->size() < kMaxKeptOutput) out->append(buffer, std::min(static_cast<size_t>(n), kMaxKeptOutput - out->size()));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n == 0;  // end of output, or nothing more for now (EAGAIN)
  }
}

// A read stream over the collected output, with a real descriptor.
FILE* StreamOver(const std::string& text) {
  const int fd = ::memfd_create("vpopen", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return nullptr;
    }
    written += static_cast<size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  FILE* stream = ::fdopen(fd, "r");
  if (stream == nullptr) ::close(fd);
  return stream;
}

void KillAndCollect(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

FILE* vpopen(const char* command, long timeout_ms) {
  if (command == nullptr) return nullptr;
  int pfd[2];
  if (::pipe2(pfd, O_CLOEXEC) != 0) {
    LOG(WARNING) << "vpopen failed, Failed to create one-way communication channel!";
    return nullptr;
  }
  const pid_t pid = ::vfork();
  if (pid < 0) {
    LOG(WARNING) << "vpopen failed, Failed to clone the calling process!";
    ::close(pfd[0]);
    ::close(pfd[1]);
    return nullptr;
  }
  if (pid == 0) {
    // Only descriptor calls, exec and _exit between vfork and exec. Every other stream
    // of vpopen (and the read end) is close-on-exec.
    ::setpgid(0, 0);
    if (pfd[1] != STDOUT_FILENO) {
      ::dup2(pfd[1], STDOUT_FILENO);
    } else {
      ::fcntl(STDOUT_FILENO, F_SETFD, 0);
    }
    ::execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pfd[1]);
  ::fcntl(pfd[0], F_SETFL, O_NONBLOCK);

  std::string output;
  // Whole polls only: a time-out below one poll expires at once.
  const bool limited = timeout_ms >= 0;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(limited ? (timeout_ms / kPollIntervalMs) * kPollIntervalMs : 0);
  bool ended = false;
  bool closed = false;
  const bool no_polls = limited && timeout_ms / kPollIntervalMs == 0;
  while (!no_polls) {
    if (!closed) closed = Drain(pfd[0], &output);
    int status = 0;
    const pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited == pid || (waited < 0 && errno != EINTR)) {
      ended = true;
      break;
    }
    if (limited && std::chrono::steady_clock::now() >= deadline) break;
    if (closed) {
      ::usleep(kPollIntervalMs * 1000);
    } else {
      struct pollfd ready = {pfd[0], POLLIN, 0};
      ::poll(&ready, 1, static_cast<int>(kPollIntervalMs));
    }
  }
  if (!ended) {
    KillAndCollect(pid);
    LOG(WARNING) << "vpopen child timeout";
    ::close(pfd[0]);
    return nullptr;
  }
  // What the command wrote before it ended is in the pipe; descendants that still hold
  // the pipe open are not waited for.
  Drain(pfd[0], &output);
  ::close(pfd[0]);

  FILE* stream = StreamOver(output);
  if (stream == nullptr) {
    LOG(ERROR) << "Failed to create a new stream that refers to an existing system file descriptor for fdopen "
                  "pfd[0].";
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_children_mutex);
  g_children[::fileno(stream)] = pid;
  return stream;
}

int vpclose(FILE* stream) {
  if (stream == nullptr) return -1;
  pid_t pid = 0;
  {
    std::lock_guard<std::mutex> lock(g_children_mutex);
    const auto it = g_children.find(::fileno(stream));
    if (it == g_children.end()) return -1;
    pid = it->second;
    g_children.erase(it);
  }
  if (::fclose(stream) != 0) return -1;
  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return waited == pid ? status : -1;
}

namespace util {

bool ExecSystemCommand(const std::string& command, long timeout_ms, std::string* output) {
  if (command.empty()) return false;
  FILE* stream = vpopen(command.c_str(), timeout_ms);
  if (stream == nullptr) {
    LOG(WARNING) << "Exec sys cmd failed, vpopen failed";
    return false;
  }
  char line[256] = {0};
  if (std::fgets(line, sizeof(line), stream) == nullptr) line[0] = '\0';
  LOG(INFO) << "Cmd ret:" << line;
  if (output != nullptr) *output = line;
  vpclose(stream);
  return true;
}

bool ExecSystemCommand(const std::string& command, std::array<char, 128>& output, long timeout_ms) {
  FILE* stream = vpopen(command.c_str(), timeout_ms);
  if (stream == nullptr) throw std::runtime_error("vpopen failed");
  struct Closer {
    FILE* stream;
    ~Closer() { vpclose(stream); }
  } closer{stream};
  output.fill('\0');
  while (std::fgets(output.data(), static_cast<int>(output.size()), stream) != nullptr) {
    std::string piece(output.data());
    piece.erase(std::remove(piece.begin(), piece.end(), '\n'), piece.end());
    LOG(INFO) << "pipe result :" << piece;
  }
  return false;
}

int RunWithInput(const std::vector<std::string>& argv, const std::string& input, long timeout_ms) {
  if (argv.empty() || argv[0].empty()) return -1;
  int pfd[2];
  if (::pipe2(pfd, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pfd[0], STDIN_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pfd[0]);
  if (spawned != 0) {
    ::close(pfd[1]);
    LOG(WARNING) << "Cannot start " << argv[0] << ": " << std::strerror(spawned);
    return -1;
  }
  // A child that ends before reading must not end this process with SIGPIPE: the signal
  // is blocked for this thread while writing, and a pending one is taken back.
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  size_t written = 0;
  while (written < input.size()) {
    const ssize_t n = ::write(pfd[1], input.data() + written, input.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  ::close(pfd[1]);
  const struct timespec none = {0, 0};
  while (::sigtimedwait(&pipe_signal, nullptr, &none) > 0) {
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    int status = 0;
    const pid_t waited = ::waitpid(pid, &status, timeout_ms < 0 ? 0 : WNOHANG);
    if (waited == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (waited < 0 && errno != EINTR) return -1;
    if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      LOG(WARNING) << argv[0] << " did not end in time";
      return -1;
    }
    if (timeout_ms >= 0) ::usleep(kPollIntervalMs * 1000);
  }
}

}  // namespace util
