/*
 * Checks the Cartesian straight line and the rotation interpolation between two orientations. A
 * line moves position and orientation together in proportion to one path parameter, measured in
 * metres of travel or, for near-stationary turns, in angle times a radius. The tests fix which
 * measure applies, how values outside the path are treated, and that derivatives agree with finite
 * differences. The frame comparisons, random frames and clone check come from the shared helpers
 * in path_checks.h.
 */
#include <cmath>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "path_checks.h"
#include "planning/path_line.h"

namespace Planning {
namespace {

using test::ExpectFrameNear;
using test::ExpectVectorNear;

const SlipData kZone{0.01, 0.5};

TEST(PathLine, IdenticalFramesGiveZeroLength) {
  const KDL::Frame f(KDL::Rotation::RPY(0.1, 0.2, 0.3), KDL::Vector(0.4, 0.5, 0.6));
  Path_Line line(f, f, 1.0, kZone, 2);
  EXPECT_EQ(line.m_path_length, 0.0);
  EXPECT_EQ(line.m_path_type, 1);
  EXPECT_EQ(line.GetMechUnitIndex(), 2);
  EXPECT_EQ(line.m_slip_data.distance, 0.01);
  // With no length to divide by, each parameter, negative or large, has to return the one stored
  // frame.
  for (double s : {-1.0, 0.0, 0.5, 3.0}) ExpectFrameNear(line.Pos(s), f, 1e-12);
  EXPECT_EQ(line.GetPathLengthTrans(0, 1), 0.0);
  EXPECT_EQ(line.GetPathLengthRot(0, 1), 0.0);
  // Coincident points leave the x axis as direction.
  ExpectVectorNear(line.m_direction, KDL::Vector(1, 0, 0), 0.0);
}

TEST(PathLine, PureRotationIsMeasuredByAngle) {
  const KDL::Frame start(KDL::Rotation::Identity(), KDL::Vector(0.3, 0.2, 0.1));
  // KDL normalizes the axis (1, 1, 0), so the angle stays 0.3 and is not scaled by the square root
  // of 2.
  const KDL::Frame end(KDL::Rotation::Rot(KDL::Vector(1, 1, 0), 0.3), start.p);
  Path_Line line(start, end, 1.0, kZone, 0);
  EXPECT_TRUE(line.m_rot_dominant);
  EXPECT_NEAR(line.m_path_length, 0.3, 1e-12);
  const KDL::Frame half = line.Pos(0.15);
  ExpectFrameNear(half, KDL::Frame(KDL::Rotation::Rot(KDL::Vector(1, 1, 0), 0.15), start.p),
                  1e-12);
  EXPECT_EQ(line.GetPathLengthTrans(0, 0.3), 0.0);
  EXPECT_EQ(line.GetPathLengthTrans(0.1, 0.2), 0.0);
  EXPECT_NEAR(line.GetPathLengthRot(0, 0.3), 0.3, 1e-12);
  ExpectFrameNear(line.Pos(0.3), end, 1e-12);
  // A radius of 2 doubles the length; the end stays the end.
  Path_Line wide(start, end, 2.0, kZone, 0);
  EXPECT_NEAR(wide.m_path_length, 0.6, 1e-12);
  // Half of 0.6 on the wide path and half of 0.3 on the first one are the same pose, a turn of
  // 0.15 rad.
  ExpectFrameNear(wide.Pos(0.3), line.Pos(0.15), 1e-12);
}

TEST(PathLine, WhichQuantityMeasuresThePath) {
  struct Case { double dist, angle; bool rot_dominant; double length; };
  // Angle is the measure when two conditions hold together: the distance is below 1 mm and the
  // angle exceeds the distance. In the fourth row 0.000999 is below 0.001 and the angle 0.001 is
  // just larger, so the angle gives the length.
  const Case cases[] = {
      {0.0005, 0.3, true, 0.3},        // tiny move, large turn
      {0.0005, 0.0001, false, 0.0005},  // angle not above the distance
      {0.002, 0.3, false, 0.002},       // beyond the 1 mm threshold
      {0.000999, 0.001, true, 0.001},   // just inside the threshold
      {0.001, 0.5, false, 0.001},       // at the threshold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dist << " m, " << c.angle << " rad");
    const KDL::Frame start = KDL::Frame::Identity();
    const KDL::Frame end(KDL::Rotation::RotZ(c.angle), KDL::Vector(0, c.dist, 0));
    Path_Line line(start, end, 1.0, kZone, 0);
    EXPECT_EQ(line.m_rot_dominant, c.rot_dominant);
    EXPECT_NEAR(line.m_path_length, c.length, 1e-12);
    ExpectFrameNear(line.Pos(line.m_path_length), end, 1e-12);
    // Whichever quantity measures the path, the other runs in proportion to it, so half the length
    // is half the move and half the turn.
    ExpectFrameNear(line.Pos(0.5 * line.m_path_length),
                    KDL::Frame(KDL::Rotation::RotZ(c.angle / 2), KDL::Vector(0, c.dist / 2, 0)),
                    1e-12);
    // A path measured by angle reports a translation length of exactly 0, even in the rows where
    // the point moves by half a millimetre or more.
    if (c.rot_dominant) {
      EXPECT_EQ(line.GetPathLengthTrans(0, line.m_path_length), 0.0);
    } else {
      EXPECT_NEAR(line.GetPathLengthTrans(0, line.m_path_length), c.dist, 1e-15);
      // Radians turned per metre of path: 0.3 rad over 0.002 m gives 150.
      EXPECT_NEAR(line.m_rot_scale, c.angle / c.dist, 1e-9);
    }
  }
}

TEST(PathLine, ClampsPosButNotVelAndAcc) {
  const KDL::Frame start(KDL::Rotation::RotX(0.2), KDL::Vector(0, 0, 0));
  const KDL::Frame end(KDL::Rotation::RotX(0.6), KDL::Vector(0.3, 0.4, 0));
  Path_Line line(start, end, 1.0, kZone, 0);
  EXPECT_NEAR(line.m_path_length, 0.5, 1e-15);
  ExpectFrameNear(line.Pos(-1), start, 1e-12);
  ExpectFrameNear(line.Pos(line.m_path_length + 1), end, 1e-12);
  // The move (0.3, 0.4, 0) has length 0.5 and direction (0.6, 0.8, 0). Although s = -1 lies before
  // the start, where Pos holds the start frame, Vel still gives the full rate, 2 * (0.6, 0.8, 0).
  const KDL::Twist v = line.Vel(-1, 2.0);
  ExpectVectorNear(v.vel, KDL::Vector(0.6, 0.8, 0) * 2.0, 1e-12);
  ExpectVectorNear(v.rot, KDL::Vector(0.8 * 2.0, 0, 0), 1e-12);  // 0.4 rad per 0.5 m
  const KDL::Twist a = line.Acc(7, 5.0, 3.0);
  ExpectVectorNear(a.vel, KDL::Vector(0.6, 0.8, 0) * 3.0, 1e-12);  // no sd^2 term
  KDL::Frame f;
  KDL::Twist d1, d2;
  line.GetPathMappings(0.25, f, d1, d2);
  EXPECT_NEAR(d1.vel.Norm(), line.m_trans_scale, 1e-12);
  EXPECT_EQ(d2.vel.Norm(), 0.0);
  EXPECT_EQ(d2.rot.Norm(), 0.0);
}

TEST(PathLine, RandomLinesAgainstFiniteDifferences) {
  std::mt19937 rng(11);
  for (int i = 0; i < 50; ++i) {
    const KDL::Frame a = test::RandomFrame(rng, 1.0);
    const KDL::Frame b = test::RandomFrame(rng, 1.0);
    Path_Line line(a, b, 1.0, kZone, 0);
    ExpectFrameNear(line.Pos(0), a, 1e-9);
    ExpectFrameNear(line.Pos(line.m_path_length), b, 1e-9);
    // This relies on the random frames being well over 1 mm apart; a closer pair could be measured
    // by its angle instead.
    EXPECT_NEAR(line.m_path_length, (b.p - a.p).Norm(), 1e-12);
    for (double f : {0.1, 0.5, 0.9}) {
      test::ExpectDerivativesConsistent(line, f * line.m_path_length, 1e-6, 1e-6);
    }
  }
}

TEST(PathLine, CloneEqualAndIndependent) {
  const KDL::Frame a(KDL::Rotation::RPY(0.3, -0.2, 1.0), KDL::Vector(0.1, 0.2, 0.3));
  const KDL::Frame b(KDL::Rotation::RPY(-1.0, 0.4, 2.0), KDL::Vector(0.5, -0.2, 0.1));
  // Allocated with new and not deleted here, because ExpectCloneIndependent deletes the original
  // to show that the clone outlives it.
  auto* line = new Path_Line(a, b, 1.0, kZone, 1);
  const double ss[] = {0.0, 0.1, 0.3, line->m_path_length};
  test::ExpectCloneIndependent(line, ss, 4);
}

TEST(RotationPath, ShortestWayAndEnds) {
  // Quaternions of opposite sign for nearby orientations: the interpolation takes the
  // short way, consistent with the total angle.
  const KDL::Rotation r0 = KDL::Rotation::RotZ(3.0);
  const KDL::Rotation r1 = KDL::Rotation::RotZ(-3.0);  // 0.283 rad away through pi
  Rotation_Path_Quaternion rp(r0, r1);
  EXPECT_NEAR(rp.GetRotateAngle(), 2 * M_PI - 6.0, 1e-9);
  // Half of 0.283 is 0.1416, and 3.0 + 0.1416 is pi, so the midpoint shows the turn going through
  // pi rather than back through 0.
  const KDL::Rotation mid = rp.GetRotation(rp.GetRotateAngle() / 2);
  ExpectVectorNear(test::RotDiff(mid, KDL::Rotation::RotZ(M_PI)), KDL::Vector::Zero(), 1e-9);
  // An angle of 10 is beyond the total and has to stop at r1.
  ExpectVectorNear(test::RotDiff(rp.GetRotation(10.0), r1), KDL::Vector::Zero(), 1e-12);
  // Angular velocity: the axis (start frame) in base coordinates times the rate.
  ExpectVectorNear(rp.Vel(0.1, 2.0), KDL::Vector(0, 0, 2.0), 1e-9);
  // The axis is fixed, so the rate 2.0 leaves no term of its own and the result is the angular
  // acceleration alone.
  ExpectVectorNear(rp.Acc(0.1, 2.0, 3.0), KDL::Vector(0, 0, 3.0), 1e-9);

  // Equal orientations define no axis; the path still has to return the start orientation for a
  // nonzero angle.
  Rotation_Path_Quaternion zero(r0, r0);
  EXPECT_EQ(zero.GetRotateAngle(), 0.0);
  ExpectVectorNear(test::RotDiff(zero.GetRotation(1.0), r0), KDL::Vector::Zero(), 1e-12);

  const Model::Quaternion q0(r0), q1(r1);
  Rotation_Path_Quaternion from_q(q0, q1);
  EXPECT_NEAR(from_q.GetRotateAngle(), rp.GetRotateAngle(), 1e-12);
}

}  // namespace
}  // namespace Planning
