/*
 * Keeps a component's operations and attributes in two vectors, searched linearly by name under
 * one mutex. The service owns the stored objects through unique_ptr and hands out raw pointers to
 * them. The lock covers the lookup, not later use of the pointer, so a pointer is valid until its
 * entry is removed, replaced or destroyed with the service.
 */
#include "rtt/Service.hpp"

#include "rtt/Logger.hpp"
#include "rtt/TaskContext.hpp"

namespace RTT {

Service::Service(const std::string& name, TaskContext* owner) : m_name(name), m_owner(owner) {}

Service::~Service() = default;

// A service without an owner reports under its own name.
std::string Service::ownerName() const { return m_owner ? m_owner->getName() : m_name; }

ExecutionEngine* Service::ownerEngine() const { return m_owner ? m_owner->engine() : nullptr; }

// Takes ownership of `op`. A replacement keeps the old one's place in the order and destroys the
// old object, so references returned by an earlier addOperation dangle. Callers already bound
// still hold the old implementation.
void Service::store(const std::string& name, OperationInterfacePart* op) {
  std::unique_ptr<OperationInterfacePart> owned(op);
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& existing : m_operations) {
    if (existing->getName() != name) continue;
    log(Logger::Warning) << "Operation '" << name << "' of '" << ownerName() << "' is replaced" << endlog();
    existing = std::move(owned);
    return;
  }
  m_operations.push_back(std::move(owned));
}

OperationInterfacePart* Service::getOperation(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& op : m_operations) {
    if (op->getName() == name) return op.get();
  }
  return nullptr;
}

// Takes no lock itself: getOperation locks m_mutex, which is not recursive.
bool Service::hasOperation(const std::string& name) const { return getOperation(name) != nullptr; }

Service::names_t Service::getOperationNames() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  names_t names;
  for (const auto& op : m_operations) names.push_back(op->getName());
  return names;
}

void Service::removeOperation(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_operations.begin(); it != m_operations.end(); ++it) {
    if ((*it)->getName() == name) {
      m_operations.erase(it);
      return;
    }
  }
}

// Takes ownership of `attr` even on failure: for a duplicate name, `owned` deletes it on return.
// Unlike operations, an existing attribute is never replaced.
bool Service::storeAttribute(base::AttributeBase* attr) {
  std::unique_ptr<base::AttributeBase> owned(attr);
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& existing : m_attributes) {
    if (existing->getName() == attr->getName()) {
      log(Logger::Error) << "Attribute '" << attr->getName() << "' of '" << ownerName() << "' already exists"
                         << endlog();
      return false;
    }
  }
  m_attributes.push_back(std::move(owned));
  return true;
}

base::AttributeBase* Service::getAttribute(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& attr : m_attributes) {
    if (attr->getName() == name) return attr.get();
  }
  return nullptr;
}

bool Service::hasAttribute(const std::string& name) const { return getAttribute(name) != nullptr; }

Service::names_t Service::getAttributeNames() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  names_t names;
  for (const auto& attr : m_attributes) names.push_back(attr->getName());
  return names;
}

void Service::removeAttribute(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_attributes.begin(); it != m_attributes.end(); ++it) {
    if ((*it)->getName() == name) {
      m_attributes.erase(it);
      return;
    }
  }
}

}  // namespace RTT
