// Starvation as the watch sees it on real CPUs: a real-time step that runs beyond its bound,
// a spell that ends between two looks, the watch starved with what it watches, and a hold of
// the whole process. The tests take a CPU at real-time priority, so they run alone.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/Activity.hpp>
#include <rtt/base/RunnableInterface.hpp>
#include <rtt/os/threads.hpp>

#include "alarm/cycle_watch.h"
#include "s1/alarm/cycle_watch_fixture.h"
#include "support/cpu_burner.h"
#include "support/wait.h"

namespace {

using varnos::test::WaitFor;

constexpr double kPeriod = 0.002;  // [s]

// A step that computes on: it runs until released.
class BusyStep : public RTT::base::RunnableInterface {
 public:
  void step() override {
    m_in.store(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_busy.load() && std::chrono::steady_clock::now() < until) {
    }
    m_in.store(false);
  }
  std::atomic<bool> m_busy{true};
  std::atomic<bool> m_in{false};
};

class QuietStep : public RTT::base::RunnableInterface {
 public:
  void step() override {}
};

using CycleWatchCpuTest = varnos::test::CycleWatchFixture;

// The last CPU the test may use (the controllers' tests pin to the first ones); -1 with a
// failure where there is none the activity's 32-bit CPU mask can name.
int LastCpu() {
  cpu_set_t allowed;
  EXPECT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int cpu = -1;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &allowed)) cpu = c;
  }
  EXPECT_GE(cpu, 0);
  EXPECT_LT(cpu, 32) << "the activity's CPU mask has 32 bits";
  return cpu < 32 ? cpu : -1;
}

// A real-time activity of kPeriod running `step` on `cpu`, started; null with a failure
// where it did not start with real-time scheduling.
std::unique_ptr<RTT::Activity> StartRealTime(int cpu, RTT::base::RunnableInterface* step, const char* name) {
  auto activity = std::make_unique<RTT::Activity>(ORO_SCHED_RT, 50, kPeriod, 1u << cpu, step, name);
  EXPECT_TRUE(activity->start());
  EXPECT_EQ(activity->getScheduler(), ORO_SCHED_RT) << "a real-time thread is needed";
  if (!activity->isRunning() || activity->getScheduler() != ORO_SCHED_RT) return nullptr;
  return activity;
}

// A real-time step that runs beyond its bound is a starved cycle, whether it computes on its
// own CPU or another program's higher real-time load takes that CPU from it in the middle of
// the step (as a board's input cycle taken in the middle of its step would read no input for
// that long): one spell, which ends when the cycle steps again.
TEST_F(CycleWatchCpuTest, AStepThatRunsBeyondItsBoundIsAStarvedCycleWhateverTakesItsTime) {
  const int cpu = LastCpu();
  ASSERT_GE(cpu, 0);
  BusyStep busy;
  const std::unique_ptr<RTT::Activity> started = StartRealTime(cpu, &busy, "watched busy step");
  ASSERT_TRUE(started);
  RTT::Activity& activity = *started;
  ASSERT_TRUE(m_watch.Start());
  ASSERT_TRUE(WaitFor([&] { return busy.m_in.load() && activity.inStep(); }, kLimit));
  EXPECT_TRUE(WaitFor([&] { return m_watch.StarvedCount() == 1; }, kLimit)) << "computing on its own CPU";

  varnos::test::CpuBurners load(varnos::test::RealTimeBurners({cpu}, 60, 300, 1000));
  ASSERT_EQ(load.Count(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(m_watch.StarvedCount(), 1) << "its CPU taken in the middle of the step: the same spell";
  load.Stop();
  busy.m_busy.store(false);
  ASSERT_TRUE(WaitFor([&] { return m_watch.StarvedCount() == 0; }, kLimit));
  ExpectOneSpell("watched busy step");
  m_watch.Stop();
  activity.stop();
}

// A spell a little longer than the bound can begin and end between two looks: the watch
// looks every few milliseconds, and the activity's next step, held beyond its bound by
// another program's load, begins before the next look. It is a starved cycle all the same,
// told at that look. The test looks as the watch's thread would, up to just short of the
// bound, and once more after the step.
TEST_F(CycleWatchCpuTest, ASpellThatEndsBetweenTwoLooksIsAStarvedCycle) {
  const int cpu = LastCpu();
  ASSERT_GE(cpu, 0);
  QuietStep quiet;
  const std::unique_ptr<RTT::Activity> started = StartRealTime(cpu, &quiet, "watched quiet step");
  ASSERT_TRUE(started);
  RTT::Activity& activity = *started;
  const long long look_ns = static_cast<long long>(CycleWatch::kWatchPeriod * 1e9);
  const long long bound_ns = static_cast<long long>(CycleWatch::Bound(kPeriod) * 1e9);
  // Looks on the watch's own grid; one that comes late only looks later.
  long long look_at = RTT::Activity::MonotonicNs();
  const auto look = [&] {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(look_at)));
    m_watch.Look(look_at);
    look_at += look_ns;
  };
  for (int i = 0; i < 4; ++i) look();
  const unsigned long long steps_before = activity.getStepCount();
  // 210 ms busy: the step due when it begins runs about 10 ms beyond the bound of 200 ms.
  varnos::test::CpuBurners load(varnos::test::RealTimeBurners({cpu}, 60, 210, 1000));
  ASSERT_EQ(load.Count(), 1u);
  const long long give_up = look_at + 10 * 1000000000LL;
  long long deadline = 0;
  for (;;) {
    deadline = activity.getDeadlineNs();
    if (deadline > 0 && look_at - deadline >= bound_ns - look_ns) break;
    ASSERT_LT(look_at, give_up) << "the burner never held the step";
    look();
  }
  EXPECT_EQ(m_watch.StarvedCount(), 0);
  EXPECT_TRUE(Events().empty());
  ASSERT_TRUE(WaitFor([&] { return activity.getDeadlineNs() != deadline; }, kLimit));
  ASSERT_GT(activity.getStepCount(), steps_before);
  ASSERT_GT(activity.getWorstMissNs(), bound_ns) << "the burner held the step beyond its bound";
  look();
  EXPECT_EQ(m_watch.StarvedCount(), 0) << "the spell is over";
  ExpectOneSpell("watched quiet step");
  load.Stop();
  activity.stop();
}

// The test thread on `cpu` alone while it lives (the threads it starts meanwhile inherit
// that), then back on the CPUs it had.
class OnOneCpu {
 public:
  explicit OnOneCpu(int cpu) {
    sched_getaffinity(0, sizeof m_before, &m_before);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    m_pinned = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OnOneCpu() { sched_setaffinity(0, sizeof m_before, &m_before); }
  bool Pinned() const { return m_pinned; }

 private:
  cpu_set_t m_before;
  bool m_pinned = false;
};

// The watch itself starved: every CPU it may use taken by another program at its own
// priority (the highest), as where all the process's CPUs are taken at FIFO 99. It looks
// again only once that load lets go, long after the look before; but it waited for a CPU
// all that time, so the gap is no hold of the process: the activity starved beside it
// (0.6 s without a step, beyond its bound of 0.2 s) is reported at that look.
TEST_F(CycleWatchCpuTest, AStarvationThatTakesTheWatchToIsStillAStarvedCycle) {
  const int cpu = LastCpu();
  ASSERT_GE(cpu, 0);
  const OnOneCpu pinned(cpu);
  ASSERT_TRUE(pinned.Pinned());
  QuietStep quiet;
  const std::unique_ptr<RTT::Activity> started = StartRealTime(cpu, &quiet, "watched beside the watch");
  ASSERT_TRUE(started);
  ASSERT_TRUE(m_watch.Start());
  ASSERT_TRUE(WaitFor([&] { return started->getStepCount() > 10; }, kLimit));
  {
    varnos::test::CpuBurners load(varnos::test::RealTimeBurners({cpu}, RTT::os::HighestPriority, 600, 1000));
    ASSERT_EQ(load.Count(), 1u);
    EXPECT_TRUE(WaitFor([&] { return !Events().empty(); }, kLimit)) << "no spell seen";
    load.Stop();
  }
  ASSERT_TRUE(WaitFor([&] { return m_watch.StarvedCount() == 0; }, kLimit));
  const std::vector<CycleWatch::Event> events = Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].kind, CycleWatch::Kind::kStarved);
  EXPECT_STREQ(events[0].name, "watched beside the watch");
  EXPECT_GT(events[0].missed, events[0].bound);
  EXPECT_TRUE(Holds().empty()) << "the watch waited for its CPU: no hold of the process";
  m_watch.Stop();
  started->stop();
}

// The whole process stopped for 0.6 s and continued (as a host holds its virtual machine):
// every activity is late, the watch too, but none was starved while the rest ran. The watch
// did not wait for a CPU through the gap: it tells a hold, no starved cycle.
TEST_F(CycleWatchCpuTest, AHoldOfTheWholeProcessIsNoStarvedCycle) {
  const int cpu = LastCpu();
  ASSERT_GE(cpu, 0);
  QuietStep quiet;
  const std::unique_ptr<RTT::Activity> started = StartRealTime(cpu, &quiet, "watched through a hold");
  ASSERT_TRUE(started);
  ASSERT_TRUE(m_watch.Start());
  ASSERT_TRUE(WaitFor([&] { return started->getStepCount() > 10; }, kLimit));
  const pid_t self = ::getpid();
  const pid_t waker = ::fork();
  ASSERT_GE(waker, 0);
  if (waker == 0) {
    // Only what a child of a threaded process may call: sleep, continue the parent, end.
    const timespec hold{0, 600000000};
    nanosleep(&hold, nullptr);
    ::kill(self, SIGCONT);
    ::_exit(0);
  }
  ::raise(SIGSTOP);  // the waker continues the whole process
  int status = 0;
  ASSERT_EQ(::waitpid(waker, &status, 0), waker);
  ASSERT_TRUE(WaitFor([&] { return !Holds().empty(); }, kLimit)) << "no hold told";
  const std::vector<CycleWatch::Event> holds = Holds();
  EXPECT_GE(holds[0].missed, 0.5);
  EXPECT_LT(holds[0].missed, 5.0);
  EXPECT_DOUBLE_EQ(holds[0].bound, CycleWatch::Bound(kPeriod));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a bound after the hold
  EXPECT_TRUE(Events().empty()) << "no starved cycle";
  EXPECT_EQ(m_watch.StarvedCount(), 0);
  m_watch.Stop();
  started->stop();
}

}  // namespace
