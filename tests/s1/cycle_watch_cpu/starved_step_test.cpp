// A real-time step whose CPU another program's load takes in the middle of the step is a
// starved cycle for the watch. The test takes a CPU for more than a second at real-time
// priority, so it runs alone.
#include <sched.h>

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
constexpr long long kNsPerMs = 1000000;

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

// A real-time step that runs long on its own CPU is no starved cycle (its overruns tell it);
// once another program's higher real-time load takes that CPU from it in the middle of the
// step, the step waits for the CPU and is one (as a board's input cycle taken in the middle
// of its step by another program's load would read no input for that long).
TEST_F(CycleWatchCpuTest, AStepWhoseCpuIsTakenInTheMiddleIsAStarvedCycle) {
  const int cpu = LastCpu();
  ASSERT_GE(cpu, 0);
  BusyStep busy;
  const std::unique_ptr<RTT::Activity> started = StartRealTime(cpu, &busy, "watched busy step");
  ASSERT_TRUE(started);
  RTT::Activity& activity = *started;
  ASSERT_TRUE(m_watch.Start());
  ASSERT_TRUE(WaitFor([&] { return busy.m_in.load() && activity.inStep(); }, kLimit));
  const long long deadline = activity.getDeadlineNs();
  ASSERT_TRUE(WaitFor([&] { return RTT::Activity::MonotonicNs() > deadline + 400 * kNsPerMs; }, kLimit));
  EXPECT_EQ(m_watch.StarvedCount(), 0) << "computing on its own CPU, twice its bound past its deadline";
  EXPECT_TRUE(Events().empty());

  varnos::test::CpuBurners load(varnos::test::RealTimeBurners({cpu}, 60, 900, 1000));
  ASSERT_EQ(load.Count(), 1u);
  EXPECT_TRUE(WaitFor([&] { return m_watch.StarvedCount() == 1; }, kLimit));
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

}  // namespace
