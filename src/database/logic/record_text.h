#pragma once

#include <cstddef>
#include <string>

// Texts of the values that the teach-data managers store, and the strict conversions
// of the texts they read back. Both are locale-independent, so a stored table reads the
// same on every controller.
namespace record_text {

// A real as stored: 17 significant digits ("%.17g"), which reads back bit-exact;
// non-finite values as "nan", "-nan", "inf", "-inf".
std::string Real(double value);
// An integer in decimal, "-" for negatives.
std::string Int(int value);
// A flag column: "true" or "false".
inline const char* Flag(bool value) { return value ? "true" : "false"; }

// Strict conversions of a whole column text (a null text fails): an optional sign and
// decimal digits within the 32-bit range; a decimal real (fraction and exponent
// allowed, "nan" and "inf" forms accepted) with nothing before or after it.
bool ParseInt(const char* text, int& out);
bool ParseReal(const char* text, double& out);

// The text of a fixed-size field: its characters up to the first NUL, never more than
// capacity - 1 of them (a field that lacks its NUL is cut, not overrun).
std::string Field(const char* field, std::size_t capacity);
// Copies `text` into a field of `capacity` bytes, cut to capacity - 1 characters, the
// rest zero-filled.
void SetField(char* field, std::size_t capacity, const std::string& text);
// Cuts the text of each field in place as SetField does (cut, zero-filled past it).
template <std::size_t... Capacity>
void CutFields(char (&... fields)[Capacity]) {
  (SetField(fields, Capacity, Field(fields, Capacity)), ...);
}

// The byte of a one-byte flag field as a truth value; safe for images from a client
// whose byte holds any value (0 false, anything else true).
inline bool FlagByte(const void* field) { return *static_cast<const unsigned char*>(field) != 0; }

}  // namespace record_text
