#include "support/wait.h"

#include <atomic>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>
#include <thread>

namespace varnos {
namespace test {

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

bool CycleCount::Wait(int n, std::chrono::milliseconds limit) const {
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
  if (!WaitFor([mark] { return mark->marked.load(); }, limit)) {
    return false;  // the mark is still queued: left alive for it
  }
  delete mark;
  return true;
}

}  // namespace test
}  // namespace varnos
