#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "rtt/ConnPolicy.hpp"

namespace RTT {

class ExecutionEngine;

namespace base {

class InputPortInterface;
class OutputPortInterface;

// One connection between an output port and an input port: its own storage (latest
// sample or bounded FIFO), sized when the connection is made. The port pointers are
// only used under the connection lock; the real-time path touches the storage only.
class ChannelElementBase {
 public:
  ChannelElementBase(OutputPortInterface* output, InputPortInterface* input, const ConnPolicy& policy)
      : m_output(output), m_input(input), m_policy(policy) {}
  virtual ~ChannelElementBase() = default;

  // Reader side: forget every sample; reads give NoData until the next write.
  virtual void clear() = 0;

  const ConnPolicy& getPolicy() const { return m_policy; }
  OutputPortInterface* getOutputPort() const { return m_output; }
  InputPortInterface* getInputPort() const { return m_input; }

  // Engine stepped when a sample arrives (event ports); null for none.
  void setTrigger(ExecutionEngine* engine) { m_trigger.store(engine, std::memory_order_release); }
  ExecutionEngine* getTrigger() const { return m_trigger.load(std::memory_order_acquire); }

 private:
  friend class OutputPortInterface;
  friend class PortInterface;
  ChannelElementBase(const ChannelElementBase&) = delete;
  ChannelElementBase& operator=(const ChannelElementBase&) = delete;

  OutputPortInterface* m_output;
  InputPortInterface* m_input;
  const ConnPolicy m_policy;
  std::atomic<ExecutionEngine*> m_trigger{nullptr};
};

typedef std::shared_ptr<ChannelElementBase> ChannelElementPtr;
typedef std::vector<ChannelElementPtr> ChannelList;

}  // namespace base
}  // namespace RTT
