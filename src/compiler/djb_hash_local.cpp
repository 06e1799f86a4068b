// String hashes of the language's symbol tables (until the database layer's land).
#include "database/dao/hash_func.h"

namespace rc {
namespace hash {

uint32_t DJBHash(const std::string& text) {
  uint32_t h = 5381u;
  for (char c : text) h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return h & 0x7FFFFFFFu;
}

}  // namespace hash
}  // namespace rc
