#pragma once

// Waiting in tests for what another thread does: a condition polled against a deadline of
// seconds (never a fixed sleep standing in for "it has happened by now"), and the
// framework's global engine emptied of the operations sent to it.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace varnos {
namespace test {

// Waits up to `limit` for `condition` to hold, polling every millisecond; whether it held.
// While the test's waits are abandoned (below) it returns false at once.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// The same for what has to be waited for whatever happened before: the harness's own steps
// (a controller's stop, a peer's end, a rig's release). Never abandoned.
bool WaitForRegardless(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// A test's waits give up at once where the harness knows they can no longer end well: its
// controller was stopped by what happened outside the test (the cycle watch stopped the
// robot because other programs took the CPU). From AbandonWaits until ResumeWaits, WaitFor
// and WaitUntil return false at once, and the first of them fails the test with `reason`,
// so that the test fails at once, saying why, instead of at its time-outs with its own
// words. Any thread.
void AbandonWaits(const std::string& reason);
// Ends the abandonment; the reason when no wait failed the test with it yet, else empty.
std::string ResumeWaits();

// The same with the limit in seconds, five unless given.
inline bool WaitUntil(const std::function<bool()>& condition, double seconds = 5.0) {
  using std::chrono::duration;
  return WaitFor(condition, std::chrono::duration_cast<std::chrono::milliseconds>(duration<double>(seconds)));
}

// Counts the cycles of a thread that the test does not step (Begin and End around each
// cycle), so that a test can wait for cycles that began after it asked: what it wrote
// before is then seen by them, whatever cycle was already running.
class CycleCount {
 public:
  void Begin() { ++m_begun; }
  void End() { ++m_ended; }
  int Ended() const { return m_ended.load(); }
  // Waits until `n` cycles that began after the call have ended; false after `limit`.
  bool Wait(int n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  std::atomic<int> m_begun{0};
  std::atomic<int> m_ended{0};
};

// Waits until every operation sent so far (send() of a client-thread operation, which the
// global engine runs one at a time in the order sent) has run; false after `limit`.
bool FlushSends(std::chrono::milliseconds limit = std::chrono::seconds(10));

// A rig's release: what its components sent runs before any of them, or a peer the sends
// reach, goes. A failed test when it does not within FlushSends' limit (the engine is stuck).
void FlushSendsBeforeRelease(const char* rig);

// Holds the global engine from construction until Open() (or destruction): what is sent
// meanwhile waits, as it waits on a machine whose CPU the engine's thread does not get.
// `message_timeout` [s], when given, is the engine's time-out for calls that wait (the
// framework's own wait when a task is deleted among them) until destruction: a hold longer
// than it is a hold longer than the framework waits.
class EngineHold {
 public:
  explicit EngineHold(double message_timeout = 0.0);
  ~EngineHold();
  EngineHold(const EngineHold&) = delete;
  EngineHold& operator=(const EngineHold&) = delete;

  // Whether the engine is held now (it took the hold within a few seconds).
  bool Held() const;
  // Lets the engine go on; the sends held meanwhile run from now on.
  void Open();
  // Runs `release` (a rig's end) on a thread of its own while the engine is held, lets the
  // engine go once `gone` held or `watch` passed, and waits for the release's end: whether
  // `gone` held while the sends waited. Without `gone`: whether `release` returned.
  bool GoneWhileHeld(const std::function<void()>& release, const std::function<bool()>& gone = nullptr,
                     std::chrono::milliseconds watch = std::chrono::seconds(1));

 private:
  struct Gate;
  Gate* m_gate;  // left alive when the engine never took it
  double m_saved_timeout = 0.0;
};

}  // namespace test
}  // namespace varnos
