#pragma once

// Binding a peer's operations and attributes by name in a configure hook: a missing one
// (or a missing peer) is logged as "<member> is not ready", or with a text of its own, and
// the binding fails.

#include <string>

#include <glog/logging.h>

#include <rtt/Attribute.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>

namespace util {
namespace helper {

// Binds `caller`; when it is not ready logs `failure` at error level and returns false.
template <typename Sig>
bool BindOperationOrLog(RTT::OperationCaller<Sig>& caller, RTT::TaskContext* peer, const char* operation,
                        const std::string& failure) {
  RTT::OperationInterfacePart* part = peer != nullptr ? peer->getOperation(operation) : nullptr;
  if (part != nullptr) {
    caller = part;
  } else {
    caller.disconnect();
  }
  if (!caller.ready()) {
    LOG(ERROR) << failure;
    return false;
  }
  return true;
}

template <typename Sig>
bool BindOperation(RTT::OperationCaller<Sig>& caller, RTT::TaskContext* peer, const char* operation,
                   const char* member) {
  return BindOperationOrLog(caller, peer, operation, std::string(member) + " is not ready");
}

// Binds `attribute`; when it is not ready logs `failure` at error level and returns false.
template <typename T>
bool BindAttributeOrLog(RTT::Attribute<T>& attribute, RTT::TaskContext* peer, const char* name,
                        const std::string& failure) {
  RTT::base::AttributeBase* base = peer != nullptr ? peer->getAttribute(name) : nullptr;
  if (base != nullptr) {
    attribute = base;
  } else {
    attribute = RTT::Attribute<T>();
  }
  if (!attribute.ready()) {
    LOG(ERROR) << failure;
    return false;
  }
  return true;
}

template <typename T>
bool BindAttribute(RTT::Attribute<T>& attribute, RTT::TaskContext* peer, const char* name, const char* member) {
  return BindAttributeOrLog(attribute, peer, name, std::string(member) + " is not ready");
}

// The component reached from `from` through the peers named in `path`, in order:
// PeerAt(c, "MotionTask", "TaskManager") is the peer "TaskManager" of c's peer
// "MotionTask". Null when `from` or any peer on the way is missing.
template <typename... Names>
RTT::TaskContext* PeerAt(RTT::TaskContext* from, const Names&... path) {
  ((from = from != nullptr ? from->getPeer(path) : nullptr), ...);
  return from;
}

// The peer `name` of `self`'s peer `via`; null when either is missing.
inline RTT::TaskContext* PeerOfPeer(RTT::TaskContext* self, const char* via, const std::string& name) {
  return PeerAt(self, via, name);
}

// The peer `name` of `self`, else the peer `name` of `self`'s peer `via`; null when
// neither exists.
inline RTT::TaskContext* OwnOrPeerOf(RTT::TaskContext* self, const std::string& name, const char* via) {
  RTT::TaskContext* own = PeerAt(self, name);
  return own != nullptr ? own : PeerAt(self, via, name);
}

// Connects `own` with the port `port` of `peer` (either direction; the input side's
// default policy); true when `own` is connected afterwards.
inline bool ConnectToPeerPort(RTT::base::PortInterface& own, RTT::TaskContext* peer, const char* port) {
  RTT::base::PortInterface* other = peer != nullptr ? peer->getPort(port) : nullptr;
  if (other != nullptr) own.connectTo(other);
  return own.connected();
}

// The peer `name` of `self`, else the peer `name` of `self`'s peer "RobotController" (the
// robot unit is a peer of the controller); null when neither exists.
inline RTT::TaskContext* OwnOrControllerPeer(RTT::TaskContext* self, const std::string& name) {
  return OwnOrPeerOf(self, name, "RobotController");
}

}  // namespace helper
}  // namespace util
