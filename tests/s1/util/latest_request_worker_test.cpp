#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "util/latest_request_worker.h"

namespace {

// A request that holds the worker until the test lets it go.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, open = false;
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [this] { return entered; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// While a request runs, newer ones replace each other: the one under way ends, then the
// latest runs, on the same single thread, and nothing else.
TEST(LatestRequestWorkerTest, RequestsRunOneAtATimeAndOnlyTheLatestWaitingOneRuns) {
  std::mutex mutex;
  std::string done;
  std::set<std::thread::id> threads;
  const auto note = [&](char letter) {
    std::lock_guard<std::mutex> lock(mutex);
    done += letter;
    threads.insert(std::this_thread::get_id());
  };
  Gate gate;
  util::LatestRequestWorker worker;
  ASSERT_TRUE(worker.Post([&] {
    gate.Pass();
    note('a');
  }));
  ASSERT_TRUE(gate.WaitEntered());
  for (char letter : std::string("bcdefgh")) {
    ASSERT_TRUE(worker.Post([&, letter] { note(letter); }));
  }
  gate.Open();
  worker.Wait();
  EXPECT_EQ(done, "ah");
  for (int i = 0; i < 50; ++i) {
    worker.Post([&] { note('i'); });
    worker.Wait();
  }
  EXPECT_EQ(done, "ah" + std::string(50, 'i'));
  EXPECT_EQ(threads.size(), 1u) << "one thread for every request";
}

// Finish waits for the request under way, drops the one not yet begun and refuses later
// ones.
TEST(LatestRequestWorkerTest, FinishWaitsForTheRequestUnderWayAndTakesNoMore) {
  std::atomic<int> ran{0};
  Gate gate;
  util::LatestRequestWorker worker;
  worker.Post([&] {
    gate.Pass();
    ++ran;
  });
  ASSERT_TRUE(gate.WaitEntered());
  worker.Post([&] { ran += 10; });
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.Open();
  });
  worker.Finish();
  EXPECT_EQ(ran.load(), 1) << "the request under way ended, the waiting one was dropped";
  EXPECT_FALSE(worker.Post([&] { ran += 100; }));
  worker.Wait();
  EXPECT_EQ(ran.load(), 1);
  opener.join();
}

}  // namespace
