/*
 * Hands out one process-wide repository, which keeps none of the descriptions given to it.
 */
#include "rtt/types/Types.hpp"

namespace RTT {
namespace types {

TypeInfoRepository::shared_ptr TypeInfoRepository::Instance() {
  static shared_ptr instance = std::make_shared<TypeInfoRepository>();
  return instance;
}

bool TypeInfoRepository::addType(TypeInfo* type) {
  // The object must come from new, and the caller's pointer is dangling afterwards.
  delete type;
  return true;
}

TypeInfoRepository::shared_ptr Types() { return TypeInfoRepository::Instance(); }

}  // namespace types
}  // namespace RTT
