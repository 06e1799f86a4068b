#pragma once

// Binding of peer operations and attributes by name in a configure hook: each helper
// binds the handle, tests it and, when it is not ready (no such peer, item or signature),
// logs `missing` at error level and returns false, so that the hook can stop at the
// first failure. A peer that does not exist counts like a missing item.

#include <string>

#include <rtt/Attribute.hpp>
#include <rtt/Logger.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>

namespace channel {

inline void LogNotReady(const char* component, const std::string& missing) {
  RTT::Logger::In in(component);
  RTT::log(RTT::Logger::Error) << missing << RTT::endlog();
}

// The peer `name` of `self`, or of `self`'s peer `via` when `via` is given; null when
// either is missing.
inline RTT::TaskContext* FindPeer(RTT::TaskContext* self, const std::string& name, const char* via = nullptr) {
  if (via) {
    RTT::TaskContext* hop = self->getPeer(via);
    return hop ? hop->getPeer(name) : nullptr;
  }
  return self->getPeer(name);
}

template <class Signature>
bool BindOperation(const char* component, RTT::TaskContext* peer, const char* operation,
                   RTT::OperationCaller<Signature>& caller, const std::string& missing) {
  RTT::OperationInterfacePart* part = peer ? peer->getOperation(operation) : nullptr;
  if (part) caller = part;
  if (part && caller.ready()) return true;
  LogNotReady(component, missing);
  return false;
}

template <class T>
bool BindAttribute(const char* component, RTT::TaskContext* peer, const char* attribute, RTT::Attribute<T>& handle,
                   const std::string& missing) {
  RTT::base::AttributeBase* base = peer ? peer->getAttribute(attribute) : nullptr;
  if (base) handle = base;
  if (base && handle.ready()) return true;
  LogNotReady(component, missing);
  return false;
}

}  // namespace channel
