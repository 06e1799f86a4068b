#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace varnos {
namespace test {

// Polls `done` (1 ms apart) for at most `seconds`; its last answer. For effects that
// other threads carry out (sent operations, program execution cycles).
inline bool WaitUntil(const std::function<bool()>& done, double seconds = 5.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace test
}  // namespace varnos
