#pragma once

// Binding of peer operations and attributes by name in the configure hooks of the
// streaming components: each helper binds the handle and, when it is not ready (no such
// peer, item or signature), logs `missing` at error level and returns false, so that the
// hook stops at the first failure.

#include <string>

#include <glog/logging.h>
#include <rtt/Attribute.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>

namespace ros_interface {

// The peer `name` of `self`, or of `self`'s peer `via` when given; null when missing.
inline RTT::TaskContext* FindPeer(const RTT::TaskContext* self, const std::string& name, const char* via = nullptr) {
  if (via != nullptr) {
    RTT::TaskContext* hop = self->getPeer(via);
    return hop != nullptr ? hop->getPeer(name) : nullptr;
  }
  return self->getPeer(name);
}

template <class Signature>
bool BindOperation(RTT::TaskContext* peer, const char* operation, RTT::OperationCaller<Signature>& caller,
                   const std::string& missing) {
  RTT::OperationInterfacePart* part = peer != nullptr ? peer->getOperation(operation) : nullptr;
  if (part != nullptr) caller = part;
  if (part != nullptr && caller.ready()) return true;
  LOG(ERROR) << missing;
  return false;
}

template <class T>
bool BindAttribute(RTT::TaskContext* peer, const char* attribute, RTT::Attribute<T>& handle,
                   const std::string& missing) {
  RTT::base::AttributeBase* base = peer != nullptr ? peer->getAttribute(attribute) : nullptr;
  if (base != nullptr) handle = base;
  if (base != nullptr && handle.ready()) return true;
  LOG(ERROR) << missing;
  return false;
}

}  // namespace ros_interface
