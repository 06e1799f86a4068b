// Joint move to a Cartesian target: end point, limits, speed and zone conversions, the
// refusals, the configuration check, backward data and restarts.

#include <cfloat>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "command/command_common.h"
#include "command/command_movej.h"
#include "command_env.h"

namespace {

using namespace varnos::test;

#ifdef VARNOS_SIX_AXIS
const KDL::JntArray kStart = Joints({0.2, 0.3, 0.2, 0.3, 0.8, 0.4});
// Start and target differ in every joint, so a joint left at its old value shows up in the end
// pose checks.
const KDL::JntArray kTarget = Joints({0.6, 0.1, 0.5, -0.2, 0.6, 0.9});
#else
const KDL::JntArray kStart = Joints({0.2, 0.4, -0.3});
const KDL::JntArray kTarget = Joints({0.5, 0.2, 0.3});
#endif

// Each test builds a request from known joints, so the right answer is known beforehand: solving
// the Cartesian target must lead back to the flange pose of those joints.
class MoveJTest : public CommandTest {
 protected:
  // A request for the flange pose of `q` with the gripper on the table, with its
  // configuration.
  RobInfo RequestFor(MotionCell& c, const KDL::JntArray& q) {
    // The target is the tool frame seen from the work object: inverse table, then flange, then
    // gripper. The command has to undo this chain (table, target, inverse gripper) to get the
    // flange pose it solves for.
    RobInfo r = Request(kRequestMoveJ, "gripper", "table", Table().Inverse() * c.Fk(q) * m_gripper);
    // ConfJudge writes the configuration of `q` into the request, so that a checked solve looks
    // for the same arm posture. EXPECT is used because gtest's ASSERT macros cannot stand in a
    // function that returns a value.
    EXPECT_EQ(0, c.robot->m_ik_pos_solver->ConfJudge(q, c.Fk(q), r.m_conf));
    return r;
  }
};

TEST_F(MoveJTest, ReachesTheTargetWithinTheVelocityLimits) {
  for (ControlMode mode : {CONTROL_MODE_AUTO, CONTROL_MODE_MANUAL}) {
    SCOPED_TRACE(mode);
    MotionCell c;
    c.SetPosition(kStart, 0.0);
    RobInfo r = RequestFor(c, kTarget);
    Command_MoveJ cmd(&c.group, c.coord.get(), c.pos, mode, 12, false, "demo/main.mod", "main");
    ASSERT_TRUE(cmd.SetData(r)) << cmd.GetErrorCode();
    EXPECT_EQ(cmd.GetErrorCode(), "");
    // SetData only checks and converts; the trajectory exists once Execute has run.
    EXPECT_FALSE(cmd.GetTrajectory());
    cmd.Execute();
    boost::shared_ptr<Planning::TrajectoryNew> t = cmd.GetTrajectory();
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->m_jnt_space);
    EXPECT_EQ(t->GetLineNum(), 12);
    // The mode picks one of two speed sets. The manual ratio is capped at 0.1, so a request worth
    // 0.5 in automatic runs at 0.1 in manual.
    EXPECT_EQ(t->m_desc.expected_speed.joint_speed_ratio, mode == CONTROL_MODE_AUTO ? 0.5 : 0.1);
    EXPECT_LE(FrameError(t->m_desc.wobj_frame, Table()), 1e-12);
    EXPECT_NEAR(t->m_desc.load.mx, 2.0 * 10.0 / 1000.0, 1e-15);

    Planning::MgPathPoint last = c.Point();
    // Execute has already moved the group joints to the end of the move. The point before the
    // first sample must therefore be given the start joints, or the velocity check would see a
    // jump in the first step.
    last.mu_points[c.RobotIndex()].jnt_angle = kStart;
    std::vector<Planning::MgPathPoint> pts;
    ASSERT_EQ(0, RunTrajectory(c, *t, 0.002, last, pts));
    // This must stop the test on failure: the lines below call `back()`, which is undefined on an
    // empty vector, and a handful of points would make the velocity check meaningless.
    ASSERT_GT(pts.size(), 10u);
    EXPECT_TRUE(pts.back().is_endpoint);
    ExpectWithinVelocityLimits(c, pts);
    const KDL::JntArray end = pts.back().mu_points[c.RobotIndex()].jnt_angle;
    // Flange and TCP at the target.
    EXPECT_LE(FrameError(c.Fk(end), c.Fk(kTarget)), 1e-9);
    EXPECT_LE(FrameError(Table().Inverse() * c.Fk(end) * m_gripper, Table().Inverse() * c.Fk(kTarget) * m_gripper),
              1e-9);
    // The group joints now stand at the end.
    for (unsigned i = 0; i < c.n; ++i) EXPECT_NEAR(c.pos(i), end(i), 1e-9) << i;
  }
}

TEST_F(MoveJTest, SpeedAndZoneConversions) {
  struct Case {
    double percent, tcp, ori;
    double auto_ratio, manual_ratio, auto_tcp, manual_tcp, auto_ori, manual_ori;
  };
  const double deg = M_PI / 180.0;
  // Requests come in percent, mm/s and degrees/s and are stored as a ratio, m/s and rad/s. Manual
  // takes the smaller of the request and 0.1, 0.25 m/s or 20 degrees/s, each on its own: 300 mm/s
  // gives 0.3 in automatic but 0.25 in manual, while 200 mm/s gives 0.2 in both.
  for (const Case& k : {Case{100, 1000, 50, 1.0, 0.1, 1.0, 0.25, 50 * deg, 20 * deg},
                        Case{99, 1000, 50, 0.99, 0.1, 1.0, 0.25, 50 * deg, 20 * deg},
                        Case{5, 200, 10, 0.05, 0.05, 0.2, 0.2, 10 * deg, 10 * deg},
                        Case{0.001, 300, 30, 0.00001, 0.00001, 0.3, 0.25, 30 * deg, 20 * deg}}) {
    SCOPED_TRACE(k.percent);
    MotionCell c;
    c.SetPosition(kStart);
    RobInfo r = RequestFor(c, kTarget);
    r.m_speed[0] = k.percent;
    r.m_speed[1] = k.tcp;
    r.m_speed[2] = k.ori;
    Command_MoveJ cmd(&c.group, c.coord.get(), c.pos, CONTROL_MODE_AUTO, 1, false, "m", "r");
    ASSERT_TRUE(cmd.SetData(r)) << cmd.GetErrorCode();
    // Both sets are filled whatever mode the command was built with, which lets a later restart
    // change the mode without a new request.
    const motion_command::ModeSpeeds& s = cmd.Speeds();
    EXPECT_DOUBLE_EQ(s.automatic.joint_speed_ratio, k.auto_ratio);
    EXPECT_DOUBLE_EQ(s.manual.joint_speed_ratio, k.manual_ratio);
    EXPECT_DOUBLE_EQ(s.automatic.tcp_speed, k.auto_tcp);
    EXPECT_DOUBLE_EQ(s.manual.tcp_speed, k.manual_tcp);
    EXPECT_DOUBLE_EQ(s.automatic.ori_speed, k.auto_ori);
    EXPECT_DOUBLE_EQ(s.manual.ori_speed, k.manual_ori);
    // Without a zone the description carries the request's -1, -1 converted.
    EXPECT_DOUBLE_EQ(cmd.Description().zone.distance, -0.001);
    EXPECT_DOUBLE_EQ(cmd.Description().zone.percent, -0.01);
  }
}

TEST_F(MoveJTest, RefusalsStoreTheirCodes) {
  // Every case departs from one valid request (gripper, table, 50 percent, no shift), so the code
  // it expects belongs to that departure. The speed bounds lie between 0.0005 and 0.001 percent
  // below, the latter being accepted in the conversion test, and between 100 and 100.5 above.
  struct Case {
    const char* what;
    const char* tool;
    const char* wobj;
    double percent;
    KDL::Vector shift;  // of the target in the work object [m]
    const char* code;
  };
  const std::vector<Case> cases = {
      {"unknown tool", "none", "table", 50, KDL::Vector::Zero(), "20095"},
      {"unknown work object", "gripper", "none", 50, KDL::Vector::Zero(), "20096"},
      {"movable work object", "gripper", "belt", 50, KDL::Vector::Zero(), "50304"},
      {"neither held", "nozzle", "table", 50, KDL::Vector::Zero(), "20097"},
      {"both held", "gripper", "held", 50, KDL::Vector::Zero(), "20097"},
      {"no user frame", "gripper", "loose", 50, KDL::Vector::Zero(), "20098"},
      {"out of reach", "gripper", "table", 50, KDL::Vector(3.0, 0.0, 0.0), "50050"},
      {"speed too low", "gripper", "table", 0.0005, KDL::Vector::Zero(), "41048"},
      {"speed too high", "gripper", "table", 100.5, KDL::Vector::Zero(), "41048"},
#ifndef VARNOS_SIX_AXIS
      // The planar arm reaches nothing off its plane, checked before any solution.
      {"off the arm's plane", "gripper", "table", 50, KDL::Vector(0.0, 0.0002, 0.0), "50050"},
#endif
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    MotionCell c;
    c.SetPosition(kStart);
    // A deep copy, because the command is handed `c.pos` itself and a refused request must leave
    // it exactly as it was.
    const KDL::JntArray before = c.pos;
    RobInfo r = RequestFor(c, kTarget);
    r.m_toolName = k.tool;
    r.m_wobjName = k.wobj;
    r.m_speed[0] = k.percent;
    // The shift is in metres and the request's target in millimetres: 3.0 becomes 3000, and 0.0002
    // becomes 0.2.
    r.m_target.x += k.shift.x() * 1000.0;
    r.m_target.y += k.shift.y() * 1000.0;
    Command_MoveJ cmd(&c.group, c.coord.get(), c.pos, CONTROL_MODE_AUTO, 1, false, "m", "r");
    EXPECT_FALSE(cmd.SetData(r));
    EXPECT_EQ(cmd.GetErrorCode(), k.code);
    EXPECT_EQ(c.pos.data, before.data);
  }
}

// The stationary tool: the robot carries the work object past it.
TEST_F(MoveJTest, RobotHeldWorkObjectPastAStationaryTool) {
  MotionCell c;
  c.SetPosition(kStart);
  // The tool in the held work object's frame at the target joints.
  const KDL::Frame p = m_held.Inverse() * c.Fk(kTarget).Inverse() * m_nozzle;
  RobInfo r = Request(kRequestMoveJ, "nozzle", "held", p);
  ASSERT_EQ(0, c.robot->m_ik_pos_solver->ConfJudge(kTarget, c.Fk(kTarget), r.m_conf));
  Command_MoveJ cmd(&c.group, c.coord.get(), c.pos, CONTROL_MODE_AUTO, 1, false, "m", "r");
  ASSERT_TRUE(cmd.SetData(r)) << cmd.GetErrorCode();
  cmd.Execute();
  EXPECT_FALSE(cmd.GetTrajectory()->m_desc.rob_hold);
  EXPECT_LE(FrameError(c.Fk(c.Arm(c.pos)), c.Fk(kTarget)), 1e-9);
}

// With the configuration check off the move still needs a joint target: the four-axis
// build solves with the target's configuration, the six-axis build takes the solution
// nearest to the start. Never all-zero joints.
TEST_F(MoveJTest, ConfigurationCheckOffStillSolvesTheTarget) {
  MotionCell c;
  c.SetPosition(kStart);
  RobInfo r = RequestFor(c, kTarget);
  Command_MoveJ cmd(&c.group, c.coord.get(), c.pos, CONTROL_MODE_AUTO, 1, false, "m", "r");
  // Switched off before SetData, since the switch also decides what SetData does: on six axes the
  // solving is then left to Execute.
  cmd.SetCheckConfStatus(false);
  ASSERT_TRUE(cmd.SetData(r)) << cmd.GetErrorCode();
  cmd.Execute();
  EXPECT_LE(FrameError(c.Fk(c.Arm(c.pos)), c.Fk(kTarget)), 1e-9);
  EXPECT_GT(c.Arm(c.pos).data.norm(), 0.1);
#ifdef VARNOS_SIX_AXIS
  KDL::JntArray nearest(c.n);
  // The reference solution is seeded with the start joints. Comparing joints, and not just poses,
  // tells the nearest branch from another one that reaches the same flange pose.
  ASSERT_EQ(0, c.robot->m_ik_pos_solver->CartToJntNearest(kStart, c.Fk(kTarget), nearest));
  EXPECT_EQ(c.pos.rows(), c.n);
  EXPECT_LT((c.pos.data - nearest.data).cwiseAbs().maxCoeff(), 1e-9);
  KDL::JntArray recorded;
  cmd.GetTrajectory()->GetStartAngle(recorded);
  // Exact comparison: the recorded start and end are the joints themselves, not values computed
  // again from a pose.
  EXPECT_EQ(recorded.data, kStart.data);
  EXPECT_EQ(cmd.GetTrajectory()->m_end_joints.data, c.pos.data);

  // Unreachable: Execute throws and changes nothing.
  MotionCell far;
  far.SetPosition(kStart);
  RobInfo away = RequestFor(far, kTarget);
  away.m_target.x += 3000.0;
  Command_MoveJ unreachable(&far.group, far.coord.get(), far.pos, CONTROL_MODE_AUTO, 1, false, "m", "r");
  unreachable.SetCheckConfStatus(false);
  // With the check on, a target shifted by the same 3 m is refused here with 50050. With it off,
  // SetData accepts it and the failure appears only in Execute, so callers must be ready for the
  // exception.
  ASSERT_TRUE(unreachable.SetData(away));
  const KDL::JntArray before = far.pos;
  EXPECT_THROW(unreachable.Execute(), ERR::Error_IkSolver);
  EXPECT_FALSE(unreachable.GetTrajectory());
  EXPECT_EQ(far.pos.data, before.data);
#endif
}

TEST_F(MoveJTest, IgnoreDirectionKeepsTheStartOrientation) {
  MotionCell c;
  c.SetPosition(kStart);
  RobInfo r = RequestFor(c, kTarget);
  const KDL::Frame start_tcp = Table().Inverse() * c.Fk(kStart) * m_gripper;
  // Any reachable position: the target's own, with the start's orientation.
  const KDL::Frame wanted(start_tcp.M, Table().Inverse() * (c.Fk(kTarget) * m_gripper).p);
  Command_MoveJ cmd(&c.group, c.coord.get(), c.pos, CONTROL_MODE_AUTO, 1, true, "m", "r");
  cmd.SetCheckConfStatus(false);
#ifndef VARNOS_SIX_AXIS
  // The planar arm keeps its orientation only where the flange can: take the target's
  // own configuration for the kept orientation.
  KDL::JntArray q(c.n);
  // The kept orientation needs other joints than `kTarget`, so the configuration in the request is
  // judged again from the solution near it.
  ASSERT_EQ(0, c.robot->m_ik_pos_solver->NearestSolution(kTarget, Table() * wanted * m_gripper.Inverse(), q));
  ASSERT_EQ(0, c.robot->m_ik_pos_solver->ConfJudge(q, c.Fk(q), r.m_conf));
#endif
  ASSERT_TRUE(cmd.SetData(r)) << cmd.GetErrorCode();
  cmd.Execute();
  EXPECT_LE(FrameError(Table().Inverse() * c.Fk(c.Arm(c.pos)) * m_gripper, wanted), 1e-9);
}

TEST_F(MoveJTest, BackwardDataRestartsAndTheTrigger) {
  MotionCell c;
  c.SetPosition(kTarget, 0.0);
  // `from` is the move that ended at `kTarget`, and `to` is the earlier point to go back to. Their
  // speeds differ (30 and 80) so that the checks show which one is used.
  RobInfo from = RequestFor(c, kTarget);
  from.m_speed[0] = 30;
  from.m_zone[0] = 15;
  from.m_zone[1] = 40;
  RobInfo to = RequestFor(c, kStart);
  to.m_speed[0] = 80;
  to.m_wobjName = "held";
  {
    Command_MoveJ cmd(&c.group, c.coord.get(), c.pos, CONTROL_MODE_AUTO, 7, false, "m", "");
    // `from` names the table and `to` the held object; this pair is refused with a code of its
    // own.
    EXPECT_FALSE(cmd.SetBackwardData(from, to));
    EXPECT_EQ(cmd.GetErrorCode(), "40611");
  }
  to.m_wobjName = "table";
  Command_MoveJ cmd(&c.group, c.coord.get(), c.pos, CONTROL_MODE_AUTO, 7, false, "m", "");
  cmd.SetCheckConfStatus(false);
  ASSERT_TRUE(cmd.SetBackwardData(from, to)) << cmd.GetErrorCode();
  // The speed and zone of the move being undone.
  EXPECT_DOUBLE_EQ(cmd.Speeds().automatic.joint_speed_ratio, 0.3);
  EXPECT_DOUBLE_EQ(cmd.Description().zone.distance, 0.015);
  EXPECT_DOUBLE_EQ(cmd.Description().zone.percent, 0.4);
  cmd.Execute();
  EXPECT_LE(FrameError(c.Fk(c.Arm(c.pos)), c.Fk(kStart)), 1e-9);
  cmd.SetBackWardLineNum(3);
  cmd.Restart(Planning::RESTART_BACKWARD, CONTROL_MODE_AUTO);
  EXPECT_EQ(cmd.GetTrajectory()->GetLineNum(), 3);
  EXPECT_LE(FrameError(c.Fk(c.Arm(c.pos)), c.Fk(kTarget)), 1e-9);
  cmd.ResetRestartParas(Planning::RESTART_FORWARD, CONTROL_MODE_MANUAL);
  EXPECT_EQ(cmd.GetTrajectory()->GetLineNum(), 7);
  // The request's 30 percent is 0.3 in automatic and is capped at 0.1 once the restart switches to
  // manual.
  EXPECT_DOUBLE_EQ(cmd.GetTrajectory()->m_desc.expected_speed.joint_speed_ratio, 0.1);  // manual
  EXPECT_LE(FrameError(c.Fk(c.Arm(c.pos)), c.Fk(kStart)), 1e-9);

  // One trigger serves one motion, whether it converts or not.
  for (int kind : {0, 5}) {
    RobInfo r = RequestFor(c, kTarget);
    r.m_triggData.reset(new TriggData());
    r.m_triggData->m_triggKind = kind;
    r.m_triggData->m_valueSlot = 0;
    r.m_triggData->m_triggValue = 15.0;
    Command_MoveJ with_trigger(&c.group, c.coord.get(), c.pos, CONTROL_MODE_AUTO, 1, false, "m", "r");
    EXPECT_EQ(with_trigger.SetData(r), kind == 0);
    // SetData takes the trigger out of the caller's request even when it fails, so using the same
    // request again cannot fire it twice.
    EXPECT_FALSE(r.m_triggData);
    EXPECT_EQ(with_trigger.GetErrorCode(), "");
    if (kind == 0) {
      ASSERT_TRUE(with_trigger.Description().trigger);
      EXPECT_DOUBLE_EQ(with_trigger.Description().trigger->dist_from_start, 0.015);
      with_trigger.ReleaseTrigger();
      EXPECT_FALSE(with_trigger.Description().trigger);
    }
  }
}

}  // namespace
