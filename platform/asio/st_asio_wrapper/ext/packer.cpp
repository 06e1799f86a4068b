/*
 * Frames texts between a prefix and a suffix and cuts received bytes back into texts. The
 * configuration is guarded by m_config_mutex, while the unpacker's buffer state is not, so calls
 * to parse_msg and reset must not overlap. parse_msg carries a partial frame from call to call and
 * resumes its suffix search where the last one stopped.
 */
#include "st_asio_wrapper/ext/packer.h"

#include <algorithm>

#include <glog/logging.h>

namespace st_asio_wrapper {
namespace ext {

void prefix_suffix_framing::prefix_suffix(const std::string& prefix, const std::string& suffix) {
  // Both strings change under one lock, so a concurrent pack_msg or parse_msg sees a matching
  // pair.
  std::lock_guard<std::mutex> lock(m_config_mutex);
  m_prefix = prefix;
  m_suffix = suffix;
}

std::string prefix_suffix_framing::prefix() const {
  std::lock_guard<std::mutex> lock(m_config_mutex);
  return m_prefix;
}

std::string prefix_suffix_framing::suffix() const {
  std::lock_guard<std::mutex> lock(m_config_mutex);
  return m_suffix;
}

bool prefix_suffix_packer::pack_msg(const std::string& text, std::string& out) {
  std::lock_guard<std::mutex> lock(m_config_mutex);
  const std::size_t size = m_prefix.size() + text.size() + m_suffix.size();
  if (size > kMaxFrameBytes) {
    LOG(ERROR) << "pack msg error: length exceeded the ST_ASIO_MSG_BUFFER_SIZE!";
    return false;
  }
  out.clear();
  out.reserve(size);
  out.append(m_prefix).append(text).append(m_suffix);
  return true;
}

void prefix_suffix_unpacker::reset() {
  m_buf.clear();
  m_scan_from = 0;
  m_skipping = false;
}

bool prefix_suffix_unpacker::parse_msg(const char* data, std::size_t n, std::list<std::string>& out) {
  // Working on copies keeps the lock short and holds the framing constant for the whole call, even
  // if it is re-configured meanwhile.
  std::string prefix, suffix;
  {
    std::lock_guard<std::mutex> lock(m_config_mutex);
    prefix = m_prefix;
    suffix = m_suffix;
  }
  // An empty suffix would be found at every position without consuming a byte, so the loop below
  // would never end.
  if (suffix.empty()) {
    reset();
    if (n == 0) return true;
    LOG(ERROR) << "can not unpack msg: no suffix to delimit messages";
    return false;
  }
  bool ok = true;
  m_buf.append(data, n);
  std::size_t begin = 0;  // start of the unconsumed part of m_buf
  for (;;) {
    const std::size_t end = m_buf.find(suffix, std::max(begin, m_scan_from));
    if (end == std::string::npos) break;
    const std::size_t frame_end = end + suffix.size();
    if (m_skipping) {
      m_skipping = false;  // the over-long frame ends here
    } else if (frame_end - begin > kMaxFrameBytes) {
      LOG(ERROR) << "can not unpack msg: " << (frame_end - begin) << " bytes without a suffix";
      ok = false;
    } else if (end - begin < prefix.size() || m_buf.compare(begin, prefix.size(), prefix) != 0) {
      LOG(ERROR) << "can not unpack msg: frame without its prefix";
      ok = false;
    } else {
      out.emplace_back(m_buf, begin + prefix.size(), end - begin - prefix.size());
    }
    begin = frame_end;
    m_scan_from = frame_end;
  }
  m_buf.erase(0, begin);
  // The last suffix.size() - 1 bytes may begin a suffix that is still arriving. With 10 bytes left
  // and a 2-byte suffix, the next search starts at offset 9.
  m_scan_from = m_buf.size() >= suffix.size() ? m_buf.size() - suffix.size() + 1 : 0;
  if (m_buf.size() >= kMaxFrameBytes || (m_skipping && m_buf.size() >= suffix.size())) {
    // No suffix can end this frame within the limit: drop it, keeping only what may be
    // the beginning of its suffix, and discard up to that suffix.
    if (!m_skipping) {
      LOG(ERROR) << "can not unpack msg: " << m_buf.size() << " bytes without a suffix";
      // Reported only on entering the skip; later calls that merely discard more of the same frame
      // return true.
      ok = false;
    }
    m_skipping = true;
    // For a 3-byte suffix the last 2 bytes stay, so a suffix split between two calls is still
    // found.
    m_buf.erase(0, m_buf.size() - (suffix.size() - 1));
    m_scan_from = 0;
  }
  return ok;
}

}  // namespace ext
}  // namespace st_asio_wrapper
