#pragma once

#include <cstdint>

namespace Model {

// Arm configuration: picks one of the joint solutions of a Cartesian pose. Travels with
// taught positions, trajectories and motion commands (stored and exchanged as bytes).
struct ConfData {
  int32_t cf1 = 0;  // quarter-turn index of the first configuration joint (joint 1 on six-axis arms)
  int32_t cf4 = 0;  // quarter-turn index of the second configuration joint (joint 4 on six-axis arms)
  int32_t cf6 = 0;  // quarter-turn index of the third configuration joint (joint 6 on six-axis arms)
  int32_t cfx = 0;  // branch bits; each robot type defines its own
};
static_assert(sizeof(ConfData) == 16, "ConfData is four 32-bit integers");

inline bool operator==(const ConfData& a, const ConfData& b) {
  return a.cf1 == b.cf1 && a.cf4 == b.cf4 && a.cf6 == b.cf6 && a.cfx == b.cfx;
}
inline bool operator!=(const ConfData& a, const ConfData& b) { return !(a == b); }

// Arm configuration with a quarter-turn index per joint. Solvers that do not judge a joint
// leave its index untouched.
struct ConfDataNew {
  int32_t cfx = 0;  // branch bits, as in ConfData
  int32_t cf1 = 0;
  int32_t cf2 = 0;
  int32_t cf3 = 0;
  int32_t cf4 = 0;
  int32_t cf5 = 0;
  int32_t cf6 = 0;
};
static_assert(sizeof(ConfDataNew) == 28, "ConfDataNew is seven 32-bit integers");

inline bool operator==(const ConfDataNew& a, const ConfDataNew& b) {
  return a.cfx == b.cfx && a.cf1 == b.cf1 && a.cf2 == b.cf2 && a.cf3 == b.cf3 &&
         a.cf4 == b.cf4 && a.cf5 == b.cf5 && a.cf6 == b.cf6;
}
inline bool operator!=(const ConfDataNew& a, const ConfDataNew& b) { return !(a == b); }

}  // namespace Model
