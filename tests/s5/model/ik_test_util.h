#pragma once

#include <cmath>
#include <random>

#include <gtest/gtest.h>
#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

namespace varnos {
namespace test {

constexpr double kPoseEps = 1e-9;  // [m] and [rad]: round-trip pose tolerance
constexpr double kJointEps = 1e-9;

inline KDL::Frame Fk(const KDL::Chain& chain, const KDL::JntArray& q) {
  KDL::ChainFkSolverPos_recursive fk(chain);
  KDL::Frame f;
  EXPECT_GE(fk.JntToCart(q, f), 0);
  return f;
}

// Position error [m] and rotation error [rad] between two frames.
inline double PosError(const KDL::Frame& a, const KDL::Frame& b) { return (a.p - b.p).Norm(); }
inline double RotError(const KDL::Frame& a, const KDL::Frame& b) {
  KDL::Vector axis;
  return (a.M.Inverse() * b.M).GetRotAngle(axis);
}

inline void ExpectSamePose(const KDL::Frame& a, const KDL::Frame& b, double eps = kPoseEps) {
  EXPECT_LE(PosError(a, b), eps);
  EXPECT_LE(RotError(a, b), eps);
}

inline KDL::JntArray Jnt(std::initializer_list<double> v) {
  KDL::JntArray q(static_cast<unsigned>(v.size()));
  unsigned i = 0;
  for (double x : v) q(i++) = x;
  return q;
}

inline KDL::JntArray Uniform(std::mt19937& rng, const KDL::JntArray& lo, const KDL::JntArray& hi) {
  KDL::JntArray q(lo.rows());
  for (unsigned j = 0; j < lo.rows(); ++j) {
    q(j) = std::uniform_real_distribution<double>(lo(j), hi(j))(rng);
  }
  return q;
}

inline double MaxDiff(const KDL::JntArray& a, const KDL::JntArray& b) {
  double m = 0;
  for (unsigned j = 0; j < a.rows(); ++j) m = std::max(m, std::fabs(a(j) - b(j)));
  return m;
}

}  // namespace test
}  // namespace varnos

#include "model/chain_iksolver_pos_6s.h"
#include "model/chain_iksolver_pos_ur.h"

namespace varnos {
namespace test {

// Branches of a flange frame. The six-axis build's InverseKinematics takes the flange frame,
// the four-axis build's the wrist (six-axis arm) or working (UR arm) frame.
inline int BranchesOfFlange(const Model::ChainIkSolverPos_6s& s, const KDL::Frame& flange,
                            std::vector<Model::ChainIkSolverPos_6s::AnglesData>& out) {
#ifdef VARNOS_SIX_AXIS
  return s.InverseKinematics(flange, out);
#else
  return s.InverseKinematics(s.WristFrame(flange), out);
#endif
}

inline int BranchesOfFlange(const Model::ChainIkSolverPos_UR& s, const KDL::Frame& flange,
                            std::vector<Model::ChainIkSolverPos_UR::AnglesData>& out) {
#ifdef VARNOS_SIX_AXIS
  return s.InverseKinematics(flange, out);
#else
  return s.InverseKinematics(Model::ChainIkSolverPos_UR::WorkingFrame(flange), out);
#endif
}

// The flange frame whose wrist frame (six-axis arm, wrist-centre offset d) is `wrist`.
inline KDL::Frame FlangeOfWrist(const KDL::Frame& wrist, double d) {
  return KDL::Frame(wrist.M * KDL::Rotation::RotY(M_PI / 2), wrist.p + d * wrist.M.UnitX());
}

// The flange frame whose UR working frame is `work`.
inline KDL::Frame FlangeOfWork(const KDL::Frame& work) {
  return KDL::Frame(work.M * KDL::Rotation::RotY(M_PI / 2), work.p);
}

// Result of a successful exact seven-field match: 1, or 0 for the HN arm in the six-axis build.
#ifdef VARNOS_SIX_AXIS
constexpr int kHnConfNewExact = 0;
#else
constexpr int kHnConfNewExact = 1;
#endif

}  // namespace test
}  // namespace varnos
