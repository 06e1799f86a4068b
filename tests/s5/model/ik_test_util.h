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
