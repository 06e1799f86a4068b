// The hand-over of a real-time cycle's reports to a thread of their own: order, the
// reporting thread, and a full ring that drops and counts.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "alarm/cycle_reporter.h"
#include "support/wait.h"

namespace {

struct Report {
  int number;
};

constexpr std::chrono::seconds kLimit(10);

TEST(CycleReporterTest, ReportsAreHandledInTheOrderPostedOnTheReportingThread) {
  std::mutex mutex;
  std::vector<int> handled;
  std::vector<std::thread::id> threads;
  CycleReporter<Report> reporter("test_reports", 8, [&](const Report& r) {
    std::lock_guard<std::mutex> lock(mutex);
    handled.push_back(r.number);
    threads.push_back(std::this_thread::get_id());
  });
  std::vector<int> posted;
  for (int n = 1; n <= 40; ++n) {
    // Waiting now and then keeps the eight slots from filling.
    if (n % 8 == 0) {
      ASSERT_TRUE(reporter.WaitHandled(kLimit));
    }
    ASSERT_TRUE(reporter.Post(Report{n}));
    posted.push_back(n);
  }
  ASSERT_TRUE(reporter.WaitHandled(kLimit));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(posted, handled);
  for (const std::thread::id& id : threads) EXPECT_NE(std::this_thread::get_id(), id);
  EXPECT_EQ(0u, reporter.Dropped());
}

TEST(CycleReporterTest, AFullRingDropsTheReportAndCountsIt) {
  std::mutex mutex;
  std::condition_variable cond;
  bool release = false;
  std::atomic<bool> entered{false};
  std::vector<int> handled;
  CycleReporter<Report> reporter("test_reports", 4, [&](const Report& r) {
    std::unique_lock<std::mutex> lock(mutex);
    handled.push_back(r.number);
    entered = true;
    cond.wait(lock, [&] { return release; });
  });
  // The first report holds the thread; its slot is free again.
  ASSERT_TRUE(reporter.Post(Report{1}));
  ASSERT_TRUE(varnos::test::WaitUntil([&] { return entered.load(); }));
  for (int n = 2; n <= 5; ++n) EXPECT_TRUE(reporter.Post(Report{n}));
  EXPECT_FALSE(reporter.Post(Report{6}));
  EXPECT_EQ(1u, reporter.Dropped());
  EXPECT_FALSE(reporter.WaitHandled(std::chrono::milliseconds(0)));
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  cond.notify_all();
  ASSERT_TRUE(reporter.WaitHandled(kLimit));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), handled);
  // Room again once handled.
  EXPECT_TRUE(reporter.Post(Report{7}));
}

}  // namespace
