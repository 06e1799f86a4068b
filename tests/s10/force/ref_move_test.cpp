/*
 * Checks the reference motions against values worked out by hand. Circle, line and spiral are
 * evaluated directly as functions of time; FcRefMove advances by its cycle time on each Move and
 * yields an offset twist and a reference wrench. Its motions are set before StartMove, and after
 * StopMove the last offset stays until ResetRefMove.
 */
#include "control/fc_ref_move.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using namespace Control;
constexpr double kEps = 1e-9;
constexpr double kPi = 3.141592653589793;

TEST(FcRefMove, CircleRunInAndTurn) {
  FcRefMoveCircle c;
  c.SetMove(0, 0.5, 0.01);
  // The run-in covers the 0.01 radius in 2 s, which equals the rim speed 0.5 * 0.01, so halfway
  // through it the offset is 0.005.
  EXPECT_NEAR(c.GetRunInTime(), 2.0, kEps);
  KDL::Vector out;
  c.Move(1.0, out);
  EXPECT_NEAR((out - KDL::Vector(0.005, 0, 0)).Norm(), 0, kEps);
  c.Move(2.0 + 1e-9, out);
  EXPECT_NEAR((out - KDL::Vector(0.01, 0, 0)).Norm(), 0, 1e-8);
  // After the run-in, pi seconds at 0.5 rad/s make a quarter turn.
  c.Move(2.0 + kPi, out);
  EXPECT_NEAR((out - KDL::Vector(0, 0.01, 0)).Norm(), 0, 1e-8);
  c.SetMove(1, 0.5, 0.01);
  c.Move(2.0 + kPi, out);
  EXPECT_NEAR((out - KDL::Vector(0, 0, 0.01)).Norm(), 0, 1e-8);
}

TEST(FcRefMove, CircleLimits) {
  FcRefMoveCircle c;
  // Both values are limited to 0.5; the speed keeps its sign, and a negative radius becomes 0.
  c.SetMove(0, 0.9, 0.7);
  EXPECT_DOUBLE_EQ(c.GetOmega(), 0.5);
  EXPECT_DOUBLE_EQ(c.GetRadius(), 0.5);
  c.SetMove(0, -0.9, -1);
  EXPECT_DOUBLE_EQ(c.GetOmega(), -0.5);
  EXPECT_DOUBLE_EQ(c.GetRadius(), 0.0);
}

TEST(FcRefMove, LineReciprocation) {
  FcRefMoveLine one, centred, neg, none;
  one.SetMove(0, 0.01, 0.02, true);
  centred.SetMove(0, 0.01, 0.02, false);
  neg.SetMove(0, -0.01, 0.02, true);
  none.SetMove(0, 0.01, 1e-7, true);
  // At speed 0.01 the 0.02 stroke takes 2 s each way. One-sided motion runs between 0 and 0.02,
  // centred motion between -0.01 and 0.01; both repeat after 4 s.
  const double want_one[] = {0.01, 0.02, 0.01, 0.0};
  const double want_centred[] = {0.01, 0.0, -0.01, 0.0};
  for (int t = 1; t <= 4; ++t) {
    EXPECT_NEAR(one.StraightRecipMotion(t), want_one[t - 1], kEps) << t;
    EXPECT_NEAR(centred.StraightRecipMotion(t), want_centred[t - 1], kEps) << t;
    EXPECT_NEAR(neg.StraightRecipMotion(t), -want_one[t - 1], kEps) << t;
    EXPECT_EQ(none.StraightRecipMotion(t), 0.0);
  }
  KDL::Vector out;
  one.Move(1.0, out);
  EXPECT_NEAR((out - KDL::Vector(0.01, 0, 0)).Norm(), 0, kEps);
}

TEST(FcRefMove, SpiralRadiusGrowsOverTheTurnsAndShrinks) {
  FcRefMoveSpiral s;
  s.SetMove(0, 0.5, 0.02, 2);
  KDL::Vector out;
  // One turn at 0.5 rad/s takes 4 pi seconds, so two turns reach the full radius at 8 pi and
  // shrink back to zero by 16 pi.
  s.Move(8 * kPi, out);
  EXPECT_NEAR(s.GetCurrentRadius(), 0.02, 1e-9);
  s.Move(16 * kPi, out);
  EXPECT_NEAR(s.GetCurrentRadius(), 0.0, 1e-9);
  // Zero turns are raised to one, which halves the growth time.
  s.SetMove(0, 0.5, 0.02, 0);
  EXPECT_EQ(s.GetTurns(), 1u);
  s.Move(4 * kPi, out);
  EXPECT_NEAR(s.GetCurrentRadius(), 0.02, 1e-9);
}

TEST(FcRefMove, ReferenceWrenchProfile) {
  FcRefMove m(0.5);
  FcXyzNum off, amp, per, zero;
  off.Z = 10;
  amp.Z = 5;
  per.Z = 2;
  per.X = 0;  // zero period: finite
  amp.X = 1;
  m.SetRefForce(off, amp, per);
  m.StartMove();
  m.Move();  // t = 0.5
  // 10 + 5 * sin(2 pi * 0.5 / 2) = 15, the peak; at t = 1.5 the sine is -1.
  EXPECT_NEAR(m.GetRefFt().force.z(), 15.0, 1e-9);
  EXPECT_TRUE(std::isfinite(m.GetRefFt().force.x()));
  m.Move();
  m.Move();  // t = 1.5
  EXPECT_NEAR(m.GetRefFt().force.z(), 5.0, 1e-9);
}

TEST(FcRefMove, SmoothingHoldAndSettersWhileRunning) {
  FcRefMove m(0.1);
  // A factor of 1 turns smoothing off, so three cycles give exactly 3 * 0.1 * 0.1 = 0.03.
  m.SetRamp(1.0);
  m.SetLine(2, 0.1, 0.5, true);
  m.StartMove();
  m.SetCircle(0, 0.5, 0.01);  // ignored while moving
  EXPECT_FALSE(m.IsCircleOn());
  for (int i = 0; i < 3; ++i) m.Move();
  EXPECT_NEAR(m.GetRefMoveTwist().vel.z(), 0.03, kEps);
  m.StopMove();
  EXPECT_NEAR(m.GetRefMoveTwist().vel.z(), 0.03, kEps);  // held
  m.StartMove();
  m.Move();  // no motion on: the hold stays
  EXPECT_NEAR(m.GetRefMoveTwist().vel.z(), 0.03, kEps);
  m.StopMove();
  m.ResetRefMove();
  EXPECT_NEAR(m.GetRefMoveTwist().vel.z(), 0.0, kEps);

  FcRefMove r(0.1);  // factor 0.05 closes 5 % of the gap per step
  r.SetLine(0, 0.1, 0.5, true);
  r.StartMove();
  r.Move();
  EXPECT_NEAR(r.GetRefMoveTwist().vel.x(), 0.05 * 0.01, kEps);
}

}  // namespace
