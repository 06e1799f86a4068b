#pragma once

#include <memory>

#include "rtt/types/TypeInfo.hpp"

namespace RTT {
namespace types {

// Registry of type descriptions. Registration has no effect (see TypeInfo).
class TypeInfoRepository {
 public:
  typedef std::shared_ptr<TypeInfoRepository> shared_ptr;
  static shared_ptr Instance();
  // Takes ownership of `type` and discards it; true.
  bool addType(TypeInfo* type);
};

TypeInfoRepository::shared_ptr Types();

}  // namespace types
}  // namespace RTT
