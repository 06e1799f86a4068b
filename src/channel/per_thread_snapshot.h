#pragma once

// Hands out a container "in place" (by reference, as the operations that return the task
// lists are declared) without letting the reader walk the owner's own container while
// another thread changes it: each calling thread gets its own copy, refreshed at each of
// its calls and valid until its next call. The copies live as long as this object.

#include <map>
#include <mutex>
#include <thread>

template <class T>
class PerThreadSnapshot {
 public:
  // The calling thread's copy, set to `value`.
  T& Refresh(const T& value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    T& slot = m_slots[std::this_thread::get_id()];
    slot = value;
    return slot;
  }

 private:
  std::mutex m_mutex;
  std::map<std::thread::id, T> m_slots;  // nodes stay put while others are added
};
