#include "ros_interface/request_checks.h"

#include <cmath>

#include "channel/robot/robot.h"

namespace request_checks {
namespace {

bool Finite(const industrial::joint_data::JointData& joints) {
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

}  // namespace

bool WellFormed(const industrial::joint_traj_pt::JointTrajPt& point) {
  return Finite(point.getJointPosition()) && std::isfinite(point.getVelocity()) && std::isfinite(point.getDuration());
}

bool WellFormed(const industrial::joint_traj_pt_full::JointTrajPtFull& point) {
  return std::isfinite(point.getTime()) && Finite(point.getPositions()) && Finite(point.getVelocities()) &&
         Finite(point.getAccelerations());
}

bool WellFormed(const industrial::joint_traj::JointTraj& trajectory) {
  for (int i = 0; i < trajectory.size(); ++i) {
    if (!WellFormed(trajectory.point(i))) return false;
  }
  return true;
}

bool WellFormed(const industrial::cartesian_offset::CartesianOffset& offset) {
  constexpr int kLastAxis = 2;        // z
  constexpr int kLastOffsetKind = 1;  // rotation about the axis
  const int frame = offset.GetCoordType(), axis = offset.GetCoordAxis(), kind = offset.GetOffsetType();
  return frame >= Robot::kFrameWorld && frame <= Robot::kFrameWobj && axis >= 0 && axis <= kLastAxis && kind >= 0 &&
         kind <= kLastOffsetKind && std::isfinite(offset.GetOffsetValue()) && std::isfinite(offset.GetVelocity());
}

bool WellFormed(const industrial::joint_ptp_message::JointPTPMessage& request) {
  using industrial::joint_ptp_message::JointPTPMessage;
  switch (request.targetKind()) {
    case JointPTPMessage::kJointTarget:
      return WellFormed(request.jointTarget());
    case JointPTPMessage::kCartesianTarget: {
      const industrial::cartesian_traj_pt::CartesianTrajPt& target = request.cartesianTarget();
      return Finite(target.GetCartesianPos()) && Finite(target.GetOrient()) &&
             std::isfinite(target.GetVelocityRatio());
    }
    default:
      return false;
  }
}

}  // namespace request_checks
