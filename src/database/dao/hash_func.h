#pragma once

#include <cstdint>
#include <string>

namespace rc {
namespace hash {

// 31-bit string hashes. Each byte counts as a signed 8-bit value (0x80..0xFF are
// -128..-1), arithmetic wraps at 32 bits, the result keeps the low 31 bits. DJBHash
// keys the language's symbol tables, so its values must never change.
uint32_t DJBHash(const std::string& text);
uint32_t BKDRHash(const std::string& text);

}  // namespace hash
}  // namespace rc
