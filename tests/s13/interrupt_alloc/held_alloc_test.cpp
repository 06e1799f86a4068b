// The interrupt poller's cycle allocates nothing, whatever the name of the trap routine an
// interrupt that fires calls, and however long program execution holds the task's interrupt
// queue: the numbers that fire meanwhile are held up to a bound, in order, and a number
// beyond it is lost, counted and logged off the cycle (never silently).
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/alloc_counter.h"
#include "support/interrupt_rig.h"
#include "support/log_capture.h"
#include "support/wait.h"

namespace {

using varnos::test::Allocations;

using HeldInterrupts = varnos::test::InterruptRig;

TEST_F(HeldInterrupts, APollAllocatesNothingWhileTheQueueStaysHeld) {
  Compiler& compiler = *m_task->GetCompiler();
  ASSERT_TRUE(compiler.InsertTrapTable(1, "trap1"));
  ASSERT_TRUE(compiler.InsertInterruptSourceTable(1, InterruptSource("di1", INTERRUPT_SIGNAL, 1, 0, 0)));
  m_signals.Set("di1", 0);
  m_component.DisposeInterruptTask();
  ASSERT_TRUE(m_task->Fetch().empty());

  std::promise<void> taken, release;
  std::thread holder([&] {
    std::unique_lock<RTT::os::Mutex> queue(m_task->HoldQueue());
    taken.set_value();
    release.get_future().wait();
  });
  taken.get_future().wait();
  const int lost = 5;
  const int rises = static_cast<int>(InterruptComponent::kHeldCapacity) + lost;
  varnos::test::LogCapture log;
  long allocations = 0;
  for (int i = 0; i < rises; ++i) {
    for (int value : {1, 0}) {
      m_signals.Set("di1", value);
      allocations += Allocations([&] { m_component.DisposeInterruptTask(); });
    }
  }
  release.set_value();
  holder.join();
  EXPECT_EQ(allocations, 0) << "the held numbers grew past their room";
  EXPECT_EQ(m_component.LostInterrupts(), static_cast<unsigned long long>(lost));
  EXPECT_TRUE(varnos::test::WaitUntil(
      [&] { return log.Count(google::GLOG_ERROR, "Interrupt 1 lost") == lost; }, 5.0))
      << "a lost interrupt is logged off the cycle";

  // Once the queue is free, every held number goes in, in order, and none twice.
  m_component.DisposeInterruptTask();
  const std::vector<std::string> fetched = m_task->Fetch();
  EXPECT_EQ(fetched, std::vector<std::string>(InterruptComponent::kHeldCapacity, "1:trap1"));
  m_component.DisposeInterruptTask();
  EXPECT_TRUE(m_task->Fetch().empty());
}

// The trap routine's name goes with the interrupt into the task's queue as it was made when
// the interrupt was connected: a name too long to fit a string's own storage is not copied.
TEST_F(HeldInterrupts, APollInWhichAnInterruptFiresAllocatesNothingWhateverItsTrapsName) {
  Compiler& compiler = *m_task->GetCompiler();
  const std::string names[] = {"trap1", "a_trap_routine_named_beyond_a_short_string"};
  unsigned long number = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ++number;
    const std::string signal = "di" + std::to_string(number);
    ASSERT_TRUE(compiler.InsertTrapTable(number, name));
    ASSERT_TRUE(compiler.InsertInterruptSourceTable(number, InterruptSource(signal, INTERRUPT_SIGNAL, 1, 0, 0)));
    m_signals.Set(signal, 0);
    m_component.DisposeInterruptTask();
    ASSERT_TRUE(m_task->Fetch().empty());
    const std::string fired = std::to_string(number) + ":" + name;
    for (int edge = 0; edge < 2; ++edge) {
      m_signals.Set(signal, 1);
      EXPECT_EQ(Allocations([&] { m_component.DisposeInterruptTask(); }), 0) << "edge " << edge;
      EXPECT_EQ(m_task->Fetch(), std::vector<std::string>{fired});
      m_signals.Set(signal, 0);
      m_component.DisposeInterruptTask();
    }
  }
}

}  // namespace
