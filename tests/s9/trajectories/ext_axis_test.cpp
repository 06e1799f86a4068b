// The four-axis robot (type 12) moves its fourth joint as an external axis alongside the
// arm's path; the six-axis build has no such axis.
#ifndef VARNOS_SIX_AXIS

#include <cmath>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "planning/path_line.h"
#include "planning/trajectory_cartesian.h"
#include "planning/trajectory_jnt_space.h"
#include "traj_env.h"

namespace Planning {
namespace {

using varnos::test::Robot;
using varnos::test::SampleAll;

// Holds the arm's own three joints only; the external axis is given to a trajectory separately, as
// an ExternalAxisPath.
KDL::JntArray Three(double a, double b, double c) {
  KDL::JntArray q(3);
  q(0) = a;
  q(1) = b;
  q(2) = c;
  return q;
}

// The axis travels 0.8 while the largest joint travel is 0.1, so the axis leads. The path
// parameter s is then the axis travel itself, and the joints follow in proportion to it.
TEST(ExternalAxis, LeadingAxisSetsTheJointMove) {
  Robot r(12);
  const double ext_vmax = r.model->GetExternalJoint().limits.vel_max;
  const KDL::JntArray a = Three(0.3, 0.5, 0.2), b = Three(0.4, 0.4, 0.25);
  TrajectoryDescription d;
  d.expected_speed.joint_speed_ratio = 0.5;
  std::vector<KDL::JntArray> qs{a}, qe{b};
  auto t = boost::make_shared<Trajectory_JntSpace_New>(
      qs, qe, std::vector<double>{}, std::vector<double>{}, new ExternalAxisPath(0.0, 0.8, 0, 1),
      &r.group, r.coord.get(), d);
  EXPECT_TRUE(t->m_ext_axis_leads);
  EXPECT_DOUBLE_EQ(t->GetPathLength(), 0.8);
  // With s equal to axis travel, path velocity is axis velocity, so the programmed ratio of 0.5
  // applies directly to the axis limit.
  EXPECT_DOUBLE_EQ(t->m_expected_sd, ext_vmax * 0.5);
  std::vector<MgPathPoint> pts;
  ASSERT_EQ(SampleAll(r, *t, a, 0.01, pts), 0) << pts.back().error;
  for (const MgPathPoint& p : pts) {
    EXPECT_DOUBLE_EQ(p.ext_axis_length, 0.8);
    EXPECT_LE(p.path_constraints.sdmax, ext_vmax);
    EXPECT_FALSE(p.ext_axis_only);
  }
  for (unsigned i = 0; i < 3; ++i) EXPECT_NEAR(pts.back().mu_points[0].jnt_angle(i), b(i), 1e-12);
  std::vector<KDL::JntArray> seed{a}, out{KDL::JntArray(3)};
  // Starts outside the axis range of 0 to 0.8, so a call that left it unwritten would show.
  double ext = -1;
  // The 9.0 passed in does not come back: ext is the axis position at s. At s = 0.4 of 0.8, joint
  // 0 is at 0.3 + 0.5 * 0.1 = 0.35.
  ASSERT_TRUE(t->GetJointAngle(0.4, seed, out, 9.0, ext));
  EXPECT_DOUBLE_EQ(ext, 0.4);
  EXPECT_NEAR(out[0](0), 0.35, 1e-12);  // the joint path at half its length
}

// Here the joints lead over a path of 0.1 and the axis follows from 0.1 down to 0.06. At s = 0.05,
// half way, the axis has moved 0.02 and stands at 0.08.
TEST(ExternalAxis, FollowingAxisBoundsThePathVelocity) {
  Robot r(12);
  const double ext_vmax = r.model->GetExternalJoint().limits.vel_max;
  const KDL::JntArray a = Three(0.3, 0.5, 0.2), b = Three(0.4, 0.4, 0.25);
  TrajectoryDescription d;
  d.expected_speed.joint_speed_ratio = 1.0;
  std::vector<KDL::JntArray> qs{a}, qe{b};
  auto t = boost::make_shared<Trajectory_JntSpace_New>(
      qs, qe, std::vector<double>{}, std::vector<double>{}, new ExternalAxisPath(0.1, 0.06, 0, 1),
      &r.group, r.coord.get(), d);
  EXPECT_FALSE(t->m_ext_axis_leads);
  // Joint positions can be asked before any sample.
  std::vector<KDL::JntArray> seed{a}, out{KDL::JntArray(3)};
  double ext = -1;
  ASSERT_TRUE(t->GetJointAngle(0.05, seed, out, 9.0, ext));
  EXPECT_NEAR(ext, 0.08, 1e-12);
  std::vector<MgPathPoint> pts;
  ASSERT_EQ(SampleAll(r, *t, a, 0.005, pts), 0) << pts.back().error;
  // Axis speed is k times path speed, so its limit caps the path at ext_vmax / 0.4, which is 2.5
  // times ext_vmax. The magnitude of the travel counts, although the axis runs downwards.
  const double k = 0.04 / 0.1;  // axis travel per path length
  for (const MgPathPoint& p : pts) {
    EXPECT_LE(p.path_constraints.sdmax, ext_vmax / k + 1e-12);
    EXPECT_DOUBLE_EQ(p.ext_axis_start_s, 0.0);
    EXPECT_DOUBLE_EQ(p.ext_axis_end_s, 0.1);
  }
  // An axis position beyond its limits fails the sample while limits are checked.
  auto far = boost::make_shared<Trajectory_JntSpace_New>(
      qs, qe, std::vector<double>{}, std::vector<double>{}, new ExternalAxisPath(2.99, 3.02, 0, 1),
      &r.group, r.coord.get(), d);
  pts.clear();
  // The joint path is the one that passed above, so the failure can only come from the axis. The
  // failing point is kept as the last element, where its error is read.
  EXPECT_EQ(SampleAll(r, *far, a, 0.005, pts), -1);
  EXPECT_EQ(pts.back().error, PP_IS_OVER_RANGE);
}

TEST(ExternalAxis, CartesianLineCarriesTheAxisWindow) {
  Robot r(12);
  const KDL::JntArray q0 = Three(0.3, 0.5, 0.2);
  TrajectoryDescription d;
  d.line_number = 2;
  const KDL::Frame p0 = r.Fk(q0);
  const KDL::Frame p1(p0.M, p0.p + KDL::Vector(0.05, 0.0, -0.03));
  std::vector<Path*> paths{new Path_Line(p0, p1, 1.0, SlipData(), 0)};
  std::vector<Path*> bwd{new Path_Line(p1, p0, 1.0, SlipData(), 0)};
  std::vector<TrackPath*> tracks, bwd_tracks;
  Trajectory_Cartesian_New t(paths, bwd, tracks, bwd_tracks, new ExternalAxisPath(0.0, 0.3, 0, 1),
                             &r.group, r.coord.get(), d);
  Model::ConfData conf;
  KDL::JntArray q_end(3);
  // The line number is a program line's, so the end configuration is taken from joints that really
  // reach p1 and set before the sampling starts.
  ASSERT_EQ(r.model->m_ik_pos_solver->CartToJnt(q0, p1, q_end), 0);
  r.model->m_ik_pos_solver->ConfJudge(q_end, r.Fk(q_end), conf);
  t.SetConfData(conf);
  std::vector<MgPathPoint> pts;
  ASSERT_EQ(SampleAll(r, t, q0, 0.001, pts), 0) << pts.back().error;
  const double L = t.GetPathLength();
  for (const MgPathPoint& p : pts) {
    EXPECT_DOUBLE_EQ(p.ext_axis_length, 0.3);
    EXPECT_DOUBLE_EQ(p.ext_axis_end_s, L);
    // No tool frame is set, so the flange position can be compared with the path directly.
    EXPECT_LE((r.Fk(p.mu_points[0].jnt_angle).p - t.GetPath()->Pos(p.s).p).Norm(), 1e-9);
  }
  std::vector<KDL::JntArray> seed{q0}, out{KDL::JntArray(3)};
  double ext = -1;
  ASSERT_TRUE(t.GetJointAngle(L / 2, seed, out, 9.0, ext));
  EXPECT_NEAR(ext, 0.15, 1e-12);
}

}  // namespace
}  // namespace Planning

#endif
