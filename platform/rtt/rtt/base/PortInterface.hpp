#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <typeinfo>

#include "rtt/ConnPolicy.hpp"
#include "rtt/base/ChannelElementBase.hpp"

namespace RTT {

class DataFlowInterface;

namespace base {

// A named data port. Connections are made, listed and removed here (configuration time,
// under one process-wide connection lock); the typed ports read and write through a
// snapshot of their connection list without taking that lock.
class PortInterface {
 public:
  explicit PortInterface(const std::string& name);
  virtual ~PortInterface();

  const std::string& getName() const { return m_name; }
  bool setName(const std::string& name);
  PortInterface& doc(const std::string& description);
  const std::string& getDescription() const { return m_description; }

  // True while at least one connection exists.
  virtual bool connected() const;
  // Removes every connection of this port (the other ends see them gone).
  virtual void disconnect();
  // Removes the connection to `port`; false when there is none.
  virtual bool disconnect(PortInterface* port);

  // Connects an output and an input port of the same data type, from either end. A
  // connection between the same two ports is replaced. Without a policy the input
  // port's default policy is used.
  virtual bool connectTo(PortInterface* other, ConnPolicy const& policy);
  virtual bool connectTo(PortInterface* other);

  virtual const std::type_info& getTypeInfo() const = 0;
  virtual bool isLocal() const { return true; }

  DataFlowInterface* getInterface() const { return m_interface; }
  void setInterface(DataFlowInterface* iface) { m_interface = iface; }

 protected:
  // The current connections; safe to iterate from any thread.
  std::shared_ptr<const ChannelList> channels() const { return std::atomic_load(&m_channels); }

  // Connection bookkeeping, under the connection lock.
  void addChannel(const ChannelElementPtr& channel);
  void removeChannel(const ChannelElementBase* channel);
  static void unlinkChannel(const ChannelElementPtr& channel);

  friend class OutputPortInterface;
  friend class InputPortInterface;

 private:
  PortInterface(const PortInterface&) = delete;
  PortInterface& operator=(const PortInterface&) = delete;

  std::string m_name;
  std::string m_description;
  DataFlowInterface* m_interface = nullptr;
  std::shared_ptr<const ChannelList> m_channels;
};

}  // namespace base
}  // namespace RTT
