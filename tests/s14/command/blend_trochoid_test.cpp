// Zone blending of two commands, the trochoid move, the trigger conversion and the alarm
// codes of the commands.

#include <cfloat>
#include <cmath>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "command/command_blending.h"
#include "command/command_common.h"
#include "command/command_movej.h"
#include "command/command_movel.h"
#include "command/command_trochoid.h"
#include "command_env.h"
#include "database/logic/log_content_manager.h"
#include "planning/path_trochoid.h"

namespace {

using namespace varnos::test;

#ifdef VARNOS_SIX_AXIS
// Motion commands are planned in a MotionCell, executed and then sampled, so that the checks are
// made on the resulting joint positions. Executing a command moves the cell's planned position to
// its end, so moves have to be created in the order in which they run, and a blend is made only
// after both of its commands exist. Blending cuts the two trajectories and puts a third between
// them; the refusals check code and text. The trochoid, the trigger conversion and the alarm
// levels are tested on their own.
const KDL::JntArray kA = Joints({0.2, 0.3, 0.2, 0.3, 0.8, 0.4});
const KDL::JntArray kB = Joints({0.5, 0.5, 0.4, 0.1, 0.9, 0.6});
const KDL::JntArray kC = Joints({0.6, 0.8, 0.3, 0.4, 0.7, 1.0});
#else
const KDL::JntArray kA = Joints({0.2, 0.4, -0.3});
const KDL::JntArray kB = Joints({0.5, 0.2, 0.1});
const KDL::JntArray kC = Joints({0.6, 0.5, 0.4});
#endif

class BlendTest : public CommandTest {
 protected:
  // The limit switch is set by a free function and not held by the cell, so a test that ends with
  // the limits on would pass that setting to the next one.
  void TearDown() override { InitTrajectory_Blend_limit(true); }

  boost::shared_ptr<Command> MoveJTo(MotionCell& c, const KDL::JntArray& q, double zone_mm, int line,
                                     const std::string& tool = "gripper") {
    RobInfo r = Request(kRequestMoveJ, tool, "table", Table().Inverse() * c.Fk(q) * m_gripper);
    // The configuration is judged from q itself, so that the inverse solution can come back to
    // these joints and not to another arm posture for the same pose.
    EXPECT_EQ(0, c.robot->m_ik_pos_solver->ConfJudge(q, c.Fk(q), r.m_conf));
    r.m_zone[0] = zone_mm;
    r.m_zone[1] = 50;
    if (line == 1) {
      // A trigger 1 mm before the end: inside the zone.
      r.m_triggData.reset(new TriggData());
      r.m_triggData->m_triggKind = 0;
      r.m_triggData->m_valueSlot = 1;
      r.m_triggData->m_triggValue = 1.0;
    }
    auto cmd = boost::make_shared<Command_MoveJ>(&c.group, c.coord.get(), c.pos, CONTROL_MODE_AUTO, line, false, "m",
                                                 "r");
    EXPECT_TRUE(cmd->SetData(r)) << cmd->GetErrorCode();
    cmd->Execute();
    return cmd;
  }
  // The line starts wherever the previous command left the cell. The shift is in metres along the
  // table's axes while the zone is in millimetres, and the orientation is kept, so the path is a
  // pure translation.
  boost::shared_ptr<Command> MoveLBy(MotionCell& c, const KDL::Vector& shift, double zone_mm, int line) {
    const KDL::Frame p = Table().Inverse() * c.Fk(c.Arm(c.pos)) * m_gripper;
    RobInfo r = Request(kRequestMoveL, "gripper", "table", KDL::Frame(p.M, p.p + shift));
    EXPECT_EQ(0, c.robot->m_ik_pos_solver->ConfJudge(c.Arm(c.pos), c.Fk(c.Arm(c.pos)), r.m_conf));
    r.m_zone[0] = zone_mm;
    r.m_zone[1] = 50;
    auto cmd = boost::make_shared<Command_Lin>(&c.group, c.coord.get(), c.pos, c.flange, CONTROL_MODE_AUTO, line,
                                               false, "m", "r", boost::shared_ptr<Command>(), 100);
    EXPECT_TRUE(cmd->SetData(r)) << cmd->GetErrorCode();
    cmd->Execute();
    return cmd;
  }
  // This only constructs the blend; whether the pair can be blended is decided by SetData, which
  // callers have to check before Execute.
  CommandBlending Blend(MotionCell& c, boost::shared_ptr<Command> a, boost::shared_ptr<Command> b) {
    return CommandBlending(a, b, &c.group, c.coord.get(), 100, false, false, "", "r");
  }
};

// Runs the cut first trajectory, the blend and the cut second one: continuous in joint
// position where one hands over to the next, within the velocity limits, ending on the
// second target.
void ExpectContinuousThroughTheZone(MotionCell& c, Planning::TrajectoryNew& t1, Planning::TrajectoryNew& blend,
                                   Planning::TrajectoryNew& t2, const KDL::JntArray& start) {
  Planning::MgPathPoint last = c.Point();
  // The start has to be passed in because c.pos already stands at the end of the second move when
  // the trajectories are sampled.
  last.mu_points[c.RobotIndex()].jnt_angle = start;
  std::vector<Planning::MgPathPoint> pts;
  ASSERT_EQ(0, RunTrajectory(c, t1, 0.001, last, pts));
  // The samples of all three runs collect in pts, so n1 and n2 mark the first sample of the blend
  // and of the second trajectory.
  const size_t n1 = pts.size();
  ASSERT_EQ(0, RunTrajectory(c, blend, 0.001, last, pts));
  const size_t n2 = pts.size();
  ASSERT_EQ(0, RunTrajectory(c, t2, 0.001, last, pts));
  EXPECT_TRUE(pts.back().is_endpoint);
  ExpectWithinVelocityLimits(c, pts);
  auto q = [&](size_t i) { return pts[i].mu_points[c.RobotIndex()].jnt_angle.data; };
  // The last sample before a hand-over and the first after it must be the same position, which
  // makes a gap at the cut visible even if it is far smaller than a normal step.
  EXPECT_LT((q(n1 - 1) - q(n1)).norm(), 1e-9);
  EXPECT_LT((q(n2 - 1) - q(n2)).norm(), 1e-9);
  // Catches jumps inside each part as well; 0.02 bounds the norm over all joints for one step, not
  // the movement of a single joint.
  for (size_t i = 1; i < pts.size(); ++i) ASSERT_LT((q(i - 1) - q(i)).norm(), 0.02) << i;
}

TEST_F(BlendTest, JointPairBlendsContinuouslyAndTakesTheTriggerInTheZone) {
  for (bool limits_removed : {true, false}) {
    SCOPED_TRACE(limits_removed);
    InitTrajectory_Blend_limit(limits_removed);
    MotionCell c;
    c.SetPosition(kA, 0.0);
    auto first = MoveJTo(c, kB, 30, 1);
    auto second = MoveJTo(c, kC, 0, 2);
    CommandBlending blend = Blend(c, first, second);
    EXPECT_EQ(blend.GetToolId(), 0);
    EXPECT_FALSE(blend.ProfilingFailed());
    // The request's pose is a plain identity, yet the blend has to join the paths of the two
    // commands: its geometry does not come from this pose.
    RobInfo r = Request(kRequestMoveJ, "gripper", "table", KDL::Frame::Identity());
    ASSERT_TRUE(blend.SetData(r)) << blend.FailInfo();
    EXPECT_EQ(blend.GetToolId(), 2);
    EXPECT_EQ(blend.GetLineNum(), 1);
    EXPECT_EQ(blend.GetCommandType(), COMMAND_TYPE_BLENDING);
    // After SetData the trigger is still listed in the first trajectory; the checks after Execute
    // look for it in the blend.
    ASSERT_TRUE(first->GetTrajectory()->m_pos_triggers.size() == 1);
    blend.Execute();
    auto t1 = first->GetTrajectory(), t2 = second->GetTrajectory(), b = blend.GetTrajectory();
    ASSERT_TRUE(b);
    // Both moves are cut at the zone: the first ends before its full path length and the second
    // begins past its own start.
    EXPECT_LT(t1->GetEndS(), t1->GetPathLength());
    EXPECT_GT(t2->GetStartS(), 0.0);
    // The trigger near the first target now fires in the blend.
    EXPECT_EQ(b->m_pos_triggers.size(), 1u);
    // The first trajectory may keep the entry, but then it must be marked as fired, or the action
    // would run twice.
    EXPECT_TRUE(t1->m_pos_triggers.empty() || t1->m_pos_triggers[0].fired);
    ExpectContinuousThroughTheZone(c, *t1, *b, *t2, kA);
    EXPECT_LE(FrameError(c.Fk(c.Arm(c.pos)), c.Fk(kC)), 1e-9);
  }
}

TEST_F(BlendTest, LinesBlendAndReversalsAreRefused) {
  MotionCell c;
  c.SetPosition(kA, 0.0);
  // Taken before the moves are created, since each of them advances c.pos.
  const KDL::JntArray start = c.Arm(c.pos);
  auto first = MoveLBy(c, KDL::Vector(0.06, 0, 0), 20, 5);
  auto second = MoveLBy(c, KDL::Vector(0.0, 0, 0.06), 0, 6);
  {
    CommandBlending blend = Blend(c, first, second);
    RobInfo r = Request(kRequestMoveL, "gripper", "table", KDL::Frame::Identity());
    ASSERT_TRUE(blend.SetData(r)) << blend.FailInfo();
    blend.Execute();
    ExpectContinuousThroughTheZone(c, *first->GetTrajectory(), *blend.GetTrajectory(), *second->GetTrajectory(),
                                   start);
  }
  // Lines that turn by more than 175 degrees turn back: no blend, also with the limits removed.
  InitTrajectory_Blend_limit(true);
  // 174 and 176 bracket the limit of 175 degrees. At 90 the second line runs straight up in z; at
  // 176 it goes about -59.9 mm in x and 4.2 mm in z, which is nearly back over the first.
  for (const double turn : {90.0, 174.0, 176.0, 179.99}) {
    SCOPED_TRACE(turn);
    // Each angle gets a new cell at kA, because the outer one has already moved through its two
    // lines.
    MotionCell cell;
    cell.SetPosition(kA, 0.0);
    const double a = turn * M_PI / 180.0;
    auto in = MoveLBy(cell, KDL::Vector(0.06, 0, 0), 20, 1);
    auto out = MoveLBy(cell, KDL::Vector(0.06 * std::cos(a), 0, 0.06 * std::sin(a)), 0, 2);
    const bool back = turn > 175.0;
    // The predicate is checked directly and then through SetData, so a disagreement between the
    // two shows which of them changed.
    EXPECT_EQ(CommandBlending::LinesTurnBack(in->GetTrajectory()->GetPath(), out->GetTrajectory()->GetPath()), back);
    CommandBlending blend = Blend(cell, in, out);
    RobInfo r = Request(kRequestMoveL, "gripper", "table", KDL::Frame::Identity());
    EXPECT_EQ(blend.SetData(r), !back) << blend.FailInfo();
  }
  // The third line runs straight back along the second.
  auto back = MoveLBy(c, KDL::Vector(0.0, 0, -0.06), 0, 7);
  // The same pair is tried under both settings: a reversal has to be refused whether or not the
  // limits apply.
  for (bool limits_removed : {true, false}) {
    InitTrajectory_Blend_limit(limits_removed);
    CommandBlending blend = Blend(c, second, back);
    RobInfo r = Request(kRequestMoveL, "gripper", "table", KDL::Frame::Identity());
    EXPECT_FALSE(blend.SetData(r));
    EXPECT_EQ(blend.GetErrorCode(), "50024");
    EXPECT_EQ(blend.FailInfo(), "WARNING: Blending Path Failure(路径反向或转弯区过小)");
  }
}

// A move of no length (to the point where the move before it ends, or a zoned one that
// stays where it is) is never blended, also with the blend limits removed: the other move
// ends on its own point.
TEST_F(BlendTest, AMoveOfNoLengthIsNotBlended) {
  for (bool limits_removed : {true, false}) {
    SCOPED_TRACE(limits_removed);
    InitTrajectory_Blend_limit(limits_removed);
    MotionCell c;
    c.SetPosition(kA, 0.0);
    auto line = MoveLBy(c, KDL::Vector(0.05, 0, 0), 10, 1);
    auto still = MoveLBy(c, KDL::Vector(0, 0, 0), 10, 2);
    auto line2 = MoveLBy(c, KDL::Vector(0, 0, 0.05), 0, 3);
    auto still2 = MoveLBy(c, KDL::Vector(0, 0, 0), 0, 4);
    auto joint = MoveJTo(c, kB, 10, 5);
    auto still3 = MoveLBy(c, KDL::Vector(0, 0, 0), 0, 6);
    ASSERT_TRUE(still->GetTrajectory()->m_zero_length);
    // The pairs put the motionless move second after a line, first before a line, second after a
    // line without a zone, and second after a joint move. Each pair is consecutive in the order of
    // creation, except the last one's partner types differ.
    for (auto pair : {std::make_pair(line, still), std::make_pair(still, line2), std::make_pair(line2, still2),
                      std::make_pair(joint, still3)}) {
      // A refused blend must not have cut the first move already, or the arm would stop short of
      // its point; the end is therefore compared exactly.
      const double end_before = pair.first->GetTrajectory()->GetEndS();
      CommandBlending blend = Blend(c, pair.first, pair.second);
      RobInfo r = Request(kRequestMoveL, "gripper", "table", KDL::Frame::Identity());
      EXPECT_FALSE(blend.SetData(r)) << "line " << pair.first->GetLineNum();
      EXPECT_EQ(blend.GetErrorCode(), "50024");
      EXPECT_EQ(blend.FailInfo(), "WARNING: Blending Path Failure(转弯区前后轨迹长度过短)");
      EXPECT_EQ(pair.first->GetTrajectory()->GetEndS(), end_before);
    }
  }
}

TEST_F(BlendTest, PairsThatCannotBlend) {
  MotionCell c;
  c.SetPosition(kA, 0.0);
  // Joint moves that reverse at the corner.
  auto there = MoveJTo(c, kB, 30, 3);
  auto back = MoveJTo(c, kA, 0, 4);
  {
    CommandBlending blend = Blend(c, there, back);
    RobInfo r = Request(kRequestMoveJ, "gripper", "table", KDL::Frame::Identity());
    EXPECT_FALSE(blend.SetData(r));
    EXPECT_EQ(blend.GetErrorCode(), "50024");
    EXPECT_EQ(blend.FailInfo(), "WARNING: Blending Path Failure(路径反向或转弯区过小)");
  }
  // Another tool frame on the second move.
  auto other_tool = MoveJTo(c, kC, 0, 5, "tool0");
  {
    // The first command was planned with "gripper" and the second with "tool0"; the message names
    // the differing frames and not the geometry.
    CommandBlending blend = Blend(c, back, other_tool);
    RobInfo r = Request(kRequestMoveJ, "gripper", "table", KDL::Frame::Identity());
    EXPECT_FALSE(blend.SetData(r));
    EXPECT_EQ(blend.FailInfo(),
              "WARNING: Blending Path Failure(前后两条轨迹在不同的工具坐标系或工件坐标系下定义)");
  }
  // Backward: the two requests must name the same tool and work object.
  {
    // Both commands use the same tool here, so it is the two requests, "tool0" against "gripper",
    // that lead to the refusal. It has its own code, 40611, instead of 50024.
    CommandBlending blend = Blend(c, there, back);
    RobInfo current = Request(kRequestMoveJ, "tool0", "table", KDL::Frame::Identity());
    RobInfo target = Request(kRequestMoveJ, "gripper", "table", KDL::Frame::Identity());
    EXPECT_FALSE(blend.SetBackwardData(current, target));
    EXPECT_EQ(blend.GetErrorCode(), "40611");
  }
}

class TrochoidTest : public CommandTest {
 protected:
  // The target lies 40 mm ahead in x with the auxiliary point halfway, lifted by aux_z to span the
  // plane of the weave. The target is turned to RotY(0.3) on purpose, so that a test can tell
  // whether the start's orientation or the target's was used.
  RobInfo Weave(MotionCell& c, double r_mm, double a_mm, double aux_z) {
    const KDL::Frame p = Table().Inverse() * c.Fk(c.Arm(c.pos)) * m_gripper;
    RobInfo r = Request(kRequestMoveT, "gripper", "table", KDL::Frame(KDL::Rotation::RotY(0.3), p.p + KDL::Vector(0.04, 0, 0)));
    EXPECT_EQ(0, c.robot->m_ik_pos_solver->ConfJudge(c.Arm(c.pos), c.Fk(c.Arm(c.pos)), r.m_conf));
    SetPose(r.m_auxPoint, KDL::Frame(p.M, p.p + KDL::Vector(0.02, 0, aux_z)));
    r.m_trochoidR = r_mm;
    r.m_trochoidA = a_mm;
    return r;
  }
};

TEST_F(TrochoidTest, WeavesToTheTargetKeepingTheStartOrientation) {
  MotionCell c;
  c.SetPosition(kA, 0.0);
  const KDL::Frame p0 = Table().Inverse() * c.Fk(kA) * m_gripper;
  RobInfo r = Weave(c, 10, 4, 0.01);
  // Both speeds are above what manual mode allows: 1000 comes out as 0.25 m/s, and 50 degrees per
  // second as 20 (0.349 rad/s). The automatic set keeps the full 50 (0.873 rad/s).
  r.m_speed[1] = 1000;
  r.m_speed[2] = 50;
  Command_Trochoid cmd(&c.group, c.coord.get(), 0.002, c.pos, c.flange, CONTROL_MODE_MANUAL, 11, false, "m", "r");
  ASSERT_TRUE(cmd.SetData(r)) << cmd.GetErrorCode() << cmd.ErrorText();
  EXPECT_DOUBLE_EQ(cmd.Speeds().manual.tcp_speed, 0.25);
  EXPECT_DOUBLE_EQ(cmd.Speeds().manual.ori_speed, 0.3490658503988659);
  EXPECT_DOUBLE_EQ(cmd.Speeds().automatic.ori_speed, 0.8726646259971648);
  // This copy has to be made before Execute, which moves c.pos; the backward restart at the end
  // must bring exactly these values back.
  const KDL::JntArray before = c.pos;
  cmd.SetCheckConfStatus(false);
  cmd.Execute();
  auto t = cmd.GetTrajectory();
  EXPECT_EQ(t->GetPath()->GetPathType(), Planning::PATH_TROCHOID);
  Planning::MgPathPoint last = c.Point();
  last.mu_points[c.RobotIndex()].jnt_angle = kA;
  std::vector<Planning::MgPathPoint> pts;
  ASSERT_EQ(0, RunTrajectory(c, *t, 0.0005, last, pts));
  ExpectWithinVelocityLimits(c, pts);
  const KDL::JntArray end = pts.back().mu_points[c.RobotIndex()].jnt_angle;
  // The target's position with the start's orientation (the target's own is not used).
  EXPECT_LE(FrameError(Table().Inverse() * c.Fk(end) * m_gripper, KDL::Frame(p0.M, p0.p + KDL::Vector(0.04, 0, 0))),
            1e-9);
  // The cell's flange pose has to follow the command as well, since the next linear command is
  // built from it.
  EXPECT_LE(FrameError(c.flange, c.Fk(end)), 1e-9);
  cmd.Restart(Planning::RESTART_BACKWARD, CONTROL_MODE_AUTO);
  EXPECT_EQ(c.pos.data, before.data);
}

TEST_F(TrochoidTest, RefusedData) {
  struct Case {
    double r, a, aux_z;
    const char* code;
    const char* text;
  };
  // The rows differ from a valid weave of radius 10 and 4 in a single respect or two: a radius of
  // 20, a radius of 3 below the 4, both at 0.5, and an auxiliary point with no lift, which lies on
  // the straight line from start to target and so spans no plane. DBL_MAX stands for an omitted
  // auxiliary point and gives a code of its own.
  for (const Case& k : {Case{20, 4, 0.01, "50064", "摆线数据错误，错误码为-5"},
                        Case{3, 4, 0.01, "50064", "摆线数据错误，错误码为-4"},
                        Case{0.5, 0.5, 0.01, "50064", "摆线数据错误，错误码为-3"},
                        Case{10, 4, 0.0, "50064", "摆线数据错误，错误码为-2"},
                        Case{10, 4, DBL_MAX, "50063",
                             "aux point can't be omitted in first MOVEC command(第一条MOVEC指令不能缺省辅助点)"}}) {
    SCOPED_TRACE(k.text);
    MotionCell c;
    c.SetPosition(kA, 0.0);
    // The marker has to reach the request as exactly DBL_MAX, so the pose is built with an
    // ordinary lift first and z is overwritten afterwards, not sent through the pose arithmetic.
    RobInfo r = Weave(c, k.r, k.a, k.aux_z == DBL_MAX ? 0.01 : k.aux_z);
    if (k.aux_z == DBL_MAX) r.m_auxPoint.z = DBL_MAX;
    Command_Trochoid cmd(&c.group, c.coord.get(), 0.002, c.pos, c.flange, CONTROL_MODE_AUTO, 11, false, "m", "r");
    EXPECT_FALSE(cmd.SetData(r));
    EXPECT_EQ(cmd.GetErrorCode(), k.code);
    EXPECT_EQ(cmd.ErrorText(), k.text);
  }
}

TEST(TriggerData, ConvertsTimeAndDistanceTriggers) {
  struct Case {
    int kind, reference;
    bool ok;
    uint8_t time_based, from_start;
    double time, from, to_end;
  };
  int calls = 0;
  // A distance of 15 mm becomes 0.015 m, in the field for the start or the end according to the
  // reference, while a time of 15 is taken over unscaled. An unknown kind or reference is refused,
  // and time and distances then stay zero.
  for (const Case& k : {Case{0, 0, true, 0, 1, 0.0, 0.015, 0.0}, Case{0, 1, true, 0, 0, 0.0, 0.0, 0.015},
                        Case{1, 0, true, 1, 0, 15.0, 0.0, 0.0}, Case{2, 0, false, 0, 0, 0.0, 0.0, 0.0},
                        Case{0, 2, false, 0, 0, 0.0, 0.0, 0.0}}) {
    TriggData data;
    data.m_triggKind = k.kind;
    data.m_valueSlot = k.reference;
    data.m_triggerNo = 7;
    data.m_triggValue = 15.0;
    data.m_action = [&calls] { return ++calls > 0; };
    Planning::Trigger t;
    EXPECT_EQ(TriggData2TriggerStruct(t, data), k.ok);
    // The tag and the action are copied in every case.
    EXPECT_EQ(t.tag, 7);
    // Only the presence of the action is checked; it is not called here, so calls stays 0.
    ASSERT_TRUE(bool(t.action));
    EXPECT_EQ(t.time_based, k.time_based);
    EXPECT_EQ(t.from_start, k.from_start);
    EXPECT_DOUBLE_EQ(t.time, k.time);
    EXPECT_DOUBLE_EQ(t.dist_from_start, k.from);
    EXPECT_DOUBLE_EQ(t.dist_to_end, k.to_end);
  }
}

TEST_F(CommandTest, EveryCommandCodeHasAnAlarmLevel) {
  // The levels come from the log content, so a lookup says something about a code only once that
  // content is loaded.
  ASSERT_TRUE(LogContentManager::GetInstance()->Inited());
  // The loop takes its codes from AllCodes(), so a code added there without an alarm level fails
  // here and is named in the message.
  for (const std::string& code : motion_command::AllCodes()) {
    EXPECT_NE(LogContentManager::GetInstance()->QueryLogLevel(code), ALARM_LEVEL_NONE) << code;
  }
}

}  // namespace
