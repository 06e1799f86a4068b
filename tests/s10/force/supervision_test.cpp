/*
 * Evaluates force-control conditions, each a volume paired with a time limit, and the supervision
 * variant that puts its own value in place of the time. A test switches conditions on through the
 * setters, passes one synthetic state to the evaluation call and reads one flag per condition. A
 * condition that was not set reports true, so one flag can be judged while the others stay off.
 * The table-driven tests build a new handler for each case, so nothing carries over.
 */
#include "control/fc_state_handling.h"

#include <gtest/gtest.h>

namespace {

using namespace Control;

FcBoxVol Box(double lim, bool inside, double time_limit) {
  FcBoxVol b;
  b.x_min = b.y_min = b.z_min = -lim;
  b.x_max = b.y_max = b.z_max = lim;
  b.inside = inside;
  b.time_limit = time_limit;
  return b;
}

FcStates State(double t) {
  FcStates s;
  s.ft = KDL::Wrench::Zero();
  s.twist = KDL::Twist::Zero();
  s.time = t;
  return s;
}

TEST(FcStateHandling, NothingOnHoldsAll) {
  FcStateHandling h;
  FcCondStatus out;
  EXPECT_TRUE(h.GetCondState(State(100), out));
  EXPECT_TRUE(out.pos && out.orient && out.line_speed && out.orient_speed && out.force && out.torque && out.spare);
}

TEST(FcStateHandling, ForceBoxInsideOutsideAndTime) {
  struct Case {
    KDL::Vector f;
    bool inside;
    double t;
    bool want;
  };
  // Bounds are strict: with limit 10, 9.999 is inside and 10 is not. Outside needs each axis
  // beyond its own interval, so (20, -20, 15) holds while (20, -20, 10) fails on z alone.
  const Case cases[] = {
      {{0, 0, 0}, true, 1, true},     {{0, 0, 0}, true, 5, false},  // time limit is strict
      {{10, 0, 0}, true, 1, false},   {{9.999, 0, 0}, true, 1, true},
      {{20, 0, 0}, false, 1, false},  // y and z inside their intervals
      {{20, -20, 15}, false, 1, true}, {{20, -20, 10}, false, 1, false},
  };
  for (const Case& c : cases) {
    FcStateHandling h;
    h.SetFcCondForce(Box(10, c.inside, 5));
    FcStates s = State(c.t);
    s.ft.force = c.f;
    FcCondStatus out;
    h.GetCondState(s, out);
    EXPECT_EQ(out.force, c.want) << c.f.x() << " " << c.f.y() << " " << c.f.z() << " t " << c.t;
    EXPECT_TRUE(out.torque && out.pos);
  }
}

TEST(FcStateHandling, TorqueAndSpeedBoxesReadTheirOwnParts) {
  FcStateHandling h;
  h.SetFcCondTorque(Box(1, true, 5));
  h.SetFcCondLineSpeed(Box(0.1, true, 5));
  h.SetFcCondOrientSpeed(Box(0.2, true, 5));
  FcStates s = State(0);
  s.ft.force = KDL::Vector(100, 100, 100);  // force test is off
  s.ft.torque = KDL::Vector(0.5, 0, 0);
  s.twist.vel = KDL::Vector(0, 0.15, 0);
  s.twist.rot = KDL::Vector(0, 0, 0.1);
  FcCondStatus out;
  h.GetCondState(s, out);
  EXPECT_TRUE(out.force);
  EXPECT_TRUE(out.torque);
  EXPECT_FALSE(out.line_speed);
  EXPECT_TRUE(out.orient_speed);
}

TEST(FcStateHandling, SphereAndCylinderInPositionFrame) {
  struct Case {
    int shape;  // 1 sphere, 2 cylinder
    bool inside;
    KDL::Vector r;
    bool want;
  };
  // The cylinder stands on the frame origin and runs along +z from 0 to 0.05, so z = -0.001 is not
  // inside. Outside needs both the radius and the height range to be exceeded: at radius 0.02, z =
  // 0.02 fails and z = 0.06 holds.
  const Case cases[] = {
      {1, true, {0.005, 0, 0}, true},  {1, true, {0.01 + 1e-9, 0, 0}, false},  {1, true, {0.01 - 1e-9, 0, 0}, true},  {1, false, {0.02, 0, 0}, true},
      {2, true, {0, 0, 0.02}, true},   {2, true, {0, 0, -0.001}, false},
      {2, false, {0.02, 0, 0.02}, false}, {2, false, {0.02, 0, 0.06}, true},
  };
  // The position frame is shifted and turned: r is the tool position seen from it.
  const KDL::Frame frame(KDL::Rotation::RotZ(0.7), KDL::Vector(0.3, -0.2, 0.1));
  for (const Case& c : cases) {
    FcStateHandling h;
    h.SetFcCondPosFrame(frame);
    if (c.shape == 1) {
      FcSphereVol s;
      s.radius = 0.01;
      s.inside = c.inside;
      s.time_limit = 5;
      h.SetFcCondPos(s);
    } else {
      FcCylinderVol cy;
      cy.height = 0.05;
      cy.radius = 0.01;
      cy.inside = c.inside;
      cy.time_limit = 5;
      h.SetFcCondPos(cy);
    }
    FcStates s = State(1);
    // Converted to the base, so the handler has to undo the frame to get r back.
    s.pose.p = frame * c.r;
    FcCondStatus out;
    h.GetCondState(s, out);
    EXPECT_EQ(out.pos, c.want) << c.shape << " " << c.r.x() << " " << c.r.z();
  }
}

TEST(FcStateHandling, PositionBoxReplacedByLatestShape) {
  FcStateHandling h;
  FcBoxVol b = Box(0.1, true, 5);
  h.SetFcCondPos(b);
  FcSphereVol s;
  s.radius = 0.01;
  s.time_limit = 5;
  // The box would accept 0.05, so a false flag can only come from the sphere.
  h.SetFcCondPos(s);
  FcStates st = State(0);
  st.pose.p = KDL::Vector(0.05, 0, 0);  // in the box, not in the sphere
  FcCondStatus out;
  h.GetCondState(st, out);
  EXPECT_FALSE(out.pos);
}

TEST(FcStateHandling, OrientationTiltAndYaw) {
  FcOrient o;
  o.tilt_max = 0.1;
  o.yaw_max = 0.2;
  o.inside = true;
  o.time_limit = 5;
  const KDL::Frame ref(KDL::Rotation::RPY(0.3, -0.2, 1.0), KDL::Vector(0, 0, 0));
  struct Case {
    double tilt, yaw;
    bool want;
  };
  for (const Case& c : {Case{0.05, 0.1, true}, Case{0.05, 0.3, false}, Case{0.15, 0.1, false}}) {
    FcStateHandling h;
    h.SetFcCondOrientFrame(ref);
    h.SetFcCondOrient(o);
    FcStates s = State(0);
    // The yaw turns about the already tilted z axis and leaves that axis where it is, so the two
    // angles can be varied independently: the second case fails on yaw alone, the third on tilt
    // alone.
    s.pose.M = ref.M * KDL::Rotation::RotX(c.tilt) * KDL::Rotation::RotZ(c.yaw);
    FcCondStatus out;
    h.GetCondState(s, out);
    EXPECT_EQ(out.orient, c.want) << c.tilt << " " << c.yaw;
  }
}

TEST(FcStateHandling, ResetKeepsFlagsUntilNextEvaluation) {
  FcStateHandling h;
  h.SetFcCondForce(Box(1, true, 5));
  FcStates s = State(0);
  s.ft.force = KDL::Vector(3, 0, 0);
  FcCondStatus out;
  h.GetCondState(s, out);
  EXPECT_FALSE(out.force);
  h.ResetCondState();
  EXPECT_FALSE(h.GetStatus().force);
  // The force is still outside the box, so a true flag here shows that the reset dropped the
  // condition. The stored status does not change before this evaluation.
  h.GetCondState(s, out);
  EXPECT_TRUE(out.force);
}

// The zero force lies inside both boxes, so time alone decides. Against the strict limit, -1 < 0
// holds even though the state says 1e6, while -1 < -1 fails.
TEST(FcSupv, TimeIsForcedToMinusOne) {
  FcSupv never_expires, always_expired;
  never_expires.SetFcSupvForce(Box(10, true, 0));
  always_expired.SetFcSupvForce(Box(10, true, -1));
  FcStates s = State(1e6);
  FcCondStatus out;
  never_expires.GetSupvState(s, out);
  EXPECT_TRUE(out.force);
  always_expired.GetSupvState(s, out);
  EXPECT_FALSE(out.force);
  always_expired.ResetSupvStatus();
  always_expired.GetSupvState(s, out);
  EXPECT_TRUE(out.force);
}

}  // namespace
