/*
 * Keeps a message's bytes in a buffer that grows at the end and can be consumed from either side.
 * unload takes from the end, so values come back in the reverse order of loading, while
 * unloadFront advances m_begin and reads them in loading order. The raw-byte calls check sizes
 * before changing anything, so a refused one leaves the contents alone. The text helpers store
 * strings as fixed-width fields on top of these calls.
 */
#include "simple_message/byte_array.h"

#include <algorithm>
#include <cstring>

#include "simple_message/simple_serialize.h"

namespace industrial {
namespace byte_array {

bool ByteArray::init(const char* buffer, unsigned int byte_size) {
  init();
  if (byte_size > kMaxBufferSize) return false;
  m_data.assign(buffer, buffer + byte_size);
  return true;
}

void ByteArray::copyFrom(const ByteArray& other) {
  m_data.assign(other.getRawDataPtr(), other.getRawDataPtr() + other.getBufferSize());
  // The copied range now starts the storage, so the read position returns to 0.
  m_begin = 0;
}

bool ByteArray::load(simple_serialize::SimpleSerialize& item) { return item.load(this); }

bool ByteArray::load(const void* bytes, unsigned int byte_size) {
  if (getBufferSize() + byte_size > kMaxBufferSize) return false;
  const char* p = static_cast<const char*>(bytes);
  m_data.insert(m_data.end(), p, p + byte_size);
  return true;
}

bool ByteArray::unload(shared_types::shared_bool& value) {
  unsigned char byte = 0;
  if (!unload(&byte, 1)) return false;
  // Any non-zero byte counts as true; on failure above, `value` keeps what it had.
  value = byte != 0;
  return true;
}

bool ByteArray::unload(simple_serialize::SimpleSerialize& item) { return item.unload(this); }

bool ByteArray::unload(void* bytes, unsigned int byte_size) {
  if (getBufferSize() < byte_size) return false;
  // With 10 bytes stored, unloading 4 copies bytes 6 to 9 and cuts the storage to 6.
  const std::size_t from = m_data.size() - byte_size;
  std::memcpy(bytes, m_data.data() + from, byte_size);
  m_data.resize(from);
  return true;
}

bool ByteArray::unloadFront(void* bytes, unsigned int byte_size) {
  if (getBufferSize() < byte_size) return false;
  std::memcpy(bytes, m_data.data() + m_begin, byte_size);
  m_begin += byte_size;
  return true;
}

std::string FitText(const std::string& text, unsigned int width) {
  // Stops at the first NUL or at width - 1, leaving room for a terminator: "abcdef" in width 5
  // becomes "abcd". Without a NUL, find gives the largest value and the width decides.
  const std::size_t end = std::min<std::size_t>(text.find('\0'), width > 0 ? width - 1 : 0);
  return text.substr(0, end);
}

bool LoadText(ByteArray* buffer, const std::string& text, unsigned int width) {
  // Zero-filled, so the text is padded and the field takes `width` bytes whatever its length.
  char field[256] = {};
  if (width > sizeof(field)) return false;
  const std::string fitted = FitText(text, width);
  std::memcpy(field, fitted.data(), fitted.size());
  return buffer->load(field, width);
}

bool UnloadText(ByteArray* buffer, std::string& text, unsigned int width) {
  char field[256];
  if (width == 0 || width > sizeof(field) || !buffer->unload(field, width)) return false;
  // Forces an end within the field, since the received bytes may hold no NUL and assign would run
  // past it.
  field[width - 1] = '\0';
  text.assign(field);
  return true;
}

}  // namespace byte_array
}  // namespace industrial
