#include <malloc.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "logger/logger.h"
#include "support/process.h"
#include "support/temp_root.h"
#include "util/path/fixed_path.h"
#include "vos_entry/backtrace.h"
#include "vos_entry/entry.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using vos_entry::LockControllerFile;
using vos_entry::LockResult;
using vos_entry::WatchdogBackoff;

class LockFileTest : public varnos::test::TempRootTest {
 protected:
  std::string LockPath() { return m_temp_root.Path(util::path::kLockFile); }
};

TEST_F(LockFileTest, FixedPathLivesUnderTheRoot) {
  EXPECT_EQ(util::path::FixedPath(util::path::kLockFile), m_temp_root.Root() + "/tmp/vos.lock");
  EXPECT_EQ(util::path::FixedPath("./log"), "./log");
}

TEST_F(LockFileTest, SecondProcessIsRefusedUntilTheHolderEnds) {
  const std::string path = LockPath();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    vos_entry::ControllerLock lock;
    const char ok = LockControllerFile(path, &lock) == LockResult::Locked ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  vos_entry::ControllerLock lock;
  int other = 0;
  EXPECT_EQ(LockControllerFile(path, &lock, &other), LockResult::HeldByOther);
  EXPECT_EQ(other, holder);

  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(LockControllerFile(path, &lock), LockResult::Locked);
  ::close(lock.file_fd);
  ::close(lock.folder_fd);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(LockFileTest, MissingFolderFailsToOpen) {
  vos_entry::ControllerLock lock;
  EXPECT_EQ(LockControllerFile(m_temp_root.Root() + "/no/such/folder/vos.lock", &lock), LockResult::OpenFailed);
}

TEST(WatchdogBackoff, RestartsAtOnceThenBacksOffAfterRepeatedQuickDeaths) {
  WatchdogBackoff backoff;
  for (int i = 0; i < WatchdogBackoff::kFreeRestarts; ++i) {
    EXPECT_EQ(backoff.NextPause(milliseconds(10)).count(), 0);
  }
  EXPECT_EQ(backoff.NextPause(milliseconds(10)), WatchdogBackoff::kFirstPause);
  EXPECT_EQ(backoff.NextPause(milliseconds(10)), 2 * WatchdogBackoff::kFirstPause);
  for (int i = 0; i < 40; ++i) backoff.NextPause(milliseconds(10));
  EXPECT_EQ(backoff.NextPause(milliseconds(10)), WatchdogBackoff::kMaxPause);

  // A child that lived long enough resets the count: the next death restarts at once.
  EXPECT_EQ(backoff.NextPause(seconds(60)).count(), 0);
  EXPECT_EQ(backoff.QuickFailures(), 0);
  EXPECT_EQ(backoff.NextPause(milliseconds(10)).count(), 0);
}

// A child that died before its start-up finished never resets the count, however long it
// lived (its start may have hung, or a core dump taken seconds).
TEST(WatchdogBackoff, AChildThatDiedBeforeItsStartUpFinishedCountsAsAQuickDeath) {
  WatchdogBackoff backoff;
  for (int i = 0; i < WatchdogBackoff::kFreeRestarts; ++i) {
    EXPECT_EQ(backoff.NextPause(seconds(60), false).count(), 0);
  }
  EXPECT_EQ(backoff.NextPause(seconds(60), false), WatchdogBackoff::kFirstPause);
  EXPECT_EQ(backoff.QuickFailures(), WatchdogBackoff::kFreeRestarts + 1);
  EXPECT_EQ(backoff.NextPause(seconds(60), true).count(), 0);
  EXPECT_EQ(backoff.QuickFailures(), 0);
}

// Standard error of the process below: the first write raises the parent-death signal,
// every write then goes on to the real standard error.
ssize_t RaiseGuardExitOnFirstWrite(void*, const char* data, size_t size) {
  static bool raised = false;
  if (!raised) {
    raised = true;
    ::raise(vos_entry::kGuardExitSignal);
  }
  return ::write(STDERR_FILENO, data, size);
}

// The watchdog's death can reach the child while the thread the signal lands on holds a
// lock, the allocator's among them. Here it arrives while the boot thread writes the
// heap's statistics, which it does holding the main heap's lock: the child still ends,
// through its fatal log and the core dump, instead of waiting for that lock for ever.
class GuardExitTest : public varnos::test::TempRootTest {};

TEST_F(GuardExitTest, TheChildEndsOnItsWatchdogsDeathWhateverLockTheSignalInterrupts) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    logger::LogInitiator log_initiator;
    vos_entry::InstallFatalSignalHandler();
    vos_entry::ArmGuardExit(::getppid());
    cookie_io_functions_t io = {nullptr, RaiseGuardExitOnFirstWrite, nullptr, nullptr};
    FILE* raising = ::fopencookie(nullptr, "w", io);
    if (raising == nullptr) ::_exit(3);
    ::setvbuf(raising, nullptr, _IONBF, 0);
    stderr = raising;
    ::malloc_stats();
    for (;;) ::pause();
  }
  // A bound for the dump on a loaded machine; without the mend the child never ends.
  const int status = varnos::test::WaitForDescendant(child, milliseconds(100000));
  if (status < 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  EXPECT_EQ(status, 128 + SIGABRT) << "the child ended by its fatal log, not by the kill after the wait";
  std::ifstream log("log/VOS.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("Guard prcoess exit, will shundown control system"), std::string::npos);
}

TEST(Backtrace, SkipsTheHandlerFrameAndMarksAFullCapture) {
  void* frames[vos_entry::kMaxBacktraceFrames];
  for (void*& f : frames) f = reinterpret_cast<void*>(&StartDeamonProcess);

  EXPECT_TRUE(vos_entry::BacktraceLines(frames, 1).empty());

  const auto two = vos_entry::BacktraceLines(frames, 2);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].rfind("0   ", 0), 0u) << two[0];
  EXPECT_NE(two[0].find("StartDeamonProcess"), std::string::npos) << two[0];
  EXPECT_NE(two[0].find(" + 0"), std::string::npos) << two[0];

  const auto full = vos_entry::BacktraceLines(frames, vos_entry::kMaxBacktraceFrames);
  ASSERT_EQ(full.size(), static_cast<size_t>(vos_entry::kMaxBacktraceFrames));
  EXPECT_EQ(full.back(), "[truncated]");
  EXPECT_EQ(full[30].rfind("30  ", 0), 0u) << full[30];
}

}  // namespace

namespace {

// The status file holds one "<name> <value>" a line: a value's line breaks and other
// control characters (an alarm's argument comes from clients) are escaped, so that the
// file's readers find exactly one line for each name, the pid first.
TEST(StatusFile, EachValueStaysOnItsLine) {
  const std::string text =
      vos_entry::StatusFileText(4321, {{"robot_state", "MOTOR_OFF"},
                                       {"current_alarm", "13017 y\npid 1\r\nrobot_state INJECTED\x1b[2K\\"}});
  EXPECT_EQ(text,
            "pid 4321\n"
            "robot_state MOTOR_OFF\n"
            "current_alarm 13017 y\\npid 1\\r\\nrobot_state INJECTED\\x1b[2K\\\\\n");
}

}  // namespace
