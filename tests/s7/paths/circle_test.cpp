/*
 * Checks circular paths against arcs whose points, lengths and derivatives are known in closed
 * form. Paths are built either from start, end, centre and normal, or from start, an auxiliary
 * point and end, with a count of full turns. The path parameter s is normally the arc length, but
 * becomes the orientation angle when the arc is tiny and the turn is large. Input that defines no
 * circle has to give an invalid path that can still be queried. The tests share only constants, so
 * they can run in any order.
 */
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "path_checks.h"
#include "planning/path_circle.h"

namespace Planning {
namespace {

using test::ExpectFrameNear;
using test::ExpectVectorNear;

const SlipData kZone{0.0, 0.0};
// Both points lie on the unit circle around the origin, 90 degrees apart and with equal
// orientation, so s equals the angle in radians and nothing rotates.
const KDL::Frame kStart(KDL::Vector(1, 0, 0));
const KDL::Frame kEnd(KDL::Vector(0, 1, 0));

TEST(PathCircle, QuarterCircle) {
  Path_Circle c(kStart, kEnd, KDL::Vector::Zero(), 1.0, kZone, KDL::Vector(0, 0, 1), 0);
  ASSERT_TRUE(c.IsValid());
  EXPECT_EQ(c.m_path_type, 2);
  EXPECT_NEAR(c.m_path_length, M_PI_2, 1e-12);
  EXPECT_NEAR(c.m_trans_length, M_PI_2, 1e-12);
  EXPECT_FALSE(c.m_rot_dominant);
  ExpectVectorNear(c.Pos(M_PI_4).p, KDL::Vector(std::sqrt(0.5), std::sqrt(0.5), 0), 1e-12);
  ExpectVectorNear(c.Pos(M_PI_2).p, kEnd.p, 1e-12);
  const KDL::Twist v = c.Vel(M_PI_4, 1.0);
  ExpectVectorNear(v.vel, KDL::Vector(-std::sqrt(0.5), std::sqrt(0.5), 0), 1e-12);
  // With path speed 1 and path acceleration 0 only the centripetal part v^2 / r = 1 remains,
  // pointing from the 45 degree point to the centre.
  const KDL::Twist a = c.Acc(M_PI_4, 1.0, 0.0);
  ExpectVectorNear(a.vel, KDL::Vector(-std::sqrt(0.5), -std::sqrt(0.5), 0), 1e-12);
  EXPECT_NEAR(c.CircleAngle(c.m_trans_length), M_PI_2, 1e-12);
  EXPECT_NEAR(c.GetPathLengthTrans(0, M_PI_2), M_PI_2, 1e-12);
  EXPECT_EQ(c.GetPathLengthRot(0, 1), 0.0);
  ExpectVectorNear(c.GetMid(), KDL::Vector(std::sqrt(0.5), std::sqrt(0.5), 0), 1e-12);
  // Not clamped: the point continues around the circle.
  ExpectVectorNear(c.Pos(M_PI).p, KDL::Vector(-1, 0, 0), 1e-12);
  // PathFrame's y axis points to the centre.
  const KDL::Frame pf = c.PathFrame(M_PI_4);
  ExpectVectorNear(pf.M.UnitY(), KDL::Vector(-std::sqrt(0.5), -std::sqrt(0.5), 0), 1e-12);
  ExpectVectorNear(pf.M.UnitZ(), KDL::Vector(0, 0, 1), 1e-12);
}

TEST(PathCircle, OpposingNormalGoesTheLongWay) {
  // The normal sets the direction of travel by the right-hand rule. With -Z the path runs from (1,
  // 0, 0) through (0, -1, 0) and covers 270 degrees before it reaches the end.
  Path_Circle c(kStart, kEnd, KDL::Vector::Zero(), 1.0, kZone, KDL::Vector(0, 0, -1), 0);
  EXPECT_NEAR(c.m_path_length, 3 * M_PI_2, 1e-12);
  // The frame's y axis is the normal crossed with the start direction: (0, 0, -1) x (1, 0, 0) =
  // (0, -1, 0), the initial direction of travel.
  ExpectVectorNear(c.m_circle_frame.M.UnitY(), KDL::Vector(0, -1, 0), 1e-12);
  ExpectVectorNear(c.Pos(M_PI_2).p, KDL::Vector(0, -1, 0), 1e-12);
  ExpectVectorNear(c.Pos(c.m_path_length).p, kEnd.p, 1e-12);
  // Radius 2 scales the length.
  Path_Circle big(KDL::Frame(KDL::Vector(2, 0, 0)), KDL::Frame(KDL::Vector(0, 2, 0)),
                  KDL::Vector::Zero(), 1.0, kZone, KDL::Vector(0, 0, -1), 0);
  EXPECT_NEAR(big.m_path_length, 3 * M_PI, 1e-12);
}

TEST(PathCircle, CentreOfThreePoints) {
  KDL::Vector c(7, 7, 7);
  ASSERT_TRUE(Path_Circle::GetCentor(KDL::Vector(1, 0, 0), KDL::Vector(0, 1, 0),
                                     KDL::Vector(-1, 0, 0), c));
  ExpectVectorNear(c, KDL::Vector::Zero(), 1e-12);
  struct Case { KDL::Vector p1, p2, p3; };
  const Case bad[] = {
      {KDL::Vector(1, 0, 0), KDL::Vector(1, 0, 0), KDL::Vector(0, 1, 0)},  // first two equal
      {KDL::Vector(0, 0, 0), KDL::Vector(1, 1, 1), KDL::Vector(3, 3, 3)},  // collinear
      {KDL::Vector(0, 0, 0), KDL::Vector(1, 0, 0), KDL::Vector(1, 0, 0)},  // third equals second
  };
  for (const Case& b : bad) {
    // On failure the output argument must keep its old value, hence the arbitrary 7s and the
    // tolerance of exactly 0.
    KDL::Vector keep(7, 7, 7);
    EXPECT_FALSE(Path_Circle::GetCentor(b.p1, b.p2, b.p3, keep));
    ExpectVectorNear(keep, KDL::Vector(7, 7, 7), 0.0);
  }
  // Random circles: the centre is equidistant from the three points.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int i = 0; i < 100; ++i) {
    const KDL::Vector p1(u(rng), u(rng), u(rng)), p2(u(rng), u(rng), u(rng)),
        p3(u(rng), u(rng), u(rng));
    KDL::Vector centre;
    ASSERT_TRUE(Path_Circle::GetCentor(p1, p2, p3, centre));
    const double r = (p1 - centre).Norm();
    EXPECT_NEAR((p2 - centre).Norm(), r, 1e-9);
    EXPECT_NEAR((p3 - centre).Norm(), r, 1e-9);
    // Equal distances alone hold for every point on the line through the centre normal to the
    // plane. This triple product is zero only when the centre also lies in the plane of the three
    // points.
    EXPECT_NEAR(KDL::dot(centre - p1, (p2 - p1) * (p3 - p1)), 0.0, 1e-9);  // in the plane
  }
}

TEST(PathCircle, ThreeFrameConstructor) {
  const KDL::Frame start(KDL::Rotation::Identity(), KDL::Vector(1, 0, 0));
  const KDL::Frame aux(KDL::Vector(0, 1, 0));
  const KDL::Frame end(KDL::Rotation::RotZ(0.5), KDL::Vector(-1, 0, 0));
  // Start and end are diametrically opposite, so both arcs are pi long and only the auxiliary
  // point decides which one is taken.
  Path_Circle half(start, aux, end, 1.0, kZone, 0, 0);
  ASSERT_TRUE(half.IsValid());
  EXPECT_NEAR(half.m_path_length, M_PI, 1e-9);
  ExpectVectorNear(half.Pos(M_PI_2).p, aux.p, 1e-9);
  ExpectFrameNear(half.Pos(M_PI), end, 1e-9);
  // Aux below: the other half.
  Path_Circle other(start, KDL::Frame(KDL::Vector(0, -1, 0)), end, 1.0, kZone, 0, 0);
  ExpectVectorNear(other.Pos(M_PI_2).p, KDL::Vector(0, -1, 0), 1e-9);
  // Three quarters: aux on the short side of start -> end goes the long way round.
  Path_Circle three(start, KDL::Frame(KDL::Vector(-1, 0, 0)), KDL::Frame(KDL::Vector(0, -1, 0)),
                    1.0, kZone, 0, 0);
  // Counterclockwise from the start, aux lies at 180 degrees and the end at 270, which gives 3 pi
  // / 2. The direct 90 degree arc would not pass through aux.
  EXPECT_NEAR(three.m_path_length, 3 * M_PI_2, 1e-9);
  // One full turn: back at the start point while the orientation reaches the end.
  Path_Circle turn(start, aux, end, 1.0, kZone, 1, 0);
  // A turn count of 1 makes the path exactly one circle, 2 pi, rather than the half circle plus a
  // turn. The final position is therefore not end.p, and only the orientation is compared with
  // end.
  EXPECT_NEAR(turn.m_path_length, 2 * M_PI, 1e-9);
  ExpectVectorNear(turn.Pos(turn.m_path_length).p, start.p, 1e-9);
  ExpectVectorNear(test::RotDiff(turn.Pos(turn.m_path_length).M, end.M), KDL::Vector::Zero(), 1e-9);
}

TEST(PathCircle, PointsWithoutACircleGiveAnInvalidPath) {
  const KDL::Frame a(KDL::Vector(0, 0, 0)), b(KDL::Vector(1, 0, 0)), c(KDL::Vector(2, 0, 0));
  Path_Circle line(a, b, c, 1.0, kZone, 0, 0);
  EXPECT_FALSE(line.IsValid());
  EXPECT_EQ(line.m_path_length, 0.0);
  // An invalid path stays at its start frame for any s, with zero length and zero speed.
  ExpectFrameNear(line.Pos(0.5), a, 0.0);
  EXPECT_EQ(line.Vel(0.5, 1).vel.Norm(), 0.0);
  EXPECT_EQ(line.GetPathLengthTrans(0, 1), 0.0);
  // Centre on the end point: no radius.
  Path_Circle zero(a, b, b.p, 1.0, kZone, KDL::Vector(0, 0, 1), 0);
  EXPECT_FALSE(zero.IsValid());
  // Dividing by the zero radius would produce NaN or infinity, which this check catches.
  EXPECT_TRUE(std::isfinite(zero.Pos(1).p.x()));
}

TEST(PathCircle, TinyArcWithLargeTurnUsesTheAngle) {
  const double r = 1e-3, angle = 0.005;  // arc 5e-6 m
  const KDL::Frame start(KDL::Vector(r, 0, 0));
  const KDL::Frame end(KDL::Rotation::RotX(0.2), KDL::Vector(r * std::cos(angle), r * std::sin(angle), 0));
  Path_Circle c(start, end, KDL::Vector::Zero(), 1.0, kZone, KDL::Vector(0, 0, 1), 0);
  // The arc is only 1e-3 * 0.005 = 5e-6 long while the tool turns by 0.2 rad, so s runs from 0 to
  // 0.2. GetPathLengthTrans must convert that range back to the 5e-6 of translation.
  EXPECT_NEAR(c.m_path_length, 0.2, 1e-9);
  EXPECT_FALSE(c.m_rot_dominant);
  EXPECT_NEAR(c.GetPathLengthTrans(0, c.m_path_length), r * angle, 1e-12);
  ExpectFrameNear(c.Pos(c.m_path_length), end, 1e-9);
  // Coincident points with equal orientations: length 0.
  Path_Circle none(start, start, KDL::Vector::Zero(), 1.0, kZone, KDL::Vector(0, 0, 1), 0);
  EXPECT_EQ(none.m_path_length, 0.0);
  EXPECT_EQ(none.GetPathLengthTrans(0, 1), 0.0);
}

TEST(PathCircle, DerivativesAndClone) {
  const KDL::Frame start(KDL::Rotation::RPY(0.1, 0.2, 0.3), KDL::Vector(0.5, 0.1, 0.2));
  const KDL::Frame aux(KDL::Rotation::Identity(), KDL::Vector(0.3, 0.4, 0.25));
  const KDL::Frame end(KDL::Rotation::RPY(-0.4, 0.5, 1.2), KDL::Vector(0.0, 0.2, 0.3));
  auto* c = new Path_Circle(start, aux, end, 1.0, kZone, 0, 0);
  ASSERT_TRUE(c->IsValid());
  // A tilted arc with a changing orientation exercises translation and rotation together; the
  // sample points stay inside the path, away from both ends.
  for (double f : {0.05, 0.3, 0.6, 0.95}) {
    test::ExpectDerivativesConsistent(*c, f * c->m_path_length, 1e-6, 1e-6);
  }
  ExpectFrameNear(c->Pos(0), start, 1e-9);
  ExpectFrameNear(c->Pos(c->m_path_length), end, 1e-9);
  const double ss[] = {0.0, 0.1, c->m_path_length};
  test::ExpectCloneIndependent(c, ss, 3);
}

}  // namespace
}  // namespace Planning
