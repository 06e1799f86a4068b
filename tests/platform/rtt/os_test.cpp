// Clock, main thread object and the framework's logger.
#include <gtest/gtest.h>

#include <glog/logging.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <rtt/Logger.hpp>
#include <rtt/os/MainThread.hpp>
#include <rtt/os/TimeService.hpp>
#include <rtt/os/threads.hpp>

namespace {

using RTT::os::TimeService;

// Checks the clock, the object for the main thread, and the framework's logger. The clock tests
// take stamps in one thread and in several at once and compare their order, uniqueness and
// distance. The main thread object is asked from two threads whether it is the caller. For the
// logger, Capture is attached to the process log while messages are written under two level
// settings; both level and sink are global, so the test puts them back before it compares the
// collected lines.
TEST(TimeServiceTest, TicksStrictlyIncreaseAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 20000;
  std::vector<std::vector<TimeService::ticks>> stamps(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread appends only to its own inner vector, and the outer one already has its full
    // size, so no lock is needed.
    threads.emplace_back([&stamps, t] {
      stamps[t].reserve(kPerThread);
      for (int i = 0; i < kPerThread; ++i) stamps[t].push_back(TimeService::Instance()->getTicks());
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<TimeService::ticks> all;
  for (const auto& list : stamps) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    // is_sorted accepts equal neighbours, so this second check is what makes the order within a
    // thread strict.
    EXPECT_EQ(list.end(), std::adjacent_find(list.begin(), list.end())) << "two equal stamps in a row";
    all.insert(list.begin(), list.end());
  }
  // The set drops duplicates, so it reaches 4 * 20000 = 80000 entries only if no two threads got
  // the same tick.
  EXPECT_EQ(static_cast<std::size_t>(kThreads * kPerThread), all.size()) << "every stamp in the process is unique";
}

TEST(TimeServiceTest, NanosecondsAreMonotonic) {
  TimeService* clock = TimeService::Instance();
  const TimeService::nsecs first = clock->getNSecs();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const TimeService::nsecs second = clock->getNSecs();
  EXPECT_GE(second - first, 2000000);
  TimeService::nsecs mark = first;
  // With an argument the call returns the time since that mark and moves the mark to the present,
  // which is why mark is at least second afterwards.
  EXPECT_GE(clock->getNSecs(mark), 2000000);
  EXPECT_GE(mark, second);
  const TimeService::ticks start = clock->getTicks();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GE(clock->secondsSince(start), 0.002);
  // Converting to ticks and back must give the same number, with no loss from rounding.
  EXPECT_EQ(12345, TimeService::ticks2nsecs(TimeService::nsecs2ticks(12345)));
}

TEST(MainThreadTest, IsTheProcessMainThread) {
  RTT::os::ThreadInterface* main_thread = RTT::os::MainThread::Instance();
  EXPECT_EQ(main_thread, RTT::os::MainThread::Instance());
  EXPECT_STREQ("main", main_thread->getName());
  EXPECT_TRUE(main_thread->isSelf()) << "the test body runs in the process's main thread";
  bool seen_from_other = true;
  // The flag starts as true, so it turns false only if the other thread really got that answer.
  // The join makes the plain bool readable without a lock.
  std::thread other([&] { seen_from_other = RTT::os::MainThread::Instance()->isSelf(); });
  other.join();
  EXPECT_FALSE(seen_from_other);
}

// Collects what reaches the process log.
class Capture : public google::LogSink {
 public:
  // The message comes with a length and need not end in a zero byte, so the string is built from
  // both. The lock is there because any logging thread may call this.
  void send(google::LogSeverity severity, const char*, const char*, int, const struct ::tm*, const char* message,
            size_t length) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back({severity, std::string(message, length)});
  }
  std::vector<std::pair<google::LogSeverity, std::string>> Lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::pair<google::LogSeverity, std::string>> m_lines;
};

TEST(LoggerTest, LevelsMapToTheProcessLogAndFatalDoesNotAbort) {
  Capture capture;
  google::AddLogSink(&capture);
  RTT::Logger* logger = RTT::Logger::Instance();
  const RTT::Logger::LogLevel previous = logger->getLogLevel();
  logger->setLogLevel(RTT::Logger::Info);
  // glog's own FATAL would end the process, so this level has to arrive as an error. The text and
  // the number must form one line, "fatal 1".
  RTT::Logger::log() << RTT::Logger::Fatal << "fatal " << 1 << RTT::Logger::endl;
  RTT::Logger::log(RTT::Logger::Critical) << "critical" << RTT::endlog();
  RTT::log(RTT::Logger::Warning) << "warning" << RTT::endlog();
  RTT::log(RTT::Logger::Info) << "info" << RTT::endlog();
  RTT::log(RTT::Logger::Debug) << "debug (filtered)" << RTT::endlog();
  logger->setLogLevel(RTT::Logger::Error);
  RTT::log(RTT::Logger::Warning) << "warning (filtered)" << RTT::endlog();
  logger->setLogLevel(previous);
  // Must come before capture goes out of scope, or the log would keep a pointer to a destroyed
  // sink.
  google::RemoveLogSink(&capture);

  const std::vector<std::pair<google::LogSeverity, std::string>> want = {
      {google::GLOG_ERROR, "fatal 1"},
      {google::GLOG_ERROR, "critical"},
      {google::GLOG_WARNING, "warning"},
      {google::GLOG_INFO, "info"},
  };
  // The whole list is compared, so a filtered message that got through would fail the test just as
  // a missing or reordered one would.
  EXPECT_EQ(want, capture.Lines());
}

}  // namespace
