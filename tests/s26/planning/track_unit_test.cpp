// Six-axis build: a six-axis arm on a robot track (unit type 6). The track is the group's
// first unit and carries the arm; its chain is the carriage followed by the arm's chain, so
// that its Jacobian spans the whole group. Joint moves (arm and track together, the track
// alone) and a Cartesian line with a travelling track are sampled end to end.
#ifdef VARNOS_SIX_AXIS

#include <gtest/gtest.h>

#include <cmath>

#include "model/track_model.h"
#include "planning/path_line.h"
#include "s5/model/ik_test_util.h"
#include "s9/trajectories/traj_env.h"

namespace {

using namespace varnos::test;
using namespace Planning;

constexpr double kTrackVelMax = 0.4;  // [m/s], slower than the arm's joints
constexpr double kVelRel = 1e-12;
constexpr unsigned kTrack = 0, kArm = 1;

struct TrackedArm {
  TrackedArm() {
    arm = MakeUnit(SixAxisDims(), MakeSixAxisChain(SixAxisDims()), {}, {}, {}, TrajJoints(6, -3, 3),
                   Model::MECH_UNIT_SIX_AXIS, false);
    KDL::Chain chain;
    chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::TransX), KDL::Frame::Identity()));
    chain.addChain(arm->m_chain);
    track = std::make_unique<Model::TrackModel>(
        std::vector<Model::JointModel>{
            Model::JointModel(Model::JointKinematicLimits{-0.5, 4.0, kTrackVelMax, 3.0, 30.0}, "track")},
        chain, Model::MECH_UNIT_TRACK, false);
    group.AddNewMechUnitModel(track.get());
    group.AddNewMechUnitModel(arm.get());
    coord.reset(new MechGroupCoord(std::vector<MechUnitCoord>{
        MechUnitCoord(MECH_UNIT_BASE_IN_WORLD, MechUnitCoord::kNoFather, KDL::Frame::Identity(), track.get()),
        MechUnitCoord(MECH_UNIT_BASE_ON_FATHER, kTrack, KDL::Frame::Identity(), arm.get())}));
    solver = UnitSolver(*arm);
    sampler.reset(new PathSamplerNew(&group, &solver, coord.get()));
  }
  MgPathPoint Point() const { return MgPathPoint({1, 6}); }
  // The arm's flange in the world for the sample's joints.
  KDL::Frame Flange(const MgPathPoint& p) const {
    return coord->GetMechUnitFlanInWorld(kArm, {p.mu_points[kTrack].jnt_angle, p.mu_points[kArm].jnt_angle});
  }
  double VelMax(unsigned unit, unsigned joint) const {
    return group.m_models[unit]->GetMechUnitJoints()[joint].limits.vel_max;
  }

  std::unique_ptr<Model::RobotModelNew> arm;
  std::unique_ptr<Model::TrackModel> track;
  Model::MechGroupModel group;
  std::unique_ptr<MechGroupCoord> coord;
  ConstraintSolverNew solver;
  std::unique_ptr<PathSamplerNew> sampler;
};

// Every joint of both units stays within its velocity limit at the sample's bound.
void ExpectJointSpeeds(const TrackedArm& g, const MgPathPoint& p) {
  const double sdmax = p.path_constraints.sdmax;
  ASSERT_GT(sdmax, 0.0) << "s = " << p.s;
  for (unsigned u : {kTrack, kArm}) {
    const MuPathPoint& mu = p.mu_points[u];
    for (unsigned i = 0; i < mu.qds.rows(); ++i)
      EXPECT_LE(sdmax * std::fabs(mu.qds(i)), g.VelMax(u, i) * (1 + kVelRel))
          << "unit " << u << " joint " << i << " at s = " << p.s;
  }
}

TEST(SixAxisTrack, GroupOfTrackAndArm) {
  TrackedArm g;
  EXPECT_TRUE(g.group.m_has_track);
  EXPECT_EQ(g.group.m_total_joint_num, 7u);
  EXPECT_EQ(g.group.m_robot_index, 1);
  EXPECT_EQ(g.track->GetJointNum(), 1u);  // the chain's seven joints do not count
  KDL::Frame f;
  ASSERT_EQ(g.track->GetFlanInBase(Jnt({0.7}), f), 0);
  ExpectSamePose(f, KDL::Frame(KDL::Vector(0.7, 0, 0)), 0.0);
  const KDL::JntArray q = Jnt({0.2, 0.3, 0.2, 0.3, 0.8, 0.4});
  ExpectSamePose(g.coord->GetMechUnitFlanInWorld(kArm, {Jnt({0.7}), q}),
                 KDL::Frame(KDL::Vector(0.7, 0, 0)) * Fk(g.arm->m_chain, q), 1e-15);
}

// Arm and track arrive together; the expected velocity is the leading arm joint's, slowed
// to what the track manages at its own limit.
TEST(SixAxisTrack, JointMoveWithTheTrack) {
  TrackedArm g;
  const KDL::JntArray a = Jnt({0.2, 0.3, 0.2, 0.3, 0.8, 0.4}), b = Jnt({0.5, 0.1, 0.5, 0.1, 1.0, 0.7});
  TrajectoryDescription d;
  d.line_number = 4;
  d.expected_speed.joint_speed_ratio = 0.5;
  struct Case {
    double x0, x1;
    bool track_leads;
  };
  for (const Case& c : {Case{0.5, 0.55, false}, Case{0.5, 2.5, true}}) {
    SCOPED_TRACE(c.x1);
    auto t = NewJointMove({a}, {b}, {c.x0}, {c.x1}, &g.group, g.coord.get(), d);
    EXPECT_EQ(t->m_track_mode, 1);
    std::vector<MgPathPoint> pts;
    ASSERT_EQ(SampleAll(g, *t, {Jnt({c.x0}), a}, 0.005, pts), 0) << pts.back().error;
    const int lead = t->m_lead;
    for (const MgPathPoint& p : pts) {
      ExpectJointSpeeds(g, p);
      const double arm_part = (p.mu_points[kArm].jnt_angle(lead) - a(lead)) / (b(lead) - a(lead));
      const double track_part = (p.mu_points[kTrack].jnt_angle(0) - c.x0) / (c.x1 - c.x0);
      EXPECT_NEAR(arm_part, track_part, 1e-9) << "s = " << p.s;
      ExpectSamePose(g.Flange(p), p.mu_points[kArm].frame);
    }
    const MgPathPoint& end = pts.back();
    EXPECT_TRUE(end.is_endpoint);
    EXPECT_LT(MaxDiff(end.mu_points[kArm].jnt_angle, b), 1e-9);
    EXPECT_NEAR(end.mu_points[kTrack].jnt_angle(0), c.x1, 1e-9);
    // The expected velocity keeps both within the requested share of their limits, and
    // one of them exactly at it.
    const double ratio = d.expected_speed.joint_speed_ratio;
    const double lead_speed = t->m_expected_sd * std::fabs(pts[1].mu_points[kArm].qds(lead));
    const double track_speed = t->m_expected_sd * std::fabs(pts[1].mu_points[kTrack].qds(0));
    EXPECT_LE(lead_speed, ratio * g.VelMax(kArm, lead) * (1 + kVelRel));
    EXPECT_LE(track_speed, ratio * kTrackVelMax * (1 + kVelRel));
    EXPECT_NEAR(c.track_leads ? track_speed : lead_speed,
                ratio * (c.track_leads ? kTrackVelMax : g.VelMax(kArm, lead)), 1e-12);
  }
}

TEST(SixAxisTrack, TrackAloneAndItsLimits) {
  TrackedArm g;
  const KDL::JntArray a = Jnt({0.2, 0.3, 0.2, 0.3, 0.8, 0.4});
  TrajectoryDescription d;
  d.line_number = 4;
  d.expected_speed.joint_speed_ratio = 0.5;
  auto t = NewJointMove({a}, {a}, {0.5}, {1.7}, &g.group, g.coord.get(), d);
  EXPECT_EQ(t->m_track_mode, 2);
  EXPECT_FALSE(t->m_zero_length);
  EXPECT_NEAR(t->GetPathLength(), 1.2, 1e-12);
  EXPECT_DOUBLE_EQ(t->m_expected_sd, 0.5 * kTrackVelMax);
  std::vector<MgPathPoint> pts;
  ASSERT_EQ(SampleAll(g, *t, {Jnt({0.5}), a}, 0.01, pts), 0) << pts.back().error;
  for (const MgPathPoint& p : pts) {
    ExpectJointSpeeds(g, p);
    EXPECT_EQ(p.mu_points[kArm].jnt_angle.data, a.data);
    EXPECT_NEAR(p.mu_points[kTrack].jnt_angle(0), 0.5 + p.s, 1e-12);
  }
  EXPECT_NEAR(pts.back().mu_points[kTrack].jnt_angle(0), 1.7, 1e-12);

  // A track end beyond its limit: the sample there is refused as over range.
  auto far = NewJointMove({a}, {a}, {3.5}, {4.5}, &g.group, g.coord.get(), d);
  pts.clear();
  EXPECT_EQ(SampleAll(g, *far, {Jnt({3.5}), a}, 0.01, pts), -1);
  EXPECT_EQ(pts.back().error, PP_IS_OVER_RANGE);
  EXPECT_GT(pts.back().mu_points[kTrack].jnt_angle(0), 4.0 - 0.011);
}

// The tool follows a line in the world while the track travels under the arm: the arm's
// joints are solved relative to the moving carriage.
TEST(SixAxisTrack, CartesianLineWithATravellingTrack) {
  TrackedArm g;
  const double x0 = 0.5, x1 = 0.7;
  const KDL::JntArray a = Jnt({0.2, 0.3, 0.2, 0.3, 0.8, 0.4});
  const KDL::Frame p0 = g.coord->GetMechUnitFlanInWorld(kArm, {Jnt({x0}), a});
  const KDL::Frame p1(KDL::Rotation::RotZ(0.2) * p0.M, p0.p + KDL::Vector(0.25, -0.05, 0.03));
  TrajectoryDescription d;
  d.line_number = 0;
  d.expected_speed = ExpectedSpeed{0.3, 1.0, 0.0};
  auto t = NewCartesianMove({new Path_Line(p0, p1, 1.0, SlipData(), kArm)},
                            {new Path_Line(p1, p0, 1.0, SlipData(), kArm)},
                            {new TrackPath(x0, x1, kTrack)}, {new TrackPath(x1, x0, kTrack)},
                            &g.group, g.coord.get(), d);
  EXPECT_EQ(t->m_track_mode, 1);
  std::vector<MgPathPoint> pts;
  ASSERT_EQ(SampleAll(g, *t, {Jnt({x0}), a}, 0.002, pts), 0) << pts.back().error;
  Path_Line line(p0, p1, 1.0, SlipData(), kArm);
  for (const MgPathPoint& p : pts) {
    SCOPED_TRACE(testing::Message() << "s = " << p.s);
    ExpectJointSpeeds(g, p);
    ExpectSamePose(g.Flange(p), line.Pos(p.s));
    EXPECT_NEAR(p.mu_points[kTrack].jnt_angle(0), x0 + (x1 - x0) * p.s / t->GetPathLength(), 1e-12);
    if (HasFailure()) return;
  }
  EXPECT_TRUE(pts.back().is_endpoint);
  ExpectSamePose(g.Flange(pts.back()), p1);
}

}  // namespace

#endif  // VARNOS_SIX_AXIS
