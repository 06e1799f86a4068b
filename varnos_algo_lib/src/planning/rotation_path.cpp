/*
 * Interpolates an orientation between two quaternions by the angle turned, and gives the angular
 * velocity and acceleration of that motion. The constructors compute the total angle and the axis,
 * which the other calculations then rely on.
 */
#include "planning/rotation_path.h"

#include <algorithm>
#include <cmath>

namespace Planning {

namespace {

constexpr double kAxisEps = 1e-6;  // tolerance of KDL's angle/axis extraction

}  // namespace

Rotation_Path_Quaternion::Rotation_Path_Quaternion(const KDL::Rotation& start,
                                                   const KDL::Rotation& end)
    : m_start_quat(start), m_end_quat(end), m_rot_axis(KDL::Vector::Zero()) {
  m_start_rot = m_start_quat.ToRotation();
  m_rotate_angle = ComputeRotateAngle(end);
}

Rotation_Path_Quaternion::Rotation_Path_Quaternion(const Model::Quaternion& start,
                                                   const Model::Quaternion& end)
    : m_start_quat(start), m_end_quat(end), m_rot_axis(KDL::Vector::Zero()) {
  m_start_rot = m_start_quat.ToRotation();
  m_rotate_angle = ComputeRotateAngle(m_end_quat.ToRotation());
}

// Overwrites m_rot_axis besides returning the angle, so both quaternions must be set before the
// call.
double Rotation_Path_Quaternion::ComputeRotateAngle(const KDL::Rotation&) {
  const KDL::Rotation r0 = m_start_quat.ToRotation();
  const KDL::Rotation r1 = m_end_quat.ToRotation();
  const KDL::Rotation rel = r0.Inverse() * r1;
  KDL::Vector axis;
  const double angle = rel.GetRotAngle(axis, kAxisEps);
  m_rot_axis = axis;
  return angle;
}

KDL::Rotation Rotation_Path_Quaternion::GetRotation(double angle) const {
  if (std::fabs(m_rotate_angle) < kZeroAngle) return m_start_rot;
  // A total of 1.2 and an angle of 0.3 give t = 0.25; angles past the total stay at the end
  // orientation.
  const double t = std::min(angle / m_rotate_angle, 1.0);
  Model::Quaternion q;
  Model::Quaternion::Slerp(m_start_quat, m_end_quat, q, t);
  return q.ToRotation();
}

// The axis is in the start frame and turning about it leaves it unchanged, so m_start_rot serves
// for every angle.
KDL::Vector Rotation_Path_Quaternion::Vel(double, double angle_d) const {
  return m_start_rot * (m_rot_axis * angle_d);
}

KDL::Vector Rotation_Path_Quaternion::Acc(double, double, double angle_dd) const {
  return m_start_rot * (m_rot_axis * angle_dd);
}

}  // namespace Planning
