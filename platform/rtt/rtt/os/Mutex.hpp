#pragma once

// Mutexes that real-time cycles share with ordinary threads. Both inherit priority
// (PTHREAD_PRIO_INHERIT, as the target's real-time mutexes do): while a real-time thread
// waits for one, its holder runs at the waiter's priority, so that the holder's short
// critical section is not held up by load between the two priorities (a FIFO 50 program
// that would otherwise keep an ordinary holder, and with it the cycle, off the CPU). A cycle
// waits at most for the holder's own critical section, which must therefore be short and
// never wait itself.
//
// lock/unlock/trylock as in the upstream API; lock/unlock/try_lock also make them Lockable,
// for std::lock_guard and std::unique_lock.

#include <pthread.h>

namespace RTT {
namespace os {

class PriorityInheritingMutex {
 public:
  void lock() { pthread_mutex_lock(&m_mutex); }
  void unlock() { pthread_mutex_unlock(&m_mutex); }
  bool trylock() { return pthread_mutex_trylock(&m_mutex) == 0; }
  bool try_lock() { return trylock(); }

  PriorityInheritingMutex(const PriorityInheritingMutex&) = delete;
  PriorityInheritingMutex& operator=(const PriorityInheritingMutex&) = delete;

 protected:
  explicit PriorityInheritingMutex(int type) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, type);
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  ~PriorityInheritingMutex() { pthread_mutex_destroy(&m_mutex); }

 private:
  pthread_mutex_t m_mutex;
};

class Mutex : public PriorityInheritingMutex {
 public:
  Mutex() : PriorityInheritingMutex(PTHREAD_MUTEX_NORMAL) {}
};

// Taken again by its holder without waiting; unlocked as often as it was locked.
class MutexRecursive : public PriorityInheritingMutex {
 public:
  MutexRecursive() : PriorityInheritingMutex(PTHREAD_MUTEX_RECURSIVE) {}
};

}  // namespace os
}  // namespace RTT
