// The delayed-task loop: due-time order, queue order on equal due times, shutdown with
// and without draining, and tasks that throw.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "network/event_loop.h"

namespace {

using Loop = EventLoop<std::function<void()>>;
using Clock = std::chrono::steady_clock;

// Task names in the order they ran, with the thread they ran on.
struct Ran {
  std::mutex mutex;
  std::vector<std::string> names;
  std::vector<std::thread::id> threads;
  std::function<void()> Task(const std::string& name) {
    return [this, name] {
      std::lock_guard<std::mutex> lock(mutex);
      names.push_back(name);
      threads.push_back(std::this_thread::get_id());
    };
  }
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> lock(mutex);
    return names;
  }
  bool WaitFor(size_t n, std::chrono::seconds deadline = std::chrono::seconds(20)) {
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
      if (Names().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

TEST(EventLoop, RunsByDueTimeOnItsWorkerNotByQueueOrder) {
  Ran ran;
  // Due times are points of the wall clock, which may run at another rate than the
  // steady one (a clock being slewed): measured on the loop's own clock.
  const auto start = Loop::Clock::now();
  Loop::Clock::time_point late_ran;
  Loop loop(false);
  loop.enqueue(1000, [&] {
    late_ran = Loop::Clock::now();
    ran.Task("late")();
  });
  loop.enqueue(0, ran.Task("now"));
  loop.enqueue(-50, ran.Task("past"));  // a negative delay is due at once
  ASSERT_TRUE(ran.WaitFor(3));
  const std::vector<std::string> names = ran.Names();
  EXPECT_EQ(names.back(), "late");
  // The loop keeps due times in whole microseconds.
  EXPECT_GE(late_ran - start, std::chrono::milliseconds(1000) - std::chrono::microseconds(1));
  EXPECT_NE(ran.threads[0], std::this_thread::get_id());
}

TEST(EventLoop, EqualDueTimesKeepQueueOrder) {
  Ran ran;
  {
    Loop loop(true);
    // Queued while the worker is busy, so that all share one due point or follow it.
    std::atomic<bool> release{false};
    loop.enqueue(0, [&] {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    for (int i = 0; i < 20; ++i) loop.enqueue(0, ran.Task(std::to_string(i)));
    release = true;
    ASSERT_TRUE(ran.WaitFor(20));
  }
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(ran.Names(), expected);
}

TEST(EventLoop, ShutdownDrainsOrDropsWaitingTasks) {
  for (const bool drain : {true, false}) {
    SCOPED_TRACE(drain);
    Ran ran;
    const auto start = Clock::now();
    {
      Loop loop(drain);
      loop.enqueue(10000, ran.Task("in ten seconds"));
    }
    // Destruction returns without waiting for the due time.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(9));
    EXPECT_EQ(ran.Names().size(), drain ? 1u : 0u);
  }
}

TEST(EventLoop, AThrowingTaskIsReportedAndTheNextRuns) {
  Ran ran;
  testing::internal::CaptureStderr();
  {
    Loop loop(true);
    loop.enqueue(0, [] { throw std::runtime_error("x"); });
    loop.enqueue(0, [] { throw 7; });
    loop.enqueue(0, std::function<void()>());  // an empty callable
    loop.enqueue(0, ran.Task("after"));
    ASSERT_TRUE(ran.WaitFor(1));
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unexpected exception on EventLoop dequeue running: 'x'\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Unexpected exception on EventLoop dequeue running.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("bad_function_call"), std::string::npos) << err;
  EXPECT_EQ(ran.Names(), std::vector<std::string>{"after"});
}

TEST(EventLoop, ATaskMayQueueOnItsOwnLoop) {
  Ran ran;
  Loop loop(false);
  loop.enqueue(0, [&] { loop.enqueue(0, ran.Task("queued by a task")); });
  EXPECT_TRUE(ran.WaitFor(1));
}

}  // namespace
