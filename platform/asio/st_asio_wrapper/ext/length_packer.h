#pragma once

// Length-prefixed framing: a frame is a 2-byte big-endian length that counts itself,
// then the body. A frame is at least 2 and at most 65535 bytes long.

#include <cstdint>
#include <list>
#include <string>

#include "st_asio_wrapper/ext/packer.h"

namespace st_asio_wrapper {
namespace ext {

constexpr std::size_t kLengthHeadBytes = 2;
constexpr std::size_t kMaxLengthFrame = 65535;

class packer : public i_packer {
 public:
  // False, with "pack msg error: length exceeded the ST_ASIO_MSG_BUFFER_SIZE!", for a
  // body longer than 65533 bytes.
  bool pack_msg(const std::string& body, std::string& out) override;
};

// A length field below 2 is a framing error: the stream cannot be resynchronised, so
// everything buffered is dropped and the link should close (as a link does on an unpack
// error unless told to keep it).
// A frame of exactly 2 bytes (empty body) is consumed without producing a message. Bytes
// of an incomplete frame wait for the rest.
class unpacker : public i_unpacker {
 public:
  void reset() override { m_buf.clear(); }
  bool parse_msg(const char* data, std::size_t n, std::list<std::string>& out) override;
  std::size_t buffered() const { return m_buf.size(); }

 private:
  std::string m_buf;
};

}  // namespace ext
}  // namespace st_asio_wrapper
