// What the six-axis build adds to or changes in the analytic solvers.
#ifdef VARNOS_SIX_AXIS

#include <gtest/gtest.h>

#include "ik_test_util.h"
#include "model/chain_iksolver_pos_3axis.h"
#include "model/chain_iksolver_pos_hn.h"
#include "model/chain_iksolver_pos_tq.h"
#include "support/robot_chains.h"
#include "test_env.h"

namespace {

using namespace varnos::test;

KDL::JntArray Filled(unsigned n, double v) {
  KDL::JntArray a(n);
  for (unsigned j = 0; j < n; ++j) a(j) = v;
  return a;
}

TEST(SixAxisBuild, GetAllSolutionPerSolver) {
  struct Arm { std::unique_ptr<Model::ChainIkSolverPosAnalytical> s; KDL::Chain chain; KDL::JntArray q; unsigned n; };
  Arm arms[5];
  arms[0] = {std::make_unique<Model::ChainIkSolverPos_6s>(SixAxisDims(), Filled(6, -7), Filled(6, 7)),
             MakeSixAxisChain(SixAxisDims()), Jnt({0.1, 0.2, -0.3, 0.4, 0.5, 0.6}), 6};
  arms[1] = {std::make_unique<Model::ChainIkSolverPos_UR>(UrDims(), Filled(6, -7), Filled(6, 7)),
             MakeUrChain(UrDims()), Jnt({0.1, 0.2, -0.3, 0.4, 0.5, 0.6}), 6};
  arms[2] = {std::make_unique<Model::ChainIkSolverPos_HN>(HnDims(), Filled(4, -7), Filled(4, 7)),
             MakeHnChain(HnDims()), Jnt({0.1, 0.2, -0.3, 0.4}), 4};
  arms[3] = {std::make_unique<Model::ChainIkSolverPos_TQ>(TqDims(), Filled(4, -7), Filled(4, 7)),
             MakeTqChain(TqDims()), Jnt({0.1, 0.2, -0.3, 0.4}), 4};
  arms[4] = {std::make_unique<Model::ChainIkSolverPos_3AXIS>(ThreeAxisDims(), Filled(3, -7), Filled(3, 7)),
             MakeThreeAxisChain(ThreeAxisDims()), Jnt({0.1, 0.2, -0.3}), 3};
  for (Arm& a : arms) {
    SCOPED_TRACE(a.n);
    const KDL::Frame f = Fk(a.chain, a.q);
    std::vector<KDL::JntArray> list = {KDL::JntArray(9)};
    const int count = a.s->GetAllSolution(f, list);
    ASSERT_GT(count, 0);
    ASSERT_EQ(list.size(), static_cast<size_t>(count));  // the old entry is gone
    for (const KDL::JntArray& q : list) {
      EXPECT_EQ(q.rows(), a.n);
      ExpectSamePose(Fk(a.chain, q), f);
    }
    list = {KDL::JntArray(9)};
    EXPECT_EQ(a.s->GetAllSolution(KDL::Frame(KDL::Vector(50, 0, 0)), list), -1);
    EXPECT_EQ(list.size(), 1u);

    KDL::JntArray out(a.n);
    ASSERT_EQ(a.s->CartToJntNearest(a.q, f, out), 0);
    EXPECT_LT(MaxDiff(out, a.q), kJointEps);
    EXPECT_EQ(a.s->CartToJntNearest(KDL::JntArray(a.n + 1), f, out), -1);
    EXPECT_EQ(a.s->CartToJntNearest(a.q, KDL::Frame(KDL::Vector(50, 0, 0)), out), -1);
  }
}

TEST(SixAxisBuild, SolveNearestAngle) {
  Model::ChainIkSolverPos_TQ s(TqDims(), Jnt({-1, -3.6, -1, -4}), Jnt({1, 3.6, 1, 4}));
  const double eps = 1e-10;
  struct Case { KDL::JntArray cand, ref; bool ok; KDL::JntArray want; };
  const Case kCases[] = {
      // Exactly at the limit plus 1e-10 is outside (strict); just inside stays.
      {Jnt({1 + eps, 0, 0, 0}), Jnt({0, 0, 0, 0}), false, Jnt({1 + eps, 0, 0, 0})},
      {Jnt({1 + 0.5 * eps, 0, 0, 0}), Jnt({0, 0, 0, 0}), true, Jnt({1 + 0.5 * eps, 0, 0, 0})},
      // One turn into the range; more than one turn out fails.
      {Jnt({0, 3.5 - 2 * M_PI, 0, 0}), Jnt({0, 3.5, 0, 0}), true, Jnt({0, 3.5, 0, 0})},
      {Jnt({0, 0, 0, 4.0 + 2 * M_PI + 0.1}), Jnt({0, 0, 0, 0}), false, Jnt({0, 0, 0, 4.0 + 2 * M_PI + 0.1})},
      // More than pi from the reference: one turn towards it when that stays inside.
      {Jnt({0, -3.0, 0, 0}), Jnt({0, 3.0, 0, 0}), true, Jnt({0, -3.0 + 2 * M_PI, 0, 0})},
      {Jnt({0, -2.5, 0, 0}), Jnt({0, 1.0, 0, 0}), true, Jnt({0, -2.5, 0, 0})},  // 3.78 is outside
      // Failing at joint 4: joints before it are already rewritten.
      {Jnt({0, 3.5 - 2 * M_PI, 0, 11.0}), Jnt({0, 3.5, 0, 0}), false, Jnt({0, 3.5, 0, 11.0})},
  };
  for (const Case& c : kCases) {
    KDL::JntArray cand = c.cand;
    EXPECT_EQ(s.SolveNearestAngle(c.ref, cand), c.ok);
    EXPECT_LT(MaxDiff(cand, c.want), 1e-12);
  }
  KDL::JntArray cand = Jnt({0, 0, 0});
  EXPECT_FALSE(s.SolveNearestAngle(Jnt({0, 0, 0, 0}), cand));
}

TEST(SixAxisBuild, CartToJntNearestLimitsAndTies) {
  const Model::RobDimensions d = SixAxisDims();
  const KDL::JntArray q = Jnt({0.1, 0.2, -0.3, 0.4, 0.5, 0.6});
  const KDL::Frame f = Fk(MakeSixAxisChain(d), q);
  // Limits that no branch meets: -2, output untouched.
  Model::ChainIkSolverPos_6s tight(d, Filled(6, 2.0), Filled(6, 2.1));
  KDL::JntArray out = Filled(6, 9);
  EXPECT_EQ(tight.CartToJntNearest(q, f, out), -2);
  EXPECT_EQ(out(0), 9.0);
  // A reference one turn up on joint 6 inside wide limits: the result follows it.
  Model::ChainIkSolverPos_6s wide(d, Filled(6, -7), Filled(6, 7));
  KDL::JntArray ref = q;
  ref(5) += 2 * M_PI;
  ASSERT_EQ(wide.CartToJntNearest(ref, f, out), 0);
  EXPECT_NEAR(out(5), ref(5), kJointEps);
}

TEST(SixAxisBuild, SixAxisConfWrapsJointThree) {
  const Model::RobDimensions d = SixAxisDims();
  const KDL::JntArray q = Jnt({0.1, -0.4, 1.0 - 2 * M_PI, 0.4, 0.5, 0.6});
  const KDL::Frame f = Fk(MakeSixAxisChain(d), q);
  Model::ChainIkSolverPos_6s s(d, Jnt({-3, -3, -6.5, -3, -3, -3}), Jnt({3, 3, 0.5, 3, 3, 3}));
  Model::ConfData conf;
  ASSERT_EQ(s.ConfJudge(q, f, conf), 0);
  KDL::JntArray out(6);
  ASSERT_EQ(s.CartToJntWithConf(f, conf, out), 0);
  EXPECT_LT(MaxDiff(out, q), kJointEps);
}

TEST(SixAxisBuild, ThreeAxisConfWrapsJointTwo) {
  const Model::RobDimensions d = ThreeAxisDims();
  const KDL::JntArray q = Jnt({0.3, 1.0 - 2 * M_PI, 0.2});
  const KDL::Frame f = Fk(MakeThreeAxisChain(d), q);
  Model::ChainIkSolverPos_3AXIS s(d, Jnt({-3, -6.5, -3}), Jnt({3, 0.5, 3}));
  Model::ConfData conf;
  ASSERT_EQ(s.ConfJudge(q, f, conf), 0);
  KDL::JntArray out(3);
  ASSERT_EQ(s.CartToJntWithConf(f, conf, out), 0);
  EXPECT_LT(MaxDiff(out, q), kJointEps);
}

TEST(SixAxisBuild, HnTiltAndFirstFit) {
  const Model::RobDimensions d = HnDims();
  const KDL::Chain chain = MakeHnChain(d);
  Model::ChainIkSolverPos_HN s(d, Filled(4, -7), Filled(4, 7));
  const KDL::JntArray q = Jnt({0.1, 0.6, 1.2, 0.4});
  const KDL::Frame f = Fk(chain, q);
  Model::ConfData conf;
  ASSERT_EQ(s.ConfJudge(q, f, conf), 0);
  KDL::JntArray out = Filled(4, 9);
  // Tilted by 1 deg passes, by a little more gives -10 and writes nothing.
  for (double deg : {1.0 - 1e-9, 1.0 + 1e-6}) {
    KDL::Frame t = f;
    t.M = t.M * KDL::Rotation::RotX(deg * M_PI / 180);
    const int want = deg > 1.0 ? -10 : 0;
    EXPECT_EQ(s.NearestSolution(q, t, out), want) << deg;
    EXPECT_EQ(s.CartToJntWithConf(t, conf, out), want) << deg;
    Model::ConfDataNew cn;
    ASSERT_EQ(s.ConfJudgeNew(q, f, cn), 0);
    EXPECT_EQ(s.CartToJntWithConfNew(t, cn, out), want) << deg;
  }
  // Both branches share the shoulder flag here; the exact elbow configuration is returned,
  // not the first branch that is merely within the tolerance.
  const KDL::JntArray other = Jnt({0.1, 0.6, -1.2, 0.4});
  const KDL::Frame g = Fk(chain, other);
  std::vector<Model::ChainIkSolverPos_HN::AnglesData> sols;
  ASSERT_EQ(s.InverseKinematics(g, sols), 2);
  Model::ConfData c_other;
  ASSERT_EQ(s.ConfJudge(other, g, c_other), 0);
  ASSERT_EQ(s.CartToJntWithConf(g, c_other, out), 0);
  EXPECT_LT(MaxDiff(out, other), kJointEps);
  // Unreachable: -1, and -2 from the seven-field form.
  EXPECT_EQ(s.CartToJntWithConf(KDL::Frame(KDL::Vector(5, 0, 0)), conf, out), -1);
  EXPECT_EQ(s.CartToJntWithConfNew(KDL::Frame(KDL::Vector(5, 0, 0)), Model::ConfDataNew{}, out), -2);
}

}  // namespace

#endif  // VARNOS_SIX_AXIS
