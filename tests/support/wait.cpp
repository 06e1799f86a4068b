/*
 * Polls for conditions that other threads make true, and queues small operations on the
 * framework's global engine to learn when it has caught up or to keep it busy. WaitFor gives up
 * while the abandon flag is set, and the first wait to meet the flag reports the stored reason;
 * WaitForRegardless ignores it and serves FlushSends and EngineHold. Those two queue an operation
 * of a heap-allocated task context and delete the context only once the operation has reported
 * that it ran.
 */
#include "support/wait.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/internal/GlobalEngine.hpp>
#include <thread>

#include <gtest/gtest.h>

namespace varnos {
namespace test {

namespace {

std::atomic<bool> g_abandoned{false};
std::mutex g_abandon_mutex;
std::string g_abandon_reason;  // under the mutex, as is g_abandon_told
bool g_abandon_told = false;

// Fails the test with the reason, the first time only; false (the wait's answer).
bool Abandoned() {
  std::string reason;
  {
    std::lock_guard<std::mutex> lock(g_abandon_mutex);
    if (g_abandon_told) return false;
    g_abandon_told = true;
    reason = g_abandon_reason;
  }
  ADD_FAILURE() << reason;
  return false;
}

}  // namespace

void AbandonWaits(const std::string& reason) {
  std::lock_guard<std::mutex> lock(g_abandon_mutex);
  if (g_abandoned) return;  // the first reason is the one that stopped the test
  g_abandon_reason = reason;
  g_abandon_told = false;
  g_abandoned = true;
}

std::string ResumeWaits() {
  std::lock_guard<std::mutex> lock(g_abandon_mutex);
  const bool was = g_abandoned.exchange(false);
  return was && !g_abandon_told ? g_abandon_reason : std::string();
}

bool WaitForRegardless(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One more look after the deadline: it catches a condition that came true during the last sleep,
  // and with a limit of 0 it is the only look.
  return condition();
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  // The flag comes before the condition here, so an abandoned wait is false even if the condition
  // already holds; in the loop a condition that holds wins.
  if (g_abandoned) return Abandoned();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    if (g_abandoned) return Abandoned();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

bool CycleCount::Wait(int n, std::chrono::milliseconds limit) const {
  // With 7 cycles begun, 6 ended and n = 2 the target is 9: the end of the running cycle 7 is not
  // enough, cycles 8 and 9 must end too.
  const int target = m_begun.load() + n;
  return WaitFor([&] { return m_ended.load() >= target; }, limit);
}

namespace {

class SendMark : public RTT::TaskContext {
 public:
  SendMark() : RTT::TaskContext("SendMark") { addOperation("Mark", &SendMark::Mark, this); }
  void Mark() { marked = true; }
  std::atomic<bool> marked{false};
};

}  // namespace

bool FlushSends(std::chrono::milliseconds limit) {
  // The mark runs after everything sent before it.
  auto* mark = new SendMark;
  RTT::OperationCaller<void()> send_mark = mark->getOperation("Mark");
  send_mark.send();
  if (!WaitForRegardless([mark] { return mark->marked.load(); }, limit)) {
    return false;  // the mark is still queued: left alive for it
  }
  delete mark;
  return true;
}

void FlushSendsBeforeRelease(const char* rig) {
  if (!FlushSends()) ADD_FAILURE() << rig << ": what its components sent did not run within 10 s; it goes anyway";
}

struct EngineHold::Gate : public RTT::TaskContext {
  Gate() : RTT::TaskContext("EngineHold") { addOperation("Hold", &Gate::Hold, this); }
  void Hold() {
    std::unique_lock<std::mutex> lock(mutex);
    held = true;
    changed.notify_all();
    // Waiting here keeps the engine's thread inside the operation, so nothing queued behind it
    // runs. The predicate is read first: a gate opened before its turn lets Hold pass straight
    // through.
    changed.wait(lock, [this] { return open; });
    ended = true;
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, open = false;
  std::atomic<bool> ended{false};
};

EngineHold::EngineHold(double message_timeout) : m_gate(new Gate) {
  RTT::ExecutionEngine* engine = RTT::internal::GlobalEngine::Instance();
  if (message_timeout > 0.0) {
    m_saved_timeout = engine->getMessageTimeout();
    engine->setMessageTimeout(message_timeout);
  }
  RTT::OperationCaller<void()> hold = m_gate->getOperation("Hold");
  hold.send();
  std::unique_lock<std::mutex> lock(m_gate->mutex);
  // After 10 s the constructor goes on without the hold, which Held() then shows.
  m_gate->changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_gate->held; });
}

EngineHold::~EngineHold() {
  Open();
  if (m_saved_timeout > 0.0) RTT::internal::GlobalEngine::Instance()->setMessageTimeout(m_saved_timeout);
}

bool EngineHold::GoneWhileHeld(const std::function<void()>& release, const std::function<bool()>& gone,
                               std::chrono::milliseconds watch) {
  std::atomic<bool> returned{false};
  std::thread releasing([&] {
    release();
    returned = true;
  });
  const bool went = WaitForRegardless([&] { return gone ? gone() : returned.load(); }, watch);
  // The answer is fixed by now, while the sends still waited. Opening has to come before the join:
  // a release that waits for the engine would otherwise not end.
  Open();
  releasing.join();
  return went;
}

bool EngineHold::Held() const {
  if (m_gate == nullptr) return false;
  std::lock_guard<std::mutex> lock(m_gate->mutex);
  return m_gate->held && !m_gate->open;
}

void EngineHold::Open() {
  if (m_gate == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(m_gate->mutex);
    m_gate->open = true;
    m_gate->changed.notify_all();
  }
  // The hold returns at once now; one that never began is left alive for its turn.
  if (WaitForRegardless([this] { return m_gate->ended.load(); }, std::chrono::seconds(10))) delete m_gate;
  // Cleared whether the gate was deleted or left, so a later Open(), the destructor's included,
  // does nothing.
  m_gate = nullptr;
}

}  // namespace test
}  // namespace varnos
