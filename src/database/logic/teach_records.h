#pragma once

#include <cstdint>

// Records of the teach data (frames, loads, tools, work objects, user frames). Their
// byte images travel unchanged to and from the teach pendant: 32-bit target layout,
// little-endian, doubles at 4-byte alignment.
#pragma pack(push, 4)

// Position of a frame origin [mm].
struct Pos {
  double X = 0.0;
  double Y = 0.0;
  double Z = 0.0;
};
static_assert(sizeof(Pos) == 24, "Pos is three doubles");

// Orientation: three angle values as stored, and the quaternion (Q1 the scalar part).
struct Orient {
  double A = 0.0;
  double B = 0.0;
  double C = 0.0;
  double Q1 = 1.0;
  double Q2 = 0.0;
  double Q3 = 0.0;
  double Q4 = 0.0;
};
static_assert(sizeof(Orient) == 56, "Orient is seven doubles");

// One frame of the teach data (a row of "frame_t"); the default is the identity.
struct CFrame {
  int32_t id = 0;
  double x = 0.0;  // origin [mm]
  double y = 0.0;
  double z = 0.0;
  double a = 0.0;  // angle values, stored and returned unchanged
  double b = 0.0;
  double c = 0.0;
  double q1 = 1.0;  // quaternion, q1 the scalar part
  double q2 = 0.0;
  double q3 = 0.0;
  double q4 = 0.0;
};
static_assert(sizeof(CFrame) == 84, "CFrame byte image is 84 bytes");

// Payload (a row of "load_t").
struct Load {
  int32_t id = 0;
  char name[80] = {0};  // NUL-terminated, at most 79 characters
  double mass = 0.0;    // [kg]
  Pos cog;              // centre of gravity [mm]
  Orient aom;           // axes of the principal moments of inertia
  double ix = 0.0;      // principal moments of inertia [kg m^2]
  double iy = 0.0;
  double iz = 0.0;
};
static_assert(sizeof(Load) == 196, "Load byte image is 196 bytes");

// Tool (a row of "tool_t"): the tool frame given in the flange frame, and its load.
struct Tool {
  int32_t id = 0;
  char name[80] = {0};
  bool rob_hold = true;  // the robot holds the tool (false: stationary tool)
  CFrame frame;
  Load load;
};

// Work object (a row of "wobj_t"), 256 bytes.
struct Wobj {
  int32_t id = 0;
  char name[80] = {0};
  bool rob_hold = false;
  bool movable = false;
  char mec_unit[80] = {0};
  CFrame frame;  // at offset 168
  int32_t wb_id = 0;
};
static_assert(sizeof(Wobj) == 256, "Wobj byte image is 256 bytes");

// User frame (a row of "workbench_t").
struct UserFrame {
  int32_t id = 0;
  char name[80] = {0};
  CFrame frame;
};

#pragma pack(pop)
