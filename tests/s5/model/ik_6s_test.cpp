/*
 * Checks the six-axis analytic inverse kinematics by round trips: joints go through forward
 * kinematics to a frame, and the solver has to lead back to them. The branch list is tested first,
 * then the two ways of choosing from it, by nearness to a reference and by configuration record.
 * The remaining tests probe singular, unreachable and out-of-limit input, where the return code
 * and the untouched output matter as much as the joints.
 */
#include "model/chain_iksolver_pos_6s.h"

#include <gtest/gtest.h>

#include "ik_test_util.h"
#include "support/robot_chains.h"
#include "test_env.h"

namespace {

using Model::ChainIkSolverPos_6s;
using namespace varnos::test;

// Joints 4 and 6 range over two full turns, so a round trip has to recover the turn as well as the
// angle. The other joints stay within half a turn of zero.
class SixAxisIk : public AnalyticIkTest<ChainIkSolverPos_6s> {
 protected:
  SixAxisIk()
      : AnalyticIkTest(SixAxisDims(), MakeSixAxisChain, Jnt({-3.0, -1.8, -2.6, -2 * M_PI, -2.2, -2 * M_PI}),
                       Jnt({3.0, 1.8, 1.4, 2 * M_PI, 2.2, 2 * M_PI})) {}

  // Random joints away from the three singularities (the round trip is ill-posed there).
  KDL::JntArray RandomRegular(std::mt19937& rng) {
    // Draws until a sample passes all three checks; the rejected bands are thin, so repeats are
    // rare.
    for (;;) {
      KDL::JntArray q = Uniform(rng, m_lo, m_hi);
      if (std::fabs(std::sin(q(4))) < 1e-3) continue;
      // With the wrist on the joint-1 axis, any q1 reaches the same point.
      const KDL::Frame w = m_solver.WristFrame(Fk(m_chain, q));
      if (std::hypot(w.p.x(), w.p.y()) < 1e-3) continue;
      // The wrist sits L34x + L45x to the side of the forearm's length L34z, so the arm is
      // straight or folded when q3 plus that offset angle is a multiple of pi, not at q3 = 0.
      if (std::fabs(std::sin(q(2) + std::atan2(m_dims.L34x + m_dims.L45x, m_dims.L34z))) < 1e-3) continue;
      return q;
    }
  }
};

TEST_F(SixAxisIk, EveryBranchReproducesThePose) {
  std::mt19937 rng(EnvSeed(11));
  const int n = EnvCount(10000);
  for (int i = 0; i < n; ++i) {
    const KDL::JntArray q = RandomRegular(rng);
    const KDL::Frame f = Fk(m_chain, q);
    std::vector<ChainIkSolverPos_6s::AnglesData> sols;
    const int count = BranchesOfFlange(m_solver, f, sols);
    ASSERT_GE(count, 2);
    // Away from the singularities each arm posture has two wrist solutions, (q4, q5, q6) and (q4 +
    // pi, -q5, q6 + pi), so branches come in pairs.
    ASSERT_EQ(count % 2, 0);
    bool found = false;
    for (const auto& s : sols) {
      KDL::JntArray qs(6);
      for (int j = 0; j < 6; ++j) {
        qs(j) = s[j];
        EXPECT_LE(std::fabs(s[j]), M_PI);
      }
      ExpectSamePose(Fk(m_chain, qs), f);
      double d = 0;
      // Branches lie within half a turn of zero while q4 and q6 may not, so the comparison ignores
      // full turns.
      for (int j = 0; j < 6; ++j) d += Model::ik::CircularDistance(s[j], Model::ik::WrapAngle(q(j)));
      found = found || d < 1e-8;
    }
    EXPECT_TRUE(found) << "original joints (mod 2 pi) among the branches, sample " << i;
  }
}


// Acceptance: FK -> analytic IK with the original configuration -> the original joints.
TEST_F(SixAxisIk, ConfRoundTripGivesOriginalJoints) {
  std::mt19937 rng(EnvSeed(12));
  const int n = EnvCount(10000);
  for (int i = 0; i < n; ++i) {
    const KDL::JntArray q = RandomRegular(rng);
    ConfRoundTrip r;
    CheckConfRoundTrip(m_solver, m_chain, q, i, r);
    // An ASSERT inside the helper leaves only the helper; without this check the loop would go on
    // with a half-filled result.
    if (HasFatalFailure()) return;
    EXPECT_LT(MaxDiff(r.out, q), kJointEps) << "sample " << i;
    EXPECT_EQ(r.conf_new.cf1, r.conf.cf1);
    EXPECT_EQ(r.conf_new.cfx, r.conf.cfx);
    KDL::JntArray via_cart(6);
    EXPECT_EQ(m_solver.CartToJnt(q, r.f, via_cart), 0);
    EXPECT_EQ(MaxDiff(via_cart, r.near), 0.0);
  }
}

TEST_F(SixAxisIk, UnreachableAndSingularTargets) {
  KDL::JntArray out(6);
  // A marker value: every refusal below has to leave it in place.
  for (int j = 0; j < 6; ++j) out(j) = 0.123;
  const KDL::JntArray ref = Jnt({0, 0, 0, 0, 0.5, 0});
  // Far away, on the joint-1 axis, and non-finite.
  const KDL::Frame far(KDL::Rotation::Identity(), KDL::Vector(5, 0, 0.5));
  const KDL::Frame on_axis = KDL::Frame(KDL::Rotation::RotY(-M_PI / 2)) ;  // wrist at the origin
  KDL::Frame axis_target = on_axis;
  // RotY(-pi/2) takes X to Z, so the flange is placed L56x along its own Z axis from the origin,
  // which leaves the wrist on the origin and thus on the joint-1 axis.
  axis_target.p = on_axis.M * KDL::Rotation::RotY(-M_PI / 2) * KDL::Vector(m_dims.L56x, 0, 0);
  KDL::Frame nan_target = far;
  nan_target.p.x(std::nan(""));
  for (const KDL::Frame& f : {far, axis_target, nan_target}) {
    std::vector<ChainIkSolverPos_6s::AnglesData> sols;
    EXPECT_EQ(BranchesOfFlange(m_solver, f, sols), 0);
    EXPECT_EQ(m_solver.NearestSolution(ref, f, out), -1);
    EXPECT_EQ(m_solver.CartToJntWithConf(f, Model::ConfData{}, out), -1);
    // The same refusal has a different code here: -2, against -1 from the other two calls.
    EXPECT_EQ(m_solver.CartToJntWithConfNew(f, Model::ConfDataNew{}, out), -2);
    for (int j = 0; j < 6; ++j) EXPECT_EQ(out(j), 0.123);
  }
  // The stretched arm (D = 0 up to rounding) is out of reach, just inside it is not.
  const double reach = std::hypot(m_dims.L34x + m_dims.L45x, m_dims.L34z) + m_dims.L23z;
  for (double extra : {1e-6, -1e-6}) {
    const KDL::Frame f(KDL::Rotation::RotY(M_PI / 2), KDL::Vector(m_dims.L12x, 0, m_dims.L12z + reach + extra));
    std::vector<ChainIkSolverPos_6s::AnglesData> sols;
    EXPECT_EQ(BranchesOfFlange(m_solver, FlangeOfWrist(f, m_dims.L56x), sols) > 0, extra < 0);
  }
  // A wrong reference size and a degenerate upper arm are refused.
  EXPECT_EQ(m_solver.NearestSolution(Jnt({0, 0, 0}), Fk(m_chain, ref), out), -1);
  Model::RobDimensions flat = m_dims;
  flat.L23z = 0;
  ChainIkSolverPos_6s degenerate(flat, m_lo, m_hi);
  EXPECT_EQ(degenerate.NearestSolution(ref, Fk(m_chain, ref), out), -1);
}

TEST_F(SixAxisIk, NearestSolutionTurnsJumpsAndLimits) {
  const KDL::JntArray q = Jnt({0.4, 0.3, -0.5, 0.7, 0.9, -0.4});
  const KDL::Frame f = Fk(m_chain, q);
  KDL::JntArray out(6);
  // Reference joint 1 a turn up: the result follows it.
  KDL::JntArray ref = q;
  ref(0) += 2 * M_PI;
  // Joint 1 ends up near 6.68 rad, which the fixture's limit of 3 would refuse.
  ChainIkSolverPos_6s wide(m_dims, Jnt({-10, -3, -3, -7, -3, -7}), Jnt({10, 3, 3, 7, 3, 7}));
  ASSERT_EQ(wide.NearestSolution(ref, f, out), 0);
  EXPECT_NEAR(out(0), q(0) + 2 * M_PI, kJointEps);
  // 100 degrees away on joint 4 (not crossing the half turn): refused.
  ref = q;
  // Joints 4 and 6 move in opposite directions. The flipped wrist would be only 80 degrees away on
  // both, but it changes joint 5 from 0.9 to -0.9, about 103 degrees, so it is no way out either.
  ref(3) += 100 * M_PI / 180;
  ref(5) -= 100 * M_PI / 180;
  EXPECT_EQ(m_solver.NearestSolution(ref, f, out), -1);
  // Limits probed from both sides.
  for (double over : {1e-11, 1e-9}) {
    KDL::JntArray hi = m_hi;
    // Puts joint 2 past its upper limit by `over`: 1e-11 is within the tolerance of 1e-10, 1e-9 is
    // not and gives -2.
    hi(1) = q(1) - over;
    ChainIkSolverPos_6s tight(m_dims, m_lo, hi);
    EXPECT_EQ(tight.NearestSolution(q, f, out), over < 1e-10 ? 0 : -2) << over;
    EXPECT_NEAR(out(1), q(1), kJointEps);
  }
  // Wrist singular: joints 4 and 6 come from the reference.
  const KDL::JntArray sing = Jnt({0.4, 0.3, -0.5, 0.0, 0.0, 0.0});
  // At q5 = 0 the pose fixes only q4 + q6. The reference keeps that sum, 0.25 - 0.25 = 0, so
  // taking both joints from it still reaches the frame.
  ref = Jnt({0.4, 0.3, -0.5, 0.25, 0.0, -0.25});
  ASSERT_EQ(m_solver.NearestSolution(ref, Fk(m_chain, sing), out), 0);
  EXPECT_EQ(out(3), 0.25);
  EXPECT_EQ(out(5), -0.25);
}

TEST_F(SixAxisIk, ConfJudgeQuarterIndices) {
  struct Case { double q1, q4, q6; int cf1, cf4, cf6; };
  // An angle on a quarter mark belongs to the quarter nearer zero: pi/2 gives 0 and -pi gives -2.
  // The 5e-9 excess on q4 is snapped away first. 7.0 on joint 6 gives 0, the quarter of 7 - 2 pi =
  // 0.717.
  const Case kCases[] = {
      {M_PI / 2, 0, 0, 0, 0, 0},   {-M_PI / 2, 0, 0, -1, 0, 0}, {M_PI, 0, 0, 1, 0, 0},
      {-M_PI, 0, 0, -2, 0, 0},     {4.0, 0, 0, 2, 0, 0},        {0, M_PI / 2 + 5e-9, 2 * M_PI, 0, 0, 3},
      {0, -3.0, 7.0, 0, -2, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.q1 << " " << c.q4 << " " << c.q6);
    const KDL::JntArray q = Jnt({c.q1, 0.2, -0.3, c.q4, 0.6, c.q6});
    Model::ConfData conf;
    ASSERT_EQ(m_solver.ConfJudge(q, Fk(m_chain, q), conf), 0);
    EXPECT_EQ(conf.cf1, c.cf1);
    EXPECT_EQ(conf.cf4, c.cf4);
    EXPECT_EQ(conf.cf6, c.cf6);
  }
  // q5 = 0: refused, record untouched.
  Model::ConfData conf{7, 7, 7, 7};
  const KDL::JntArray q = Jnt({0.1, 0.2, -0.3, 0.4, 0.0, 0.5});
  EXPECT_EQ(m_solver.ConfJudge(q, Fk(m_chain, q), conf), -1);
  EXPECT_EQ(conf, (Model::ConfData{7, 7, 7, 7}));
}

TEST_F(SixAxisIk, ConfMatchTurnsAndTolerance) {
  ChainIkSolverPos_6s::AnglesData a = {-2.0, 0, 0, 1.0, 0, -1.0};
  // In field order cf1, cf4, cf6, cfx. Quarter 2 covers pi to 1.5 pi, so -2.0 has to go a turn up,
  // to about 4.28.
  Model::ConfData want{2, -1, 0, 0};
  ChainIkSolverPos_6s::InitConfAngleProcess(want, 1, a);
  ChainIkSolverPos_6s::InitConfAngleProcess(want, 4, a);
  ChainIkSolverPos_6s::InitConfAngleProcess(want, 6, a);
  EXPECT_DOUBLE_EQ(a[0], -2.0 + 2 * M_PI);
  EXPECT_EQ(a[3], 1.0);  // -1 leaves the angle
  EXPECT_EQ(a[5], -1.0);

  // Joint 6 one turn up is found with its own cf6; a cf1 four quarters off is refused.
  ChainIkSolverPos_6s wide(m_dims, Jnt({-7, -3, -3, -7, -3, -7}), Jnt({7, 3, 3, 7, 3, 7}));
  // Joint 6 is about 5.88, quarter 3. The branch list holds it as -0.4, and only cf6 tells the
  // solver to add the turn.
  const KDL::JntArray q = Jnt({0.4, 0.3, -0.5, 0.7, 0.9, -0.4 + 2 * M_PI});
  const KDL::Frame f = Fk(m_chain, q);
  Model::ConfData conf;
  ASSERT_EQ(wide.ConfJudge(q, f, conf), 0);
  KDL::JntArray out(6);
  ASSERT_EQ(wide.CartToJntWithConf(f, conf, out), 0);
  EXPECT_LT(MaxDiff(out, q), kJointEps);
  Model::ConfData off = conf;
  off.cf1 += 4;
  for (int j = 0; j < 6; ++j) out(j) = 0.5;
  EXPECT_EQ(wide.CartToJntWithConf(f, off, out), -1);
  Model::ConfDataNew off_new;
  off_new.cfx = conf.cfx;
  off_new.cf1 = conf.cf1 + 4;
  off_new.cf4 = conf.cf4;
  off_new.cf6 = conf.cf6;
  // Unlike the call above, this form answers 0, not -1, when no candidate is close enough, and
  // leaves the output alone. Here 0 does not mean success.
  EXPECT_EQ(wide.CartToJntWithConfNew(f, off_new, out), 0);
  EXPECT_EQ(out(0), 0.5);
  // Within the tolerance the nearest candidate is taken.
  off.cf1 = conf.cf1 + 2;
  ASSERT_EQ(wide.CartToJntWithConf(f, off, out), 0);
  ExpectSamePose(Fk(m_chain, out), f);
  off_new.cf1 = conf.cf1 + 2;
  EXPECT_EQ(wide.CartToJntWithConfNew(f, off_new, out), 2);
  // A cfx no branch has within the limits: -1.
  off = conf;
  off.cfx = 8;
  EXPECT_EQ(wide.CartToJntWithConf(f, off, out), -1);
}

TEST(ExpandConfSolver, KeepsNearestInOrder) {
  // The cf1 distances from the wanted 2 are 2, 1 and 1, so candidates 1 and 2 tie and both stay,
  // in input order. The return value is the number kept; kind 5 is unknown and keeps none.
  std::vector<Model::ConfData> confs = {{0, 0, 0, 0}, {3, 0, 0, 0}, {1, 0, 0, 0}};
  std::vector<int> out;
  EXPECT_EQ(ChainIkSolverPos_6s::ExpandConfSolver({}, confs, Model::ConfData{2, 0, 0, 0}, 1, out), 0);
  EXPECT_EQ(ChainIkSolverPos_6s::ExpandConfSolver({0, 1, 2}, confs, Model::ConfData{2, 0, 0, 0}, 1, out), 2);
  EXPECT_EQ(out, (std::vector<int>{1, 2}));
  out.clear();
  EXPECT_EQ(ChainIkSolverPos_6s::ExpandConfSolver({0, 1, 2}, confs, Model::ConfData{2, 0, 0, 0}, 5, out), 0);
}

}  // namespace
