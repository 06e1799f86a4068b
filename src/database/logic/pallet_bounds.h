#pragma once

// What a pallet may hold, and how many pallets there may be: pallets ("pallet_conf_t")
// and material pallets ("material_pallet_conf_t") alike. Every point of a pallet becomes
// two robtargets of 144 bytes among the language's system symbols (its place point and its
// approach point), and every add, update or removal builds them all again beside the ones
// in use. kMaxPoints (a full stack of 50 layers of 10 x 10) takes 1.4 MB a pallet, so the
// symbols of kMaxPallets pallets of each kind stay within 46 MB together.

#include <cstddef>
#include <cstdint>

namespace pallet_bounds {

constexpr int64_t kMaxPoints = 5000;
constexpr std::size_t kMaxPallets = 16;
constexpr int32_t kMaxLayers = 50;

// The points of a grid of `columns` x `rows` x `layers`, each count checked before they
// are multiplied, so that no product can overflow: -1 when the grid would hold more than
// kMaxPoints, 0 when a count is below 1 (a grid without points).
inline int64_t GridPoints(int32_t columns, int32_t rows, int32_t layers) {
  if (columns < 1 || rows < 1 || layers < 1) return 0;
  if (columns > kMaxPoints || rows > kMaxPoints || layers > kMaxPoints) return -1;
  const int64_t points = int64_t{columns} * rows * layers;  // at most kMaxPoints^3 < 2^63
  return points <= kMaxPoints ? points : -1;
}

}  // namespace pallet_bounds
