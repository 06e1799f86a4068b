// Byte and string built-ins of the robot language (declared in util/common_function.h).
#include <stdexcept>
#include <string>

#include <boost/lexical_cast.hpp>

#include "util/common_function.h"

namespace {

constexpr const char* kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";

// Value of a digit in a base up to 16; -1 for anything else.
int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  // Rejects digits too large for the base, such as '8' in octal; the -1 of a non-digit passes
  // through.
  return value < base ? value : -1;
}

}  // namespace

// Peels digits off the low end, bits_per_digit at a time: 10 with 3 bits gives 2, then 1, and
// width 3 pads "12" to "012". Zero still yields one digit, longer results are not cut, and a
// negative value is shown by its unsigned bit pattern. bits_per_digit must be 1 to 5, the range
// kDigits covers.
std::string ToUnsignedString(int value, int bits_per_digit, int width) {
  const unsigned mask = (1u << bits_per_digit) - 1u;
  unsigned rest = static_cast<unsigned>(value);
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[rest & mask]);
    rest >>= bits_per_digit;
  } while (rest != 0);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// An unknown format leaves `out` as it was, and the result is 0 for every format.
int ByteToStr(unsigned char value, int format, std::string& out) {
  switch (format) {
    case kByteDecimal:
      out = std::to_string(static_cast<int>(value));
      break;
    case kByteHex:
      out = ToUnsignedString(value, 4, 2);
      break;
    case kByteOctal:
      out = ToUnsignedString(value, 3, 3);
      break;
    case kByteBinary:
      out = ToUnsignedString(value, 1, 8);
      break;
    case kByteChar:
      out = std::string(1, static_cast<char>(value));
      break;
    default:
      break;
  }
  return 0;
}

// `out` is written only on success.
int StrToByte(const std::string& text, int format, unsigned char& out) {
  int value = -1;
  switch (format) {
    case kByteDecimal:
      try {
        // lexical_cast takes the whole text or throws, so blanks around the number are refused.
        value = boost::lexical_cast<int>(text);
      } catch (const boost::bad_lexical_cast&) {
        return -1;
      }
      if (value < 0 || value > 255) return -1;
      break;
    case kByteHex:
    case kByteOctal: {
      const int base = format == kByteHex ? 16 : 8;
      const size_t max_digits = format == kByteHex ? 2 : 3;
      if (text.empty() || text.size() > max_digits) return -1;
      value = 0;
      for (char c : text) {
        const int digit = DigitValue(c, base);
        if (digit < 0) return -1;
        // Hex "1f" gives 1, then 1 * 16 + 15 = 31.
        value = value * base + digit;
      }
      if (value > 255) return -1;  // three octal digits beginning 4..7
      break;
    }
    case kByteBinary:
      if (text.size() != 8) return -1;
      value = 0;
      for (char c : text) {
        if (c != '0' && c != '1') return -1;
        value = value * 2 + (c - '0');
      }
      break;
    case kByteChar:
      if (text.size() != 1) return -1;
      value = static_cast<unsigned char>(text[0]);
      break;
    default:
      return -1;
  }
  out = static_cast<unsigned char>(value);
  return 0;
}

// Positions count from 1 and length + 1 means none found: in "ab1" the first character in the set
// "0123456789" is at 3, and the first outside it at 1.
int StrFind(const std::string& text, const std::string& charset, int start, bool in_set) {
  const int length = static_cast<int>(text.size());
  if (start < 1 || start > length) return length + 1;
  for (int k = start; k <= length; ++k) {
    const bool member = charset.find(text[k - 1]) != std::string::npos;
    if (member == in_set) return k;
  }
  return length + 1;
}

int StrMap(const std::string& text, const std::string& from, const std::string& to, std::string& out) {
  if (from.size() != to.size()) return -1;
  out = text;
  // Each character is looked up once, so mapping "ab" to "ba" swaps the two; if `from` repeats a
  // character, its first place decides.
  for (char& c : out) {
    const size_t j = from.find(c);
    if (j != std::string::npos) c = to[j];
  }
  return 0;
}

int StrMatch(const std::string& text, int start, const std::string& pattern) {
  const int length = static_cast<int>(text.size());
  if (start < 1) return length + 1;  // no position before the first
  const size_t found = text.find(pattern, static_cast<size_t>(start - 1));
  return found == std::string::npos ? length + 1 : static_cast<int>(found) + 1;
}

bool StrMemb(const std::string& text, int position, const std::string& charset) {
  // Throws rather than answering false, so a bad position is not mistaken for a character outside
  // the set.
  if (position < 1 || position > static_cast<int>(text.size())) {
    throw std::out_of_range("StrMemb: position " + std::to_string(position) + " outside the text");
  }
  return charset.find(text[position - 1]) != std::string::npos;
}
