#include "model/ik_common.h"

#include <gtest/gtest.h>

#include "ik_test_util.h"
#include "model/chain_iksolver_pos_3axis.h"
#include "model/chain_iksolver_pos_tq.h"
#include "support/robot_chains.h"

namespace {

using namespace Model::ik;

TEST(IkCommon, QuarterIndexAndNormalisation) {
  struct Q { double a; int want; };
  for (const Q& c : {Q{M_PI / 2, 0}, Q{-M_PI / 2, -1}, Q{1.5707963268, 0}, Q{M_PI, 1}, Q{-M_PI, -2},
                     Q{4.0, 2}, Q{7.0, 4}, Q{std::nan(""), 0}, Q{1e300, 1000000000}}) {
    EXPECT_EQ(QuarterIndex(c.a), c.want) << c.a;
  }
  EXPECT_EQ(NormalizeAngle(1.5 * M_PI + 5e-9), -M_PI / 2);
  EXPECT_DOUBLE_EQ(NormalizeAngle(7.0), 7.0 - 2 * M_PI);
  EXPECT_EQ(NormalizeAngle(-M_PI), -M_PI);
  EXPECT_EQ(SnapAngle(M_PI / 2 + 0.99e-8), M_PI / 2);
  EXPECT_EQ(SnapAngle(M_PI / 2 + 1.01e-8), M_PI / 2 + 1.01e-8);
  double turns = 0;
  EXPECT_DOUBLE_EQ(WrapAngle(-4.0, &turns), -4.0 + 2 * M_PI);
  EXPECT_EQ(turns, -1.0);
}

TEST(IkCommon, TurnRuleAndLimits) {
  struct T { int32_t index; double angle, want; };
  for (const T& c : {T{2, -0.5, 2 * M_PI - 0.5}, T{0, -0.5, -0.5}, T{-3, 0.0, -2 * M_PI}, T{4, -0.5, -0.5},
                     T{-1, 0.5, 0.5}, T{1, 0.0, 2 * M_PI}}) {
    double a = c.angle;
    TurnByConf(c.index, a);
    EXPECT_DOUBLE_EQ(a, c.want) << c.index << " " << c.angle;
  }
  const KDL::JntArray lo = varnos::test::Jnt({-1.0}), hi = varnos::test::Jnt({1.0});
  EXPECT_TRUE(WithinLimits(varnos::test::Jnt({1.0 + 1e-10}), lo, hi, 1, kLimitEps));
  EXPECT_FALSE(WithinLimits(varnos::test::Jnt({1.0 + 2e-10}), lo, hi, 1, kLimitEps));
  EXPECT_FALSE(WithinLimits(varnos::test::Jnt({-1.0 - 2e-10}), lo, hi, 1, kLimitEps));
}

// The seven-field forms of the four-entry arms.
TEST(IkCommon, FourEntryConfNew) {
  using namespace varnos::test;
  const Model::RobDimensions d = TqDims();
  const double t = 2 * M_PI + 0.5;
  Model::ChainIkSolverPos_TQ tq(d, Jnt({-t, -t, -t, -t}), Jnt({t, t, t, t}));
  const KDL::JntArray q = Jnt({0.3, -0.7, -0.1, -0.2});
  const KDL::Frame f = Fk(MakeTqChain(d), q);
  Model::ConfDataNew c;
  c.cf2 = 9;
  ASSERT_EQ(tq.ConfJudgeNew(q, f, c), 0);
  EXPECT_EQ(c.cfx, 1);
  EXPECT_EQ(c.cf1, 0);
  EXPECT_EQ(c.cf4, -1);
  EXPECT_EQ(c.cf6, -1);
  EXPECT_EQ(c.cf2, 9);  // not judged: untouched
  KDL::JntArray out(4);
  ASSERT_EQ(tq.CartToJntWithConfNew(f, c, out), 0);
  EXPECT_LT(MaxDiff(out, q), kJointEps);
  Model::ConfDataNew stretched = c;
  EXPECT_EQ(tq.ConfJudgeNew(Jnt({0.3, M_PI, 0, 0}), f, stretched), -1);
  EXPECT_EQ(stretched, c);

  const Model::RobDimensions d3 = ThreeAxisDims();
  Model::ChainIkSolverPos_3AXIS three(d3, Jnt({-t, -t, -t, -t}), Jnt({t, t, t, t}));
  const KDL::JntArray q3 = Jnt({0.3, -0.7, 0.2});
  const KDL::Frame f3 = Fk(MakeThreeAxisChain(d3), q3);
  Model::ConfDataNew c3;
  ASSERT_EQ(three.ConfJudgeNew(Jnt({0.3, -0.7, 0.2, 1.1}), f3, c3), 0);
  KDL::JntArray out3 = Jnt({0, 0, 0, 1.1});  // the fourth axis stays as the caller has it
  ASSERT_EQ(three.CartToJntWithConfNew(f3, c3, out3), 0);
  EXPECT_LT(MaxDiff(out3, Jnt({0.3, -0.7, 0.2, 1.1})), kJointEps);
}

}  // namespace
