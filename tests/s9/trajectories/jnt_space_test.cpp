/*
 * Checks joint moves in which one leading joint's travel is the path parameter s and the other
 * joints follow in proportion. Each test builds a move from start and end joints, reads its lead,
 * length and speed, then either samples it or asks for joints at a given s. Sampling hands the
 * previous point on to the next, so a first sample needs the start joints in that point. A joint
 * query also records where the move stands, and a restart continues from there. Moves with no
 * usable travel are expected to end at their first sample.
 */
#include <cmath>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "planning/trajectory_jnt_space.h"
#include "traj_env.h"

namespace Planning {
namespace {

using varnos::test::Robot;
using varnos::test::SampleAll;

boost::shared_ptr<Trajectory_JntSpace_New> MakeJoint(Robot& r, const KDL::JntArray& a,
                                                     const KDL::JntArray& b,
                                                     const TrajectoryDescription& d) {
  return varnos::test::NewJointMove(r, a, b, d);
}

// The list's length sets the array's size, so a list of three gives the mismatched target used in
// the last test.
KDL::JntArray Jnt(std::initializer_list<double> v) {
  KDL::JntArray q(static_cast<unsigned>(v.size()));
  unsigned i = 0;
  for (double x : v) q(i++) = x;
  return q;
}

TEST(JointTrajectory, RunsToTheEndWithinJointLimits) {
  struct Case {
    int type;
    KDL::JntArray a, b;
  };
  for (const Case& c : {Case{1, Jnt({0.2, 0.3, 0.2, 0.3, 0.8, 0.4}), Jnt({0.5, 0.1, 0.4, -0.2, 1.1, 0.9})},
                        Case{9, Jnt({0.05, 0.3, 0.8, 0.2}), Jnt({0.1, 0.6, 0.5, -0.4})}}) {
    SCOPED_TRACE(c.type);
    Robot r(c.type);
    TrajectoryDescription d;
    d.expected_speed.joint_speed_ratio = 0.5;
    d.line_number = 2;
    auto t = MakeJoint(r, c.a, c.b, d);
    EXPECT_TRUE(t->m_jnt_space);
    EXPECT_EQ(t->m_desc.traj_type, 1);
    // Leading joint: the longest time at its velocity limit.
    const auto& joints = r.model->GetMechUnitJoints();
    int lead = 0;
    // Below any possible time, so joint 0 is taken first even if it does not move. The strict
    // comparison below then keeps the lower index on a tie.
    double t_max = -1;
    for (unsigned i = 0; i < c.a.rows(); ++i) {
      const double ti = std::fabs(c.b(i) - c.a(i)) / joints[i].limits.vel_max;
      if (ti > t_max) {
        t_max = ti;
        lead = static_cast<int>(i);
      }
    }
    EXPECT_EQ(t->m_lead, lead);
    // The length is a magnitude, so s grows from 0 even when the leading joint turns in the
    // negative direction.
    EXPECT_DOUBLE_EQ(t->GetPathLength(), std::fabs(c.b(lead) - c.a(lead)));
    EXPECT_DOUBLE_EQ(t->m_expected_sd, joints[lead].limits.vel_max * 0.5);

    std::vector<MgPathPoint> pts;
    ASSERT_EQ(SampleAll(r, *t, c.a, 0.002, pts), 0) << pts.back().error;
    for (const MgPathPoint& p : pts) {
      const MuPathPoint& mu = p.mu_points[0];
      EXPECT_FALSE(mu.is_cartesian);
      // qds is dq/ds, so its product with the largest path speed is the joint's speed there. The
      // tolerance covers rounding where a limit is met exactly.
      for (unsigned i = 0; i < mu.qds.rows(); ++i)
        EXPECT_LE(p.path_constraints.sdmax * std::fabs(mu.qds(i)),
                  joints[i].limits.vel_max * (1 + 1e-12));
      // The flange frame written by the sampler is the forward kinematics of the joints.
      EXPECT_LE((r.Fk(mu.jnt_angle).p - mu.frame.p).Norm(), 1e-12);
    }
    const MgPathPoint& last = pts.back();
    EXPECT_TRUE(last.is_endpoint);
    for (unsigned i = 0; i < c.b.rows(); ++i) EXPECT_NEAR(last.mu_points[0].jnt_angle(i), c.b(i), 1e-12);
    // The acceleration follows the lower of the programmed and admissible speeds. A program line
    // takes ten times that speed; the jog in the next test takes three.
    EXPECT_DOUBLE_EQ(last.sdd_traj, std::min(t->m_expected_sd, last.path_constraints.sdmax) * 10);

    std::vector<KDL::JntArray> seed{c.a}, out{KDL::JntArray(c.a.rows())};
    ASSERT_TRUE(t->SearchEndJointAngle(seed, out));
    for (unsigned i = 0; i < c.b.rows(); ++i) EXPECT_DOUBLE_EQ(out[0](i), c.b(i));
  }
}

TEST(JointTrajectory, TiesRestartsCutsAndTriggers) {
  Robot r(1);
  const KDL::JntArray a = Jnt({0.2, 0.3, 0.2, 0.3, 0.8, 0.4});
  // Joints 0 and 2 need exactly the same time (limits 2.0 and 3.0): the lower index leads.
  KDL::JntArray b = a;
  // Both joints need 0.1 s: 0.2 / 2.0 and 0.3 / 3.0. Joint 0 leads, so joint 2 moves 1.5 per unit
  // of s, which gives 0.075 at s = 0.05.
  b(0) += 0.2;
  b(2) += 0.3;
  TrajectoryDescription d;
  d.expected_speed.joint_speed_ratio = 1.0;
  d.line_number = -1;
  auto t = MakeJoint(r, a, b, d);
  EXPECT_EQ(t->m_lead, 0);
  EXPECT_NEAR(t->GetPathLength(), 0.2, 1e-15);

  // Stop at 0.05, restart forwards: the run resumes there.
  std::vector<KDL::JntArray> seed{a}, out{KDL::JntArray(6)};
  ASSERT_TRUE(t->GetJointAngle(0.05, seed, out));
  EXPECT_NEAR(out[0](2), a(2) + 0.075, 1e-15);
  ExpectedSpeed v{0.25, 0, 0.5};
  // The restart takes the new speed too: the joint ratio of 0.5 times joint 0's limit of 2.0 gives
  // 1.0.
  t->Restart(RESTART_FORWARD, v);
  EXPECT_DOUBLE_EQ(t->GetStartS(), 0.05);
  EXPECT_DOUBLE_EQ(t->m_expected_sd, 1.0);
  // Backwards from the same stop: start at length - stop, on the backward path.
  ASSERT_TRUE(t->GetJointAngle(0.05, seed, out));
  // On the backward path s is counted from b, so the stop at 0.05 of 0.2 becomes 0.15. The query
  // at that s must give the same joints as before the turn.
  t->Restart(RESTART_BACKWARD, v);
  EXPECT_FALSE(t->m_forward);
  EXPECT_NEAR(t->GetStartS(), 0.15, 1e-15);
  ASSERT_TRUE(t->GetJointAngle(t->GetStartS(), seed, out));
  EXPECT_NEAR(out[0](0), a(0) + 0.05, 1e-12);

  // An end cut short (by a blend) gives a breakpoint, not an end point; jog sdd x3.
  auto cut = MakeJoint(r, a, b, d);
  cut->m_end_s = 0.1;
  MgPathPoint last = r.Point(), p = r.Point();
  last.mu_points[0].jnt_angle = a;
  // The request for 0.2 lies beyond the shortened end, so the sample is taken at 0.1 instead.
  ASSERT_EQ(cut->SamplePathPoint(r.sampler.get(), 0.2, last, true, p), 0);
  EXPECT_TRUE(p.is_breakpoint);
  EXPECT_FALSE(p.is_endpoint);
  EXPECT_DOUBLE_EQ(p.s, 0.1);
  EXPECT_DOUBLE_EQ(p.sdd_traj, std::min(cut->m_expected_sd, p.path_constraints.sdmax) * 3);

  // No travel: the first sample is the end point with the previous joints, and the
  // trigger sits at 0 and fires at the first query.
  auto trig = boost::make_shared<Trigger>();
  trig->from_start = 1;
  trig->dist_from_start = 0.3;
  // The description keeps the trigger, so both moves built from d below carry it.
  d.trigger = trig;
  KDL::JntArray a2 = a;
  // A travel of 0.5e-5 is small enough to count as none, so the sample returns a and not a2.
  a2(1) += 0.5e-5;
  auto still = MakeJoint(r, a, a2, d);
  EXPECT_TRUE(still->m_zero_length);
  ASSERT_EQ(still->m_pos_triggers.size(), 1u);
  EXPECT_EQ(still->m_pos_triggers[0].s, 0.0);
  p = r.Point();
  ASSERT_EQ(still->SamplePathPoint(r.sampler.get(), 0.0, last, true, p), 0);
  EXPECT_TRUE(p.is_endpoint);
  EXPECT_EQ(p.mu_points[0].jnt_angle, a);
  std::vector<boost::shared_ptr<Trigger>> fired;
  // The range 3 to 4 does not contain the trigger's 0; without travel it fires whatever range is
  // asked.
  EXPECT_TRUE(still->GetPosTriggerInRange(3, 4, fired));
  EXPECT_EQ(fired.size(), 1u);

  // A distance trigger is placed by the tool point's travel.
  auto moving = MakeJoint(r, a, b, d);
  ASSERT_EQ(moving->m_pos_triggers.size(), 1u);
  // The trigger distance is a share of the tool's travel, carried over to s. If L were 0.6, 0.3
  // would be half of it and s would be 0.1. A distance beyond L is held just short of the end.
  const double L = moving->GetPath()->m_trans_length;
  ASSERT_GT(L, 0.01);
  EXPECT_NEAR(moving->m_pos_triggers[0].s, std::min(0.3, L - 1e-10) / L * moving->GetPathLength(),
              1e-15);
}

}  // namespace
}  // namespace Planning

namespace Planning {
namespace {

// Three target values for a six-joint arm leave no path to follow. Sampling still succeeds, ending
// at once on the previous joints, while both joint queries return false.
TEST(JointTrajectory, JointsOfTheWrongSizeStandStill) {
  Robot r(1);
  const KDL::JntArray a = Jnt({0.2, 0.3, 0.2, 0.3, 0.8, 0.4});
  TrajectoryDescription d;
  d.expected_speed.joint_speed_ratio = 0.5;
  auto t = MakeJoint(r, a, Jnt({0.1, 0.2, 0.3}), d);
  EXPECT_TRUE(t->m_zero_length);
  MgPathPoint last = r.Point(), p = r.Point();
  last.mu_points[0].jnt_angle = a;
  ASSERT_EQ(t->SamplePathPoint(r.sampler.get(), 0.0, last, true, p), 0);
  EXPECT_TRUE(p.is_endpoint);
  EXPECT_EQ(p.mu_points[0].jnt_angle, a);
  // out already holds a, so the last check shows that a refused query has not put other values
  // there.
  std::vector<KDL::JntArray> seed{a}, out{a};
  EXPECT_FALSE(t->GetJointAngle(0.0, seed, out));
  EXPECT_FALSE(t->SearchEndJointAngle(seed, out));
  EXPECT_EQ(out[0], a);
}

}  // namespace
}  // namespace Planning
