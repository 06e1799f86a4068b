#pragma once

// Turning texts into framed byte strings and received bytes back into texts.
//
// The prefix/suffix framing: a message on the wire is prefix + text + suffix, with no
// length field; the receiver cuts the byte stream after each suffix. Texts are bytes
// (no character set conversion). A framed message is at most kMaxFrameBytes long.
// Packers and unpackers may be re-configured from any thread while a link uses them.

#include <list>
#include <mutex>
#include <string>

#include "st_asio_wrapper/base.h"

namespace st_asio_wrapper {
namespace ext {

class i_packer {
 public:
  virtual ~i_packer() = default;
  // The framed form of `text` in `out`; false (out unchanged, an error logged) when it
  // cannot be framed.
  virtual bool pack_msg(const std::string& text, std::string& out) = 0;
};

class i_unpacker {
 public:
  virtual ~i_unpacker() = default;
  // Drops buffered partial data (a new connection begins).
  virtual void reset() = 0;
  // Takes `n` received bytes and appends every message they complete to `out`, in order.
  // False when the bytes held a framing error: the unusable data is dropped and the
  // unpacker goes on with the next frame, so a caller may keep the link or close it.
  virtual bool parse_msg(const char* data, std::size_t n, std::list<std::string>& out) = 0;
};

// Both framing parts of one link.
class prefix_suffix_framing {
 public:
  explicit prefix_suffix_framing(const std::string& prefix = std::string(), const std::string& suffix = "\n")
      : m_prefix(prefix), m_suffix(suffix) {}
  void prefix_suffix(const std::string& prefix, const std::string& suffix);
  std::string prefix() const;
  std::string suffix() const;

 protected:
  mutable std::mutex m_config_mutex;
  std::string m_prefix;
  std::string m_suffix;
};

class prefix_suffix_packer : public i_packer, public prefix_suffix_framing {
 public:
  using prefix_suffix_framing::prefix_suffix_framing;
  // False, with "pack msg error: length exceeded the ST_ASIO_MSG_BUFFER_SIZE!", when the
  // framed text would be longer than kMaxFrameBytes.
  bool pack_msg(const std::string& text, std::string& out) override;
};

// Errors: a run of kMaxFrameBytes bytes without a suffix (the bytes up to the next suffix
// are discarded), a frame that does not begin with the prefix (that frame is discarded),
// and any data while the suffix is empty (nothing can be delimited; all is discarded).
// Holds at most kMaxFrameBytes of partial data between calls.
class prefix_suffix_unpacker : public i_unpacker, public prefix_suffix_framing {
 public:
  using prefix_suffix_framing::prefix_suffix_framing;
  void reset() override;
  bool parse_msg(const char* data, std::size_t n, std::list<std::string>& out) override;

 private:
  // Partial frame (normal) or, while skipping, the last bytes that may begin a suffix.
  std::string m_buf;
  std::size_t m_scan_from = 0;  // the suffix cannot end before this offset of m_buf
  bool m_skipping = false;      // discarding an over-long frame up to its suffix
};

}  // namespace ext
}  // namespace st_asio_wrapper
