// Three- and four-axis, TQ and HN arms: the examples of their solvers, round trips through the
// chains, and unreachable / degenerate targets.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ik_test_util.h"
#include "model/chain_iksolver_pos_3axis.h"
#include "model/chain_iksolver_pos_hn.h"
#include "model/chain_iksolver_pos_tq.h"
#include "model/robot_model.h"
#include "support/build_variant.h"
#include "support/robot_chains.h"
#include "test_env.h"

namespace {

using namespace varnos::test;
using Model::ChainIkSolverPos_3AXIS;
using Model::ChainIkSolverPos_HN;
using Model::ChainIkSolverPos_TQ;

constexpr double k7 = 1e-6;  // values given to 6-7 digits

// ---- three-axis arm ----

TEST(ThreeAxisIk, ExampleBranchesAndNearest) {
  const Model::RobDimensions d = ThreeAxisDims();
  const double t = 2 * M_PI;
  ChainIkSolverPos_3AXIS solver(d, Jnt({-t, -t, -t}), Jnt({t, t, t}));
  const KDL::Frame f(KDL::Rotation::RotY(M_PI / 2), KDL::Vector(0.45, 0, 0.7));
  std::vector<ChainIkSolverPos_3AXIS::AnglesData> sols;
  ASSERT_EQ(solver.InverseKinematics(f, sols), 2);
  EXPECT_NEAR(sols[0][0], 0, 1e-12);
  EXPECT_NEAR(sols[0][1], 0, 1e-12);
  EXPECT_NEAR(sols[0][2], 0, 1e-12);
  EXPECT_NEAR(sols[1][0], 1.43766, k7);
  EXPECT_EQ(sols[1][1], -M_PI);
  EXPECT_NEAR(sols[1][2], 1.703933, k7);

  Model::ConfData conf;
  KDL::JntArray q1 = Jnt({sols[1][0], sols[1][1], sols[1][2]});
  ASSERT_EQ(solver.ConfJudge(Jnt({0, 0, 0}), f, conf), 0);
  EXPECT_EQ(conf.cfx, 0);
  ASSERT_EQ(solver.ConfJudge(q1, f, conf), 0);
  EXPECT_EQ(conf.cfx, 1);

  KDL::JntArray out(3);
  ASSERT_EQ(solver.NearestSolution(Jnt({0.1, 0.1, 0.1}), f, out), 0);
  EXPECT_LT(MaxDiff(out, Jnt({0, 0, 0})), 1e-12);
  ASSERT_EQ(solver.NearestSolution(Jnt({1.4, -3.0, 1.7}), f, out), 0);
  EXPECT_LT(MaxDiff(out, q1), 1e-12);
  EXPECT_EQ(solver.NearestSolution(Jnt({0, 0, 0, 0}), f, out), -1);
  KDL::Frame off_plane = f;
  off_plane.p.y(0.001);
  EXPECT_EQ(solver.NearestSolution(Jnt({0, 0, 0}), off_plane, out), -1);
  ASSERT_EQ(solver.NearestSolution(Jnt({2 * M_PI, 0, 0}), f, out), 0);
  EXPECT_NEAR(out(0), 2 * M_PI, 1e-12);

  ASSERT_EQ(solver.CartToJntWithConf(f, Model::ConfData{0, 0, 0, 1}, out), 0);
  EXPECT_LT(MaxDiff(out, q1), 1e-12);
  EXPECT_EQ(solver.CartToJntWithConf(f, Model::ConfData{5, 0, 0, 0}, out), -1);

  const KDL::Frame far(KDL::Rotation::RotY(M_PI / 2), KDL::Vector(2.0, 0, 0.7));
  sols.clear();
  EXPECT_EQ(solver.InverseKinematics(far, sols), 0);
  EXPECT_EQ(solver.NearestSolution(Jnt({0, 0, 0}), far, out), -1);
  EXPECT_EQ(solver.CartToJnt(Jnt({0, 0, 0}), far, out), -1);
  EXPECT_EQ(solver.CartToJntWithConf(far, Model::ConfData{}, out), -1);
}

// Types 11 and 12 through the robot model of each type: both get this planar arm; the fourth
// axis of type 12 lies outside the chain and only the seven-field forms carry it.
class PlanarArmIk : public ::testing::TestWithParam<int> {
 protected:
  PlanarArmIk()
      : m_dims(ThreeAxisDims()),
        m_chain(MakeThreeAxisChain(m_dims)),
        m_lo(Jnt({-3.0, -3.0, -3.0})),
        m_hi(Jnt({3.0, 3.0, 3.0})),
        m_model(MakeRobotModel(m_dims, m_chain, JointsWithin(m_lo, m_hi), GetParam())),
        m_ik(m_model->m_ik_pos_solver.get()),
        m_solver(dynamic_cast<ChainIkSolverPos_3AXIS*>(m_ik)) {}

  static std::vector<Model::JointModel> JointsWithin(const KDL::JntArray& lo, const KDL::JntArray& hi) {
    std::vector<Model::JointModel> joints;
    for (unsigned j = 0; j < lo.rows(); ++j) {
      joints.emplace_back(Model::JointKinematicLimits{lo(j), hi(j), 3.0, 10.0, 100.0}, "robot_joint");
    }
    return joints;
  }
  bool HasFourthAxis() const { return GetParam() == Model::MECH_UNIT_FOUR_AXIS; }
  KDL::Frame Flange(const KDL::JntArray& q) {
    KDL::Frame f;
    EXPECT_EQ(m_model->GetFlanInBase(q, f), 0);
    return f;
  }

  Model::RobDimensions m_dims;
  KDL::Chain m_chain;
  KDL::JntArray m_lo, m_hi;
  std::unique_ptr<Model::RobotModelNew> m_model;
  Model::ChainIkSolverPosAnalytical* m_ik;  // the model's solver, used through the interface
  ChainIkSolverPos_3AXIS* m_solver;         // the same, for the type's own operations
};

TEST_P(PlanarArmIk, ConfRoundTrip) {
  ASSERT_NE(m_solver, nullptr);
  std::mt19937 rng(EnvSeed(31));
  const int n = EnvCount(10000);
  for (int i = 0; i < n; ++i) {
    const KDL::JntArray q = Uniform(rng, m_lo, m_hi);
    const double fourth = std::uniform_real_distribution<double>(-3.0, 3.0)(rng);
    if (std::fabs(std::sin(q(1) + m_solver->m_elbow_offset)) < 1e-3) continue;  // stretched elbow
    const KDL::Frame f = Flange(q);
    Model::ConfData conf;
    ASSERT_EQ(m_ik->ConfJudge(q, f, conf), 0);
    KDL::JntArray out(3);
    ASSERT_EQ(m_ik->NearestSolution(q, f, out), 0) << i;
    EXPECT_LT(MaxDiff(out, q), kJointEps);
    ExpectSamePose(Flange(out), f);
    KDL::JntArray via_cart(3);
    ASSERT_EQ(m_ik->CartToJnt(q, f, via_cart), 0);
    EXPECT_EQ(MaxDiff(via_cart, out), 0.0);
    // Branch by cfx: the other branch is another pose of the joints, same flange.
    ASSERT_EQ(m_ik->CartToJntWithConf(f, conf, out), 0);
    ExpectSamePose(Flange(out), f);
    for (int j = 0; j < 3; ++j) {
      EXPECT_LT(Model::ik::CircularDistance(out(j), Model::ik::WrapAngle(q(j))), kJointEps);
    }
    if (!HasFourthAxis()) continue;

    // The seven-field forms on the arm joints and the fourth axis: the axis comes back as
    // the caller left it. Their elbow sign is judged without the elbow offset, so both
    // branches may share it and the first within the limits is taken: the arm reaches the
    // pose with the requested sign, not necessarily in the original branch.
    const KDL::JntArray q4 = Jnt({q(0), q(1), q(2), fourth});
    Model::ConfDataNew conf_new;
    ASSERT_EQ(m_solver->ConfJudgeNew(q4, f, conf_new), 0) << i;
    KDL::JntArray out4 = Jnt({0, 0, 0, fourth});
    ASSERT_EQ(m_solver->CartToJntWithConfNew(f, conf_new, out4), 0) << i;
    ASSERT_EQ(out4.rows(), 4u);
    EXPECT_EQ(out4(3), fourth);
    const KDL::JntArray arm = Jnt({out4(0), out4(1), out4(2)});
    ExpectSamePose(Flange(arm), f);
    Model::ConfDataNew judged;
    ASSERT_EQ(m_solver->ConfJudgeNew(out4, f, judged), 0);
    EXPECT_EQ(judged.cfx, conf_new.cfx);
  }
}

// Out of reach, at or next to the edge of the workspace (stretched elbow), off the arm's plane
// and non-finite: the error code, and no output written.
TEST_P(PlanarArmIk, UnreachableAndSingularTargets) {
  ASSERT_NE(m_solver, nullptr);
  const KDL::JntArray ref = Jnt({0.2, 0.4, -0.3});
  const double stretched = -m_solver->m_elbow_offset;
  KDL::Frame nan_target = Flange(ref);
  nan_target.p.z(std::nan(""));
  const KDL::Frame kTargets[] = {
      KDL::Frame(KDL::Rotation::RotY(M_PI / 2), KDL::Vector(2.0, 0, 0.7)),  // beyond the reach
      Flange(Jnt({0.2, stretched, 0.1})),                                   // on the edge
      Flange(Jnt({0.2, stretched + 1e-5, 0.1})),                            // D still below 1e-10
      nan_target,
  };
  const KDL::JntArray untouched = Jnt({7, 7, 7, 7});
  for (const KDL::Frame& f : kTargets) {
    std::vector<ChainIkSolverPos_3AXIS::AnglesData> sols;
    EXPECT_EQ(m_solver->InverseKinematics(f, sols), 0);
    KDL::JntArray out = Jnt({7, 7, 7});
    EXPECT_EQ(m_ik->NearestSolution(ref, f, out), -1);
    EXPECT_EQ(m_ik->CartToJnt(ref, f, out), -1);
    EXPECT_EQ(m_ik->CartToJntWithConf(f, Model::ConfData{}, out), -1);
    EXPECT_EQ(m_ik->CartToJntWithConf(f, Model::ConfData{0, 0, 0, 1}, out), -1);
    EXPECT_EQ(MaxDiff(out, untouched), 0.0);
    if (HasFourthAxis()) {
      KDL::JntArray out4 = untouched;
      EXPECT_EQ(m_solver->CartToJntWithConfNew(f, Model::ConfDataNew{}, out4), -1);
      EXPECT_EQ(MaxDiff(out4, untouched), 0.0);
    }
  }
  // Just inside the edge both branches exist and the original joints come back.
  const KDL::JntArray bent = Jnt({0.2, stretched + 1e-3, 0.1});
  KDL::JntArray out(3);
  ASSERT_EQ(m_ik->NearestSolution(bent, Flange(bent), out), 0);
  EXPECT_LT(MaxDiff(out, bent), kJointEps);
  // Off the arm's plane, and a reference that is not one entry per joint.
  KDL::Frame off_plane = Flange(ref);
  off_plane.p.y(1e-6);
  EXPECT_EQ(m_ik->NearestSolution(ref, off_plane, out), -1);
  EXPECT_EQ(m_ik->NearestSolution(Jnt({0.2, 0.4, -0.3, 0}), Flange(ref), out), -1);
  if (!HasFourthAxis()) return;
  // The seven-field judgement refuses joint 2 at 0 or half a turn.
  for (double q2 : {0.0, 5e-11, M_PI, -M_PI + 5e-11}) {
    Model::ConfDataNew conf{9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(m_solver->ConfJudgeNew(Jnt({0.2, q2, -0.3, 1.0}), Flange(ref), conf), -1) << q2;
    EXPECT_EQ(conf, (Model::ConfDataNew{9, 9, 9, 9, 9, 9, 9}));
  }
}

std::string TypeName(const ::testing::TestParamInfo<int>& info) {
  return "Type" + std::to_string(info.param);
}
#ifdef VARNOS_SIX_AXIS
// The six-axis build has no four-axis robot.
INSTANTIATE_TEST_SUITE_P(Types, PlanarArmIk, ::testing::Values(int{Model::MECH_UNIT_THREE_AXIS}), TypeName);
#else
INSTANTIATE_TEST_SUITE_P(Types, PlanarArmIk,
                         ::testing::Values(int{Model::MECH_UNIT_THREE_AXIS}, int{Model::MECH_UNIT_FOUR_AXIS}),
                         TypeName);
#endif

// ---- TQ ball-screw arm ----

class TqIk : public ::testing::Test {
 protected:
  TqIk() : m_dims(TqDims()), m_chain(MakeTqChain(m_dims)), m_solver(m_dims, Lim(-1), Lim(1)) {}
  static KDL::JntArray Lim(double s) {
    const double v = s * (2 * M_PI + 0.5);
    return Jnt({v, v, v, v});
  }
  Model::RobDimensions m_dims;
  KDL::Chain m_chain;
  ChainIkSolverPos_TQ m_solver;
};

TEST_F(TqIk, ExampleBranchesAndConf) {
  const KDL::JntArray q = Jnt({0.3, 0.7, -0.1, 0.2});
  const KDL::Frame f = Fk(m_chain, q);
  EXPECT_NEAR(f.p.x(), 0.459067, k7);
  EXPECT_NEAR(f.p.y(), 0.327449, k7);
  EXPECT_NEAR(f.p.z(), -0.05, 1e-12);
  std::vector<ChainIkSolverPos_TQ::AnglesData> sols;
  ASSERT_EQ(m_solver.InverseKinematics(f, sols), 2);
  const double want[2][4] = {{0.3, 0.7, -0.1, 0.2}, {0.939181, -0.7, -0.1, 0.960819}};
  for (int b = 0; b < 2; ++b)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(sols[b][j], want[b][j], k7) << b << j;

  struct Case { KDL::JntArray q; int rc; Model::ConfData conf; };
  const Case kCases[] = {
      {q, 0, {0, 0, 0, 0}},
      {Jnt({sols[1][0], sols[1][1], sols[1][2], sols[1][3]}), 0, {0, -1, 0, 1}},
      {Jnt({M_PI / 2, M_PI / 2, 0, -M_PI / 2}), 0, {0, 0, -1, 0}},
      {Jnt({7, 0.5, 0, -7}), 0, {4, 0, -5, 0}},
      {Jnt({0.3, 0, 0, 0.2}), -1, {9, 9, 9, 9}},
  };
  for (const Case& c : kCases) {
    Model::ConfData conf{9, 9, 9, 9};
    EXPECT_EQ(m_solver.ConfJudge(c.q, f, conf), c.rc);
    EXPECT_EQ(conf, c.conf);
  }

  KDL::JntArray out(4);
  ASSERT_EQ(m_solver.NearestSolution(Jnt({0.3 + 2 * M_PI, 0.7, 0, 0.2}), f, out), 0);
  EXPECT_LT(MaxDiff(out, Jnt({0.3 + 2 * M_PI, 0.7, -0.1, 0.2})), 1e-12);
  ChainIkSolverPos_TQ tight(m_dims, Jnt({-1, -1, -1, -1}), Jnt({1, 1, 1, 1}));
  EXPECT_EQ(tight.NearestSolution(Jnt({0.3 + 2 * M_PI, 0.7, 0, 0.2}), f, out), -2);
  EXPECT_NEAR(out(0), 0.3 + 2 * M_PI, 1e-12);
  ASSERT_EQ(m_solver.NearestSolution(Jnt({0.9, -0.6, 0, 1.0}), f, out), 0);
  EXPECT_NEAR(out(1), -0.7, 1e-12);
  const KDL::Frame g = Fk(m_chain, Jnt({-3.0, 0.7, -0.1, 0.2}));
  ASSERT_EQ(m_solver.NearestSolution(Jnt({3.0, 0.7, -0.1, 0.2}), g, out), 0);
  // The six-axis build places TQ joints like every arm: one turn towards the reference,
  // and a jump of 80 degrees or more fails; in the four-axis build no joint ever changes
  // turn and any jump passes.
  EXPECT_NEAR(out(0), PerBuild(-3.0, -3.0 + 2 * M_PI), 1e-12);
  const double deg = M_PI / 180.0;
  for (double jump : {79.9 * deg, 80.1 * deg, 150 * deg}) {
    SCOPED_TRACE(jump / deg);
    const bool refused = kSixAxisBuild && jump >= 80 * deg;
    EXPECT_EQ(m_solver.NearestSolution(Jnt({-3.0 + jump, 0.7, -0.1, 0.2}), g, out), refused ? -1 : 0);
  }

  ASSERT_EQ(m_solver.CartToJntWithConf(f, Model::ConfData{0, 0, 0, 0}, out), 0);
  EXPECT_NEAR(out(1), 0.7, 1e-12);
  ASSERT_EQ(m_solver.CartToJntWithConf(f, Model::ConfData{0, -1, 0, 1}, out), 0);
  EXPECT_NEAR(out(1), -0.7, 1e-12);
  ASSERT_EQ(m_solver.CartToJntWithConf(f, Model::ConfData{0, 0, 0, 1}, out), 0);
  EXPECT_NEAR(out(1), -0.7, 1e-12);
  EXPECT_EQ(m_solver.CartToJntWithConf(f, Model::ConfData{4, 0, 0, 0}, out), -1);
  ASSERT_EQ(m_solver.CartToJntWithConf(f, Model::ConfData{-4, 0, 0, 0}, out), 0);
  EXPECT_NEAR(out(0), 0.3 - 2 * M_PI, 1e-12);
}

TEST_F(TqIk, UnreachableAndDegenerate) {
  KDL::JntArray out = Jnt({5, 5, 5, 5});
  for (const KDL::Vector& p : {KDL::Vector(0, 0, 0.1), KDL::Vector(0.6, 0, 0.1), KDL::Vector(0.7, 0, 0.1)}) {
    const KDL::Frame f(p);
    std::vector<ChainIkSolverPos_TQ::AnglesData> sols;
    EXPECT_EQ(m_solver.InverseKinematics(f, sols), 0);
    EXPECT_EQ(m_solver.NearestSolution(Jnt({0, 0, 0, 0}), f, out), -1);
    EXPECT_EQ(m_solver.CartToJntWithConf(f, Model::ConfData{}, out), -1);
    EXPECT_EQ(m_solver.CartToJntWithConfNew(f, Model::ConfDataNew{}, out), -1);
  }
  EXPECT_LT(MaxDiff(out, Jnt({5, 5, 5, 5})), 1e-15);
  Model::RobDimensions zero = m_dims;
  zero.L23x = 0;
  ChainIkSolverPos_TQ degenerate(zero, Lim(-1), Lim(1));
  EXPECT_EQ(degenerate.NearestSolution(Jnt({0, 0, 0, 0}), KDL::Frame(KDL::Vector(0.325, 0, 0)), out), -1);
  EXPECT_EQ(m_solver.NearestSolution(Jnt({0, 0, 0}), KDL::Frame(KDL::Vector(0.4, 0.1, 0)), out), -1);
}

TEST_F(TqIk, ConfRoundTrip) {
  std::mt19937 rng(EnvSeed(41));
  const int n = EnvCount(10000);
  for (int i = 0; i < n; ++i) {
    // Quarter indices reach -4..3: the turn rule restores angles within one turn each way.
    const double t = 2 * M_PI - 1e-3;
    const KDL::JntArray q = Uniform(rng, Jnt({-t, -t, -0.5, -t}), Jnt({t, t, 0.5, t}));
    if (std::fabs(std::sin(q(1))) < 1e-3) continue;
    const KDL::Frame f = Fk(m_chain, q);
    Model::ConfData conf;
    ASSERT_EQ(m_solver.ConfJudge(q, f, conf), 0);
    KDL::JntArray out(4);
    ASSERT_EQ(m_solver.CartToJntWithConf(f, conf, out), 0) << i;
    EXPECT_LT(MaxDiff(out, q), kJointEps) << i;
    ExpectSamePose(Fk(m_chain, out), f);
    KDL::JntArray near(4);
    ASSERT_EQ(m_solver.NearestSolution(q, f, near), 0) << i;
    EXPECT_LT(MaxDiff(near, q), kJointEps);
  }
}

// ---- HN arm ----

class HnIk : public ::testing::Test {
 protected:
  HnIk()
      : m_dims(HnDims()),
        m_chain(MakeHnChain(m_dims)),
        m_lo(Jnt({-0.5, -7, -7, -7})),
        m_hi(Jnt({0.5, 7, 7, 7})),
        m_solver(m_dims, m_lo, m_hi) {}
  Model::RobDimensions m_dims;
  KDL::Chain m_chain;
  KDL::JntArray m_lo, m_hi;
  ChainIkSolverPos_HN m_solver;
};

TEST_F(HnIk, ConfRoundTrip) {
  std::mt19937 rng(EnvSeed(51));
  const int n = EnvCount(10000);
  for (int i = 0; i < n; ++i) {
    const double t = 2 * M_PI - 1e-3;  // one turn each way: see TqIk.ConfRoundTrip
    const KDL::JntArray q = Uniform(rng, Jnt({-0.5, -t, -t, -t}), Jnt({0.5, t, t, t}));
    if (std::fabs(std::sin(q(2))) < 1e-3) continue;
    const KDL::Frame f = Fk(m_chain, q);
    Model::ConfData conf;
    ASSERT_EQ(m_solver.ConfJudge(q, f, conf), 0);
    KDL::JntArray out(4);
    ASSERT_EQ(m_solver.CartToJntWithConf(f, conf, out), 0) << i;
    EXPECT_LT(MaxDiff(out, q), kJointEps) << i;
    ExpectSamePose(Fk(m_chain, out), f);
    Model::ConfDataNew conf_new;
    ASSERT_EQ(m_solver.ConfJudgeNew(q, f, conf_new), 0);
    ASSERT_EQ(m_solver.CartToJntWithConfNew(f, conf_new, out), kHnConfNewExact) << i;
    EXPECT_LT(MaxDiff(out, q), kJointEps) << i;
    ASSERT_EQ(m_solver.NearestSolution(q, f, out), 0) << i;
    EXPECT_LT(MaxDiff(out, q), kJointEps) << i;
  }
}

TEST_F(HnIk, TurnsConfAndSingularities) {
  // Reference 3 rad and nearest -3 rad: -3 + 2 pi; reference 1 and nearest -1: refused.
  const KDL::JntArray q = Jnt({0.1, -3.0, 1.2, 0.4});
  KDL::JntArray out(4);
  ASSERT_EQ(m_solver.NearestSolution(Jnt({0.1, 3.0, 1.2, 0.4}), Fk(m_chain, q), out), 0);
  EXPECT_NEAR(out(1), -3.0 + 2 * M_PI, 1e-12);
  const KDL::JntArray q2 = Jnt({0.1, -1.0, 1.2, 0.4});
  EXPECT_EQ(m_solver.NearestSolution(Jnt({0.1, 1.0, 1.2, 0.4}), Fk(m_chain, q2), out), -1);

  Model::ConfData conf{9, 9, 9, 9};
  EXPECT_EQ(m_solver.ConfJudge(Jnt({0, 0.3, 1e-11, 0}), KDL::Frame(), conf), -1);
  EXPECT_EQ(m_solver.ConfJudge(Jnt({0, 0.3, M_PI, 0}), KDL::Frame(), conf), -1);
  EXPECT_EQ(conf, (Model::ConfData{9, 9, 9, 9}));
  ASSERT_EQ(m_solver.ConfJudge(Jnt({0, 4.0, 1.0, 0}), KDL::Frame(), conf), 0);
  EXPECT_EQ(conf.cf1, 2);
  EXPECT_EQ(conf.cfx, 1);
  Model::ConfDataNew conf_new;
  ASSERT_EQ(m_solver.ConfJudgeNew(Jnt({0, 4.0, 1.0, 0}), KDL::Frame(), conf_new), 0);
  EXPECT_EQ(conf_new.cf1, 2);
  EXPECT_EQ(conf_new.cfx, 0);
  ASSERT_EQ(m_solver.ConfJudge(Jnt({0, M_PI / 2 + 5e-9, 1.0, 0}), KDL::Frame(), conf), 0);
  EXPECT_EQ(conf.cf1, 0);

  ChainIkSolverPos_HN::AnglesData a = {0, -2.5, 0, 0};
  ChainIkSolverPos_HN::InitConfAngleProcess(Model::ConfData{2, 0, 0, 0}, 2, a);
  EXPECT_DOUBLE_EQ(a[1], -2.5 + 2 * M_PI);
  a = {0, 0.0, 0, 0};
  ChainIkSolverPos_HN::InitConfAngleProcess(Model::ConfData{1, 0, 0, 0}, 2, a);
  EXPECT_DOUBLE_EQ(a[1], 2 * M_PI);

  // Full reach: stretched arm, q3 taken from the reference.
  const double reach = m_dims.L23x + m_dims.L34x;
  const KDL::Frame stretched(KDL::Rotation::RotZ(0.3), KDL::Vector(reach, 0, 0.25));
  ASSERT_EQ(m_solver.NearestSolution(Jnt({0, 0, 0.2, 0}), stretched, out), 0);
  EXPECT_EQ(out(2), 0.2);
  EXPECT_EQ(m_solver.CartToJntWithConf(stretched, Model::ConfData{0, 0, 0, 0}, out), -1);
  EXPECT_EQ(m_solver.CartToJntWithConfNew(stretched, Model::ConfDataNew{}, out), -1);

  // Unreachable: on the axis, too far, inside the dead zone.
  for (const KDL::Vector& p : {KDL::Vector(0, 0, 0), KDL::Vector(reach + 1e-4, 0, 0), KDL::Vector(0.03, 0, 0)}) {
    const KDL::Frame f(p);
    EXPECT_EQ(m_solver.NearestSolution(Jnt({0, 0, 1, 0}), f, out), -1);
    EXPECT_EQ(m_solver.CartToJntWithConf(f, Model::ConfData{}, out), -1);
    EXPECT_EQ(m_solver.CartToJntWithConfNew(f, Model::ConfDataNew{}, out), -2);
  }
  // Zero link length: no solution rather than a division by zero.
  Model::RobDimensions zero = m_dims;
  zero.L34x = 0;
  ChainIkSolverPos_HN degenerate(zero, m_lo, m_hi);
  EXPECT_EQ(degenerate.NearestSolution(Jnt({0, 0, 1, 0}), KDL::Frame(KDL::Vector(0.325, 0, 0)), out), -1);

  // Limits from both sides.
  const KDL::JntArray ql = Jnt({0.1, 0.5, 1.2, 0.4});
  for (double over : {1e-11, 1e-9}) {
    KDL::JntArray hi = m_hi;
    hi(1) = 0.5 - over;
    ChainIkSolverPos_HN tight(m_dims, m_lo, hi);
    EXPECT_EQ(tight.NearestSolution(ql, Fk(m_chain, ql), out), over < 1e-10 ? 0 : -2);
  }
}

}  // namespace
