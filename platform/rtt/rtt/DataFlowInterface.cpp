/*
 * Keeps a component's ports as plain pointers in a list under one mutex, and keeps each port's
 * back pointer to this interface in step with that list. Adding links both ways, removal or
 * replacement unlinks, and the destructor cuts the links of the ports that remain. Event ports are
 * also pointed at the owner's engine.
 */
#include "rtt/DataFlowInterface.hpp"

#include <algorithm>

#include "rtt/Logger.hpp"
#include "rtt/TaskContext.hpp"

namespace RTT {

DataFlowInterface::DataFlowInterface(TaskContext* owner) : m_owner(owner) {}

DataFlowInterface::~DataFlowInterface() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (base::PortInterface* port : m_ports) {
    // A port may have been given to another interface or engine since, so each link is cleared
    // only while it still leads here.
    if (port->getInterface() == this) port->setInterface(nullptr);
    if (auto* input = dynamic_cast<base::InputPortInterface*>(port)) {
      if (m_owner && input->getEventTarget() == m_owner->engine()) input->setEventTarget(nullptr);
    }
  }
}

base::PortInterface& DataFlowInterface::addPort(const std::string& name, base::PortInterface& port) {
  port.setName(name);
  return addPort(port);
}

base::PortInterface& DataFlowInterface::addPort(base::PortInterface& port) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_ports.begin(); it != m_ports.end(); ++it) {
    if ((*it)->getName() != port.getName()) continue;
    // Adding the same port again just moves it to the end of the list, with no warning and no
    // unlinking.
    if (*it != &port) {
      log(Logger::Warning) << "Port '" << port.getName() << "' replaces a port of the same name" << endlog();
      if ((*it)->getInterface() == this) (*it)->setInterface(nullptr);
    }
    m_ports.erase(it);
    break;
  }
  m_ports.push_back(&port);
  port.setInterface(this);
  return port;
}

base::InputPortInterface& DataFlowInterface::addEventPort(const std::string& name, base::InputPortInterface& port) {
  port.setName(name);
  return addEventPort(port);
}

base::InputPortInterface& DataFlowInterface::addEventPort(base::InputPortInterface& port) {
  // addPort takes and releases m_mutex itself; holding it here as well would deadlock, as it is
  // not recursive.
  addPort(port);
  if (m_owner) port.setEventTarget(m_owner->engine());
  return port;
}

void DataFlowInterface::removePort(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_ports.begin(); it != m_ports.end(); ++it) {
    if ((*it)->getName() != name) continue;
    if ((*it)->getInterface() == this) (*it)->setInterface(nullptr);
    m_ports.erase(it);
    return;
  }
}

void DataFlowInterface::forgetPort(base::PortInterface* port) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Matches by address, not name, and writes nothing back to the port, which is being destroyed.
  m_ports.erase(std::remove(m_ports.begin(), m_ports.end(), port), m_ports.end());
}

DataFlowInterface::Ports DataFlowInterface::getPorts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Returns a copy, so the caller can walk it without the lock.
  return m_ports;
}

DataFlowInterface::PortNames DataFlowInterface::getPortNames() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  PortNames names;
  for (const base::PortInterface* port : m_ports) names.push_back(port->getName());
  return names;
}

base::PortInterface* DataFlowInterface::getPort(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (base::PortInterface* port : m_ports) {
    if (port->getName() == name) return port;
  }
  return nullptr;
}

}  // namespace RTT
