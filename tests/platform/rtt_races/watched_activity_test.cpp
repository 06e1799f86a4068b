// What the cycle watch reads of the activities it watches, from its own thread, while they
// start, run, stop and change their period, and while other activities are made and end:
// nothing of it races with the activities' threads or with those that make and end them.
// The program is built with the thread sanitizer over its own instrumented copy of the
// component framework and the watch, and ends at the first race it reports.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <rtt/Activity.hpp>
#include <rtt/base/RunnableInterface.hpp>
#include <rtt/os/threads.hpp>

#include "alarm/cycle_watch.h"

extern "C" const char* __tsan_default_options() { return "halt_on_error=1:exitcode=66"; }

namespace {

constexpr auto kRun = std::chrono::seconds(2);

class QuietStep : public RTT::base::RunnableInterface {
 public:
  void step() override {}
};

// The watch looks at the activity every few milliseconds, and the test reads its counts
// meanwhile, as the system monitor does; the activity starts on a real-time thread (an
// ordinary one where the process may not: its thread sets the scheduling it got), stops,
// and takes another period between its runs.
TEST(WatchedActivityTest, TheWatchReadsAStartingAndStoppingActivityWithoutARace) {
  std::atomic<int> reports{0};
  CycleWatch watch([&reports](const CycleWatch::Event&) { ++reports; },
                   [](const RTT::Activity& a) { return a.isRunning() && a.isPeriodic(); });
  ASSERT_TRUE(watch.Start());
  QuietStep step;
  RTT::Activity activity(ORO_SCHED_RT, 50, 0.001, 0, &step, "raced cycle");
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      const std::string counts = watch.Counts();
      RTT::Activity::VisitActivities([](const RTT::Activity& a) {
        volatile int s = a.getScheduler() + a.getPriority();
        volatile double p = a.getPeriod();
        (void)s;
        (void)p;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int runs = 0;
  const auto until = std::chrono::steady_clock::now() + kRun;
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE(activity.setPeriod(runs % 2 == 0 ? 0.001 : 0.002));
    ASSERT_TRUE(activity.start());
    std::this_thread::sleep_for(std::chrono::milliseconds(7));
    ASSERT_TRUE(activity.stop());
    { RTT::Activity passing(ORO_SCHED_OTHER, 0, 0.001, 0, &step, "passing cycle"); }
    ++runs;
  }
  done.store(true);
  reader.join();
  watch.Stop();
  EXPECT_GT(runs, 10);
  EXPECT_GT(activity.getStepCount(), 0u);
}

}  // namespace
