#pragma once

#include <memory>
#include <vector>

#include <kdl/chain.hpp>

#include "model/robot_model.h"

namespace varnos {
namespace test {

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
