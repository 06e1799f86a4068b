/*
 * Checks tool paths that are defined on a work object riding a conveyor and evaluated in the
 * world. A static line or circle is first timed by a velocity profile; the conveyor's travel over
 * that time is then added, and the path parameter becomes arc length in the world. After the
 * motion comes a waiting phase in which the tool just rides along. The tests convert between
 * static length, world length and time, and compare poses with an independent calculation at the
 * matching conveyor time. Cutting the end or resetting the start changes the path object in place,
 * so those tests use a clone or a new path where they need the uncut one.
 */
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "path_checks.h"
#include "planning/path_superposition.h"

namespace Planning {
namespace {

using test::ExpectFrameNear;
using test::ExpectVectorNear;

ConveyorCoordWobj Wobj(double speed) {
  ConveyorCoordWobj w;
  w.conveyor_speed = speed;
  w.object_index = 3;
  return w;
}

TrajectoryDescription Desc(double v, double omega = 0.5) {
  TrajectoryDescription d;
  d.expected_speed.tcp_speed = v;
  d.expected_speed.ori_speed = omega;
  return d;
}

// The world frame of a tool frame given on the work object at conveyor time tc.
KDL::Frame OnConveyor(const ConveyorCoordWobj& w, double tc, const KDL::Frame& tool) {
  // Works on a copy and moves it along the conveyor's own x axis, before conveyor_in_world turns
  // the result into world directions. At speed 0.1 and time 2 the shift is 0.2 m.
  KDL::Frame wobj = w.wobj_in_conveyor;
  wobj.p += KDL::Vector(w.conveyor_speed * tc, 0, 0);
  return w.conveyor_in_world * wobj * tool;
}

TEST(PathLineSuperposition, StaticMoveAcrossTheConveyor) {
  TrajectoryDescription d = Desc(0.1);
  const KDL::Frame start = KDL::Frame::Identity();
  const KDL::Frame end(KDL::Vector(0, 0.1, 0));
  // The last three arguments are the waiting time 0, the conveyor time 2.0 at which the motion
  // starts, and the unit index 1.
  Path_Line_Superposition p(start, end, 1.0, SlipData{}, Wobj(0.1), d, 0.0, 2.0, 1);
  ASSERT_TRUE(p.IsValid());
  EXPECT_EQ(p.m_path_type, PATH_LINE_SUPERPOSITION);
  EXPECT_EQ(p.GetWobj().object_index, 3);
  const double T = p.m_motion_duration;
  // Moving 0.1 m at no more than 0.1 m/s takes at least 1 s, and speeding up and slowing down add
  // to it.
  ASSERT_GT(T, 1.0);
  EXPECT_GT(p.m_motion_length, 0.1);
  EXPECT_NEAR(p.m_arclength_spline.pos(T), p.m_motion_length, 1e-15);
  // The static speed is zero at both ends, so the world speed there is the conveyor's 0.1 alone.
  EXPECT_NEAR(p.m_arclength_spline.vel(0), 0.1, 1e-12);
  EXPECT_NEAR(p.m_arclength_spline.vel(T), 0.1, 1e-6);
  EXPECT_EQ(p.m_knot_step, 0.05);
  EXPECT_EQ(p.GetEndS(), p.m_motion_length);  // no waiting
  EXPECT_NEAR(p.GetExpectedT(p.m_motion_length), 2.0 + T, 1e-5);
  EXPECT_NEAR(p.GetExpectedT(-1), 2.0, 5e-6);  // bisection resolution
  EXPECT_NEAR(p.GetPathEndTime(), 2.0 + T, 1e-12);
  // The tool rides the work object: the world frame is the static frame carried to t0 + t.
  ExpectFrameNear(p.Pos(0), OnConveyor(p.m_wobj, 2.0, start), 1e-6);
  ExpectFrameNear(p.Pos(p.GetEndS()), OnConveyor(p.m_wobj, 2.0 + T, end), 1e-6);
  // S against a fine numerical integral of the world speed.
  auto* prof = p.GetVelProfile().get();
  double len = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    // Midpoint rule over n slices of T / n. The static move runs along y and the conveyor along x,
    // so the two speeds are perpendicular and combine as hypot(0.1, v).
    const double v = prof->GetVel((i + 0.5) * T / n);
    len += std::hypot(0.1, v) * T / n;
  }
  EXPECT_NEAR(p.m_motion_length, len, 1e-6);
  // Expected speed is the world speed.
  EXPECT_NEAR(p.GetExpSd(0), 0.1, 1e-7);
  EXPECT_GT(p.GetExpSd(p.m_motion_length / 2), 0.1);
}

// Short lines whose timing once failed (the cruise-velocity search closed its bracket without
// a plan) are timed and move the tool.
TEST(PathLineSuperposition, ShortLinesAreTimed) {
  for (double length : {0.02154, 0.02419, 0.02531, 0.02619}) {
    SCOPED_TRACE(length);
    const KDL::Frame start = KDL::Frame::Identity();
    const KDL::Frame end(KDL::Vector(length, 0, 0));
    TrajectoryDescription d = Desc(0.1);
    Path_Line_Superposition p(start, end, 1.0, SlipData{}, Wobj(0.05), d, 0.0, 0.0, 0);
    ASSERT_TRUE(p.IsValid());
    ASSERT_GT(p.m_motion_duration, 0.0);
    // A positive duration alone would not prove a usable plan; the profile also has to arrive at
    // the full line length at its end.
    EXPECT_NEAR(p.GetVelProfile()->GetPos(p.m_motion_duration), length, 1e-9);
  }
}

TEST(PathLineSuperposition, ConveyorSpeedFloorAndWaiting) {
  TrajectoryDescription d = Desc(0.25);
  const KDL::Frame a = KDL::Frame::Identity(), b(KDL::Vector(0.2, 0.1, 0));
  // Zero, negative and too small speeds all become 0.004; a negative speed is not used by its
  // magnitude. A speed just above the floor, 0.0041, passes unchanged below.
  for (double speed : {0.0, -0.3, 0.0039}) {
    Path_Line_Superposition p(a, b, 1.0, SlipData{}, Wobj(speed), d, 1.0, 0.0, 0);
    EXPECT_EQ(p.GetWobj().conveyor_speed, 0.004);
  }
  Path_Line_Superposition ok(a, b, 1.0, SlipData{}, Wobj(0.0041), d, 1.0, 0.0, 0);
  EXPECT_EQ(ok.GetWobj().conveyor_speed, 0.0041);

  // A negative waiting time stands for waiting without end and is stored as 10000 s. At 0.1 m/s
  // that adds 1000 m to the path.
  Path_Line_Superposition forever(a, b, 1.0, SlipData{}, Wobj(0.1), d, -1.0, 1.5, 0);
  const double T = forever.m_motion_duration;
  EXPECT_EQ(forever.m_wait_time, 10000.0);
  EXPECT_NEAR(forever.m_wait_length, 1000.0, 1e-9);
  EXPECT_NEAR(forever.GetPathEndTime(), 1.5 + T + 10000, 1e-9);
  EXPECT_NEAR(forever.GetEndS(), forever.m_motion_length + 1000.0, 1e-9);
  // The synchronous phase: straight along the conveyor at its speed.
  const double l1 = forever.m_motion_length;
  EXPECT_NEAR(forever.GetExpSd(l1 + 5), 0.1, 1e-15);
  // 5 m past the end of the motion at 0.1 m/s is 50 s, counted from the motion's end at 1.5 + T.
  EXPECT_NEAR(forever.GetExpectedT(l1 + 5), 1.5 + T + 50, 1e-5);
  ExpectVectorNear(forever.Pos(l1 + 5).p - forever.Pos(l1).p, KDL::Vector(5, 0, 0), 1e-6);
  ExpectFrameNear(forever.Pos(l1 + 5), OnConveyor(forever.m_wobj, 1.5 + T + 50, b), 1e-6);
  EXPECT_EQ(forever.GetPathLengthTrans(0, 1), 0.0);
  EXPECT_EQ(forever.GetPathLengthRot(0, 1), 0.0);
}

TEST(PathLineSuperposition, KnotStep) {
  struct Case { double v, step; };
  // Faster moves get closer knots, from 0.05 at speed 0.1 and below down to 0.02 at 0.25. The
  // comparison is exact, and the boundary speeds 0.2, 0.15 and 0.1 each pin one step.
  for (const Case& c : {Case{0.25, 0.02}, Case{0.2, 0.03}, Case{0.15, 0.04}, Case{0.1, 0.05},
                        Case{0.05, 0.05}, Case{0.0, 0.05}}) {
    EXPECT_EQ(Path_Superposition::KnotStep(c.v), c.step) << c.v;
  }
}

TEST(PathLineSuperposition, ZeroLengthRidesWithTheWorkObject) {
  TrajectoryDescription d = Desc(0.2);
  const KDL::Frame f(KDL::Rotation::RotZ(0.3), KDL::Vector(0.1, 0.2, 0.3));
  // Start and end are the same, so the path is waiting alone: 2 s at 0.05 m/s gives the end at
  // 0.1, starting at conveyor time 1.0.
  Path_Line_Superposition p(f, f, 1.0, SlipData{}, Wobj(0.05), d, 2.0, 1.0, 0);
  EXPECT_TRUE(p.m_zero_length);
  EXPECT_EQ(p.m_motion_duration, 0.0);
  EXPECT_EQ(p.m_motion_length, 0.0);
  EXPECT_NEAR(p.GetEndS(), 0.1, 1e-15);
  EXPECT_NEAR(p.GetExpectedT(0.05), 1.0 + 1.0, 1e-12);
  EXPECT_EQ(p.GetExpSd(0.02), 0.05);
  ExpectFrameNear(p.Pos(0), OnConveyor(p.m_wobj, 1.0, f), 1e-12);
  // 0.05 m at 0.05 m/s is 1 s, so the object is where it stands at conveyor time 2.0.
  ExpectFrameNear(p.Pos(0.05), OnConveyor(p.m_wobj, 2.0, f), 1e-12);
  EXPECT_EQ(p.GetDynamicSFromStaticS_start(0.0), 0.0);
}

TEST(PathLineSuperposition, PureReorientation) {
  TrajectoryDescription d = Desc(0.2, 1.0);
  const KDL::Frame a = KDL::Frame::Identity();
  const KDL::Frame b(KDL::Rotation::RotZ(0.5), KDL::Vector::Zero());
  Path_Line_Superposition p(a, b, 1.0, SlipData{}, Wobj(0.1), d, 0.0, 0.0, 0);
  ASSERT_TRUE(p.IsValid());
  // A turn in place is timed in radians, so the profile's top speed is the orientation speed 1.0
  // and not the tool speed 0.2.
  EXPECT_EQ(p.GetVelProfile()->GetMaxVel(), 1.0);
  EXPECT_EQ(p.GetVelProfile()->GetMaxAcc(), 10.0);
  EXPECT_EQ(p.GetVelProfile()->GetMaxJerk(), 100.0);
  const double T = p.m_motion_duration;
  // The tool point stands still on the work object, so its world path is the conveyor's travel,
  // and time is simply s / 0.1: 0.03 m is reached after 0.3 s.
  EXPECT_NEAR(p.m_motion_length, T * 0.1, 1e-15);
  EXPECT_NEAR(p.GetTFromS(0.03), 0.3, 1e-12);
  KDL::Frame f;
  KDL::Twist d1, d2;
  p.GetPathMappings(0.5 * p.m_motion_length, f, d1, d2);
  // The world path is straight along x and measured by its own length, hence a unit first
  // derivative and no second one.
  ExpectVectorNear(d1.vel, KDL::Vector(1, 0, 0), 1e-15);
  ExpectVectorNear(d2.vel, KDL::Vector::Zero(), 0);
  ExpectFrameNear(p.Pos(p.m_motion_length), OnConveyor(p.m_wobj, T, b), 1e-9);
  // The dynamic length of a static turn is the conveyor's travel meanwhile.
  EXPECT_NEAR(p.GetDynamicSFromStaticS_start(0.5), p.m_motion_length, 1e-9);
  // Without an orientation speed there is no timing: refused, but still finite.
  TrajectoryDescription none = Desc(0.2, 0.0);
  Path_Line_Superposition bad(a, b, 1.0, SlipData{}, Wobj(0.1), none, 1.0, 0.0, 0);
  EXPECT_FALSE(bad.IsValid());
  EXPECT_TRUE(std::isfinite(bad.Pos(0.05).p.x()));
}

TEST(PathLineSuperposition, DerivativesAndOrientation) {
  TrajectoryDescription d = Desc(0.25);
  ConveyorCoordWobj w = Wobj(0.08);
  // Both frames are turned and shifted, so a conveyor shift applied along the wrong x axis would
  // show up in the poses.
  w.conveyor_in_world = KDL::Frame(KDL::Rotation::RotZ(0.4), KDL::Vector(1, 2, 0.5));
  w.wobj_in_conveyor = KDL::Frame(KDL::Rotation::RPY(0.1, 0.0, -0.3), KDL::Vector(0.2, 0, 0.1));
  const KDL::Frame a(KDL::Rotation::RPY(0.0, 0.2, 0.1), KDL::Vector(0, 0, 0));
  const KDL::Frame b(KDL::Rotation::RPY(0.3, -0.1, 0.6), KDL::Vector(0.15, 0.2, -0.05));
  auto* p = new Path_Line_Superposition(a, b, 1.0, SlipData{}, w, d, 0.5, 0.0, 0);
  ASSERT_TRUE(p->IsValid());
  // End of motion: the static end frame carried to t0 + T, orientation included.
  ExpectFrameNear(p->Pos(p->m_motion_length), OnConveyor(p->m_wobj, p->m_motion_duration, b), 1e-6);
  for (double f : {0.2, 0.5, 0.8}) {
    const double s = f * p->m_motion_length;
    // The last argument leaves out the helper's own Vel and Acc checks, which would hold rotation
    // to 1e-9. Below, rotation is compared at the expected speed and to 1e-3.
    test::ExpectDerivativesConsistent(*p, s, 1e-3, 5e-3, false);
    KDL::Frame fr;
    KDL::Twist d1, d2;
    p->GetPathMappings(s, fr, d1, d2);
    // Vel scales the translation by sd (against the expected speed), not the rotation.
    const double sd = p->GetExpSd(s);
    ExpectVectorNear(p->Vel(s, sd).vel, d1.vel * sd, 1e-9);
    ExpectVectorNear(p->Vel(s, sd).rot, d1.rot * sd, 1e-3);
  }
  // The last sample lies at the end of the waiting phase, so the clone is tested beyond the motion
  // as well. The helper deletes p.
  const double ss[] = {0.0, 0.05, p->m_motion_length, p->GetEndS()};
  test::ExpectCloneIndependent(p, ss, 4);
}

TEST(PathLineSuperposition, CuttingAndRestarting) {
  TrajectoryDescription d = Desc(0.1);
  const KDL::Frame a = KDL::Frame::Identity();
  const KDL::Frame b(KDL::Rotation::RotZ(0.4), KDL::Vector(0, 0.1, 0));
  Path_Line_Superposition p(a, b, 1.0, SlipData{}, Wobj(0.1), d, 3.0, 1.0, 0);
  const double T = p.m_motion_duration, l1 = p.m_motion_length;
  // Taken before the cut, so it still has the 3 s of waiting, worth 0.3 m at 0.1 m/s.
  std::unique_ptr<Path> keep(p.Clone());
  // Ending at the whole static line removes just the waiting phase: the end moves back from l1 +
  // 0.3 to l1.
  p.SetPathEndBySIn(1.0);
  EXPECT_NEAR(p.GetEndS(), l1, 1e-9);
  EXPECT_NEAR(p.GetPathEndTime(), 1.0 + T, 1e-9);
  // The clone keeps its own end.
  EXPECT_NEAR(keep->GetEndS(), l1 + 0.3, 1e-9);
  // The argument is a fraction of the static line, not of the world path: 0.5 means 0.05 of 0.1 m,
  // so the end time is when the profile reaches 0.05. It is applied to the path already cut once.
  p.SetPathEndBySIn(0.5);
  const double half_t = p.GetVelProfile()->GetTime(0.05);
  EXPECT_NEAR(p.GetPathEndTime(), 1.0 + half_t, 1e-9);
  EXPECT_NEAR(p.GetDynamicSFromStaticS_start(0.05), p.GetEndS(), 1e-12);

  // Restart half-way at a later conveyor time: the tool is where the static line is at
  // half its length, on the work object at the new time, and the orientation goes on from
  // the half turn.
  Path_Line_Superposition r(a, b, 1.0, SlipData{}, Wobj(0.1), d, 3.0, 1.0, 0);
  r.ResetPathStart(4.0, 0.5);
  // The first half of the profile is skipped, not timed again, so what remains takes T - half_t.
  EXPECT_NEAR(r.GetDurationSkip(), half_t, 1e-12);
  EXPECT_NEAR(r.GetPathStartTime(), 4.0, 0);
  const KDL::Frame mid_static(KDL::Rotation::RotZ(0.2), KDL::Vector(0, 0.05, 0));
  ExpectFrameNear(r.Pos(0), OnConveyor(r.m_wobj, 4.0, mid_static), 1e-5);
  ExpectFrameNear(r.Pos(r.m_motion_length), OnConveyor(r.m_wobj, 4.0 + T - half_t, b), 1e-5);
  // New start 4.0, the remaining motion, then the full 3 s of waiting, which the reset leaves as
  // it was.
  EXPECT_NEAR(r.GetPathEndTime(), 4.0 + T - half_t + 3.0, 1e-9);
  EXPECT_NEAR(r.GetEndS(), r.m_motion_length + 0.3, 1e-12);
  EXPECT_NEAR(r.GetExpectedT(r.m_motion_length), 4.0 + T - half_t, 1e-5);
}

TEST(PathCircleSuperposition, HalfCircleOnAStillConveyor) {
  TrajectoryDescription d = Desc(0.2);
  const KDL::Frame a(KDL::Vector(0.1, 0, 0)), b(KDL::Vector(-0.1, 0, 0));
  // Start and end lie opposite each other at radius 0.1, so the axis has to decide the side:
  // turning about +z passes through (0, 0.1, 0).
  Path_Circle_Superposition p(a, b, KDL::Vector::Zero(), 1.0, SlipData{}, KDL::Vector(0, 0, 1),
                              Wobj(0.0), d, 1.0, 0.0, 2);
  ASSERT_TRUE(p.IsValid());
  EXPECT_EQ(p.m_path_type, PATH_CIRCLE_SUPERPOSITION);
  EXPECT_EQ(p.m_knot_step, 0.03);
  const double T = p.m_motion_duration;
  // The speed 0 was raised to 0.004, so the world length may differ from the arc, pi * 0.1, by at
  // most the conveyor's travel 0.004 * T plus a small numerical margin.
  EXPECT_NEAR(p.m_motion_length, M_PI * 0.1, 0.004 * T + 1e-4);
  EXPECT_NEAR(p.GetEndS(), p.m_motion_length + 0.004, 1e-12);
  // Half the world length is just close to half the arc, because the drift adds to one part of the
  // circle and takes from another; hence the wide 1e-3.
  ExpectVectorNear(p.Pos(p.m_motion_length / 2).p, KDL::Vector(0.0, 0.1, 0) +
                   KDL::Vector(0.004 * p.GetTFromS(p.m_motion_length / 2), 0, 0), 1e-3);
}

TEST(PathCircleSuperposition, MovingConveyorAndZeroLength) {
  TrajectoryDescription d = Desc(0.2);
  const KDL::Frame a(KDL::Vector(0.1, 0, 0)), b(KDL::Vector(0, 0.1, 0));
  auto* p = new Path_Circle_Superposition(a, b, KDL::Vector::Zero(), 1.0, SlipData{},
                                          KDL::Vector(0, 0, 1), Wobj(0.1), d, 2.0, 0.5, 0);
  const double T = p->m_motion_duration, l1 = p->m_motion_length;
  EXPECT_NEAR(p->GetPathEndTime(), 0.5 + T + 2, 1e-12);
  EXPECT_NEAR(p->GetEndS() - l1, 0.2, 1e-12);
  // Past the motion the tool only rides, so the expected speed is exactly the conveyor's.
  EXPECT_EQ(p->GetExpSd(l1 + 0.1), 0.1);
  ExpectFrameNear(p->Pos(0), OnConveyor(p->m_wobj, 0.5, a), 1e-6);
  ExpectFrameNear(p->Pos(l1), OnConveyor(p->m_wobj, 0.5 + T, b), 1e-6);
  test::ExpectDerivativesConsistent(*p, 0.4 * l1, 1e-3, 5e-3, false);
  const double ss[] = {0.0, 0.05, l1, p->GetEndS()};
  test::ExpectCloneIndependent(p, ss, 4);

  // Equal start and end mean no motion here, not a full circle; what remains is 2 s of waiting, or
  // 0.2 m.
  Path_Circle_Superposition z(a, a, KDL::Vector::Zero(), 1.0, SlipData{}, KDL::Vector(0, 0, 1),
                              Wobj(0.1), d, 2.0, 0.5, 0);
  EXPECT_EQ(z.m_motion_duration, 0.0);
  EXPECT_EQ(z.m_motion_length, 0.0);
  EXPECT_NEAR(z.GetEndS(), 0.2, 1e-15);
  ExpectFrameNear(z.Pos(0), OnConveyor(z.m_wobj, 0.5, a), 1e-12);
  ExpectFrameNear(z.Pos(0.1), OnConveyor(z.m_wobj, 1.5, a), 1e-12);
  EXPECT_NEAR(z.GetExpectedT(0.1), 1.5, 1e-12);
}

}  // namespace
}  // namespace Planning
