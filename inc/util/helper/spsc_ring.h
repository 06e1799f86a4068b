#pragma once

// A ring of values handed from one side to another without a lock: the slots are made when
// the ring is, so that neither side allocates; a value is moved in and moved out (a
// shared_ptr handed on this way only changes hands, its object is neither copied nor freed).
//
// Threads: one producer at a time (threads that take turns under a lock of their own count
// as one) and one consumer at a time; Size from either side.

#include <atomic>
#include <cstddef>
#include <utility>
#include <vector>

namespace util {
namespace helper {

template <class T>
class SpscRing {
 public:
  // Room for `capacity` values (at least one).
  explicit SpscRing(std::size_t capacity) : m_slots(capacity + 1 > 1 ? capacity + 1 : 2) {}
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  std::size_t Capacity() const { return m_slots.size() - 1; }
  std::size_t Size() const {
    const std::size_t head = m_head.load(std::memory_order_acquire);
    const std::size_t tail = m_tail.load(std::memory_order_acquire);
    return (tail + m_slots.size() - head) % m_slots.size();
  }
  bool Full() const { return Size() == Capacity(); }

  // Producer: moves `value` in; false (value untouched) when the ring is full.
  bool Push(T&& value) {
    const std::size_t tail = m_tail.load(std::memory_order_relaxed);
    const std::size_t next = (tail + 1) % m_slots.size();
    if (next == m_head.load(std::memory_order_acquire)) return false;
    m_slots[tail] = std::move(value);
    m_tail.store(next, std::memory_order_release);
    return true;
  }

  // Consumer: the oldest value moved out to `out`; false when none waits.
  bool Pop(T& out) {
    const std::size_t head = m_head.load(std::memory_order_relaxed);
    if (head == m_tail.load(std::memory_order_acquire)) return false;
    out = std::move(m_slots[head]);
    m_slots[head] = T();
    m_head.store((head + 1) % m_slots.size(), std::memory_order_release);
    return true;
  }

 private:
  std::vector<T> m_slots;  // one stays empty: head == tail means none waits
  std::atomic<std::size_t> m_head{0};
  std::atomic<std::size_t> m_tail{0};
};

}  // namespace helper
}  // namespace util
