/*
 * Escapes text for a line and restores it, with one table of letter escapes shared by both
 * directions. EscapedForLine asks the table first and writes the remaining control characters in
 * hex. UnescapedFromLine reverses this in a single pass and gives up at the first malformed
 * escape.
 */
#include "util/text/line_text.h"

#include <algorithm>
#include <iterator>

namespace util {
namespace text {

namespace {

// The characters written as a backslash and a letter, and their letters.
constexpr char kLetters[][2] = {{'\\', '\\'}, {'\t', 't'}, {'\n', 'n'}, {'\r', 'r'}};
constexpr char kHex[] = "0123456789abcdef";

// Bytes from 0x80 up do not count as control characters, so UTF-8 text passes through unchanged.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string EscapedForLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto letter = std::find_if(std::begin(kLetters), std::end(kLetters), [c](const char* e) { return e[0] == c; });
    // Tab, newline and carriage return are control characters as well, so the table must be asked
    // before IsControl or they would come out in hex.
    if (letter != std::end(kLetters)) {
      out += '\\';
      out += (*letter)[1];
    } else if (IsControl(static_cast<unsigned char>(c))) {
      out += "\\x";
      // The byte 0x1b gives '1' (0x1b >> 4) and then 'b' (0x1b & 0xf).
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

// `out` must be a different string from `line`, because it is cleared before `line` is read.
bool UnescapedFromLine(const std::string& line, std::string* out) {
  out->clear();
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      out->push_back(line[i]);
      continue;
    }
    if (++i == line.size()) return false;
    const char letter = line[i];
    if (letter == 'x') {
      const int high = i + 1 < line.size() ? HexValue(line[i + 1]) : -1;
      const int low = i + 2 < line.size() ? HexValue(line[i + 2]) : -1;
      if (high < 0 || low < 0) return false;
      out->push_back(static_cast<char>(high * 16 + low));
      // This leaves i on the second digit, and the loop's own step moves past it. For \x1b the
      // byte stored is 1 * 16 + 11 = 27.
      i += 2;
      continue;
    }
    const auto escape =
        std::find_if(std::begin(kLetters), std::end(kLetters), [letter](const char* e) { return e[1] == letter; });
    if (escape == std::end(kLetters)) return false;
    out->push_back((*escape)[0]);
  }
  return true;
}

}  // namespace text
}  // namespace util
