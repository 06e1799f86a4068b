// The measure of other programs' real-time load on given CPUs, which tests whose claims need
// those CPUs' share read. Judged by process, so that what else the machine runs meanwhile
// (other controllers' real-time threads among them) changes nothing:
//  - a real-time burner of this test's own is never counted;
//  - one of another program (started detached, so that this test is not its ancestor) is
//    counted on the CPU it is pinned to, and not on another one;
//  - one of another program allowed on two CPUs is counted where it ran: while a burner of
//    this test above it holds the first CPU most of the time, it runs mostly on the second,
//    and the first is counted at most half of what both are;
//  - a process is named by the program it runs, also where the measure found it while it was
//    still the shell or launcher that started that program (a scheduling tool, an
//    interpreter's shim).
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/cpu_burner.h"
#include "support/foreign_load.h"
#include "support/process.h"
#include "support/test_paths.h"
#include "support/wait.h"

namespace {

using varnos::test::CpuBurners;
using varnos::test::ForeignRealTimeLoad;
using varnos::test::RealTimeBurners;

constexpr int kCpu = 2;  // not the controller's: a suite's own burners leave it free
constexpr auto kBurn = std::chrono::milliseconds(1500);

// Empty for a process that ended meanwhile ("No such process" while it is read).
std::string CommandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  try {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return std::string();
  }
}

// Another program's burners: tests/support/rt_burners.sh with `args`, detached from this
// test (setsid forks, its child is left to init). Its processes, the script's and those it
// started, once its burners run.
class DetachedBurners {
 public:
  explicit DetachedBurners(const std::vector<std::string>& args) {
    const std::string script = std::string(VARNOS_TEST_SOURCE_DIR) + "/support/rt_burners.sh";
    std::vector<std::string> setsid_args = {"-f", script};
    setsid_args.insert(setsid_args.end(), args.begin(), args.end());
    m_started = varnos::test::RunProgram("/usr/bin/setsid", setsid_args, "/dev/null").status == 0;
    std::string line = script;
    for (const std::string& a : args) line += '\0' + a;
    line += '\0';
    // The script, its time-out and the burner that runs under it (one, on the CPUs given):
    // found once the burner runs.
    m_running = varnos::test::WaitFor(
        [&] {
          m_pids.clear();
          for (pid_t pid : varnos::test::ProcEntries("/proc")) {
            const std::string command = CommandLine(pid);
            if (command.size() >= line.size() && command.compare(command.size() - line.size(), line.size(), line) == 0) {
              Add(pid);
            }
          }
          return std::any_of(m_pids.begin(), m_pids.end(),
                             [](pid_t pid) { return varnos::test::CommandName(pid) == "python3"; });
        },
        std::chrono::seconds(10));
  }
  bool Started() const { return m_started && m_running; }
  // Of the measure: what these processes took.
  double Taken(const ForeignRealTimeLoad& load) const {
    double seconds = 0.0;
    for (const ForeignRealTimeLoad::Process& p : load.ByProcess()) {
      if (m_pids.count(p.pid) != 0) seconds += p.seconds;
    }
    return seconds;
  }

 private:
  void Add(pid_t pid) {
    m_pids.insert(pid);
    for (pid_t child : varnos::test::ChildrenOf(pid)) Add(child);
  }
  bool m_started = false, m_running = false;
  std::set<pid_t> m_pids;
};

TEST(ForeignRealTimeLoadTest, ThisTestsOwnBurnerIsNeverCounted) {
  const ForeignRealTimeLoad foreign({kCpu});
  CpuBurners own(RealTimeBurners({kCpu}, 50, 5, 10));
  ASSERT_EQ(own.Count(), 1u);
  std::this_thread::sleep_for(kBurn);
  for (const ForeignRealTimeLoad::Process& p : foreign.ByProcess()) {
    EXPECT_EQ(std::count(own.Pids().begin(), own.Pids().end(), p.pid), 0) << p.name << " " << p.seconds << " s";
  }
}

TEST(ForeignRealTimeLoadTest, AnotherProgramsBurnerIsCountedOnItsCpuOnly) {
  const ForeignRealTimeLoad here({kCpu}), elsewhere({kCpu + 1});
  const DetachedBurners burners({"2", "50", "5/10", std::to_string(kCpu)});
  ASSERT_TRUE(burners.Started());
  std::this_thread::sleep_for(kBurn);
  // Busy half of every period for 1.5 s: 0.75 s, less what the start took.
  EXPECT_GT(burners.Taken(here), 0.4) << here.Top();
  EXPECT_LT(burners.Taken(elsewhere), 0.01) << elsewhere.Top();
}

TEST(ForeignRealTimeLoadTest, ABurnerAllowedOnTwoCpusIsCountedWhereItRan) {
  // A burner of this test's above the other program's holds the first CPU 9 ms of every 10.
  CpuBurners above(RealTimeBurners({kCpu}, 90, 9, 10));
  ASSERT_EQ(above.Count(), 1u);
  const ForeignRealTimeLoad first({kCpu}), both({kCpu, kCpu + 1});
  const DetachedBurners burners({"2", "50", "5/10", std::to_string(kCpu) + "," + std::to_string(kCpu + 1)});
  ASSERT_TRUE(burners.Started());
  std::this_thread::sleep_for(kBurn);
  const double on_both = burners.Taken(both), on_first = burners.Taken(first);
  EXPECT_GT(on_both, 0.4) << both.Top();
  EXPECT_LE(on_first, 0.5 * on_both) << "on the first CPU " << on_first << " s of " << on_both << " s";
}

TEST(ForeignRealTimeLoadTest, AProcessIsNamedByTheProgramItRunsNow) {
  const ForeignRealTimeLoad load({kCpu});
  // Another program's: a real-time shell on the CPU that waits longer than the measure takes
  // to find it, then becomes a burner, busy 5 of every 10 ms for a second.
  const std::string marker = "foreign-load-renamed";
  const std::string burner =
      "import time\nend = time.monotonic() + 1.0\nwhile time.monotonic() < end:\n"
      "    t = time.monotonic()\n    while time.monotonic() - t < 0.005: pass\n    time.sleep(0.005)\n";
  ASSERT_EQ(varnos::test::RunProgram("/usr/bin/setsid",
                                     {"-f", "chrt", "-f", "50", "taskset", "-c", std::to_string(kCpu), "sh", "-c",
                                      "sleep 1.2; exec python3 -c \"$1\" " + marker, "sh", burner},
                                     "/dev/null")
                .status,
            0);
  pid_t shell = 0;
  ASSERT_TRUE(varnos::test::WaitFor(
      [&] {
        for (pid_t pid : varnos::test::ProcEntries("/proc")) {
          if (CommandLine(pid).find(marker) != std::string::npos && varnos::test::CommandName(pid) == "python3") {
            shell = pid;
          }
        }
        return shell != 0;
      },
      std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  bool seen = false;
  for (const ForeignRealTimeLoad::Process& p : load.ByProcess()) {
    if (p.pid != shell) continue;
    seen = true;
    EXPECT_EQ(p.name, "python3") << p.seconds << " s";
    EXPECT_GT(p.seconds, 0.1) << p.name;
  }
  EXPECT_TRUE(seen) << load.Top();
}

// Two test processes that look for quiet CPUs at the same moment see the same counts: each
// gets two CPUs of its own, not the same two (one test's controller and burners on another's).
TEST(ForeignRealTimeLoadTest, TestsLookingForQuietCpusAtOnceGetDifferentOnes) {
  cpu_set_t usable;
  ASSERT_EQ(::sched_getaffinity(0, sizeof usable, &usable), 0);
  if (CPU_COUNT(&usable) - CPU_ISSET(0, &usable) - CPU_ISSET(1, &usable) < 4) {
    GTEST_SKIP() << "this test may use no four CPUs besides the first two";
  }
  int found[2], hold[2];
  ASSERT_EQ(::pipe(found), 0);
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {  // the other test process: its CPUs, held until told
    const std::vector<int> cpus = varnos::test::QuietCpus(2, {0, 1});
    const int pair[2] = {cpus.size() > 0 ? cpus[0] : -1, cpus.size() > 1 ? cpus[1] : -1};
    (void)!::write(found[1], pair, sizeof pair);
    char done;
    (void)!::read(hold[0], &done, 1);
    ::_exit(0);
  }
  const std::vector<int> mine = varnos::test::QuietCpus(2, {0, 1});
  int theirs[2] = {-1, -1};
  const bool read = ::read(found[0], theirs, sizeof theirs) == static_cast<ssize_t>(sizeof theirs);
  (void)!::write(hold[1], "x", 1);
  ::waitpid(other, nullptr, 0);
  ASSERT_TRUE(read);
  ASSERT_EQ(mine.size(), 2u);
  for (int cpu : theirs) {
    EXPECT_GE(cpu, 0);
    EXPECT_EQ(std::count(mine.begin(), mine.end(), cpu), 0)
        << "both got CPU " << cpu << " (mine " << varnos::test::CpuListText(mine) << ")";
  }
}

}  // namespace
