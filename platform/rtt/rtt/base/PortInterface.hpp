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
  // The current connections, held for reading while this object lives. Any thread; two
  // atomic increments, no lock: a changed list is freed only after every reader that may
  // still see it is done.
  class ChannelsView {
   public:
    explicit ChannelsView(const PortInterface& port)
        : m_port(port), m_epoch(port.m_epoch.load() & 1) {
      m_port.m_readers[m_epoch].fetch_add(1);
      m_list = m_port.m_list.load();
    }
    ~ChannelsView() { m_port.m_readers[m_epoch].fetch_sub(1); }
    const ChannelList& operator*() const { return *m_list; }
    const ChannelList* operator->() const { return m_list; }

   private:
    ChannelsView(const ChannelsView&) = delete;
    ChannelsView& operator=(const ChannelsView&) = delete;
    const PortInterface& m_port;
    const int m_epoch;
    const ChannelList* m_list;
  };

  // Connection bookkeeping, under the connection lock.
  void addChannel(const ChannelElementPtr& channel);
  void removeChannel(const ChannelElementBase* channel);
  static void unlinkChannel(const ChannelElementPtr& channel);
  // The list as the connection lock's holder sees it (copied before changes).
  ChannelList channelsLocked() const { return *m_list.load(); }

  friend class OutputPortInterface;
  friend class InputPortInterface;

 private:
  PortInterface(const PortInterface&) = delete;
  PortInterface& operator=(const PortInterface&) = delete;

  std::string m_name;
  std::string m_description;
  // Publishes `next` and frees the previous list once no reader can see it any more.
  void replaceList(const ChannelList* next);

  DataFlowInterface* m_interface = nullptr;
  std::atomic<const ChannelList*> m_list;
  mutable std::atomic<int> m_readers[2] = {{0}, {0}};
  std::atomic<int> m_epoch{0};
};

}  // namespace base
}  // namespace RTT
