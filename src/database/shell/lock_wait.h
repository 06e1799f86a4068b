#pragma once

#include <unistd.h>

#include <chrono>

// Waiting for a lock of another connection on the controller database (the running
// controller writes it): try again every few milliseconds for a bounded time. SQLite's
// own busy-timeout handler backs off to a try every 100 ms, and a controller that
// commits back to back holds its lock through most of each commit: tries that far apart
// mostly land inside one, while the gaps between commits come every few milliseconds.

namespace rc {
namespace db {
namespace shell {

// How long a wait for one lock may take [ms].
constexpr int kBusyTimeoutMs = 10000;

// Time between two tries [us].
constexpr useconds_t kLockRetryUs = 2000;

// One connection's wait for a lock: up to `budget_ms` from the first try.
struct LockWait {
  int budget_ms = kBusyTimeoutMs;
  std::chrono::steady_clock::time_point since;
};

// SQLite busy handler over a LockWait (`wait`); `tries` is SQLite's count of the tries so
// far for this lock (0 at the first). Returns 1 to try again, after a short sleep.
inline int WaitForLock(void* wait, int tries) {
  LockWait& lock = *static_cast<LockWait*>(wait);
  const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  if (tries == 0) lock.since = now;
  if (now - lock.since >= std::chrono::milliseconds(lock.budget_ms)) return 0;
  ::usleep(kLockRetryUs);
  return 1;
}

}  // namespace shell
}  // namespace db
}  // namespace rc
