// Sampling, trajectory and online-generator cases that the two configurations answer
// differently, each run in both builds with both answers stated.
#include <gtest/gtest.h>

#include <cmath>

#include <kdl/chaindynparam.hpp>

#include "s5/model/ik_test_util.h"
#include "s8/otgc/segment_harness.h"
#include "planning/otgc_constants.h"
#include "planning/path_line.h"
#include "s9/trajectories/traj_env.h"
#include "support/build_variant.h"

namespace {

using namespace varnos::test;
using namespace Planning;

// A joint move whose tool speed bound is below its expected path velocity: the six-axis
// trajectory hands the expected velocity to the sampler, which lowers sd to the bound and
// keeps the request in sd_original; the four-axis trajectory writes both afterwards.
TEST(PlanningVariants, JointMoveUnderATcpSpeedBound) {
  Robot r(1);
  const KDL::JntArray a = Jnt({0.2, 0.3, 0.2, 0.3, 0.8, 0.4});
  const KDL::JntArray b = Jnt({0.5, 0.1, 0.4, 0.1, 1.0, 0.6});
  TrajectoryDescription d;
  d.tool_frame = KDL::Frame(KDL::Vector(0, 0, 0.1));
  d.expected_speed.joint_speed_ratio = 0.5;
  d.expected_speed.tcp_speed = 0.01;  // [m/s]
  for (int line : {5, -1}) {
    SCOPED_TRACE(line);
    d.line_number = line;
    auto t = NewJointMove(r, a, b, d);
    const double expected = t->m_expected_sd;
    MgPathPoint p;
    ASSERT_EQ(SampleAt(r, *t, a, 0.5 * t->GetPathLength(), true, p), 0);
    const double tcp_bound = p.path_constraints.sdmax_by_tcp;
    ASSERT_LT(tcp_bound, 0.5 * expected);
    EXPECT_PER_BUILD(p.sd_traj, expected, tcp_bound);
    EXPECT_EQ(p.sd_original_traj, expected);
    // Acceleration of the trajectory: the smaller of bound and request, x3 for a jog.
    EXPECT_DOUBLE_EQ(p.sdd_traj, std::min(expected, p.path_constraints.sdmax) * (line < 0 ? 3 : 10));
  }
}

// The HN-type arm takes its dynamics from the regression model in the six-axis build, with
// the lift's inertia raised by |offset friction / gravity torque|; the four-axis build uses
// Newton-Euler. Either way ms = M(q) * qds apart from that raise.
TEST(PlanningVariants, HnDynamicsAndLiftInertia) {
  const double masses[4] = {6.0, 4.0, 3.0, 1.5};
  const KDL::Chain chain = MakeHnChain(HnDims(), masses);
  std::vector<double> beta(20, 0.5);
  beta[0] = 16.0;  // mass moved by the lift (the chain's segments weigh 14.5 kg)
  beta[3] = 2.0;   // lift friction offset [N]
  Robot r(MakeUnit(HnDims(), chain, {0, 0.325, 0.275, 0, 0, 0, 0, 0}, beta,
                   {1, 0.1, 0.08, 0.27, 1, 1, 1}, TrajJoints(4, -3, 3), 9, true));
  const KDL::JntArray a = Jnt({0.05, 0.4, -1.1, 0.7}), b = Jnt({0.15, 0.9, -0.6, 1.2});
  TrajectoryDescription d;
  d.expected_speed.joint_speed_ratio = 0.5;
  auto t = NewJointMove(r, a, b, d);
  MgPathPoint p;
  // The joints have no drive data: the torque bound fails, with diagnostic lines in the
  // six-axis build (the joint form names no result code).
  testing::internal::CaptureStdout();
  EXPECT_EQ(SampleAt(r, *t, a, 0.4 * t->GetPathLength(), true, p), -1);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(p.error, PP_JNT_TRQ_OVERLOAD);
  EXPECT_PER_BUILD(printed.find("stall_trq=0\n") != std::string::npos, false, true) << printed;
  EXPECT_PER_BUILD(printed.find("solver joint trq\u3000result = \n") != std::string::npos, false, true);
  const MuPathPoint& mu = p.mu_points[0];
  ASSERT_TRUE(mu.is_dynamic);
  KDL::ChainDynParam dyn(chain, KDL::Vector(0, 0, -9.81));
  KDL::JntSpaceInertiaMatrix H(4);
  ASSERT_GE(dyn.JntToMass(mu.jnt_angle, H), 0);
  double h_qds = 0.0;
  for (unsigned k = 0; k < 4; ++k) h_qds += H(0, k) * mu.qds(k);
  ASSERT_GT(std::fabs(mu.qds(0)), 0.01);
  const double raise = kSixAxisBuild ? std::fabs(mu.fos(0) / mu.gs(0)) * mu.qds(0) : 0.0;
  EXPECT_NEAR(mu.ms(0) - h_qds, raise, 1e-9);
  // Lift gravity from the chain (four-axis) or the parameters (six-axis: b0 * g, offset b3).
  EXPECT_NEAR(mu.gs(0), PerBuild(14.5, 16.0) * 9.81, 1e-9);
  if (kSixAxisBuild) {
    EXPECT_NEAR(mu.fos(0), 2.0, 1e-12);
  }

  // The Cartesian form's line ends with the solver's result code.
  const KDL::Frame f0 = r.Fk(a);
  const KDL::Frame f1(f0.M, f0.p + KDL::Vector(0.02, 0.01, 0.01));
  auto line = NewCartesianMove(r, new Path_Line(f0, f1, 1.0, SlipData(), 0),
                               new Path_Line(f1, f0, 1.0, SlipData(), 0), d);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SampleAt(r, *line, a, 0.0, true, p), -1);
  const std::string cartesian = testing::internal::GetCapturedStdout();
  EXPECT_EQ(p.error, PP_JNT_TRQ_OVERLOAD);
  EXPECT_PER_BUILD(cartesian.find("solver joint trq\u3000result = -1\n") != std::string::npos, false, true)
      << cartesian;
}

// A joint move of robot joints that differ by less than 1e-5 (and no track) has zero
// length and samples its end at once; just beyond, it moves.
TEST(PlanningVariants, JointMoveZeroLengthBand) {
  Robot r(1);
  const KDL::JntArray a = Jnt({0.2, 0.3, 0.2, 0.3, 0.8, 0.4});
  TrajectoryDescription d;
  d.expected_speed.joint_speed_ratio = 0.5;
  for (double delta : {0.9e-5, 1.1e-5}) {
    SCOPED_TRACE(delta);
    KDL::JntArray b = a;
    b(3) += delta;
    auto t = NewJointMove(r, a, b, d);
    const bool still = delta < 1e-5;
    EXPECT_EQ(t->m_zero_length, still);
    MgPathPoint p;
    ASSERT_EQ(SampleAt(r, *t, a, 0.0, true, p), 0);
    EXPECT_EQ(p.is_endpoint, still);
  }
}

// A Cartesian trajectory whose backward path is its forward path deletes it once.
TEST(PlanningVariants, SharedForwardAndBackwardPathIsDeletedOnce) {
  struct CountedLine : Path_Line {
    CountedLine(const KDL::Frame& a, const KDL::Frame& b, int* deaths)
        : Path_Line(a, b, 1.0, SlipData(), 0), m_deaths(deaths) {}
    ~CountedLine() override { ++*m_deaths; }
    int* m_deaths;
  };
  Robot r(1);
  int deaths = 0;
  {
    const KDL::Frame f0 = r.Fk(Jnt({0.2, 0.3, 0.2, 0.3, 0.8, 0.4}));
    Path* line = new CountedLine(f0, KDL::Frame(f0.M, f0.p + KDL::Vector(0.05, 0, 0)), &deaths);
    auto t = NewCartesianMove(r, line, line, TrajectoryDescription());
  }
  EXPECT_EQ(deaths, 1);
}

// The generator's published expected velocity, its queue checks and its state buffers.
TEST(PlanningVariants, GeneratorRecordsAndQueueChecks) {
  ConstraintSolverNew solver;
  OnlinePlannerOTGCNew otgc(&solver, 0.002, {1});
  // The lists hold the longest deceleration planned ahead at this period, never fewer
  // states than the configuration's minimum (500 four-axis, 800 six-axis).
  EXPECT_EQ(otgc.m_decel_profile.GetCapacity(), StateListCapacity(0.002));
  EXPECT_EQ(otgc.m_decel_checker->m_max_search_num, StateListCapacity(0.002));
  EXPECT_PER_BUILD(StateListCapacity(0.02), 500, 800);

  // Recorded expected velocity: the point's own (sd) or the original request (sd_original).
  SegmentQueue q;
  s8test::SegShape shape;
  q.push_back(s8test::MakeSegment(shape));
  for (MgPathPoint& pt : q.front().m_data) pt.sd_original_traj = 0.3;
  TrajectoryPointAcc next;
  ASSERT_EQ(otgc.Plan(q, TrajectoryPointAcc(), next, 0.0), 0);
  EXPECT_PER_BUILD(otgc.m_plan_state.des_vel, 0.5, 0.3);

  // A zero-length front segment ends normally; the six-axis generator also clears a pending
  // error stop.
  otgc.Reset();
  q.front().m_zero_length = true;
  otgc.m_error_flag = true;
  EXPECT_EQ(otgc.Plan(q, TrajectoryPointAcc(), next, 0.0), 2);
  EXPECT_TRUE(otgc.m_endpoint_stop);
  EXPECT_PER_BUILD(otgc.m_error_flag, true, false);

  // A start outside the front segment is an error; the six-axis generator also clears a
  // pending normal stop.
  otgc.Reset();
  q.front().m_zero_length = false;
  otgc.m_endpoint_stop = true;
  TrajectoryPointAcc outside;
  outside.s = 0.7;
  EXPECT_EQ(otgc.Plan(q, outside, next, 0.0), 1);
  EXPECT_TRUE(otgc.m_error_flag);
  EXPECT_PER_BUILD(otgc.m_endpoint_stop, true, false);
}

// The S-curve endpoint stop counts as done at once when at rest or at the end (four-axis)
// or only when both (six-axis). Moving onto the end the six-axis stop brakes in one cycle;
// at rest short of the end neither build moves: no stop can reach the end from rest, and
// the state never jumps there.
TEST(PlanningVariants, EndpointStopAtRestOrAtTheEnd) {
  ConstraintSolverNew solver;
  OnlinePlannerOTGCNew otgc(&solver, 0.002, {1});
  SegmentQueue q;
  q.push_back(s8test::MakeSegment(s8test::SegShape()));  // endpoint at 0.5
  struct Case {
    TrajectoryPointAcc c;
    double end_s;
  };
  for (const Case& k : {Case{{0.3, 0.0, 0.0, 0.0, false}, 0.3}, Case{{0.5, 0.2, -1.0, 0.0, false}, 0.5}}) {
    SCOPED_TRACE(k.c.s);
    otgc.Reset();
    otgc.m_cycle_min_acc = -5.0;
    otgc.m_cycle_max_jerk = 50.0;
    TrajectoryPointAcc next;
    ASSERT_EQ(otgc.PlanStoppingS(q, k.c, next), 2);
    EXPECT_EQ(next.s, k.end_s);
    EXPECT_EQ(next.sd, 0.0);
    EXPECT_TRUE(std::isfinite(next.sdd) && std::isfinite(next.jerk));
    EXPECT_EQ(otgc.m_otgc_state, Otgc_Stopped);
  }
}

// An endpoint blend of two plans as long as the state lists allow fits its own list: the
// blend is as long as the longer plan (800 states in the six-axis build, 500 in the
// four-axis build at the least).
TEST(PlanningVariants, EndpointBlendOfFullPlansFitsItsList) {
  ConstraintSolverNew solver;
  const double dt = 0.02;  // a period at which the lists hold the configuration's minimum
  OnlinePlannerOTGCNew otgc(&solver, dt, {1});
  const int capacity = otgc.m_current_profile.GetCapacity();
  EXPECT_PER_BUILD(capacity, 500, 800);
  // Creeping at 1 mm/s, both plans full.
  const TrajectoryPointAcc c{0.0, 0.001, 0.0, 0.0, false};
  for (int k = 1; k <= capacity; ++k) {
    otgc.m_current_profile.AddPoint(TrajectoryPointAcc{0.001 * dt * k, 0.001, 0.0, 0.0, false});
    otgc.m_candidate_profile.AddPoint(
        TrajectoryPointAcc{0.001 * dt * (k + 1), 0.001, 0.0, 0.0, false});
  }
  const TrajectoryPointAcc next{0.001 * dt, 0.001, 0.0, 0.0, false};
  ASSERT_EQ(otgc.BlendEndpointProfiles(c, next, 0.001 * dt * (capacity + 0.5)), 0);
  EXPECT_EQ(otgc.m_blend_profile.GetTotalNum(), capacity + 2);
  EXPECT_LE(otgc.m_blend_profile.GetTotalNum(), otgc.m_blend_profile.GetCapacity());
}

}  // namespace
