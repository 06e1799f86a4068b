#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "rtt/base/InputPortInterface.hpp"
#include "rtt/base/PortInterface.hpp"

namespace RTT {

class TaskContext;

// The ports a component publishes, by name. The component does not own them (they are
// usually its members); a port destroyed first removes itself.
class DataFlowInterface {
 public:
  typedef std::vector<base::PortInterface*> Ports;
  typedef std::vector<std::string> PortNames;

  explicit DataFlowInterface(TaskContext* owner = 0);
  ~DataFlowInterface();

  // Publishes `port` under `name` (the port takes that name); a port of the same name is
  // replaced.
  base::PortInterface& addPort(const std::string& name, base::PortInterface& port);
  base::PortInterface& addPort(base::PortInterface& port);
  // As addPort; a sample arriving on the port also triggers the owner's activity (no
  // extra effect on a periodic activity).
  base::InputPortInterface& addEventPort(const std::string& name, base::InputPortInterface& port);
  base::InputPortInterface& addEventPort(base::InputPortInterface& port);

  void removePort(const std::string& name);
  Ports getPorts() const;
  PortNames getPortNames() const;
  // Null when there is no port of that name.
  base::PortInterface* getPort(const std::string& name) const;
  TaskContext* getOwner() const { return m_owner; }

  // Called by a port being destroyed.
  void forgetPort(base::PortInterface* port);

 private:
  DataFlowInterface(const DataFlowInterface&) = delete;
  DataFlowInterface& operator=(const DataFlowInterface&) = delete;

  TaskContext* const m_owner;
  mutable std::mutex m_mutex;
  Ports m_ports;
};

}  // namespace RTT
