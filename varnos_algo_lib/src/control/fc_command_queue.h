#pragma once

// Hand-over of requests from other threads (robot language, pendant, services) to a
// control cycle. Posting takes a short mutex and may allocate (on the poster's thread); the
// cycle only try_locks, runs the pending requests in order and never frees one: executed
// requests are released by the next Post, on the poster's thread. A busy lock just defers
// the requests to the next cycle. A request must not post to the queue it runs from. An
// exception from a request leaves Apply; the requests after it stay pending.

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace Control {

template <typename Target>
class CycleCommandQueue {
 public:
  using Command = std::function<void(Target&)>;

  explicit CycleCommandQueue(std::size_t capacity) : m_slots(capacity) {}

  // Any thread but the cycle's. False (nothing queued) when the queue is full.
  bool Post(Command cmd) {
    std::lock_guard<std::mutex> lock(m_mutex);
    while (m_free != m_head) m_slots[m_free++ % m_slots.size()] = nullptr;
    if (m_tail - m_free >= m_slots.size() || !cmd) return false;
    m_slots[m_tail++ % m_slots.size()] = std::move(cmd);
    return true;
  }

  // The cycle's thread: runs what is pending when the lock is free; returns how many ran.
  int Apply(Target& target) {
    bool ran_all = false;
    return Apply(target, ran_all);
  }
  // The same; `ran_all` tells whether the lock was free, i.e. every request posted before
  // the call has run (false: they wait for a later cycle).
  int Apply(Target& target, bool& ran_all) {
    ran_all = false;
    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return 0;
    int n = 0;
    while (m_head != m_tail) {
      // Counted as run before it runs: a request that throws is not run again.
      Command& cmd = m_slots[m_head % m_slots.size()];
      ++m_head;
      ++n;
      cmd(target);
    }
    ran_all = true;
    return n;
  }

  std::size_t Pending() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tail - m_head;
  }

 private:
  std::mutex m_mutex;
  std::vector<Command> m_slots;
  std::size_t m_free = 0;  // next executed slot to release
  std::size_t m_head = 0;  // next slot to run
  std::size_t m_tail = 0;  // next slot to fill
};

}  // namespace Control
