#pragma once

#include "rtt/base/PortInterface.hpp"

namespace RTT {
namespace base {

class InputPortInterface : public PortInterface {
 public:
  explicit InputPortInterface(const std::string& name, ConnPolicy const& default_policy = ConnPolicy());
  ~InputPortInterface() override;

  const ConnPolicy& getDefaultPolicy() const { return m_default_policy; }

  // Reader side: forgets every sample of every connection; reads give NoData until
  // the next write.
  virtual void clear();

  // Engine to trigger when a sample arrives (set for event ports); null for none.
  void setEventTarget(ExecutionEngine* engine);
  ExecutionEngine* getEventTarget() const { return m_event_target.load(std::memory_order_acquire); }

 protected:
  // The connection that gave the last new sample (reader only; compared, never followed
  // unless found in the current connection list).
  ChannelElementBase* m_current = nullptr;

 private:
  const ConnPolicy m_default_policy;
  std::atomic<ExecutionEngine*> m_event_target{nullptr};
};

}  // namespace base
}  // namespace RTT
