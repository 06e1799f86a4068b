/*
 * Runs the runner's step in whichever thread calls trigger(), coordinated by atomic flags instead
 * of a lock. start() must succeed first, and a trigger on an inactive activity is refused.
 */
#include "rtt/extras/SequentialActivity.hpp"

#include "rtt/os/MainThread.hpp"

namespace RTT {
namespace extras {

SequentialActivity::SequentialActivity(base::RunnableInterface* run) : base::ActivityInterface(run) {}

SequentialActivity::~SequentialActivity() { stop(); }

bool SequentialActivity::start() {
  if (m_active.load()) return false;
  if (m_runner && !m_runner->initialize()) return false;
  m_active.store(true, std::memory_order_release);
  return true;
}

bool SequentialActivity::stop() {
  if (!m_active.exchange(false)) return false;
  if (m_runner) m_runner->finalize();
  return true;
}

bool SequentialActivity::trigger() {
  if (!m_active.load(std::memory_order_acquire)) return false;
  m_pending.store(true, std::memory_order_release);
  // Tested again after busy is cleared: a trigger that arrives between the last exchange and that
  // store finds busy set and returns, relying on this pass to run its step.
  while (m_pending.load(std::memory_order_acquire)) {
    // The thread inside a step will see the pending flag and step again.
    if (m_busy.exchange(true, std::memory_order_acq_rel)) return true;
    while (m_pending.exchange(false, std::memory_order_acq_rel)) {
      if (m_runner) m_runner->step();
    }
    m_busy.store(false, std::memory_order_release);
  }
  return true;
}

os::ThreadInterface* SequentialActivity::thread() { return os::MainThread::Instance(); }

}  // namespace extras
}  // namespace RTT
