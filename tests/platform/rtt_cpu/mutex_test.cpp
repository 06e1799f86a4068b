// The mutexes that real-time cycles share with ordinary threads, on real CPUs: a holder that
// real-time load between the two priorities keeps off its CPU still lets a real-time waiter
// in after its own short critical section. The test takes a CPU at real-time priority, so
// it runs alone.
#include <semaphore.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <rtt/os/Mutex.hpp>
#include <rtt/os/threads.hpp>

#include "support/held_caller_load.h"

namespace {

using Clock = std::chrono::steady_clock;

// The longest a board's input may go unread (the cycle watch's bound for the I/O cycles).
constexpr std::chrono::milliseconds kCycleBound{200};
constexpr std::chrono::milliseconds kLoad{600};           // the load's busy spell
constexpr std::chrono::milliseconds kCriticalSection{5};  // the holder's CPU time under the lock
constexpr int kLoadPriority = 50;
constexpr int kCyclePriority = 93;  // the digital I/O cycle's

long long ThreadCpuNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

struct Spell {
  bool scheduled = true;
  Clock::time_point wait_began, got_it, holder_left, load_ended;
};

// An ordinary holder takes `mutex`; at once a real-time load above it takes its CPU for
// kLoad; meanwhile a thread at the digital I/O cycle's priority, on another CPU, waits for
// the mutex.
template <class M>
Spell HeldBehindLoad() {
  M mutex;
  Spell spell;
  int holder_cpu = 0, waiter_cpu = 0;
  EXPECT_TRUE(varnos::test::LastTwoCpus(holder_cpu, waiter_cpu)) << "two CPUs are needed";
  sem_t load_go, load_on;
  sem_init(&load_go, 0, 0);
  sem_init(&load_on, 0, 0);
  std::atomic<bool> scheduled{true};
  std::thread load([&] {
    if (!varnos::test::ScheduleThisThread(ORO_SCHED_RT, kLoadPriority, holder_cpu)) scheduled = false;
    while (sem_wait(&load_go) != 0) {
    }
    sem_post(&load_on);
    const Clock::time_point until = Clock::now() + kLoad;
    while (Clock::now() < until) {
    }
    spell.load_ended = Clock::now();
  });
  std::thread holder([&] {
    if (!varnos::test::ScheduleThisThread(ORO_SCHED_OTHER, 0, holder_cpu)) scheduled = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the load's thread waits by now
    std::lock_guard<M> lock(mutex);
    sem_post(&load_go);  // the load takes this CPU here
    const long long until = ThreadCpuNs() + std::chrono::nanoseconds(kCriticalSection).count();
    while (ThreadCpuNs() < until) {
    }
    spell.holder_left = Clock::now();
  });
  std::thread waiter([&] {
    if (!varnos::test::ScheduleThisThread(ORO_SCHED_RT, kCyclePriority, waiter_cpu)) scheduled = false;
    while (sem_wait(&load_on) != 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the holder is off its CPU
    spell.wait_began = Clock::now();
    std::lock_guard<M> lock(mutex);
    spell.got_it = Clock::now();
  });
  holder.join();
  waiter.join();
  load.join();
  sem_destroy(&load_go);
  sem_destroy(&load_on);
  spell.scheduled = scheduled;
  return spell;
}

template <class M>
class HeldMutexTest : public ::testing::Test {};
using Mutexes = ::testing::Types<RTT::os::Mutex, RTT::os::MutexRecursive>;
TYPED_TEST_SUITE(HeldMutexTest, Mutexes);

// The holder runs at the waiter's priority while it waits: it finishes its critical section
// within the load's spell, and the waiter has the mutex within the cycle's bound.
TYPED_TEST(HeldMutexTest, ARealTimeWaiterIsNotHeldUpByLoadAboveTheHolder) {
  const Spell spell = HeldBehindLoad<TypeParam>();
  ASSERT_TRUE(spell.scheduled) << "real-time scheduling and CPU affinity are needed";
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  // What the check means: the waiter began to wait while the load held the holder off its CPU.
  ASSERT_TRUE(spell.wait_began < spell.load_ended) << "the load ended before the wait began";
  EXPECT_LT(spell.got_it - spell.wait_began, kCycleBound)
      << "waited " << ms(spell.got_it - spell.wait_began) << " ms; the load ended "
      << ms(spell.load_ended - spell.wait_began) << " ms after the wait began";
  EXPECT_TRUE(spell.holder_left < spell.load_ended)
      << "the holder left " << ms(spell.holder_left - spell.load_ended) << " ms after the load ended";
}

TEST(MutexRecursiveTest, ItsHolderTakesItAgainAndOthersWaitUntilTheLastUnlock) {
  RTT::os::MutexRecursive mutex;
  mutex.lock();
  ASSERT_TRUE(mutex.trylock());
  mutex.unlock();
  bool other = true;
  std::thread([&] { other = mutex.try_lock(); }).join();
  EXPECT_FALSE(other) << "still held once";
  mutex.unlock();
  std::thread([&] {
    other = mutex.try_lock();
    if (other) mutex.unlock();
  }).join();
  EXPECT_TRUE(other);
}

}  // namespace
