// Six-axis build: the HN-type arm (lift, then three vertical revolute joints) whose fourth
// joint's motor is coupled to the third through the transmission: lines and joint moves
// sampled end to end, each sample's path velocity bound checked against the motors' own
// velocity limits; a target whose tool axis tilts away from vertical is refused.
#ifdef VARNOS_SIX_AXIS

#include <gtest/gtest.h>

#include <cmath>

#include "planning/path_line.h"
#include "s5/model/ik_test_util.h"
#include "s9/trajectories/traj_env.h"

namespace {

using namespace varnos::test;
using namespace Planning;

constexpr double kCoupling = 0.6;  // the fourth motor turns by -0.6 x the third joint
constexpr double kBoundRel = 1e-12;
// The bound at a sample is kept under the motors' own by what the line read between samples
// passes over it where it bends: up to 0.9 % on these lines sampled 2 mm apart, and a
// sixteenth of that 0.5 mm apart.
constexpr double kBendRel = 1e-3;

// Joint velocity limits: the lift [m/s], then the revolute joints [rad/s]; the slow fourth
// motor is what the coupling relieves or loads.
const double kVelMax[4] = {0.5, 2.0, 2.0, 1.0};

std::unique_ptr<Model::RobotModelNew> CoupledHn() {
  std::vector<Model::JointModel> joints;
  for (double v : kVelMax) joints.emplace_back(Model::JointKinematicLimits{-3, 3, v, 20.0, 200.0}, "j");
  return std::make_unique<Model::RobotModelNew>(
      HnDims(), KDL::Vector(0, 0, -9.81), std::vector<double>{}, std::vector<double>{},
      std::vector<double>{}, 5.0, MakeHnChain(HnDims()), joints,
      std::vector<double>{kCoupling, 0.0, 0.0, 0.0}, Model::MECH_UNIT_HN, false);
}

// The motor's derivative by path length: the fourth joint's relative to the third.
double Motor(const MuPathPoint& mu, unsigned i) {
  return i == 3 ? mu.qds(3) - kCoupling * mu.qds(2) : mu.qds(i);
}

// Every sample: its joints reach the sampled frame, its velocity bound keeps every motor
// within its limit and is set by the tightest motor (kept under its own bound between
// samples). Returns the samples in which the coupling changed the bound.
int CheckSamples(Robot& r, const std::vector<MgPathPoint>& pts, bool cartesian) {
  int coupled = 0;
  for (const MgPathPoint& p : pts) {
    SCOPED_TRACE(testing::Message() << "s = " << p.s);
    const MuPathPoint& mu = p.mu_points[0];
    if (cartesian) ExpectSamePose(r.Fk(mu.jnt_angle), mu.frame);
    const double sdmax = p.path_constraints.sdmax;
    EXPECT_GT(sdmax, 0.0);
    double motors = 200.0, joints = 200.0;
    for (unsigned i = 0; i < 4; ++i) {
      EXPECT_LE(sdmax * std::fabs(Motor(mu, i)), kVelMax[i] * (1 + kBoundRel)) << "joint " << i;
      if (mu.qds(i) != 0.0) {
        motors = std::min(motors, kVelMax[i] / std::fabs(Motor(mu, i)));
        joints = std::min(joints, kVelMax[i] / std::fabs(mu.qds(i)));
      }
    }
    EXPECT_LE(p.path_constraints.sdmax_by_qd, motors * (1 + kBoundRel));
    EXPECT_GE(p.path_constraints.sdmax_by_qd, motors * (1 - kBendRel));
    if (std::fabs(motors - joints) > motors * 2 * kBendRel) ++coupled;
  }
  return coupled;
}

TEST(SixAxisHnArm, CartesianLineBoundByTheCoupledMotors) {
  Robot r(CoupledHn());
  const KDL::JntArray q0 = Jnt({0.05, 0.4, -1.1, 0.7});
  const KDL::Frame p0 = r.Fk(q0);
  TrajectoryDescription d;
  d.line_number = 3;
  d.expected_speed = ExpectedSpeed{0.5, 1.0, 0.0};
  for (double turn : {0.6, -0.6}) {
    SCOPED_TRACE(turn);
    const KDL::Frame p1(KDL::Rotation::RotZ(turn) * p0.M, p0.p + KDL::Vector(0.08, -0.05, 0.03));
    auto t = NewCartesianMove(r, new Path_Line(p0, p1, 1.0, SlipData(), 0),
                              new Path_Line(p1, p0, 1.0, SlipData(), 0), d);
    KDL::JntArray q1(4);
    ASSERT_EQ(r.model->m_ik_pos_solver->CartToJnt(q0, p1, q1), 0);
    Model::ConfData conf;
    ASSERT_EQ(r.model->m_ik_pos_solver->ConfJudge(q1, p1, conf), 0);
    t->SetConfData(conf);  // the end is checked against the taught configuration
    std::vector<MgPathPoint> pts;
    ASSERT_EQ(SampleAll(r, *t, q0, 0.0005, pts), 0) << "error " << pts.back().error;
    ASSERT_TRUE(pts.back().is_endpoint);
    ExpectSamePose(r.Fk(pts.back().mu_points[0].jnt_angle), p1);
    EXPECT_GT(CheckSamples(r, pts, true), static_cast<int>(pts.size()) / 2);
  }
}

TEST(SixAxisHnArm, JointMoveBoundByTheCoupledMotors) {
  Robot r(CoupledHn());
  TrajectoryDescription d;
  d.line_number = 3;
  d.expected_speed.joint_speed_ratio = 0.8;
  const KDL::JntArray a = Jnt({0.05, 0.4, -1.1, 0.7});
  // The third joint and the fourth turn together (motor 4 nearly still), then against
  // each other (motor 4 fast).
  for (const KDL::JntArray& b : {Jnt({0.1, 0.6, -0.1, 1.3}), Jnt({0.1, 0.6, -0.1, 0.1})}) {
    auto t = NewJointMove(r, a, b, d);
    std::vector<MgPathPoint> pts;
    ASSERT_EQ(SampleAll(r, *t, a, 0.002, pts), 0);
    ASSERT_TRUE(pts.back().is_endpoint);
    EXPECT_LT(MaxDiff(pts.back().mu_points[0].jnt_angle, b), 1e-9);
    EXPECT_EQ(CheckSamples(r, pts, false), static_cast<int>(pts.size()));
  }
}

// The tool axis tilts by up to 2 degrees along the line: the sample past 1 degree is
// refused with its own code, the ones before pass.
TEST(SixAxisHnArm, TiltedToolAxisIsRefused) {
  Robot r(CoupledHn());
  const KDL::JntArray q0 = Jnt({0.05, 0.4, -1.1, 0.7});
  const KDL::Frame p0 = r.Fk(q0);
  const KDL::Frame p1(KDL::Rotation::RotX(2.0 * M_PI / 180.0) * p0.M, p0.p + KDL::Vector(0.02, 0, 0));
  TrajectoryDescription d;
  d.line_number = 3;
  d.expected_speed = ExpectedSpeed{0.5, 1.0, 0.0};
  auto t = NewCartesianMove(r, new Path_Line(p0, p1, 1.0, SlipData(), 0),
                            new Path_Line(p1, p0, 1.0, SlipData(), 0), d);
  std::vector<MgPathPoint> pts;
  EXPECT_EQ(SampleAll(r, *t, q0, t->GetPathLength() / 100, pts), -1);
  ASSERT_GE(pts.size(), 2u);
  EXPECT_EQ(pts.back().error, PP_TOOL_TILTED);
  const double cos1 = std::cos(M_PI / 180.0);
  EXPECT_LT(pts.back().mu_points[0].frame.M(2, 2), cos1);
  EXPECT_GE(pts[pts.size() - 2].mu_points[0].frame.M(2, 2), cos1);
  EXPECT_NEAR(pts.size(), 51u, 1u);
}

}  // namespace

#endif  // VARNOS_SIX_AXIS
