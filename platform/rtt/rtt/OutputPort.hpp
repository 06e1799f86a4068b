#pragma once

#include <mutex>
#include <string>

#include "rtt/ConnPolicy.hpp"
#include "rtt/ExecutionEngine.hpp"
#include "rtt/base/OutputPortInterface.hpp"
#include "rtt/internal/ChannelElement.hpp"

namespace RTT {

// An output port of samples of type T. write() puts the sample into every connection
// (each has storage of its own) and triggers the owners of event ports among the
// receivers. It neither allocates (once the connections hold samples of the size written,
// see setDataSample) nor waits on a lock; several threads may write one port.
template <class T>
class OutputPort : public base::OutputPortInterface {
 public:
  explicit OutputPort(const std::string& name = "unnamed", bool keep_last_written_value = true)
      : base::OutputPortInterface(name, keep_last_written_value) {}
  ~OutputPort() override { disconnect(); }

  // True when every connection took the sample (a full buffer refuses it).
  bool write(const T& sample) {
    const ChannelsView list(*this);
    bool all = true;
    for (const base::ChannelElementPtr& channel : *list) {
      if (!static_cast<internal::ChannelElement<T>*>(channel.get())->write(sample)) {
        all = false;
        continue;
      }
      if (ExecutionEngine* engine = channel->getTrigger()) engine->trigger();
    }
    return all;
  }

  // Shapes the storage of every present and future connection after `sample` (sizes and
  // capacities), so that writing and reading samples of that shape never allocates.
  // Readers still see NoData. Configuration time, before data flows.
  void setDataSample(const T& sample) {
    {
      std::lock_guard<std::mutex> lock(m_sample_mutex);
      m_sample = sample;
      m_has_sample = true;
    }
    const ChannelsView list(*this);
    for (const base::ChannelElementPtr& channel : *list) {
      static_cast<internal::ChannelElement<T>*>(channel.get())->initSample(sample);
    }
  }

  const std::type_info& getTypeInfo() const override { return typeid(T); }

 protected:
  base::ChannelElementPtr buildChannel(base::InputPortInterface& input, ConnPolicy const& policy) override {
    std::shared_ptr<internal::ChannelElement<T>> channel;
    if (policy.type == ConnPolicy::DATA) {
      channel = std::make_shared<internal::DataChannel<T>>(this, &input, policy);
    } else {
      channel = std::make_shared<internal::BufferChannel<T>>(this, &input, policy);
    }
    std::lock_guard<std::mutex> lock(m_sample_mutex);
    if (m_has_sample) channel->initSample(m_sample);
    return channel;
  }

 private:
  std::mutex m_sample_mutex;
  T m_sample{};
  bool m_has_sample = false;
};

}  // namespace RTT
