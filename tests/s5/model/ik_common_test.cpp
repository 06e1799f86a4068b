/*
 * Checks the angle and limit helpers that the analytic solvers share, then how each solver applies
 * configuration records. The later tests are templates run per solver against a table of kinds,
 * because the same field turns a different joint from one arm to another. A change to a solver's
 * numbering has to be matched in its table.
 */
#include "model/ik_common.h"

#include <vector>

#include <gtest/gtest.h>

#include "ik_test_util.h"
#include "model/chain_iksolver_pos_3axis.h"
#include "model/chain_iksolver_pos_6s.h"
#include "model/chain_iksolver_pos_hn.h"
#include "model/chain_iksolver_pos_tq.h"
#include "model/chain_iksolver_pos_ur.h"
#include "support/robot_chains.h"

namespace {

using namespace Model::ik;

TEST(IkCommon, QuarterIndexAndNormalisation) {
  struct Q { double a; int want; };
  // 1.5707963268 lies about 5e-12 above pi/2 and still counts as on the mark. NaN and 1e300 need
  // fixed answers, 0 and a cap of 1000000000, because converting such doubles to int is undefined.
  for (const Q& c : {Q{M_PI / 2, 0}, Q{-M_PI / 2, -1}, Q{1.5707963268, 0}, Q{M_PI, 1}, Q{-M_PI, -2},
                     Q{4.0, 2}, Q{7.0, 4}, Q{std::nan(""), 0}, Q{1e300, 1000000000}}) {
    EXPECT_EQ(QuarterIndex(c.a), c.want) << c.a;
  }
  // Wrapping comes before snapping: the angle becomes -pi/2 + 5e-9, which is inside the 1e-8 snap
  // range, and then exactly -pi/2.
  EXPECT_EQ(NormalizeAngle(1.5 * M_PI + 5e-9), -M_PI / 2);
  EXPECT_DOUBLE_EQ(NormalizeAngle(7.0), 7.0 - 2 * M_PI);
  EXPECT_EQ(NormalizeAngle(-M_PI), -M_PI);
  EXPECT_EQ(SnapAngle(M_PI / 2 + 0.99e-8), M_PI / 2);
  EXPECT_EQ(SnapAngle(M_PI / 2 + 1.01e-8), M_PI / 2 + 1.01e-8);
  double turns = 0;
  // The turn count satisfies result = angle - 2 pi * turns, so adding a turn is reported as -1.
  EXPECT_DOUBLE_EQ(WrapAngle(-4.0, &turns), -4.0 + 2 * M_PI);
  EXPECT_EQ(turns, -1.0);
}

TEST(IkCommon, TurnRuleAndLimits) {
  struct T { int32_t index; double angle, want; };
  // Index 2 lifts -0.5 to about 5.78. An angle of exactly 0 is turned as well, up for index 1 and
  // down for -3. Indices 0 and -1 need no extra turn, and 4 is outside the range that turns
  // anything.
  for (const T& c : {T{2, -0.5, 2 * M_PI - 0.5}, T{0, -0.5, -0.5}, T{-3, 0.0, -2 * M_PI}, T{4, -0.5, -0.5},
                     T{-1, 0.5, 0.5}, T{1, 0.0, 2 * M_PI}}) {
    double a = c.angle;
    TurnByConf(c.index, a);
    EXPECT_DOUBLE_EQ(a, c.want) << c.index << " " << c.angle;
  }
  const KDL::JntArray lo = varnos::test::Jnt({-1.0}), hi = varnos::test::Jnt({1.0});
  // The margin applies at both ends: 1e-10 past a limit passes, 2e-10 does not.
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
  // On this arm cf4 follows the second joint and cf6 the fourth; -0.7 and -0.2 both lie in quarter
  // -1.
  EXPECT_EQ(c.cf1, 0);
  EXPECT_EQ(c.cf4, -1);
  EXPECT_EQ(c.cf6, -1);
  EXPECT_EQ(c.cf2, 9);  // not judged: untouched
  KDL::JntArray out(4);
  // 0 is success for this solver, whereas the six-axis form returns it when nothing matches.
  ASSERT_EQ(tq.CartToJntWithConfNew(f, c, out), 0);
  EXPECT_LT(MaxDiff(out, q), kJointEps);
  // Starts as a copy of c, so the comparison shows that the refused call wrote nothing.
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

// Each solver's configuration kinds: the field (0 cf1, 1 cf4, 2 cf6) a kind turns by and the
// joint it turns (InitConfAngleProcess), and the field the quarter-index filter narrows by
// (ExpandConfSolver). Any kind not listed changes nothing and narrows by nothing.
struct Kind {
  int kind, field;
  unsigned joint;
};

int32_t& Field(Model::ConfData& c, int field) { return field == 0 ? c.cf1 : field == 1 ? c.cf4 : c.cf6; }

// Returns a pointer into the caller's vector, or null for a kind that is not listed, which both
// checks below read as "no effect".
const Kind* Find(const std::vector<Kind>& kinds, int kind) {
  for (const Kind& k : kinds) {
    if (k.kind == kind) return &k;
  }
  return nullptr;
}

// Sets one field at a time to 2 and all joints to -0.5. Only the joint paired with that kind and
// field may move, to -0.5 + 2 pi; kinds from -1 to 8 also cover numbers the solver does not use.
template <typename Solver>
void ExpectTurns(const std::vector<Kind>& kinds) {
  for (int kind = -1; kind <= 8; ++kind) {
    const Kind* k = Find(kinds, kind);
    for (int field = 0; field < 3; ++field) {
      Model::ConfData conf;
      Field(conf, field) = 2;
      typename Solver::AnglesData a;
      a.fill(-0.5);
      Solver::InitConfAngleProcess(conf, kind, a);
      for (unsigned j = 0; j < a.size(); ++j) {
        const bool turned = k && k->field == field && k->joint == j;
        EXPECT_EQ(a[j], turned ? -0.5 + 2 * M_PI : -0.5) << "kind " << kind << " field " << field << " joint " << j;
      }
    }
  }
}

template <typename Solver>
void ExpectNarrowing(const std::vector<Kind>& kinds) {
  for (int kind = -1; kind <= 8; ++kind) {
    const Kind* k = Find(kinds, kind);
    for (int field = 0; field < 3; ++field) {
      // Candidate 1 alone holds the wanted index in `field`; elsewhere both are as far.
      std::vector<Model::ConfData> confs(2);
      Field(confs[1], field) = 2;
      // Candidate 0 is 2 away in all three fields, candidate 1 only in the two not under test. A
      // filter on the tested field therefore keeps 1 alone, one on another field sees a tie and
      // keeps both, and an unknown kind keeps neither.
      Model::ConfData want{2, 2, 2, 0};
      std::vector<int> out;
      Solver::ExpandConfSolver({0, 1}, confs, want, kind, out);
      const std::vector<int> expected =
          !k ? std::vector<int>{} : k->field == field ? std::vector<int>{1} : std::vector<int>{0, 1};
      EXPECT_EQ(out, expected) << "kind " << kind << " field " << field;
    }
  }
}

TEST(IkCommon, EachSolverNumbersItsConfKinds) {
  ExpectTurns<Model::ChainIkSolverPos_3AXIS>({{1, 0, 0}, {2, 1, 1}});
  ExpectTurns<Model::ChainIkSolverPos_TQ>({{1, 0, 0}, {2, 1, 1}, {4, 2, 3}});
  // Each entry is kind, field, zero-based joint. Kind 4 uses cf4 in both of the next two tables
  // but turns the fourth joint on one arm and the fifth on the other.
  const std::vector<Kind> six = {{1, 0, 0}, {4, 1, 3}, {6, 2, 5}};
  const std::vector<Kind> ur = {{1, 0, 0}, {4, 1, 4}, {6, 2, 5}};
  const std::vector<Kind> hn = {{2, 0, 1}, {3, 1, 2}, {4, 2, 3}};
  ExpectTurns<Model::ChainIkSolverPos_6s>(six);
  ExpectTurns<Model::ChainIkSolverPos_UR>(ur);
  ExpectTurns<Model::ChainIkSolverPos_HN>(hn);
  ExpectNarrowing<Model::ChainIkSolverPos_6s>(six);
  ExpectNarrowing<Model::ChainIkSolverPos_UR>(ur);
  ExpectNarrowing<Model::ChainIkSolverPos_HN>(hn);
}

}  // namespace
