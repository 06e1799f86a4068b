// Quick tune (tuned pose, zeros, transport posture, home sequence), return to zero and the
// Cartesian offset move.
#include <functional>

#include "motion_fixture.h"
#include "planning/path.h"
#include "util/helper/robot_model_helper.h"

namespace s17 {
namespace {

// One absolute tolerance, applied to joint values in radians and in metres alike.
constexpr double kEps = 1e-9;
const std::vector<double> kTqQ = {0.3, 0.5, 0.1, -0.2};  // type 10: the third joint in metres
const std::vector<double> kSixAxisQ = {0.3, -0.4, 0.5, 0.6, 0.9, -0.2};

using MovesTest = ManualMoveTest;

TEST_F(MovesTest, QuickTuneToZerosAndTheTransportPosture) {
  Ready(10, kTqQ);
  ASSERT_EQ(m_rig->robot->QuickTuneStart(Robot::kTuneZeros), Robot::kTuneDone);
  // OneSent also empties the lookahead's list, so the transport tune further down finds just its
  // own trajectory.
  auto traj = OneSent();
  ASSERT_TRUE(traj);
  EXPECT_EQ(traj->GetLineNum(), Robot::kLineGenerated);
  // Compared without a tolerance: the end has to be exactly zero in each of the four joints.
  EXPECT_EQ(EndJoints(*m_rig, *traj, kTqQ), std::vector<double>(4, 0.0));
  EXPECT_FALSE(m_rig->task_manager.prog_flag);

  // The parameter file gives degrees, and millimetres for the linear joint.
  EXPECT_EQ(m_rig->robot->QuickTuneStart(Robot::kTuneTransport), Robot::kTuneNoPose);  // no parameter file
  util::helper::RobotModelHelper helper("test_arm", "");
  // The posture is converted joint by joint: 10 degrees become about 0.1745 rad, while the third
  // value, 150 mm, becomes 0.15 m because that joint is linear.
  helper.GetRobotModelCfgParam().transport_posture = {10.0, -20.0, 150.0, 30.0};
  // The robot gets the address of a local, so helper has to stay in scope for the tune started
  // next.
  m_rig->robot->SetModelHelper(&helper);
  ASSERT_EQ(m_rig->robot->QuickTuneStart(Robot::kTuneTransport), Robot::kTuneDone);
  traj = Sent().at(0);
  const std::vector<double> end = EndJoints(*m_rig, *traj, kTqQ);
  EXPECT_NEAR(end[0], 10.0 * Robot::kRadPerDeg, kEps);
  EXPECT_NEAR(end[1], -20.0 * Robot::kRadPerDeg, kEps);
  EXPECT_NEAR(end[2], 0.15, kEps);
  EXPECT_NEAR(end[3], 30.0 * Robot::kRadPerDeg, kEps);
}

// Two kinds of refusal are told apart here. Some answer with their own code; others answer
// kTuneDone although nothing was sent, so the result alone does not prove a move and the sent list
// has to be looked at as well.
TEST_F(MovesTest, QuickTuneRefusals) {
  Ready(1, kSixAxisQ);
  RobotRig& rig = *m_rig;
  struct Case {
    const char* name;
    std::function<void(RobotRig&)> set;
    int result;
  };
  // With the motion task busy, move_line_num decides the answer: 3 counts as a running program and
  // gives kTuneBusy, while -1 counts as a jog and gives kTuneDone without a move.
  const Case cases[] = {
      {"automatic mode", [](RobotRig& r) { r.task_manager.control_mode = 1; }, Robot::kTuneNotManual},
      {"torque mode", [](RobotRig& r) { r.hardware.motor_control_mode = MOTOR_CONTROL_TORQUE; },
       Robot::kTuneNotPositionMode},
      {"program runs", [](RobotRig& r) { r.motion_task.busy = true, r.planner.move_line_num = 3; }, Robot::kTuneBusy},
      {"jog runs", [](RobotRig& r) { r.motion_task.busy = true, r.planner.move_line_num = -1; }, Robot::kTuneDone},
      {"servo moving", [](RobotRig& r) { r.hardware.target_finished = false; }, Robot::kTuneDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case leaves its change behind, so all the fields that the cases touch are put back
    // first; otherwise an earlier condition could decide the result of a later case.
    rig.task_manager.control_mode = 0;
    rig.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;
    rig.motion_task.busy = false;
    rig.hardware.target_finished = true;
    c.set(rig);
    EXPECT_EQ(rig.robot->QuickTuneStart(Robot::kTuneZeros), c.result);
  }
  // The last case left the servo short of its target. Without this the motor-off check would start
  // from two conditions at once.
  rig.hardware.target_finished = true;
  SetRobotState(ROBOT_MOTOR_OFF);
  EXPECT_EQ(rig.robot->QuickTuneStart(Robot::kTuneZeros), Robot::kTuneMotorOff);
  SetRobotState(ROBOT_MOTOR_ON);
  // One check covers the five cases and the motor-off start: none of them sent a trajectory,
  // including those that answered kTuneDone.
  EXPECT_TRUE(Sent().empty());

  // Tuned poses 1 to 6 need the first tool; pose 0 does not.
  varnos::test::PutTool(5, "t5", true, kTool);
  // Tool 5 has the same frame as tool 1, so the refusal depends on the tool's number and not on
  // its geometry.
  ASSERT_TRUE(rig.robot->SetTool(5));
  EXPECT_EQ(rig.robot->QuickTuneStart(3), Robot::kTuneNotFirstTool);
  EXPECT_NE(rig.robot->QuickTuneStart(0), Robot::kTuneNotFirstTool);
  ASSERT_TRUE(rig.robot->SetTool(1));
  // Pose 0 may have started a move. Stopping it and emptying the list keeps it out of the checks
  // that follow.
  rig.robot->QuickTuneStop();
  Sent();
  // A joint outside its limits.
  rig.SetJoints({0.3, 3.2, 0.5, 0.6, 0.9, -0.2});
  EXPECT_EQ(rig.robot->QuickTuneStart(Robot::kTuneZeros), Robot::kTuneDone);
  // The last field is the joint number counted from one: joint 2 stands at 3.2 rad.
  EXPECT_EQ(rig.Alarms(), std::vector<std::string>{"50027:6:2"});
  EXPECT_TRUE(Sent().empty());
  // A tool and work object that are both fixed.
  rig.SetJoints(kSixAxisQ);
  // Tool 2 is not robot-held, and neither is work object 1, which is still selected, so the arm
  // carries neither of the two.
  ASSERT_TRUE(rig.robot->SetTool(2));
  EXPECT_EQ(rig.robot->QuickTuneStart(Robot::kTuneZeros), Robot::kTuneDone);
  EXPECT_EQ(rig.Alarms().back(), "50437:6:");
  ASSERT_TRUE(rig.robot->SetTool(1));
  // The same request works once tool 1 is back, which shows that the refusals above did not leave
  // the tune marked as running.
  EXPECT_EQ(rig.robot->QuickTuneStart(Robot::kTuneZeros), Robot::kTuneDone);
  EXPECT_TRUE(OneSent());
}

TEST_F(MovesTest, TunedPoseTurnsTheFlangeDownInPlace) {
  Ready(1, kSixAxisQ);
  ASSERT_EQ(m_rig->robot->QuickTuneStart(0), Robot::kTuneDone);
  const auto traj = OneSent();
  ASSERT_TRUE(traj);
  // An identity tool makes TcpInWorld return the flange itself, and kBase.Inverse() then brings
  // the pose from the world into the robot's base, where "down" is judged.
  const KDL::Frame identity = KDL::Frame::Identity();
  const KDL::Frame before = kBase.Inverse() * TcpInWorld(kSixAxisQ, identity);
  const KDL::Frame after = kBase.Inverse() * TcpInWorld(EndJoints(*m_rig, *traj, kSixAxisQ), identity);
  EXPECT_LT((after.p - before.p).Norm(), 1e-9);
  // Only the direction of the flange's Z axis is fixed by this check; the turn about that axis is
  // left open.
  EXPECT_LT((after.M.UnitZ() - KDL::Vector(0, 0, -1)).Norm(), 1e-9);
}

// Home orders (2, 1, 1, 3): joints 2 and 3 first, then joint 1, then joint 4, each move
// starting where the one before ends; one StartMove for the whole sequence.
TEST_F(MovesTest, HomeSequenceDrivesAxisGroupsInAscendingOrder) {
  Ready(10, kTqQ);
  HomeRecordData home;
  home.m_homeEnable = true;
  home.m_homeDataState = true;
  // Degrees, with millimetres for the third joint, as in the transport posture: 90 becomes pi/2
  // and 150 becomes 0.15.
  const double data[4] = {90.0, 0.0, 150.0, 0.0};
  const int order[4] = {2, 1, 1, 3};
  for (int i = 0; i < 4; ++i) {
    home.m_homeData[i] = data[i];
    home.m_homeOrder[i] = order[i];
  }
  ASSERT_TRUE(m_rig->SetHomeRecord(home));
  ASSERT_EQ(m_rig->robot->QuickTuneStart(Robot::kTuneHome), Robot::kTuneDone);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(m_rig->WaitStartMoves(1));
  const std::vector<double> goal = {M_PI / 2, 0.0, 0.15, 0.0};
  // Joints whose turn has not come keep their start value. From {0.3, 0.5, 0.1, -0.2} the first
  // move ends at {0.3, 0, 0.15, -0.2}, the second at {pi/2, 0, 0.15, -0.2} and the third at the
  // goal.
  const std::vector<std::vector<double>> ends = {
      {kTqQ[0], goal[1], goal[2], kTqQ[3]}, {goal[0], goal[1], goal[2], kTqQ[3]}, goal};
  std::vector<double> from = kTqQ;
  for (size_t k = 0; k < sent.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(sent[k]->GetLineNum(), Robot::kLineHomeSequence);
    const std::vector<double> end = EndJoints(*m_rig, *sent[k], from);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(end[i], ends[k][i], kEps);
    // The next trajectory is followed from the end just computed, so a gap between two moves would
    // show up in its result.
    from = end;
  }
  EXPECT_EQ(m_rig->planner.start_moves.load(), 1);
  // The flag was cleared: a second tune runs.
  EXPECT_EQ(m_rig->robot->QuickTuneStart(Robot::kTuneZeros), Robot::kTuneDone);
  EXPECT_EQ(Sent().size(), 1u);
}

// Unlike the other refusals, a home request that finds home switched off keeps the tune occupied.
// The next start then answers kTuneDone but sends nothing, until QuickTuneStop releases it.
TEST_F(MovesTest, HomeSwitchedOffKeepsTheTuneBusyUntilStopped) {
  Ready(10, kTqQ);
  HomeRecordData home;
  home.m_homeEnable = false;
  ASSERT_TRUE(m_rig->SetHomeRecord(home));
  LogCapture log;
  EXPECT_EQ(m_rig->robot->QuickTuneStart(Robot::kTuneHome), Robot::kTuneHomeOff);
  EXPECT_EQ(log.Count(google::GLOG_INFO, "Home Status: OFF"), 1);
  EXPECT_EQ(m_rig->robot->QuickTuneStart(Robot::kTuneZeros), Robot::kTuneDone);
  EXPECT_TRUE(Sent().empty());
  m_rig->robot->QuickTuneStop();
  EXPECT_TRUE(m_rig->WaitStopMoves(1));
  // Home is now enabled, but m_homeDataState is not set here. The result code is the same as
  // before; only the log text, "state" in place of "Status", tells the two causes apart.
  home.m_homeEnable = true;
  ASSERT_TRUE(m_rig->SetHomeRecord(home));
  EXPECT_EQ(m_rig->robot->QuickTuneStart(Robot::kTuneHome), Robot::kTuneHomeOff);
  EXPECT_EQ(log.Count(google::GLOG_INFO, "Home state: OFF"), 1);
  // This second refusal has to be released too before the zeros tune can send its trajectory.
  m_rig->robot->QuickTuneStop();
  EXPECT_EQ(m_rig->robot->QuickTuneStart(Robot::kTuneZeros), Robot::kTuneDone);
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(MovesTest, ReturnToZeroFromTheMeasuredPosition) {
  Ready(1, kSixAxisQ);
  RobotRig& rig = *m_rig;
  rig.motion_task.busy = true;
  {
    // The capture lives in its own block, so it counts messages of the refused call alone.
    LogCapture log;
    EXPECT_FALSE(rig.robot->RobBodyReturnToZero());
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "Mu busy, can't return to zero"), 1);
  }
  rig.motion_task.busy = false;
  ASSERT_TRUE(rig.robot->RobBodyReturnToZero());
  auto traj = OneSent();
  ASSERT_TRUE(traj);
  EXPECT_EQ(traj->GetLineNum(), Robot::kLineGenerated);
  EXPECT_EQ(traj->m_desc.expected_speed.joint_speed_ratio, 0.1);
  EXPECT_EQ(traj->m_desc.expected_speed.ori_speed, 0.0);
  EXPECT_EQ(EndJoints(rig, *traj, kSixAxisQ), std::vector<double>(6, 0.0));

  // Never from a position that was not measured.
  Ready(1, {0.1, 0.2});
  EXPECT_FALSE(m_rig->robot->RobBodyReturnToZero());
  EXPECT_TRUE(Sent().empty());

  // On a track the arm goes to zero and the track stays.
  std::vector<double> q = kSixAxisQ;
  // The track value goes last, the order that SetJoints, EndJoints and TcpInWorld share.
  q.push_back(0.8);
  Ready(1, q, true);
  ASSERT_TRUE(m_rig->robot->RobBodyReturnToZero());
  traj = OneSent();
  ASSERT_TRUE(traj);
  std::vector<double> zero(6, 0.0);
  zero.push_back(0.8);
  const std::vector<double> end = EndJoints(*m_rig, *traj, q);
  for (size_t i = 0; i < zero.size(); ++i) EXPECT_NEAR(end[i], zero[i], kEps) << i;
}

#ifndef VARNOS_SIX_AXIS
// For this type the fourth axis travels beside the joint array: the trajectory takes three joints
// plus a separate start value and output for the fourth, which EndJoints does not handle.
TEST_F(MovesTest, ReturnToZeroTakesTheFourthAxisAlong) {
  Ready(12, {0.2, 0.4, -0.3, 0.7});
  ASSERT_TRUE(m_rig->robot->RobBodyReturnToZero());
  const auto traj = OneSent();
  ASSERT_TRUE(traj);
  std::vector<KDL::JntArray> seed{Jnt({0.2, 0.4, -0.3})}, out{KDL::JntArray(3)};
  // Starts away from zero, so an output that is not written fails the check below.
  double fourth = 1.0;
  ASSERT_TRUE(traj->GetJointAngle(traj->GetEndS(), seed, out, 0.7, fourth));
  EXPECT_NEAR(fourth, 0.0, kEps);
  for (unsigned i = 0; i < 3; ++i) EXPECT_NEAR(out[0](i), 0.0, kEps);
}
#endif

TEST_F(MovesTest, CartesianOffsetMovesTheTcpByTheGivenAmount) {
  Ready(1, kSixAxisQ);
  RobotRig& rig = *m_rig;
  const KDL::Frame start = TcpInWorld(kSixAxisQ);
  boost::shared_ptr<Planning::TrajectoryNew> traj;
  // The arguments after the frame are the axis (2 is Z), the kind of offset (0 shifts, 1 turns),
  // the amount and the speed: here 0.01 m along the base's Z axis at 0.2.
  ASSERT_TRUE(rig.robot->GetCartesianOffsetTrajectory(Robot::kFrameBase, 2, 0, 0.01, 0.2, traj));
  ASSERT_TRUE(traj);
  EXPECT_EQ(traj->GetLineNum(), Robot::kLineOffsetMove);
  EXPECT_EQ(traj->m_desc.expected_speed.tcp_speed, 0.2);
  EXPECT_EQ(traj->m_desc.expected_speed.ori_speed, 0.2);
  EXPECT_EQ(traj->m_desc.expected_speed.joint_speed_ratio, 0.0);
  EXPECT_TRUE(Sent().empty());  // the caller writes it
  const KDL::Frame end = TcpInWorld(EndJoints(rig, *traj, kSixAxisQ));
  // The shift is given in the base frame, so it is turned by kBase.M before it is added to the
  // world position. kBase turns about Z only, which leaves (0, 0, 0.01) as it is.
  EXPECT_LT((end.p - (start.p + kBase.M * KDL::Vector(0, 0, 0.01))).Norm(), 1e-8);
  EXPECT_TRUE(KDL::Equal(end.M, start.M, 1e-8));

  KDL::JntArray q = Jnt(kSixAxisQ);
  KDL::Frame a, b;
  ASSERT_TRUE(rig.robot->GetCartesianOffsetDestination(q, Robot::kFrameTool, 0, 0, 0.0, a, b));
  EXPECT_TRUE(KDL::Equal(a, b, 1e-12));
  // An unknown axis is not an error for this method: it returns true with the destination equal to
  // the start.
  ASSERT_TRUE(rig.robot->GetCartesianOffsetDestination(q, Robot::kFrameTool, 5, 0, 0.3, a, b));  // no such axis
  EXPECT_TRUE(KDL::Equal(a, b, 1e-12));
  // A rotation about the tool's own Z axis keeps the TCP.
  ASSERT_TRUE(rig.robot->GetCartesianOffsetDestination(q, Robot::kFrameTool, 2, 1, 0.2, a, b));
  EXPECT_LT((a.p - b.p).Norm(), 1e-12);
  // An offset in the tool frame multiplies on the right of the start orientation; one in a fixed
  // frame would go on the left.
  EXPECT_TRUE(KDL::Equal(a.M * KDL::Rotation::RotZ(0.2), b.M, 1e-12));

  // Values from the client that cannot be a move, and a joint beyond its limit.
  EXPECT_FALSE(rig.robot->GetCartesianOffsetTrajectory(Robot::kFrameBase, 2, 0, NAN, 0.2, traj));
  EXPECT_FALSE(rig.robot->GetCartesianOffsetTrajectory(Robot::kFrameBase, 2, 0, 0.01, 0.0, traj));
  EXPECT_FALSE(rig.robot->GetCartesianOffsetTrajectory(Robot::kFrameBase, 2, 0, 0.01, INFINITY, traj));
  rig.SetJoints({0.3, -0.4, 0.5, 0.6, 0.9, 3.1});
  EXPECT_FALSE(rig.robot->GetCartesianOffsetTrajectory(Robot::kFrameBase, 2, 0, 0.01, 0.2, traj));
  EXPECT_EQ(rig.Alarms(), std::vector<std::string>{"50027:6:6"});
  EXPECT_EQ(traj->GetLineNum(), Robot::kLineOffsetMove);  // the earlier one, untouched
}

// Followed to its end before anything moves: an offset out of the arm's reach, or one that
// would end with a joint beyond its range, is refused without a trajectory or an alarm.
TEST_F(MovesTest, OffsetsOutOfReachOrBeyondTheJointRangeAreRefused) {
  const std::vector<double> near_limit = {0.3, -0.4, 0.5, 0.6, 0.9, 2.95};  // joint 6 0.05 inside 3 rad
  Ready(1, near_limit);
  RobotRig& rig = *m_rig;
  boost::shared_ptr<Planning::TrajectoryNew> traj;
  // The second height checks that an absurdly large value is refused in the same way as one a few
  // metres out of reach.
  for (double up : {5.0, 1e6}) {
    SCOPED_TRACE(up);
    EXPECT_FALSE(rig.robot->GetCartesianOffsetTrajectory(Robot::kFrameBase, 2, 0, up, 0.2, traj));
    EXPECT_FALSE(traj);
  }
  // Turning the tool about its Z axis turns joint 6 with it: past the limit one way, away
  // from it the other.
  EXPECT_FALSE(rig.robot->GetCartesianOffsetTrajectory(Robot::kFrameTool, 2, 1, 0.2, 0.2, traj));
  EXPECT_FALSE(traj);
  ASSERT_TRUE(rig.robot->GetCartesianOffsetTrajectory(Robot::kFrameTool, 2, 1, -0.2, 0.2, traj));
  // kTool tilts its Z axis 0.3 rad away from the flange's, so the end is not simply 2.95 - 0.2 and
  // only the direction of travel is checked.
  EXPECT_LT(EndJoints(rig, *traj, near_limit)[5], 2.95);
  EXPECT_TRUE(rig.Alarms().empty());
  EXPECT_TRUE(Sent().empty());
}

TEST_F(MovesTest, OffsetMoveOfAHeldWorkObjectTurnsItAboutItsOrigin) {
  Ready(1, kSixAxisQ);
  ASSERT_TRUE(m_rig->robot->SetTool(2));
  ASSERT_TRUE(m_rig->robot->SetWobj(3));
  KDL::JntArray q = Jnt(kSixAxisQ);
  KDL::Frame start, dest;
  ASSERT_TRUE(m_rig->robot->GetCartesianOffsetDestination(q, Robot::kFrameWorld, 2, 1, 0.1, start, dest));
  // These two frames repeat tool 2 and work object 3 from PutTeachData and have to be changed
  // together with them.
  const KDL::Frame fixed_tool(KDL::Rotation::RotY(M_PI / 2), KDL::Vector(0.9, 0.1, 0.4));
  const KDL::Frame held(KDL::Rotation::RotX(0.3), KDL::Vector(0.0, 0.02, 0.08));
  const KDL::Frame before = TcpInWorld(kSixAxisQ, held);
  // The destination is the fixed tool's pose seen from the held object, so inverting it and
  // multiplying by the tool's world pose gives the object's pose in the world.
  const KDL::Frame after = fixed_tool * dest.Inverse();
  EXPECT_LT((after.p - before.p).Norm(), 1e-12);  // its origin stays
  EXPECT_TRUE(KDL::Equal(after.M, kBase.M * KDL::Rotation::RotZ(0.1) * kBase.M.Inverse() * before.M, 1e-12));
}

}  // namespace
}  // namespace s17
