#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "util/chained_thread.h"

namespace {

// Each job appends its letter; the first ones take longer, so jobs left to run side by
// side would end in the reverse order.
TEST(ChainedThreadTest, JobsRunInTheOrderTheyWereHandedOnAndTheLastIsWaitedFor) {
  std::mutex mutex;
  std::string done;
  std::atomic<int> running{0}, most{0};
  {
    util::ChainedThread chain;
    for (char letter : std::string("abcd")) {
      chain.Run([&, letter] {
        most = std::max(most.load(), ++running);
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * ('e' - letter)));
        {
          std::lock_guard<std::mutex> lock(mutex);
          done += letter;
        }
        --running;
      });
    }
    chain.Wait();
    EXPECT_EQ(done, "abcd");
    chain.Run([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      std::lock_guard<std::mutex> lock(mutex);
      done += 'e';
    });
  }  // the destructor waits for the last job
  EXPECT_EQ(done, "abcde");
  EXPECT_EQ(most.load(), 1) << "one job at a time";
}

}  // namespace
