/*
 * Turns planned joints, Cartesian offsets and velocity feedback into one joint command per 4 ms
 * cycle, and checks the result on a six-axis model. The calls return a code: 0 is success, 1 to 4
 * come from checks made before anything is written, and 6 reports a command that was written all
 * the same. Ramp ratios, the velocity integral and the admittance offset live in the object
 * between calls, so tests that need the full effect in one call set the ramp to 1 first.
 */
#include "control/fc_sync_path.h"

#include <cmath>

#include <gtest/gtest.h>

#include "support/force_test_model.h"

namespace {

using namespace Control;
using varnos::test::Jnt;

// The model is declared before sync, which takes a raw pointer to it, so it is built first and
// destroyed last. The 9s in out lie beyond the joint range and show whether a call wrote its
// result.
class FcSyncPathTest : public ::testing::Test {
 protected:
  std::unique_ptr<Model::RobotModelNew> model = varnos::test::MakeSixAxisModel();
  FcSyncPath sync{model.get(), 0.004};
  KDL::JntArray q = Jnt({0.1, 0.3, 0.4, 0.2, -1.2, 0.3});
  KDL::JntArray out = Jnt({9, 9, 9, 9, 9, 9});
};

TEST_F(FcSyncPathTest, ZeroFeedbackGivesThePlannedJoints) {
  ASSERT_FALSE(model->IsNearSingularity(q, FcSyncPath::kFiveDeg));
  EXPECT_EQ(sync.SyncPathCompliant(q, KDL::Twist::Zero(), KDL::Twist::Zero(), q, out), 0);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(out(i), q(i), 1e-8) << i;
  out = Jnt({9, 9, 9, 9, 9, 9});
  EXPECT_EQ(sync.SyncPathForceTrack(q, KDL::Twist::Zero(), KDL::Twist::Zero(), KDL::Twist::Zero(), q, out), 0);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(out(i), q(i), 1e-8) << i;
}

TEST_F(FcSyncPathTest, PositionOffsetMovesTheToolInWorkObjectAxes) {
  KDL::ChainFkSolverPos_recursive fk(model->m_chain);
  KDL::Frame before, after;
  fk.JntToCart(q, before);
  KDL::Twist d = KDL::Twist::Zero();
  d.vel = KDL::Vector(0.01, -0.02, 0.005);
  sync.SetRampCartPosForceControl(1.0);
  ASSERT_EQ(sync.SyncPathForceTrack(q, KDL::Twist::Zero(), d, KDL::Twist::Zero(), q, out), 0);
  fk.JntToCart(out, after);
  EXPECT_NEAR((after.p - before.p - d.vel).Norm(), 0, 1e-8);
  EXPECT_TRUE(KDL::Equal(after.M, before.M, 1e-8));
}

TEST_F(FcSyncPathTest, EarlyChecksWriteNothing) {
  KDL::JntArray near_limit = q;
  // The check starts at 3 - 0.0873 = 2.913 rad, so 2.95 is refused although it is still inside the
  // limit itself.
  near_limit(0) = 3.0 - 0.05;  // within 5 deg of +3
  KDL::Twist fb = KDL::Twist::Zero();
  fb.vel.x(1.0);
  EXPECT_EQ(sync.SyncPathForceTrack(near_limit, KDL::Twist::Zero(), KDL::Twist::Zero(), fb, q, out), 4);
  EXPECT_EQ(out(0), 9.0);
  // Had the cycle run, the feedback of 1.0 would have moved the integral.
  EXPECT_EQ(sync.GetFtVelFbInteg().vel.x(), 0.0);  // no ramp or integral moved
  KDL::JntArray singular = q;
  singular(4) = 0.01;
  EXPECT_EQ(sync.SyncPathCompliant(q, KDL::Twist::Zero(), KDL::Twist::Zero(), singular, out), 1);
  // The code tells which argument failed: a singular posture gives 3 in the first joint vector and
  // 1 in the second, and a joint near its limit gives 4 and 2.
  EXPECT_EQ(sync.SyncPathCompliant(singular, KDL::Twist::Zero(), KDL::Twist::Zero(), q, out), 3);
  EXPECT_EQ(sync.SyncPathCompliant(q, KDL::Twist::Zero(), KDL::Twist::Zero(), near_limit, out), 2);
  EXPECT_EQ(out(0), 9.0);
}

TEST_F(FcSyncPathTest, ForceTrackVelocityAndIntegralLimits) {
  KDL::Twist fb = KDL::Twist::Zero();
  fb.vel.x(1.0);
  // The feedback of 1.0 is cut to 0.1, so a cycle adds 0.1 * 0.004 = 0.0004 and ten cycles give
  // 0.004.
  for (int i = 0; i < 10; ++i) sync.SyncPathForceTrack(q, KDL::Twist::Zero(), KDL::Twist::Zero(), fb, q, out);
  EXPECT_NEAR(sync.GetFtVelFbInteg().vel.x(), 10 * 0.1 * 0.004, 1e-12);
  // The integral reaches 0.1 after 250 cycles. Without its own limit, 410 cycles would give 0.164.
  for (int i = 0; i < 400; ++i) sync.SyncPathForceTrack(q, KDL::Twist::Zero(), KDL::Twist::Zero(), fb, q, out);
  EXPECT_NEAR(sync.GetFtVelFbInteg().vel.x(), 0.1, 1e-12);
  sync.ResetForceTrack();
  EXPECT_EQ(sync.GetFtVelFbInteg().vel.x(), 0.0);
}

TEST_F(FcSyncPathTest, CommandOutsideLimitsIsReportedAndWritten) {
  KDL::JntArray p = Jnt({2.9, 0.3, 0.4, 0.2, -1.2, 0.3});  // 0.1 rad from the limit: fine
  KDL::JntArray m = p;
  KDL::Twist d = KDL::Twist::Zero();
  // The shift is tangential to a circle about the base z axis at angle 2.9. Since 2.9 is below
  // 2.913, the early check passes and the limit is only met by the computed command.
  d.vel = 0.05 * KDL::Vector(-std::sin(2.9), std::cos(2.9), 0.0);  // turns joint 1 towards +3
  sync.SetRampCartPosForceControl(1.0);
  const int r = sync.SyncPathForceTrack(p, KDL::Twist::Zero(), d, KDL::Twist::Zero(), m, out);
  EXPECT_EQ(r, 6);
  EXPECT_NE(out(0), 9.0);
}

TEST_F(FcSyncPathTest, AdmittanceClampsAndIntegrates) {
  sync.SetAdmVelRampRatio(1.0);
  sync.SetAdmJntVelRampRatio(1.0);
  KDL::Twist fb = KDL::Twist::Zero();
  fb.vel.z(5.0);  // far too fast: joint velocities clamp at 10 deg/s
  ASSERT_EQ(sync.SyncPathAdmittance(q, fb, q, out), 0);
  double max_step = 0;
  for (int i = 0; i < 6; ++i) max_step = std::max(max_step, std::fabs(out(i) - q(i)));
  EXPECT_NEAR(max_step, FcSyncPath::kTenDeg * 0.004, 1e-12);
  sync.ResetAdmittance();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sync.GetAdmJntOffset()(i), 0.0);
}

TEST_F(FcSyncPathTest, AdmittanceThirdJointRule) {
  sync.SetAdmVelRampRatio(1.0);
  sync.SetAdmJntVelRampRatio(1.0);
  KDL::JntArray low = Jnt({0.1, 0.3, -1.4, 0.2, -1.2, 0.3});  // third joint below -70 deg
  // Find a direction whose translation solution moves joint 3 negative, and its opposite.
  int dropped = 0, kept = 0;
  // Trying both signs of an axis reverses the wanted joint motion, so a direction that lowers the
  // third joint has a counterpart that raises it.
  for (double sgn : {1.0, -1.0}) {
    for (int axis = 0; axis < 3; ++axis) {
      // A new object for each direction, because the admittance offset would otherwise add up over
      // the trials.
      FcSyncPath s(model.get(), 0.004);
      s.SetAdmVelRampRatio(1.0);
      s.SetAdmJntVelRampRatio(1.0);
      KDL::Twist fb = KDL::Twist::Zero();
      fb.vel(axis) = sgn * 0.01;
      KDL::JntArray o(6);
      s.SyncPathAdmittance(low, fb, low, o);
      bool all_zero = true;
      // Exact comparison is intended: a dropped motion returns the input angles unchanged, for all
      // joints and not just the third.
      for (int i = 0; i < 6; ++i) all_zero = all_zero && o(i) == low(i);
      if (all_zero) {
        ++dropped;
      } else {
        ++kept;
        EXPECT_GE(o(2) - low(2), 0.0);
      }
    }
  }
  EXPECT_GT(dropped, 0);
  EXPECT_GT(kept, 0);
}

TEST_F(FcSyncPathTest, SetterLengths) {
  // Each list needs six entries; a shorter or longer one is refused through the return value.
  EXPECT_FALSE(sync.SetAdmittanceJntVelLimit({1, 1, 1, 1, 1}));
  EXPECT_TRUE(sync.SetAdmittanceJntVelLimit({1, 1, 1, 1, 1, 1}));
  EXPECT_FALSE(sync.SetForceTrackVelFbLimit({1, 1, 1, 1, 1, 1, 1}));
  EXPECT_FALSE(sync.SetVelFbIntegLimitForceTrack({1}));
  EXPECT_FALSE(sync.SetAdmittanceWDLSJntWeight({1, 1}));
  EXPECT_FALSE(sync.SetAdmittanceWDLSCartWeight({1, 1, 1, 1, 1}));
  EXPECT_TRUE(sync.SetAdmittanceWDLSCartWeight({1, 1, 1, 1, 1, 1}));
}

}  // namespace
