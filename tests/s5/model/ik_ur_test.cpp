/*
 * Draws or picks joint angles, turns them into a flange frame through the arm's chain, and checks
 * that the UR solver leads back from that frame to the same pose or the same joints. Random
 * samples stay clear of the singular elbow and wrist; hand-picked joints and frames then cover
 * those singularities, unreachable targets, limits and turn counting. The fixture's tests run for
 * both wrist directions, while the configuration rules are checked on the plain arm alone. Several
 * tests preset the output array and pass it through failing calls, so a write on failure shows up.
 */
#include "model/chain_iksolver_pos_ur.h"

#include <gtest/gtest.h>

#include "ik_test_util.h"
#include "support/robot_chains.h"
#include "test_env.h"

namespace {

using Model::ChainIkSolverPos_UR;
using namespace varnos::test;

// The parameter selects the flipped wrist. Chain and solver are built from the same dimensions, so
// a sign change reaches both and their poses stay comparable.
class UrIk : public AnalyticIkTest<ChainIkSolverPos_UR, ::testing::TestWithParam<bool>> {
 protected:
  UrIk()
      : AnalyticIkTest(Dims(GetParam()), MakeUrChain,
                       Jnt({-2 * M_PI, -2 * M_PI, -2 * M_PI, -2 * M_PI, -2 * M_PI, -2 * M_PI}),
                       Jnt({2 * M_PI, 2 * M_PI, 2 * M_PI, 2 * M_PI, 2 * M_PI, 2 * M_PI})) {}

  // The arm, and the variant whose wrist and flange point the other way (negative d6).
  static Model::RobDimensions Dims(bool flipped_wrist) {
    Model::RobDimensions d = UrDims();
    if (flipped_wrist) {
      d.L45x = -d.L45x;
      d.L67x = -d.L67x;
    }
    return d;
  }

  // Rejection sampling: draws until both the wrist (joint 5) and the elbow (joint 3) are clear of
  // a singularity. The margin of 1e-3 below a full turn keeps rounding in a round trip from
  // crossing the joint limits of exactly 2 pi.
  KDL::JntArray RandomRegular(std::mt19937& rng) {
    const double t = 2 * M_PI - 1e-3;
    for (;;) {
      KDL::JntArray q = Uniform(rng, Jnt({-t, -t, -t, -t, -t, -t}), Jnt({t, t, t, t, t, t}));
      // The sine vanishes at every multiple of pi, so this one test covers 0, half turns and full
      // turns of either sign.
      if (std::fabs(std::sin(q(4))) < 1e-3 || std::fabs(std::sin(q(2))) < 1e-3) continue;
      return q;
    }
  }
};

TEST_P(UrIk, EveryBranchReproducesThePose) {
  std::mt19937 rng(EnvSeed(21));
  const int n = EnvCount(10000);
  for (int i = 0; i < n; ++i) {
    const KDL::JntArray q = RandomRegular(rng);
    const KDL::Frame f = Fk(m_chain, q);
    for (bool in_new : {false, true}) {
      std::vector<ChainIkSolverPos_UR::AnglesData> sols;
      // InverseKinematicsNew takes the working frame in both builds, whereas BranchesOfFlange
      // converts the flange frame itself where the build needs it.
      const KDL::Frame w = ChainIkSolverPos_UR::WorkingFrame(f);
      const int count = in_new ? m_solver.InverseKinematicsNew(w, sols) : BranchesOfFlange(m_solver, f, sols);
      ASSERT_GE(count, 1) << i;
      bool found = false;
      for (const auto& s : sols) {
        KDL::JntArray qs(6);
        double d = 0;
        for (int j = 0; j < 6; ++j) {
          qs(j) = s[j];
          if (in_new) {
            EXPECT_GE(s[j], 0.0);
            EXPECT_LE(s[j], 2 * M_PI);
          } else {
            EXPECT_LE(std::fabs(s[j]), M_PI);
          }
          // Summed over the six joints after wrapping, because q may lie a turn away from the
          // solver's range. A single branch must match in all joints; matches spread over several
          // branches do not count.
          d += Model::ik::CircularDistance(Model::ik::WrapAngle(s[j]), Model::ik::WrapAngle(q(j)));
        }
        ExpectSamePose(Fk(m_chain, qs), f, 1e-8);
        found = found || d < 1e-8;
      }
      EXPECT_TRUE(found) << "sample " << i;
    }
  }
}

TEST_P(UrIk, ConfRoundTripGivesOriginalJoints) {
  std::mt19937 rng(EnvSeed(22));
  const int n = EnvCount(10000);
  for (int i = 0; i < n; ++i) {
    const KDL::JntArray q = RandomRegular(rng);
    ConfRoundTrip r;
    CheckConfRoundTrip(m_solver, m_chain, q, i, r);
    // A failed ASSERT in the helper leaves only the helper, so without this check the loop would
    // go on with a partly filled r.
    if (HasFatalFailure()) return;
    // Joints 1, 5 and 6 come back in their own turn, 2 to 4 modulo 2 pi.
    for (int j : {0, 4, 5}) EXPECT_NEAR(r.out(j), q(j), kJointEps) << i << " joint " << j;
    // For example, q2 = 5.0 is matched by 5.0 - 2 pi = -1.283.
    for (int j : {1, 2, 3}) {
      EXPECT_LT(Model::ik::CircularDistance(r.out(j), Model::ik::WrapAngle(q(j))), kJointEps) << i;
    }
  }
}

TEST_P(UrIk, NearestSolutionTurnsJumpsAndLimits) {
  const KDL::JntArray q = Jnt({-2.7, -0.6, 1.1, -0.4, 0.9, 0.3});
  const KDL::Frame f = Fk(m_chain, q);
  KDL::JntArray out(6);
  KDL::JntArray ref = q;
  ref(0) = 3.5;  // turn count 1, wrapped 3.5 - 2 pi, within 80 deg of -2.7
  ASSERT_EQ(m_solver.NearestSolution(ref, f, out), 0);
  EXPECT_NEAR(out(0), -2.7 + 2 * M_PI, kJointEps);
  ref = q;
  // Opposite shifts leave the sum of joints 2 and 4 unchanged, but each is 100 degrees from q, too
  // far for this branch to be accepted.
  ref(3) += 100 * M_PI / 180;
  ref(1) -= 100 * M_PI / 180;
  EXPECT_EQ(m_solver.NearestSolution(ref, f, out), -1);
  for (double over : {5e-9, 2e-8}) {
    KDL::JntArray hi = m_hi;
    // The upper limit of joint 3 falls just below its solution 1.1: an excess of 5e-9 is
    // tolerated, 2e-8 gives -2.
    hi(2) = q(2) - over;
    ChainIkSolverPos_UR tight(m_dims, m_lo, hi);
    EXPECT_EQ(tight.NearestSolution(q, f, out), over < 1e-8 ? 0 : -2) << over;
    // The configuration match accepts only 1e-10.
    Model::ConfData conf;
    ASSERT_EQ(tight.ConfJudge(q, f, conf), 0);
    EXPECT_EQ(tight.CartToJntWithConf(f, conf, out), -1);
  }
}

TEST_P(UrIk, SingularAndUnreachableTargets) {
  KDL::JntArray out = Jnt({9, 9, 9, 9, 9, 9});
  // q5 = 0 makes c = +-1: no solution for that shoulder value, never NaN.
  const KDL::JntArray wrist_singular = Jnt({0.3, -0.6, 1.1, -0.4, 0.0, 0.3});
  std::vector<ChainIkSolverPos_UR::AnglesData> sols;
  BranchesOfFlange(m_solver, Fk(m_chain, wrist_singular), sols);
  for (const auto& s : sols) {
    EXPECT_GT(std::fabs(std::sin(s[4])), 1e-10);
    for (double v : s) EXPECT_TRUE(std::isfinite(v));
  }
  // Out of reach and on the base axis: -1 / -2 and no output.
  // (The flange z axis is base x here, so the wrist centre of the second lies on the axis.)
  for (const KDL::Vector& p : {KDL::Vector(3, 0, 0.2), KDL::Vector(m_dims.L67x, 0, 0.5)}) {
    const KDL::Frame f(KDL::Rotation::RotY(M_PI / 2), p);
    sols.clear();
    EXPECT_EQ(BranchesOfFlange(m_solver, f, sols), 0);
    EXPECT_EQ(m_solver.NearestSolution(Jnt({0, 0, 0, 0, 1, 0}), f, out), -1);
    EXPECT_EQ(m_solver.CartToJntWithConf(f, Model::ConfData{}, out), -2);
    EXPECT_EQ(m_solver.CartToJntWithConfNew(f, Model::ConfDataNew{}, out), -2);
  }
  EXPECT_EQ(MaxDiff(out, Jnt({9, 9, 9, 9, 9, 9})), 0.0);
  // Zero lengths the closed form divides by: no solution.
  Model::RobDimensions zero = m_dims;
  // The target still comes from the full-length chain, which reaches it, so the refusal is due to
  // the solver's zero length.
  zero.L67x = 0;
  ChainIkSolverPos_UR degenerate(zero, m_lo, m_hi);
  const KDL::JntArray q = Jnt({0.3, -0.6, 1.1, -0.4, 0.9, 0.3});
  EXPECT_EQ(degenerate.NearestSolution(q, Fk(m_chain, q), out), -1);
}

TEST_P(UrIk, StretchedArmBranches) {
  const KDL::JntArray q = Jnt({0.3, 0.2, 0.0, -0.4, 0.9, 0.3});
  const KDL::Frame w = ChainIkSolverPos_UR::WorkingFrame(Fk(m_chain, q));
  std::vector<ChainIkSolverPos_UR::AnglesData> sols, sols_new;
  BranchesOfFlange(m_solver, FlangeOfWork(w), sols);
  m_solver.InverseKinematicsNew(w, sols_new);
  int stretched = 0, stretched_new = 0;
  // Compared exactly: the solver must return a true 0 for the straight elbow, and only once, not
  // as two nearly equal branches.
  for (const auto& s : sols) stretched += s[2] == 0.0;
  // In the range 0 to 2 pi the straight elbow counts at either end, and two such entries are
  // expected.
  for (const auto& s : sols_new) stretched_new += (s[2] == 0.0 || s[2] == 2 * M_PI);
  EXPECT_EQ(stretched, 1);
  EXPECT_EQ(stretched_new, 2);
}

TEST_P(UrIk, SmallWristAngleStaysOnTarget) {
  for (double q6 : {5e-11, 1e-7, -3e-6}) {
    const KDL::JntArray q = Jnt({0.3, -0.6, 1.1, -0.4, 0.9, q6});
    const KDL::Frame f = Fk(m_chain, q);
    KDL::JntArray out(6);
    ASSERT_EQ(m_solver.NearestSolution(q, f, out), 0);
    ExpectSamePose(Fk(m_chain, out), f);
    // Below 1e-10 the angle snaps to exactly 0; dropping 5e-11 rad stays well within the pose
    // tolerance of 1e-9.
    if (std::fabs(q6) < 1e-10) {
      EXPECT_EQ(out(5), 0.0);
    } else {
      EXPECT_NEAR(out(5), q6, 1e-12);
    }
  }
}

TEST(UrConf, JudgeAndTurnRules) {
  const Model::RobDimensions d = UrDims();
  const KDL::Chain chain = MakeUrChain(d);
  KDL::JntArray lo(6), hi(6);
  for (int j = 0; j < 6; ++j) {
    lo(j) = -7;
    hi(j) = 7;
  }
  ChainIkSolverPos_UR solver(d, lo, hi);
  Model::ConfData conf{5, 5, 5, 5};
  // With joint 5 at 0 the judgement fails and must leave the preset fives alone.
  KDL::JntArray q = Jnt({0.3, -0.6, 0.0, -0.4, 0.0, 0.3});
  EXPECT_EQ(solver.ConfJudge(q, Fk(chain, q), conf), -1);
  EXPECT_EQ(conf, (Model::ConfData{5, 5, 5, 5}));
  // Quarter boundaries belong to the lower quarter: pi/2, even 5e-9 beyond it, gives 0, and pi
  // gives 1. cf4 follows joint 5 here, not joint 4.
  q = Jnt({M_PI / 2 + 5e-9, -0.6, 0.0, -0.4, M_PI / 2, M_PI});
  ASSERT_EQ(solver.ConfJudge(q, Fk(chain, q), conf), 0);
  EXPECT_EQ(conf.cf1, 0);
  EXPECT_EQ(conf.cf4, 0);
  EXPECT_EQ(conf.cf6, 1);
  EXPECT_EQ(conf.cfx & 3, 3);
  // 3.0 lies between pi/2 and pi, hence quarter 1. The negative elbow clears the bit of value 2 in
  // cfx; the lowest bit stays set because joint 5 is still between 0 and pi.
  q(4) = 3.0;
  q(2) = -1.0;
  ASSERT_EQ(solver.ConfJudge(q, Fk(chain, q), conf), 0);
  EXPECT_EQ(conf.cf4, 1);
  EXPECT_EQ(conf.cfx & 3, 1);

  ChainIkSolverPos_UR::AnglesData a = {-1.0, 0, 0, 0, 0, 0};
  // A positive quarter with a negative angle adds one turn: -1.0 becomes 5.283.
  ChainIkSolverPos_UR::InitConfAngleProcess(Model::ConfData{2, 0, 0, 0}, 1, a);
  EXPECT_DOUBLE_EQ(a[0], -1.0 + 2 * M_PI);
  a = {1.0, 0, 0, 0, 0.5, 0};
  ChainIkSolverPos_UR::InitConfAngleProcess(Model::ConfData{2, -3, 0, 0}, 1, a);
  // Selector 4 acts on a[4], so it is not an array index. Quarter -3 takes the positive 0.5 down a
  // turn to -5.783, while quarter 2 leaves the positive 1.0 alone.
  ChainIkSolverPos_UR::InitConfAngleProcess(Model::ConfData{2, -3, 0, 0}, 4, a);
  EXPECT_EQ(a[0], 1.0);
  EXPECT_DOUBLE_EQ(a[4], 0.5 - 2 * M_PI);
  a = {1.0, 0, 0, 0, 0.5, 0};
  // Quarter -1 causes no turn, even though the angle is positive.
  ChainIkSolverPos_UR::InitConfAngleProcess(Model::ConfData{-1, 0, 0, 0}, 1, a);
  EXPECT_EQ(a[0], 1.0);

  // Seven-field match: exact 1, narrowed 2, none within 3 quarters 0 (output untouched).
  q = Jnt({0.3, -0.6, 1.1, -0.4, 0.9, 0.3});
  const KDL::Frame f = Fk(chain, q);
  Model::ConfDataNew cn;
  ASSERT_EQ(solver.ConfJudgeNew(q, f, cn), 0);
  KDL::JntArray out(6);
  EXPECT_EQ(solver.CartToJntWithConfNew(f, cn, out), 1);
  Model::ConfDataNew off = cn;
  // q3 = 1.1 is in quarter 0, so asking for quarter 2 is still near enough for a narrowed match.
  off.cf3 += 2;
  EXPECT_EQ(solver.CartToJntWithConfNew(f, off, out), 2);
  off = cn;
  off.cf2 -= 4;  // q2 < 0 stays in its turn: four quarters off
  out = Jnt({9, 9, 9, 9, 9, 9});
  EXPECT_EQ(solver.CartToJntWithConfNew(f, off, out), 0);
  EXPECT_EQ(out(0), 9.0);
}

INSTANTIATE_TEST_SUITE_P(Arms, UrIk, ::testing::Values(false, true));

}  // namespace
