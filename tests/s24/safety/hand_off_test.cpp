// What the real-time cycles hand on (safety::HandOff): a stop is counted where it is handed
// and acts until carried out, once, with what it calls as part of it; a motors-on taken
// meanwhile comes after it; the jobs run one at a time in the order handed, on the
// hand-off's own thread; a stop handed while the hand-off is full is carried out at once.
#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "s24/safety/event_record.h"
#include "safety/hand_off.h"
#include "safety/operator_stops.h"

namespace {

using safety::HandOff;
using safety::OperatorStops;

constexpr std::chrono::seconds kLimit{10};

using Record = varnos::test::EventRecord;

std::string ThreadName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(HandOff, AHandedStopIsCountedWhereHandedAndActsUntilCarriedOut) {
  HandOff& hand_off = HandOff::Instance();
  Record record;
  std::promise<void> carrying, release;
  std::shared_future<void> released = release.get_future().share();
  std::string carrier;
  const OperatorStops::Ticket before = OperatorStops::Take();
  hand_off.HandStop([&] {
    carrier = ThreadName();
    carrying.set_value();
    released.wait();
    {
      // What the stop calls (the task manager's own stop scope) is part of it.
      const OperatorStops::Stopping inner;
      OperatorStops::Count();
    }
    record.Add("stopped");
  });
  EXPECT_EQ(OperatorStops::Take(), before + 1) << "counted once, where handed";
  EXPECT_TRUE(OperatorStops::Acting());
  carrying.get_future().wait();
  // A motors-on taken after the stop waits for it.
  const OperatorStops::Ticket ticket = OperatorStops::Take();
  std::future<bool> motors_on = varnos::test::RecordedMotorsOn(ticket, record);
  EXPECT_EQ(motors_on.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  ASSERT_TRUE(hand_off.WaitCarried(kLimit));
  EXPECT_TRUE(motors_on.get()) << "the stop was taken before it: the motors-on goes on after it";
  EXPECT_EQ(record.Events(), (std::vector<std::string>{"stopped", "motors on"}));
  EXPECT_EQ(OperatorStops::Take(), before + 1) << "nothing the stop called counted";
  EXPECT_FALSE(OperatorStops::Acting());
  EXPECT_EQ(carrier, "cycle hand-off");
}

// The jobs, stops and others, run one at a time in the order handed; a stop handed within
// an own stop is its own (not counted), and a job that throws leaves the next ones running.
TEST(HandOff, JobsRunInTheOrderHanded) {
  HandOff& hand_off = HandOff::Instance();
  Record record;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(hand_off.Hand([&] {
    released.wait();
    record.Add("first");
  }));
  const OperatorStops::Ticket before = OperatorStops::Take();
  hand_off.HandStop([&] { record.Add("a stop"); });
  {
    const OperatorStops::Own own;
    hand_off.HandStop([&] { record.Add("an own stop"); });
  }
  EXPECT_EQ(OperatorStops::Take(), before + 1) << "the own stop is not counted";
  ASSERT_TRUE(hand_off.Hand([] { throw std::runtime_error("a fault of the job"); }));
  ASSERT_TRUE(hand_off.Hand([&] { record.Add("last"); }));
  release.set_value();
  ASSERT_TRUE(hand_off.WaitCarried(kLimit));
  EXPECT_EQ(record.Events(), (std::vector<std::string>{"first", "a stop", "an own stop", "last"}));
  EXPECT_FALSE(OperatorStops::Acting());
}

// Full (a job that waits and kWaiting behind it), the hand-off refuses a job and carries a
// stop out at once in the caller's thread: a stop is never dropped.
TEST(HandOff, AStopHandedWhileTheHandOffIsFullIsCarriedOutAtOnce) {
  HandOff& hand_off = HandOff::Instance();
  Record record;
  std::promise<void> running, release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(hand_off.Hand([&] {
    running.set_value();
    released.wait();
  }));
  running.get_future().wait();
  for (std::size_t i = 0; i < HandOff::kWaiting; ++i) {
    ASSERT_TRUE(hand_off.Hand([&record] { record.Add("queued"); })) << i;
  }
  EXPECT_FALSE(hand_off.Hand([&record] { record.Add("refused"); }));
  const OperatorStops::Ticket before = OperatorStops::Take();
  std::string carrier;
  hand_off.HandStop([&] {
    carrier = ThreadName();
    record.Add("stop at once");
  });
  EXPECT_EQ(OperatorStops::Take(), before + 1);
  EXPECT_EQ(record.Events(), std::vector<std::string>{"stop at once"});
  EXPECT_EQ(carrier, ThreadName());
  EXPECT_FALSE(OperatorStops::Acting());
  release.set_value();
  ASSERT_TRUE(hand_off.WaitCarried(kLimit));
  EXPECT_EQ(record.Events().size(), 1 + HandOff::kWaiting);
}

}  // namespace
