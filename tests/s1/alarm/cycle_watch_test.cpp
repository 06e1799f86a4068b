// The watch over the real-time activities' cycles: an activity that gets no step, or whose
// step does not end, beyond its bound is reported once when the spell begins and once when
// it steps again, an activity that is not watched is never reported, a hold of the whole
// process is told apart from starvation, and the watching thread itself sees a held cycle.
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/Activity.hpp>
#include <rtt/base/RunnableInterface.hpp>
#include <rtt/os/threads.hpp>

#include "alarm/cycle_watch.h"
#include "s1/alarm/cycle_watch_fixture.h"
#include "support/wait.h"

namespace {

using varnos::test::WaitFor;

constexpr double kPeriod = 0.002;  // [s]
constexpr std::chrono::seconds kLimit(10);
constexpr long long kNsPerMs = 1000000;

// A cycle the test can hold before its next step begins (as a thread that gets no CPU is
// held; the activity asks its runner for work before each step) or within a step (as a
// step that waits for a lock is).
class HeldCycle : public RTT::base::RunnableInterface {
 public:
  enum Where { kNowhere, kBeforeTheStep, kInTheStep };
  bool hasWork() const override {
    Wait(kBeforeTheStep);
    return true;
  }
  void step() override {
    ++m_steps;
    Wait(kInTheStep);
  }
  void Hold(Where where) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = where;
  }
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, kLimit, [this] { return m_held; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = kNowhere;
    m_cond.notify_all();
  }
  std::atomic<int> m_steps{0};

 private:
  void Wait(Where where) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_hold != where) return;
    m_held = true;
    m_cond.notify_all();
    m_cond.wait_for(lock, kLimit, [this, where] { return m_hold != where; });
    m_held = false;
  }
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cond;
  Where m_hold = kNowhere;
  mutable bool m_held = false;
};

// Holds a thread where it is called, until released (at most kLimit): once held, later calls
// go through.
class Gate {
 public:
  void Hold() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_released) return;
    m_holding = true;
    m_cond.notify_all();
    m_cond.wait_for(lock, kLimit, [this] { return m_released; });
  }
  bool WaitHolding() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, kLimit, [this] { return m_holding; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_cond.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_holding = false;
  bool m_released = false;
};

thread_local bool t_holds_registry = false;  // the thread that holds the registry's lock

class CycleWatchTest : public varnos::test::CycleWatchFixture {
 protected:
  ~CycleWatchTest() override {
    m_cycle.Release();
    m_watch.Stop();
    if (m_activity) m_activity->stop();
  }

  void StartCycle(const char* name, int scheduler = ORO_SCHED_OTHER) {
    m_activity.reset(new RTT::Activity(scheduler, scheduler == ORO_SCHED_RT ? 50 : 0, kPeriod, 0, &m_cycle, name));
    ASSERT_TRUE(m_activity->start());
    ASSERT_TRUE(WaitFor([&] { return m_cycle.m_steps.load() >= 2; }, kLimit));
  }
  // Looks every watch period from `from_ns` to `to_ns`, as the watching thread takes them,
  // the watching thread having waited `wait_ns` for a CPU so far (negative: unknown).
  void LookOnTime(long long from_ns, long long to_ns, long long wait_ns = -1) {
    const long long step = static_cast<long long>(CycleWatch::kWatchPeriod * 1e9);
    for (long long t = from_ns; t < to_ns; t += step) m_watch.Look(t, wait_ns);
    m_watch.Look(to_ns, wait_ns);
  }

  HeldCycle m_cycle;
  std::unique_ptr<RTT::Activity> m_activity;
};

TEST_F(CycleWatchTest, TheBoundIsTenPeriodsAndAtLeastTwoHundredMilliseconds) {
  EXPECT_DOUBLE_EQ(CycleWatch::Bound(0.0005), 0.2);
  EXPECT_DOUBLE_EQ(CycleWatch::Bound(0.004), 0.2);
  EXPECT_DOUBLE_EQ(CycleWatch::Bound(0.02), 0.2);
  EXPECT_DOUBLE_EQ(CycleWatch::Bound(0.1), 1.0);
}

// Looks taken at chosen times of the activity's clock while its step is held, so that its
// deadline stands still: the bound is probed from both sides.
TEST_F(CycleWatchTest, ASpellBeyondTheBoundIsReportedWhenItBeginsAndWhenTheCycleStepsAgain) {
  StartCycle("watched held");
  m_cycle.Hold(HeldCycle::kBeforeTheStep);
  ASSERT_TRUE(m_cycle.WaitHeld());
  const long long deadline = m_activity->getDeadlineNs();
  ASSERT_GT(deadline, 0);
  const long long bound = 200 * kNsPerMs;
  m_watch.Look(deadline + bound - kNsPerMs);
  EXPECT_TRUE(Events().empty()) << "just inside the bound";
  EXPECT_EQ(m_watch.StarvedCount(), 0);
  LookOnTime(deadline + bound + kNsPerMs, deadline + 3 * bound);
  std::vector<CycleWatch::Event> events = Events();
  ASSERT_EQ(events.size(), 1u) << "once per spell";
  EXPECT_EQ(events[0].kind, CycleWatch::Kind::kStarved);
  EXPECT_STREQ(events[0].name, "watched held");
  EXPECT_DOUBLE_EQ(events[0].period, kPeriod);
  EXPECT_DOUBLE_EQ(events[0].bound, 0.2);
  EXPECT_NEAR(events[0].missed, 0.201, 1e-9);
  EXPECT_EQ(events[0].spells, 1u);
  EXPECT_EQ(m_watch.StarvedCount(), 1);

  // Held past several periods, the step comes late and overruns its period.
  ASSERT_TRUE(WaitFor([&] { return RTT::Activity::MonotonicNs() > deadline + 10 * kNsPerMs; }, kLimit));
  m_cycle.Release();
  const int steps = m_cycle.m_steps.load();
  ASSERT_TRUE(WaitFor([&] { return m_cycle.m_steps.load() > steps && m_activity->getOverrunCount() >= 1; }, kLimit));
  m_watch.Look(RTT::Activity::MonotonicNs());
  events = Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, CycleWatch::Kind::kStepsAgain);
  EXPECT_NEAR(events[1].missed, 0.6, 1e-9) << "the longest of the spell";
  EXPECT_EQ(m_watch.StarvedCount(), 0);
  const std::string counts = m_watch.Counts();
  EXPECT_NE(counts.find("watched held: period 2.0 ms"), std::string::npos) << counts;
  EXPECT_NE(counts.find("1 spells beyond 200 ms"), std::string::npos) << counts;

  // The late step overran its period: overruns are told at the 1st, 10th, 100th, ... (a
  // look tells the last of them it finds), never more often.
  const std::vector<CycleWatch::Event> overruns = Events(true);
  ASSERT_FALSE(overruns.empty());
  EXPECT_STREQ(overruns.back().name, "watched held");
  EXPECT_GE(overruns.back().overruns, 1u);
  EXPECT_LE(overruns.size(), 1 + static_cast<std::size_t>(std::log10(overruns.back().overruns)));
  m_watch.Look(RTT::Activity::MonotonicNs());
  EXPECT_EQ(Events(true).size(), overruns.size()) << "nothing new to tell";

  // A second spell is a spell of its own.
  m_cycle.Hold(HeldCycle::kBeforeTheStep);
  ASSERT_TRUE(m_cycle.WaitHeld());
  LookOnTime(RTT::Activity::MonotonicNs(), m_activity->getDeadlineNs() + 2 * bound);
  events = Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].kind, CycleWatch::Kind::kStarved);
  EXPECT_EQ(events[2].spells, 2u);
}

// A look long after the one before, while the watching thread did not wait for a CPU:
// nothing of the process ran meanwhile (the machine held it), so no activity was starved by
// another's load. An activity late through the hold has its bound again from its end, and
// is starved only if it still does not step then.
TEST_F(CycleWatchTest, LatenessWhileTheWholeProcessWasHeldIsNoStarvedCycle) {
  StartCycle("watched through a hold");
  m_cycle.Hold(HeldCycle::kBeforeTheStep);
  ASSERT_TRUE(m_cycle.WaitHeld());
  const long long deadline = m_activity->getDeadlineNs();
  const long long bound = 200 * kNsPerMs;
  const long long wait = 7 * kNsPerMs;  // the watching thread's wait for a CPU so far
  m_watch.Look(deadline, wait);
  const long long resumed = deadline + 3 * bound;  // held 600 ms, looks and activity alike
  LookOnTime(resumed, resumed + bound - kNsPerMs, wait);
  EXPECT_TRUE(Events().empty()) << "late by the hold and less than a bound after it";
  EXPECT_EQ(m_watch.StarvedCount(), 0);
  const std::vector<CycleWatch::Event> holds = Holds();
  ASSERT_EQ(holds.size(), 1u) << "the hold is told";
  EXPECT_NEAR(holds[0].missed, 0.6, 1e-9);
  EXPECT_DOUBLE_EQ(holds[0].bound, 0.2) << "the smallest bound of the activities watched";
  LookOnTime(resumed + bound - kNsPerMs, resumed + bound + kNsPerMs, wait);
  const std::vector<CycleWatch::Event> events = Events();
  ASSERT_EQ(events.size(), 1u) << "still without a step a bound after the hold";
  EXPECT_EQ(events[0].kind, CycleWatch::Kind::kStarved);
  EXPECT_NEAR(events[0].missed, 0.201, 1e-9) << "counted from the end of the hold";
  const std::string counts = m_watch.Counts();
  EXPECT_NE(counts.find("the process held 1 times, at most 600.0 ms"), std::string::npos) << counts;
  m_cycle.Release();
}

// A gap between two looks is a hold only for the part of it in which the watching thread
// neither ran nor waited for a CPU. Where it waited, every CPU of the process was taken at
// its priority: it was starved with what it watches, and the activities' lateness over that
// wait is starvation, told at the look that ends the gap. Probed from both sides of the
// shortest hold (ten watch periods), with the wait at the gap's end.
TEST_F(CycleWatchTest, AGapInWhichTheWatchWaitedForACpuIsStarvationNotAHold) {
  struct Case {
    const char* what;
    long long gap_ms;
    long long waited_ms;  // -1: the kernel does not tell
    long long held_ms;    // the hold told, 0 none
    bool starved;         // the activity, late from before the gap, is starved at its end
  };
  const Case cases[] = {
      {"held, the watch waiting for no CPU", 600, 0, 600, false},
      {"held, then a short wait for a CPU", 600, 4, 596, false},
      {"waiting for a CPU throughout", 600, 600, 0, true},
      {"held a little longer than the shortest hold, waiting for a CPU beyond the bound", 600, 549, 51, true},
      {"held a little shorter than the shortest hold, waiting for a CPU beyond the bound", 600, 551, 0, true},
      {"held, then waiting for a CPU beyond the bound", 900, 300, 600, true},
      {"the wait unknown", 600, -1, 0, true},
      {"a gap too short for a hold", 40, 0, 0, false},
  };
  StartCycle("watched through a gap");
  m_cycle.Hold(HeldCycle::kBeforeTheStep);
  ASSERT_TRUE(m_cycle.WaitHeld());
  const long long deadline = m_activity->getDeadlineNs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CycleWatch::Event> events;
    CycleWatch watch([&events](const CycleWatch::Event& e) { events.push_back(e); },
                     [](const RTT::Activity& a) { return a.isRunning() && std::strcmp(a.getName(), "watched through a gap") == 0; });
    const long long wait_before = c.waited_ms < 0 ? -1 : 3 * kNsPerMs;
    const long long wait_after = c.waited_ms < 0 ? -1 : wait_before + c.waited_ms * kNsPerMs;
    watch.Look(deadline, wait_before);
    watch.Look(deadline + c.gap_ms * kNsPerMs, wait_after);
    ASSERT_TRUE(watch.WaitHandled(kLimit));
    long long held_ms = 0;
    bool starved = false;
    for (const CycleWatch::Event& e : events) {
      if (e.kind == CycleWatch::Kind::kHeld) held_ms = std::llround(e.missed * 1e3);
      if (e.kind == CycleWatch::Kind::kStarved) {
        starved = true;
        EXPECT_NEAR(e.missed * 1e3, c.held_ms > 0 ? c.waited_ms : c.gap_ms, 1e-6) << "the lateness counted";
      }
    }
    EXPECT_EQ(held_ms, c.held_ms);
    EXPECT_EQ(starved, c.starved);
    EXPECT_EQ(watch.StarvedCount(), c.starved ? 1 : 0);
  }
  m_cycle.Release();
}

// A step held beyond its bound (a real-time step never waits for another component, so
// whatever holds it is a fault of the cycle) is a starved cycle like one whose next step does
// not begin: the bound probed from both sides, the spell told both ways.
TEST_F(CycleWatchTest, AStepHeldBeyondItsBoundIsAStarvedCycle) {
  StartCycle("watched long step");
  m_cycle.Hold(HeldCycle::kInTheStep);
  ASSERT_TRUE(m_cycle.WaitHeld());
  ASSERT_TRUE(m_activity->inStep());
  const long long deadline = m_activity->getDeadlineNs();
  m_watch.Look(deadline + 200 * kNsPerMs - kNsPerMs);
  EXPECT_TRUE(Events().empty()) << "just inside the bound";
  m_watch.Look(deadline + 200 * kNsPerMs + kNsPerMs);
  EXPECT_EQ(m_watch.StarvedCount(), 1);
  m_cycle.Release();
  const int steps = m_cycle.m_steps.load();
  ASSERT_TRUE(WaitFor([&] { return m_cycle.m_steps.load() > steps; }, kLimit));
  m_watch.Look(RTT::Activity::MonotonicNs());
  EXPECT_EQ(m_watch.StarvedCount(), 0);
  ExpectOneSpell("watched long step");
}

TEST_F(CycleWatchTest, AnActivityOutsideTheWatchOrWithNothingDueIsNeverReported) {
  // By default only real-time cycles are watched: an ordinary thread promises no period.
  CycleWatch real_time_only([this](const CycleWatch::Event& e) { Record(e); });
  StartCycle("watched ordinary");
  m_cycle.Hold(HeldCycle::kBeforeTheStep);
  ASSERT_TRUE(m_cycle.WaitHeld());
  real_time_only.Look(m_activity->getDeadlineNs() + 1000 * kNsPerMs);
  EXPECT_TRUE(real_time_only.WaitHandled(kLimit));
  for (const CycleWatch::Event& e : Events()) EXPECT_STRNE(e.name, "watched ordinary");
  EXPECT_EQ(real_time_only.StarvedCount(), 0);
  m_cycle.Release();

  // Stopped: nothing is due, however long it waits.
  ASSERT_TRUE(m_activity->stop());
  m_watch.Look(RTT::Activity::MonotonicNs() + 1000 * kNsPerMs);
  EXPECT_TRUE(Events().empty());
}

// Ordinary threads hold the activities' registry while they make or end an activity, and
// while they visit it (the watch's own counts do): a look waits for none of them and still
// judges the activity it knows of, which goes beyond its bound meanwhile.
TEST_F(CycleWatchTest, ALookWaitsForNoThreadThatHoldsTheRegistryAndStillJudges) {
  StartCycle("watched beside a held registry");
  m_cycle.Hold(HeldCycle::kBeforeTheStep);
  ASSERT_TRUE(m_cycle.WaitHeld());
  const long long deadline = m_activity->getDeadlineNs();
  ASSERT_GT(deadline, 0);
  struct Case {
    const char* holder;
    std::function<void(CycleWatch& watch, Gate& gate)> hold;  // on the holder's thread
  };
  const Case cases[] = {
      {"a visit of the registry",
       [](CycleWatch&, Gate& gate) { RTT::Activity::VisitActivities([&](const RTT::Activity&) { gate.Hold(); }); }},
      {"the watch's counts", [](CycleWatch& watch, Gate&) { (void)watch.Counts(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    Gate gate;
    std::mutex mutex;
    std::vector<CycleWatch::Event> events;
    // The filter holds the holder's thread in its visit of the registry (the counts' visit).
    CycleWatch watch(
        [&](const CycleWatch::Event& e) {
          std::lock_guard<std::mutex> lock(mutex);
          events.push_back(e);
        },
        [&gate](const RTT::Activity& a) {
          if (t_holds_registry) gate.Hold();
          return a.isRunning() && std::strncmp(a.getName(), "watched", 7) == 0;
        });
    watch.Look(deadline, -1);  // known, within its bound
    ASSERT_EQ(watch.StarvedCount(), 0);
    std::thread holder([&] {
      t_holds_registry = true;
      c.hold(watch, gate);
    });
    ASSERT_TRUE(gate.WaitHolding());
    std::future<void> look = std::async(std::launch::async, [&] { watch.Look(deadline + 201 * kNsPerMs, -1); });
    const bool returned = look.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    const int starved = watch.StarvedCount();
    gate.Release();
    holder.join();
    look.get();
    EXPECT_TRUE(returned) << "the look waited for the registry's holder";
    EXPECT_EQ(starved, 1) << "the look judged nothing";
    ASSERT_TRUE(watch.WaitHandled(kLimit));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, CycleWatch::Kind::kStarved);
    EXPECT_STREQ(events[0].name, "watched beside a held registry");
  }
}

// The watching thread itself (real time at the highest priority where the process may, on
// any CPU) sees a cycle held beyond its bound and then stepping again.
TEST_F(CycleWatchTest, TheWatchingThreadSeesAHeldCycle) {
  StartCycle("watched by the thread", ORO_SCHED_RT);
  ASSERT_TRUE(m_watch.Start());
  EXPECT_TRUE(m_watch.IsWatching());
  m_cycle.Hold(HeldCycle::kBeforeTheStep);
  ASSERT_TRUE(m_cycle.WaitHeld());
  ASSERT_TRUE(WaitFor([&] { return m_watch.StarvedCount() == 1; }, kLimit));
  m_cycle.Release();
  ASSERT_TRUE(WaitFor([&] { return m_watch.StarvedCount() == 0; }, kLimit));
  ExpectOneSpell("watched by the thread");
  m_watch.Stop();
  EXPECT_FALSE(m_watch.IsWatching());
}

}  // namespace
