// A real-time step whose CPU another program's load takes in the middle of the step is a
// starved cycle for the watch. The test takes a CPU for more than a second at real-time
// priority, so it runs alone.
#include <sched.h>

#include <atomic>
#include <chrono>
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

using CycleWatchCpuTest = varnos::test::CycleWatchFixture;

// A real-time step that runs long on its own CPU is no starved cycle (its overruns tell it);
// once another program's higher real-time load takes that CPU from it in the middle of the
// step, the step waits for the CPU and is one (as a board's input cycle taken in the middle
// of its step by another program's load would read no input for that long).
TEST_F(CycleWatchCpuTest, AStepWhoseCpuIsTakenInTheMiddleIsAStarvedCycle) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int cpu = -1;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &allowed)) cpu = c;  // the last: the controllers' tests pin to the first ones
  }
  ASSERT_GE(cpu, 0);
  ASSERT_LT(cpu, 32) << "the activity's CPU mask has 32 bits";
  BusyStep busy;
  RTT::Activity activity(ORO_SCHED_RT, 50, kPeriod, 1u << cpu, &busy, "watched busy step");
  ASSERT_TRUE(activity.start());
  ASSERT_EQ(activity.getScheduler(), ORO_SCHED_RT) << "a real-time thread is needed";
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

}  // namespace
