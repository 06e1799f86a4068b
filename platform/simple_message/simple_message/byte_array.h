#pragma once

#include <string>
#include <vector>

#include "simple_message/shared_types.h"

namespace industrial {
namespace simple_serialize {
class SimpleSerialize;
}  // namespace simple_serialize

namespace byte_array {

// The bytes of a message payload. Values are appended at the end (load) and taken from
// the end (unload) or, for frame headers, from the front (unloadFront). Scalars are
// copied in host byte order (little-endian), never swapped.
class ByteArray {
 public:
  // The largest byte array the protocol uses: a whole frame (length prefix, header) of a
  // joint trajectory of 200 points. Loading beyond it fails.
  static constexpr unsigned int kMaxBufferSize = 4 + 12 + 200 * 100 + 4;

  ByteArray() = default;

  void init() {
    m_data.clear();
    m_begin = 0;
  }
  // Replaces the contents with `byte_size` bytes of `buffer`; false (and empty) when
  // that is more than the maximum.
  bool init(const char* buffer, unsigned int byte_size);
  void copyFrom(const ByteArray& other);

  bool load(shared_types::shared_int value) { return load(&value, sizeof(value)); }
  bool load(shared_types::shared_real value) { return load(&value, sizeof(value)); }
  bool load(shared_types::shared_bool value) { return load(&value, sizeof(value)); }
  bool load(simple_serialize::SimpleSerialize& item);
  bool load(const void* bytes, unsigned int byte_size);

  bool unload(shared_types::shared_int& value) { return unload(&value, sizeof(value)); }
  bool unload(shared_types::shared_real& value) { return unload(&value, sizeof(value)); }
  bool unload(shared_types::shared_bool& value);
  bool unload(simple_serialize::SimpleSerialize& item);
  // Takes the last `byte_size` bytes; false (and nothing taken) when fewer are left.
  bool unload(void* bytes, unsigned int byte_size);
  // Takes the first `byte_size` bytes.
  bool unloadFront(void* bytes, unsigned int byte_size);
  bool unloadFront(shared_types::shared_int& value) { return unloadFront(&value, sizeof(value)); }

  unsigned int getBufferSize() const { return static_cast<unsigned int>(m_data.size() - m_begin); }
  unsigned int getMaxBufferSize() const { return kMaxBufferSize; }
  const char* getRawDataPtr() const { return m_data.data() + m_begin; }
  // Capacity for the largest message, so that later loads do not allocate.
  void reserveMax() { m_data.reserve(kMaxBufferSize); }

 private:
  std::vector<char> m_data;
  std::size_t m_begin = 0;  // bytes already taken from the front
};

// A fixed text field of `width` bytes: at most width - 1 characters, NUL-filled. A
// longer text is cut; a read text ends at the first NUL.
bool LoadText(ByteArray* buffer, const std::string& text, unsigned int width);
bool UnloadText(ByteArray* buffer, std::string& text, unsigned int width);
// `text` cut to the characters a field of `width` bytes holds.
std::string FitText(const std::string& text, unsigned int width);

}  // namespace byte_array
}  // namespace industrial
