#pragma once

// Hands out a container "in place" (by reference, as the operations that return the task
// lists are declared) without letting the reader walk the owner's own container while
// another thread changes it: each calling thread gets its own copy, brought up to date at
// each of its calls and valid until its next call. The copies live as long as this object.

#include <map>
#include <mutex>
#include <thread>

#include <rtt/os/Mutex.hpp>

template <class T>
class PerThreadSnapshot {
 public:
  // The calling thread's copy of `live`, read under `live_mutex`. It is copied only when
  // it differs, so that a cycle asking every period allocates nothing while the
  // container stays as it is. What the copy held before goes only after both locks are
  // released: it may hold the last reference to an object whose release calls back into
  // the owner.
  template <class Mutex>
  T& Refresh(const T& live, Mutex& live_mutex) {
    T previous;
    std::lock_guard<RTT::os::Mutex> lock(m_mutex);
    T& slot = m_slots[std::this_thread::get_id()];
    std::lock_guard<Mutex> owner(live_mutex);
    if (!(slot == live)) {
      previous = std::move(slot);
      slot = live;
    }
    return slot;
  }

 private:
  RTT::os::Mutex m_mutex;  // real-time cycles ask too (it inherits priority)
  std::map<std::thread::id, T> m_slots;  // nodes stay put while others are added
};
