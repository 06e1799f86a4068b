#pragma once

#include <string>

#include "rtt/ConnPolicy.hpp"
#include "rtt/FlowStatus.hpp"
#include "rtt/base/InputPortInterface.hpp"
#include "rtt/internal/ChannelElement.hpp"

namespace RTT {

// An input port of samples of type T, fed by any number of connections.
//
// read(): with one connection, NewData once per new sample (a buffer gives its samples in
// order), otherwise OldData with the last sample (copied only when copy_old_data), NoData
// when nothing was received since connecting or clear(). With several connections, the
// one that gave the last new sample is asked first; then the others in the order they
// were connected; the first that has a new sample wins and is asked first next time.
// read() allocates nothing when `sample` already has the size of the data; called from
// one reader thread.
template <class T>
class InputPort : public base::InputPortInterface {
 public:
  explicit InputPort(const std::string& name = "unnamed", ConnPolicy const& default_policy = ConnPolicy())
      : base::InputPortInterface(name, default_policy) {}
  ~InputPort() override { disconnect(); }

  FlowStatus read(T& sample, bool copy_old_data = true) {
    const ChannelsView list(*this);
    internal::ChannelElement<T>* current = nullptr;
    for (const base::ChannelElementPtr& channel : *list) {
      if (channel.get() == m_current) current = static_cast<internal::ChannelElement<T>*>(channel.get());
    }
    FlowStatus result = NoData;
    if (current) {
      result = current->read(sample, copy_old_data);
      if (result == NewData) return NewData;
    }
    for (const base::ChannelElementPtr& channel : *list) {
      if (channel.get() == current) continue;
      const FlowStatus status = static_cast<internal::ChannelElement<T>*>(channel.get())->read(sample, false);
      if (status == NewData) {
        m_current = channel.get();
        return NewData;
      }
      if (status > result) result = status;
    }
    return result;
  }

  const std::type_info& getTypeInfo() const override { return typeid(T); }
};

}  // namespace RTT
