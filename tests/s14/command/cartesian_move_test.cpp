// Linear and circular moves: end points, a known distance, limits, the conveyor decision,
// the four-axis arm's fourth joint, the circle and the restarts.

#include <cfloat>
#include <cmath>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "alarm/alarm_manager.h"
#include "command/command_movec.h"
#include "command/command_movel.h"
#include "command/command_peers.h"
#include "command_env.h"
#include "database/logic/log_content_manager.h"

namespace {

using namespace varnos::test;

#ifdef VARNOS_SIX_AXIS
const KDL::JntArray kStart = Joints({0.2, 0.3, 0.2, 0.3, 0.8, 0.4});
#else
const KDL::JntArray kStart = Joints({0.2, 0.4, -0.3});
#endif

// A conveyor executor as the commands ask it.
class FakeConveyor : public ConveyorTrackingPeer {
 public:
  bool isRunning() override { return running; }
  bool IsObjectReady() override { return ready; }
  boost::shared_ptr<Planning::ConveyorCoordWobj> GetConveyorCoordWobjDesc() override { return desc; }
  bool running = true;
  bool ready = true;
  boost::shared_ptr<Planning::ConveyorCoordWobj> desc = boost::make_shared<Planning::ConveyorCoordWobj>();
};

class CartesianMoveTest : public CommandTest {
 protected:
  void TearDown() override { motion_command::SetConveyorLookup(nullptr); }

  // The start TCP in the table's frame, and a request for it moved by `shift` [m].
  KDL::Frame StartTcp(MotionCell& c) { return Table().Inverse() * c.Fk(c.Arm(c.pos)) * m_gripper; }
  RobInfo Shifted(MotionCell& c, int kind, const KDL::Vector& shift) {
    const KDL::Frame p = StartTcp(c);
    RobInfo r = Request(kind, "gripper", "table", KDL::Frame(p.M, p.p + shift));
    EXPECT_EQ(0, c.robot->m_ik_pos_solver->ConfJudge(c.Arm(c.pos), c.Fk(c.Arm(c.pos)), r.m_conf));
    return r;
  }
  boost::shared_ptr<Command_Lin> Lin(MotionCell& c, ControlMode mode = CONTROL_MODE_AUTO) {
    return boost::make_shared<Command_Lin>(&c.group, c.coord.get(), c.pos, c.flange, mode, 21, false, "demo/main.mod",
                                           "main", boost::shared_ptr<Command>(), 100);
  }
  // Samples the whole trajectory from the start joints; the last sample's robot joints.
  KDL::JntArray RunToEnd(MotionCell& c, Planning::TrajectoryNew& t, const KDL::JntArray& start) {
    Planning::MgPathPoint last = c.Point();
    last.mu_points[c.RobotIndex()].jnt_angle = start;
    std::vector<Planning::MgPathPoint> pts;
    EXPECT_EQ(0, RunTrajectory(c, t, 0.001, last, pts));
    EXPECT_TRUE(pts.back().is_endpoint);
    ExpectWithinVelocityLimits(c, pts);
    return pts.back().mu_points[c.RobotIndex()].jnt_angle;
  }
};

// 100 mm along x and 50 mm along z in the work object: the path is 0.1118 m long and the
// tool point ends exactly there, in both modes.
TEST_F(CartesianMoveTest, LinearMoveTravelsAKnownDistance) {
  for (ControlMode mode : {CONTROL_MODE_AUTO, CONTROL_MODE_MANUAL}) {
    SCOPED_TRACE(mode);
    MotionCell c;
    c.SetPosition(kStart);
    const KDL::Frame start_tcp = StartTcp(c);
    RobInfo r = Shifted(c, kRequestMoveL, KDL::Vector(0.1, 0.0, 0.05));
    r.m_speed[1] = 300;  // mm/s
    r.m_speed[2] = 30;   // deg/s
    auto cmd = Lin(c, mode);
    ASSERT_TRUE(cmd->SetData(r)) << cmd->GetErrorCode();
    cmd->Execute();
    auto t = cmd->GetTrajectory();
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->GetPathLength(), std::sqrt(0.1 * 0.1 + 0.05 * 0.05), 1e-12);
    EXPECT_DOUBLE_EQ(t->m_desc.expected_speed.tcp_speed, mode == CONTROL_MODE_AUTO ? 0.3 : 0.25);
    EXPECT_DOUBLE_EQ(t->m_desc.expected_speed.ori_speed,
                     mode == CONTROL_MODE_AUTO ? 30 * M_PI / 180 : 0.3490658503988659);
    const KDL::JntArray end = RunToEnd(c, *t, kStart);
    const KDL::Frame tcp = Table().Inverse() * c.Fk(end) * m_gripper;
    EXPECT_LE(FrameError(tcp, KDL::Frame(start_tcp.M, start_tcp.p + KDL::Vector(0.1, 0.0, 0.05))), 1e-9);
    EXPECT_LE(FrameError(c.Fk(end), cmd->EndFlange()), 1e-9);
    // The group joints and flange now stand at the end; the next move starts there.
    EXPECT_LE(FrameError(c.flange, cmd->EndFlange()), 1e-12);
    EXPECT_LT((c.Arm(c.pos).data - end.data).cwiseAbs().maxCoeff(), 1e-9);
  }
}

TEST_F(CartesianMoveTest, LinearRestartsAndBackwardRun) {
  MotionCell c;
  c.SetPosition(kStart, 0.0);
  const KDL::JntArray before = c.pos;
  const KDL::Frame flange_before = c.flange;
  RobInfo r = Shifted(c, kRequestMoveL, KDL::Vector(-0.05, 0.0, 0.04));
  auto cmd = Lin(c);
  cmd->SetCheckConfStatus(false);  // the end joints follow the path from the start
  ASSERT_TRUE(cmd->SetData(r));
  cmd->Execute();
  const KDL::JntArray after = c.pos;
  cmd->SetBackWardLineNum(4);
  cmd->ExecuteBackward(CONTROL_MODE_AUTO);
  EXPECT_EQ(cmd->GetTrajectory()->GetLineNum(), 4);
  EXPECT_EQ(c.pos.data, after.data);  // a linear backward run leaves the group joints
  cmd->Restart(Planning::RESTART_BACKWARD, CONTROL_MODE_AUTO);
  EXPECT_EQ(c.pos.data, before.data);
  EXPECT_LE(FrameError(c.flange, flange_before), 1e-9);
  cmd->ResetRestartParas(Planning::RESTART_FORWARD, CONTROL_MODE_MANUAL);
  EXPECT_EQ(c.pos.data, after.data);
  EXPECT_EQ(cmd->GetTrajectory()->GetLineNum(), 21);
  EXPECT_DOUBLE_EQ(cmd->GetTrajectory()->m_desc.expected_speed.tcp_speed, 0.25);
#ifdef VARNOS_SIX_AXIS
  KDL::JntArray recorded;
  cmd->GetTrajectory()->GetStartAngle(recorded);
  EXPECT_EQ(recorded.data, before.data);
  EXPECT_EQ(cmd->GetTrajectory()->m_end_joints.data, after.data);
#endif
}

TEST_F(CartesianMoveTest, LinearRefusals) {
  struct Case {
    const char* what;
    const char* tool;
    const char* wobj;
    ControlMode mode;
    bool backward_names;
    const char* code;
  };
  motion_command::SetConveyorLookup([](const std::string&) { return boost::shared_ptr<ConveyorTrackingPeer>(); });
  for (const Case& k : {Case{"unknown tool", "none", "table", CONTROL_MODE_AUTO, false, "20095"},
                        Case{"unknown work object", "gripper", "none", CONTROL_MODE_AUTO, false, "20096"},
                        Case{"neither held", "nozzle", "table", CONTROL_MODE_AUTO, false, "20097"},
                        Case{"both held", "gripper", "held", CONTROL_MODE_AUTO, false, "20097"},
                        Case{"no user frame", "gripper", "loose", CONTROL_MODE_AUTO, false, "20098"},
                        Case{"conveyor in control mode 0", "gripper", "belt", CONTROL_MODE_MANUAL, false, "50307"},
                        Case{"conveyor missing", "gripper", "belt", CONTROL_MODE_AUTO, false, "50302"},
                        Case{"backward to another tool", "gripper", "table", CONTROL_MODE_AUTO, true, "40611"}}) {
    SCOPED_TRACE(k.what);
    MotionCell c;
    c.SetPosition(kStart);
    RobInfo r = Shifted(c, kRequestMoveL, KDL::Vector(0.01, 0, 0));
    r.m_toolName = k.tool;
    r.m_wobjName = k.wobj;
    auto cmd = Lin(c, k.mode);
    if (k.backward_names) {
      RobInfo context = r;
      context.m_toolName = "tool0";
      EXPECT_FALSE(cmd->SetBackwardData(context, r));
    } else {
      EXPECT_FALSE(cmd->SetData(r));
    }
    EXPECT_EQ(cmd->GetErrorCode(), k.code);
  }
  // A movable work object in a mode other than automatic or 0 is planned on its stored
  // frames: no tracking, no conveyor asked.
  MotionCell c;
  c.SetPosition(kStart);
  RobInfo r = Shifted(c, kRequestMoveL, KDL::Vector(0.01, 0, 0));
  r.m_wobjName = "belt";
  auto cmd = Lin(c, CONTROL_MODE_NONE);
  ASSERT_TRUE(cmd->SetData(r)) << cmd->GetErrorCode();
  EXPECT_FALSE(cmd->IsTracking());
}

TEST_F(CartesianMoveTest, ConveyorTrackingDecision) {
  auto conveyor = boost::make_shared<FakeConveyor>();
  conveyor->desc->conveyor_in_world = KDL::Frame(KDL::Vector(0.3, 0.0, 0.0));
  motion_command::SetConveyorLookup([conveyor](const std::string& name) {
    return name == "conv1" ? boost::shared_ptr<ConveyorTrackingPeer>(conveyor) : boost::shared_ptr<ConveyorTrackingPeer>();
  });
  struct Case {
    const char* what;
    bool running, ready;
    const char* tool;
    const char* code;
  };
  for (const Case& k : {Case{"not running", false, true, "gripper", "50302"},
                        Case{"no object", true, false, "gripper", "50303"},
                        Case{"stationary tool", true, true, "nozzle", "50301"},
                        Case{"tracked", true, true, "gripper", ""}}) {
    SCOPED_TRACE(k.what);
    conveyor->running = k.running;
    conveyor->ready = k.ready;
    MotionCell c;
    c.SetPosition(kStart);
    RobInfo r = Shifted(c, kRequestMoveL, KDL::Vector(0.01, 0, 0));
    r.m_toolName = k.tool;
    r.m_wobjName = "belt";
    auto cmd = Lin(c);
    cmd->SetConveyorWaitingTime(0.5);
    EXPECT_EQ(cmd->SetData(r), std::string(k.code).empty());
    EXPECT_EQ(cmd->GetErrorCode(), k.code);
    if (std::string(k.code).empty()) {
      EXPECT_TRUE(cmd->IsTracking());
      // Waiting on the object: no zone, and the descriptor is the command's own copy.
      EXPECT_EQ(cmd->Zone().distance, 0.0);
      EXPECT_NE(cmd->GetConveyorWobjDesc(), conveyor->desc);
      EXPECT_EQ(cmd->GetConveyorWobjDesc()->conveyor_in_world.p, conveyor->desc->conveyor_in_world.p);
      KDL::Frame end;
      EXPECT_TRUE(cmd->GetConveyorEndPos(end));
      cmd->SetConveyorWaitingTime(2.0);  // decided: no effect any more
    }
  }
}

#ifndef VARNOS_SIX_AXIS
// The four-axis arm's fourth joint (given in degrees) may turn by at most 0.005 rad in a
// linear move: beyond, the program is stopped and "48003" raised; the move itself still
// writes its end.
TEST_F(CartesianMoveTest, FourthJointLimitOfTheLinearMove) {
  ASSERT_TRUE(LogContentManager::GetInstance()->Inited());
  for (double turn : {0.005, -0.005, 0.006}) {
    SCOPED_TRACE(turn);
    int estops = 0;
    motion_command::SetProgramEStopHandler([&estops] { ++estops; });
    MotionCell c;
    c.SetPosition(kStart, 0.0);
    RobInfo r = Shifted(c, kRequestMoveL, KDL::Vector(0.02, 0, 0));
    r.m_extAxes[0] = turn * 180.0 / M_PI;
    auto cmd = Lin(c);
    ASSERT_TRUE(cmd->SetData(r));
    cmd->Execute();
    EXPECT_EQ(estops, turn > 0.0055 ? 1 : 0);
    EXPECT_EQ(cmd->GetErrorCode(), turn > 0.0055 ? "48003" : "");
    EXPECT_NEAR(c.pos(3), turn, 1e-15);
    motion_command::SetProgramEStopHandler(nullptr);
  }
  // The alarm reached the intake with its argument.
  boost::shared_ptr<AlarmRecord> alarm = AlarmManager::Instance()->GetFirstUnhandleAlarm();
  ASSERT_TRUE(alarm);
  EXPECT_EQ(alarm->code, "48003");
  EXPECT_EQ(alarm->arg, "movel");
}

// The planar arm reaches only its plane: a target off it is refused by Execute.
TEST_F(CartesianMoveTest, PlanarArmRefusesATargetOffItsPlane) {
  MotionCell c;
  c.SetPosition(kStart);
  const KDL::JntArray before = c.pos;
  RobInfo r = Shifted(c, kRequestMoveL, KDL::Vector(0.02, 0.0002, 0));
  auto cmd = Lin(c);
  ASSERT_TRUE(cmd->SetData(r));
  EXPECT_THROW(cmd->Execute(), ERR::Error_IkSolver);
  EXPECT_EQ(c.pos.data, before.data);
}
#else
// The six-axis build carries the track behind the robot joints.
TEST_F(CartesianMoveTest, LinearMoveWithATrack) {
  MotionCell c(kArmType, true);
  const KDL::Frame start_tcp = Table().Inverse() * c.Base(0.5) * c.Fk(kStart) * m_gripper;
  RobInfo r = Request(kRequestMoveL, "gripper", "table", KDL::Frame(start_tcp.M, start_tcp.p + KDL::Vector(0.05, 0.0, 0.02)));
  ASSERT_EQ(0, c.robot->m_ik_pos_solver->ConfJudge(kStart, c.Fk(kStart), r.m_conf));
  r.m_extAxes[0] = 700.0;  // mm
  for (bool check : {true, false}) {
    SCOPED_TRACE(check);
    MotionCell cell(kArmType, true);
    cell.SetPosition(kStart, 0.5);
    auto cmd = Lin(cell);
    cmd->SetCheckConfStatus(check);
    ASSERT_TRUE(cmd->SetData(r)) << cmd->GetErrorCode();
    cmd->Execute();
    ASSERT_EQ(cell.pos.rows(), cell.n + 1);
    EXPECT_NEAR(cell.pos(cell.n), 0.7, 1e-12);
    const KDL::Frame tcp = Table().Inverse() * cell.Base(0.7) * cell.Fk(cell.Arm(cell.pos)) * m_gripper;
    EXPECT_LE(FrameError(tcp, KDL::Frame(start_tcp.M, start_tcp.p + KDL::Vector(0.05, 0.0, 0.02))), 1e-9);
    EXPECT_NEAR(cmd->StartJoints()(cell.n), 0.5, 1e-12);  // the start keeps its track value
  }
}
#endif

TEST_F(CartesianMoveTest, CircleThroughThreePoints) {
  using V = KDL::Vector;
  struct Case {
    V p1, p2, p3;
    bool ok;
  };
  for (const Case& k : {Case{V(0, 0, 0), V(0.1, 0.1, 0), V(0.2, 0, 0), true},
                        Case{V(0, 0, 0), V(0.0004, 0, 0), V(0.2, 0.1, 0), false},
                        Case{V(0, 0, 0), V(0.0006, 0, 0), V(0.2, 0.1, 0), true},
                        Case{V(0, 0, 0), V(0.01, 0, 0), V(0.02, 0, 0), false},
                        Case{V(0, 0, 0), V(0.1, 0, 0), V(0.1, 0, 0.0003), false}}) {
    V centre, normal;
    EXPECT_EQ(Command_Circ::CalCircle(k.p1, k.p2, k.p3, centre, normal), k.ok) << k.p2.x();
    if (k.ok) {
      EXPECT_NEAR((centre - k.p1).Norm(), (centre - k.p3).Norm(), 1e-12);
      EXPECT_NEAR(normal.Norm(), 1.0, 1e-12);
    }
  }
  V centre, normal;
  ASSERT_TRUE(Command_Circ::CalCircle(V(0, 0, 0), V(0.1, 0.1, 0), V(0.2, 0, 0), centre, normal));
  EXPECT_LE((normal - V(0, 0, -1)).Norm(), 1e-12);
  EXPECT_LE((centre - V(0.1, 0, 0)).Norm(), 1e-12);
}

TEST_F(CartesianMoveTest, CircularMoveEndsOnTheTargetThroughTheViaPoint) {
  MotionCell c;
  c.SetPosition(kStart, 0.2);
  const KDL::Frame p0 = StartTcp(c);
  RobInfo r = Shifted(c, kRequestMoveC, KDL::Vector(0.08, 0.0, 0.0));
  const KDL::Frame via(p0.M, p0.p + KDL::Vector(0.04, 0.0, 0.04));
  SetPose(r.m_auxPoint, via);
  r.m_circleAngleFlag = true;
  // The end orientation is always the target's, also with the keep-orientation flag.
  auto cmd = boost::make_shared<Command_Circ>(&c.group, c.coord.get(), c.pos, c.flange, CONTROL_MODE_AUTO, 9, true,
                                              "m", "r", boost::shared_ptr<Command>(), 100);
  ASSERT_TRUE(cmd->SetData(r)) << cmd->GetErrorCode();
  EXPECT_FALSE(r.m_circleAngleFlag);
  // Up then down along x: the right-hand turn is about +y.
  EXPECT_LE((cmd->Normal() - KDL::Vector(0, 1, 0)).Norm(), 1e-12);
  const KDL::JntArray before = c.pos;
  cmd->Execute();
  auto t = cmd->GetTrajectory();
  EXPECT_NEAR(t->GetPathLength(), M_PI * 0.04, 1e-9);  // half a circle of radius 40 mm
  EXPECT_LE((t->GetPath()->Pos(t->GetPathLength() / 2).p - via.p).Norm(), 1e-9);
  const KDL::JntArray end = RunToEnd(c, *t, kStart);
  EXPECT_LE(FrameError(Table().Inverse() * c.Fk(end) * m_gripper, KDL::Frame(p0.M, p0.p + KDL::Vector(0.08, 0, 0))),
            1e-9);
#ifndef VARNOS_SIX_AXIS
  EXPECT_DOUBLE_EQ(c.pos(3), 0.2);  // the fourth joint keeps its value on an arc
#endif
  // A backward run writes the start back.
  cmd->ExecuteBackward(CONTROL_MODE_AUTO);
  EXPECT_EQ(c.pos.data, before.data);

  // No via point, or one that makes no circle.
  for (double via_x : {DBL_MAX, 0.0004}) {
    MotionCell bad;
    bad.SetPosition(kStart);
    RobInfo q = Shifted(bad, kRequestMoveC, KDL::Vector(0.08, 0.0, 0.0));
    if (via_x == DBL_MAX) {
      q.m_auxPoint.x = DBL_MAX;
    } else {
      SetPose(q.m_auxPoint, KDL::Frame(p0.M, p0.p + KDL::Vector(via_x, 0, 0)));
    }
    Command_Circ refused(&bad.group, bad.coord.get(), bad.pos, bad.flange, CONTROL_MODE_AUTO, 9, false, "m", "r",
                         boost::shared_ptr<Command>(), 100);
    EXPECT_FALSE(refused.SetData(q));
    EXPECT_EQ(refused.GetErrorCode(), "50063");
    EXPECT_EQ(refused.FailInfo(), via_x == DBL_MAX
                                      ? "aux point can't be omitted in first MOVEC command(第一条MOVEC指令不能缺省辅助点)"
                                      : "invalid circle(非法圆弧)");
  }
}

}  // namespace
