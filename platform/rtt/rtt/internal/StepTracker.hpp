#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "rtt/os/Time.hpp"

namespace RTT {
namespace internal {

// Tells another thread when the step in progress has ended, without the stepping thread
// ever waiting: Begin/End are two atomic increments (odd count = inside a step), plus a
// notification only while someone waits.
//
// Pairing rule: a thread that changes a flag and then calls WaitUntilIdle() knows that
// every step that started before the change has ended, provided the stepping thread
// reads that flag after Begin().
class StepTracker {
 public:
  void Begin() { m_count.fetch_add(1); }
  void End() {
    m_count.fetch_add(1);
    if (m_waiters.load() > 0) {
      { std::lock_guard<std::mutex> lock(m_mutex); }
      m_cv.notify_all();
    }
  }
  // True when no step is in progress, or the one in progress ended within `timeout` [s].
  bool WaitUntilIdle(Seconds timeout) {
    const unsigned long count = m_count.load();
    if ((count & 1u) == 0) return true;
    m_waiters.fetch_add(1);
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool ended = m_cv.wait_for(lock, std::chrono::duration<double>(timeout),
                                     [&] { return m_count.load() != count; });
    m_waiters.fetch_sub(1);
    return ended;
  }

 private:
  std::atomic<unsigned long> m_count{0};
  std::atomic<int> m_waiters{0};
  std::mutex m_mutex;
  std::condition_variable m_cv;
};

}  // namespace internal
}  // namespace RTT
