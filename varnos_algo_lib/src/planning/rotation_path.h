#pragma once

// Orientation as a function of the angle turned about one fixed axis.

#include <kdl/frames.hpp>

#include "model/quaternion.h"

namespace Planning {

class Rotation_Path {
 public:
  virtual KDL::Rotation GetRotation(double angle) const = 0;
  // Angular velocity in the base frame for the angle rate angle_d [rad/s].
  virtual KDL::Vector Vel(double angle, double angle_d) const = 0;
  // Angular acceleration for the angle acceleration angle_dd [rad/s^2].
  virtual KDL::Vector Acc(double angle, double angle_d, double angle_dd) const = 0;
  virtual double ComputeRotateAngle(const KDL::Rotation& rot) = 0;
  virtual double GetRotateAngle() = 0;
  virtual KDL::Vector GetRotAxis() = 0;
  virtual ~Rotation_Path() = default;
};

// Shortest-arc spherical interpolation between two orientations.
class Rotation_Path_Quaternion : public Rotation_Path {
 public:
  Rotation_Path_Quaternion(const KDL::Rotation& start, const KDL::Rotation& end);
  Rotation_Path_Quaternion(const Model::Quaternion& start, const Model::Quaternion& end);

  // Start orientation for a zero rotation; else Slerp at angle / total angle, capped at 1.
  KDL::Rotation GetRotation(double angle) const override;
  KDL::Vector Vel(double angle, double angle_d) const override;
  KDL::Vector Acc(double angle, double angle_d, double angle_dd) const override;
  // Angle in [0, pi] and axis (in the start frame) of start^-1 * end; the argument is not
  // used, the result depends on the stored quaternions only.
  double ComputeRotateAngle(const KDL::Rotation& rot) override;
  double GetRotateAngle() override { return m_rotate_angle; }
  KDL::Vector GetRotAxis() override { return m_rot_axis; }

  // Below this total angle [rad] the orientation is taken as constant.
  static constexpr double kZeroAngle = 1e-10;

 private:
  Model::Quaternion m_start_quat;
  Model::Quaternion m_end_quat;
  double m_rotate_angle = 0.0;
  KDL::Vector m_rot_axis;
  KDL::Rotation m_start_rot;  // cached start orientation (R0)
};

}  // namespace Planning
