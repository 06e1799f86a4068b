// What the six-axis build adds to or changes in the analytic solvers.
#ifdef VARNOS_SIX_AXIS

#include <gtest/gtest.h>

#include "ik_test_util.h"
#include "model/chain_iksolver_pos_3axis.h"
#include "model/chain_iksolver_pos_hn.h"
#include "model/chain_iksolver_pos_tq.h"
#include "model/mech_group_model.h"
#include "model/track_model.h"
#include "support/robot_chains.h"
#include "test_env.h"

namespace {

using namespace varnos::test;

// KDL::JntArray(n) alone starts with zeros, so any other constant has to be written in.
KDL::JntArray Filled(unsigned n, double v) {
  KDL::JntArray a(n);
  for (unsigned j = 0; j < n; ++j) a(j) = v;
  return a;
}

TEST(SixAxisBuild, GetAllSolutionPerSolver) {
  // Holds the solver through its base class, so that one loop can run the same checks on every
  // arm. q is the pose that makes the target, and n the row count expected of the solutions.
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
    // Starts with an entry of nine rows, a size no arm here has. A leftover would fail the row
    // check below.
    std::vector<KDL::JntArray> list = {KDL::JntArray(9)};
    const int count = a.s->GetAllSolution(f, list);
    ASSERT_GT(count, 0);
    ASSERT_EQ(list.size(), static_cast<size_t>(count));  // the old entry is gone
    for (const KDL::JntArray& q : list) {
      EXPECT_EQ(q.rows(), a.n);
      ExpectSamePose(Fk(a.chain, q), f);
    }
    list = {KDL::JntArray(9)};
    // A target 50 units away is out of reach. On failure the list keeps its old entry, so callers
    // must look at the return value and not at the size.
    EXPECT_EQ(a.s->GetAllSolution(KDL::Frame(KDL::Vector(50, 0, 0)), list), -1);
    EXPECT_EQ(list.size(), 1u);

    KDL::JntArray out(a.n);
    // The pose that produced the target is itself a solution, and at distance 0 it must beat the
    // other branches.
    ASSERT_EQ(a.s->CartToJntNearest(a.q, f, out), 0);
    EXPECT_LT(MaxDiff(out, a.q), kJointEps);
    // A reference with one joint too many is refused before it can be compared.
    EXPECT_EQ(a.s->CartToJntNearest(KDL::JntArray(a.n + 1), f, out), -1);
    EXPECT_EQ(a.s->CartToJntNearest(a.q, KDL::Frame(KDL::Vector(50, 0, 0)), out), -1);
  }
}

TEST(SixAxisBuild, SolveNearestAngle) {
  // Joint 2 has a range of 3.6, more than pi, so some angles fit in two ways one turn apart. Joint
  // 4 has 4, and joints 1 and 3 only 1.
  Model::ChainIkSolverPos_TQ s(TqDims(), Jnt({-1, -3.6, -1, -4}), Jnt({1, 3.6, 1, 4}));
  const double eps = 1e-10;
  struct Case { KDL::JntArray cand, ref; bool ok; KDL::JntArray want; };
  // The candidate is changed in place. With reference 3.0, -3.0 becomes 3.28, which still fits in
  // 3.6. With reference 1.0, -2.5 would become 3.78 and is therefore left alone. For joint 4, 11.0
  // less one turn is 4.72, still over 4, so it fails with its value unchanged.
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
  // Differing lengths of reference and candidate give false.
  EXPECT_FALSE(s.SolveNearestAngle(Jnt({0, 0, 0, 0}), cand));
}

TEST(SixAxisBuild, CartToJntNearestLimitsAndTies) {
  const Model::RobDimensions d = SixAxisDims();
  const KDL::JntArray q = Jnt({0.1, 0.2, -0.3, 0.4, 0.5, 0.6});
  const KDL::Frame f = Fk(MakeSixAxisChain(d), q);
  // Limits that no branch meets: -2, output untouched.
  Model::ChainIkSolverPos_6s tight(d, Filled(6, 2.0), Filled(6, 2.1));
  KDL::JntArray out = Filled(6, 9);
  // The target is reachable, but each joint would have to lie between 2.0 and 2.1. The code -2
  // tells this apart from the -1 of an unreachable target.
  EXPECT_EQ(tight.CartToJntNearest(q, f, out), -2);
  EXPECT_EQ(out(0), 9.0);
  // A reference one turn up on joint 6 inside wide limits: the result follows it.
  Model::ChainIkSolverPos_6s wide(d, Filled(6, -7), Filled(6, 7));
  KDL::JntArray ref = q;
  // 0.6 plus one turn is 6.88, just inside the limit of 7, so the shifted reference is itself
  // allowed.
  ref(5) += 2 * M_PI;
  ASSERT_EQ(wide.CartToJntNearest(ref, f, out), 0);
  EXPECT_NEAR(out(5), ref(5), kJointEps);
}

TEST(SixAxisBuild, SixAxisConfWrapsJointThree) {
  const Model::RobDimensions d = SixAxisDims();
  // Joint 3 is about -5.28. The same direction at 1.0 lies above the upper limit of 0.5, so the
  // only angle allowed is the one a full turn lower.
  const KDL::JntArray q = Jnt({0.1, -0.4, 1.0 - 2 * M_PI, 0.4, 0.5, 0.6});
  const KDL::Frame f = Fk(MakeSixAxisChain(d), q);
  Model::ChainIkSolverPos_6s s(d, Jnt({-3, -3, -6.5, -3, -3, -3}), Jnt({3, 3, 0.5, 3, 3, 3}));
  Model::ConfData conf;
  // The configuration is read from the known pose and then used to find that pose again from the
  // flange frame alone.
  ASSERT_EQ(s.ConfJudge(q, f, conf), 0);
  KDL::JntArray out(6);
  ASSERT_EQ(s.CartToJntWithConf(f, conf, out), 0);
  EXPECT_LT(MaxDiff(out, q), kJointEps);
}

TEST(SixAxisBuild, ThreeAxisConfWrapsJointTwo) {
  const Model::RobDimensions d = ThreeAxisDims();
  // The same arrangement for the elbow of the shorter arm: joint 2 at 1.0 is over its limit of
  // 0.5, and one turn lower it falls within -6.5 to 0.5.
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
    // Multiplying on the right tilts the flange about its own x axis. The two angles sit closely
    // around the limit of 1 degree, and the three entry points must agree on both.
    t.M = t.M * KDL::Rotation::RotX(deg * M_PI / 180);
    const int want = deg > 1.0 ? -10 : 0;
    EXPECT_EQ(s.NearestSolution(q, t, out), want) << deg;
    EXPECT_EQ(s.CartToJntWithConf(t, conf, out), want) << deg;
    Model::ConfDataNew cn;
    ASSERT_EQ(s.ConfJudgeNew(q, f, cn), 0);
    EXPECT_EQ(s.CartToJntWithConfNew(t, cn, out), want) << deg;
  }
  // A target that is not a number is no valid target: refused, nothing written.
  KDL::Frame bad = f;
  bad.M(2, 2) = std::nan("");
  // The accepted tilt above has written real angles, so the marker value is put back before the
  // checks that nothing is written.
  out = Filled(4, 9);
  Model::ConfDataNew cn_bad;
  ASSERT_EQ(s.ConfJudgeNew(q, f, cn_bad), 0);
  EXPECT_LT(s.NearestSolution(q, bad, out), 0);
  EXPECT_LT(s.CartToJntWithConf(bad, conf, out), 0);
  EXPECT_LT(s.CartToJntWithConfNew(bad, cn_bad, out), 0);
  bad = f;
  // First the orientation, now the position. Only a negative result is asked for, since the exact
  // code is not part of the rule.
  bad.p.x(std::nan(""));
  EXPECT_LT(s.NearestSolution(q, bad, out), 0);
  EXPECT_LT(s.CartToJntWithConf(bad, conf, out), 0);
  EXPECT_LT(s.CartToJntWithConfNew(bad, cn_bad, out), 0);
  EXPECT_EQ(out(0), 9.0);
  EXPECT_EQ(out(3), 9.0);
  // Both branches share the shoulder flag here; the exact elbow configuration is returned,
  // not the first branch that is merely within the tolerance.
  const KDL::JntArray other = Jnt({0.1, 0.6, -1.2, 0.4});
  const KDL::Frame g = Fk(chain, other);
  std::vector<Model::ChainIkSolverPos_HN::AnglesData> sols;
  // Two branches must exist here, or the choice between them would not be exercised.
  ASSERT_EQ(s.InverseKinematics(g, sols), 2);
  Model::ConfData c_other;
  ASSERT_EQ(s.ConfJudge(other, g, c_other), 0);
  ASSERT_EQ(s.CartToJntWithConf(g, c_other, out), 0);
  EXPECT_LT(MaxDiff(out, other), kJointEps);
  // Unreachable: -1, and -2 from the seven-field form.
  EXPECT_EQ(s.CartToJntWithConf(KDL::Frame(KDL::Vector(5, 0, 0)), conf, out), -1);
  EXPECT_EQ(s.CartToJntWithConfNew(KDL::Frame(KDL::Vector(5, 0, 0)), Model::ConfDataNew{}, out), -2);
}

TEST(SixAxisBuild, TrackModel) {
  std::vector<Model::JointModel> joints = {
      Model::JointModel(Model::JointKinematicLimits{-0.5, 4.0, 1.5, 3.0, 30.0}, "track_joint")};
  KDL::Chain chain;
  chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::TransX), KDL::Frame()));
  Model::TrackModel track(joints, chain, Model::MECH_UNIT_TRACK, false);
  EXPECT_EQ(track.GetJointNum(), 1u);
  EXPECT_EQ(track.m_ik_pos_solver, nullptr);
  KDL::Frame f(KDL::Vector(9, 9, 9));
  ASSERT_EQ(track.GetFlanInBase(Jnt({0.5}), f), 0);
  ExpectSamePose(f, KDL::Frame(KDL::Vector(0.5, 0, 0)), 0.0);
  EXPECT_EQ(track.GetFlanInBase(Jnt({0.5, 0.2}), f), -1);
  unsigned index = 7;
  // The tolerance moves the upper bound to 3.999 and the value sits right on it, which counts as
  // outside.
  EXPECT_FALSE(track.IsJntPosWithinLimits(Jnt({4.0 - 1e-3}), index, 1e-3));
  EXPECT_EQ(index, 0u);
  EXPECT_TRUE(track.IsJntPosWithinLimits(Jnt({4.0 - 2e-3}), index, 1e-3));
  index = 7;
  // Two values for a single joint: refused, and the index is not touched.
  EXPECT_FALSE(track.IsJntVelWithinLimits(Jnt({0, 0}), index, 0.0));
  EXPECT_EQ(index, 7u);
  EXPECT_FALSE(track.IsJntAccWithinLimits(Jnt({-3.0}), index, 0.0));
  // Even zero torque fails, because 0 is not strictly below a limit of 0.
  EXPECT_FALSE(track.IsJntTrqWithinLimits(Jnt({0.0}), index, 0.0));  // no effort: limit 0
  track.SetDynamicsEnable(true);
  // A track has no dynamics, so the request to switch them on is ignored.
  EXPECT_FALSE(track.m_dynamics_enabled);
  EXPECT_EQ(track.GetMaxLoad(), 0.0);
  std::vector<int> trq = {5};
  EXPECT_EQ(track.GetGravityTrq(Jnt({0.5}), trq, Model::LoadInertia{}), 0);  // no load to report
  EXPECT_EQ(trq, std::vector<int>{5});
  EXPECT_EQ(track.GetIdSolver(), nullptr);
  EXPECT_EQ(track.GetDynParam(), nullptr);
  EXPECT_FALSE(track.IsSingular(Jnt({0.0})));
  EXPECT_TRUE(track.SetJointJerk(0, 5.0));
  EXPECT_FALSE(track.SetJointJerk(1, 5.0));
  KDL::FrameVel a, b, c;
  // Filled beforehand to show that the call reports success but does not write this frame.
  a.p.p = KDL::Vector(1, 2, 3);
  EXPECT_EQ(track.SpeedMonitorTools(Jnt({0.0}), Jnt({0.0}), KDL::Frame(), a, b, c), 0);
  EXPECT_EQ(a.p.p, KDL::Vector(1, 2, 3));

  // A robot on the track: the group places it on the track flange.
  const Model::RobDimensions d = SixAxisDims();
  std::vector<Model::JointModel> rj;
  for (int i = 0; i < 6; ++i) rj.emplace_back(Model::JointKinematicLimits{-3, 3, 3, 10, 100}, "robot_joint");
  auto robot = MakeRobotModel(d, MakeSixAxisChain(d), rj, 1);
  Model::MechGroupModel group;
  group.AddNewMechUnitModel(robot.get());
  group.AddNewMechUnitModel(&track);
  EXPECT_EQ(group.m_total_joint_num, 7u);
  // The father comes after its child in this list, so the lookup must follow the index and not
  // rely on fathers being listed first.
  const MechGroupCoord coord({MechUnitCoord(MECH_UNIT_BASE_ON_FATHER, 1, KDL::Frame(), robot.get()),
                              MechUnitCoord(MECH_UNIT_BASE_IN_WORLD, MechUnitCoord::kNoFather, KDL::Frame(), &track)});
  const KDL::JntArray qr = Jnt({0.1, 0.2, -0.3, 0.4, 0.5, 0.6});
  const KDL::Frame world = coord.GetMechUnitFlanInWorld(0, {qr, Jnt({1.5})});
  ExpectSamePose(world, KDL::Frame(KDL::Vector(1.5, 0, 0)) * Fk(MakeSixAxisChain(d), qr), 1e-12);
}

TEST(SixAxisBuild, LeadJointEffort) {
  Model::MotorEffort m;
  m.peak_torque = 3.0;
  m.rated_torque = 1.0;
  m.stall_torque = 1.2;
  m.rated_speed = 2500;
  m.max_speed = 5000;
  m.speed_at_peak_torque_turn_point = 2500;
  Model::TransEffort t;
  t.reduction_ratio = 2.0;
  t.max_input_speed = 3000;
  // A third argument selects the lead rules: the output moves in a straight line, 0.01 per turn of
  // the screw.
  const Model::JointEffort uncapped(m, t, 0.01);
  ASSERT_TRUE(uncapped.IsValid());
  EXPECT_EQ(uncapped.lead, 0.01);
  EXPECT_NEAR(uncapped.out_rated_torque, 2.0 * 2 * M_PI / 0.01, 1e-9);
  // 2500 / 60 keeps its fraction here, whereas the constructor without a lead rounds the rated
  // speed down to 41 whole revolutions.
  EXPECT_NEAR(uncapped.out_rated_speed, 0.01 * 2500 / 60.0 / 2.0, 1e-12);  // exact division
  EXPECT_EQ(uncapped.out_max_speed, 0.0);  // no torque cap: no maximum speed
  t.max_torque_for_start_and_stop = 1e6;
  t.ballscrew_max_speed = 10;  // not taken into account under the lead rules
  const Model::JointEffort capped(m, t, 0.01);
  // The transmission's input speed counts: 0.01 * 3000 / 60 / 2 = 0.25. A ballscrew limit of 10
  // would have given about 0.0017.
  EXPECT_NEAR(capped.out_max_speed, 0.01 * 3000 / 60.0 / 2.0, 1e-12);
  EXPECT_EQ(Model::JointEffort(m, t).lead, 0.0);
  // An explicit lead of 0 makes the effort invalid, while leaving the argument out merely stores 0
  // as the lead.
  EXPECT_FALSE(Model::JointEffort(m, t, 0.0).IsValid());
}

}  // namespace

#endif  // VARNOS_SIX_AXIS
