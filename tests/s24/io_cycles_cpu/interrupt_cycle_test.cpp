// The interrupt cycle walks each task's interrupt tables every period under the lock that
// the task's program execution (an ordinary thread) takes to connect an interrupt, and
// queues what fired under the task's queue lock, which program execution takes to fetch
// one. A program stopped in the middle of either by real-time load above it does not hold
// the cycle beyond its bound. The test takes CPUs at real-time priority, so it runs alone.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "alarm/cycle_watch.h"
#include "support/held_caller_load.h"
#include "support/interrupt_rig.h"

namespace {

using varnos::test::HeldCallerRun;

using InterruptCycleTest = varnos::test::InterruptRig;

TEST_F(InterruptCycleTest, AProgramHeldOffItsCpuWhileItConnectsOrFetchesDoesNotHoldTheCycle) {
  Compiler& compiler = *m_task->GetCompiler();
  ASSERT_TRUE(compiler.InsertTrapTable(1, "trap1"));
  ASSERT_TRUE(compiler.InsertInterruptSourceTable(1, InterruptSource("di1", INTERRUPT_SIGNAL, 1, 0, 0)));
  int value = 0;
  const HeldCallerRun run = varnos::test::StepBesideAHeldCaller(
      [&] {
        m_signals.Set("di1", ++value % 2);
        m_component.DisposeInterruptTask();
      },
      [&] {
        compiler.InsertTrapTable(1, "trap1");
        compiler.IsInterruptValid(1);
        m_task->FetchTrapToProcess();
      },
      std::chrono::milliseconds(2), std::chrono::seconds(4));
  varnos::test::ExpectEveryStepWithin(run, CycleWatch::Bound(0.002));
}

}  // namespace
