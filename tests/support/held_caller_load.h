#pragma once

// A real-time cycle beside an ordinary caller of its operations that other real-time load
// keeps off its CPU, as a shared cell computer's programs would: the caller runs `call` (an
// operation that takes the lock the cycle shares with it) over and over on one CPU, a FIFO
// 50 burner there takes that CPU for most of every period, so that the caller is often
// stopped in the middle of a call; meanwhile `step` runs every `period` at the digital I/O
// cycle's priority (FIFO 93) on another CPU. What the cycle needs of the caller's lock it
// must get within its own bound, whatever the burner does.
//
// Real-time scheduling and two CPUs are needed (the last two the test may use; the
// controllers' tests keep to the first ones): without them `scheduled` is false.

#include <chrono>
#include <functional>

namespace varnos {
namespace test {

struct HeldCallerRun {
  bool scheduled = false;
  unsigned long long steps = 0;
  unsigned long long calls = 0;
  std::chrono::nanoseconds longest_step{0};
};

// The last two CPUs the test may use, the last first; false where it may use fewer.
bool LastTwoCpus(int& last, int& before);
// The calling thread's scheduler class, priority and CPU (ORO_SCHED_RT / ORO_SCHED_OTHER);
// false where it did not get that class.
bool ScheduleThisThread(int scheduler, int priority, int cpu);

HeldCallerRun StepBesideAHeldCaller(const std::function<void()>& step, const std::function<void()>& call,
                                    std::chrono::milliseconds period, std::chrono::seconds run);
// Checks (gtest) that the run had its scheduling, that the caller and the cycle ran, and
// that every step ended within `bound` [s]; the longest step goes into the test's record
// ("longest_step_ms").
void ExpectEveryStepWithin(const HeldCallerRun& run, double bound);

}  // namespace test
}  // namespace varnos
