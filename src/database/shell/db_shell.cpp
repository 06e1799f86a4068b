#include "database/shell/db_shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "database/encrypt/sqlcipher_api.h"
#include "util/path/fixed_path.h"

namespace rc {
namespace db {
namespace shell {

namespace {

constexpr const char* kShell = "sqlcipher";
// The lock-wait extension's file, beside this program.
constexpr const char* kLockWaitModule = "varnos-db-shell-wait.so";
constexpr int kExitFailure = 1;

// Overwrites a text that held the key before its memory is given back.
void Wipe(std::string& text) {
  volatile char* p = &text[0];
  for (size_t i = 0; i < text.size(); ++i) p[i] = '\0';
  text.clear();
}

// Whether the database reads with `key` (empty: none). A lock of another connection (the
// running controller writes) is waited for up to `busy_ms`: still locked, it is Busy,
// which tells nothing about the key.
DatabaseAccess OpensWith(const std::string& path, const std::string& key, int busy_ms, DatabaseAccess readable) {
  sqlite3* db = nullptr;
  DatabaseAccess access = DatabaseAccess::Unreadable;
  LockWait wait{busy_ms, {}};
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_handler(db, WaitForLock, &wait);
    if (encrypt::ProbeWithKey(db, key)) {
      access = readable;
    } else {
      const int code = sqlite3_errcode(db) & 0xFF;  // the primary code
      if (code == SQLITE_BUSY || code == SQLITE_LOCKED) access = DatabaseAccess::Busy;
    }
  }
  sqlite3_close(db);
  return access;
}

// The controller's watchdog: the process holding the controller's lock file; 0 when none.
pid_t Watchdog() {
  const int fd = ::open(util::path::FixedPath(util::path::kLockFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct flock record;
  std::memset(&record, 0, sizeof(record));
  record.l_type = F_WRLCK;
  record.l_whence = SEEK_SET;
  const bool asked = ::fcntl(fd, F_GETLK, &record) == 0;
  ::close(fd);
  return asked && record.l_type != F_UNLCK ? record.l_pid : 0;
}

// A line of /proc/<pid>/status ("PPid:"), without its name; empty when there is none.
std::string ProcessStatus(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, name.size(), name) == 0) {
      const std::string::size_type value = line.find_first_not_of(" \t", name.size());
      return value == std::string::npos ? std::string() : line.substr(value);
    }
  }
  return std::string();
}

// A process other than `except` that holds a lock on the file at `path` (the kernel's
// list of locks); 0 when none does. A waiter's lock is not held.
pid_t OtherLockHolder(const std::string& path, pid_t except) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  std::ifstream table("/proc/locks");
  std::string line;
  // "1: POSIX  ADVISORY  READ  1234 08:01:5678 1073741826 1073742335"; a waiter's line
  // has "->" after its number.
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, file;
    if (!(fields >> number >> kind >> mode >> access >> pid >> file) || kind == "->") continue;
    unsigned major_dev = 0, minor_dev = 0;
    unsigned long long inode = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &major_dev, &minor_dev, &inode) != 3) continue;
    if (major_dev != major(st.st_dev) || minor_dev != minor(st.st_dev) || inode != st.st_ino) continue;
    const long holder = std::strtol(pid.c_str(), nullptr, 10);
    if (holder > 0 && holder != except && holder != ::getpid()) return static_cast<pid_t>(holder);
  }
  return 0;
}

// Who holds the database's lock, for the message that it is locked: the running
// controller (a child of the watchdog that holds the controller's lock file), or another
// program named by its pid and name, a second database shell say; never `except`.
std::string WhoHoldsTheLock(const std::string& path, pid_t except) {
  const pid_t holder = OtherLockHolder(path, except);
  if (holder <= 0) return "another connection held it";
  const pid_t watchdog = Watchdog();
  const std::string parent = ProcessStatus(holder, "PPid:");
  if (watchdog > 0 && (holder == watchdog || parent == std::to_string(watchdog))) {
    return "the running controller (process " + std::to_string(holder) + ") holds it";
  }
  const std::string name = ProcessStatus(holder, "Name:");
  return "process " + std::to_string(holder) + (name.empty() ? std::string() : " (" + name + ")") +
         " holds it, not the controller";
}

// The shell's own answer to a statement that another connection's lock kept out, at the
// end of a line of its standard error ("Error: near line 1: database is locked").
bool SaysLocked(const std::string& line) {
  static const std::string kLocked = "database is locked";
  const std::string::size_type at = line.rfind(kLocked);
  return at != std::string::npos && line.find_first_not_of(" (0123456789)\r", at + kLocked.size()) == std::string::npos;
}

// The shell's process while it runs, for the signals this program passes on to it.
volatile sig_atomic_t g_shell = 0;

void PassOn(int signal_number) {
  if (g_shell > 0) ::kill(g_shell, signal_number);
}

// Writes all of `text` to standard error.
void ToStandardError(const char* text, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<size_t>(n);
  }
}

// Runs `argv` (the shell) as a child whose standard error comes through this process: the
// shell's answer that a statement found the database locked is followed by a line that
// names who holds the lock and says to try again (the shell names nobody, and a write
// beside another shell's transaction, which the kernel's readers' lock lets in, ends so
// after its wait). The rest passes as it comes. Returns the shell's exit status.
int RunShell(std::vector<char*>& argv, const std::string& path) {
  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) {
    std::cerr << "Cannot make a pipe for the shell: " << std::strerror(errno) << std::endl;
    return kExitFailure;
  }
  // Interrupts from the terminal are the shell's (it ends the statement it runs); an end
  // asked of this program is passed on to it.
  struct sigaction pass;
  std::memset(&pass, 0, sizeof(pass));
  pass.sa_handler = PassOn;
  sigemptyset(&pass.sa_mask);
  pass.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &pass, nullptr);
  ::sigaction(SIGHUP, &pass, nullptr);
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGQUIT, SIG_IGN);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    std::cerr << "Cannot start the " << kShell << " shell: " << std::strerror(errno) << std::endl;
    return kExitFailure;
  }
  if (child == 0) {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGQUIT, SIG_DFL);
    // Killed, this program takes its shell along: the shell's transaction holds the lock.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(kExitFailure);
    ::dup2(errors[1], STDERR_FILENO);
    ::execvp(kShell, argv.data());
    std::cerr << "Cannot start the " << kShell << " shell: " << std::strerror(errno) << std::endl;
    ::_exit(kExitFailure);
  }
  g_shell = child;
  ::close(errors[1]);
  std::string line;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(errors[0], buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ToStandardError(buffer, static_cast<size_t>(n));
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        line.push_back(buffer[i]);
        continue;
      }
      if (SaysLocked(line)) {
        const std::string note =
            "The controller database " + path + " is locked: " + WhoHoldsTheLock(path, child) + "; try again\n";
        ToStandardError(note.data(), note.size());
      }
      line.clear();
    }
  }
  ::close(errors[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  g_shell = 0;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : kExitFailure;
}

// The lock-wait extension beside this program, as the shell's ".load" takes it (a quoted
// argument); empty where there is none or its path does not go into quotes as it is.
std::string LockWaitModule() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return std::string();
  std::string path(self, static_cast<size_t>(n));
  path = path.substr(0, path.rfind('/') + 1) + kLockWaitModule;
  if (path.find_first_of("\"\\\n") != std::string::npos || ::access(path.c_str(), R_OK) != 0) return std::string();
  return "\"" + path + "\"";
}

}  // namespace

DatabaseAccess ProbeDatabase(const std::string& path, const std::vector<std::string>& keys, std::string& key,
                             int busy_ms) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return DatabaseAccess::Missing;
  if (!S_ISREG(st.st_mode)) return DatabaseAccess::Unreadable;
  // A plain database reads without a key; a keyed one reads only with its own.
  const DatabaseAccess plain = OpensWith(path, std::string(), busy_ms, DatabaseAccess::Plain);
  if (plain != DatabaseAccess::Unreadable) return plain;
  for (const std::string& candidate : keys) {
    if (candidate.empty()) continue;
    const DatabaseAccess keyed = OpensWith(path, candidate, busy_ms, DatabaseAccess::Keyed);
    if (keyed == DatabaseAccess::Keyed) key = candidate;
    if (keyed != DatabaseAccess::Unreadable) return keyed;
  }
  return DatabaseAccess::Unreadable;
}

std::string KeyStatement(const std::string& key) {
  std::string statement = "PRAGMA key = '";
  for (char c : key) {
    statement += c;
    if (c == '\'') statement += '\'';
  }
  statement += "';\n";
  return statement;
}

int ExecDatabaseShell(const std::vector<std::string>& shell_args) {
  const std::string path = util::path::FixedPath(util::path::kDatabase);
  std::vector<std::string> keys = {EncryptDataBaseKey(), BuiltInDataBaseKey()};
  std::string key;
  const DatabaseAccess access = ProbeDatabase(path, keys, key);
  for (std::string& candidate : keys) Wipe(candidate);
  if (access == DatabaseAccess::Missing) {
    Wipe(key);
    std::cerr << "No controller database at " << path
              << " yet: the controller makes it on its first start (scripts/run)" << std::endl;
    return kExitFailure;
  }
  if (access == DatabaseAccess::Busy) {
    std::cerr << "The controller database " << path << " stayed locked for " << kBusyTimeoutMs / 1000
              << " s: " << WhoHoldsTheLock(path, 0) << "; try again" << std::endl;
    return kExitFailure;
  }
  if (access == DatabaseAccess::Unreadable) {
    Wipe(key);
    std::cerr << "The controller database " << path
              << " opens neither with the controller's key nor without a key" << std::endl;
    return kExitFailure;
  }

  // The start-up text goes into a pipe whose read end the shell inherits; it fits the
  // pipe's buffer, so it is written whole before the shell starts.
  int fds[2];
  if (::pipe(fds) != 0) {
    Wipe(key);
    std::cerr << "Cannot make a pipe for the shell: " << std::strerror(errno) << std::endl;
    return kExitFailure;
  }
  // The shell waits for the running controller's locks as the probe did: with the
  // extension, else with its own time-out.
  std::string init = (access == DatabaseAccess::Keyed ? KeyStatement(key) : std::string()) + ".timeout " +
                     std::to_string(kBusyTimeoutMs) + "\n";
  const std::string module = LockWaitModule();
  if (!module.empty()) init += ".load " + module + "\n";
  Wipe(key);
  size_t written = 0;
  while (written < init.size()) {
    const ssize_t n = ::write(fds[1], init.data() + written, init.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool complete = written == init.size();
  Wipe(init);
  ::close(fds[1]);
  if (!complete) {
    ::close(fds[0]);
    std::cerr << "Cannot hand the key to the shell: " << std::strerror(errno) << std::endl;
    return kExitFailure;
  }

  const std::string init_file = "/dev/fd/" + std::to_string(fds[0]);
  std::vector<std::string> args = {kShell, "-init", init_file, path};
  args.insert(args.end(), shell_args.begin(), shell_args.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  const int status = RunShell(argv, path);
  ::close(fds[0]);
  return status;
}

}  // namespace shell
}  // namespace db
}  // namespace rc
