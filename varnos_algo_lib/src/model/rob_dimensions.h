#pragma once

namespace Model {

// Robot arm geometry: six offset vectors [m], in base-frame axes with every joint at 0.
// Offset k (fields Lk(k+1)x/y/z) leads from the origin of segment k of the kinematic chain
// to the origin of the next one; the last offset a robot type uses ends at the flange.
// Offsets 5 and 6 are used by types 1 and 2 only. Plain record, copied by value.
struct RobDimensions {
  double L12x = 0.0, L12y = 0.0, L12z = 0.0;
  double L23x = 0.0, L23y = 0.0, L23z = 0.0;
  double L34x = 0.0, L34y = 0.0, L34z = 0.0;
  double L45x = 0.0, L45y = 0.0, L45z = 0.0;
  double L56x = 0.0, L56y = 0.0, L56z = 0.0;
  double L67x = 0.0, L67y = 0.0, L67z = 0.0;
};
static_assert(sizeof(RobDimensions) == 18 * sizeof(double), "RobDimensions is 18 doubles");

// Robot type code: selects the chain structure, the analytic solver and the type-specific
// singularity and dynamics behaviour. Any other value selects no analytic solver.
enum MechUnitType : int {
  MECH_UNIT_SIX_AXIS = 1,    // six-axis serial arm, joints Z Y Y X Y X
  MECH_UNIT_UR = 2,          // UR-type arm, joints Z X X X Z X
  MECH_UNIT_TRACK = 6,       // robot track: carries the robot, no analytic solver
  MECH_UNIT_HN = 9,          // HN-type arm: prismatic Z, revolute Z Z Z
  MECH_UNIT_TQ = 10,         // TQ-type ball-screw arm: revolute Z Z, prismatic Z, revolute Z
  MECH_UNIT_THREE_AXIS = 11, // three-axis arm, joints Y Y Y
  MECH_UNIT_FOUR_AXIS = 12,  // three-axis arm plus a fourth axis outside the chain
};

}  // namespace Model
