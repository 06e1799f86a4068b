#pragma once

// Bit ranges and edge flags of I/O images that hold one point per element (0/1 bytes or
// bools), and single bits of packed byte buffers (point i is bit i % 8 of byte i / 8, as
// bus frames carry them). A range first..last of at most kMaxRangeBits points packs into
// an int, bit 0 being the range's first point.

#include <cstddef>
#include <cstdint>

namespace util {
namespace bits {

constexpr int kMaxRangeBits = 32;

// Whether first..last is a range of at most kMaxRangeBits points inside 0..size - 1.
inline bool ValidRange(int first, int last, long size) {
  return first >= 0 && first <= last && last < size && last - first < kMaxRangeBits;
}

// Points first..last of `points` packed into an int; the range must be valid.
template <class Points>
int PackRange(const Points& points, int first, int last) {
  uint32_t value = 0;
  for (int i = first; i <= last; ++i) value |= static_cast<uint32_t>(points[i] != 0) << (i - first);
  return static_cast<int>(value);
}

// Points first..last of `points` from the low bits of `value`; the range must be valid.
template <class Points>
void UnpackRange(Points& points, int value, int first, int last) {
  const uint32_t bits = static_cast<uint32_t>(value);
  for (int i = first; i <= last; ++i) points[i] = static_cast<typename Points::value_type>((bits >> (i - first)) & 1u);
}

inline bool PackedBit(const uint8_t* bytes, std::size_t i) { return ((bytes[i / 8] >> (i % 8)) & 1u) != 0; }
inline void SetPackedBit(uint8_t* bytes, std::size_t i) { bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] | (1u << (i % 8))); }

// Test-and-clear of flag `i`.
template <class Flags>
bool TakeFlag(Flags& flags, std::size_t i) {
  if (!flags[i]) return false;
  flags[i] = 0;
  return true;
}

// The edge flag `i` of a point whose level goes from `was` to `now`: set when it rises,
// kept while it stays high (until taken), cleared while it is low. A falling-edge flag
// is the same of the inverted levels: FollowEdge(!was, !now, falling, i).
template <class Flags>
void FollowEdge(bool was, bool now, Flags& flags, std::size_t i) {
  if (now && !was) {
    flags[i] = 1;
  } else if (!now) {
    flags[i] = 0;
  }
}

// A rising edge latched in flag `i` until taken, whatever the point does afterwards.
template <class Flags>
void LatchRisingEdge(bool was, bool now, Flags& flags, std::size_t i) {
  if (now && !was) flags[i] = 1;
}

// Both edge latches of point `i` going from `was` to `now`, each held until taken: a
// pulse that rose and fell between two readers' looks still reports its rise (and its
// fall). An edge latch is held while the point keeps its level too: FollowEdge's flag is
// the latch with the point at its new level.
template <class Flags>
void LatchEdges(bool was, bool now, Flags& rising, Flags& falling, std::size_t i) {
  LatchRisingEdge(was, now, rising, i);
  LatchRisingEdge(!was, !now, falling, i);
}

// Test-and-clear of the rising latch, else of the falling one: one change a call.
template <class Flags>
bool TakeChange(Flags& rising, Flags& falling, std::size_t i) {
  return TakeFlag(rising, i) || TakeFlag(falling, i);
}

}  // namespace bits
}  // namespace util
