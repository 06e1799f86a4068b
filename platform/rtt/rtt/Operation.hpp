/*
 * Binds a name and documentation to a callable and exposes it through OperationInterfacePart. The
 * calls() overloads all end in one that wraps a std::function in an OperationImpl, together with
 * the thread choice and the owner's engine. An OperationCaller later fetches that implementation
 * through getImplementation() and shares ownership of it.
 */
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "rtt/ExecutionEngine.hpp"
#include "rtt/OperationInterfacePart.hpp"
#include "rtt/base/OperationBase.hpp"
#include "rtt/internal/OperationImpl.hpp"

namespace RTT {

template <class Signature>
class Operation;

// An operation of signature R(Args...) offered by a component (see Service::addOperation).
template <class R, class... Args>
class Operation<R(Args...)> : public OperationInterfacePart {
 public:
  typedef R Signature(Args...);

  explicit Operation(const std::string& name, const std::string& owner_name = "", ExecutionEngine* owner = 0)
      : m_name(name), m_owner_name(owner_name), m_owner(owner) {}

  // Delegates first, because calls() copies the name, owner name and engine into the
  // implementation.
  template <class Func, class Obj>
  Operation(const std::string& name, Func func, Obj obj, ExecutionThread thread = ClientThread,
            const std::string& owner_name = "", ExecutionEngine* owner = 0)
      : Operation(name, owner_name, owner) {
    calls(func, obj, thread);
  }

  Operation& doc(const std::string& description) {
    m_description = description;
    return *this;
  }
  // Argument names and descriptions (documentation only).
  Operation& arg(const std::string& name, const std::string& description) {
    m_args.push_back({name, description});
    return *this;
  }

  // Member function `func` of `obj`; virtual functions dispatch virtually.
  template <class Func, class Obj>
  Operation& calls(Func func, Obj obj, ExecutionThread thread = ClientThread) {
    // The lambda holds copies of `func` and `obj`. When `obj` is a raw pointer, the object must
    // outlive every caller bound to this operation.
    return calls(std::function<R(Args...)>([func, obj](Args... args) -> R {
                   return (obj->*func)(std::forward<Args>(args)...);
                 }),
                 thread);
  }
  Operation& calls(std::function<R(Args...)> function, ExecutionThread thread = ClientThread) {
    // Each call builds a new implementation instead of changing the old one. A caller bound
    // earlier shares ownership of the old one and keeps running it until it is bound again.
    m_impl = std::make_shared<internal::OperationImpl<R(Args...)>>(m_name, m_owner_name, std::move(function), thread,
                                                                   m_owner);
    return *this;
  }

  const std::string& getName() const override { return m_name; }
  const std::string& getDescription() const override { return m_description; }
  const std::type_info& getSignature() const override { return typeid(R(Args...)); }
  std::shared_ptr<internal::OperationImplBase> getImplementation() const override { return m_impl; }

 private:
  std::string m_name;
  std::string m_owner_name;
  ExecutionEngine* m_owner;
  std::string m_description;
  std::vector<std::pair<std::string, std::string>> m_args;
  std::shared_ptr<internal::OperationImpl<R(Args...)>> m_impl;
};

}  // namespace RTT
