#pragma once

// The interrupt poller configured beside one task (T_ROB1, multitasking on) and a signal
// monitor whose values the test sets; the poll runs when the test calls it.

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include "channel/program/interrupt_component.h"
#include "support/fake_task_peers.h"
#include "support/language_fixture.h"
#include "support/statement_world.h"

namespace varnos {
namespace test {

class InterruptRig : public LanguageTest {
 protected:
  void SetUp() override {
    m_task.reset(new RunStateTask("T_ROB1", &m_unit));
    m_tasks.tasks[1] = m_task;
    GetLanguageServices().multiTaskingState = [] { return true; };
    m_component.addPeer(&m_tasks);
    m_component.addPeer(&m_signals);
    ASSERT_TRUE(m_component.configure());
  }
  void TearDown() override { m_component.stop(); }

  StatementWorld m_world{m_systemVariables};
  FakeTaskManager m_tasks;
  FakeSignalMonitor m_signals;
  InterruptComponent m_component{"InterruptComponent", 0.002};
  boost::shared_ptr<RunStateTask> m_task;
};

}  // namespace test
}  // namespace varnos
