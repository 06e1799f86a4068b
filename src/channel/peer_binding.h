#pragma once

// Binding of peer operations and attributes by name in a configure hook, with the
// failure logged under the component's name ("[<component>] <missing>" at error level):
// the binding of util::helper, which leaves a handle that cannot be bound unbound and
// returns false, so that the hook can stop at the first failure. A peer that does not
// exist counts like a missing item. Peers on a path: util::helper::PeerAt.

#include <string>

#include "util/helper/peer_binding.h"

namespace channel {

using util::helper::PeerAt;

inline std::string NotReadyText(const char* component, const std::string& missing) {
  return std::string("[") + component + "] " + missing;
}

template <class Signature>
bool BindOperation(const char* component, RTT::TaskContext* peer, const char* operation,
                   RTT::OperationCaller<Signature>& caller, const std::string& missing) {
  return util::helper::BindOperationOrLog(caller, peer, operation, NotReadyText(component, missing));
}

template <class T>
bool BindAttribute(const char* component, RTT::TaskContext* peer, const char* attribute, RTT::Attribute<T>& handle,
                   const std::string& missing) {
  return util::helper::BindAttributeOrLog(handle, peer, attribute, NotReadyText(component, missing));
}

}  // namespace channel
