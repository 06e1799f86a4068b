// The order of motors-on, motors-off, starts and stops (safety::OperatorStops): a stop
// counted while a request's step runs has the step undone before any other request's step
// begins, a motors-on taken while a stop acts begins after it, a start may look and refuse,
// a cycle never waits, a request's own stops do not count, and the test seam holds a
// request mid-way and logs the order.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "s24/safety/event_record.h"
#include "safety/operator_stops.h"
#include "support/log_capture.h"
#include "support/wait.h"

namespace {

using safety::OperatorStops;
using varnos::test::WaitUntil;

using Record = varnos::test::EventRecord;

TEST(OperatorStops, AStopCountedWhileAStepRunsHasItUndoneBeforeTheNextRequestsStep) {
  Record record;
  std::promise<void> stepping, stopped;
  std::future<void> stop_given = stopped.get_future();
  std::future<bool> first = std::async(std::launch::async, [&] {
    return OperatorStops::Run(
        OperatorStops::Take(),
        [&] {
          record.Add("first on");
          stepping.set_value();
          stop_given.wait();
          return true;
        },
        [&] { record.Add("first off again"); });
  });
  stepping.get_future().wait();
  OperatorStops::Count();
  // A request taken after the stop: its step waits for the first request's undo.
  std::future<bool> second = std::async(std::launch::async, [&] {
    return OperatorStops::Run(
        OperatorStops::Take(),
        [&] {
          record.Add("second on");
          return true;
        },
        [&] { record.Add("second off again"); });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(record.Events(), (std::vector<std::string>{"first on"})) << "the second step waits for the first";
  stopped.set_value();
  EXPECT_FALSE(first.get()) << "an overtaken request answers not done";
  EXPECT_TRUE(second.get()) << "the later request is carried out";
  EXPECT_EQ(record.Events(), (std::vector<std::string>{"first on", "first off again", "second on"}));
}

TEST(OperatorStops, NoStepRunsForARequestAStopOvertookBeforeItBegan) {
  Record record;
  const OperatorStops::Ticket ticket = OperatorStops::Take();
  OperatorStops::Count();
  for (bool now : {false, true}) {
    const auto step = [&] {
      record.Add("on");
      return true;
    };
    const auto undo = [&] { record.Add("off"); };
    EXPECT_FALSE(now ? OperatorStops::RunNow(ticket, step, undo) : OperatorStops::Run(ticket, step, undo));
  }
  EXPECT_TRUE(record.Events().empty());
}

TEST(OperatorStops, AMotorsOnTakenWhileAStopActsBeginsAfterItAndAStartSeesItActing) {
  Record record;
  std::promise<void> acting, done;
  std::future<void> end = done.get_future();
  std::thread stop([&] {
    const OperatorStops::Stopping stopping;
    acting.set_value();
    end.wait();
    {
      // What the stop calls (the drives' motor-off) is part of it, not a later stop.
      const OperatorStops::Stopping drives;
      OperatorStops::Count();
    }
    record.Add("motors off");
  });
  acting.get_future().wait();
  const OperatorStops::Ticket ticket = OperatorStops::Take();
  bool acting_seen = false;
  EXPECT_TRUE(OperatorStops::RunNow(
      ticket,
      [&] {
        acting_seen = OperatorStops::Acting();
        return true;
      },
      [] {}))
      << "a step that looks decides itself";
  EXPECT_TRUE(acting_seen);
  std::future<bool> motors_on = varnos::test::RecordedMotorsOn(ticket, record);
  EXPECT_EQ(motors_on.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  done.set_value();
  stop.join();
  EXPECT_TRUE(motors_on.get()) << "the stop was taken before it: the motors-on goes on after it";
  EXPECT_EQ(record.Events(), (std::vector<std::string>{"motors off", "motors on"}));
  EXPECT_FALSE(OperatorStops::Acting());
}

// A real-time cycle never waits: while a stop taken before its ticket acts, or another
// request's step runs, TryRun does nothing and says so; otherwise it runs as Run.
TEST(OperatorStops, ACycleNeverWaitsForAStopOrAnotherStep) {
  const auto on = [] { return true; };
  const auto off = [] {};
  bool tried = true;
  {
    const OperatorStops::Stopping stopping;
    EXPECT_FALSE(OperatorStops::TryRun(OperatorStops::Take(), on, off, tried));
    EXPECT_FALSE(tried);
  }
  std::promise<void> stepping, release;
  std::future<void> released = release.get_future();
  std::thread other([&] {
    OperatorStops::Run(
        OperatorStops::Take(),
        [&] {
          stepping.set_value();
          released.wait();
          return true;
        },
        off);
  });
  stepping.get_future().wait();
  EXPECT_FALSE(OperatorStops::TryRun(OperatorStops::Take(), on, off, tried));
  EXPECT_FALSE(tried) << "another request's step runs";
  release.set_value();
  other.join();
  EXPECT_TRUE(OperatorStops::TryRun(OperatorStops::Take(), on, off, tried));
  EXPECT_TRUE(tried);
}

TEST(OperatorStops, OwnStopsAreNotCountedAndAStepsInnerRequestsAreItsOwn) {
  const OperatorStops::Ticket ticket = OperatorStops::Take();
  {
    const OperatorStops::Own own;
    OperatorStops::Count();
    const OperatorStops::Stopping stopping;
    EXPECT_TRUE(OperatorStops::Acting()) << "an own stop acts, uncounted";
  }
  EXPECT_FALSE(OperatorStops::Acting());
  EXPECT_FALSE(OperatorStops::Since(ticket));
  EXPECT_FALSE(OperatorStops::Overtaken()) << "outside a step";
  bool inner_ran = false, overtaken_before = true, overtaken_after = false;
  EXPECT_FALSE(OperatorStops::Run(
      ticket,
      [&] {
        EXPECT_EQ(OperatorStops::Take(), ticket) << "a request within a step is part of it";
        overtaken_before = OperatorStops::Overtaken();
        inner_ran = OperatorStops::Run(
            OperatorStops::Take(),
            [] {
              OperatorStops::Count();  // the stop comes while the inner step runs
              return true;
            },
            [] {});
        overtaken_after = OperatorStops::Overtaken();
        return true;
      },
      [] {}));
  EXPECT_FALSE(overtaken_before);
  EXPECT_FALSE(inner_ran);
  EXPECT_TRUE(overtaken_after);
}

// An own stop (a sequence's delayed motors-off, the undo of an overtaken step) is seen
// acting on every thread while it lasts, so that another thread takes the drives it
// switches off for part of a stop, not for a fault; and it is not counted: a motors-on
// taken before it is not cancelled, one taken while it acts begins after it. Before, only
// its own thread knew: elsewhere nothing acted.
TEST(OperatorStops, AnOwnStopActsOnEveryThreadAndCancelsNothing) {
  Record record;
  const OperatorStops::Ticket before = OperatorStops::Take();
  std::promise<void> acting, done;
  std::future<void> end = done.get_future();
  std::thread sequence([&] {
    const OperatorStops::Own own;
    const OperatorStops::Stopping its_motors_off;
    acting.set_value();
    end.wait();
    record.Add("own motors off");
  });
  acting.get_future().wait();
  EXPECT_TRUE(OperatorStops::Acting()) << "not seen from another thread";
  EXPECT_FALSE(OperatorStops::Since(before)) << "counted";
  std::future<bool> motors_on = std::async(std::launch::async, [&] {
    return OperatorStops::Run(
        OperatorStops::Take(),
        [&] {
          record.Add("motors on");
          return true;
        },
        [&] { record.Add("motors off again"); });
  });
  EXPECT_EQ(motors_on.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  done.set_value();
  sequence.join();
  EXPECT_TRUE(motors_on.get());
  EXPECT_EQ(record.Events(), (std::vector<std::string>{"own motors off", "motors on"}));
  EXPECT_FALSE(OperatorStops::Since(before));

  // The undo of an overtaken step: acting while it runs, and no further stop counted.
  bool undo_acting = false;
  const OperatorStops::Ticket step_ticket = OperatorStops::Take();
  EXPECT_FALSE(OperatorStops::Run(
      step_ticket,
      [&] {
        OperatorStops::Count();  // the stop that overtakes the step
        return true;
      },
      [&] {
        const OperatorStops::Stopping drives;  // the drives' motor-off the undo calls
        std::future<bool> seen = std::async(std::launch::async, [] { return OperatorStops::Acting(); });
        undo_acting = seen.get();
      }));
  EXPECT_TRUE(undo_acting) << "the undo is not seen acting from another thread";
  EXPECT_FALSE(OperatorStops::Acting());
  EXPECT_EQ(OperatorStops::Take(), step_ticket + 1) << "the undo was counted as a stop";
}

TEST(OperatorStops, TheSeamHoldsTheKindsItNamesMidWay) {
  varnos::test::LogCapture log;
  OperatorStops::SetHoldsForTest("start:30,motors-off:0");
  const auto start = std::chrono::steady_clock::now();
  OperatorStops::HoldMidWay("start");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  OperatorStops::HoldMidWay("motors-off");
  OperatorStops::HoldMidWay("stop");
  OperatorStops::SetHoldsForTest(nullptr);
  OperatorStops::HoldMidWay("start");
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Test seam: start held mid-way for 30 ms"), 1);
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Test seam: start goes on"), 1);
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Test seam:"), 2) << "no other kind held";

  // The order: each stop counted with its count, each request with its ticket.
  OperatorStops::SetHoldsForTest("order");
  const OperatorStops::Ticket ticket = OperatorStops::Take();
  OperatorStops::Count();
  OperatorStops::RunNow(ticket, [] { return true; }, [] {});
  OperatorStops::SetHoldsForTest(nullptr);
  OperatorStops::Count();
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Test seam: stop " + std::to_string(ticket + 1)), 1);
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Test seam: request " + std::to_string(ticket)), 1);
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Test seam:"), 4);
}

}  // namespace
