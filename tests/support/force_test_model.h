#pragma once

#include "support/unit_model.h"

// A six-axis serial arm (type 1) with its analytic IK, joint limits of +-3 rad and drive
// data, for the force-control and torque-supervision tests.

#include <memory>
#include <vector>

#include <kdl/jntarray.hpp>

#include "model/robot_model.h"
#include "support/dyn_arms.h"
#include "support/robot_chains.h"

namespace varnos {
namespace test {

inline std::vector<Model::JointModel> SixAxisJoints(double limit = 3.0, double ratio = -50.0) {
  return DrivenJoints(6, Model::JointKinematicLimits{-limit, limit, 3.0, 10.0, 100.0}, ratio, "robot_joint");
}

inline std::unique_ptr<Model::RobotModelNew> MakeSixAxisModel(
    const std::vector<Model::JointModel>& joints = SixAxisJoints(),
    const std::vector<double>& linear_dyn_param = {}, double max_load = 5.0) {
  const Model::RobDimensions d = SixAxisDims();
  return MakeUnitModel(d, KDL::Vector(0, 0, -9.81), {}, linear_dyn_param, {}, max_load, MakeSixAxisChain(d),
                       joints, Model::MECH_UNIT_SIX_AXIS, true);
}

// A type-1 model on a random serial DH arm with friction (viscous, Coulomb, offset per joint),
// whose dynamics the linear model reproduces; `beta` receives its 54 parameters.
inline std::unique_ptr<Model::RobotModelNew> MakeDynArmModel(unsigned seed, std::vector<double>* beta_out = nullptr,
                                                            double max_load = 10.0) {
  std::mt19937 rng(seed);
  const DhArm arm = RandomArm(ArmForm::kSerial, rng);
  std::vector<double> beta = BaseParams(arm);
  std::uniform_real_distribution<double> u(0.1, 2.0);
  for (int k = 0; k < 6; ++k) {
    for (int c = 1; c <= 3; ++c) beta[10 * k + c] = u(rng);
  }
  KDL::Chain chain = MakeDhChain(arm);
  chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::None), KDL::Frame(FlangeInFrame6(arm.form))));
  if (beta_out != nullptr) *beta_out = beta;
  return MakeUnitModel(Model::RobDimensions{}, KDL::Vector(0, 0, -9.81), arm.dh, beta, LoadCoefs(arm), max_load,
                       chain, SixAxisJoints(), Model::MECH_UNIT_SIX_AXIS, true);
}

inline KDL::JntArray Jnt(std::initializer_list<double> v) {
  KDL::JntArray q(static_cast<unsigned>(v.size()));
  unsigned i = 0;
  for (double x : v) q(i++) = x;
  return q;
}

}  // namespace test
}  // namespace varnos
