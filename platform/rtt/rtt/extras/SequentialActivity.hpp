#pragma once

#include <atomic>

#include "rtt/base/ActivityInterface.hpp"

namespace RTT {
namespace extras {

// An activity without a thread: trigger() runs the step in the calling thread. When
// another thread is inside a step at that moment, that thread runs one more step after
// its current one instead, so steps never overlap and no trigger is lost.
class SequentialActivity : public base::ActivityInterface {
 public:
  explicit SequentialActivity(base::RunnableInterface* run = 0);
  ~SequentialActivity() override;

  bool start() override;
  bool stop() override;
  bool isRunning() const override { return m_active.load(std::memory_order_acquire); }
  bool isActive() const override { return m_active.load(std::memory_order_acquire); }
  bool isPeriodic() const override { return false; }
  Seconds getPeriod() const override { return 0.0; }
  bool trigger() override;
  bool execute() override { return trigger(); }
  os::ThreadInterface* thread() override;
  bool isSelf() const override { return false; }

 private:
  std::atomic<bool> m_active{false};
  std::atomic<bool> m_pending{false};
  std::atomic<bool> m_busy{false};  // a thread is inside a step
};

}  // namespace extras
}  // namespace RTT
