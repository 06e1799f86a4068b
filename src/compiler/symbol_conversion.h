#pragma once

// Value conversions of the robot language, shared by assignment and compound arithmetic.

#include <cstddef>
#include <cstdint>

class SymbolRecord;

namespace symbol_conversion {

constexpr double kBoolEps = 1e-7;              // |x| above this converts to true
constexpr std::size_t kMaxAssignedText = 1024;  // characters kept by a string assignment

// Truncation toward zero; outside the 32-bit range (or NaN): INT32_MIN.
int32_t DoubleToInt(double v);
// Truncation to a signed 16-bit value (outside: -32768), then its low eight bits.
uint8_t DoubleToByte(double v);
bool DoubleToBool(double v);
// Number, bool or (bound) signal value of a scalar record as a double.
bool ReadNumber(const SymbolRecord& r, double& out);
// Value of a digital or group signal record; false when not bound.
bool ReadSignalInt(const SymbolRecord& r, int32_t& out);

}  // namespace symbol_conversion
