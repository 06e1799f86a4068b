#pragma once

#include <atomic>
#include <mutex>

#include "rtt/base/ActivityInterface.hpp"
#include "rtt/internal/StepTracker.hpp"

namespace RTT {
namespace extras {

// An activity without a thread: whoever owns the master steps it with execute(), in the
// master's thread. start() fails unless the master is active; a started slave of a
// periodic master is running (isRunning()) and takes the master's period. execute() runs
// one step of the runner (for a component: its queued own-thread operations, then its
// updateHook) and returns false when the slave is not active. Own-thread operations of
// the component are executed only when the master steps it.
class SlaveActivity : public base::ActivityInterface {
 public:
  SlaveActivity(base::ActivityInterface* master, base::RunnableInterface* run = 0);
  explicit SlaveActivity(Seconds period, base::RunnableInterface* run = 0);
  explicit SlaveActivity(base::RunnableInterface* run = 0);
  ~SlaveActivity() override;

  bool start() override;
  // From another thread: waits (stop time-out) until an execute() in progress has ended.
  bool stop() override;
  bool isRunning() const override { return m_running.load(std::memory_order_acquire); }
  bool isActive() const override { return m_active.load(std::memory_order_acquire); }
  bool isPeriodic() const override;
  Seconds getPeriod() const override;
  bool trigger() override;
  bool execute() override;
  os::ThreadInterface* thread() override;
  bool isSelf() const override;

  base::ActivityInterface* getMaster() const { return m_master; }

 private:
  base::ActivityInterface* const m_master;
  const Seconds m_period;
  std::atomic<bool> m_active{false};
  std::atomic<bool> m_running{false};
  std::mutex m_execute_mutex;  // one execute() at a time
  internal::StepTracker m_executions;
  std::atomic<unsigned long> m_executing_thread{0};
};

}  // namespace extras
}  // namespace RTT
