#pragma once

// Binding of a peer's operations and attributes by name in a configure hook: a missing
// peer, operation or attribute logs `not_ready` at error level and fails.

#include <initializer_list>
#include <string>

#include <glog/logging.h>
#include <rtt/Attribute.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>

namespace util {
namespace rtt {

template <typename Sig>
bool BindOperation(RTT::OperationCaller<Sig>& caller, RTT::TaskContext* peer, const char* operation,
                   const std::string& not_ready) {
  if (peer != nullptr && peer->getOperation(operation) != nullptr) caller = peer->getOperation(operation);
  if (!caller.ready()) {
    LOG(ERROR) << not_ready;
    return false;
  }
  return true;
}

template <typename T>
bool BindAttribute(RTT::Attribute<T>& attribute, RTT::TaskContext* peer, const char* name,
                   const std::string& not_ready) {
  if (peer != nullptr) attribute = peer->getAttribute(name);
  if (!attribute.ready()) {
    LOG(ERROR) << not_ready;
    return false;
  }
  return true;
}

// A peer of a peer: `path` names the components from `from` on; null where one is missing.
inline RTT::TaskContext* PeerAt(RTT::TaskContext* from, std::initializer_list<const char*> path) {
  for (const char* name : path) {
    if (from == nullptr) return nullptr;
    from = from->getPeer(name);
  }
  return from;
}

}  // namespace rtt
}  // namespace util
