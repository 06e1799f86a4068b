#pragma once

#include "rtt/base/InputPortInterface.hpp"
#include "rtt/base/PortInterface.hpp"

namespace RTT {
namespace base {

class OutputPortInterface : public PortInterface {
 public:
  explicit OutputPortInterface(const std::string& name, bool keep_last_written_value = true);
  ~OutputPortInterface() override;

  // Connects this output to `input`; every connection has storage of its own.
  virtual bool createConnection(InputPortInterface& input, ConnPolicy const& policy = ConnPolicy());

  bool keepsLastWrittenValue() const { return m_keep_last; }
  void keepLastWrittenValue(bool keep) { m_keep_last = keep; }

 protected:
  // A new connection's storage, shaped by the data sample when one was given.
  virtual ChannelElementPtr buildChannel(InputPortInterface& input, ConnPolicy const& policy) = 0;

 private:
  bool m_keep_last;
};

}  // namespace base
}  // namespace RTT
