#include <algorithm>
#include <cmath>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "planning/path_line.h"
#include "planning/trajectory_cartesian.h"
#include "planning/trajectory_jnt_space.h"
#include "support/build_variant.h"
#include "traj_env.h"

namespace Planning {
namespace {

using varnos::test::Robot;

// A sample too near a singularity: over range in the four-axis build, singular in the
// six-axis build.
constexpr int kNearSingularError = varnos::test::PerBuild<int>(PP_IS_OVER_RANGE, PP_IS_SINGULAR);

KDL::JntArray Six(double q5) {
  KDL::JntArray q(6);
  const double v[6] = {0.2, 0.3, 0.2, 0.3, q5, 0.4};
  for (int i = 0; i < 6; ++i) q(i) = v[i];
  return q;
}

boost::shared_ptr<Trajectory_Cartesian_New> Line(Robot& r, const KDL::JntArray& q0,
                                                 const KDL::Vector& move,
                                                 const TrajectoryDescription& d) {
  const KDL::Frame p0 = r.Fk(q0) * d.tool_frame;
  const KDL::Frame p1(p0.M, p0.p + move);
  return varnos::test::NewCartesianMove(r, new Path_Line(p0, p1, 1.0, SlipData(), 0),
                                       new Path_Line(p1, p0, 1.0, SlipData(), 0), d);
}

using varnos::test::SampleAt;

TEST(PathSampler, LimitBox) {
  Robot r(1);
  MgPathPoint p = r.Point();
  p.mu_points[0].frame.p = KDL::Vector(0.3, -0.2, 0.9);
  r.sampler->XYZLim(0, p);  // no box after construction
  EXPECT_EQ(p.error, 0);
  struct Case {
    double box[6];
    int error;
  };
  const Case cases[] = {
      {{0.5, 0.5, 0, 0, 0, 0}, PP_OVER_LIMIT},           // zero width away from the origin
      {{-1, 1, -1, 1, -1, 1}, 0},
      {{-1, 0.3 - 1e-12, -1, 1, -1, 1}, PP_OVER_LIMIT},  // just outside
      {{-1, 0.3 + 1e-12, -1, 1, -1, 1}, 0},              // just inside
      {{-1, 1, -1, 1, 0.95, 2}, PP_OVER_LIMIT},
  };
  for (const Case& c : cases) {
    r.sampler->SetLimitBox(c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5]);
    p.error = 0;
    r.sampler->XYZLim(0, p);
    EXPECT_EQ(p.error, c.error) << c.box[1];
  }
  // min > max becomes a zero-width box at min.
  r.sampler->SetLimitBox(0.6, 0.2, -1, 1, -1, 1);
  p.error = 0;
  r.sampler->XYZLim(0, p);
  EXPECT_EQ(p.error, PP_OVER_LIMIT);
  EXPECT_EQ(r.sampler->m_limit_box[1], 0.6);
  r.sampler->ResetSafeRegion();
  p.error = 0;
  r.sampler->XYZLim(0, p);
  EXPECT_EQ(p.error, 0);
}

TEST(PathSampler, JointLimitsAndFirstSample) {
  Robot r(1);
  KDL::JntArray a = Six(0.8), b = Six(0.8);
  b(0) = 3.2;  // beyond the limit of 3
  TrajectoryDescription d;
  d.expected_speed.joint_speed_ratio = 0.5;
  auto move = varnos::test::NewJointMove(r, a, b, d);
  Trajectory_JntSpace_New& t = *move;
  MgPathPoint p;
  ASSERT_EQ(SampleAt(r, t, a, 0.0, true, p), 0);
  // First sample: no jerk bound and no third derivative.
  EXPECT_EQ(p.path_constraints.sdmax_by_jerk, p.path_constraints.sdmax);
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(p.mu_points[0].qddds(i), 0.0);
  EXPECT_EQ(p.mu_points[0].manipulability, 1.0);
  EXPECT_EQ(SampleAt(r, t, a, t.GetPathLength() + 0.01, false, p), -1);
  EXPECT_EQ(p.error, PP_IS_OVER_RANGE);
  r.sampler->m_check_joint_limits = false;
  EXPECT_EQ(SampleAt(r, t, a, t.GetPathLength() + 0.01, false, p), 0);
  EXPECT_TRUE(p.is_endpoint);
}

TEST(PathSampler, SingularityTestsByLineNumber) {
  Robot r(1);
  TrajectoryDescription d;
  d.tool_frame = KDL::Frame(KDL::Vector(0, 0, 0.1));
  const KDL::Vector move(0.0, 0.01, 0.0);
  struct Case {
    double q5;  // wrist angle [rad]
    int line;
    int error;
    bool flag;
  };
  const double deg = M_PI / 180.0;
  const Case cases[] = {
      {3 * deg, -1, kNearSingularError, true},  // jog within 5 degrees
      {6 * deg, -1, 0, false},
      {3 * deg, 4, 0, false},                   // program: only within 1 degree
      {0.5 * deg, 4, kNearSingularError, false},
      {0.5 * deg, 0, 0, false},                 // line 0 is not tested
      {0.5 * deg, -2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.q5 << " line " << c.line);
    d.line_number = c.line;
    auto t = Line(r, Six(c.q5), move, d);
    MgPathPoint p;
    EXPECT_EQ(SampleAt(r, *t, Six(c.q5), 0.0, true, p), c.error ? -1 : 0);
    EXPECT_EQ(p.error, c.error);
    EXPECT_EQ(r.sampler->IsJogNearSingularity(), c.flag);
  }
}

TEST(PathSampler, TcpSpeedBoundsCartesianSamples) {
  Robot r(1);
  TrajectoryDescription d;
  d.tool_frame = KDL::Frame(KDL::Vector(0, 0, 0.1));
  d.line_number = 1;
  d.expected_speed = ExpectedSpeed{0.1, 1.0, 0.0};
  auto t = Line(r, Six(0.8), KDL::Vector(0.05, 0, 0), d);
  MgPathPoint p;
  ASSERT_EQ(SampleAt(r, *t, Six(0.8), 0.01, true, p), 0);
  // Path length is TCP travel: the TCP bound is the programmed speed itself.
  EXPECT_NEAR(p.path_constraints.sdmax_by_tcp, 0.1, 1e-9);
  EXPECT_LE(p.path_constraints.sdmax, 0.1 + 1e-12);
  // No admissible path velocity at all is error 2.
  d.expected_speed = ExpectedSpeed{0.0, 1.0, 0.0};
  auto still = Line(r, Six(0.8), KDL::Vector(0.05, 0, 0), d);
  EXPECT_EQ(SampleAt(r, *still, Six(0.8), 0.01, true, p), -1);
  EXPECT_EQ(p.error, PP_IS_SINGULAR);
}

// Lines that carry the wrist near its stretched position: the path derivatives of joints 4
// and 6 change steeply. The third derivative each sample stores bounds the joints' jerk; it
// must not lag behind the path's where it grows (taken from samples a hundred times denser,
// whose differences lag by a hundredth as much). A difference of the second derivatives
// alone lags by 4 % on these lines at 0.5 mm between samples. A point taken again nearer
// (sampled farther first, where the bound falls within the step) stores the same.
TEST(PathSampler, TheThirdDerivativeKeepsUpWhereItGrows) {
  struct Case {
    double q5;  // wrist angle at the start [rad]
    KDL::Vector move;
  };
  const Case cases[] = {{0.12, KDL::Vector(0.0, 0.05, 0.0)}, {0.35, KDL::Vector(-0.05, 0.0, 0.0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "wrist " << c.q5);
    Robot r(1);
    TrajectoryDescription d;
    d.tool_frame = KDL::Frame(KDL::Vector(0, 0, 0.1));
    d.line_number = 1;
    const KDL::JntArray q0 = Six(c.q5);
    auto t = Line(r, q0, c.move, d);
    constexpr double kStep = 5e-4;
    constexpr int kDense = 100;
    std::vector<MgPathPoint> coarse, fine;
    ASSERT_EQ(varnos::test::SampleAll(r, *t, {q0}, kStep, coarse), 0);
    ASSERT_EQ(varnos::test::SampleAll(r, *t, {q0}, kStep / kDense, fine, 1000000), 0);
    double top[6] = {0, 0, 0, 0, 0, 0};
    for (const MgPathPoint& f : fine)
      for (unsigned j = 0; j < 6; ++j) top[j] = std::max(top[j], std::fabs(f.mu_points[0].qddds(j)));
    int checked = 0;
    for (size_t k = 2; k < coarse.size() && k * kDense < fine.size(); ++k) {
      const double stored_s = coarse[k].s;
      ASSERT_NEAR(fine[k * kDense].s, stored_s, 1e-9);
      for (unsigned j = 0; j < 6; ++j) {
        const double now = fine[k * kDense].mu_points[0].qddds(j);
        const double before = fine[(k - 1) * kDense].mu_points[0].qddds(j);
        if (!(std::fabs(now) > std::fabs(before)) || now * before <= 0.0 || std::fabs(now) < 0.2 * top[j])
          continue;
        const double stored = coarse[k].mu_points[0].qddds(j);
        ++checked;
        EXPECT_GE(stored * now > 0.0 ? std::fabs(stored) : 0.0, 0.99 * std::fabs(now))
            << "joint " << j + 1 << " at " << stored_s;
      }
    }
    EXPECT_GT(checked, 20);
    std::vector<MgPathPoint> retaken;
    ASSERT_EQ(varnos::test::SampleAll(r, *t, {q0}, kStep, retaken, 100000, kStep / 2), 0);
    ASSERT_EQ(retaken.size(), coarse.size());
    for (size_t k = 0; k < coarse.size(); ++k)
      for (unsigned j = 0; j < 6; ++j)
        ASSERT_EQ(retaken[k].mu_points[0].qddds(j), coarse[k].mu_points[0].qddds(j))
            << "joint " << j + 1 << " at " << coarse[k].s;
  }
}

}  // namespace
}  // namespace Planning
