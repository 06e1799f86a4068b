#pragma once

// Plain value records exchanged by the force-control parts: the volumes and bounds that
// supervision and end conditions test, the measured state of one cycle, the result flags of
// a test and the frame of the contact wrench. Metres, radians, newtons, newton-metres,
// seconds; KDL frames, wrenches (force, torque) and twists (linear, angular).

#include <cstdint>

#include <kdl/frames.hpp>

#include "control/fc_xyz_num.h"

namespace Control {

// A box in some frame, or per-axis bounds on a vector quantity.
struct FcBoxVol {
  double x_min = 0.0;
  double x_max = 0.0;
  double y_min = 0.0;
  double y_max = 0.0;
  double z_min = 0.0;
  double z_max = 0.0;
  double time_limit = 0.0;  // the test holds only while the test time is below this
  bool inside = true;       // true: within the bounds; false: outside on every axis
};

struct FcSphereVol {
  double x = 0.0;  // centre
  double y = 0.0;
  double z = 0.0;
  double radius = 0.0;
  double time_limit = 0.0;
  bool inside = true;
};

struct FcCylinderVol {
  double x = 0.0;  // centre of the base disc
  double y = 0.0;
  double z = 0.0;
  double height = 0.0;  // extent along the frame's z axis above the base disc
  double radius = 0.0;
  double time_limit = 0.0;
  bool inside = true;
};

// Orientation bounds; the flag stands before the time limit here.
struct FcOrient {
  double tilt_max = 0.0;  // angle between the z axes of tool and reference frame
  double yaw_max = 0.0;   // magnitude of the yaw of the relative rotation
  bool inside = true;
  double time_limit = 0.0;
};

// Measured state of one cycle: 25 doubles.
struct FcStates {
  KDL::Wrench ft;     // contact wrench in the force frame
  KDL::Frame pose;    // tool centre point in work-object coordinates
  KDL::Twist twist;   // tool velocity, work-object axes
  double time = 0.0;  // elapsed time of the running reference move (-1 in supervision)
};
static_assert(sizeof(FcStates) == 25 * sizeof(double), "FcStates is 25 doubles");

// Result flags of a test set: true where the test holds or is off.
struct FcCondStatus {
  bool pos = false;
  bool orient = false;
  bool line_speed = false;
  bool orient_speed = false;
  bool force = false;
  bool torque = false;
  bool spare = false;
};

// Frame of the contact wrench.
enum FcFrame : int32_t {
  FC_FRAME_WORLD = 0,
  FC_FRAME_WOBJ = 1,
  FC_FRAME_TOOL = 2,
};

}  // namespace Control
