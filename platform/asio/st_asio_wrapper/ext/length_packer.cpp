/*
 * Converts between message bodies and length-prefixed frames. pack_msg builds one frame; parse_msg
 * adds received bytes to m_buf, cuts off the complete frames and leaves the rest for the next
 * call.
 */
#include "st_asio_wrapper/ext/length_packer.h"

#include <glog/logging.h>

namespace st_asio_wrapper {
namespace ext {

bool packer::pack_msg(const std::string& body, std::string& out) {
  const std::size_t total = body.size() + kLengthHeadBytes;
  if (total > kMaxLengthFrame) {
    LOG(ERROR) << "pack msg error: length exceeded the ST_ASIO_MSG_BUFFER_SIZE!";
    return false;
  }
  out.clear();
  out.reserve(total);
  // A 300-byte body gives a total of 302 (0x012e), written as 0x01 and 0x2e.
  out.push_back(static_cast<char>(total >> 8));
  out.push_back(static_cast<char>(total & 0xff));
  out.append(body);
  return true;
}

bool unpacker::parse_msg(const char* data, std::size_t n, std::list<std::string>& out) {
  m_buf.append(data, n);
  std::size_t at = 0;
  while (m_buf.size() - at >= kLengthHeadBytes) {
    const std::size_t length = (static_cast<uint8_t>(m_buf[at]) << 8) | static_cast<uint8_t>(m_buf[at + 1]);
    // A length of 0 would never move `at` forward and the loop would not end. Messages cut before
    // the bad field stay in `out`.
    if (length < kLengthHeadBytes) {
      LOG(ERROR) << "can not unpack msg: length field " << length << " below " << kLengthHeadBytes;
      m_buf.clear();
      return false;
    }
    if (m_buf.size() - at < length) break;
    if (length > kLengthHeadBytes) out.emplace_back(m_buf, at + kLengthHeadBytes, length - kLengthHeadBytes);
    at += length;
  }
  m_buf.erase(0, at);
  return true;
}

}  // namespace ext
}  // namespace st_asio_wrapper
