// A thread object deletes itself when its thread ends, also when the thread is cancelled.
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "robot_sdk/internal/conn.h"
#include "robot_sdk/internal/thread_base.h"
#include "support/sdk_wire.h"
#include "support/wait.h"

namespace {

using varnos::test::WaitUntil;

std::atomic<int> g_deleted{0};

// Runs until told to stop, or for ever (a cancellation point in every round).
class Worker : public robot_api::ThreadBase {
 public:
  explicit Worker(std::atomic<bool>* stop, std::atomic<unsigned long>* tid) : m_stop(stop), m_seen_tid(tid) {}
  ~Worker() override { ++g_deleted; }
  void routine() override {
    m_seen_tid->store(GetTid());
    while (!m_stop->load()) ::usleep(1000);
  }

 private:
  std::atomic<bool>* m_stop;
  std::atomic<unsigned long>* m_seen_tid;
};

TEST(SdkThreadBase, TheObjectIsDeletedWhenItsThreadEndsOrIsCancelled) {
  const int before = g_deleted.load();
  std::atomic<bool> stop{false};
  std::atomic<unsigned long> tid{0};
  Worker* ending = new Worker(&stop, &tid);
  ASSERT_EQ(ending->runflow(), 0);
  ASSERT_TRUE(WaitUntil([&] { return tid.load() != 0; }));
  stop = true;
  EXPECT_TRUE(WaitUntil([&] { return g_deleted.load() == before + 1; }));

  std::atomic<bool> never{false};
  std::atomic<unsigned long> cancelled_tid{0};
  Worker* cancelled = new Worker(&never, &cancelled_tid);
  ASSERT_EQ(cancelled->start(), 0);
  ASSERT_TRUE(WaitUntil([&] { return cancelled_tid.load() != 0; }));
  EXPECT_EQ(cancelled->equal(cancelled_tid.load()), 0);
  EXPECT_EQ(cancelled->equal(cancelled_tid.load() + 1), -1);
  const unsigned long id = cancelled->GetTid();
  EXPECT_EQ(id, cancelled_tid.load()) << "the creator stores the id the thread sees";
  EXPECT_EQ(cancelled->destroy(), 0);
  // The object may be gone from here on: another one joins its thread (joinable when started
  // without runflow).
  Worker joiner(&stop, &tid);
  EXPECT_EQ(joiner.join(id), 0);
  EXPECT_EQ(g_deleted.load(), before + 2);
}

std::atomic<bool> g_in_callback{false};

// A message callback that never returns (a cancellation point in every round).
void Stuck(int, void*, int) {
  g_in_callback = true;
  for (;;) ::usleep(1000);
}

TEST(SdkThreadBase, AConnectionCancelledInsideItsCallbackEndsCleanly) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  robot_api::Conn* connection = new robot_api::Conn(fds[0]);
  connection->SetMsgCallback(&Stuck);
  ASSERT_EQ(connection->start(), 0);
  const unsigned long id = connection->GetTid();
  const std::string frame = varnos::test::SdkRequest(1, 0x10000);
  ASSERT_EQ(::send(fds[1], frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
  ASSERT_TRUE(WaitUntil([] { return g_in_callback.load(); }));
  // The connection's own error handling must let the cancellation through, or the process ends.
  EXPECT_EQ(connection->cancel(id), 0);
  EXPECT_EQ(pthread_join(static_cast<pthread_t>(id), nullptr), 0);  // the object may be gone now
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
