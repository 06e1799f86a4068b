// The sequence runner: the real-time cycle that hands a job over creates no thread; the
// job runs on a thread of its own, which an ordinary thread creates; Join and Shutdown.

#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <rtt/os/threads.hpp>

#include "IO/io_signal_monitor/sequence_runner.h"
#include "support/held_caller_load.h"
#include "support/wait.h"
#include "thread_creations.h"

namespace {

using varnos::test::ThreadCreations;

constexpr int kSignalCyclePriority = RTT::os::HighestPriority - 5;

struct Unmark {
  ~Unmark() { ThreadCreations::Unmark(); }
};

// A runner built by the signal cycle (FIFO 94 on one CPU), which then hands a job over
// while the job's thread is held at its creation: the cycle created no thread, Join waits
// for the job not yet started, and the job runs on a thread an ordinary one created.
TEST(SequenceRunner, TheCycleHandsAJobOverAndCreatesNoThread) {
  const Unmark unmark;
  int cycle_cpu = -1, other_cpu = -1;
  ASSERT_TRUE(varnos::test::LastTwoCpus(cycle_cpu, other_cpu)) << "two CPUs are needed";
  std::unique_ptr<SequenceRunner> runner;
  std::atomic<pid_t> ran_on{0};
  // Created first: while the job's thread is held, so would be any thread created.
  std::atomic<bool> handed{false}, joined{false};
  bool ran_when_joined = false;
  std::thread joiner([&] {
    if (!varnos::test::WaitUntil([&] { return handed.load(); })) return;
    runner->Join();
    ran_when_joined = ran_on.load() != 0;
    joined = true;
  });
  pid_t cycle_tid = 0;
  int by_cycle = -1;
  bool scheduled = false;
  std::thread cycle([&] {
    scheduled = varnos::test::ScheduleThisThread(ORO_SCHED_RT, kSignalCyclePriority, cycle_cpu);
    runner = std::make_unique<SequenceRunner>();
    cycle_tid = gettid();
    ThreadCreations::MarkCycle();
    ThreadCreations::Hold(true);
    runner->Run([&ran_on] { ran_on = gettid(); });
    by_cycle = ThreadCreations::ByCycle();
  });
  cycle.join();
  handed = true;
  if (!scheduled) {
    ThreadCreations::Hold(false);
    joiner.join();
  }
  ASSERT_TRUE(scheduled) << "real-time scheduling is needed";
  EXPECT_EQ(0, by_cycle) << "the cycle created the job's thread";

  // The job is handed over, its thread not created yet: Join waits for it.
  EXPECT_TRUE(varnos::test::WaitUntil(ThreadCreations::OneHeld)) << "nothing creates the job's thread";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(joined.load()) << "Join did not wait for the job handed over";
  ThreadCreations::Hold(false);
  joiner.join();
  EXPECT_TRUE(ran_when_joined) << "Join returned before the job had run";
  EXPECT_NE(0, ran_on.load());
  EXPECT_NE(cycle_tid, ran_on.load()) << "the job ran on the cycle's thread";
  EXPECT_EQ(1, ThreadCreations::ByOthers());
  EXPECT_EQ(SCHED_OTHER, ThreadCreations::OthersPolicy()) << "a real-time thread created the job's thread";
  runner.reset();
}

// Shutdown ends a job's sleep at once; a Run after it starts nothing and drops the job.
TEST(SequenceRunner, ShutdownEndsASleepAtOnceAndARunAfterItStartsNothing) {
  const Unmark unmark;
  SequenceRunner runner;
  std::atomic<bool> sleeping{false};
  std::atomic<int> slept{-1};
  runner.Run([&] {
    sleeping = true;
    slept = runner.Sleep(30.0) ? 1 : 0;
  });
  ASSERT_TRUE(varnos::test::WaitUntil([&] { return sleeping.load(); }));
  std::atomic<bool> shut{false};
  std::thread shutdown([&] {
    runner.Shutdown();
    shut = true;
  });
  EXPECT_TRUE(varnos::test::WaitUntil([&] { return shut.load(); }, 10.0)) << "Shutdown waited for the sleep";
  shutdown.join();
  EXPECT_EQ(0, slept.load()) << "the sleep did not end early";
  EXPECT_FALSE(runner.Sleep(30.0));

  std::atomic<bool> ran{false};
  std::thread cycle([&] {
    ThreadCreations::MarkCycle();
    runner.Run([&ran] { ran = true; });
  });
  cycle.join();
  runner.Join();
  EXPECT_EQ(0, ThreadCreations::ByCycle() + ThreadCreations::ByOthers()) << "a thread was created after Shutdown";
  EXPECT_FALSE(ran.load());
}

}  // namespace
