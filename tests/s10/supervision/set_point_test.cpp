/*
 * Checks how a path state and the joint coefficients of a path point become joint speed,
 * acceleration, torque, power, rates and limits. The fixture gives each test a new model, analysis
 * object and output record, and Update does the work. The analysis carries its last result into
 * the next Update to form rates, so the order of Update and Reset calls decides the expected
 * numbers.
 */
#include "control/set_point_analysis.h"

#include <gtest/gtest.h>

#include "support/force_test_model.h"

namespace {

using namespace Control;

constexpr double kDt = 0.004;

Planning::MuPathPoint Point() {
  Planning::MuPathPoint p(6);
  for (unsigned i = 0; i < 6; ++i) {
    p.qds(i) = 0.1 * (i + 1);
    p.qdds(i) = -0.05 * i;
    p.ms(i) = 2.0 + i;
    p.cs(i) = 0.5;
    p.gs(i) = 10.0 * i;
    p.fvs(i) = 0.3;
    p.fcs(i) = 1.5;
    p.fos(i) = 0.2;
  }
  return p;
}

class SetPointTest : public ::testing::Test {
 protected:
  // Must stay declared above sp, whose initializer takes the raw pointer; members are built in
  // this order and destroyed in reverse.
  std::unique_ptr<Model::RobotModelNew> model = varnos::test::MakeSixAxisModel();
  SetPointAnalysis sp{model.get(), kDt};
  SetPointInfo out{6};
  KDL::JntArray q = varnos::test::Jnt({0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
};

TEST_F(SetPointTest, KinematicsTorqueAndPower) {
  Planning::TrajectoryPointAcc st;
  st.sd = 0.4;
  st.sdd = -1.0;
  const Planning::MuPathPoint p = Point();
  ASSERT_EQ(sp.Update(st, p, q, out), 0);
  for (unsigned i = 0; i < 6; ++i) {
    // Chain rule with sd = 0.4 and sdd = -1. Joint 1: v = 0.2 * 0.4 = 0.08, a = -0.05 * 0.16 - 0.2
    // = -0.208, and the torque below is -3 + 0.08 + 10 + 0.12 + 0.2 + 1.5 = 8.9.
    const double v = p.qds(i) * 0.4, a = p.qdds(i) * 0.16 - p.qds(i);
    const double trq = p.ms(i) * -1.0 + 0.5 * 0.16 + p.gs(i) + 0.3 * 0.4 + 0.2 + 1.5;
    EXPECT_NEAR(out.jnt_pos(i), q(i), 1e-12);
    EXPECT_NEAR(out.jnt_vel(i), v, 1e-12);
    EXPECT_NEAR(out.jnt_acc(i), a, 1e-12);
    EXPECT_NEAR(out.jnt_jerk(i), a / kDt, 1e-9);  // previous record zero
    EXPECT_NEAR(out.jnt_trq(i), trq, 1e-12);
    EXPECT_NEAR(out.jnt_power(i), v * trq, 1e-12);
    EXPECT_NEAR(out.jnt_vel_limit(i), 3.0, 1e-12);
    EXPECT_EQ(out.spare_a(i), 0.0);
  }
  // The same inputs again: every rate is zero.
  sp.Update(st, p, q, out);
  for (unsigned i = 0; i < 6; ++i) {
    EXPECT_NEAR(out.jnt_jerk(i), 0.0, 1e-9);
    EXPECT_NEAR(out.jnt_trq_rate(i), 0.0, 1e-9);
    EXPECT_NEAR(out.jnt_power_rate(i), 0.0, 1e-9);
  }
  // Reset drops the remembered record, so the next rate is again the full torque over one cycle.
  sp.Reset();
  sp.Update(st, p, q, out);
  EXPECT_NEAR(out.jnt_trq_rate(2), out.jnt_trq(2) / kDt, 1e-6);
}

TEST_F(SetPointTest, CoulombSignDeadBandAtRest) {
  Planning::MuPathPoint p = Point();
  // The sign of fvs picks the Coulomb direction even at rest: 5e-11 counts as zero and adds
  // nothing, while -2e-10 subtracts fcs, giving 10 + 0.2 - 1.5 = 8.7 on joint 1.
  p.fvs(0) = 5e-11;
  p.fvs(1) = -2e-10;
  Planning::TrajectoryPointAcc st;  // at rest
  sp.Update(st, p, q, out);
  EXPECT_NEAR(out.jnt_trq(0), p.gs(0) + p.fos(0), 1e-12);
  EXPECT_NEAR(out.jnt_trq(1), p.gs(1) + p.fos(1) - p.fcs(1), 1e-12);
  EXPECT_EQ(out.jnt_vel(3), 0.0);
  EXPECT_EQ(out.jnt_power(3), 0.0);
}

TEST_F(SetPointTest, TorqueLimitsAtTheKneeSpeeds) {
  const Model::JointEffort& e = model->GetMechUnitJoints()[0].effort;
  Planning::MuPathPoint p = Point();
  Planning::TrajectoryPointAcc st;
  // With sd = 1 the joint speed equals qds, so the loop sets the speed directly.
  st.sd = 1.0;
  for (double v : {0.0, e.out_rated_speed, e.out_rated_speed * 1.2, e.out_turn_speed * 1.1}) {
    p.qds(0) = v;
    sp.Update(st, p, q, out);
    const double cont = v > e.out_rated_speed ? e.out_rated_torque - (v - e.out_rated_speed) * e.cont_slope_high
                                              : e.out_stall_torque - v * e.cont_slope_low;
    const double peak = v > e.out_turn_speed ? e.out_peak_torque - (v - e.out_turn_speed) * e.peak_slope
                                             : e.out_peak_torque;
    EXPECT_NEAR(out.jnt_trq_limit_cont(0), cont, 1e-9) << v;
    EXPECT_NEAR(out.jnt_trq_limit_peak(0), peak, 1e-9) << v;
    EXPECT_NEAR(out.jnt_power_limit(0), e.out_rated_torque * e.out_rated_speed, 1e-9);
  }
  // Exactly at the knee: the standstill line.
  p.qds(0) = e.out_rated_speed;
  sp.Update(st, p, q, out);
  EXPECT_NEAR(out.jnt_trq_limit_cont(0), e.out_stall_torque - e.out_rated_speed * e.cont_slope_low, 1e-9);
}

#ifndef VARNOS_SIX_AXIS
TEST_F(SetPointTest, ExternalAxisForm) {
  SetPointAnalysis ext(model.get(), 7, kDt);
  SetPointInfo o(7);
  Planning::TrajectoryPointAcc st;
  // The seventh position comes in apart from q, and its speed is the position difference over a
  // cycle: 0.5 / 0.004 = 125, then 0.1 / 0.004 = 25.
  ext.Update(st, Point(), q, 0.5, o);
  EXPECT_EQ(o.jnt_pos(6), 0.5);
  EXPECT_NEAR(o.jnt_vel(6), 0.5 / kDt, 1e-9);
  ext.Update(st, Point(), q, 0.6, o);
  EXPECT_NEAR(o.jnt_vel(6), 0.1 / kDt, 1e-6);
  EXPECT_NEAR(o.jnt_vel(0), 0.0, 1e-12);
  // Point() would give joint 0 a torque of 1.7 at rest in the six-joint form; here torque stays
  // zero.
  EXPECT_EQ(o.jnt_trq(0), 0.0);
  EXPECT_EQ(o.jnt_acc(0), 0.0);
}
#endif

}  // namespace
