#pragma once

// Binding a peer's operations and attributes by name in a configure hook: a missing one
// (or a missing peer) is logged as "<member> is not ready" and the binding fails.

#include <glog/logging.h>

#include <rtt/Attribute.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>

namespace util {
namespace helper {

template <typename Sig>
bool BindOperation(RTT::OperationCaller<Sig>& caller, RTT::TaskContext* peer, const char* operation,
                   const char* member) {
  if (peer != nullptr) caller = peer->getOperation(operation);
  if (!caller.ready()) {
    LOG(ERROR) << member << " is not ready";
    return false;
  }
  return true;
}

template <typename T>
bool BindAttribute(RTT::Attribute<T>& attribute, RTT::TaskContext* peer, const char* name, const char* member) {
  if (peer != nullptr) attribute = peer->getAttribute(name);
  if (!attribute.ready()) {
    LOG(ERROR) << member << " is not ready";
    return false;
  }
  return true;
}

}  // namespace helper
}  // namespace util
