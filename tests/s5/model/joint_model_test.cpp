/*
 * Checks how motor and gear data become a torque-speed curve at the joint output, and how a joint
 * uses that curve as its limits. Motor() and Gear() supply a base drive that the tests vary; a
 * JointEffort is built from such a pair and its derived fields are compared with hand
 * calculations. Two tests hand the effort on to a JointModel, which takes its speed limit from it
 * and answers torque queries. Drive speeds are per minute and derived ones per second, hence the
 * recurring division by 60.
 */
#include "model/joint_model.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using Model::JointEffort;
using Model::MotorEffort;
using Model::TransEffort;

constexpr double kEps = 1e-9;

// Gives round figures behind a ratio of 50: stall 60, rated 50, peak 150, and at maximum speed 30
// continuous and 40 peak.
MotorEffort Motor() {
  MotorEffort m;
  m.peak_torque = 3.0;
  m.rated_torque = 1.0;
  m.stall_torque = 1.2;
  m.rated_speed = 3000;
  m.max_speed = 5000;
  m.rated_torque_at_max_speed = 0.6;
  m.peak_torque_at_max_speed = 0.8;
  m.speed_at_peak_torque_turn_point = 3500;
  m.max_speed_customize = 4500;
  return m;
}

// A cap of 0 means no torque cap, and max_input_speed then has no say in the maximum speed.
TransEffort Gear(double ratio, double cap) {
  TransEffort t;
  t.reduction_ratio = ratio;
  t.max_torque_for_start_and_stop = cap;
  t.max_input_speed = 4000;
  return t;
}

TEST(JointEffort, GearConversion) {
  const JointEffort e(Motor(), Gear(-50, 0));
  ASSERT_TRUE(e.IsValid());
  EXPECT_EQ(e.direction, -1.0);
  EXPECT_EQ(e.ratio, -50.0);
  EXPECT_NEAR(e.out_peak_torque, 150, kEps);
  EXPECT_NEAR(e.out_rated_torque, 50, kEps);
  EXPECT_NEAR(e.out_stall_torque, 60, kEps);
  EXPECT_NEAR(e.out_rated_speed, 2 * M_PI * 50 / 50, kEps);
  // Slopes are torque lost per unit of output speed: 60 to 50 up to rated speed, 50 to 30 over the
  // next 2000 rpm, 150 to 40 over the last 1500 rpm.
  EXPECT_NEAR(e.cont_slope_low, 10 / (2 * M_PI), kEps);
  EXPECT_NEAR(e.cont_slope_high, 20 / (2 * M_PI * 2000 / 60 / 50), kEps);
  EXPECT_NEAR(e.peak_slope, 110 / (2 * M_PI * 1500 / 60 / 50), kEps);
  EXPECT_NEAR(e.out_turn_speed, 2 * M_PI * 3500 / 60 / 50, kEps);
  EXPECT_NEAR(e.out_custom_max_speed, 2 * M_PI * 4500 / 60 / 50, kEps);
  // No cap: the motor's maximum speed.
  EXPECT_NEAR(e.out_max_speed, 2 * M_PI * 5000 / 60 / 50, kEps);
  // The crossing speed lies where the peak line meets 1.5 x the continuous line.
  const double v = e.out_cross_speed;
  const double peak = e.out_peak_torque - e.peak_slope * (v - e.out_turn_speed);
  const double cont = 1.5 * e.out_rated_torque - 1.5 * e.cont_slope_high * (v - e.out_rated_speed);
  EXPECT_NEAR(peak, cont, 1e-9);
}

TEST(JointEffort, WholeRevolutionRatedSpeed) {
  MotorEffort m = Motor();
  // 2500 / 60 is 41.67: the rated speed keeps only the 41 whole revolutions, the turn speed keeps
  // the fraction.
  m.rated_speed = 2500;
  m.speed_at_peak_torque_turn_point = 2500;
  const JointEffort e(m, Gear(1, 0));
  EXPECT_NEAR(e.out_rated_speed, 2 * M_PI * 41, kEps);
  EXPECT_NEAR(e.out_turn_speed, 2 * M_PI * 2500 / 60.0, kEps);
}

TEST(JointEffort, TransmissionCap) {
  // Cap between 1.1 x stall (66) and the uncapped peak (150): taken, turn speed moves up.
  const JointEffort free(Motor(), Gear(50, 0));
  const JointEffort capped(Motor(), Gear(50, 100));
  EXPECT_NEAR(capped.out_peak_torque, 100, kEps);
  // The falling line is kept and only cut lower, so the flat part runs on by 50 / peak_slope until
  // it meets that line.
  EXPECT_NEAR(capped.out_turn_speed, free.out_turn_speed + 50 / free.peak_slope, kEps);
  EXPECT_NEAR(capped.out_max_speed, 2 * M_PI * 4000 / 60 / 50, kEps);  // from the transmission
  // Below 1.1 x stall: raised to it; below the peak at maximum speed: flat.
  const JointEffort low(Motor(), Gear(50, 10));
  EXPECT_NEAR(low.out_peak_torque, 66, kEps);
  EXPECT_EQ(low.peak_slope, free.peak_slope);
  MotorEffort m = Motor();
  m.peak_torque_at_max_speed = 2.0;  // 100 N m at the output
  // 80 is above the floor of 66, so it stands, but below the 100 still available at maximum speed,
  // so no falling part is left.
  const JointEffort flat(m, Gear(50, 80));
  EXPECT_NEAR(flat.out_peak_torque, 80, kEps);
  EXPECT_EQ(flat.peak_slope, 0.0);
  // A cap above the peak changes nothing but the maximum speed.
  const JointEffort loose(Motor(), Gear(50, 1000));
  EXPECT_NEAR(loose.out_peak_torque, 150, kEps);
  EXPECT_NEAR(loose.out_max_speed, 2 * M_PI * 4000 / 60 / 50, kEps);
}

TEST(JointEffort, BallScrew) {
  TransEffort t = Gear(5, 0);
  t.helical_pitch = 0.01;
  t.ballscrew_max_speed = 3000;
  const JointEffort e(Motor(), t);
  EXPECT_NEAR(e.out_rated_torque, 5 * 2 * M_PI / 0.01, 1e-6);
  EXPECT_NEAR(e.out_turn_speed, 0.01 * 3500 / 60.0 / 5, kEps);
  // The screw's own speed limit is not divided by the ratio: 0.01 * 3000 / 60 = 0.5.
  EXPECT_NEAR(e.out_max_speed, 0.01 * 3000 / 60.0, kEps);
  t.max_torque_for_start_and_stop = 1e6;
  t.max_input_speed = 1e6;
  const JointEffort capped(Motor(), t);
  EXPECT_NEAR(capped.out_max_speed, 0.01 * 3000 / 60.0, kEps);
}

TEST(JointEffort, DegenerateDataIsRejected) {
  MotorEffort zero_rated = Motor();
  zero_rated.rated_speed = 0;
  TransEffort nan_ratio = Gear(50, 0);
  nan_ratio.reduction_ratio = std::nan("");
  struct Case { MotorEffort m; TransEffort t; };
  const Case kCases[] = {{Motor(), Gear(0, 0)}, {zero_rated, Gear(50, 0)}, {Motor(), nan_ratio}};
  for (const Case& c : kCases) {
    // CheckData returns null for usable data.
    EXPECT_NE(JointEffort::CheckData(c.m, c.t), nullptr);
    const JointEffort e(c.m, c.t);
    EXPECT_FALSE(e.IsValid());
    for (double v : {e.out_stall_torque, e.out_rated_torque, e.out_peak_torque, e.cont_slope_low,
                     e.out_max_speed, e.out_cross_speed}) {
      EXPECT_EQ(v, 0.0);
    }
    const Model::JointModel j(Model::JointKinematicLimits{-1, 1, 2, 3, 4}, e, "robot_joint");
    EXPECT_EQ(j.limits.vel_max, 0.0);
    EXPECT_FALSE(j.IsTrqWithinLimitsCont(0, 0.1, 0));
  }
  // Rated speed 0 with equal stall and rated torques is usable (no slope).
  zero_rated.stall_torque = zero_rated.rated_torque;
  EXPECT_EQ(JointEffort::CheckData(zero_rated, Gear(50, 0)), nullptr);
}

TEST(JointModel, LimitsAndTorqueTests) {
  const JointEffort e(Motor(), Gear(50, 0));
  // The 100 exceeds the drive's 10.47 rad/s, so the drive's value wins; the 1 used below is under
  // it and is kept.
  const Model::JointModel j(Model::JointKinematicLimits{-3, 3, 100, 10, 50}, e, "robot_joint");
  EXPECT_TRUE(j.has_effort);
  EXPECT_NEAR(j.limits.vel_max, e.out_max_speed, 0.0);
  const Model::JointModel slow(Model::JointKinematicLimits{-3, 3, 1, 10, 50}, e, "robot_joint");
  EXPECT_EQ(slow.limits.vel_max, 1.0);
  const Model::JointModel bare(Model::JointKinematicLimits{-3, 3, 100, 10, 50}, "track_joint");
  EXPECT_FALSE(bare.has_effort);
  EXPECT_EQ(bare.limits.vel_max, 100.0);
  EXPECT_EQ(bare.effort.trans.helical_pitch, -1.0);

  // At standstill the continuous limit is the stall torque: equal is outside (strict).
  EXPECT_TRUE(j.IsTrqWithinLimitsCont(0, 59.999, 0));
  EXPECT_FALSE(j.IsTrqWithinLimitsCont(0, -60, 0));
  // The tolerance is taken off the limit: 59.5 fails against 60 - 1 = 59.
  EXPECT_FALSE(j.IsTrqWithinLimitsCont(0, 59.5, 1.0));
  const double above = e.out_rated_speed + 1.0;
  const double cont = e.out_rated_torque - e.cont_slope_high;
  EXPECT_TRUE(j.IsTrqWithinLimitsCont(above, cont - 1e-9, 0));
  EXPECT_FALSE(j.IsTrqWithinLimitsCont(above, cont + 1e-9, 0));
  EXPECT_FALSE(j.IsTrqWithinLimitsInt(0, 150, 0));
  EXPECT_TRUE(j.IsTrqWithinLimitsInt(0, 149.999, 0));
  // Still short of the crossing speed of about 10.29, so the peak line alone sets the limit, about
  // 115.
  const double fast = e.out_turn_speed + 1.0;
  EXPECT_TRUE(j.IsTrqWithinLimitsInt(fast, 150 - e.peak_slope - 1e-9, 0));
  EXPECT_FALSE(j.IsTrqWithinLimitsInt(fast, 150 - e.peak_slope + 1e-9, 0));
}

}  // namespace
