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
#include "support/build_variant.h"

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

// Fixture of an analytic solver's tests: the arm's dimensions, its chain, the joint
// limits and the solver made of them.
template <typename Solver, typename Base = ::testing::Test>
class AnalyticIkTest : public Base {
 protected:
  AnalyticIkTest(const Model::RobDimensions& dims, KDL::Chain (*make_chain)(const Model::RobDimensions&),
                 const KDL::JntArray& lo, const KDL::JntArray& hi)
      : m_dims(dims), m_chain(make_chain(m_dims)), m_lo(lo), m_hi(hi), m_solver(m_dims, m_lo, m_hi) {}

  Model::RobDimensions m_dims;
  KDL::Chain m_chain;
  KDL::JntArray m_lo, m_hi;
  Solver m_solver;
};

// What one FK -> analytic IK round trip from the joints q gave back.
struct ConfRoundTrip {
  KDL::Frame f;                 // FK of q
  Model::ConfData conf;         // judged of q
  KDL::JntArray out{6};         // solved for with conf
  Model::ConfDataNew conf_new;  // judged of q
  KDL::JntArray near{6};        // the nearest solution to q
};

// The round trip every analytic solver passes: q's configuration is judged and solved
// for; the old-style result reaches the pose, the seven-field one is an exact match (1)
// and gives q back, and so does the nearest solution to q. What the arms differ in is
// left to the caller, which checks HasFatalFailure() first.
template <typename Solver>
void CheckConfRoundTrip(Solver& solver, const KDL::Chain& chain, const KDL::JntArray& q, int sample,
                        ConfRoundTrip& r) {
  r.f = Fk(chain, q);
  ASSERT_EQ(solver.ConfJudge(q, r.f, r.conf), 0);
  ASSERT_EQ(solver.CartToJntWithConf(r.f, r.conf, r.out), 0) << "sample " << sample;
  ExpectSamePose(Fk(chain, r.out), r.f);
  ASSERT_EQ(solver.ConfJudgeNew(q, r.f, r.conf_new), 0);
  KDL::JntArray out_new(6);
  ASSERT_EQ(solver.CartToJntWithConfNew(r.f, r.conf_new, out_new), 1) << "sample " << sample;
  EXPECT_LT(MaxDiff(out_new, q), kJointEps) << "sample " << sample;
  ASSERT_EQ(solver.NearestSolution(q, r.f, r.near), 0) << "sample " << sample;
  EXPECT_LT(MaxDiff(r.near, q), kJointEps) << "sample " << sample;
}

// Result of a successful exact seven-field match: 1, or 0 for the HN arm in the six-axis build.
constexpr int kHnConfNewExact = PerBuild(1, 0);

}  // namespace test
}  // namespace varnos
