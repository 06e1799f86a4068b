#include "support/temp_root.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/filesystem/fstream.hpp>

#include "support/process.h"
#include "util/path/fixed_path.h"

namespace fs = boost::filesystem;

namespace varnos {
namespace test {
namespace {

// In a process folder: its roots are kept (VARNOS_KEEP_TEST_ROOT) for whoever looks after the run.
const char* const kKeptMark = "kept";

bool Keeping() { return std::getenv("VARNOS_KEEP_TEST_ROOT") != nullptr; }

// A process folder whose owner ended: nothing holds its lock, and no controller one of its
// roots.
bool Abandoned(const fs::path& folder) {
  boost::system::error_code ec;
  if (fs::exists(folder / kKeptMark, ec)) return false;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (LockHolderOf((it->path() / util::path::kLockFile).string()) != 0) return false;
  }
  return true;
}

// The process's own folder in the suite's, locked for as long as the process lives (the
// lock ends with it, however it ends), holding the roots of its tests.
class ProcessFolder {
 public:
  static ProcessFolder& Instance() {
    static ProcessFolder folder;
    return folder;
  }
  ~ProcessFolder() {
    boost::system::error_code ignored;
    if (!Keeping() && !m_path.empty()) fs::remove_all(m_path, ignored);
  }
  // A new, empty root in the folder.
  fs::path NewRoot() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const fs::path root = m_path / std::to_string(m_next++);
    fs::create_directories(root / "work");
    if (Keeping()) fs::ofstream(m_path / kKeptMark);
    return root;
  }

 private:
  ProcessFolder() {
    SweepTestRoots();
    fs::create_directories(TestRootsFolder());
    // Another process's sweep may take the new folder for an abandoned one in the moment
    // before it is locked here: it is then gone, and the next name is tried.
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
      std::string name = TestRootsFolder() + "/XXXXXX";
      if (::mkdtemp(&name[0]) == nullptr) break;
      const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat held {}, there {};
      if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
          ::stat(name.c_str(), &there) == 0 && held.st_ino == there.st_ino) {
        m_fd = fd;  // never closed: the lock is the process's life
        m_path = name;
      } else if (fd >= 0) {
        ::close(fd);
      }
    }
    if (m_path.empty()) throw std::runtime_error("no folder for the test roots in " + TestRootsFolder());
  }

  std::mutex m_mutex;
  fs::path m_path;
  int m_fd = -1;
  int m_next = 0;
};

}  // namespace

const char* const kControllerVariables[] = {"VARNOS_HMI_PORT",
                                            "VARNOS_SDK_PORT",
                                            "VARNOS_ROS_MOTION_PORT",
                                            "VARNOS_ROS_STATE_PORT",
                                            util::path::kRootVariable,
                                            "VARNOS_SIMU_DI",
                                            "VARNOS_ECAT_SIM_WINDOW",
                                            "VARNOS_TEST_LATE_CYCLES",
                                            "VARNOS_TEST_HOLD_MID_WAY",
                                            "VARNOS_TEST_PAUSE_AFTER_DB_REPLACE_MS",
                                            nullptr};

void ForgetCallersControllerVariables() {
  for (const char* const* name = kControllerVariables; *name != nullptr; ++name) ::unsetenv(*name);
}

namespace {

const char* const kOwnMountsVariable = "VARNOS_TEST_OWN_MOUNTS";
const char* const kUnshare = "/usr/bin/unshare";

// Whether this process holds CAP_SYS_ADMIN (may mount), by its effective capabilities.
bool MayMount() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("CapEff:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> 21 & 1) != 0;
  }
  return false;
}

}  // namespace

void RunWhereTheTestsMayMount(char** argv) {
  if (std::getenv(kOwnMountsVariable) != nullptr || MayMount() || ::access(kUnshare, X_OK) != 0) return;
  const std::vector<std::string> unshare = {"--user", "--mount", "--map-current-user", "--keep-caps"};
  std::vector<std::string> probe = unshare;
  probe.push_back("/bin/true");
  if (RunProgram(kUnshare, probe).status != 0) return;  // no user namespaces here
  boost::system::error_code ec;
  const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
  if (ec) return;
  std::vector<std::string> args = {kUnshare};
  args.insert(args.end(), unshare.begin(), unshare.end());
  args.push_back(self);
  for (char** a = argv + 1; *a != nullptr; ++a) args.push_back(*a);
  std::vector<char*> exec_args;
  for (std::string& a : args) exec_args.push_back(&a[0]);
  exec_args.push_back(nullptr);
  ::setenv(kOwnMountsVariable, "1", 1);
  ::execv(kUnshare, exec_args.data());
  ::unsetenv(kOwnMountsVariable);  // not run: the tests skip where they cannot mount
}

std::string TestRootsFolder() { return "/tmp/varnos-" + std::to_string(::getuid()); }

void SweepTestRoots() {
  boost::system::error_code ec;
  for (fs::directory_iterator it(TestRootsFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    // Held while the folder goes: its owner, were it being made, finds it gone and moves on.
    boost::system::error_code ignored;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && Abandoned(it->path())) fs::remove_all(it->path(), ignored);
    ::close(fd);
  }
}

TempRoot::TempRoot() {
  const char* previous = std::getenv(util::path::kRootVariable);
  m_had_previous_root = previous != nullptr;
  if (previous != nullptr) m_previous_root = previous;
  m_previous_cwd = fs::current_path().string();

  const fs::path base = ProcessFolder::Instance().NewRoot();
  m_root = base.string();
  m_work_dir = (base / "work").string();
  ::setenv(util::path::kRootVariable, m_root.c_str(), 1);
  fs::current_path(m_work_dir);
}

TempRoot::~TempRoot() {
  boost::system::error_code ignored;
  fs::current_path(m_previous_cwd, ignored);
  if (m_had_previous_root) {
    ::setenv(util::path::kRootVariable, m_previous_root.c_str(), 1);
  } else {
    ::unsetenv(util::path::kRootVariable);
  }
  if (!Keeping()) fs::remove_all(m_root, ignored);
}

std::string TempRoot::Path(const std::string& absolute_path) const {
  if (absolute_path.empty() || absolute_path.front() != '/') {
    throw std::invalid_argument("not an absolute path: " + absolute_path);
  }
  const fs::path full = fs::path(m_root + absolute_path);
  fs::create_directories(full.parent_path());
  return full.string();
}

}  // namespace test
}  // namespace varnos
