/*
 * Tests the rounding of a corner between two consecutive moves, for joint/joint, line/line and
 * joint/line pairs. Each test builds two moves that meet in a common point, then constructs the
 * blend from them, which pulls in the end of the first move and the start of the second. Two of
 * the helpers build the moves; the third samples the first move, the blend and the second move in
 * that order, appending to one list of points. The last sample of each stage is carried into the
 * next, so the joints at both seams can be compared. The blend has to exist before either move is
 * sampled, because it sets where they stop and start.
 */
#include <cmath>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "planning/path_line.h"
#include "planning/trajectory_blending.h"
#include "planning/trajectory_cartesian.h"
#include "planning/trajectory_jnt_space.h"
#include "traj_env.h"

namespace Planning {
namespace {

using varnos::test::Robot;

boost::shared_ptr<TrajectoryNew> Joint(Robot& r, const KDL::JntArray& a, const KDL::JntArray& b,
                                       const TrajectoryDescription& d) {
  return varnos::test::NewJointMove(r, a, b, d);
}

// Samples t from its start to its end (or cut end) at steps ds, continuing from `last`.
void RunTraj(Robot& r, TrajectoryNew& t, double ds, MgPathPoint& last, std::vector<MgPathPoint>& out) {
  bool first = true;
  // The loop has no bound of its own: it ends at the first sample flagged as endpoint or
  // breakpoint, or when sampling fails. The step need not divide the range evenly.
  for (double s = t.GetStartS();; s += ds) {
    MgPathPoint p = r.Point();
    // A failed ASSERT leaves only this helper; the calling test carries on with the points
    // gathered so far.
    ASSERT_EQ(t.SamplePathPoint(r.sampler.get(), s, last, first, p), 0) << p.error;
    out.push_back(p);
    // Since `last` is a reference, the caller's copy ends up as the final sample and seeds the
    // next trajectory, which keeps neighbouring joint solutions connected.
    last = p;
    first = false;
    if (p.is_endpoint || p.is_breakpoint) return;
  }
}

TEST(BlendedTrajectory, JointPairIsContinuousEndToEnd) {
  Robot r(1);
  KDL::JntArray a(6), b(6), c(6);
  const double qa[6] = {0.2, 0.3, 0.2, 0.3, 0.8, 0.4};
  for (int i = 0; i < 6; ++i) {
    a(i) = qa[i];
    b(i) = qa[i] + 0.3;
    // Seen from b, odd joints go on by +0.3 while even joints turn back by 0.2, so there is a real
    // corner at b.
    c(i) = qa[i] + (i % 2 ? 0.6 : 0.1);
  }
  TrajectoryDescription d1, d2;
  d1.expected_speed.joint_speed_ratio = 0.5;
  d1.zone = SlipData{0.05, 0.5};
  d1.load.mass = 2;
  d1.load.mx = 0.2;
  d2.expected_speed.joint_speed_ratio = 0.3;
  d2.load.mass = 1;
  d2.load.mx = -0.2;  // same moment norm: the second payload wins
  d2.line_number = 5;
  auto t1 = Joint(r, a, b, d1);
  auto t2 = Joint(r, b, c, d2);
  const double l1 = t1->GetPathLength();
  TrajectoryBlendingNew blend(t1, t2, &r.group, r.coord.get(), TrajectoryDescription());
  EXPECT_EQ(blend.m_desc.traj_type, 2);
  EXPECT_TRUE(blend.m_jnt_space);
  // The cut shows in the end position, not in the path length, so a move ended by the blend stops
  // before its full length.
  EXPECT_LT(t1->GetEndS(), l1);
  EXPECT_GT(t2->GetStartS(), 0.0);
  EXPECT_EQ(blend.m_desc.load.mass, 1.0);
  std::vector<KDL::JntArray> none(1);
  // A joint-space blend refuses this search and returns false, even with a valid start.
  EXPECT_FALSE(blend.SearchEndJointAngle({a}, none));

  MgPathPoint last = r.Point();
  // The first sample continues from these joints, so they must match the start of the first move.
  last.mu_points[0].jnt_angle = a;
  std::vector<MgPathPoint> pts;
  RunTraj(r, *t1, 0.002, last, pts);
  // A cut end reports a breakpoint, meaning motion goes on in the next trajectory; only the uncut
  // end of the second move reports an endpoint.
  EXPECT_TRUE(pts.back().is_breakpoint);
  const size_t n1 = pts.size();
  RunTraj(r, blend, 0.002, last, pts);
  EXPECT_TRUE(pts.back().is_breakpoint);
  EXPECT_FALSE(pts.back().is_endpoint);
  const size_t n2 = pts.size();
  RunTraj(r, *t2, 0.002, last, pts);
  EXPECT_TRUE(pts.back().is_endpoint);

  // Where one trajectory hands over to the next the joints agree; elsewhere they move by
  // at most what one step of the path parameter allows.
  auto dist = [](const KDL::JntArray& x, const KDL::JntArray& y) { return (x.data - y.data).norm(); };
  // n1 is the index of the first blend sample and n1 - 1 that of the last sample before it; n2
  // marks the second seam in the same way.
  EXPECT_LT(dist(pts[n1 - 1].mu_points[0].jnt_angle, pts[n1].mu_points[0].jnt_angle), 1e-9);
  EXPECT_LT(dist(pts[n2 - 1].mu_points[0].jnt_angle, pts[n2].mu_points[0].jnt_angle), 1e-9);
  for (size_t i = 1; i < pts.size(); ++i)
    EXPECT_LT(dist(pts[i - 1].mu_points[0].jnt_angle, pts[i].mu_points[0].jnt_angle), 0.01) << i;
  for (unsigned i = 0; i < 6; ++i) EXPECT_NEAR(pts.back().mu_points[0].jnt_angle(i), c(i), 1e-12);

  // Halfway along the blend the asked-for velocity is the mean of the two cut speeds.
  MgPathPoint p = r.Point();
  ASSERT_EQ(blend.SamplePathPoint(r.sampler.get(), blend.GetPathLength() / 2, pts[n1], false, p), 0);
  EXPECT_NEAR(p.sd_original_traj, (blend.m_start_speed + blend.m_end_speed) / 2, 1e-12);
}

TEST(BlendedTrajectory, TriggersInsideTheZoneMoveIntoTheBlend) {
  Robot r(1);
  KDL::JntArray a(6), b(6), c(6);
  const double qa[6] = {0.2, 0.3, 0.2, 0.3, 0.8, 0.4};
  for (int i = 0; i < 6; ++i) {
    a(i) = qa[i];
    b(i) = qa[i] + 0.3;
    c(i) = qa[i] + 0.5;
  }
  TrajectoryDescription d1, d2;
  d1.zone = SlipData{0.05, 0.5};
  d1.expected_speed.joint_speed_ratio = d2.expected_speed.joint_speed_ratio = 0.5;
  auto trig1 = boost::make_shared<Trigger>(), trig2 = boost::make_shared<Trigger>();
  // from_start selects the distance that counts: 0 goes with dist_to_end, 1 with dist_from_start.
  // Both triggers lie 1e-4 from the corner, one on each side.
  trig1->from_start = 0;
  trig1->dist_to_end = 1e-4;  // near the corner: inside the zone
  trig2->from_start = 1;
  trig2->dist_from_start = 1e-4;
  d1.trigger = trig1;
  d2.trigger = trig2;
  auto t1 = Joint(r, a, b, d1);
  auto t2 = Joint(r, b, c, d2);
  TrajectoryBlendingNew blend(t1, t2, &r.group, r.coord.get(), TrajectoryDescription());
  // The triggers are moved, not copied; left in both places, one trigger would be listed twice.
  EXPECT_TRUE(t1->m_pos_triggers.empty());
  EXPECT_TRUE(t2->m_pos_triggers.empty());
  ASSERT_EQ(blend.m_pos_triggers.size(), 2u);
  EXPECT_EQ(blend.m_pos_triggers[0].trigger, trig1);
  // The first move's trigger lands in the first half of the blend and the second move's in the
  // second half, so their order along the motion is kept.
  EXPECT_LE(blend.m_pos_triggers[0].s, 0.5 * blend.GetPathLength());
  EXPECT_EQ(blend.m_pos_triggers[1].trigger, trig2);
  EXPECT_GE(blend.m_pos_triggers[1].s, 0.5 * blend.GetPathLength());
}

}  // namespace
}  // namespace Planning

namespace Planning {
namespace {

boost::shared_ptr<TrajectoryNew> CartLine(Robot& r, const KDL::Frame& p0, const KDL::Frame& p1,
                                          const SlipData& zone, const TrajectoryDescription& d) {
  // The second path is the same line with its ends swapped, for running the move backwards.
  return varnos::test::NewCartesianMove(r, new Path_Line(p0, p1, 1.0, zone, 0),
                                       new Path_Line(p1, p0, 1.0, zone, 0), d);
}

TEST(BlendedTrajectory, CartesianPairIsContinuousAndOnTheBlendPath) {
  Robot r(1);
  KDL::JntArray q0(6);
  const double qa[6] = {0.2, 0.3, 0.2, 0.3, 0.8, 0.4};
  for (int i = 0; i < 6; ++i) q0(i) = qa[i];
  TrajectoryDescription d;
  d.tool_frame = KDL::Frame(KDL::Vector(0, 0, 0.1));
  d.line_number = 3;
  d.expected_speed = ExpectedSpeed{0.2, 1.0, 0.0};
  // Paths describe the tool point, so the flange frame from the forward kinematics is multiplied
  // by the tool frame.
  const KDL::Frame p0 = r.Fk(q0) * d.tool_frame;
  const KDL::Frame p1(p0.M, p0.p + KDL::Vector(0.08, 0, 0));
  const KDL::Frame p2(p0.M, p0.p + KDL::Vector(0.08, 0.08, 0));
  auto t1 = CartLine(r, p0, p1, SlipData{0.02, 0.5}, d);
  auto t2 = CartLine(r, p1, p2, SlipData(), d);
  TrajectoryBlendingNew blend(t1, t2, &r.group, r.coord.get(), d);
  EXPECT_FALSE(blend.m_jnt_space);
  ASSERT_GT(blend.GetPathLength(), 0.0);
  // The first move's zone of 0.02 cuts both sides: the first line ends at 0.08 - 0.02 = 0.06 and
  // the second starts at 0.02, although its own zone is the default one.
  EXPECT_NEAR(t1->GetEndS(), 0.06, 1e-9);
  EXPECT_NEAR(t2->GetStartS(), 0.02, 1e-9);
  EXPECT_NEAR(blend.m_start_speed, 0.2, 1e-9);  // translational speeds at the cuts
  EXPECT_NEAR(blend.m_end_speed, 0.2, 1e-9);

  t1->SetConfData(Model::ConfData());
  MgPathPoint last = r.Point();
  last.mu_points[0].jnt_angle = q0;
  std::vector<MgPathPoint> pts;
  RunTraj(r, *t1, 0.001, last, pts);
  const size_t n1 = pts.size();
  RunTraj(r, blend, 0.001, last, pts);
  const size_t n2 = pts.size();
  // The second move ends with a program-line configuration check: require what it has.
  Model::ConfData conf;
  KDL::JntArray q_end(6);
  // The inverse kinematics solves for the flange, so the tool is taken off the target first.
  ASSERT_EQ(r.model->m_ik_pos_solver->CartToJnt(q0, p2 * d.tool_frame.Inverse(), q_end), 0);
  r.model->m_ik_pos_solver->ConfJudge(q_end, r.Fk(q_end), conf);
  // This must be set before the second move is sampled, since its last sample is checked against
  // it.
  t2->SetConfData(conf);
  RunTraj(r, *t2, 0.001, last, pts);
  EXPECT_TRUE(pts.back().is_endpoint);

  auto dist = [](const KDL::JntArray& x, const KDL::JntArray& y) { return (x.data - y.data).norm(); };
  EXPECT_LT(dist(pts[n1 - 1].mu_points[0].jnt_angle, pts[n1].mu_points[0].jnt_angle), 1e-9);
  EXPECT_LT(dist(pts[n2 - 1].mu_points[0].jnt_angle, pts[n2].mu_points[0].jnt_angle), 1e-9);
  for (size_t i = 1; i < pts.size(); ++i)
    EXPECT_LT(dist(pts[i - 1].mu_points[0].jnt_angle, pts[i].mu_points[0].jnt_angle), 0.01) << i;
  for (size_t i = n1; i < n2; ++i) {
    // Only samples n1 to n2 - 1 belong to the blend, and their s counts along the blend's own
    // path. The comparison covers position, not orientation.
    const KDL::Frame want = blend.GetPath()->Pos(pts[i].s);
    EXPECT_LT(((r.Fk(pts[i].mu_points[0].jnt_angle) * d.tool_frame).p - want.p).Norm(), 1e-9);
  }
  // Joint positions asked of the blend come from the same inverse kinematics.
  std::vector<KDL::JntArray> seed{pts[n1].mu_points[0].jnt_angle}, out{KDL::JntArray(6)};
  // The seed is the first blend sample, five steps before the one asked for, so the result has to
  // be solved rather than handed back.
  ASSERT_TRUE(blend.GetJointAngle(pts[n1 + 5].s, seed, out));
  EXPECT_LT(dist(out[0], pts[n1 + 5].mu_points[0].jnt_angle), 1e-9);
}

}  // namespace
}  // namespace Planning

namespace Planning {
namespace {

// A joint move followed by a line: the corner is blended in Cartesian space, between the
// joint move's tool path and the line.
TEST(BlendedTrajectory, JointMoveIntoLineIsContinuous) {
  Robot r(1);
  KDL::JntArray a(6), b(6);
  const double qa[6] = {0.2, 0.3, 0.2, 0.3, 0.8, 0.4};
  for (int i = 0; i < 6; ++i) {
    a(i) = qa[i];
    b(i) = qa[i] + 0.15;
  }
  TrajectoryDescription d1, d2;
  d1.tool_frame = d2.tool_frame = KDL::Frame(KDL::Vector(0, 0, 0.1));
  d1.expected_speed.joint_speed_ratio = 0.3;
  d1.zone = SlipData{0.02, 0.3};
  d2.expected_speed = ExpectedSpeed{0.2, 1.0, 0.0};
  auto t1 = Joint(r, a, b, d1);
  // The line starts at the tool frame reached with joints b, which makes both moves meet in the
  // same point.
  const KDL::Frame p1 = r.Fk(b) * d2.tool_frame;
  const KDL::Frame p2(p1.M, p1.p + KDL::Vector(0.0, 0.06, -0.04));
  auto t2 = CartLine(r, p1, p2, SlipData(), d2);
  // The blending command's description carries the tool and work object of the corner.
  TrajectoryBlendingNew blend(t1, t2, &r.group, r.coord.get(), d2);
  // One Cartesian partner is enough to take the blend out of joint space.
  EXPECT_FALSE(blend.m_jnt_space);
  ASSERT_GT(blend.GetPathLength(), 0.0);
  EXPECT_LT(t1->GetEndS(), t1->GetPathLength());
  EXPECT_GT(t2->GetStartS(), 0.0);

  MgPathPoint last = r.Point();
  last.mu_points[0].jnt_angle = a;
  std::vector<MgPathPoint> pts;
  RunTraj(r, *t1, 0.002, last, pts);
  const size_t n1 = pts.size();
  RunTraj(r, blend, 0.001, last, pts);
  const size_t n2 = pts.size();
  RunTraj(r, *t2, 0.001, last, pts);
  EXPECT_TRUE(pts.back().is_endpoint);
  auto dist = [](const KDL::JntArray& x, const KDL::JntArray& y) { return (x.data - y.data).norm(); };
  EXPECT_LT(dist(pts[n1 - 1].mu_points[0].jnt_angle, pts[n1].mu_points[0].jnt_angle), 1e-9);
  // Here the blend hands joints found along a Cartesian path to the line, and they must still
  // agree at the seam.
  EXPECT_LT(dist(pts[n2 - 1].mu_points[0].jnt_angle, pts[n2].mu_points[0].jnt_angle), 1e-9);
  for (size_t i = 1; i < pts.size(); ++i)
    EXPECT_LT(dist(pts[i - 1].mu_points[0].jnt_angle, pts[i].mu_points[0].jnt_angle), 0.01) << i;
}

}  // namespace
}  // namespace Planning
