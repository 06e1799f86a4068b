#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "rtt/Logger.hpp"
#include "rtt/OperationInterfacePart.hpp"
#include "rtt/internal/OperationImpl.hpp"

namespace RTT {

template <class Signature>
class OperationCaller;

// Calls an operation of a component, bound by name:
//   m_caller = peer->getOperation("Name");  if (!m_caller.ready()) ...
// call() runs ClientThread operations in the calling thread; OwnThread operations in the
// owner's step (the caller waits; when no step picks the call up within the owner's
// message time-out, an error is logged and the default value returned; the call itself
// allocates nothing). send() copies the arguments into a queued message (one allocation)
// and returns at once: OwnThread operations then run in the owner's step, ClientThread
// ones on the process's global engine thread, in the order sent. An unbound caller
// returns the default value (R()) and logs one error.
// The binding needs the same argument types; the result type must match too, except
// that an arithmetic result converts to an arithmetic caller result.
template <class R, class... Args>
class OperationCaller<R(Args...)> {
 public:
  typedef R Signature(Args...);

  OperationCaller() = default;
  explicit OperationCaller(const std::string& name, ExecutionEngine* = 0) : m_name(name) {}
  OperationCaller(OperationInterfacePart* part) { bind(part); }  // NOLINT: RTT-style implicit binding
  OperationCaller(OperationInterfacePart* part, ExecutionEngine*) { bind(part); }

  OperationCaller& operator=(OperationInterfacePart* part) {
    bind(part);
    return *this;
  }

  bool ready() const { return m_exact || m_converting; }
  const std::string& getName() const { return m_name; }
  // Accepted for source compatibility: the caller's engine plays no part here.
  void setCaller(ExecutionEngine*) {}
  void disconnect() {
    m_exact.reset();
    m_converting.reset();
  }

  R operator()(Args... args) { return call(std::forward<Args>(args)...); }

  R call(Args... args) {
    if (m_exact) return m_exact->call(std::forward<Args>(args)...);
    if (m_converting) return convert(std::is_arithmetic<R>(), std::forward<Args>(args)...);
    warnUnbound();
    return internal::DefaultValue<R>::get();
  }

  void send(Args... args) {
    if (m_exact) {
      m_exact->send(std::forward<Args>(args)...);
    } else if (m_converting) {
      m_converting->send(std::forward<Args>(args)...);
    } else {
      warnUnbound();
    }
  }

 private:
  void bind(OperationInterfacePart* part) {
    m_exact.reset();
    m_converting.reset();
    m_warned = false;
    if (!part) {
      log(Logger::Error) << "Assigning OperationCaller from null part." << endlog();
      return;
    }
    if (m_name.empty()) m_name = part->getName();
    std::shared_ptr<internal::OperationImplBase> impl = part->getImplementation();
    if (!impl) {
      log(Logger::Error) << "OperationCaller '" << m_name << "': operation '" << part->getName()
                         << "' calls nothing" << endlog();
      return;
    }
    m_exact = std::dynamic_pointer_cast<internal::OperationImpl<R(Args...)>>(impl);
    if (m_exact) return;
    if (std::is_arithmetic<R>::value) {
      auto by_args = std::dynamic_pointer_cast<internal::OperationArgs<Args...>>(impl);
      if (by_args && by_args->resultIsArithmetic()) {
        m_converting = by_args;
        return;
      }
    }
    log(Logger::Error) << "OperationCaller '" << m_name << "': the signature of operation '" << part->getName()
                       << "' does not match" << endlog();
  }

  R convert(std::true_type, Args... args) {
    return static_cast<R>(m_converting->callArithmetic(std::forward<Args>(args)...));
  }
  R convert(std::false_type, Args... args) { return internal::DefaultValue<R>::get(); }

  void warnUnbound() {
    if (m_warned) return;
    m_warned = true;
    log(Logger::Error) << "OperationCaller '" << m_name << "' called but not bound to an operation" << endlog();
  }

  std::string m_name;
  std::shared_ptr<internal::OperationImpl<R(Args...)>> m_exact;
  std::shared_ptr<internal::OperationArgs<Args...>> m_converting;
  bool m_warned = false;
};

}  // namespace RTT
