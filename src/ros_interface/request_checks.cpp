/*
 * Decides whether the numbers and kind fields of a client's request can be used, without changing
 * the request. The WellFormed overloads look at the request alone and rely on finiteness tests
 * that turn away NaN and infinity; a trajectory goes point by point through the overload for a
 * single point. WithinRange is a separate step that needs the arm model and compares joint targets
 * with its limits.
 */
#include "ros_interface/request_checks.h"

#include <algorithm>
#include <cmath>

#include "channel/robot/robot.h"
#include "model/robot_model.h"
#include "planning/path_sampler.h"
#include "ros_interface/trajectory_segment.h"

namespace request_checks {
namespace {

bool Finite(const industrial::joint_data::JointData& joints) {
  // All slots are tested, so a NaN in one the arm has no joint for still refuses the request.
  for (int i = 0; i < industrial::joint_data::JointData::kMaxNumJoints; ++i) {
    if (!std::isfinite(joints.getJoint(i))) return false;
  }
  return true;
}

template <class Array>
bool Finite(const Array& values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Counted as a joint-space program move counts its target; written as "not inside" so
// that NaN counts as outside.
bool Inside(double q, double lower, double upper) {
  const double tol = Planning::PathSamplerNew::kJointLimitTol;
  // Both comparisons are strict, so a value exactly tol inside a limit still counts as outside.
  return q > lower + tol && q < upper - tol;
}

bool FiniteNumbers(const industrial::joint_traj_pt::JointTrajPt& point) {
  return Finite(point.getJointPosition()) && std::isfinite(point.getVelocity()) && std::isfinite(point.getDuration());
}

}  // namespace

bool WellFormed(const industrial::joint_traj_pt::JointTrajPt& point) {
  return FiniteNumbers(point) && point.getDuration() <= TrajectorySegment::kMaxDuration;
}

bool WellFormed(const industrial::joint_traj_pt_full::JointTrajPtFull& point) {
  return std::isfinite(point.getTime()) && Finite(point.getPositions()) && Finite(point.getVelocities()) &&
         Finite(point.getAccelerations());
}

bool WellFormed(const industrial::joint_traj::JointTraj& trajectory) {
  // An empty trajectory passes, as no point can fail.
  for (int i = 0; i < trajectory.size(); ++i) {
    if (!WellFormed(trajectory.point(i))) return false;
  }
  return true;
}

bool WellFormed(const industrial::cartesian_offset::CartesianOffset& offset) {
  constexpr int kLastAxis = 2;        // z
  constexpr int kLastOffsetKind = 1;  // rotation about the axis
  const int frame = offset.GetCoordType(), axis = offset.GetCoordAxis(), kind = offset.GetOffsetType();
  // The frame test treats the constants from kFrameWorld to kFrameWobj as one unbroken range. Axis
  // 2 with kind 1 passes, axis 3 or kind 2 does not. Offset and speed need only be finite; their
  // size is not limited here.
  return frame >= Robot::kFrameWorld && frame <= Robot::kFrameWobj && axis >= 0 && axis <= kLastAxis && kind >= 0 &&
         kind <= kLastOffsetKind && std::isfinite(offset.GetOffsetValue()) && std::isfinite(offset.GetVelocity());
}

bool WellFormed(const industrial::joint_ptp_message::JointPTPMessage& request) {
  using industrial::joint_ptp_message::JointPTPMessage;
  switch (request.targetKind()) {
    case JointPTPMessage::kJointTarget:
      return FiniteNumbers(request.jointTarget());  // its duration is not used
    case JointPTPMessage::kCartesianTarget: {
      const industrial::cartesian_traj_pt::CartesianTrajPt& target = request.cartesianTarget();
      return Finite(target.GetCartesianPos()) && Finite(target.GetOrient()) &&
             std::isfinite(target.GetVelocityRatio());
    }
    default:
      return false;
  }
}

bool WithinRange(const industrial::joint_data::JointData& target, Model::MechUnitModel& arm, unsigned joints,
                 unsigned& joint) {
  constexpr unsigned kValues = industrial::joint_data::JointData::kMaxNumJoints;
  // The smallest count wins, so i stays within the model, the request and the array: 6 arm joints
  // with `joints` 4 give n = 4. `joint` is written only on failure.
  const unsigned n = std::min({arm.GetJointNum(), joints, kValues});
  for (unsigned i = 0; i < n; ++i) {
    if (!Inside(target.getJoint(static_cast<int>(i)), arm.m_lower_limits.q(i), arm.m_upper_limits.q(i))) {
      joint = i;
      return false;
    }
  }
#ifndef VARNOS_SIX_AXIS
  // Holds when more values are asked for than the model has joints, as with 3 modelled joints and
  // `joints` 4: index 3 is then checked against the external joint's limits. n < kValues keeps
  // that index inside the array.
  if (joints > n && n < kValues) {
    const Model::JointKinematicLimits& fourth = arm.GetExternalJoint().limits;
    if (!Inside(target.getJoint(static_cast<int>(n)), fourth.pos_min, fourth.pos_max)) {
      joint = n;
      return false;
    }
  }
#endif
  return true;
}

}  // namespace request_checks
