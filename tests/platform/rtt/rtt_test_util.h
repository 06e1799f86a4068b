#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace rtt_test {

// Generous bound for waiting on another thread; reaching it means the behaviour is broken,
// never that the machine is slow.
constexpr std::chrono::seconds kPatience{10};

// Polls `done` until it holds or the patience runs out; returns whether it held.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A gate one thread waits at until another opens it.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_cv.notify_all();
  }
  // Marks arrival and waits (bounded) for the gate to open.
  bool Pass() {
    m_arrived.store(true);
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, kPatience, [this] { return m_open; });
  }
  bool Arrived() const { return m_arrived.load(); }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_open = false;
  std::atomic<bool> m_arrived{false};
};

}  // namespace rtt_test
