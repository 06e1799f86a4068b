#pragma once

#include "support/unit_model.h"

// KDL chains of the robot types, built from the robot dimensions the way the start-up code
// assembles them (each segment: one joint, then the translation by its offset). Used by the
// kinematics tests and benchmarks as the reference for the analytic solvers.

#include <kdl/chain.hpp>
#include <kdl/frames.hpp>
#include <kdl/segment.hpp>

#include <memory>
#include <vector>

#include "model/rob_dimensions.h"
#include "model/robot_model.h"

namespace varnos {
namespace test {

inline KDL::Vector Offset(const Model::RobDimensions& d, int k) {
  const double* v = &d.L12x + 3 * (k - 1);
  return KDL::Vector(v[0], v[1], v[2]);
}

// Type 1: joints Z Y Y X Y X, flange turned +90 deg about Y.
inline KDL::Chain MakeSixAxisChain(const Model::RobDimensions& d) {
  using KDL::Joint;
  KDL::Chain c;
  const Joint::JointType axes[6] = {Joint::RotZ, Joint::RotY, Joint::RotY,
                                    Joint::RotX, Joint::RotY, Joint::RotX};
  for (int k = 1; k <= 5; ++k) c.addSegment(KDL::Segment(Joint(axes[k - 1]), KDL::Frame(Offset(d, k))));
  c.addSegment(KDL::Segment(Joint(axes[5]), KDL::Frame(KDL::Rotation::RotY(M_PI / 2), Offset(d, 6))));
  return c;
}

// Type 2: joints Z X X X Z X, flange turned +90 deg about Y.
inline KDL::Chain MakeUrChain(const Model::RobDimensions& d) {
  using KDL::Joint;
  KDL::Chain c;
  const Joint::JointType axes[6] = {Joint::RotZ, Joint::RotX, Joint::RotX,
                                    Joint::RotX, Joint::RotZ, Joint::RotX};
  for (int k = 1; k <= 5; ++k) c.addSegment(KDL::Segment(Joint(axes[k - 1]), KDL::Frame(Offset(d, k))));
  c.addSegment(KDL::Segment(Joint(axes[5]), KDL::Frame(KDL::Rotation::RotY(M_PI / 2), Offset(d, 6))));
  return c;
}

// Type 9: lift along Z, then three revolute joints about Z.
inline KDL::Chain MakeHnChain(const Model::RobDimensions& d) {
  using KDL::Joint;
  KDL::Chain c;
  const Joint::JointType axes[4] = {Joint::TransZ, Joint::RotZ, Joint::RotZ, Joint::RotZ};
  for (int k = 1; k <= 4; ++k) c.addSegment(KDL::Segment(Joint(axes[k - 1]), KDL::Frame(Offset(d, k))));
  return c;
}

// The type-9 chain with a mass on every segment [kg] (centre of mass 2 cm along x).
inline KDL::Chain MakeHnChain(const Model::RobDimensions& d, const double (&masses)[4]) {
  const KDL::Chain bare = MakeHnChain(d);
  KDL::Chain c;
  for (unsigned i = 0; i < 4; ++i) {
    const KDL::Segment& s = bare.getSegment(i);
    c.addSegment(KDL::Segment(s.getJoint(), s.getFrameToTip(),
                              KDL::RigidBodyInertia(masses[i], KDL::Vector(0.02, 0, 0))));
  }
  return c;
}

// Type 10: revolute Z, revolute Z, ball screw along Z, revolute Z.
inline KDL::Chain MakeTqChain(const Model::RobDimensions& d) {
  using KDL::Joint;
  KDL::Chain c;
  const Joint::JointType axes[4] = {Joint::RotZ, Joint::RotZ, Joint::TransZ, Joint::RotZ};
  for (int k = 1; k <= 4; ++k) c.addSegment(KDL::Segment(Joint(axes[k - 1]), KDL::Frame(Offset(d, k))));
  return c;
}

// Types 11 and 12: fixed base segment, three joints about Y, flange turned +90 deg about Y.
inline KDL::Chain MakeThreeAxisChain(const Model::RobDimensions& d) {
  using KDL::Joint;
  KDL::Chain c;
  c.addSegment(KDL::Segment(Joint(Joint::None), KDL::Frame(Offset(d, 1))));
  c.addSegment(KDL::Segment(Joint(Joint::RotY), KDL::Frame(Offset(d, 2))));
  c.addSegment(KDL::Segment(Joint(Joint::RotY), KDL::Frame(Offset(d, 3))));
  c.addSegment(KDL::Segment(Joint(Joint::RotY), KDL::Frame(KDL::Rotation::RotY(M_PI / 2), Offset(d, 4))));
  return c;
}

// A robot model without dynamics data, in the constructor form of this build.
inline std::unique_ptr<Model::RobotModelNew> MakeRobotModel(const Model::RobDimensions& d,
                                                            const KDL::Chain& chain,
                                                            const std::vector<Model::JointModel>& joints,
                                                            int type, bool dynamics = true) {
  return MakeUnitModel(d, KDL::Vector(0, 0, -9.81), {}, {}, {}, 5.0, chain, joints, type, dynamics);
}

// Typical dimensions of each type [m].
inline Model::RobDimensions SixAxisDims() {
  Model::RobDimensions d;
  d.L12x = 0.15; d.L12z = 0.45;
  d.L23z = 0.6;
  d.L34x = 0.3; d.L34z = 0.12;
  d.L45x = 0.34;
  d.L56x = 0.09;
  return d;
}

inline Model::RobDimensions UrDims() {
  Model::RobDimensions d;
  d.L12x = 0.135; d.L12z = 0.163;
  d.L23z = 0.425;
  d.L34x = -0.12; d.L34z = 0.392;
  d.L45x = 0.094;
  d.L56z = 0.1;
  d.L67x = 0.082;
  return d;
}

inline Model::RobDimensions HnDims() {
  Model::RobDimensions d;
  d.L12z = 0.2;
  d.L23x = 0.325; d.L23z = 0.05;
  d.L34x = 0.275; d.L34z = -0.03;
  return d;
}

inline Model::RobDimensions TqDims() {
  Model::RobDimensions d;
  d.L12x = 0.325;
  d.L23x = 0.275; d.L23z = 0.05;
  return d;
}

inline Model::RobDimensions ThreeAxisDims() {
  Model::RobDimensions d;
  d.L12z = 0.3;
  d.L23z = 0.4;
  d.L34x = 0.35;
  d.L45x = 0.1;
  return d;
}

}  // namespace test
}  // namespace varnos
