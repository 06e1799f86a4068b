// The controller program as a user starts it: detached, single instance, watched.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <thread>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include "support/test_paths.h"

#include "support/controller_process.h"
#include "support/process.h"
#include "support/temp_root.h"
#include "util/path/fixed_path.h"
#include "vos_entry/entry.h"

namespace {

using std::chrono::milliseconds;
using varnos::test::ChildrenOf;
using varnos::test::RunProgram;
using varnos::test::WaitFor;

// A bound, not the time taken: a start-up or an orderly end takes seconds more on a loaded
// machine.
const milliseconds kPatience(30000);
const milliseconds kDumpPatience(100000);

class DaemonTest : public varnos::test::TempRootTest {
 protected:
  void SetUp() override {
    varnos::test::BecomeSubreaper();
    struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);  // the aborts below need no kernel core files
    m_lock_path = m_temp_root.Path(util::path::kLockFile);
    // Trajectory streaming on free ports, not on the fixed ones another controller holds.
    ::setenv("VARNOS_ROS_MOTION_PORT", "0", 1);
    ::setenv("VARNOS_ROS_STATE_PORT", "0", 1);
    // A watchdog ends with this process, also when it is killed.
    ::setenv(vos_entry::kEndWithVariable, std::to_string(::getpid()).c_str(), 1);
  }

  void TearDown() override {
    const pid_t watchdog = LockHolder();
    if (watchdog > 0) {
      const std::vector<pid_t> children = ChildrenOf(watchdog);
      ::kill(watchdog, SIGKILL);
      for (pid_t child : children) ::kill(child, SIGKILL);
    }
    ReapExited(milliseconds(2000));
  }

  // Pid of the process holding the controller lock, 0 when free.
  pid_t LockHolder() const { return varnos::test::LockHolderOf(m_lock_path); }

  // Exit statuses (signals as 128 + number) of descendants that ended, collected until
  // `enough` holds for them or `limit` has passed.
  std::map<pid_t, int> ReapExited(milliseconds limit,
                                  const std::function<bool(const std::map<pid_t, int>&)>& enough = nullptr) {
    std::map<pid_t, int> statuses;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
      int status = 0;
      pid_t done;
      while ((done = ::waitpid(-1, &status, WNOHANG)) > 0) {
        statuses[done] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (enough && enough(statuses)) break;
      std::this_thread::sleep_for(milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return statuses;
  }

  // Starts the detached controller (output to `log`) and waits for its watchdog, which
  // holds the lock, and the watchdog's one child.
  void StartWatched(const std::string& log, pid_t& watchdog, pid_t& child) {
    ASSERT_EQ(RunProgram(VARNOS_PROGRAM_PATH, {"-m"}, log).status, 0) << "the launcher returns at once once detached";
    ASSERT_TRUE(WaitFor([&] { return (watchdog = LockHolder()) > 0; }, kPatience));
    ASSERT_TRUE(WaitFor(
        [&] {
          const auto children = ChildrenOf(watchdog);
          child = children.size() == 1 ? children[0] : 0;
          return child > 0;
        },
        kPatience));
  }

  static bool Has(const std::map<pid_t, int>& statuses, int wanted) {
    for (const auto& s : statuses) {
      if (s.second == wanted) return true;
    }
    return false;
  }

  std::string m_lock_path;
};

TEST_F(DaemonTest, RunsOnceRestartsAKilledChildAndRefusesASecondStart) {
  pid_t watchdog = 0, child = 0;
  StartWatched(m_temp_root.WorkDir() + "/first.out", watchdog, child);
  if (HasFatalFailure()) return;

  const auto second = RunProgram(VARNOS_PROGRAM_PATH, {"-m"});
  EXPECT_EQ(second.status, 0);
  EXPECT_NE(second.output.find("Controller process already running, can't start another one"), std::string::npos)
      << second.output;
  const auto refused = ReapExited(kPatience, [](const std::map<pid_t, int>& s) { return Has(s, 255); });
  EXPECT_TRUE(Has(refused, 255));
  EXPECT_EQ(LockHolder(), watchdog) << "the running controller is untouched";
  EXPECT_TRUE(varnos::test::IsAlive(child));

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  pid_t replacement = 0;
  EXPECT_TRUE(WaitFor(
      [&] {
        const auto children = ChildrenOf(watchdog);
        replacement = children.size() == 1 ? children[0] : 0;
        return replacement > 0 && replacement != child;
      },
      kPatience));

  // Without its watchdog the child ends itself and the lock is free again. It ends through
  // the fatal-signal path, which first writes a compressed core dump: seconds on an idle
  // machine, much longer on a loaded one.
  ASSERT_EQ(::kill(watchdog, SIGKILL), 0);
  EXPECT_TRUE(WaitFor([&] { return !varnos::test::IsAlive(replacement); }, kDumpPatience));
  EXPECT_TRUE(WaitFor([&] { return LockHolder() == 0; }, kPatience));
}

// The lock lives on open descriptors, not on the lock file's presence: a start after the
// file was deleted is refused, and so is a start while the child of a killed watchdog
// still runs (it would write the same database), until that child is gone.
TEST_F(DaemonTest, ASecondStartIsRefusedWithoutTheLockFileAndWhileAnOrphanedChildLives) {
  pid_t watchdog = 0, child = 0;
  StartWatched(m_temp_root.WorkDir() + "/first.out", watchdog, child);
  if (HasFatalFailure()) return;
  const auto refused_start = [&](const char* when) {
    SCOPED_TRACE(when);
    const auto run = RunProgram(VARNOS_PROGRAM_PATH, {"-m"});
    EXPECT_NE(run.output.find("Controller process already running, can't start another one"), std::string::npos)
        << run.output;
    EXPECT_TRUE(Has(ReapExited(kPatience, [](const std::map<pid_t, int>& s) { return Has(s, 255); }), 255));
  };

  ASSERT_EQ(::unlink(m_lock_path.c_str()), 0);
  refused_start("lock file deleted");
  EXPECT_TRUE(varnos::test::IsAlive(watchdog));
  EXPECT_TRUE(varnos::test::IsAlive(child));

  // Held stopped, the child cannot act on its watchdog's death: it outlives the watchdog
  // for as long as the test needs.
  ASSERT_EQ(::kill(child, SIGSTOP), 0);
  ASSERT_EQ(::kill(watchdog, SIGKILL), 0);
  EXPECT_TRUE(WaitFor([&] { return !varnos::test::IsAlive(watchdog); }, kPatience));
  refused_start("watchdog killed, its child alive");
  EXPECT_TRUE(varnos::test::IsAlive(child));

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  EXPECT_TRUE(WaitFor([&] { return !varnos::test::IsAlive(child); }, kPatience));
  ASSERT_EQ(RunProgram(VARNOS_PROGRAM_PATH, {"-m"}, m_temp_root.WorkDir() + "/next.out").status, 0);
  pid_t next = 0;
  EXPECT_TRUE(WaitFor([&] { return (next = LockHolder()) > 0; }, kPatience)) << "the lock is free again";
  EXPECT_NE(next, watchdog);
}

// The lock file's folder is a temporary one: replaced whole while a controller runs, it
// no longer holds the running controller's locks, but the folder of the database does, so
// a second controller never starts on the same data.
TEST_F(DaemonTest, ASecondStartIsRefusedAfterTheLockFilesFolderWasReplaced) {
  pid_t watchdog = 0, child = 0;
  StartWatched(m_temp_root.WorkDir() + "/first.out", watchdog, child);
  if (HasFatalFailure()) return;
  const std::string folder = m_lock_path.substr(0, m_lock_path.rfind('/'));
  boost::filesystem::remove_all(folder);
  boost::filesystem::create_directories(folder);

  const auto second = RunProgram(VARNOS_PROGRAM_PATH, {"-m"}, m_temp_root.WorkDir() + "/second.out");
  EXPECT_EQ(second.status, 0);
  const auto refused = ReapExited(kPatience, [](const std::map<pid_t, int>& s) { return Has(s, 255); });
  EXPECT_TRUE(Has(refused, 255)) << varnos::test::ReadText(m_temp_root.WorkDir() + "/second.out");
  EXPECT_NE(varnos::test::ReadText(m_temp_root.WorkDir() + "/second.out")
                .find("Controller process already running, can't start another one"),
            std::string::npos);
  const pid_t other = LockHolder();
  EXPECT_EQ(other, 0) << "a second watchdog holds the new lock file";
  EXPECT_TRUE(varnos::test::IsAlive(child));
  // Each watchdog held still first, so that it starts no child after its child is gone.
  for (pid_t held : {other, watchdog}) {
    if (held <= 0) continue;
    ::kill(held, SIGSTOP);
    for (pid_t pid : ChildrenOf(held)) ::kill(pid, SIGKILL);
    ::kill(held, SIGKILL);
  }
}

// A child that dies before its start-up finished counts as a quick death however long it
// lived: after a few of them in a row the watchdog pauses before the next start. Each
// child here is held stopped from its first moment past the quick-run time, then killed.
TEST_F(DaemonTest, ChildrenThatDieBeforeTheirStartUpFinishedMakeTheWatchdogBackOff) {
  const std::string out = m_temp_root.WorkDir() + "/watched.out";
  pid_t watchdog = 0, child = 0;
  StartWatched(out, watchdog, child);
  if (HasFatalFailure()) return;
  for (int death = 0; death <= vos_entry::WatchdogBackoff::kFreeRestarts; ++death) {
    SCOPED_TRACE(death);
    ASSERT_EQ(::kill(child, SIGSTOP), 0);
    std::this_thread::sleep_for(vos_entry::WatchdogBackoff::kQuickRun + milliseconds(500));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    const pid_t dead = child;
    ASSERT_TRUE(WaitFor(
        [&] {
          const auto children = ChildrenOf(watchdog);
          child = children.size() == 1 && children[0] != dead ? children[0] : 0;
          return child > 0;
        },
        kPatience));
  }
  // Each end says how the child ended.
  const std::string pause = "ended (killed by signal 9 (Killed)), a new one starts in " +
                            std::to_string(vos_entry::WatchdogBackoff::kFirstPause.count()) + " ms";
  EXPECT_NE(varnos::test::ReadText(out).find(pause), std::string::npos) << varnos::test::ReadText(out);
}

TEST_F(DaemonTest, IllegalCommandLineEndsChildAndWatchdog) {
  const struct {
    std::vector<std::string> args;
    const char* printed;
  } cases[] = {
      {{"-x"}, "ERROR: "},
      {{"-m", "-t", "0"}, "ERROR: "},
      {{"--help"}, "Print useage msg."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto run = RunProgram(VARNOS_PROGRAM_PATH, c.args);
    EXPECT_NE(run.output.find(c.printed), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("CmdLine params is illegal, program exit..."), std::string::npos) << run.output;
    EXPECT_TRUE(WaitFor([&] { return LockHolder() == 0; }, kPatience));
    const auto ended = ReapExited(
        kPatience, [](const std::map<pid_t, int>& s) { return Has(s, 255) && Has(s, 128 + SIGKILL); });
    std::string seen;
    for (const auto& e : ended) seen += " " + std::to_string(e.first) + ":" + std::to_string(e.second);
    EXPECT_TRUE(Has(ended, 255)) << "the child exits with -1; ended:" << seen << "\n" << run.output;
    EXPECT_TRUE(Has(ended, 128 + SIGKILL)) << "the watchdog is killed";
  }
}

}  // namespace
