#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

class RobotController;

// Process entry of the controller: daemon, single instance, watchdog parent and
// the boot body of the child.

int StartDeamonProcess(int argc, char** argv);
int SystemBoot(int argc, char** argv);
int BootController(int argc, char** argv);
void OnGuardExit(int signal);
void OnFatalSignal(int signal);

namespace vos_entry {

// Signal the child asks for when its watchdog parent dies.
constexpr int kGuardExitSignal = 63;

// In a child of the watchdog `watchdog`: the child ends with a fatal log when the watchdog
// dies (at once when it already has). The handler only wakes a thread that logs.
void ArmGuardExit(pid_t watchdog);
// SIGSEGV and SIGABRT end the child after a backtrace and a core dump.
void InstallFatalSignalHandler();

// Published and inner version of each program; the inner one also names the folder of
// the database backups.
#ifdef VARNOS_SIX_AXIS
constexpr const char* kControlSystemVersion = "3.9.0.b_patch";
constexpr const char* kInnerSystemVersion = "3.9.0.f_alpha";
#else
constexpr const char* kControlSystemVersion = "3.9.0.QLB4.b_patch";
constexpr const char* kInnerSystemVersion = "3.9.0.QLB4.f_alpha";
#endif

enum class LockResult { Locked, HeldByOther, OpenFailed, QueryFailed, LockFailed };

// The database steps of the boot: library set-up, the default database when it is
// missing, repair or restore of a damaged one, the shared connection, the timed backups.
void StartControllerDB();
// In a child of the watchdog: tells it that the start-up finished (once).
void TellStartUpFinished();
// The status file's text: "pid <pid>", then "<name> <value>" a line for each of
// `fields`, each value's control characters escaped (util/text/line_text.h), so that no
// value can end its line or begin another.
std::string StatusFileText(pid_t pid, const std::vector<std::pair<std::string, std::string>>& fields);
// In a child of the watchdog: the status file (the robot, program and alarm state for
// scripts/status) holds `fields`, written only when they changed.
void WriteStatus(const std::vector<std::pair<std::string, std::string>>& fields);
// The orderly stop of a child asked to end: components stopped in reverse order, the
// database closed, one log line, then the process ends with status 0. Asked while a crash
// writes its core dump, it waits for the dump (up to 15 s, else the dump is cut and its
// files removed) and the crash ends the process.
[[noreturn]] void StopController(RobotController& controller);

// The single-instance lock, held through open descriptors for the life of the watchdog
// and of every child it forked; the kernel drops such locks only with the last
// descriptor, never because a file was deleted:
//  - a write record lock over the whole lock file, by the watchdog (F_GETLK names it to
//    other processes, as scripts/lock-holder reads it; record locks are not inherited);
//  - an exclusive flock on the lock file's folder, which the children share through the
//    inherited descriptor: a start after the lock file was deleted, or while a child
//    outlives its killed watchdog, finds the folder locked;
//  - the same on the folder the controller database lives in (LockDataFolder): the lock
//    file's folder is a temporary one that may be replaced whole, and two controllers
//    must never write one database.
struct ControllerLock {
  int file_fd = -1;
  int folder_fd = -1;
  int data_fd = -1;
};

// Opens (creating it, mode 0644) the lock file and its folder and locks both without
// waiting. On Locked the descriptors are returned in *lock and stay open. *holder gets
// the pid of another holder when the record lock names one (0 when only the folder is
// locked).
LockResult LockControllerFile(const std::string& path, ControllerLock* lock, int* holder = nullptr);
// Locks the folder `folder` (made when missing) without waiting; on Locked its descriptor
// is in lock->data_fd and stays open.
LockResult LockDataFolder(const std::string& folder, ControllerLock* lock);

// Tests only: the environment variable "VARNOS_TEST_END_WITH" names the process that
// started the program and reaps what it detaches (a test, made the reaper of its orphans).
// In the watchdog, just detached from `starter` (the process that called daemon()): it waits
// (briefly) until that process has handed it on to its new parent, then asks the kernel for
// SIGTERM at that parent's end, however it ends, so that the watchdog stops with its
// controller as on a stop request. False when the named process has ended already (the
// watchdog then ends at once); where it is not the watchdog's parent, a warning and true.
// Unset (a real start): nothing, true.
constexpr const char* kEndWithVariable = "VARNOS_TEST_END_WITH";
bool EndWithTheTest(pid_t starter);

// How a child ended, from its wait status: "exit status N" or "killed by signal N (name)".
std::string HowItEnded(int status);

// Pause before the watchdog starts the next child. A child that finished its start-up
// and ran for a while is restarted at once; after several quick deaths in a row (a
// child that died before its start-up finished counts as one, however long it lived)
// the pause grows, up to a cap, so a controller that cannot start does not spin the
// machine.
class WatchdogBackoff {
 public:
  static constexpr std::chrono::milliseconds kQuickRun{2000};
  static constexpr int kFreeRestarts = 3;
  static constexpr std::chrono::milliseconds kFirstPause{100};
  static constexpr std::chrono::milliseconds kMaxPause{5000};

  // The pause to wait after a child that ran for `ran`; `started_up`: it had finished its
  // start-up.
  std::chrono::milliseconds NextPause(std::chrono::steady_clock::duration ran, bool started_up = true);
  int QuickFailures() const { return m_quick_failures; }

 private:
  int m_quick_failures = 0;
};

}  // namespace vos_entry
