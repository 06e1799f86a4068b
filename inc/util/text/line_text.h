#pragma once

#include <string>

// Text written into a line of a line-based file that other programs read line by line (a
// record or a "name value" a line): a control character in it would end the line or
// begin a forged one, or move a terminal's cursor when the line is shown. Each is written
// after a backslash instead: backslash, tab, newline and carriage return as \\, \t, \n and
// \r, every other control character (below 0x20, and 0x7f) as \x and two hex digits.

namespace util {
namespace text {

std::string EscapedForLine(const std::string& text);

// The text EscapedForLine wrote: false (`out` undefined) for a backslash followed by
// anything else than what it writes.
bool UnescapedFromLine(const std::string& line, std::string* out);

}  // namespace text
}  // namespace util
