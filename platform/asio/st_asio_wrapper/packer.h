#pragma once

// Message framing of a connection: a packer turns one message into the bytes sent, an
// unpacker cuts the received byte stream back into messages.

#include <cstddef>
#include <list>
#include <string>

namespace st_asio_wrapper {

// Largest number of bytes one packed message may take, and the receive buffer's size:
// a packed message holds at most kMsgBufferSize - 1 bytes.
constexpr std::size_t kMsgBufferSize = 65536;
constexpr std::size_t kMaxPackedMsgSize = kMsgBufferSize - 1;

class i_packer {
 public:
  virtual ~i_packer() {}
  // The bytes to send for `msg`; false (logged) when it cannot be packed.
  virtual bool pack_msg(const std::string& msg, std::string& packed) = 0;
};

class i_unpacker {
 public:
  virtual ~i_unpacker() {}
  // Takes the next received bytes and appends each completed message to `msgs`; false
  // when the stream cannot be framed (the connection is then of no further use).
  virtual bool parse_msg(const char* data, std::size_t size, std::list<std::string>& msgs) = 0;
  // Forgets any partly received message.
  virtual void reset() = 0;
  // Bytes the unpacker can take before it must have completed a message.
  virtual std::size_t free_space() const = 0;
};

namespace ext {

// Messages framed as prefix + data + suffix. The suffix should not be empty: it is what
// ends a message.
class prefix_suffix_packer : public i_packer {
 public:
  void prefix_suffix(const std::string& prefix, const std::string& suffix);
  const std::string& prefix() const { return m_prefix; }
  const std::string& suffix() const { return m_suffix; }
  bool pack_msg(const std::string& msg, std::string& packed) override;

 private:
  std::string m_prefix;
  std::string m_suffix = "\r";
};

// Scans the stream byte for byte for the suffix (so data may hold any byte, NUL
// included); the bytes before it, less the prefix, are one message. A stream that holds
// kMaxPackedMsgSize bytes without a complete message cannot be framed.
class prefix_suffix_unpacker : public i_unpacker {
 public:
  void prefix_suffix(const std::string& prefix, const std::string& suffix);
  bool parse_msg(const char* data, std::size_t size, std::list<std::string>& msgs) override;
  void reset() override;
  std::size_t free_space() const override;

 private:
  std::string m_prefix;
  std::string m_suffix = "\r";
  std::string m_buffer;
  std::size_t m_scanned = 0;  // bytes of m_buffer known to hold no suffix start
};

}  // namespace ext
}  // namespace st_asio_wrapper
