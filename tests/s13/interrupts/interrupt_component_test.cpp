// The interrupt poller queues an interrupt number on its task when the signal of a
// source has just changed to the trigger value: once per change, a single source once,
// and while the task does not run continuously only the safe sources. The poll waits for
// no program-side holder of the task's locks.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "support/interrupt_rig.h"
#include "support/log_capture.h"

namespace {

using varnos::test::FakeTaskManager;
using varnos::test::RunStateTask;

class Poller : public varnos::test::InterruptRig {
 protected:
  Compiler& TaskCompiler() { return *m_task->GetCompiler(); }

  // Number n polls signal `signal` for `trigger`, its trap routine "trap<n>".
  static void Source(Compiler& c, unsigned long n, const std::string& signal, int trigger, int now, bool single = false,
                     bool safe = false) {
    InterruptSource s(signal, INTERRUPT_SIGNAL, trigger, now, now);
    s.m_single = single;
    s.m_safe = safe;
    ASSERT_TRUE(c.InsertTrapTable(n, "trap" + std::to_string(n)));
    ASSERT_TRUE(c.InsertInterruptSourceTable(n, s));
  }
  // Sets each value in turn and polls after each.
  void Poll(const std::string& signal, std::initializer_list<int> values) {
    for (int v : values) {
      m_signals.Set(signal, v);
      m_component.DisposeInterruptTask();
    }
  }

};

}  // namespace

TEST(PollerPeers, ConfigurationNeedsBothPeers) {
  InterruptComponent component("InterruptComponent", 0.002);
  varnos::test::LogCapture log;
  EXPECT_FALSE(component.configure());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "m_get_task_list_caller is not ready"), 1);
  FakeTaskManager tasks;
  component.addPeer(&tasks);
  EXPECT_FALSE(component.configure());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "m_get_io_signal is not ready"), 1);
}

TEST_F(Poller, EdgesToTheTriggerValue) {
  Source(TaskCompiler(), 1, "di1", 1, 0);
  Source(TaskCompiler(), 2, "di2", 1, 0, true);
  Source(TaskCompiler(), 3, "di3", 1, 1);  // stands at the trigger value already
  Source(TaskCompiler(), 4, "di4", 5, 0);
  for (const char* signal : {"di1", "di2", "di4"}) m_signals.Set(signal, 0);
  m_signals.Set("di3", 1);
  Poll("di1", {0, 1, 1, 0, 1});
  Poll("di2", {1, 0, 1, 0, 1});
  Poll("di3", {1, 1, 0, 1});
  Poll("di4", {1, 2, 1, 2});  // never reaches 5
  EXPECT_EQ(m_task->Fetch(), (std::vector<std::string>{"1:trap1", "1:trap1", "2:trap2", "3:trap3"}));
  std::lock_guard<RTT::os::Mutex> lock(*TaskCompiler().InterruptTableMutex());
  EXPECT_TRUE(TaskCompiler().m_interruptSourceTable->at(2)->m_fired);
}

TEST_F(Poller, OnlySafeSourcesWhileTheTaskDoesNotRun) {
  Source(TaskCompiler(), 1, "di1", 1, 0);
  Source(TaskCompiler(), 2, "di2", 1, 0, true, true);
  m_signals.Set("di1", 0);
  m_task->running = false;
  m_signals.Set("di1", 1);
  Poll("di2", {1});
  EXPECT_EQ(m_task->Fetch(), (std::vector<std::string>{"2:trap2"}));
  // A plain source whose signal reached the trigger value meanwhile fires as soon as it
  // is watched again; a pulse that came and went meanwhile is lost.
  m_task->running = true;
  Poll("di1", {1});
  EXPECT_EQ(m_task->Fetch(), (std::vector<std::string>{"1:trap1"}));
}

TEST_F(Poller, TasksToPoll) {
  // Without multitasking only the motion task is polled (there is none here; the motion
  // task is polled in the task manager's tests); with it every task in turn.
  boost::shared_ptr<RunStateTask> other(new RunStateTask("T_2", &m_unit));
  Source(*other->GetCompiler(), 7, "di7", 1, 0);
  Source(TaskCompiler(), 1, "di7", 1, 0);
  m_tasks.tasks = {{1, m_task}, {2, other}};
  GetLanguageServices().multiTaskingState = [] { return false; };
  Poll("di7", {1, 0});
  EXPECT_TRUE(other->Fetch().empty());
  EXPECT_TRUE(m_task->Fetch().empty());
  GetLanguageServices().multiTaskingState = [] { return true; };
  Poll("di7", {1});
  EXPECT_EQ(other->Fetch(), (std::vector<std::string>{"7:trap7"}));
  EXPECT_EQ(m_task->Fetch(), (std::vector<std::string>{"1:trap1"}));
}

TEST_F(Poller, ProgramConnectionsFireFromTheComponentsThread) {
  m_world.AddSignal("di1", kTypeDI, 0);
  const std::string dir = WriteProject(
      "traps", {{"main.mod", {"MODULE main", "  intnum ir", "PROC main()", "EndProc", "TRAP tr", "EndTrap",
                              "ENDMODULE"}}});
  Compiler& c = TaskCompiler();
  ASSERT_EQ(c.LoadProject(dir), kLoadOk);
  ASSERT_TRUE(c.PreprocessingProject());
  ASSERT_TRUE(c.RoutineCaller(c.GlobalRoutineDefInfo("main")));
  for (const char* line : {"CONNECT ir WITH tr", "ISignalDI di1, 1, ir"}) {
    c.ReAssignParserInputStream(line);
    ASSERT_EQ(c.ParseCurrentLine(), 0) << line;
    ASSERT_EQ(c.m_errorLevel, 0) << line << " " << c.m_errorCode;
  }
  const SymbolRecord* ir = c.ScopedOrderSearchSymbol("ir");
  const std::string expected = std::to_string(*static_cast<const int32_t*>(ir->GetValue())) + ":tr";
  m_signals.Set("di1", 0);
  ASSERT_TRUE(m_component.start());
  // Once the component has seen the 0, the change to 1 is an edge.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto seen = [&c] {
    std::lock_guard<RTT::os::Mutex> lock(*c.InterruptTableMutex());
    return c.m_interruptSourceTable->begin()->second->m_currentValue;
  };
  while (seen() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  m_signals.Set("di1", 1);
  while (m_task->QueuedInterruptCount() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  m_component.stop();
  EXPECT_EQ(m_task->Fetch(), (std::vector<std::string>{expected}));
}

// The poll runs in a real-time cycle and waits for no program-side thread: where program
// execution holds the task's interpreter tables (a CONNECT, an ISignalDI) or its interrupt
// queue (taking a trap routine, clearing the queue), or a load of the signals holds the
// signal monitor's registry, the poll returns at once; what fired meanwhile is queued once
// the lock is free, in the order it fired, and nothing is lost.
TEST_F(Poller, APollWaitsForNoProgramSideHolder) {
  struct Holder {
    const char* name;
    std::function<std::function<void()>()> hold;  // takes the lock; the result frees it
  };
  const Holder holders[] = {
      {"the interpreter's tables",
       [this] {
         auto held = std::make_shared<std::unique_lock<RTT::os::Mutex>>(*TaskCompiler().InterruptTableMutex());
         return [held] { held->unlock(); };
       }},
      {"the task's interrupt queue",
       [this] {
         auto held = std::make_shared<std::unique_lock<RTT::os::Mutex>>(m_task->HoldQueue());
         return [held] { held->unlock(); };
       }},
      {"the signal monitor's registry (a load of the signals)",
       [this] {
         auto held = std::make_shared<std::unique_lock<std::mutex>>(m_signals.HoldTable());
         return [held] { held->unlock(); };
       }},
  };
  Source(TaskCompiler(), 1, "di1", 1, 0);
  Source(TaskCompiler(), 2, "di2", 1, 0);
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.name);
    m_signals.Set("di1", 0);
    m_signals.Set("di2", 0);
    Poll("di1", {0});
    ASSERT_TRUE(m_task->Fetch().empty());
    // di1 rises before the hold (seen by this poll where the tables are free), di2 during it.
    m_signals.Set("di1", 1);
    std::promise<void> taken, release;
    std::thread holder([&] {
      const std::function<void()> free = h.hold();
      taken.set_value();
      release.get_future().wait();
      free();
    });
    taken.get_future().wait();
    // The poll on a thread of its own: without the hold's end it must still come back.
    std::promise<void> polled;
    std::future<void> done = polled.get_future();
    std::thread poller([&] {
      m_component.DisposeInterruptTask();
      m_signals.Set("di2", 1);
      m_component.DisposeInterruptTask();
      polled.set_value();
    });
    const bool returned = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    release.set_value();
    holder.join();
    poller.join();
    EXPECT_TRUE(returned) << "the poll waited for the program-side holder of " << h.name;
    // Once the lock is free, what fired meanwhile is queued, in order, each once.
    Poll("di2", {1});
    const std::vector<std::string> expected = {"1:trap1", "2:trap2"};
    EXPECT_EQ(m_task->Fetch(), expected);
    Poll("di2", {1});
    EXPECT_TRUE(m_task->Fetch().empty());
  }
}
