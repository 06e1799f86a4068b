#pragma once

// A call of a fake peer that takes long (a program stop that waits for program execution,
// drives that take their time to come on): installed as the peer's hook (Hook), each call
// holds its caller until the test lets it go (Release), at most `limit`, so that a test can
// look at what the caller's thread does meanwhile, and a failing test never hangs.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace varnos {
namespace test {

class HeldCall {
 public:
  explicit HeldCall(std::chrono::milliseconds limit = std::chrono::seconds(2)) : m_limit(limit) {}
  ~HeldCall() { Release(); }
  HeldCall(const HeldCall&) = delete;
  HeldCall& operator=(const HeldCall&) = delete;

  std::function<void()> Hook() {
    return [this] {
      ++m_entered;
      std::unique_lock<std::mutex> lock(m_mutex);
      m_cond.wait_for(lock, m_limit, [this] { return m_released; });
      ++m_ended;
    };
  }
  // Lets the held call and every later one go.
  void Release() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_released = true;
    }
    m_cond.notify_all();
  }
  // Calls begun, and ended (let go or past the limit), so far.
  int Entered() const { return m_entered.load(); }
  int Ended() const { return m_ended.load(); }

 private:
  const std::chrono::milliseconds m_limit;
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_released = false;
  std::atomic<int> m_entered{0}, m_ended{0};
};

}  // namespace test
}  // namespace varnos
