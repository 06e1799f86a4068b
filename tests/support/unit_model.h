#pragma once

#include <memory>
#include <vector>

#include <kdl/chain.hpp>

#include "model/robot_model.h"

namespace varnos {
namespace test {

// Drive data of a test joint: a motor of 1 N*m rated (1.2 stall, 3 peak, 3000 rpm rated)
// through the reduction `ratio` (its sign is the joint's direction).
inline Model::JointEffort TestDrive(double ratio) {
  Model::MotorEffort m;
  m.peak_torque = 3;
  m.rated_torque = 1;
  m.stall_torque = 1.2;
  m.rated_speed = 3000;
  m.max_speed = 5000;
  m.speed_at_peak_torque_turn_point = 3000;
  Model::TransEffort t;
  t.reduction_ratio = ratio;
  return Model::JointEffort(m, t);
}

// n joints with those limits and that drive.
inline std::vector<Model::JointModel> DrivenJoints(unsigned n, const Model::JointKinematicLimits& limits,
                                                   double ratio, const char* name = "j") {
  return std::vector<Model::JointModel>(n, Model::JointModel(limits, TestDrive(ratio), name));
}

// A robot model in the constructor form of this build: the four-axis build's units carry
// an external joint, the six-axis build's carry coupling factors (all 0 here) instead.
inline std::unique_ptr<Model::RobotModelNew> MakeUnitModel(
    const Model::RobDimensions& d, const KDL::Vector& gravity, const std::vector<double>& dh,
    const std::vector<double>& beta, const std::vector<double>& coefs, double max_load,
    const KDL::Chain& chain, const std::vector<Model::JointModel>& joints, int type, bool dynamics) {
#ifdef VARNOS_SIX_AXIS
  return std::make_unique<Model::RobotModelNew>(d, gravity, dh, beta, coefs, max_load, chain, joints,
                                                std::vector<double>(joints.size(), 0.0),
                                                Model::MechUnitType(type), dynamics);
#else
  return std::make_unique<Model::RobotModelNew>(d, gravity, dh, beta, coefs, max_load, chain, joints,
                                                Model::MechUnitType(type), dynamics,
                                                Model::JointModel(Model::JointKinematicLimits{}, "extern_joint"));
#endif
}

}  // namespace test
}  // namespace varnos
