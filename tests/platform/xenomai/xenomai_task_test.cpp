// Real-time task layer: shadowing, creating, starting and deleting tasks.
#include <errno.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <native/task.h>
#include <native/timer.h>

#include "platform/rtt/rtt_test_util.h"

namespace {

// Checks how threads become real-time tasks, either by shadowing the calling thread or by creating
// a task and starting it with an entry function. Shadowing is done in short-lived worker threads,
// because it changes the calling thread and the test thread has to stay an ordinary one for the
// last argument check. Created tasks run CalcTask::Entry, which records what it sees in an object
// shared with the test; the test polls the atomic members to learn how far the task has got. A
// descriptor must be created before it can be started, and it names no task once deleted.
std::string ThreadName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

TEST(XenomaiTaskTest, ShadowTurnsTheCallingThreadIntoATask) {
  std::thread worker([] {
    EXPECT_EQ(nullptr, rt_task_self());
    RT_TASK task;
    std::memset(&task, 0, sizeof(task));
    ASSERT_EQ(0, rt_task_shadow(&task, "Robot-Server-Processor", 20, 0));
    ASSERT_NE(nullptr, rt_task_self());
    // Compares handles, not addresses, since the descriptor returned need not be the caller's own
    // object.
    EXPECT_EQ(task.handle, rt_task_self()->handle);
    EXPECT_EQ("Robot-Server-Pr", ThreadName()) << "thread names are cut to 15 characters";
    EXPECT_EQ(-EBUSY, rt_task_shadow(nullptr, "again", 20, 0)) << "a task cannot become one twice";
  });
  worker.join();
  std::thread other([] { EXPECT_EQ(nullptr, rt_task_self()) << "tasks are per thread"; });
  other.join();
}

TEST(XenomaiTaskTest, ShadowWithoutDescriptorAndPriorityZero) {
  std::thread worker([] {
    ASSERT_EQ(0, rt_task_shadow(nullptr, "Socket-Msg-Processor0", 0, 0));
    EXPECT_NE(nullptr, rt_task_self());
    // Starts at a value that is no policy, so a failed query cannot pass for SCHED_OTHER.
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    EXPECT_EQ(SCHED_OTHER, policy) << "priority 0 keeps ordinary scheduling";
  });
  worker.join();
}

struct CalcTask {
  std::atomic<bool> ran{false};
  std::atomic<bool> was_task{false};
  // 1 means "not deleted yet": the results expected of the call are 0 or a negative error code, so
  // any other value shows that it has returned.
  std::atomic<int> delete_result{1};
  std::atomic<int> cpu{-1};
  // A plain string, made visible to the test by the atomic stores that follow it in Entry; read it
  // only after seeing ran or delete_result change.
  std::string name;
  rtt_test::Gate gate;
  bool hold = false;

  static void Entry(void* cookie) {
    auto* self = static_cast<CalcTask*>(cookie);
    self->was_task = rt_task_self() != nullptr;
    self->name = ThreadName();
    self->cpu = sched_getcpu();
    if (self->hold) self->gate.Pass();
    self->ran = true;
    // The last write to the object. It can only happen because deleting the calling task returns
    // to its caller.
    self->delete_result = rt_task_delete(nullptr);
  }
};

TEST(XenomaiTaskTest, CreatedTaskRunsItsEntryAndDeletesItself) {
  RT_TASK task;
  std::memset(&task, 0, sizeof(task));
  CalcTask calc;
  // Pinned to the last CPU this test may use (T_CPU names 0 to 7), not to CPU 0: there the
  // real-time threads of controllers running beside the test may leave a task of
  // priority 1 no time at all.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof(allowed), &allowed);
  int cpu = 0;
  // Keeps the highest allowed CPU of 0 to 7: with 0, 2 and 5 allowed, cpu ends as 5.
  for (int c = 0; c < 8; ++c) {
    if (CPU_ISSET(c, &allowed)) cpu = c;
  }
  ASSERT_EQ(0, rt_task_create(&task, "DynamicResultCaclTask", 0, 1, T_FPU | T_CPU(cpu)));
  ASSERT_EQ(0, rt_task_start(&task, &CalcTask::Entry, &calc));
  // Waits for Entry's final store rather than for ran, so every field checked below has its final
  // value.
  ASSERT_TRUE(rtt_test::WaitUntil([&] { return calc.delete_result.load() != 1; }));
  EXPECT_TRUE(calc.ran.load());
  EXPECT_TRUE(calc.was_task.load());
  EXPECT_EQ(0, calc.delete_result.load());
  EXPECT_EQ("DynamicResultCa", calc.name);
  // False only if none of CPUs 0 to 7 is allowed; cpu is then still 0 and the pinning cannot be
  // checked.
  if (CPU_ISSET(cpu, &allowed)) {
    EXPECT_EQ(cpu, calc.cpu.load()) << "T_CPU(n) pins the task to CPU n";
  }

  // The descriptor names no task any more.
  EXPECT_EQ(-ESRCH, rt_task_delete(&task));
  EXPECT_EQ(-ESRCH, rt_task_start(&task, &CalcTask::Entry, &calc));
}

TEST(XenomaiTaskTest, OnlyTasksNotYetStartedCanBeDeletedByOthers) {
  RT_TASK idle;
  std::memset(&idle, 0, sizeof(idle));
  ASSERT_EQ(0, rt_task_create(&idle, "idle", 0, 1, 0));
  EXPECT_EQ(0, rt_task_delete(&idle));
  EXPECT_EQ(-ESRCH, rt_task_delete(&idle));

  RT_TASK running;
  std::memset(&running, 0, sizeof(running));
  CalcTask calc;
  calc.hold = true;
  ASSERT_EQ(0, rt_task_create(&running, "running", 0, 1, 0));
  ASSERT_EQ(0, rt_task_start(&running, &CalcTask::Entry, &calc));
  // Once the gate is reached the task is surely inside Entry and held there, so both calls below
  // meet a running task.
  ASSERT_TRUE(rtt_test::WaitUntil([&] { return calc.gate.Arrived(); }));
  EXPECT_EQ(-EBUSY, rt_task_start(&running, &CalcTask::Entry, &calc)) << "started already";
  EXPECT_EQ(-EBUSY, rt_task_delete(&running)) << "a running task is not killed";
  calc.gate.Open();
  ASSERT_TRUE(rtt_test::WaitUntil([&] { return calc.ran.load(); }));
}

TEST(XenomaiTaskTest, BadArgumentsAreRefused) {
  RT_TASK task;
  std::memset(&task, 0, sizeof(task));
  EXPECT_EQ(-EINVAL, rt_task_create(nullptr, "x", 0, 1, 0));
  // Priorities 100 and -1 lie just outside the accepted range; 0 and 1 are accepted elsewhere in
  // these tests.
  EXPECT_EQ(-EINVAL, rt_task_create(&task, "x", 0, 100, 0));
  EXPECT_EQ(-EINVAL, rt_task_create(&task, "x", 0, -1, 0));
  EXPECT_EQ(-EINVAL, rt_task_create(&task, "x", -5, 1, 0));
  EXPECT_EQ(-EINVAL, rt_task_start(&task, &CalcTask::Entry, nullptr)) << "zeroed descriptor";
  // A descriptor that was never created gives -EINVAL, unlike one whose task is gone, which gives
  // -ESRCH.
  EXPECT_EQ(-EINVAL, rt_task_delete(&task));
  ASSERT_EQ(0, rt_task_create(&task, "x", 0, 1, 0));
  EXPECT_EQ(-EINVAL, rt_task_start(&task, nullptr, nullptr));
  // Succeeds because the refused start left the task created but not started.
  EXPECT_EQ(0, rt_task_delete(&task));
  EXPECT_EQ(-EINVAL, rt_task_shadow(nullptr, "x", 100, 0));
  EXPECT_EQ(-EINVAL, rt_task_delete(nullptr)) << "the test thread is no task";
}

TEST(XenomaiTaskTest, SleepWaitsAtLeastTheDelay) {
  const RTIME before = rt_timer_read();
  EXPECT_EQ(0, rt_task_sleep(2000000));
  // Only the lower bound is checked, 2000000 ns or 2 ms, as the scheduler may wake the thread
  // later.
  EXPECT_GE(rt_timer_read() - before, 2000000u);
  EXPECT_EQ(0, rt_task_sleep(0));
}

}  // namespace
