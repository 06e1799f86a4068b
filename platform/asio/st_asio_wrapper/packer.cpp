/*
 * Builds prefix/suffix frames and cuts a received stream back into messages. parse_msg collects
 * bytes in m_buffer, checks the prefix before searching for the suffix, and keeps an unfinished
 * frame for the next call. After it returns false the buffer has not been cut, so reset must come
 * before any further use.
 */
#include "st_asio_wrapper/packer.h"

#include <glog/logging.h>

namespace st_asio_wrapper {
namespace ext {

void prefix_suffix_packer::prefix_suffix(const std::string& prefix, const std::string& suffix) {
  m_prefix = prefix;
  m_suffix = suffix;
}

bool prefix_suffix_packer::pack_msg(const std::string& msg, std::string& packed) {
  const std::size_t size = m_prefix.size() + msg.size() + m_suffix.size();
  if (size > kMaxPackedMsgSize) {
    LOG(ERROR) << "pack msg error: length exceeded the ST_ASIO_MSG_BUFFER_SIZE!";
    return false;
  }
  packed.clear();
  packed.reserve(size);
  packed.append(m_prefix).append(msg).append(m_suffix);
  return true;
}

void prefix_suffix_unpacker::prefix_suffix(const std::string& prefix, const std::string& suffix) {
  m_prefix = prefix;
  m_suffix = suffix;
  // Buffered bytes and m_scanned belong to the old framing and would be misread under the new one.
  reset();
}

void prefix_suffix_unpacker::reset() {
  m_buffer.clear();
  m_scanned = 0;
}

std::size_t prefix_suffix_unpacker::free_space() const {
  // The comparison keeps the unsigned subtraction from wrapping. After a successful parse_msg at
  // least 2 bytes are free.
  return m_buffer.size() >= kMsgBufferSize ? 0 : kMsgBufferSize - m_buffer.size();
}

bool prefix_suffix_unpacker::parse_msg(const char* data, std::size_t size, std::list<std::string>& msgs) {
  m_buffer.append(data, size);
  const std::size_t head = m_prefix.size();
  std::size_t begin = 0;
  for (;;) {
    // Fewer bytes cannot be a whole frame. Passing this check also means the prefix can be
    // compared in full and the body size below cannot go negative.
    if (m_buffer.size() - begin < head + m_suffix.size()) break;
    if (m_buffer.compare(begin, head, m_prefix) != 0) return false;
    const std::size_t from = begin + head + m_scanned;
    const std::size_t end = m_suffix.empty() ? std::string::npos : m_buffer.find(m_suffix, from);
    if (end == std::string::npos) {
      // Resume the next scan where a suffix could still start.
      const std::size_t tail = m_suffix.empty() ? 0 : m_suffix.size() - 1;
      const std::size_t body = m_buffer.size() - begin - head;
      // Counted from the end of the prefix. With a 1-byte prefix, a 2-byte suffix and 10 bytes
      // buffered, body is 9 and m_scanned 8, so the next search starts at offset 9.
      m_scanned = body > tail ? body - tail : 0;
      break;
    }
    if (end + m_suffix.size() - begin > kMaxPackedMsgSize) return false;
    msgs.emplace_back(m_buffer, begin + head, end - begin - head);
    begin = end + m_suffix.size();
    m_scanned = 0;
  }
  m_buffer.erase(0, begin);
  // What remains still lacks at least one byte of its suffix, so a remainder of 65535 bytes could
  // only end above the limit.
  return m_buffer.size() < kMaxPackedMsgSize;
}

}  // namespace ext
}  // namespace st_asio_wrapper
