// Absolute joint move and move to home: limits, axes not given, the extra axis, the home
// steps (all built or none), restarts.

#include <cfloat>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "command/command_moveabsj.h"
#include "command/command_movehome.h"
#include "command_env.h"

namespace {

using namespace varnos::test;

constexpr double kDeg = M_PI / 180.0;

class JointTargetTest : public CommandTest {
 protected:
  static RobInfo AbsJ(std::vector<double> degrees) {
    RobInfo r = Request(kRequestMoveAbsJ, "gripper", "table", KDL::Frame::Identity());
    for (int i = 0; i < 12; ++i) r.m_jointTarget[i] = DBL_MAX;
    for (size_t i = 0; i < degrees.size(); ++i) r.m_jointTarget[i] = degrees[i];
    return r;
  }
};

TEST_F(JointTargetTest, AbsoluteJointMoveReachesItsTargetWithinLimits) {
  MotionCell c;
  KDL::JntArray start(c.n);
  for (unsigned i = 0; i < c.n; ++i) start(i) = 0.1 * (i + 1);
  c.SetPosition(start, 0.2);
  // Axis 2 not given: it stays.
  std::vector<double> target;
  for (unsigned i = 0; i < c.n; ++i) target.push_back(20.0 - 7.0 * i);
  target[1] = DBL_MAX;
  RobInfo r = AbsJ(target);
  r.m_jointTarget[6] = 90.0;  // the four-axis arm's fourth joint, in degrees
  Command_MoveAbsJ cmd(&c.group, c.coord.get(), c.pos, CONTROL_MODE_AUTO, 30, "m", "r");
  ASSERT_TRUE(cmd.SetData(r)) << cmd.GetErrorCode();
  EXPECT_DOUBLE_EQ(cmd.EndJoints()(1), start(1));
  EXPECT_DOUBLE_EQ(cmd.EndJoints()(0), 20.0 * kDeg);
  cmd.Execute();
  auto t = cmd.GetTrajectory();
  EXPECT_EQ(t->m_desc.traj_type, 1);
  Planning::MgPathPoint last = c.Point();
  last.mu_points[c.RobotIndex()].jnt_angle = start;
  std::vector<Planning::MgPathPoint> pts;
  ASSERT_EQ(0, RunTrajectory(c, *t, 0.002, last, pts));
  ExpectWithinVelocityLimits(c, pts);
  const KDL::JntArray end = pts.back().mu_points[c.RobotIndex()].jnt_angle;
  EXPECT_LT((end.data - cmd.EndJoints().data).cwiseAbs().maxCoeff(), 1e-12);
  EXPECT_LE(FrameError(c.Fk(end), c.Fk(cmd.EndJoints())), 1e-9);
  for (unsigned i = 0; i < c.n; ++i) EXPECT_DOUBLE_EQ(c.pos(i), cmd.EndJoints()(i));
#ifndef VARNOS_SIX_AXIS
  EXPECT_DOUBLE_EQ(c.pos(c.n), 90.0 * kDeg);
  // The extra axis turned by more than 0.001: the move ends exactly at its target.
  EXPECT_EQ(t->m_desc.zone.distance, 0.0);
#else
  EXPECT_EQ(c.pos.rows(), c.n);
  EXPECT_EQ(t->m_start_joints.data, start.data);
#endif
  cmd.Restart(Planning::RESTART_BACKWARD, CONTROL_MODE_AUTO);
  for (unsigned i = 0; i < c.n; ++i) EXPECT_DOUBLE_EQ(c.pos(i), start(i));
}

TEST_F(JointTargetTest, AbsoluteJointMoveRefusals) {
  MotionCell c;
  KDL::JntArray start(c.n);
  c.SetPosition(start);
  struct Case {
    const char* what;
    double j2, percent;
    const char* wobj;
    const char* code;
    const char* text;
  };
  for (const Case& k : {Case{"beyond the limit", 3.001 / kDeg, 50, "table", "50050",
                             "joint 2 dest pos over limit which is -171.887~171.887"},
                        Case{"speed", 10, 100.5, "table", "41048", "speed PER over limit which is 0.001~100"},
                        Case{"movable", 10, 50, "belt", "50304", ""},
                        Case{"both held", 10, 50, "held", "20097", ""}}) {
    SCOPED_TRACE(k.what);
    RobInfo r = AbsJ({0, k.j2});
    r.m_speed[0] = k.percent;
    r.m_wobjName = k.wobj;
    Command_MoveAbsJ cmd(&c.group, c.coord.get(), c.pos, CONTROL_MODE_AUTO, 30, "m", "r");
    EXPECT_FALSE(cmd.SetData(r));
    EXPECT_EQ(cmd.GetErrorCode(), k.code);
    EXPECT_EQ(cmd.FailInfo(), k.text);
  }
  // Exactly 0.001 and 100 pass; 100 gives the full ratio and 0.1 by hand.
  for (double percent : {0.001, 100.0}) {
    RobInfo r = AbsJ({2.9 / kDeg, -2.9 / kDeg});
    r.m_speed[0] = percent;
    Command_MoveAbsJ cmd(&c.group, c.coord.get(), c.pos, CONTROL_MODE_MANUAL, 30, "m", "r");
    ASSERT_TRUE(cmd.SetData(r)) << percent;
    EXPECT_DOUBLE_EQ(cmd.Speeds().automatic.joint_speed_ratio, percent == 100.0 ? 1.0 : 0.00001);
    EXPECT_DOUBLE_EQ(cmd.Speeds().manual.joint_speed_ratio, percent == 100.0 ? 0.1 : 0.00001);
  }
}

// The bounds of a joint's range count as outside, for the command as for the sampling of
// its trajectory: a target on a bound, or nearer to it than the sampling's margin, is
// refused before the robot moves; one just inside runs to its end.
TEST_F(JointTargetTest, ATargetOnAJointLimitIsRefusedBeforeTheMove) {
  MotionCell c;
  struct Case {
    unsigned joint;  // the arm's joints, then (four-axis build) the fourth joint from the first external value
    double target;   // [rad]
    bool accepted;
  };
  std::vector<Case> cases;
  const unsigned axes = c.n;
#ifndef VARNOS_SIX_AXIS
  const unsigned external = 3;  // the four-axis arm's fourth joint
#else
  const unsigned external = 99;
#endif
  for (unsigned j = 0; j <= axes; ++j) {
    if (j == axes && external == 99) break;
    for (double bound : {-3.0, 3.0}) {
      const double inward = bound < 0 ? 1.0 : -1.0;
      cases.push_back({j, bound, false});
      cases.push_back({j, bound + inward * 1e-11, false});
      cases.push_back({j, bound + inward * 1e-9, true});
    }
  }
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "joint " << k.joint << " target " << k.target);
    c.SetPosition(KDL::JntArray(c.n), 0.0);
    const KDL::JntArray before = c.pos;
    std::vector<double> degrees(c.n, 0.0);
    RobInfo r = AbsJ(degrees);
    if (k.joint < axes) {
      r.m_jointTarget[k.joint] = k.target / kDeg;
    } else {
      r.m_jointTarget[6] = k.target / kDeg;
    }
    Command_MoveAbsJ cmd(&c.group, c.coord.get(), c.pos, CONTROL_MODE_AUTO, 30, "m", "r");
    if (!k.accepted) {
      EXPECT_FALSE(cmd.SetData(r));
      EXPECT_EQ(cmd.GetErrorCode(), "50050");
      const unsigned shown = k.joint < axes ? k.joint + 1 : external + 1;
      EXPECT_EQ(cmd.FailInfo(), "joint " + std::to_string(shown) + " dest pos over limit which is -171.887~171.887");
      EXPECT_EQ(c.pos.data, before.data);
      continue;
    }
    ASSERT_TRUE(cmd.SetData(r)) << cmd.GetErrorCode() << " " << cmd.FailInfo();
    cmd.Execute();
    Planning::MgPathPoint last = c.Point();
    last.mu_points[c.RobotIndex()].jnt_angle = KDL::JntArray(c.n);
    std::vector<Planning::MgPathPoint> pts;
    EXPECT_EQ(0, RunTrajectory(c, *cmd.GetTrajectory(), 0.005, last, pts));
    EXPECT_TRUE(pts.back().is_endpoint);
  }
}

// Orders 2, 1, 1, 3 (the fourth the extra axis of the four-axis arm): joints 2 and 3 move
// first, then joint 1, then the extra axis alone; each step starts where the one before
// ended and the last ends at the home position, with the fixed home speed.
TEST_F(JointTargetTest, HomeStepsMoveTheAxesGroupByGroup) {
  MotionCell c;
  KDL::JntArray start(c.n);
  for (unsigned i = 0; i < c.n; ++i) start(i) = -0.2 + 0.05 * i;
  c.SetPosition(start, 0.1);
  const double home[7] = {10, 20, 30, 40, 50, 60, 0};
  int orders[7] = {2, 1, 1, 3, 3, 3, 9};
  Command_MoveHome cmd(&c.group, c.coord.get(), c.pos, CONTROL_MODE_MANUAL, 40, home, orders, false, "m", "r");
  EXPECT_EQ(cmd.GetHomeOrders(), 0);
  RobInfo r = Request(kRequestHome, "gripper", "table", KDL::Frame::Identity());
  r.m_jointTarget[1] = DBL_MAX;  // left in the request by an earlier line: not read
  ASSERT_TRUE(cmd.SetData(r)) << cmd.GetErrorCode();
  EXPECT_EQ(cmd.Description().zone.distance, 0.0);
  cmd.Execute();
  ASSERT_EQ(cmd.GetHomeOrders(), 3);
  EXPECT_FALSE(cmd.GetTrajectoryByIndex(3));
  EXPECT_FALSE(cmd.GetTrajectoryByIndex(-1));
  // Which joints each step moves.
  std::vector<std::vector<unsigned>> moved = {{1, 2}, {0}, {}};
  for (unsigned i = 3; i < c.n; ++i) moved[2].push_back(i);
  KDL::JntArray at = start;
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    auto t = cmd.GetTrajectoryByIndex(step);
    EXPECT_DOUBLE_EQ(t->m_desc.expected_speed.joint_speed_ratio, 0.1);
    EXPECT_DOUBLE_EQ(t->m_desc.expected_speed.ori_speed, 0.3490658503988659);
    Planning::MgPathPoint last = c.Point();
    last.mu_points[c.RobotIndex()].jnt_angle = at;
    std::vector<Planning::MgPathPoint> pts;
    ASSERT_EQ(0, RunTrajectory(c, *t, 0.002, last, pts));
    ExpectWithinVelocityLimits(c, pts);
    const KDL::JntArray end = pts.back().mu_points[c.RobotIndex()].jnt_angle;
    for (unsigned i = 0; i < c.n; ++i) {
      const bool moves = std::find(moved[step].begin(), moved[step].end(), i) != moved[step].end();
      EXPECT_NEAR(end(i), moves ? home[i] * kDeg : at(i), 1e-12) << i;
    }
    at = end;
  }
  for (unsigned i = 0; i < c.n; ++i) EXPECT_NEAR(c.pos(i), home[i] * kDeg, 1e-12);
#ifndef VARNOS_SIX_AXIS
  EXPECT_NEAR(c.pos(c.n), home[3] * kDeg, 1e-12);  // the extra axis, moved in the third step
#endif
  cmd.Restart(Planning::RESTART_BACKWARD, CONTROL_MODE_MANUAL);
  for (unsigned i = 0; i < c.n; ++i) EXPECT_DOUBLE_EQ(c.pos(i), start(i));
  EXPECT_EQ(cmd.GetTrajectoryByIndex(0)->GetLineNum(), 0);
}

// Joint 1 starts 5e-6 rad from its home, less than a joint move travels: its step holds the
// robot where it stands, and the step after it and the group position go on from there.
// They took the home value, so the next step began where the robot never went and it stepped
// there in one cycle.
TEST_F(JointTargetTest, AHomeStepTooShortToTravelLeavesItsAxisWhereItStands) {
  MotionCell c;
  const double home[7] = {10, 20, 30, 40, 50, 60, 0};
  KDL::JntArray start(c.n);
  for (unsigned i = 0; i < c.n; ++i) start(i) = -0.2 + 0.05 * i;
  start(0) = home[0] * kDeg - 5e-6;
  c.SetPosition(start, 0.1);
  int orders[7] = {2, 1, 1, 3, 3, 3, 9};
  Command_MoveHome cmd(&c.group, c.coord.get(), c.pos, CONTROL_MODE_MANUAL, 40, home, orders, false, "m", "r");
  RobInfo r = Request(kRequestHome, "gripper", "table", KDL::Frame::Identity());
  ASSERT_TRUE(cmd.SetData(r)) << cmd.GetErrorCode();
  cmd.Execute();
  ASSERT_EQ(cmd.GetHomeOrders(), 3);
  EXPECT_TRUE(cmd.GetTrajectoryByIndex(1)->m_zero_length);
  KDL::JntArray at = start;
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    Planning::MgPathPoint last = c.Point();
    last.mu_points[c.RobotIndex()].jnt_angle = at;
    std::vector<Planning::MgPathPoint> pts;
    ASSERT_EQ(0, RunTrajectory(c, *cmd.GetTrajectoryByIndex(step), 0.002, last, pts));
    ASSERT_FALSE(pts.empty());
    for (unsigned i = 0; i < c.n; ++i) EXPECT_EQ(pts.front().mu_points[c.RobotIndex()].jnt_angle(i), at(i)) << i;
    at = pts.back().mu_points[c.RobotIndex()].jnt_angle;
  }
  EXPECT_EQ(at(0), start(0));
  EXPECT_EQ(cmd.EndJoints()(0), start(0));
  EXPECT_EQ(c.pos(0), start(0));
  for (unsigned i = 1; i < c.n; ++i) EXPECT_NEAR(c.pos(i), home[i] * kDeg, 1e-12) << i;
}

// A home position beyond a joint limit: nothing is built and the group stays.
TEST_F(JointTargetTest, HomeBeyondALimitBuildsNothing) {
  MotionCell c;
  KDL::JntArray start(c.n);
  c.SetPosition(start);
  const KDL::JntArray before = c.pos;
  const double home[7] = {10, 3.01 / kDeg, 30, 40, 50, 60, 0};
  int orders[7] = {1, 2, 3, 4, 5, 6, 7};
  Command_MoveHome cmd(&c.group, c.coord.get(), c.pos, CONTROL_MODE_AUTO, 40, home, orders, false, "m", "r");
  RobInfo r = Request(kRequestHome, "gripper", "table", KDL::Frame::Identity());
  EXPECT_FALSE(cmd.SetData(r));
  EXPECT_EQ(cmd.GetErrorCode(), "50050");
  EXPECT_EQ(cmd.GetHomeOrders(), 0);
  EXPECT_EQ(c.pos.data, before.data);
  // Both held is accepted going home; neither held is not.
  r.m_wobjName = "held";
  Command_MoveHome held(&c.group, c.coord.get(), c.pos, CONTROL_MODE_AUTO, 40, home, orders, false, "m", "r");
  EXPECT_EQ(held.SetData(r), false);
  EXPECT_EQ(held.GetErrorCode(), "50050");
  r.m_toolName = "nozzle";
  r.m_wobjName = "table";
  Command_MoveHome neither(&c.group, c.coord.get(), c.pos, CONTROL_MODE_AUTO, 40, home, orders, false, "m", "r");
  EXPECT_FALSE(neither.SetData(r));
  EXPECT_EQ(neither.GetErrorCode(), "20097");
}

#ifdef VARNOS_SIX_AXIS
// Orders 1, 1, 2, 2, 3, 3 and a track of its own order: four steps, the track alone in
// its step, to its home in metres.
TEST_F(JointTargetTest, HomeWithATrack) {
  MotionCell c(kArmType, true);
  KDL::JntArray start(c.n);
  c.SetPosition(start, 0.4);
  const double home[7] = {10, 20, 30, 40, 50, 60, 1500};
  int orders[7] = {1, 1, 2, 2, 3, 3, 4};
  Command_MoveHome cmd(&c.group, c.coord.get(), c.pos, CONTROL_MODE_AUTO, 40, home, orders, true, "m", "r");
  RobInfo r = Request(kRequestHome, "gripper", "table", KDL::Frame::Identity());
  ASSERT_TRUE(cmd.SetData(r));
  cmd.Execute();
  ASSERT_EQ(cmd.GetHomeOrders(), 4);
  EXPECT_DOUBLE_EQ(c.pos(c.n), 1.5);
  auto last_step = cmd.GetTrajectoryByIndex(3);
  EXPECT_EQ(last_step->m_track_mode, 2);  // only the track moves
  EXPECT_NEAR(last_step->GetPathLength(), 1.1, 1e-12);
}
#endif

}  // namespace
