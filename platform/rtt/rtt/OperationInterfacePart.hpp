#pragma once

#include <memory>
#include <string>
#include <typeinfo>

#include "rtt/internal/OperationImpl.hpp"

namespace RTT {

// An operation as a service lists it: name, description and the implementation that
// OperationCaller binds to.
class OperationInterfacePart {
 public:
  virtual ~OperationInterfacePart() = default;
  virtual const std::string& getName() const = 0;
  virtual const std::string& getDescription() const = 0;
  virtual const std::type_info& getSignature() const = 0;
  // Null while the operation calls nothing.
  virtual std::shared_ptr<internal::OperationImplBase> getImplementation() const = 0;
};

}  // namespace RTT
