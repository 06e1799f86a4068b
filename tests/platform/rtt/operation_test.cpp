// Operations: binding, client- and own-thread calls, sends, time-outs.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <rtt/Activity.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/extras/SequentialActivity.hpp>
#include <rtt/extras/SlaveActivity.hpp>
#include <rtt/os/threads.hpp>

#include "platform/rtt/probe.h"
#include "platform/rtt/rtt_test_util.h"

namespace {

using rtt_test::Probe;
using rtt_test::WaitUntil;

// Checks how operations of a component are bound, called and sent, and in which thread they run.
// Server offers functions marked for the client's thread or for its own, and records the thread
// that ran them and whether its updateHook was in progress. The tests give it different kinds of
// activity and compare those records with the update thread or the test's own thread. Master
// executes a slave's activity from its own updateHook, so an own-thread call to the slave from
// outside has to wait for the master's cycle. A message time-out ends the calls that no step will
// serve.
constexpr double kFastPeriod = 0.001;     // [s]
// Used where nobody steps the called component, so the call gives up after 0.1 s and returns a
// default value.
constexpr double kShortTimeout = 0.1;     // [s]

// A component offering operations of the shapes the controller uses.
class Server : public Probe {
 public:
  // The last argument picks the thread that runs a plain call: Bump and Fail go to the server's
  // own thread, the others run in the caller's. A send is queued for the server in both cases, as
  // SendQueuesTheCall shows with Note.
  explicit Server(const std::string& name = "server") : Probe(name) {
    addOperation("Add", &Server::Add, this, RTT::ClientThread).doc("a + b");
    addOperation("Fill", &Server::Fill, this, RTT::ClientThread);
    addOperation("GetMotorPos", &Server::GetMotorPos, this, RTT::ClientThread);
    addOperation("Table", &Server::Table, this, RTT::ClientThread);
    addOperation("Column", &Server::Column, this, RTT::ClientThread);
    addOperation("GetProgState", &Server::GetProgState, this, RTT::ClientThread);
    addOperation("Kind", &Server::Kind, this, RTT::ClientThread);
    addOperation("Bump", &Server::Bump, this, RTT::OwnThread).doc("counts in the own thread");
    addOperation("Fail", &Server::Fail, this, RTT::OwnThread);
    addOperation("Note", &Server::Note, this, RTT::ClientThread);
  }
  // The thread has to end here, while the members that updateHook and the operations use still
  // exist. The base destructor would come too late, as it runs after the members of this class are
  // gone.
  ~Server() override {
    stop();
    getActivity()->stop();
  }

  int Add(int a, int b) { return a + b; }
  bool Fill(std::string& text, unsigned int& count) {
    text = "filled";
    count = 42;
    return true;
  }
  // Writes 0, 10, 20 and 30, so the caller must pass room for at least four ints.
  int GetMotorPos(int* positions) {
    for (int i = 0; i < 4; ++i) positions[i] = i * 10;
    return 0;
  }
  // Returns the member by reference, so a test can compare addresses and notice a copy made on the
  // way.
  std::map<int, int>& Table() { return m_table; }
  const std::vector<int>& Column(int) { return m_column; }
  int GetProgState() { return m_prog_state; }
  virtual std::string Kind() { return "server"; }
  // The thread and the step flag are stored before the count goes up, so a test that has seen the
  // new count also sees the records of that call. The result starts at 1, which keeps it apart
  // from the 0 that an unserved call gives.
  int Bump() {
    m_bump_thread = std::this_thread::get_id();
    m_bump_in_step = m_in_update.load();
    return ++m_bumps;
  }
  int Fail() { throw std::runtime_error("refused"); }
  // The thread is stored under the same lock as the value, so whoever finds the value through
  // Notes() also finds the thread that added it.
  void Note(int value) {
    std::lock_guard<std::mutex> lock(m_notes_mutex);
    m_notes.push_back(value);
    m_note_thread = std::this_thread::get_id();
  }
  // Returns a copy made under the lock, because the server's thread may append while a test
  // compares.
  std::vector<int> Notes() {
    std::lock_guard<std::mutex> lock(m_notes_mutex);
    return m_notes;
  }

  std::map<int, int> m_table{{1, 2}};
  std::vector<int> m_column{7, 8};
  int m_prog_state = 0;
  std::atomic<int> m_bumps{0};
  std::atomic<std::thread::id> m_bump_thread{};
  std::atomic<std::thread::id> m_note_thread{};
  // Copy of m_in_update taken by the last Bump: true means the call ran inside updateHook, false
  // that it ran outside it.
  std::atomic<bool> m_bump_in_step{false};
  std::atomic<bool> m_in_update{false};

 protected:
  // The flag encloses the base hook, so an operation called from the m_on_update callback sees it
  // set, while a queued call that runs before the hook does not.
  void updateHook() override {
    m_in_update = true;
    Probe::updateHook();
    m_in_update = false;
  }

 private:
  std::mutex m_notes_mutex;
  std::vector<int> m_notes;
};

class SpecialServer : public Server {
 public:
  SpecialServer() : Server("special") {}
  std::string Kind() override { return "special"; }
};

TEST(OperationTest, ClientThreadCallsOfEveryShape) {
  Server server;
  RTT::OperationCaller<int(int, int)> add;
  EXPECT_FALSE(add.ready());
  add = server.getOperation("Add");
  ASSERT_TRUE(add.ready());
  EXPECT_EQ(5, add(2, 3));
  EXPECT_EQ(7, add.call(3, 4));
  EXPECT_EQ("Add", add.getName());

  RTT::OperationCaller<bool(std::string&, unsigned int&)> fill = server.getOperation("Fill");
  std::string text;
  unsigned int count = 0;
  EXPECT_TRUE(fill(text, count));
  EXPECT_EQ("filled", text);
  EXPECT_EQ(42u, count);

  // The pointer argument is passed through, so the function fills the caller's array; the last
  // element becomes 3 * 10 = 30.
  RTT::OperationCaller<int(int*)> motor(server.provides()->getOperation("GetMotorPos"));
  int positions[4] = {};
  EXPECT_EQ(0, motor(positions));
  EXPECT_EQ(30, positions[3]);

  RTT::OperationCaller<std::map<int, int>&()> table = server.getOperation("Table");
  std::map<int, int>& ref = table();
  EXPECT_EQ(&server.m_table, &ref) << "a reference result refers to the owner's object";
  RTT::OperationCaller<const std::vector<int>&(int)> column = server.getOperation("Column");
  EXPECT_EQ(&server.m_column, &column(0));
}

// Server's constructor registers &Server::Kind before the SpecialServer part of the object exists.
// A call through a pointer to a virtual member looks up the override when it is made, so the
// result is still "special".
TEST(OperationTest, MemberFunctionsDispatchVirtually) {
  SpecialServer server;
  RTT::OperationCaller<std::string()> kind = server.getOperation("Kind");
  EXPECT_EQ("special", kind());
}

TEST(OperationTest, BindingFailuresLeaveTheCallerUnbound) {
  Server server;
  RTT::OperationCaller<int(int, int)> missing = server.getOperation("NoSuchOperation");
  EXPECT_FALSE(missing.ready());
  // Argument types must match exactly: a double in place of the first int is refused, although the
  // language would convert it. Only arithmetic results convert, and int to string is not such a
  // case.
  RTT::OperationCaller<int(double, int)> wrong_args = server.getOperation("Add");
  EXPECT_FALSE(wrong_args.ready());
  RTT::OperationCaller<std::string(int, int)> wrong_result = server.getOperation("Add");
  EXPECT_FALSE(wrong_result.ready());

  // Unbound callers do nothing and give the default value.
  EXPECT_EQ(0, missing(1, 2));
  missing.send(1, 2);
  RTT::OperationCaller<std::map<int, int>&()> table;
  EXPECT_TRUE(table().empty());
  // Writes into the object that one unbound call handed out. The next call must not show key 5, or
  // callers would share state through the default.
  table()[5] = 6;
  EXPECT_TRUE(table().empty()) << "each unbound call gives a fresh default";
  RTT::OperationCaller<void(int)> note;
  note(3);
  note.send(3);
  EXPECT_TRUE(server.Notes().empty());

  // A bound caller can be rebound and unbound.
  RTT::OperationCaller<int(int, int)> add = server.getOperation("Add");
  ASSERT_TRUE(add.ready());
  // A failed lookup replaces the earlier binding; the caller does not keep calling Add.
  add = server.getOperation("NoSuchOperation");
  EXPECT_FALSE(add.ready());
}

TEST(OperationTest, ArithmeticResultsConvertOnBinding) {
  Server server;
  // The operation returns int but is bound as bool here and as double below. The value 2 must read
  // as true and as 2.0.
  RTT::OperationCaller<bool()> running = server.getOperation("GetProgState");
  ASSERT_TRUE(running.ready());
  server.m_prog_state = 0;
  EXPECT_FALSE(running());
  server.m_prog_state = 2;
  EXPECT_TRUE(running()) << "non-zero reads as true";
  RTT::OperationCaller<double()> as_double = server.getOperation("GetProgState");
  EXPECT_DOUBLE_EQ(2.0, as_double());
}

TEST(OperationTest, BuiltInOperationsOfEveryComponent) {
  // The calls follow the component's life cycle: configure() succeeds but does not make it run,
  // start() does, and stop() ends that again.
  Probe peer("peer");
  RTT::OperationCaller<bool()> start = peer.getOperation("start");
  RTT::OperationCaller<bool()> stop = peer.getOperation("stop");
  RTT::OperationCaller<bool()> is_running = peer.getOperation("isRunning");
  RTT::OperationCaller<bool()> configure = peer.getOperation("configure");
  ASSERT_TRUE(start.ready() && stop.ready() && is_running.ready() && configure.ready());
  EXPECT_TRUE(configure());
  EXPECT_FALSE(is_running());
  EXPECT_TRUE(start());
  EXPECT_TRUE(is_running());
  EXPECT_TRUE(stop());
  EXPECT_FALSE(is_running());
}

TEST(OperationTest, OwnThreadCallRunsInTheOwnersThread) {
  Server server;
  server.setActivity(new RTT::Activity(ORO_SCHED_OTHER, 0, kFastPeriod, 0, nullptr, "server"));
  ASSERT_TRUE(server.start());
  // Waits for a first step, so that m_update_thread holds the server's thread before it is
  // compared below.
  ASSERT_TRUE(WaitUntil([&] { return server.m_updates.load() > 0; }));
  RTT::OperationCaller<int()> bump = server.getOperation("Bump");
  EXPECT_EQ(1, bump());
  EXPECT_EQ(server.m_update_thread, server.m_bump_thread);
  EXPECT_NE(std::this_thread::get_id(), server.m_bump_thread);
  EXPECT_FALSE(server.m_bump_in_step) << "queued calls run before the updateHook of the step";

  // Still executed while the component is stopped: the call wakes its thread.
  ASSERT_TRUE(server.stop());
  // The count goes on from the first call, so 2 shows that this call was really executed and did
  // not return a default.
  EXPECT_EQ(2, bump());
}

TEST(OperationTest, OwnThreadCallFromTheOwnStepRunsDirectly) {
  Server server;
  server.setActivity(new RTT::Activity(ORO_SCHED_OTHER, 0, kFastPeriod, 0, nullptr, "server"));
  RTT::OperationCaller<int()> bump = server.getOperation("Bump");
  std::atomic<int> result{0};
  server.m_on_update = [&](Probe&) {
    // Runs in the server's own thread. If the call were queued, it would wait for a step that
    // cannot begin until this one ends. The test on 0 limits it to one call, so the result stays
    // 1.
    if (result.load() == 0) result = bump();
  };
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(WaitUntil([&] { return result.load() == 1; }));
  EXPECT_TRUE(server.m_bump_in_step);
}

TEST(OperationTest, OwnThreadCallOnADefaultActivityWakesIt) {
  Server server;
  // The server is neither given an activity nor started here, yet the call must be served, and in
  // a thread other than the test's.
  RTT::OperationCaller<int()> bump = server.getOperation("Bump");
  EXPECT_EQ(1, bump());
  EXPECT_NE(std::this_thread::get_id(), server.m_bump_thread);
}

TEST(OperationTest, OwnThreadCallOnASequentialActivityRunsInTheCallersThread) {
  Server server;
  // A sequential activity has no thread of its own, so even an own-thread operation is carried out
  // by whoever calls it.
  server.setActivity(new RTT::extras::SequentialActivity());
  RTT::OperationCaller<int()> bump = server.getOperation("Bump");
  EXPECT_EQ(1, bump());
  EXPECT_EQ(std::this_thread::get_id(), server.m_bump_thread.load());
}

TEST(OperationTest, CallToAComponentThatIsNeverSteppedTimesOut) {
  Server server;
  server.setActivity(new RTT::extras::SlaveActivity());  // nobody executes it
  server.engine()->setMessageTimeout(kShortTimeout);
  RTT::OperationCaller<int()> bump = server.getOperation("Bump");
  // Bump returns at least 1 when it runs, so 0 can only be the default given after the time-out.
  EXPECT_EQ(0, bump());
  RTT::OperationCaller<std::map<int, int>&()> table = server.getOperation("Table");
  EXPECT_EQ(&server.m_table, &table()) << "client-thread operations are unaffected";
  // Steps the component by hand after the caller has given up. The call may still have a place in
  // the queue, but it must not be executed any more.
  server.getActivity()->execute();
  EXPECT_EQ(0, server.m_bumps.load()) << "the abandoned call never runs";
}

TEST(OperationTest, ConcurrentOwnThreadCallersAreEachServedOnce) {
  Server server;
  server.setActivity(new RTT::Activity(ORO_SCHED_OTHER, 0, kFastPeriod, 0, nullptr, "server"));
  ASSERT_TRUE(server.start());
  constexpr int kCallers = 4;
  constexpr int kCalls = 50;
  std::vector<std::thread> callers;
  std::atomic<int> bad_results{0};
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&] {
      // Each thread binds a caller of its own, so only the server and its queue are shared.
      RTT::OperationCaller<int()> bump = server.getOperation("Bump");
      for (int i = 0; i < kCalls; ++i) {
        // A served call returns 1 or more, so zero or less marks one that came back with a
        // default. Together with the total of 4 * 50 = 200 this shows that no call was lost or run
        // twice.
        if (bump() <= 0) ++bad_results;
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(kCallers * kCalls, server.m_bumps.load());
  EXPECT_EQ(0, bad_results.load());
}

TEST(OperationTest, ExceptionOfAnOwnThreadOperationReachesTheCaller) {
  Server server;
  RTT::OperationCaller<int()> fail = server.getOperation("Fail");
  // The function throws while it runs for the server; the exception has to be carried over and
  // thrown again out of the caller's fail().
  EXPECT_THROW(fail(), std::runtime_error);
  RTT::OperationCaller<int()> bump = server.getOperation("Bump");
  EXPECT_EQ(1, bump()) << "the engine goes on after the exception";
}

// A master that steps one slave from its cycle.
class Master : public Probe {
 public:
  Master() : Probe("master") {
    setActivity(new RTT::Activity(ORO_SCHED_OTHER, 0, kFastPeriod, 0, nullptr, "master"));
  }
  ~Master() override {
    stop();
    getActivity()->stop();
  }
  // A plain pointer that the master's thread reads in each step, so the tests set it before they
  // start the master. Null means there is no slave to step.
  RTT::base::ActivityInterface* m_slave = nullptr;

 protected:
  void updateHook() override {
    Probe::updateHook();
    // The slave is stepped after the master's own hook and in the same thread. A slave that has
    // not been started is skipped.
    if (m_slave && m_slave->isRunning()) m_slave->execute();
  }
};

// Stops the master when a test is left, also through a failed ASSERT. It is declared after the
// slave and the variables that the master's callback captures, and so is destroyed before them;
// otherwise the master's thread could still use them after their end.
struct HaltMaster {
  Probe& m_master;
  ~HaltMaster() {
    m_master.stop();
    m_master.getActivity()->stop();
  }
};

TEST(OperationTest, OwnThreadCallOfASlaveRunsInTheMastersCycle) {
  Master master;
  Server slave;
  slave.setActivity(new RTT::extras::SlaveActivity(master.getActivity()));
  master.m_slave = slave.getActivity();
  RTT::OperationCaller<int()> bump = slave.getOperation("Bump");
  // Later on, the master's own cycle calls the slave's operation: it runs at once, there.
  std::atomic<bool> call_from_master{false};
  std::atomic<int> from_master{0};
  // The master's thread gets a caller object of its own, apart from the one the test's thread
  // uses.
  RTT::OperationCaller<int()> bump_in_master = slave.getOperation("Bump");
  master.m_on_update = [&](Probe&) {
    if (call_from_master.load() && from_master.load() == 0) from_master = bump_in_master();
  };
  HaltMaster halt{master};
  ASSERT_TRUE(slave.start());
  ASSERT_TRUE(master.start());
  ASSERT_TRUE(WaitUntil([&] { return slave.m_updates.load() > 0; }));
  EXPECT_EQ(1, bump());
  EXPECT_EQ(master.m_update_thread, slave.m_bump_thread);
  EXPECT_FALSE(slave.m_bump_in_step) << "run in the slave's step before its updateHook";

  // The test's call above made the count 1, so the master's single call has to return 2. A queued
  // call would block the very cycle that steps the slave.
  call_from_master = true;
  ASSERT_TRUE(WaitUntil([&] { return from_master.load() == 2; }));
}

TEST(OperationTest, CallToASlaveOfAStoppedMasterTimesOut) {
  Master master;
  Server slave;
  slave.setActivity(new RTT::extras::SlaveActivity(master.getActivity()));
  slave.engine()->setMessageTimeout(kShortTimeout);
  master.m_slave = slave.getActivity();
  HaltMaster halt{master};
  ASSERT_TRUE(slave.start());
  ASSERT_TRUE(master.start());
  ASSERT_TRUE(WaitUntil([&] { return slave.m_updates.load() > 0; }));
  // The slave itself stays started, but nothing steps it now, so a queued call finds no one to run
  // it.
  ASSERT_TRUE(master.stop());

  RTT::OperationCaller<int()> bump = slave.getOperation("Bump");
  EXPECT_EQ(0, bump()) << "the default value after the time-out";
  EXPECT_EQ(0, slave.m_bumps.load());

  // The abandoned call is not executed later, when the master steps again.
  ASSERT_TRUE(master.start());
  const int updates = slave.m_updates.load();
  // Waits for at least four further steps of the slave, enough for a call left in the queue to
  // show up, before the count is checked to be still 0.
  ASSERT_TRUE(WaitUntil([&] { return slave.m_updates.load() > updates + 3; }));
  EXPECT_EQ(0, slave.m_bumps.load());
  // The first call that is really executed gives 1, which also shows that the time-out did not
  // block the slave's queue.
  EXPECT_EQ(1, bump());
}

TEST(OperationTest, SendQueuesTheCall) {
  Server server;
  RTT::OperationCaller<void(int)> note = server.getOperation("Note");
  // Note is a client-thread operation and the server has not been started, but a send must still
  // run in the server's thread, not in this one.
  for (int i = 1; i <= 5; ++i) note.send(i);
  ASSERT_TRUE(WaitUntil([&] { return server.Notes().size() == 5; }));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), server.Notes()) << "sends run in the order sent";
  EXPECT_NE(std::this_thread::get_id(), server.m_note_thread);

  RTT::OperationCaller<int()> bump = server.getOperation("Bump");
  bump.send();
  ASSERT_TRUE(WaitUntil([&] { return server.m_bumps.load() == 1; }));
}

TEST(OperationTest, SendToASlaveRunsWhenTheMasterStepsIt) {
  Master master;
  Server slave;
  slave.setActivity(new RTT::extras::SlaveActivity(master.getActivity()));
  master.m_slave = slave.getActivity();
  HaltMaster halt{master};
  ASSERT_TRUE(slave.start());
  RTT::OperationCaller<int()> bump = slave.getOperation("Bump");
  bump.send();
  // Leaves time for a send that wrongly ran at once to show itself before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(0, slave.m_bumps.load()) << "not stepped yet";
  ASSERT_TRUE(master.start());
  ASSERT_TRUE(WaitUntil([&] { return slave.m_bumps.load() == 1; }));
  EXPECT_EQ(master.m_update_thread, slave.m_bump_thread);
}

}  // namespace
