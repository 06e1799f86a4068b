/*
 * Turns numbers and fixed-size text fields into column text and back. Real and ParseReal form a
 * round trip through to_chars and from_chars; the parsers write `out` only on success, so a failed
 * call leaves the caller's value alone.
 */
#include "database/logic/record_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace record_text {

std::string Real(double value) {
  // Non-finite values are spelled out here because the NaN text of to_chars can differ between
  // libraries.
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The longest result has 24 characters (sign, 17 digits, point, "e-308"), so to_chars cannot run
  // out of room. 0.1 becomes "0.10000000000000001".
  char buffer[40];
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 17);
  return std::string(buffer, r.ptr);
}

std::string Int(int value) { return std::to_string(value); }

bool ParseInt(const char* text, int& out) {
  if (text == nullptr) return false;
  const char* first = text;
  if (*first == '+') ++first;  // from_chars takes only '-'
  // Without the last test "+-5" would be read as -5, since from_chars takes the minus itself.
  if (*first == '\0' || *first == '+' || (*first == '-' && first != text)) return false;
  const char* last = first + std::strlen(first);
  int value = 0;
  const std::from_chars_result r = std::from_chars(first, last, value, 10);
  // The error code catches "2147483648", which is out of range; the end pointer catches leftovers
  // such as "12x".
  if (r.ec != std::errc() || r.ptr != last) return false;
  out = value;
  return true;
}

bool ParseReal(const char* text, double& out) {
  if (text == nullptr) return false;
  const char* first = text;
  if (*first == '+') ++first;
  if (*first == '\0' || *first == '+' || (*first == '-' && first != text)) return false;
  const char* last = first + std::strlen(first);
  double value = 0.0;
  const std::from_chars_result r = std::from_chars(first, last, value, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != last) return false;
  out = value;
  return true;
}

std::string Field(const char* field, std::size_t capacity) {
  if (capacity == 0) return std::string();
  // The last byte is left out of the search and the result, so a full field of 80 yields 79
  // characters.
  const void* nul = std::memchr(field, '\0', capacity - 1);
  const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : capacity - 1;
  return std::string(field, length);
}

void SetField(char* field, std::size_t capacity, const std::string& text) {
  if (capacity == 0) return;
  std::memset(field, 0, capacity);
  std::memcpy(field, text.data(), text.size() < capacity - 1 ? text.size() : capacity - 1);
}

}  // namespace record_text
