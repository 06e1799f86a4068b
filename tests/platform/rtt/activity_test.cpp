// Activities: periodic threads, stop synchronisation, self-stop, slaves.
#include <gtest/gtest.h>

#include <glog/logging.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <rtt/Activity.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/extras/SlaveActivity.hpp>
#include <rtt/os/threads.hpp>

#include "platform/rtt/probe.h"
#include "platform/rtt/rtt_test_util.h"

namespace {

using RTT::base::TaskCore;
using rtt_test::Gate;
using rtt_test::Probe;
using rtt_test::WaitUntil;

// One millisecond, so waiting for a few updates ends quickly, while the 20 to 50 ms pauses below
// span at least 20 periods: a thread that wrongly goes on stepping would show in the counters.
constexpr double kFastPeriod = 0.001;  // [s]

TEST(ActivityTest, PeriodicActivityKeepsItsSettings) {
  // Nothing is started here; the test reads settings back. The name has 31 characters, more than
  // the 15 that Linux keeps for a thread, so getName() could not answer from the kernel's copy.
  // The 1 after the period is the CPU affinity mask.
  RTT::Activity activity(ORO_SCHED_RT, RTT::os::HighestPriority - 3, 0.004, 1, nullptr, "a-long-thread-name-for-the-test");
  EXPECT_TRUE(activity.isPeriodic());
  EXPECT_DOUBLE_EQ(0.004, activity.getPeriod());
  EXPECT_EQ(1u, activity.getCpuAffinity());
  EXPECT_STREQ("a-long-thread-name-for-the-test", activity.getName());
  EXPECT_EQ(ORO_SCHED_RT, activity.getRequestedScheduler());
  EXPECT_EQ(RTT::os::HighestPriority - 3, activity.getRequestedPriority());
  activity.setStopTimeout(1.0);
  EXPECT_DOUBLE_EQ(1.0, activity.thread()->getStopTimeout());

  // A period of 0 means not periodic. The requested highest priority reads back as 0, since
  // SCHED_OTHER accepts no other static priority.
  RTT::Activity other(ORO_SCHED_OTHER, RTT::os::HighestPriority, 0.0);
  EXPECT_FALSE(other.isPeriodic());
  EXPECT_EQ(0, other.getRequestedPriority()) << "the ordinary class has no priority";
}

// Scheduling policy and priority of the calling thread.
std::pair<int, int> OwnScheduling() {
  // Starts at -1, which is no policy: SCHED_OTHER is 0 on Linux, so a zero start would make a
  // failed query look like an ordinary thread.
  int policy = -1;
  sched_param param{};
  pthread_getschedparam(pthread_self(), &policy, &param);
  return {policy, param.sched_priority};
}

// Whether the process may use real-time scheduling depends on the machine, so the test takes the
// activity's own answer from getScheduler() and checks that the kernel agrees with it, in either
// case.
TEST(ActivityTest, RealTimeRequestRunsWithOrWithoutPrivileges) {
  Probe probe("rt");
  auto* activity = new RTT::Activity(ORO_SCHED_RT, RTT::os::HighestPriority - 2, kFastPeriod, 0, nullptr, "rt");
  probe.setActivity(activity);
  std::atomic<int> policy{-1};
  std::atomic<int> priority{-1};
  // The hook runs in the activity's thread, so OwnScheduling() reports that thread and not the
  // test's; the atomics carry the result over. The probe counts an update before it calls this
  // function, so a count of 5 means that at least four calls have stored their values.
  probe.m_on_update = [&](Probe&) {
    policy = OwnScheduling().first;
    priority = OwnScheduling().second;
  };
  ASSERT_TRUE(probe.start());
  ASSERT_TRUE(WaitUntil([&] { return probe.m_updates.load() >= 5; }));
  if (activity->getScheduler() == ORO_SCHED_RT) {
    EXPECT_EQ(SCHED_FIFO, policy.load());
    EXPECT_EQ(RTT::os::HighestPriority - 2, priority.load());
  } else {
    EXPECT_EQ(SCHED_OTHER, policy.load()) << "the fall-back is an ordinary thread";
  }
  EXPECT_TRUE(probe.stop());

  // The variable policy is used again: the first probe has been stopped, so its hook no longer
  // writes it. The high priority is passed on purpose, to show that it does not lift an ordinary
  // activity out of its class.
  Probe other("other");
  other.setActivity(new RTT::Activity(ORO_SCHED_OTHER, RTT::os::HighestPriority, kFastPeriod, 0, nullptr, "other"));
  other.m_on_update = [&](Probe&) { policy = OwnScheduling().first; };
  ASSERT_TRUE(other.start());
  ASSERT_TRUE(WaitUntil([&] { return other.m_updates.load() >= 2; }));
  EXPECT_EQ(SCHED_OTHER, policy.load()) << "scheduler 1 is the ordinary class";
}

// Counts the warnings about real-time scheduling that reach the process log.
class RtWarnings : public google::LogSink {
 public:
  // glog passes the message with a length and no promise of a terminating zero, so the string is
  // built from both. The counter is atomic because a warning may be logged from a thread other
  // than the one that reads it.
  void send(google::LogSeverity severity, const char*, const char*, int, const struct ::tm*, const char* message,
            size_t length) override {
    if (severity == google::GLOG_WARNING && std::string(message, length).find("Real-time scheduling") != std::string::npos) {
      ++m_count;
    }
  }
  std::atomic<int> m_count{0};
};

// In a child process without the privilege for real-time scheduling: every real-time
// activity runs as an ordinary thread, with one warning for the whole process.
void RunWithoutRealTimePrivilege() {
  // Pid 0 means the calling thread. Capabilities belong to a thread and are inherited by the
  // threads it creates, so they have to be dropped before the first activity is made.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of the interface splits the capability sets into two 32-bit halves; CAP_SYS_NICE is
  // number 23 and therefore in data[0]. The sets are read first so that the other capabilities
  // stay as they were.
  __user_cap_data_struct data[2] = {};
  syscall(SYS_capget, &header, data);
  data[0].effective &= ~(1u << CAP_SYS_NICE);
  syscall(SYS_capset, &header, data);
  // Without the capability, Linux still grants real-time priorities up to RLIMIT_RTPRIO. The limit
  // must be 0 as well, or the activities could become real-time on a machine that allows it.
  rlimit no_rt{0, 0};
  setrlimit(RLIMIT_RTPRIO, &no_rt);

  RtWarnings warnings;
  google::AddLogSink(&warnings);
  bool all_ran = true;
  bool all_ordinary = true;
  // Three activities ask for real-time scheduling one after the other, so a warning for each would
  // count 3 instead of the 1 wanted. Once all_ran is false the && skips the further waits, and the
  // child ends sooner.
  for (int i = 0; i < 3; ++i) {
    Probe probe("unprivileged");
    auto* activity = new RTT::Activity(ORO_SCHED_RT, RTT::os::HighestPriority, kFastPeriod, 0, nullptr, "unpriv");
    probe.setActivity(activity);
    probe.start();
    all_ran = all_ran && WaitUntil([&] { return probe.m_updates.load() >= 3; });
    all_ordinary = all_ordinary && activity->getScheduler() == ORO_SCHED_OTHER;
  }
  // The sink lives on this function's stack, so glog must let go of it before the function ends.
  google::RemoveLogSink(&warnings);
  // The exit code is the only result the parent sees. _Exit ends the child at once, without static
  // destructors or atexit handlers that could change the code or hang. No warning at all fails
  // just as two do.
  std::_Exit(all_ran && all_ordinary && warnings.m_count.load() == 1 ? 0 : 1);
}

// The threadsafe style runs the test binary anew for the child, so it starts without threads or a
// warning already given by earlier tests. The dropped privileges end with the child and do not
// reach the other tests.
TEST(ActivityDeathTest, WithoutPrivilegeRealTimeFallsBackWithOneWarning) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(RunWithoutRealTimePrivilege(), ::testing::ExitedWithCode(0), "");
}

TEST(ActivityTest, PeriodicStepsFallOnAGridOfTheClockMovedByThePhase) {
  // [ns] after, period, phase -> the next point: strictly after, on the grid whatever the
  // time asked from, before the phase's first point too.
  const struct {
    // With period 500 and phase 200 the grid is ..., -800, -300, 200, 700, ... Asked from 4200,
    // itself a point, the answer is 4700. Asked from -700 it is -300, which needs division that
    // rounds down: rounding towards zero would turn (-700 - 200) / 500 into -1 and give 200.
    long long after, period, phase, next;
  } cases[] = {{0, 500, 0, 500},          {499, 500, 0, 500},       {500, 500, 0, 1000},
               {4000, 2000, 0, 6000},     {4000, 500, 200, 4200},   {4200, 500, 200, 4700},
               {4199, 500, 200, 4200},    {150, 500, 200, 200},     {-1, 500, 0, 0},
               {-700, 500, 200, -300},    {3999999, 2000000, 0, 4000000}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.next, RTT::NextGridPoint(c.after, c.period, c.phase))
        << "after " << c.after << ", period " << c.period << ", phase " << c.phase;
  }
  // Activities whose periods divide one another meet on the grid: a 0.5 ms cycle moved by
  // 0.2 ms falls 0.2 ms after each 2 ms step, wherever the two started.
  for (long long t : {0LL, 123456789LL, 987654321987LL}) {
    // For t = 123456789 the slow point is 124000000. It is a multiple of 500000 too, so the next
    // point of the fast grid is 124200000.
    const long long slow = RTT::NextGridPoint(t, 2000000, 0);
    EXPECT_EQ(slow + 200000, RTT::NextGridPoint(slow, 500000, 200000));
  }

  RTT::Activity activity(ORO_SCHED_OTHER, 0, 0.0005, 0, nullptr, "phased");
  EXPECT_DOUBLE_EQ(0.0, activity.getPhase());
  // A phase counts from 0 up to, but not including, the period: 0.0005 is refused for a 0.5 ms
  // period. A refused call leaves the earlier phase of 0.0002 in place.
  EXPECT_TRUE(activity.setPhase(0.0002));
  EXPECT_FALSE(activity.setPhase(0.0005)) << "a phase is within the period";
  EXPECT_FALSE(activity.setPhase(-0.0001));
  EXPECT_DOUBLE_EQ(0.0002, activity.getPhase());
  // Running, each step after the first is due on the process's grid at the phase, the
  // next grid point after the step before it, however late the thread woke, and begins no
  // earlier than that; only a step that follows an overrun is due where the overrunning
  // step ended, past the grid point it missed. Steps are taken until enough of them came
  // on time, as many as a stalled machine takes. How late they begin is measured in the
  // benchmarks.
  constexpr long long kPeriodNs = 10000000, kPhaseNs = 3000000;
  constexpr int kOnTime = 10;
  // Bounds the record: 10000 steps of 10 ms take about 100 s, within the 120 s that the wait below
  // allows.
  constexpr std::size_t kMaxSteps = 10000;
  struct Step {
    long long due_ns;
    long long began_ns;
    unsigned long long overruns;  // before the step
  };
  std::vector<Step> steps;
  // Room for all steps is taken beforehand, so push_back never allocates inside a step and cannot
  // delay the steps being measured.
  steps.reserve(kMaxSteps);
  std::atomic<int> on_time{0};
  Probe probe("phased");
  auto* running = new RTT::Activity(ORO_SCHED_OTHER, 0, kPeriodNs * 1e-9, 0, nullptr, "phased");
  // Only the activity's thread touches the vector while the probe runs, and the test reads it
  // after stop() has returned; on_time is the one value read meanwhile, so it alone is atomic. A
  // step counts as on time when the overrun count has not changed since the step before it.
  probe.m_on_update = [&](Probe&) {
    if (steps.size() == kMaxSteps) return;
    steps.push_back({running->getStepDueNs(), RTT::GridTimeNs(), running->getOverrunCount()});
    if (steps.size() > 1 && steps.back().overruns == steps[steps.size() - 2].overruns) ++on_time;
  };
  // Must come before the start, since a running activity refuses a new phase.
  ASSERT_TRUE(running->setPhase(kPhaseNs * 1e-9));
  probe.setActivity(running);
  ASSERT_TRUE(probe.start());
  EXPECT_FALSE(running->setPhase(0.0002)) << "refused while running";
  ASSERT_TRUE(WaitUntil([&] { return on_time.load() >= kOnTime; }, std::chrono::seconds(120)));
  EXPECT_TRUE(probe.stop());
  ASSERT_FALSE(steps.empty());
  // The first step has no predecessor to compute its due time from, so it is checked only for not
  // beginning early.
  EXPECT_GE(steps[0].began_ns, steps[0].due_ns);
  for (std::size_t k = 1; k < steps.size(); ++k) {
    SCOPED_TRACE("step " + std::to_string(k));
    EXPECT_GE(steps[k].began_ns, steps[k].due_ns);
    // The expected time follows from the previous due time, not from when that step began. With a
    // 10 ms period and a 3 ms phase, a step due at 23 ms is followed by one at 33 ms. If an
    // overrun moves a step to 35.4 ms, the one after it is back on the grid at 43 ms.
    const long long grid_point = RTT::NextGridPoint(steps[k - 1].due_ns, kPeriodNs, kPhaseNs);
    if (steps[k].overruns != steps[k - 1].overruns) {
      EXPECT_GT(steps[k].due_ns, grid_point) << "the step before it ended after it was due";
      continue;
    }
    EXPECT_EQ(grid_point, steps[k].due_ns);
    EXPECT_EQ(kPhaseNs, steps[k].due_ns % kPeriodNs);
  }
}

TEST(ActivityTest, OverrunsAreCountedAndTheThreadGoesOn) {
  Probe probe("slow");
  auto* activity = new RTT::Activity(ORO_SCHED_OTHER, 0, kFastPeriod, 0, nullptr, "slow");
  probe.setActivity(activity);
  // Three periods long, so a step cannot end before the next one is due.
  probe.m_on_update = [](Probe&) { std::this_thread::sleep_for(std::chrono::milliseconds(3)); };
  ASSERT_TRUE(probe.start());
  ASSERT_TRUE(WaitUntil([&] { return probe.m_updates.load() >= 10; }));
  EXPECT_GT(activity->getOverrunCount(), 0u);
  EXPECT_TRUE(activity->isRunning());
  EXPECT_TRUE(probe.stop());
}

// How far past its deadline the activity is now [ns]; 0 while nothing is due.
long long Missed(const RTT::Activity& activity) {
  // The deadline is read once, so the test for 0 and the subtraction use the same value even if
  // the activity moves it meanwhile. The result is negative while the deadline lies ahead: a step
  // due in 0.4 ms gives -400000.
  const long long deadline = activity.getDeadlineNs();
  return deadline > 0 ? RTT::Activity::MonotonicNs() - deadline : 0;
}

// A step held past its period shows on the deadline while it lasts (as one whose thread gets
// no CPU would), is kept as the worst miss, and the deadline is on time again afterwards.
TEST(ActivityTest, TheDeadlineShowsAStepThatIsLateWhileItLasts) {
  constexpr long long kHeldNs = 30000000;  // well past the 1 ms period
  Probe probe("held");
  auto* activity = new RTT::Activity(ORO_SCHED_OTHER, 0, kFastPeriod, 0, nullptr, "held");
  probe.setActivity(activity);
  Gate gate;
  std::atomic<bool> hold{false};
  probe.m_on_update = [&](Probe&) {
    // exchange() takes the flag back as it reads it, so a single step goes through the gate and
    // the later ones run freely.
    if (hold.exchange(false)) gate.Pass();
  };
  EXPECT_EQ(0, activity->getDeadlineNs()) << "not running: nothing is due";
  ASSERT_TRUE(probe.start());
  ASSERT_TRUE(WaitUntil([&] { return probe.m_updates.load() >= 3; }));
  EXPECT_GT(activity->getDeadlineNs(), 0);
  // Set only after the activity has stepped and shown a deadline, so the held step is one of a
  // running cycle and not the start-up.
  hold = true;
  ASSERT_TRUE(WaitUntil([&] { return gate.Arrived(); }));
  EXPECT_TRUE(activity->inStep());
  ASSERT_TRUE(WaitUntil([&] { return Missed(*activity) > kHeldNs; }));
  // Sampled while the step is still held. The miss can only grow until the gate opens, so this is
  // a lower bound for the worst miss checked below.
  const long long seen = Missed(*activity);
  gate.Open();
  ASSERT_TRUE(WaitUntil([&] { return !activity->inStep() && Missed(*activity) < kHeldNs; }));
  EXPECT_GE(activity->getWorstMissNs(), seen) << "the miss the step ended with is kept";
  const int updates = probe.m_updates.load();
  ASSERT_TRUE(WaitUntil([&] { return probe.m_updates.load() > updates + 2; })) << "it steps on";
  ASSERT_TRUE(probe.stop());
  // Stopping the component leaves its thread alive, and that thread may need a moment to go idle,
  // hence the wait. The activity's own stop() below then halts the thread.
  ASSERT_TRUE(WaitUntil([&] { return activity->getDeadlineNs() == 0; })) << "stopped and idle: nothing is due";
  ASSERT_TRUE(activity->stop());
  EXPECT_EQ(0, activity->getDeadlineNs());
}

// Under the registry's lock, and as published for a real-time reader without it.
TEST(ActivityTest, EveryActivityOfTheProcessIsVisitedWhileItLives) {
  struct Visit {
    const char* what;
    std::function<void(const std::function<void(const RTT::Activity&)>&)> visit;
  };
  // Both ways of walking the activities pass through the same checks. The published walk returns
  // false when an activity had no room in the table, so it must be true here for the absence of an
  // activity to mean anything.
  const Visit visits[] = {
      {"under the lock", [](const std::function<void(const RTT::Activity&)>& f) { RTT::Activity::VisitActivities(f); }},
      {"published",
       [](const std::function<void(const RTT::Activity&)>& f) {
         EXPECT_TRUE(RTT::Activity::VisitPublishedActivities(f));
       }},
  };
  for (const Visit& v : visits) {
    SCOPED_TRACE(v.what);
    auto visited = [&v](const RTT::Activity* wanted) {
      bool found = false;
      v.visit([&](const RTT::Activity& a) { found = found || &a == wanted; });
      return found;
    };
    std::unique_ptr<RTT::Activity> periodic(new RTT::Activity(ORO_SCHED_OTHER, 0, kFastPeriod, 0, nullptr, "visited"));
    std::unique_ptr<RTT::Activity> other(new RTT::Activity(ORO_SCHED_OTHER, 0, 0.0, 0, nullptr, "visited too"));
    EXPECT_TRUE(visited(periodic.get()));
    EXPECT_TRUE(visited(other.get()));
    EXPECT_NE(periodic->getSerial(), other->getSerial());
    // Kept for comparing addresses, not for use. No activity may be created between the reset and
    // the check, as it could be given the same address and be taken for the old one.
    const RTT::Activity* gone = periodic.get();
    periodic.reset();
    EXPECT_FALSE(visited(gone));
    EXPECT_TRUE(visited(other.get()));
  }
}

// Beyond the table a real-time reader reads, an activity is left out of it only until an
// entry frees: then it is published in it.
TEST(ActivityTest, AnActivityLeftOutOfTheFullPublishedTableGetsTheEntryThatFrees) {
  auto published = [](const RTT::Activity* wanted) {
    bool found = false;
    // The return value is ignored: the table is full on purpose when this is first called, and
    // only the presence of the wanted activity matters.
    RTT::Activity::VisitPublishedActivities([&](const RTT::Activity& a) { found = found || &a == wanted; });
    return found;
  };
  std::vector<std::unique_ptr<RTT::Activity>> made;
  // Activities are added until the walk reports that one was left out, which must be the newest.
  // Others may already exist in the process, so the number needed is not fixed; it is kPublished +
  // 1 at most.
  while (RTT::Activity::VisitPublishedActivities([](const RTT::Activity&) {})) {
    ASSERT_LE(made.size(), RTT::Activity::kPublished);
    made.emplace_back(new RTT::Activity(ORO_SCHED_OTHER, 0, 0.0, 0, nullptr, "filling"));
  }
  // The first one made has to be in the table and the last one outside it, so they must be two
  // different activities.
  ASSERT_GE(made.size(), 2u);
  const RTT::Activity* left_out = made.back().get();
  EXPECT_FALSE(published(left_out));
  ASSERT_TRUE(published(made.front().get()));
  // Destroying an activity frees its entry. Nothing else is called before the next check, so the
  // one left out must get the entry as part of this destruction.
  made.front().reset();
  EXPECT_TRUE(published(left_out));
  EXPECT_TRUE(RTT::Activity::VisitPublishedActivities([](const RTT::Activity&) {})) << "none left out";
}

TEST(ActivityTest, StoppedComponentKeepsItsPeriodicThread) {
  Probe probe("periodic");
  probe.setActivity(new RTT::Activity(ORO_SCHED_OTHER, 0, kFastPeriod, 0, nullptr, "periodic"));
  ASSERT_TRUE(probe.start());
  ASSERT_TRUE(WaitUntil([&] { return probe.m_updates.load() >= 3; }));
  ASSERT_TRUE(probe.stop());
  const int updates = probe.m_updates.load();
  EXPECT_TRUE(probe.getActivity()->isActive()) << "stop changes the state, the thread stays";
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(updates, probe.m_updates.load()) << "no updateHook after stop() returned";
  ASSERT_TRUE(probe.start());
  ASSERT_TRUE(WaitUntil([&] { return probe.m_updates.load() > updates; }));
}

// A component with an own-thread operation, for waking its thread.
class Sleeper : public Probe {
 public:
  // OwnThread makes the component's thread run Bump, whoever calls it, so a sleeping thread has to
  // wake to answer. That is also why m_bumps is a plain int.
  Sleeper() : Probe("sleeper") { addOperation("Bump", &Sleeper::Bump, this, RTT::OwnThread); }
  int Bump() { return ++m_bumps; }
  int m_bumps = 0;
};

TEST(ActivityTest, PeriodicThreadOfAStoppedComponentSleepsUntilItHasWork) {
  Sleeper sleeper;
  auto* activity = new RTT::Activity(ORO_SCHED_OTHER, 0, kFastPeriod, 0, nullptr, "sleeper");
  sleeper.setActivity(activity);
  ASSERT_TRUE(sleeper.configure());
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Configured but not started, over about 30 periods: a thread that merely skipped the update
  // each period would have raised the step count.
  EXPECT_EQ(0u, activity->getStepCount()) << "never started, nothing sent: no step at all";

  // A call wakes it for one step.
  RTT::OperationCaller<int()> bump = sleeper.getOperation("Bump");
  EXPECT_EQ(1, bump());
  const unsigned long long after_call = activity->getStepCount();
  EXPECT_GE(after_call, 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(after_call, activity->getStepCount());

  // Started, it steps every period; stopped, it sleeps again (a step that had begun
  // before the stop may still end).
  ASSERT_TRUE(sleeper.start());
  ASSERT_TRUE(WaitUntil([&] { return sleeper.m_updates.load() >= 3; }));
  ASSERT_TRUE(sleeper.stop());
  const unsigned long long after_stop = activity->getStepCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_LE(activity->getStepCount(), after_stop + 1);
  EXPECT_TRUE(activity->isActive());
  // The stopped component still answers, and its thread wakes again after having slept a second
  // time.
  EXPECT_EQ(2, bump());
  ASSERT_TRUE(sleeper.start());
  ASSERT_TRUE(WaitUntil([&] { return sleeper.m_updates.load() >= 6; }));
}

TEST(ActivityTest, SelfStopFromUpdateHook) {
  Probe probe("self");
  probe.setActivity(new RTT::Activity(ORO_SCHED_OTHER, 0, kFastPeriod, 0, nullptr, "self"));
  std::atomic<bool> stop_result{false};
  probe.m_on_update = [&](Probe& self) {
    // Called in the thread that runs the step, so stop() cannot wait for the step to end: it would
    // wait for itself. It must return true from within updateHook.
    if (self.m_updates.load() == 3) stop_result = self.stop();
  };
  ASSERT_TRUE(probe.start());
  ASSERT_TRUE(WaitUntil([&] { return probe.getTaskState() == TaskCore::Stopped; }));
  EXPECT_TRUE(stop_result.load());
  EXPECT_EQ(1, probe.m_stops.load());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(3, probe.m_updates.load());
  // The step that stopped the component ran to its end.
  const auto events = probe.Events();
  ASSERT_GE(events.size(), 2u);
  // The stop hook ran inside updateHook, so the end of the update comes last. With a stop from
  // another thread the order is the reverse.
  EXPECT_EQ("update-end", events.back());
}

TEST(ActivityTest, SelfStopFromErrorHook) {
  Probe probe("self-error");
  probe.setActivity(new RTT::Activity(ORO_SCHED_OTHER, 0, kFastPeriod, 0, nullptr, "self-error"));
  // The error is raised in the first update and the error hook stops the component at once, so one
  // error and one stop are expected.
  probe.m_on_update = [](Probe& self) { self.error(); };
  probe.m_on_error = [](Probe& self) { self.stop(); };
  ASSERT_TRUE(probe.start());
  ASSERT_TRUE(WaitUntil([&] { return probe.m_stops.load() == 1; }));
  EXPECT_EQ(TaskCore::Stopped, probe.getTaskState());
  EXPECT_EQ(1, probe.m_errors.load());
}

TEST(ActivityTest, StopFromAnotherThreadWaitsForTheRunningStep) {
  Probe probe("held");
  probe.setActivity(new RTT::Activity(ORO_SCHED_OTHER, 0, kFastPeriod, 0, nullptr, "held"));
  Gate gate;
  probe.m_on_update = [&](Probe& self) {
    if (self.m_updates.load() == 2) gate.Pass();
  };
  ASSERT_TRUE(probe.start());
  ASSERT_TRUE(WaitUntil([&] { return gate.Arrived(); }));

  std::atomic<bool> stopped{false};
  // stop() blocks until the step ends, and only this test can open the gate, so the call needs a
  // thread of its own. The gate must open before the join, or the join would wait on a stop that
  // is itself waiting.
  std::thread stopper([&] { stopped = probe.stop(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(stopped.load()) << "stop() returned while updateHook was still running";
  EXPECT_EQ(0, probe.m_stops.load());
  gate.Open();
  stopper.join();
  EXPECT_TRUE(stopped.load());
  const auto events = probe.Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ("stop", events.back());
  EXPECT_EQ("update-end", events[events.size() - 2]) << "stopHook runs only after the step ended";
}

TEST(ActivityTest, StopGivesUpAfterTheStopTimeout) {
  Probe probe("stuck");
  auto* activity = new RTT::Activity(ORO_SCHED_OTHER, 0, kFastPeriod, 0, nullptr, "stuck");
  // Short, so the refused stop below returns after about 50 ms. The step stays at the gate all
  // that time.
  activity->setStopTimeout(0.05);
  probe.setActivity(activity);
  Gate gate;
  probe.m_on_update = [&](Probe& self) {
    if (self.m_updates.load() == 1) gate.Pass();
  };
  ASSERT_TRUE(probe.start());
  ASSERT_TRUE(WaitUntil([&] { return gate.Arrived(); }));
  EXPECT_FALSE(probe.stop());
  // A stop that gives up leaves the component running, without a half-stopped state, so the second
  // call can succeed once the step has ended.
  EXPECT_EQ(TaskCore::Running, probe.getTaskState());
  gate.Open();
  EXPECT_TRUE(probe.stop());
}

TEST(ActivityTest, SetActivityRefusedWhileRunning) {
  Probe probe("busy");
  ASSERT_TRUE(probe.start());
  RTT::base::ActivityInterface* before = probe.getActivity();
  auto* replacement = new RTT::extras::SlaveActivity();
  EXPECT_FALSE(probe.setActivity(replacement));
  // A refused activity stays with the caller, who has to delete it; one that setActivity() accepts
  // is not deleted by the tests.
  delete replacement;
  EXPECT_EQ(before, probe.getActivity());
  ASSERT_TRUE(probe.stop());
}

// A master that steps its slaves from its own cycle, as the hardware cycle does.
class Master : public Probe {
 public:
  explicit Master(double period) : Probe("master") {
    setActivity(new RTT::Activity(ORO_SCHED_RT, RTT::os::HighestPriority, period, 0, nullptr, "master"));
  }
  // Halts the thread while the object is still whole. In the base destructor it would be too late:
  // updateHook() would no longer be this class's and m_slaves would be gone.
  ~Master() override {
    stop();
    getActivity()->stop();
  }
  // Not owned, and read by the master's thread without a lock, so the tests fill it before they
  // start the master.
  std::vector<RTT::base::ActivityInterface*> m_slaves;

 protected:
  void updateHook() override {
    // The probe's part comes first, so a callback that stops a slave takes effect before the
    // slaves are stepped in the same cycle.
    Probe::updateHook();
    for (RTT::base::ActivityInterface* slave : m_slaves) {
      if (slave->isRunning()) slave->execute();
    }
  }
};

// Declared after the slaves: halts the master's thread before they are destroyed.
struct HaltMaster {
  // Locals are destroyed in reverse order: this one first, then the slaves, then the master. It
  // also covers a failed ASSERT, which returns early while the master may still be stepping the
  // slaves.
  Probe& m_master;
  ~HaltMaster() {
    m_master.stop();
    m_master.getActivity()->stop();
  }
};

TEST(ActivityTest, SlaveStartNeedsAnActiveMaster) {
  RTT::Activity master(ORO_SCHED_OTHER, 0, kFastPeriod);
  Probe slave("slave");
  // The master has not been started, so the slave's activity stays inactive after setActivity()
  // and has to be started by hand once the master runs.
  slave.setActivity(new RTT::extras::SlaveActivity(&master));
  EXPECT_FALSE(slave.getActivity()->isActive());
  EXPECT_FALSE(slave.getActivity()->execute()) << "an unstarted slave does not step";
  ASSERT_TRUE(master.start());
  ASSERT_TRUE(slave.getActivity()->start());
  EXPECT_TRUE(slave.getActivity()->isRunning());
  EXPECT_DOUBLE_EQ(kFastPeriod, slave.getActivity()->getPeriod());
  // The step is taken by the calling thread, here the test's; an active master does not step its
  // slaves unless its code calls execute().
  EXPECT_TRUE(slave.getActivity()->execute());
  EXPECT_TRUE(slave.getActivity()->stop());
  EXPECT_FALSE(slave.getActivity()->execute());
}

TEST(ActivityTest, MasterStepsTwoSlavesInItsThread) {
  Master master(kFastPeriod);
  Probe first("first");
  Probe second("second");
  first.setActivity(new RTT::extras::SlaveActivity(master.getActivity()));
  second.setActivity(new RTT::extras::SlaveActivity(master.getActivity()));
  // No start() was needed: the master's activity is already active, so setActivity() has started
  // the slaves' activities. The components themselves are started further down.
  ASSERT_TRUE(first.getActivity()->isRunning());
  ASSERT_TRUE(second.getActivity()->isRunning());
  master.m_slaves = {first.getActivity(), second.getActivity()};
  HaltMaster halt{master};
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(second.start());
  EXPECT_EQ(0, first.m_updates.load()) << "start of a slave runs nothing by itself";
  ASSERT_TRUE(master.start());
  ASSERT_TRUE(WaitUntil([&] { return first.m_updates.load() >= 5 && second.m_updates.load() >= 5; }));
  EXPECT_EQ(master.m_update_thread, first.m_update_thread);
  EXPECT_EQ(master.m_update_thread, second.m_update_thread);

  // A slave stopped from another thread is no longer updated, the other one still is.
  ASSERT_TRUE(first.stop());
  const int first_updates = first.m_updates.load();
  const int second_updates = second.m_updates.load();
  // Five more updates of the second slave prove that the master went on cycling, so the unchanged
  // count of the first is due to its stop and not to a standstill.
  ASSERT_TRUE(WaitUntil([&] { return second.m_updates.load() >= second_updates + 5; }));
  EXPECT_EQ(first_updates, first.m_updates.load());

  // The master stops stepping: slaves stand still.
  ASSERT_TRUE(master.stop());
  const int frozen = second.m_updates.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(frozen, second.m_updates.load());
}

TEST(ActivityTest, SlaveStopsItselfInsideTheMastersCycle) {
  Master master(kFastPeriod);
  Probe slave("slave");
  slave.setActivity(new RTT::extras::SlaveActivity(master.getActivity()));
  master.m_slaves = {slave.getActivity()};
  HaltMaster halt{master};
  slave.m_on_update = [](Probe& self) {
    if (self.m_updates.load() == 2) self.stop();
  };
  ASSERT_TRUE(slave.start());
  ASSERT_TRUE(master.start());
  ASSERT_TRUE(WaitUntil([&] { return slave.m_stops.load() == 1; }));
  // The slave stopped in its second update. Letting the master pass 10 cycles gives it many
  // chances to step the slave again, so a count of 2 means something.
  ASSERT_TRUE(WaitUntil([&] { return master.m_updates.load() > 10; }));
  EXPECT_EQ(2, slave.m_updates.load());
}

TEST(ActivityTest, MasterStopsASlaveFromItsCycle) {
  Master master(kFastPeriod);
  Probe slave("slave");
  slave.setActivity(new RTT::extras::SlaveActivity(master.getActivity()));
  master.m_slaves = {slave.getActivity()};
  HaltMaster halt{master};
  // Runs in the master's thread during its third cycle, before the slaves' turn, so the stop finds
  // no step of the slave in progress.
  master.m_on_update = [&](Probe& self) {
    if (self.m_updates.load() == 3) slave.stop();
  };
  ASSERT_TRUE(slave.start());
  ASSERT_TRUE(master.start());
  ASSERT_TRUE(WaitUntil([&] { return slave.m_stops.load() == 1; }));
  EXPECT_EQ(TaskCore::Stopped, slave.getTaskState());
}

TEST(ActivityTest, SlaveCallingStopOfItsMasterDoesNotDeadlock) {
  Master master(kFastPeriod);
  Probe slave("slave");
  slave.setActivity(new RTT::extras::SlaveActivity(master.getActivity()));
  master.m_slaves = {slave.getActivity()};
  HaltMaster halt{master};
  // The slave's update runs inside the master's own update, in the same thread. master.stop() must
  // see that it is called from the step it would wait for, or the master would wait for itself.
  slave.m_on_update = [&](Probe& self) {
    if (self.m_updates.load() == 2) master.stop();
  };
  ASSERT_TRUE(slave.start());
  ASSERT_TRUE(master.start());
  ASSERT_TRUE(WaitUntil([&] { return master.m_stops.load() == 1; }));
  EXPECT_EQ(TaskCore::Stopped, master.getTaskState());
}

}  // namespace
