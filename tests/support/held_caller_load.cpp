/*
 * Times a periodic step on one CPU while an ordinary thread loops over a call on another CPU that
 * a real-time burner keeps busy. The run function picks the two CPUs, starts caller, burner and
 * cycle, and joins the cycle before it stops the other two. Only the cycle thread writes the
 * longest step and the step count, so they are read after its join. The check function then turns
 * the result into gtest failures.
 */
#include "support/held_caller_load.h"

#include <sched.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <rtt/os/Scheduling.hpp>
#include <rtt/os/threads.hpp>

#include "support/cpu_burner.h"

namespace varnos {
namespace test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCyclePriority = 93;  // the digital I/O cycle's
constexpr int kLoadPriority = 50;
// The burner's busy spell and period: longer than the I/O cycles' bound of 0.2 s, so that
// a cycle that waits for the stopped caller is seen.
constexpr int kBusyMs = 450, kPeriodMs = 500;

}  // namespace

// Walks the mask upward, shifting the previous hit down: allowed CPUs 0, 2 and 3 give last 3 and
// before 2, while a single CPU leaves before at -1 and returns false. The scan ends at CPU 31, the
// highest bit the unsigned mask in ScheduleThisThread can carry.
bool LastTwoCpus(int& last, int& before) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  last = before = -1;
  for (int c = 0; c < 32; ++c) {
    if (!CPU_ISSET(c, &allowed)) continue;
    before = last;
    last = c;
  }
  return before >= 0;
}

bool ScheduleThisThread(int scheduler, int priority, int cpu) {
  return RTT::os::ApplyScheduling(pthread_self(), scheduler, priority, 1u << cpu).scheduler == scheduler;
}

HeldCallerRun StepBesideAHeldCaller(const std::function<void()>& step, const std::function<void()>& call,
                                    std::chrono::milliseconds period, std::chrono::seconds run) {
  HeldCallerRun result;
  int caller_cpu = 0, cycle_cpu = 0;
  // Without two CPUs no thread is started and scheduled stays false.
  if (!LastTwoCpus(caller_cpu, cycle_cpu)) return result;
  std::atomic<bool> quit{false}, caller_scheduled{true}, cycle_scheduled{true};
  std::atomic<unsigned long long> calls{0};
  std::thread caller([&] {
    if (!ScheduleThisThread(ORO_SCHED_OTHER, 0, caller_cpu)) caller_scheduled = false;
    while (!quit.load(std::memory_order_relaxed)) {
      call();
      calls.fetch_add(1, std::memory_order_relaxed);
    }
  });
  CpuBurners load(RealTimeBurners({caller_cpu}, kLoadPriority, kBusyMs, kPeriodMs));
  const bool loaded = load.Count() == 1;
  std::thread cycle([&] {
    if (!ScheduleThisThread(ORO_SCHED_RT, kCyclePriority, cycle_cpu)) cycle_scheduled = false;
    const Clock::time_point end = Clock::now() + run;
    for (Clock::time_point next = Clock::now(); next < end; next += period) {
      std::this_thread::sleep_until(next);
      const Clock::time_point began = Clock::now();
      step();
      // Timed from the wake-up, so a late wake-up does not count as step time.
      const Clock::duration took = Clock::now() - began;
      if (took > result.longest_step) result.longest_step = took;
      ++result.steps;
      if (Clock::now() > next + period) next = Clock::now();  // a late step: the next at once
    }
  });
  cycle.join();
  // The burner goes first: the caller, at ordinary priority, needs its CPU back to see quit and
  // end.
  load.Stop();
  quit = true;
  caller.join();
  result.calls = calls.load();
  result.scheduled = caller_scheduled && cycle_scheduled && loaded;
  return result;
}

void ExpectEveryStepWithin(const HeldCallerRun& run, double bound) {
  ASSERT_TRUE(run.scheduled) << "real-time scheduling and two CPUs are needed";
  ASSERT_GT(run.calls, 1000u) << "the caller ran";
  ASSERT_GT(run.steps, 100u);
  const double longest_ms = std::chrono::duration<double, std::milli>(run.longest_step).count();
  ::testing::Test::RecordProperty("longest_step_ms", std::to_string(longest_ms));
  // The bound is in seconds, the time in milliseconds: 0.2 asks for less than 200 ms.
  EXPECT_LT(longest_ms, 1000.0 * bound) << "the longest of " << run.steps << " steps, beside " << run.calls
                                        << " calls";
}

}  // namespace test
}  // namespace varnos
