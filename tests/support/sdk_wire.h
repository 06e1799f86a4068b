#pragma once

// SDK request frames as a client writes them, from the wire table: u16 length (6 +
// payload), u16 request id, u32 command code, payload; little-endian.

#include <cstdint>
#include <string>

namespace varnos {
namespace test {

// A frame with the given length field, whatever the payload's size (for broken frames).
inline std::string SdkFrame(unsigned length, unsigned id, uint32_t code, const std::string& payload = std::string()) {
  std::string f = {static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
                   static_cast<char>(id & 0xFF), static_cast<char>((id >> 8) & 0xFF)};
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<char>((code >> (8 * i)) & 0xFF));
  return f + payload;
}

inline std::string SdkRequest(unsigned id, uint32_t code, const std::string& payload = std::string()) {
  return SdkFrame(static_cast<unsigned>(payload.size()) + 6, id, code, payload);
}

// The little-endian u16 at `at`.
inline unsigned SdkU16(const char* at) {
  return static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[1]) << 8;
}

}  // namespace test
}  // namespace varnos
