#include "vos_entry/entry.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <system_error>
#include <thread>

#include <boost/filesystem.hpp>
#include <glog/logging.h>
#include <rtt/Logger.hpp>
#include <rtt/os/MainThread.hpp>

#include "alarm/alarm_manager.h"
#include "channel/controller/robot_controller.h"
#include "database/dao/db_manager.h"
#include "database/repair_tk/db_backup.h"
#include "database/repair_tk/db_startup.h"
#include "database/repair_tk/stand_in.h"
#include "logger/logger.h"
#include "util/common_function.h"
#include "util/path/fixed_path.h"
#include "util/text/line_text.h"
#include "vos_entry/backtrace.h"
#include "vos_entry/cmd_line.h"

namespace vos_entry {

constexpr std::chrono::milliseconds WatchdogBackoff::kQuickRun;
constexpr std::chrono::milliseconds WatchdogBackoff::kFirstPause;
constexpr std::chrono::milliseconds WatchdogBackoff::kMaxPause;

namespace {

// Pid of the watchdog parent, known only in a child that the watchdog forked. A
// rejected command line kills the watchdog; without one nothing is killed.
pid_t g_watchdog_pid = 0;

// The watchdog's own pid and its current child: a stop request (SIGTERM) to the watchdog
// is passed on to the child and nothing is restarted after it.
volatile sig_atomic_t g_self_pid = 0;
volatile sig_atomic_t g_child_pid = 0;
volatile sig_atomic_t g_stop_requested = 0;

void OnWatchdogStop(int) {
  g_stop_requested = 1;
  if (g_child_pid > 0 && ::getpid() == g_self_pid) ::kill(g_child_pid, SIGTERM);
}

// In a child: where it tells its watchdog that its start-up finished (-1: nowhere).
int g_started_up_fd = -1;

// In the watchdog, after its child ended: whether the child told it that its start-up
// finished; `fd` (the read end, closed here) then holds a byte.
bool ChildFinishedStartUp(int fd) {
  if (fd < 0) return true;  // no pipe: only the run's length counts
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  char byte = 0;
  ssize_t n;
  while ((n = ::read(fd, &byte, 1)) < 0 && errno == EINTR) {
  }
  ::close(fd);
  return n == 1;
}

// Restarts so far and the child that ended last, as the next child inherits them.
int g_restarts = 0;
pid_t g_previous_child = 0;

// In the child: the boot thread sees the request and stops the controller in order.
void OnControllerStop(int) { g_stop_requested = 1; }

void InstallStopHandler(void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
}

std::string ErrnoText() { return std::strerror(errno); }

// Write end of the pipe through which the parent-death signal wakes the guard thread.
volatile sig_atomic_t g_guard_exit_fd = -1;

// The fatal log of a watchdog's death is written by a thread of its own, woken from the
// signal handler: the handler interrupts whatever the thread it lands on was doing, and a
// log (or the dump after it) from there waits for ever on a lock, the allocator's among
// them, that the interrupted code holds. The child would then outlive its watchdog and
// keep the instance lock.
void StartGuardExitThread() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  try {
    std::thread([read_fd = fds[0]] {
      char byte = 0;
      while (::read(read_fd, &byte, 1) < 0 && errno == EINTR) {
      }
      LOG(FATAL) << "Guard prcoess exit, will shundown control system";
    }).detach();
  } catch (const std::system_error&) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  g_guard_exit_fd = fds[1];
}

}  // namespace

std::string HowItEnded(int status) {
  if (WIFSIGNALED(status)) {
    const char* name = ::strsignal(WTERMSIG(status));
    return "killed by signal " + std::to_string(WTERMSIG(status)) + (name ? std::string(" (") + name + ")" : "");
  }
  return "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status);
}

void ArmGuardExit(pid_t watchdog) {
  // Without the thread the child ends at once on its watchdog's death, without the log.
  StartGuardExitThread();
  ::prctl(PR_SET_PDEATHSIG, kGuardExitSignal);
  ::signal(kGuardExitSignal, OnGuardExit);
  // The watchdog may have died before the request took effect.
  if (::getppid() != watchdog) ::raise(kGuardExitSignal);
}

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Closes what was opened, keeping the errno of the failure.
LockResult Refused(LockResult result, ControllerLock& taken) {
  const int saved = errno;
  for (int fd : {taken.file_fd, taken.folder_fd}) {
    if (fd >= 0) ::close(fd);
  }
  errno = saved;
  return result;
}

}  // namespace

LockResult LockControllerFile(const std::string& path, ControllerLock* lock, int* holder) {
  ControllerLock taken;
  taken.file_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (taken.file_fd < 0) return LockResult::OpenFailed;

  struct flock record;
  std::memset(&record, 0, sizeof(record));
  record.l_type = F_WRLCK;
  record.l_whence = SEEK_SET;
  record.l_start = 0;
  record.l_len = 0;
  if (::fcntl(taken.file_fd, F_GETLK, &record) < 0) return Refused(LockResult::QueryFailed, taken);
  if (record.l_type != F_UNLCK) {
    if (holder != nullptr) *holder = record.l_pid;
    return Refused(LockResult::HeldByOther, taken);
  }

  taken.folder_fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (taken.folder_fd < 0) return Refused(LockResult::OpenFailed, taken);
  if (::flock(taken.folder_fd, LOCK_EX | LOCK_NB) < 0) {
    return Refused(errno == EWOULDBLOCK ? LockResult::HeldByOther : LockResult::LockFailed, taken);
  }

  record.l_type = F_WRLCK;
  record.l_whence = SEEK_SET;
  record.l_start = 0;
  record.l_len = 0;
  if (::fcntl(taken.file_fd, F_SETLK, &record) < 0) {
    // Another process won the race between the query and the lock.
    return Refused((errno == EACCES || errno == EAGAIN) ? LockResult::HeldByOther : LockResult::LockFailed, taken);
  }
  *lock = taken;
  return LockResult::Locked;
}

LockResult LockDataFolder(const std::string& folder, ControllerLock* lock) {
  boost::system::error_code ec;
  boost::filesystem::create_directories(folder, ec);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LockResult::OpenFailed;
  if (::flock(fd, LOCK_EX | LOCK_NB) < 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return saved == EWOULDBLOCK ? LockResult::HeldByOther : LockResult::LockFailed;
  }
  lock->data_fd = fd;
  return LockResult::Locked;
}

void StartControllerDB() {
  rc::db::repair_tk::ConfigureSqlite3();
  // Before the shared connection opens: a damaged or missing database is repaired or
  // restored (the default one is made only when nothing can take its place); the start
  // sequence tells the operator what was done.
  rc::db::repair_tk::PrepareControllerDB();
  // A database that cannot be used leaves the controller on a stand-in, in its fault
  // state: the start goes on whatever the files look like.
  rc::db::repair_tk::InitControllerDB();
  // Backups are of the controller database only, never of a stand-in, and the alarms kept
  // beside it from the last run go into its own history.
  if (!rc::db::repair_tk::ControllerDBStartReport().stand_in) {
    AlarmManager::Instance()->ResumeWaitingAlarms();
    rc::db::repair_tk::NoteBackupProblem(rc::db::repair_tk::StartDBTimingBackupThread());
  }
}

void TellStartUpFinished() {
  if (g_started_up_fd < 0) return;
  const char byte = 1;
  while (::write(g_started_up_fd, &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(g_started_up_fd);
  g_started_up_fd = -1;
}

std::string StatusFileText(pid_t pid, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string text = "pid " + std::to_string(pid) + "\n";
  for (const auto& field : fields) text += field.first + " " + util::text::EscapedForLine(field.second) + "\n";
  return text;
}

void WriteStatus(const std::vector<std::pair<std::string, std::string>>& fields) {
  static std::string written;
  const std::string text = StatusFileText(::getpid(), fields);
  if (text == written) return;
  const std::string path = util::path::FixedPath(util::path::kStatusFile);
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text;
    if (!out.flush()) return;
  }
  // A reader sees the old file or the new one whole, never half of one.
  if (::rename(temporary.c_str(), path.c_str()) == 0) written = text;
}

namespace {

// A stop waits this long for a crash's core dump under way, and then this long for the
// crash to end the process (the stack logged, the abort).
constexpr std::chrono::seconds kDumpStopWait(15);
constexpr std::chrono::seconds kCrashEndWait(5);

// A stop that comes while a crash writes its core dump waits for the dump rather than cut
// it, and then lets the crash end the process: nothing is stopped in order in a process
// that crashed. A dump not through in time is cut, and its files removed. Returns at once
// when no dump is under way; otherwise the process ends here.
void WaitForCoreDump() {
  if (!logger::CoreDumpUnderWay()) return;
  LOG(WARNING) << "Stop requested while a core dump is written: the stop waits for it, up to "
               << kDumpStopWait.count() << " s";
  const auto deadline = std::chrono::steady_clock::now() + kDumpStopWait;
  while (logger::CoreDumpUnderWay() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (logger::CoreDumpUnderWay()) {
    logger::CutCoreDump();
    LOG(ERROR) << "The core dump was not through " << kDumpStopWait.count()
               << " s after the stop request: cut, its files removed";
  } else {
    std::this_thread::sleep_for(kCrashEndWait);
  }
  std::fflush(nullptr);
  ::_exit(EXIT_FAILURE);
}

}  // namespace

void StopController(RobotController& controller) {
  // Whoever reads the state from now on learns that the controller is going.
  ::unlink(util::path::FixedPath(util::path::kStatusFile).c_str());
  WaitForCoreDump();
  controller.Shutdown();
  // Alarms that wait for a database another program holds are stored while it is open.
  AlarmManager::Instance()->StoreWaitingBeforeStop();
  const bool closed = rc::db::DBManager::GetInstance()->CloseDatabase();
  LOG(INFO) << "Controller shut down: components stopped, database " << (closed ? "closed" : "not closed");
  // A crash that came meanwhile ends the process once its dump is written.
  WaitForCoreDump();
  logger::ShutdownLogModule();
  // The process ends here: its threads are stopped or idle, and nothing is left to tear down.
  std::fflush(nullptr);
  ::_exit(0);
}

bool EndWithTheTest(pid_t starter) {
  const char* text = std::getenv(kEndWithVariable);
  if (text == nullptr || *text == '\0') return true;
  char* end = nullptr;
  const long owner = std::strtol(text, &end, 10);
  if (*end != '\0' || owner <= 1) {
    RTT::log(RTT::Logger::Warning) << kEndWithVariable << " is no process number: " << text << RTT::endlog();
    return true;
  }
  // The process that detached ends at once; its orphan then goes to the reaper.
  for (int i = 0; i < 2000 && ::getppid() == starter; ++i) ::usleep(1000);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Asked after the new parent came: one that ended before the request sends nothing.
  if (::getppid() == owner) return true;
  if (::kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH) return false;
  RTT::log(RTT::Logger::Warning) << "Process " << owner << " (" << kEndWithVariable
                                 << ") is not the watchdog's parent: the watchdog does not end with it"
                                 << RTT::endlog();
  ::prctl(PR_SET_PDEATHSIG, 0);
  return true;
}

std::chrono::milliseconds WatchdogBackoff::NextPause(std::chrono::steady_clock::duration ran, bool started_up) {
  if (started_up && ran >= kQuickRun) {
    m_quick_failures = 0;
    return std::chrono::milliseconds(0);
  }
  ++m_quick_failures;
  if (m_quick_failures <= kFreeRestarts) return std::chrono::milliseconds(0);
  const int doublings = std::min(m_quick_failures - kFreeRestarts - 1, 16);
  const std::chrono::milliseconds pause = kFirstPause * (1 << doublings);
  return std::min(pause, kMaxPause);
}

}  // namespace vos_entry

using vos_entry::LockResult;

int StartDeamonProcess(int argc, char** argv) {
  const pid_t starter = ::getpid();
  if (::daemon(1, 1) != 0) {
    RTT::log(RTT::Logger::Fatal) << "Daemon process failed, err:" << vos_entry::ErrnoText() << RTT::endlog();
    return -1;
  }
  if (!vos_entry::EndWithTheTest(starter)) return 0;

  // Never released: the locks end with the watchdog and the last child it forked.
  vos_entry::ControllerLock lock;
  LockResult locked = vos_entry::LockControllerFile(util::path::FixedPath(util::path::kLockFile), &lock);
  if (locked == LockResult::Locked) {
    const std::string db = util::path::FixedPath(util::path::kDatabase);
    locked = vos_entry::LockDataFolder(db.substr(0, db.rfind('/')), &lock);
  }
  switch (locked) {
    case LockResult::Locked:
      break;
    case LockResult::OpenFailed:
      RTT::log(RTT::Logger::Critical) << "Open lock file failed, err:" << vos_entry::ErrnoText() << RTT::endlog();
      return -1;
    case LockResult::QueryFailed:
      RTT::log(RTT::Logger::Critical) << "Get lock file info failed, err:" << vos_entry::ErrnoText()
                                      << RTT::endlog();
      return -1;
    case LockResult::HeldByOther:
      RTT::log(RTT::Logger::Critical) << "Controller process already running, can't start another one"
                                      << RTT::endlog();
      return -1;
    case LockResult::LockFailed:
      RTT::log(RTT::Logger::Critical) << "Lock file failed, " << vos_entry::ErrnoText() << RTT::endlog();
      return -1;
  }

  const pid_t watchdog = ::getpid();
  vos_entry::g_self_pid = watchdog;
  vos_entry::InstallStopHandler(vos_entry::OnWatchdogStop);
  vos_entry::WatchdogBackoff backoff;
  for (;;) {
    if (vos_entry::g_stop_requested) return 0;
    const auto started = std::chrono::steady_clock::now();
    // The child writes a byte here once its start-up finished.
    int started_up[2] = {-1, -1};
    if (::pipe2(started_up, O_CLOEXEC) != 0) started_up[0] = started_up[1] = -1;
    const pid_t child = ::fork();
    if (child < 0) {
      RTT::log(RTT::Logger::Fatal) << "Start controller failed, fork err, " << vos_entry::ErrnoText()
                                   << RTT::endlog();
      return -1;
    }
    if (child == 0) {
      if (started_up[0] >= 0) ::close(started_up[0]);
      vos_entry::g_started_up_fd = started_up[1];
      vos_entry::g_child_pid = 0;
      vos_entry::InstallStopHandler(vos_entry::OnControllerStop);
      vos_entry::ArmGuardExit(watchdog);
      vos_entry::g_watchdog_pid = watchdog;
      return SystemBoot(argc, argv);
    }
    if (started_up[1] >= 0) ::close(started_up[1]);
    vos_entry::g_child_pid = child;
    // A request that came before the child's pid was known is passed on now.
    if (vos_entry::g_stop_requested) ::kill(child, SIGTERM);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    vos_entry::g_child_pid = 0;
    const bool finished = vos_entry::ChildFinishedStartUp(started_up[0]);
    if (vos_entry::g_stop_requested) return 0;
    const auto pause = backoff.NextPause(std::chrono::steady_clock::now() - started, finished);
    ++vos_entry::g_restarts;
    vos_entry::g_previous_child = child;
    RTT::log(RTT::Logger::Warning) << "Controller process " << child << " ended (" << vos_entry::HowItEnded(status)
                                   << "), a new one starts"
                                   << (pause.count() > 0 ? " in " + std::to_string(pause.count()) + " ms" : "")
                                   << RTT::endlog();
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
}

int SystemBoot(int argc, char** argv) {
  try {
    return BootController(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "Exception caught by the controller's boot: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "Unknown exception caught by the controller's boot" << std::endl;
  }
  return -1;
}

namespace {

void PrintCmdLineParams() {
  const CmdLineSetPara& para = *CmdLine::GetInstance()->GetSetPara();
  std::cout << "\n-------------- start cmdline params ---------------------\n";
  std::cout << "simu_mode, m: " << (para.simu_mode ? 1 : 0) << "\n";
  std::cout << "ecat_perf, p: " << (para.ecat_perf ? 1 : 0) << "\n";
  std::cout << "ecat_diag, d: " << (para.ecat_diag ? 1 : 0) << "\n";
  std::cout << "ros_enable,r: " << (para.ros_enable ? 1 : 0) << "\n";
  std::cout << "inte_perid,t: " << para.interp_period << "\n";
  std::cout << "-----------------------------------------------------------\n" << std::flush;
}

}  // namespace

void vos_entry::InstallFatalSignalHandler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGSEGV, &action, nullptr);
  ::sigaction(SIGABRT, &action, nullptr);
}

int BootController(int argc, char** argv) {
  if (argc > 1) {
    if (!CmdLine::GetInstance()->DisposeCmdLineInfo(argc, argv)) {
      // Nothing may restart a controller that was told something it cannot do. The
      // watchdog's death must not abort this process before it has said why.
      if (vos_entry::g_watchdog_pid > 0) {
        ::prctl(PR_SET_PDEATHSIG, 0);
        ::signal(vos_entry::kGuardExitSignal, SIG_IGN);
        ::kill(vos_entry::g_watchdog_pid, SIGKILL);
        // Wait (briefly) until it is gone, so that the dying watchdog does not take this
        // process's exit status.
        for (int i = 0; i < 100 && ::getppid() == vos_entry::g_watchdog_pid; ++i) ::usleep(10000);
      }
      LOG(ERROR) << "CmdLine params is illegal, program exit...";
      return -1;
    }
    PrintCmdLineParams();
  }

  // In simulation the start-up touches no system service, nor under a stand-in root (tests,
  // a development checkout): the host's network is not this controller's to restart.
  if (!CmdLine::GetInstance()->GetSetPara()->simu_mode && util::path::Root().empty()) CheckNetworkService();
  // Logging stays set up for the life of the process (until the fatal-signal handler).
  logger::LogInitiator log_initiator;
  // A dump that a kill cut short left its uncompressed core (hundreds of MB) beside a
  // compressed file that was never completed.
  for (const std::string& removed : logger::RemoveCutCoreDumps(logger::kLogFolder)) {
    LOG(WARNING) << "Removed what a core dump cut short left: " << removed;
  }
  RTT::os::MainThread::Instance();
  vos_entry::InstallFatalSignalHandler();

  LOG(INFO) << "Industrial robot contorl system boot...";
  LOG(INFO) << "Control System version: [" << vos_entry::kControlSystemVersion << "]";
  LOG(INFO) << "Inner System version: [" << vos_entry::kInnerSystemVersion << "]";
  if (vos_entry::g_restarts > 0) {
    LOG(WARNING) << "Controller restarted by its watchdog after process " << vos_entry::g_previous_child
                 << " ended (restart " << vos_entry::g_restarts << ")";
  }
  google::SetStderrLogging(google::GLOG_FATAL);

  vos_entry::StartControllerDB();
  RobotController* controller = RobotController::GetInstance();
  RobotController::ServePendant(true);
  controller->Init();
  const bool configured = controller->configure();
  const bool started = configured && controller->start();
  // A stand-in keeps nothing: from now on what would be stored in it is refused.
  rc::db::repair_tk::RefuseStandInWrites();
  // Clients are let in only now: what their commands need runs.
  LOG(INFO) << "Start-up through, the servers open";
  const std::string closed = controller->OpenServers();
  // Before the line that tells the start-up finished: scripts/run reads it then.
  vos_entry::WriteStatus(controller->StatusFields());
  LOG(INFO) << "Controller start-up finished (configured: " << (configured ? "yes" : "no")
            << ", started: " << (started ? "yes" : "no")
            << (closed.empty() ? std::string() : "; not listening: " + closed) << ")";
  vos_entry::TellStartUpFinished();

  while (!vos_entry::g_stop_requested) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    vos_entry::WriteStatus(controller->StatusFields());
  }
  vos_entry::StopController(*controller);
  return 0;
}

// Wakes the guard thread; without one (no pipe or thread at boot) the child ends here.
void OnGuardExit(int) {
  const int saved = errno;  // the interrupted code may be about to read it
  const int fd = vos_entry::g_guard_exit_fd;
  const char byte = 1;
  if (fd < 0 || ::write(fd, &byte, 1) != 1) ::_exit(EXIT_FAILURE);
  errno = saved;
}

void OnFatalSignal(int signal_number) {
  ::signal(SIGSEGV, SIG_DFL);
  ::signal(SIGABRT, SIG_DFL);
  LOG(ERROR) << "Signal[" << signal_number << "] arrive, will shutdown system and dump stack info";
  logger::SaveDumpInfo();

  void* frames[vos_entry::kMaxBacktraceFrames];
  const int count = ::backtrace(frames, vos_entry::kMaxBacktraceFrames);
  LOG(ERROR) << "-------------------Back Trace Info-------------------";
  for (const std::string& line : vos_entry::BacktraceLines(frames, count)) LOG(ERROR) << line;

  logger::ShutdownLogModule();
  std::abort();
}
