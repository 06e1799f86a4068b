// The interrupt cycle walks each task's interrupt tables every period under the lock that
// the task's program execution (an ordinary thread) takes to connect an interrupt, and
// queues what fired under the task's queue lock, which program execution takes to fetch
// one. A program stopped in the middle of either by real-time load above it does not hold
// the cycle beyond its bound. The test takes CPUs at real-time priority, so it runs alone.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "alarm/cycle_watch.h"
#include "channel/program/interrupt_component.h"
#include "support/fake_task_peers.h"
#include "support/held_caller_load.h"
#include "support/language_fixture.h"
#include "support/statement_world.h"

namespace {

using varnos::test::HeldCallerRun;

class InterruptCycleTest : public varnos::test::LanguageTest {
 protected:
  void SetUp() override {
    m_task.reset(new varnos::test::RunStateTask("T_ROB1", &m_unit));
    m_tasks.tasks[1] = m_task;
    GetLanguageServices().multiTaskingState = [] { return true; };
    m_component.addPeer(&m_tasks);
    m_component.addPeer(&m_signals);
    ASSERT_TRUE(m_component.configure());
  }
  void TearDown() override { m_component.stop(); }

  varnos::test::StatementWorld m_world{m_systemVariables};
  varnos::test::FakeTaskManager m_tasks;
  varnos::test::FakeSignalMonitor m_signals;
  InterruptComponent m_component{"InterruptComponent", 0.002};
  boost::shared_ptr<varnos::test::RunStateTask> m_task;
};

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
