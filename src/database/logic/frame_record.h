#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

// Frame and payload records of the teach data. They are parts of byte images exchanged
// with the teach pendant (tool, work object), so their layout is fixed: little-endian,
// 4-byte packing of the doubles behind 32-bit fields.

#pragma pack(push, 4)

// Position of a frame origin [mm].
struct Pos {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};
static_assert(sizeof(Pos) == 24, "Pos is three doubles");

// Orientation: three angles [deg] kept as taught, and the quaternion (q1 scalar part).
struct Orient {
  double a = 0.0;
  double b = 0.0;
  double c = 0.0;
  double q1 = 1.0;
  double q2 = 0.0;
  double q3 = 0.0;
  double q4 = 0.0;
};
static_assert(sizeof(Orient) == 56, "Orient is seven doubles");

// One frame of the teach data ("frame_t" row); default: the identity frame with id 0.
struct CFrame {
  int32_t id = 0;
  double x = 0.0, y = 0.0, z = 0.0;  // origin [mm]
  double a = 0.0, b = 0.0, c = 0.0;  // angles [deg], stored unchanged
  double q1 = 1.0, q2 = 0.0, q3 = 0.0, q4 = 0.0;  // quaternion, q1 scalar part
};
static_assert(sizeof(CFrame) == 84, "CFrame byte image is 84 bytes");
static_assert(offsetof(CFrame, x) == 4 && offsetof(CFrame, a) == 28 && offsetof(CFrame, q1) == 52 &&
                  offsetof(CFrame, q4) == 76,
              "CFrame layout");

// Payload ("load_t" row): mass [kg], centre of gravity [mm], principal axes, inertia.
struct Load {
  int32_t id = 0;
  char name[80] = {};
  double mass = 0.0;
  Pos cog;
  Orient aom;
  double ix = 0.0, iy = 0.0, iz = 0.0;
};
static_assert(sizeof(Load) == 196, "Load byte image is 196 bytes");
static_assert(offsetof(Load, mass) == 84 && offsetof(Load, cog) == 92 && offsetof(Load, aom) == 116 &&
                  offsetof(Load, ix) == 172 && offsetof(Load, iz) == 188,
              "Load layout");

// User frame ("workbench_t" row, a workbench): a named base frame of the cell on which
// work objects are given. Byte image of the pendant's "HMI_SET_WORKBENCH".
struct UserFrame {
  int32_t id = 0;
  char name[80] = {};  // NUL-terminated, at most 79 characters
  CFrame frame;        // pose [mm]; frame.id is the "frame_t" row
};
static_assert(sizeof(UserFrame) == 168, "UserFrame byte image is 168 bytes");
static_assert(offsetof(UserFrame, frame) == 84 && offsetof(UserFrame, frame) + offsetof(CFrame, x) == 88 &&
                  offsetof(UserFrame, frame) + offsetof(CFrame, q4) == 160,
              "UserFrame layout");

#pragma pack(pop)

// The name of the first field of a frame or a load that holds no finite number, or null
// when every field does: the teach data hold numbers only (a NaN or an infinite TCP
// would reach the kinematics of every move with the tool), so the managers refuse such
// a record where it is stored and where it is loaded.
struct NamedReal {
  const char* name;
  double value;
};

inline const char* FirstNonFinite(std::initializer_list<NamedReal> fields) {
  for (const NamedReal& field : fields) {
    if (!std::isfinite(field.value)) return field.name;
  }
  return nullptr;
}

inline const char* NonFiniteField(const CFrame& f) {
  return FirstNonFinite({{"x", f.x}, {"y", f.y}, {"z", f.z}, {"a", f.a}, {"b", f.b}, {"c", f.c}, {"q1", f.q1},
                         {"q2", f.q2}, {"q3", f.q3}, {"q4", f.q4}});
}

inline const char* NonFiniteField(const Load& l) {
  return FirstNonFinite({{"mass", l.mass}, {"x", l.cog.x}, {"y", l.cog.y}, {"z", l.cog.z}, {"a", l.aom.a},
                         {"b", l.aom.b}, {"c", l.aom.c}, {"q1", l.aom.q1}, {"q2", l.aom.q2}, {"q3", l.aom.q3},
                         {"q4", l.aom.q4}, {"ix", l.ix}, {"iy", l.iy}, {"iz", l.iz}});
}
