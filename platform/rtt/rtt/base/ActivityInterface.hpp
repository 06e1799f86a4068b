#pragma once

#include "rtt/base/RunnableInterface.hpp"
#include "rtt/os/Time.hpp"

namespace RTT {
namespace base {

// What runs a RunnableInterface: a thread of its own (Activity), the thread of a master
// activity (extras::SlaveActivity) or the thread that triggers it (extras::SequentialActivity).
class ActivityInterface {
 public:
  explicit ActivityInterface(RunnableInterface* runner = 0);
  virtual ~ActivityInterface();

  virtual bool start() = 0;
  virtual bool stop() = 0;
  // Running: steps are being executed. Active: started and not stopped.
  virtual bool isRunning() const = 0;
  virtual bool isActive() const = 0;
  virtual bool isPeriodic() const = 0;
  virtual Seconds getPeriod() const = 0;
  virtual bool setPeriod(Seconds) { return false; }
  virtual unsigned getCpuAffinity() const { return 0; }
  virtual bool setCpuAffinity(unsigned) { return false; }

  // Asks for a step soon (non-periodic activities); false when that has no effect.
  virtual bool trigger() = 0;
  // Runs one step in the calling thread where the activity allows it (slave, sequential).
  virtual bool execute() = 0;
  virtual os::ThreadInterface* thread() = 0;
  // True when steps of this activity run in the calling thread (its own thread, or the
  // thread of its master).
  virtual bool isSelf() const = 0;

  // Installs the runner (nullptr detaches). Refused while active.
  virtual bool run(RunnableInterface* runner);
  RunnableInterface* getRunner() const { return m_runner; }

 protected:
  RunnableInterface* m_runner;

 private:
  ActivityInterface(const ActivityInterface&) = delete;
  ActivityInterface& operator=(const ActivityInterface&) = delete;
};

}  // namespace base
}  // namespace RTT
