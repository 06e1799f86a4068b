#include "coredumper/coredumper.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kBzip2Args[] = {"bzip2", "-c", nullptr};
const char* const kGzipArgs[] = {"gzip", "-c", nullptr};
const char* const kCompressArgs[] = {"compress", "-c", nullptr};

// A debugger that has not finished the dump by then is taken to hang.
constexpr int kDumpTimeoutSeconds = 120;
constexpr int kCompressTimeoutSeconds = 300;

bool IsExecutable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Absolute path of a program: as given when absolute, else "/bin", "/usr/bin", PATH.
std::string FindProgram(const char* name) {
  if (name == nullptr || *name == '\0') return std::string();
  if (name[0] == '/') return IsExecutable(name) ? std::string(name) : std::string();
  std::vector<std::string> dirs = {"/bin", "/usr/bin"};
  if (const char* path = std::getenv("PATH")) {
    std::string all(path);
    size_t start = 0;
    while (start <= all.size()) {
      const size_t end = all.find(':', start);
      const std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!dir.empty()) dirs.push_back(dir);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  for (const std::string& dir : dirs) {
    const std::string candidate = dir + "/" + name;
    if (IsExecutable(candidate)) return candidate;
  }
  return std::string();
}

// Waits for a child, killing its process group after `timeout_s`. Returns the wait
// status, or -1 when the wait failed or the child was killed for time.
int WaitWithTimeout(pid_t pid, int timeout_s) {
  struct timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return -1;
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= timeout_s) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    struct timespec pause = {0, 20 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

// Runs `program argv...` with the given descriptors as standard input and output
// (-1: /dev/null) in its own process group; returns the wait status or -1.
int Run(const std::string& program, const std::vector<const char*>& argv, int in_fd, int out_fd,
        int timeout_s) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // A compressor that outlived a process that was killed would go on writing a dump
    // that nobody completes, while whoever stopped the process took it for gone.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(in_fd >= 0 ? in_fd : null_fd, STDIN_FILENO);
    ::dup2(out_fd >= 0 ? out_fd : null_fd, STDOUT_FILENO);
    ::dup2(null_fd, STDERR_FILENO);
    // Nothing else of the process goes to the child: a server's listening socket it kept
    // would hold the port after the process ended (a compressor outlives a killed process).
    ::close_range(3, ~0U, 0);
    ::execv(program.c_str(), const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  return WaitWithTimeout(pid, timeout_s);
}

bool Succeeded(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

void AllowKernelCore() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_CORE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_CORE, &limit);
}

void CutTo(const std::string& path, size_t max_length) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && static_cast<unsigned long long>(st.st_size) > max_length) {
    ::truncate(path.c_str(), static_cast<off_t>(max_length));
  }
}

// Compresses `raw` into `target` with one compressor; false leaves no target behind.
bool Compress(const std::string& program, const char* const* args, const std::string& raw,
              const std::string& target) {
  const int in_fd = ::open(raw.c_str(), O_RDONLY | O_CLOEXEC);
  if (in_fd < 0) return false;
  const int out_fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out_fd < 0) {
    ::close(in_fd);
    return false;
  }
  std::vector<const char*> argv;
  for (const char* const* a = args; a != nullptr && *a != nullptr; ++a) argv.push_back(*a);
  if (argv.empty()) argv.push_back(program.c_str());
  argv.push_back(nullptr);
  const int status = Run(program, argv, in_fd, out_fd, kCompressTimeoutSeconds);
  ::close(in_fd);
  ::close(out_fd);
  if (Succeeded(status)) return true;
  ::unlink(target.c_str());
  return false;
}

}  // namespace

extern "C" {

const struct CoredumperCompressor COREDUMPER_COMPRESSED[] = {
    {"bzip2", kBzip2Args, ".bz2"}, {"gzip", kGzipArgs, ".gz"}, {"compress", kCompressArgs, ".Z"},
    {nullptr, nullptr, ""},        {nullptr, nullptr, nullptr}};
const struct CoredumperCompressor COREDUMPER_BZIP2_COMPRESSED[] = {{"bzip2", kBzip2Args, ".bz2"},
                                                                   {nullptr, nullptr, nullptr}};
const struct CoredumperCompressor COREDUMPER_GZIP_COMPRESSED[] = {{"gzip", kGzipArgs, ".gz"},
                                                                  {nullptr, nullptr, nullptr}};
const struct CoredumperCompressor COREDUMPER_COMPRESS_COMPRESSED[] = {{"compress", kCompressArgs, ".Z"},
                                                                      {nullptr, nullptr, nullptr}};
const struct CoredumperCompressor COREDUMPER_UNCOMPRESSED[] = {{nullptr, nullptr, ""}, {nullptr, nullptr, nullptr}};

int WriteCompressedCoreDump(const char* file_name, size_t max_length,
                            const struct CoredumperCompressor compressors[],
                            struct CoredumperCompressor** selected_compressor) {
  if (file_name == nullptr || *file_name == '\0' || compressors == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const std::string gcore = FindProgram("gcore");
  if (gcore.empty()) {
    AllowKernelCore();
    errno = ENOENT;
    return -1;
  }

  // gcore names its output <prefix>.<pid>.
  const pid_t self = ::getpid();
  const std::string raw = std::string(file_name) + COREDUMPER_RAW_INFIX + std::to_string(self);
  const std::string prefix = raw.substr(0, raw.rfind('.'));
  const std::string pid_text = std::to_string(self);
  ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  const int status =
      Run(gcore, {"gcore", "-o", prefix.c_str(), pid_text.c_str(), nullptr}, -1, -1, kDumpTimeoutSeconds);
  struct stat st;
  if (!Succeeded(status) || ::stat(raw.c_str(), &st) != 0) {
    ::unlink(raw.c_str());
    AllowKernelCore();
    errno = ECHILD;
    return -1;
  }

  for (const CoredumperCompressor* c = compressors; c->suffix != nullptr; ++c) {
    const std::string target = std::string(file_name) + c->suffix;
    bool written = false;
    if (c->compressor == nullptr) {
      struct stat existing;
      written = ::stat(target.c_str(), &existing) != 0 && ::rename(raw.c_str(), target.c_str()) == 0;
    } else {
      const std::string program = FindProgram(c->compressor);
      written = !program.empty() && Compress(program, c->args, raw, target);
    }
    if (!written) continue;
    ::unlink(raw.c_str());
    CutTo(target, max_length);
    if (selected_compressor != nullptr) *selected_compressor = const_cast<CoredumperCompressor*>(c);
    return 0;
  }
  ::unlink(raw.c_str());
  errno = EIO;
  return -1;
}

int WriteCoreDump(const char* file_name) {
  return WriteCompressedCoreDump(file_name, static_cast<size_t>(-1), COREDUMPER_UNCOMPRESSED, nullptr);
}

}  // extern "C"
