#pragma once

#include <string>

#include "rtt/os/Time.hpp"

namespace RTT {
namespace os {

// What the controller asks of a thread that runs activities.
class ThreadInterface {
 public:
  virtual ~ThreadInterface() = default;

  virtual const char* getName() const = 0;
  // ORO_SCHED_RT or ORO_SCHED_OTHER, as actually in force (after a fall-back).
  virtual int getScheduler() const = 0;
  virtual int getPriority() const = 0;
  virtual Seconds getPeriod() const = 0;
  virtual unsigned getCpuAffinity() const { return 0; }
  // True when the calling thread is this thread.
  virtual bool isSelf() const = 0;

  // Bound on how long stopping waits for a running step [s].
  virtual void setStopTimeout(Seconds timeout) = 0;
  virtual Seconds getStopTimeout() const = 0;

  // Periods whose step ended after the next period was due. Overruns are counted and
  // reported, a thread never stops for them.
  virtual unsigned long long getOverrunCount() const { return 0; }
  // Accepted for source compatibility; threads never stop on overruns here.
  virtual void setMaxOverrun(int) {}
  virtual int getMaxOverrun() const { return -1; }
};

}  // namespace os
}  // namespace RTT
