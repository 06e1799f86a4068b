/*
 * Runs external programs directly, without a shell, while the calling thread feeds their standard
 * input and drains their output. Spawn forks one program onto prepared descriptors; RunQuiet waits
 * for its exit code, RunWithInput collects its output, and RunExportPipeline chains an exporter,
 * sed and an importer. The filtered export passes through the parent, which puts a prefix before
 * it and a suffix after it. Once the children are started, the parent closes its copies of their
 * descriptors, or end of file would never arrive.
 */
#include "database/repair_tk/export_pipeline.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <glog/logging.h>

namespace rc {
namespace db {
namespace repair_tk {

namespace {

// Longest single wait in poll or between two looks at a child, so the loops get back to checking
// their deadline about every 20 ms.
constexpr std::chrono::milliseconds kPollStep(20);

// Owns a file descriptor.
class Fd {
 public:
  Fd() {}
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() { Close(); }
  // A copy would close the same descriptor twice, and by then the number may belong to another
  // open file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return m_fd; }
  void Reset(int fd) {
    Close();
    m_fd = fd;
  }
  void Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
};

// Argument list in the form execvp wants, ending in a null pointer. The pointers lead into this
// object's own texts, which must stay unchanged while they are in use.
struct Argv {
  explicit Argv(const std::vector<std::string>& args) : texts(args) {
    for (std::string& text : texts) pointers.push_back(&text[0]);
    pointers.push_back(nullptr);
  }
  std::vector<std::string> texts;
  std::vector<char*> pointers;
};

// Starts a program with the given standard input and output (-1: /dev/null). Only
// async-signal-safe calls run between fork and exec.
pid_t Spawn(const Argv& argv, int in, int out) {
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return -1;
  // A program that cannot be executed still yields a valid pid here: the child ends with exit code
  // 127, which RunQuiet returns to its caller.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in >= 0 ? in : null_fd, STDIN_FILENO);
    ::dup2(out >= 0 ? out : null_fd, STDOUT_FILENO);
    ::dup2(null_fd, STDERR_FILENO);
    ::close_range(3, ~0U, 0);  // none of the controller's descriptors (its servers' sockets) goes with it
    ::execvp(argv.pointers[0], argv.pointers.data());
    ::_exit(127);
  }
  ::close(null_fd);
  return pid;
}

// Signals all the children before reaping the first, so they end side by side. Entries of -1 (not
// started, or already reaped) must be skipped: kill(-1) would signal every process the controller
// may signal.
void KillAll(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) {
    if (pid > 0) ::kill(pid, SIGKILL);
  }
  for (pid_t pid : pids) {
    if (pid > 0) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

bool SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A socket pair whose first end is the child's standard input; the parent writes with
// MSG_NOSIGNAL, so a tool that exits early never raises SIGPIPE in the controller.
bool InputChannel(Fd& parent_end, Fd& child_end) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  ::shutdown(fds[0], SHUT_WR);
  ::shutdown(fds[1], SHUT_RD);
  child_end.Reset(fds[0]);
  parent_end.Reset(fds[1]);
  return SetNonBlocking(parent_end.Get());
}

bool MakePipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.Reset(fds[0]);
  write_end.Reset(fds[1]);
  return true;
}

// Sends what it can of `pending`; false when the reader is gone (the rest is dropped).
bool SendSome(int fd, std::string& pending) {
  while (!pending.empty()) {
    const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
    if (n > 0) {
      pending.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    pending.clear();
    return false;
  }
  return true;
}

}  // namespace

// Exit code of the program, or -1 when `args` is empty, the fork fails or a signal ended it. There
// is no time limit: the caller blocks until the program ends.
int RunQuiet(const std::vector<std::string>& args) {
  if (args.empty()) return -1;
  const Argv argv(args);
  const pid_t pid = Spawn(argv, -1, -1);
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True means the program ended in time with at most `max_output` bytes written; its exit status is
// not looked at. After false, `output` may hold part of the text.
bool RunWithInput(const std::vector<std::string>& args, const std::string& input, std::string& output,
                  size_t max_output, std::chrono::steady_clock::time_point deadline) {
  output.clear();
  if (args.empty()) return false;
  const Argv argv(args);
  Fd to_child, child_in, out_read, out_write;
  if (!InputChannel(to_child, child_in) || !MakePipe(out_read, out_write) || !SetNonBlocking(out_read.Get())) {
    LOG(ERROR) << "Run [" << args[0] << "]: can't make its pipes, " << std::strerror(errno);
    return false;
  }
  const pid_t pid = Spawn(argv, child_in.Get(), out_write.Get());
  child_in.Close();
  // While the parent held this write end, the read below would never report end of file.
  out_write.Close();
  if (pid < 0) {
    LOG(ERROR) << "Run [" << args[0] << "]: can't start it";
    return false;
  }
  std::string pending = input;
  bool out_open = true;
  char buffer[64 * 1024];
  while (out_open) {
    if (std::chrono::steady_clock::now() >= deadline || output.size() > max_output) {
      KillAll({pid});
      return false;
    }
    // Closing tells the program that its input is complete; with an empty `input` this happens in
    // the first round.
    if (to_child.Get() >= 0 && (!SendSome(to_child.Get(), pending) || pending.empty())) to_child.Close();
    std::vector<pollfd> waits = {{out_read.Get(), POLLIN, 0}};
    if (to_child.Get() >= 0) waits.push_back({to_child.Get(), POLLOUT, 0});
    if (::poll(waits.data(), waits.size(), static_cast<int>(kPollStep.count())) < 0 && errno != EINTR) {
      KillAll({pid});
      return false;
    }
    for (;;) {
      const ssize_t n = ::read(out_read.Get(), buffer, sizeof(buffer));
      if (n > 0) {
        output.append(buffer, static_cast<size_t>(n));
        // Without this check a program that writes without pause could hold the loop here; the
        // next round kills it and returns false.
        if (output.size() > max_output) break;
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) out_open = false;
      break;
    }
  }
  to_child.Close();
  // Closing its output does not mean that the program has ended, so it is still reaped within the
  // same deadline.
  for (;;) {
    const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() >= deadline) {
      KillAll({pid});
      return false;
    }
    std::this_thread::sleep_for(kPollStep);
  }
}

// True says only that all three programs ended within `timeout`, not that they succeeded: their
// exit statuses are dropped, so the caller must judge the import by its result.
bool RunExportPipeline(const std::vector<std::string>& exporter, const std::string& exporter_input,
                       const std::vector<std::string>& importer, const std::string& importer_prefix,
                       const std::string& importer_suffix, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const Argv exporter_argv(exporter);
  // Drops lines that are exactly "ok" and lines that begin with "ROLLBACK;": "ok" goes, "ok 1"
  // stays.
  const Argv sed_argv({"sed", "-e", "/^ok$/d", "-e", "/^ROLLBACK;/d"});
  const Argv importer_argv(importer);

  Fd to_exporter, exporter_in, export_read, export_write, filtered_read, filtered_write, to_importer, importer_in;
  if (!InputChannel(to_exporter, exporter_in) || !MakePipe(export_read, export_write) ||
      !MakePipe(filtered_read, filtered_write) || !InputChannel(to_importer, importer_in) ||
      !SetNonBlocking(filtered_read.Get())) {
    LOG(ERROR) << "Export pipeline: can't make its pipes, " << std::strerror(errno);
    return false;
  }
  std::vector<pid_t> pids;
  pids.push_back(Spawn(exporter_argv, exporter_in.Get(), export_write.Get()));
  pids.push_back(Spawn(sed_argv, export_read.Get(), filtered_write.Get()));
  pids.push_back(Spawn(importer_argv, importer_in.Get(), -1));
  exporter_in.Close();
  export_read.Close();
  export_write.Close();
  filtered_write.Close();
  importer_in.Close();
  for (pid_t pid : pids) {
    if (pid < 0) {
      LOG(ERROR) << "Export pipeline: can't start a program";
      KillAll(pids);
      return false;
    }
  }

  std::string to_exporter_pending = exporter_input;
  std::string to_importer_pending = importer_prefix;
  bool export_open = true;
  bool importer_open = true;
  bool suffix_queued = false;
  char buffer[64 * 1024];
  while (export_open || !suffix_queued || !to_importer_pending.empty() || to_exporter.Get() >= 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      KillAll(pids);
      return false;
    }
    if (to_exporter.Get() >= 0) {
      if (!SendSome(to_exporter.Get(), to_exporter_pending) || to_exporter_pending.empty()) to_exporter.Close();
    }
    // Queued only after the last filtered byte, so the importer reads prefix, export, suffix in
    // that order. It is queued however the export ended.
    if (!export_open && !suffix_queued) {
      to_importer_pending += importer_suffix;
      suffix_queued = true;
    }
    if (importer_open && !SendSome(to_importer.Get(), to_importer_pending)) importer_open = false;
    // With the importer gone the text is discarded, but the export is still read to its end so
    // that the exporter and sed do not block on full pipes.
    if (!importer_open) to_importer_pending.clear();

    std::vector<pollfd> waits;
    if (to_exporter.Get() >= 0) waits.push_back({to_exporter.Get(), POLLOUT, 0});
    if (export_open && to_importer_pending.size() < sizeof(buffer)) waits.push_back({filtered_read.Get(), POLLIN, 0});
    if (importer_open && !to_importer_pending.empty()) waits.push_back({to_importer.Get(), POLLOUT, 0});
    if (waits.empty()) break;
    const int ready = ::poll(waits.data(), waits.size(), static_cast<int>(kPollStep.count()));
    if (ready < 0 && errno != EINTR) {
      KillAll(pids);
      return false;
    }
    if (export_open) {
      // Read without looking at poll's answer: the descriptor is non-blocking, so with nothing
      // there it gives EAGAIN and the round goes on.
      const ssize_t n = ::read(filtered_read.Get(), buffer, sizeof(buffer));
      if (n > 0) {
        if (importer_open) to_importer_pending.append(buffer, static_cast<size_t>(n));
      } else if (n == 0) {
        export_open = false;
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        export_open = false;
      }
    }
  }
  to_importer.Close();  // end of the importer's input

  // Wait for all three to end, within what is left of the time-out.
  for (pid_t& pid : pids) {
    for (;;) {
      const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
      if (done == pid || (done < 0 && errno != EINTR)) {
        // Marks the child as reaped, so that a later KillAll cannot hit another process that has
        // been given the same pid.
        pid = -1;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        KillAll(pids);
        return false;
      }
      std::this_thread::sleep_for(kPollStep);
    }
  }
  return true;
}

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
