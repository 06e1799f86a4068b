#include "rtt/base/ActivityInterface.hpp"

#include "rtt/os/MainThread.hpp"

namespace RTT {
namespace base {

RunnableInterface::~RunnableInterface() = default;

void RunnableInterface::setActivity(ActivityInterface* activity) { m_activity.store(activity, std::memory_order_release); }

os::ThreadInterface* RunnableInterface::getThread() const {
  ActivityInterface* activity = getActivity();
  return activity ? activity->thread() : os::MainThread::Instance();
}

ActivityInterface::ActivityInterface(RunnableInterface* runner) : m_runner(runner) {
  if (m_runner) m_runner->setActivity(this);
}

ActivityInterface::~ActivityInterface() {
  if (m_runner && m_runner->getActivity() == this) m_runner->setActivity(nullptr);
}

bool ActivityInterface::run(RunnableInterface* runner) {
  if (isActive()) return false;
  if (m_runner && m_runner->getActivity() == this) m_runner->setActivity(nullptr);
  m_runner = runner;
  if (m_runner) m_runner->setActivity(this);
  return true;
}

}  // namespace base
}  // namespace RTT
