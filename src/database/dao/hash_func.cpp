/*
 * Multiplies a running hash by 33 or 131 and adds each signed byte: DJBHash of "a" is 5381 * 33 +
 * 97 = 177670, BKDRHash of "ab" is 97 * 131 + 98 = 12805.
 */
#include "database/dao/hash_func.h"

namespace rc {
namespace hash {

namespace {
constexpr uint32_t kLow31Bits = 0x7FFFFFFFu;
}  // namespace

uint32_t DJBHash(const std::string& text) {
  uint32_t hash = 5381u;
  for (char c : text) hash = hash * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return hash & kLow31Bits;
}

uint32_t BKDRHash(const std::string& text) {
  uint32_t hash = 0u;
  for (char c : text) hash = hash * 131u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return hash & kLow31Bits;
}

}  // namespace hash
}  // namespace rc
