/*
 * Steps a runner inside the thread that calls execute(), while stop() may come from another
 * thread. Period, thread and trigger() are passed on to the master; without one, the stored period
 * and the main thread stand in and trigger() returns false. execute() and stop() coordinate
 * through the active flag, the step tracker and the id of the stepping thread.
 */
#include "rtt/extras/SlaveActivity.hpp"

#include <pthread.h>


#include "rtt/Logger.hpp"
#include "rtt/os/MainThread.hpp"

namespace RTT {
namespace extras {

SlaveActivity::SlaveActivity(base::ActivityInterface* master, base::RunnableInterface* run)
    : base::ActivityInterface(run), m_master(master), m_period(0.0) {}

SlaveActivity::SlaveActivity(Seconds period, base::RunnableInterface* run)
    : base::ActivityInterface(run), m_master(nullptr), m_period(period > 0.0 ? period : 0.0) {}

SlaveActivity::SlaveActivity(base::RunnableInterface* run)
    : base::ActivityInterface(run), m_master(nullptr), m_period(0.0) {}

SlaveActivity::~SlaveActivity() { stop(); }

bool SlaveActivity::isPeriodic() const { return m_master ? m_master->isPeriodic() : m_period > 0.0; }

Seconds SlaveActivity::getPeriod() const { return m_master ? m_master->getPeriod() : m_period; }

bool SlaveActivity::start() {
  if (m_master && !m_master->isActive()) {
    log(Logger::Error) << "Unable to start slave activity: its master activity is not active" << endlog();
    return false;
  }
  if (m_active.load()) {
    log(Logger::Error) << "Unable to start slave activity: it is already started" << endlog();
    return false;
  }
  if (m_runner && !m_runner->initialize()) return false;
  m_active.store(true, std::memory_order_release);
  // Without a master, a period of 0.01 gives running here, while 0.0 leaves the slave active but
  // not running.
  m_running.store(isPeriodic(), std::memory_order_release);
  return true;
}

bool SlaveActivity::stop() {
  if (!m_active.exchange(false)) return false;
  // A step that stops its own slave must not wait for itself: the count stays odd until that step
  // returns, so the wait could only time out.
  const bool inside_step = m_executing_thread.load(std::memory_order_acquire) == static_cast<unsigned long>(pthread_self());
  if (!inside_step) {
    const Seconds timeout = thread()->getStopTimeout();
    if (!m_executions.WaitUntilIdle(timeout)) {
      // The step still uses the runner, so finalize() is skipped and the slave becomes active
      // again, which lets stop() be retried.
      m_active.store(true);
      log(Logger::Error) << "Slave activity: the running step did not end within " << timeout << " s" << endlog();
      return false;
    }
  }
  m_running.store(false, std::memory_order_release);
  if (m_runner) m_runner->finalize();
  return true;
}

bool SlaveActivity::trigger() { return m_master ? m_master->trigger() : false; }

bool SlaveActivity::execute() {
  const unsigned long self = static_cast<unsigned long>(pthread_self());
  if (!m_active.load(std::memory_order_acquire)) return false;
  // A step never nests inside itself.
  if (m_executing_thread.load(std::memory_order_acquire) == self) return false;
  std::lock_guard<std::mutex> executing(m_execute_mutex);
  m_executions.Begin();
  // Read again after Begin(): stop() clears the flag before it looks at the count, so either this
  // read sees false or stop() sees the step and waits.
  if (!m_active.load()) {
    m_executions.End();
    return false;
  }
  m_executing_thread.store(self, std::memory_order_release);
  if (m_runner) m_runner->step();
  m_executing_thread.store(0, std::memory_order_release);
  m_executions.End();
  return true;
}

os::ThreadInterface* SlaveActivity::thread() { return m_master ? m_master->thread() : os::MainThread::Instance(); }

bool SlaveActivity::isSelf() const { return m_master && m_master->isSelf(); }

}  // namespace extras
}  // namespace RTT
