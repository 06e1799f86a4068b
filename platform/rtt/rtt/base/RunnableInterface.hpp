#pragma once

#include <atomic>

#include "rtt/os/ThreadInterface.hpp"

namespace RTT {
namespace base {

class ActivityInterface;

// Work that an activity runs: initialize() once when the activity starts, step() once per
// period or trigger, finalize() once when it stops.
class RunnableInterface {
 public:
  RunnableInterface() = default;
  virtual ~RunnableInterface();

  virtual bool initialize() { return true; }
  virtual void step() = 0;
  virtual void finalize() {}
  // Whether a step now would do anything. A periodic activity does not step while this
  // is false: it sleeps until trigger() (or stop()) wakes it.
  virtual bool hasWork() const { return true; }

  // The activity that runs this object (set by ActivityInterface::run).
  ActivityInterface* getActivity() const { return m_activity.load(std::memory_order_acquire); }
  virtual void setActivity(ActivityInterface* activity);
  os::ThreadInterface* getThread() const;

 private:
  RunnableInterface(const RunnableInterface&) = delete;
  RunnableInterface& operator=(const RunnableInterface&) = delete;
  std::atomic<ActivityInterface*> m_activity{nullptr};
};

}  // namespace base
}  // namespace RTT
