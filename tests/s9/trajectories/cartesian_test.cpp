#include <cmath>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "planning/path_circle.h"
#include "planning/path_line.h"
#include "planning/trajectory_cartesian.h"
#include "traj_env.h"

namespace Planning {
namespace {

using varnos::test::Robot;
using varnos::test::SampleAll;

constexpr double kFrameEps = 1e-9;  // [m], [rad]
constexpr double kStep = 0.001;     // [m] sampling step

struct RobotCase {
  int type;
  KDL::JntArray q0;
  KDL::Frame tool;
  KDL::Vector move;     // line end relative to the start point, world
  double turn;          // orientation change about world z [rad]
  double arc;           // sign of the arc's offsets (keeps the arc within reach)
};

std::vector<RobotCase> Cases() {
  KDL::JntArray six(6), hn(4);
  const double q6[6] = {0.2, 0.3, 0.2, 0.3, 0.8, 0.4};
  for (int i = 0; i < 6; ++i) six(i) = q6[i];
  const double q4[4] = {0.05, 0.3, 0.8, 0.2};
  for (int i = 0; i < 4; ++i) hn(i) = q4[i];
  return {RobotCase{1, six, KDL::Frame(KDL::Vector(0.0, 0.02, 0.1)), KDL::Vector(0.05, -0.1, 0.05), 0.2, 1.0},
          RobotCase{9, hn, KDL::Frame(KDL::Vector(0.0, 0.0, 0.05)), KDL::Vector(-0.06, -0.08, 0.02), 0.3, -1.0}};
}

double FrameError(const KDL::Frame& a, const KDL::Frame& b) {
  KDL::Vector axis;
  return std::max((a.p - b.p).Norm(), (a.M.Inverse() * b.M).GetRotAngle(axis));
}

boost::shared_ptr<Trajectory_Cartesian_New> MakeTraj(Robot& r, Path* fwd, Path* bwd,
                                                     const TrajectoryDescription& d) {
  return varnos::test::NewCartesianMove(r, fwd, bwd, d);
}

// Every sample reproduces the path frame, keeps every joint within its velocity limit at
// sdmax, and the last one is the end point.
void CheckRun(Robot& r, Trajectory_Cartesian_New& t, const RobotCase& c, const KDL::Frame& end) {
  std::vector<MgPathPoint> pts;
  ASSERT_EQ(SampleAll(r, t, c.q0, kStep, pts), 0) << "error " << pts.back().error;
  ASSERT_GT(pts.size(), 10u);
  Path* path = t.GetPath();
  const auto& joints = r.model->GetMechUnitJoints();
  for (const MgPathPoint& p : pts) {
    const MuPathPoint& mu = p.mu_points[0];
    ASSERT_LE(FrameError(r.Fk(mu.jnt_angle) * c.tool, t.m_desc.wobj_frame * path->Pos(p.s)),
              kFrameEps)
        << "s = " << p.s;
    ASSERT_GT(p.path_constraints.sdmax, 0.0);
    for (unsigned i = 0; i < mu.qds.rows(); ++i) {
      EXPECT_LE(p.path_constraints.sdmax * std::fabs(mu.qds(i)),
                joints[i].limits.vel_max * (1 + 1e-12))
          << "joint " << i << " at s = " << p.s;
    }
    EXPECT_TRUE(mu.is_cartesian);
  }
  const MgPathPoint& last = pts.back();
  EXPECT_TRUE(last.is_endpoint);
  EXPECT_DOUBLE_EQ(last.s, t.GetPathLength());
  EXPECT_LE(FrameError(r.Fk(last.mu_points[0].jnt_angle) * c.tool, path->Pos(t.GetPathLength())),
            kFrameEps);
  EXPECT_LE(FrameError(path->Pos(t.GetPathLength()), end), 1e-8);

  // Following the path from the start lands on the same joints.
  std::vector<KDL::JntArray> start{c.q0}, found{KDL::JntArray(c.q0.rows())};
  ASSERT_TRUE(t.SearchEndJointAngle(start, found));
  for (unsigned i = 0; i < c.q0.rows(); ++i)
    EXPECT_NEAR(found[0](i), last.mu_points[0].jnt_angle(i), 1e-9);
}

TEST(CartesianTrajectory, LineAndArcReproduceThePath) {
  for (const RobotCase& c : Cases()) {
    SCOPED_TRACE(c.type);
    Robot r(c.type);
    const KDL::Frame p0 = r.Fk(c.q0) * c.tool;
    TrajectoryDescription d;
    d.tool_frame = c.tool;
    d.line_number = 3;
    d.expected_speed = ExpectedSpeed{0.5, 1.0, 0.0};
    d.conf_data.cfx = 0;
    // Line.
    const KDL::Frame p1(KDL::Rotation::RotZ(c.turn) * p0.M, p0.p + c.move);
    {
      auto t = MakeTraj(r, new Path_Line(p0, p1, 1.0, SlipData(), 0),
                        new Path_Line(p1, p0, 1.0, SlipData(), 0), d);
      Model::ConfData conf;
      KDL::JntArray q_end(c.q0.rows());
      ASSERT_EQ(r.model->m_ik_pos_solver->CartToJnt(c.q0, p1 * c.tool.Inverse(), q_end), 0);
      r.model->m_ik_pos_solver->ConfJudge(q_end, r.Fk(q_end), conf);
      t->SetConfData(conf);
      CheckRun(r, *t, c, p1);
    }
    // Arc through an auxiliary point.
    const KDL::Frame aux(p0.M, p0.p + c.arc * KDL::Vector(0.04, 0.04, 0.0));
    const KDL::Frame p2(KDL::Rotation::RotZ(c.turn) * p0.M, p0.p + c.arc * KDL::Vector(0.08, 0.0, 0.0));
    {
      d.line_number = -1;
      auto t = MakeTraj(r, new Path_Circle(p0, aux, p2, 1.0, SlipData(), 0, 0),
                        new Path_Circle(p2, aux, p0, 1.0, SlipData(), 0, 0), d);
      CheckRun(r, *t, c, p2);
    }
  }
}

TEST(CartesianTrajectory, BoxAndConfigurationErrors) {
  for (const RobotCase& c : Cases()) {
    SCOPED_TRACE(c.type);
    Robot r(c.type);
    const KDL::Frame p0 = r.Fk(c.q0) * c.tool;
    const KDL::Frame p1(p0.M, p0.p + c.move);
    TrajectoryDescription d;
    d.tool_frame = c.tool;
    d.line_number = 0;  // no configuration check yet
    auto make = [&]() {
      return MakeTraj(r, new Path_Line(p0, p1, 1.0, SlipData(), 0),
                      new Path_Line(p1, p0, 1.0, SlipData(), 0), d);
    };
    // A zero-width box away from the origin forbids every point.
    r.sampler->SetLimitBox(0.5, 0.5, 0, 0, 0, 0);
    std::vector<MgPathPoint> pts;
    EXPECT_EQ(SampleAll(r, *make(), c.q0, kStep, pts), -1);
    EXPECT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts.back().error, PP_OVER_LIMIT);
    // A box around the whole motion lets it pass; one that cuts it stops it on the way.
    r.sampler->SetLimitBox(-2, 2, -2, 2, -2, 2);
    pts.clear();
    EXPECT_EQ(SampleAll(r, *make(), c.q0, kStep, pts), 0) << pts.back().error << " " << pts.size();
    const double x_cut = r.Fk(c.q0).p.x() + 0.5 * c.move.x();  // the box bounds the flange
    if (c.move.x() > 0) {
      r.sampler->SetLimitBox(-2, x_cut, -2, 2, -2, 2);
    } else {
      r.sampler->SetLimitBox(x_cut, 2, -2, 2, -2, 2);
    }
    pts.clear();
    EXPECT_EQ(SampleAll(r, *make(), c.q0, kStep, pts), -1);
    EXPECT_EQ(pts.back().error, PP_OVER_LIMIT);
    EXPECT_GT(pts.size(), 5u);
    r.sampler->ResetSafeRegion();

    // The end point must have the programmed arm configuration.
    KDL::JntArray q_end(c.q0.rows());
    ASSERT_EQ(r.model->m_ik_pos_solver->CartToJnt(c.q0, p1 * c.tool.Inverse(), q_end), 0);
    Model::ConfData judged;
    r.model->m_ik_pos_solver->ConfJudge(q_end, r.Fk(q_end), judged);
    d.line_number = 7;
    struct Case {
      int d1, d4, dx;
      bool ok;
    };
    for (const Case& k : {Case{0, 0, 0, true}, Case{2, -2, 0, true}, Case{3, 0, 0, false},
                          Case{0, -3, 0, false}, Case{0, 0, 1, false}}) {
      Model::ConfData want = judged;
      want.cf1 += k.d1;
      want.cf4 += k.d4;
      want.cfx += k.dx;
      auto t = make();
      t->SetConfData(want);
      pts.clear();
      EXPECT_EQ(SampleAll(r, *t, c.q0, kStep, pts), k.ok ? 0 : -1) << k.d1 << k.d4 << k.dx;
      EXPECT_TRUE(pts.back().is_endpoint);
      EXPECT_EQ(pts.back().error, k.ok ? 0 : PP_IS_CONFDATA_ERROR);
    }
    // Jog moves (line -1) are not checked.
    d.line_number = -1;
    d.conf_data.cf1 = judged.cf1 + 5;
    pts.clear();
    EXPECT_EQ(SampleAll(r, *make(), c.q0, kStep, pts), 0);
  }
}

TEST(CartesianTrajectory, WindowTriggersAndSpeed) {
  Robot r(1);
  const RobotCase c = Cases()[0];
  const KDL::Frame p0 = r.Fk(c.q0) * c.tool;
  const KDL::Frame p1(p0.M, p0.p + KDL::Vector(0.1, 0, 0));
  TrajectoryDescription d;
  d.tool_frame = c.tool;
  d.expected_speed = ExpectedSpeed{0.25, 1.0, 0.0};
  auto trig = boost::make_shared<Trigger>();
  trig->from_start = 1;
  trig->dist_from_start = 0.2;
  d.trigger = trig;
  auto t = MakeTraj(r, new Path_Line(p0, p1, 1.0, SlipData(), 0),
                    new Path_Line(p1, p0, 1.0, SlipData(), 0), d);
  ASSERT_EQ(t->m_pos_triggers.size(), 1u);
  EXPECT_NEAR(t->m_pos_triggers[0].s, 0.1 - 1e-10, 1e-15);
  EXPECT_EQ(t->m_desc.traj_type, 0);
  EXPECT_DOUBLE_EQ(t->m_expected_sd, 0.25);
  trig->from_start = 0;
  trig->dist_to_end = 0.2;
  auto t2 = MakeTraj(r, new Path_Line(p0, p1, 1.0, SlipData(), 0),
                     new Path_Line(p1, p0, 1.0, SlipData(), 0), d);
  EXPECT_DOUBLE_EQ(t2->m_pos_triggers[0].s, 1e-10);

  // Jog samples ask for 3, program samples for 10 times min(expected sd, sdmax).
  for (int line : {-1, 4}) {
    t->m_desc.line_number = line;
    MgPathPoint last = r.Point(), p = r.Point();
    last.mu_points[0].jnt_angle = c.q0;
    ASSERT_EQ(t->SamplePathPoint(r.sampler.get(), 0.01, last, true, p), 0);
    EXPECT_DOUBLE_EQ(p.sdd_traj,
                     std::min(0.25, p.path_constraints.sdmax) * (line < 0 ? 3.0 : 10.0));
  }
  // A stop in the middle, then a restart backwards runs from there to the start.
  std::vector<KDL::JntArray> seed{c.q0}, out{KDL::JntArray(6)};
  ASSERT_TRUE(t->GetJointAngle(0.04, seed, out));
  EXPECT_DOUBLE_EQ(t->m_stop_s, 0.04);
  ExpectedSpeed v{0.25, 1.0, 0.0};
  t->Restart(RESTART_BACKWARD, v);
  EXPECT_FALSE(t->m_forward);
  EXPECT_NEAR(t->GetStartS(), 0.06, 1e-15);
  EXPECT_NEAR(t->GetEndS(), 0.1, 1e-15);
  EXPECT_LE(FrameError(t->GetPath()->Pos(t->GetStartS()), t->m_fwd_paths[0]->Pos(0.04)), 1e-12);
  t->Restart(RESTART_FORWARD, v);
  EXPECT_TRUE(t->m_forward);
}

}  // namespace
}  // namespace Planning

namespace Planning {
namespace {

// vt is the derivative of the flange motion by s (linear part at the flange origin), for a
// tool on the robot and for a work object on the robot past a fixed tool; checked against
// central differences of the flange frames, and qds against the joints.
TEST(CartesianTrajectory, FlangeDerivativesMatchFiniteDifferences) {
  Robot r(1);
  const KDL::JntArray q0 = Cases()[0].q0;
  for (bool rob_hold : {true, false}) {
    SCOPED_TRACE(rob_hold);
    TrajectoryDescription d;
    d.rob_hold = rob_hold;
    d.line_number = 0;
    d.tool_frame = KDL::Frame(KDL::Rotation::RPY(0.1, -0.2, 0.3), KDL::Vector(0.02, 0.01, 0.12));
    d.wobj_frame = KDL::Frame(KDL::Rotation::RPY(-0.2, 0.1, 0.4), KDL::Vector(0.3, -0.1, 0.2));
    // The path frame (tool in work-object coordinates) at the start, from the flange.
    const KDL::Frame f0 = r.Fk(q0);
    const KDL::Frame p0_path = rob_hold ? d.wobj_frame.Inverse() * f0 * d.tool_frame
                                        : (f0 * d.wobj_frame).Inverse() * d.tool_frame;
    const KDL::Frame p1(KDL::Rotation::RotX(0.15) * p0_path.M,
                        p0_path.p + KDL::Vector(0.04, 0.03, -0.02));
    auto t = MakeTraj(r, new Path_Line(p0_path, p1, 1.0, SlipData(), 0),
                      new Path_Line(p1, p0_path, 1.0, SlipData(), 0), d);
    const double h = 1e-6;
    MgPathPoint last = r.Point();
    last.mu_points[0].jnt_angle = q0;
    MgPathPoint a = r.Point(), m = r.Point(), b = r.Point();
    const double s = 0.4 * t->GetPathLength();
    ASSERT_EQ(t->SamplePathPoint(r.sampler.get(), s - h, last, true, a), 0) << a.error;
    ASSERT_EQ(t->SamplePathPoint(r.sampler.get(), s, a, false, m), 0) << m.error;
    ASSERT_EQ(t->SamplePathPoint(r.sampler.get(), s + h, m, false, b), 0) << b.error;
    // The flange in the world is the forward kinematics of the joints.
    EXPECT_LE((r.Fk(m.mu_points[0].jnt_angle).p - m.mu_points[0].frame.p).Norm(), 1e-9);
    const KDL::Frame& fa = a.mu_points[0].frame;
    const KDL::Frame& fb = b.mu_points[0].frame;
    const KDL::Twist fd = KDL::diff(fa, fb, 2 * h);  // twist of the flange origin, world
    const KDL::Twist& vt = m.mu_points[0].vt;
    EXPECT_LE((vt.vel - fd.vel).Norm(), 1e-6);
    EXPECT_LE((vt.rot - fd.rot).Norm(), 1e-6);
    for (unsigned i = 0; i < 6; ++i) {
      const double dq = (b.mu_points[0].jnt_angle(i) - a.mu_points[0].jnt_angle(i)) / (2 * h);
      EXPECT_NEAR(m.mu_points[0].qds(i), dq, 1e-5) << i;
    }
  }
}

}  // namespace
}  // namespace Planning

namespace Planning {
namespace {

// The planner's use of the queries: each cycle it asks for the position triggers between
// the previous and the present path length, and for the time triggers with the window
// [remaining time, 10 s].
TEST(CartesianTrajectory, TriggersFireInTheCycleThatReachesThem) {
  Robot r(1);
  const RobotCase c = Cases()[0];
  const KDL::Frame p0 = r.Fk(c.q0) * c.tool;
  const KDL::Frame p1(p0.M, p0.p + KDL::Vector(0.1, 0, 0));
  TrajectoryDescription d;
  d.tool_frame = c.tool;
  auto trig = boost::make_shared<Trigger>();
  trig->from_start = 1;
  trig->dist_from_start = 0.03;
  d.trigger = trig;
  auto t = MakeTraj(r, new Path_Line(p0, p1, 1.0, SlipData(), 0),
                    new Path_Line(p1, p0, 1.0, SlipData(), 0), d);
  std::vector<boost::shared_ptr<Trigger>> fired;
  double prev = 0.0;
  int fired_at = -1;
  for (int k = 1; k <= 20; ++k) {
    const double s = std::min(0.1, k * 0.007);
    if (t->GetPosTriggerInRange(prev, s, fired) && fired_at < 0) fired_at = k;
    prev = s;
  }
  EXPECT_EQ(fired_at, 5);  // the window [0.028, 0.035]
  EXPECT_EQ(fired.size(), 1u);

  auto ttrig = boost::make_shared<Trigger>();
  ttrig->time_based = 1;
  ttrig->time = 0.2;  // [s] before the end
  d.trigger = ttrig;
  auto tt = MakeTraj(r, new Path_Line(p0, p1, 1.0, SlipData(), 0),
                     new Path_Line(p1, p0, 1.0, SlipData(), 0), d);
  ASSERT_EQ(tt->m_time_triggers.size(), 1u);
  fired.clear();
  fired_at = -1;
  for (int k = 0; k < 100; ++k) {
    const double remaining = 1.0 - k * 0.05;
    if (tt->GetTimeTriggerInRange(remaining, 10.0, fired) && fired_at < 0) fired_at = k;
  }
  EXPECT_EQ(fired_at, 16);  // remaining time 0.2 s
  EXPECT_EQ(fired.size(), 1u);
}

}  // namespace
}  // namespace Planning
