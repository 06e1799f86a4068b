// Jogging: refusals, the jog flag, joint steps, Cartesian steps in each reference frame,
// the planar arm's check, soft limits, the track and the box limit.
#include <unistd.h>

#include <functional>

#include "motion_fixture.h"
#include "planning/path.h"
#include "planning/track_path.h"

namespace s17 {
namespace {

constexpr double kOneDegree = 0.017453292519943295;  // 200 steps of 0.005 degree
constexpr double kOneMm = 0.001;                       // 200 steps of 0.005 mm
constexpr double kEps = 1e-9;

// The six values are non-zero and differ in size, so a joint that is reset to zero or takes
// another joint's value shows up in the comparisons.
const std::vector<double> kSixAxisQ = {0.3, -0.4, 0.5, 0.6, 0.9, -0.2};

// One eps serves both parts: metres for the distance between the origins, and plain numbers for
// the nine rotation matrix elements, which for a small turn change by about its angle in radians.
void ExpectSameFrame(const KDL::Frame& a, const KDL::Frame& b, double eps) {
  EXPECT_LT((a.p - b.p).Norm(), eps) << "position";
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.M(i, k), b.M(i, k), eps);
}

using JogTest = ManualMoveTest;

// Several refusals return 0, the same as an accepted jog, so the return value alone proves little.
// The warning text tells which check answered, and the jog flag tells that nothing started.
TEST_F(JogTest, RefusalsComeInOrderAndMoveNothing) {
  Ready(1, kSixAxisQ);
  struct Case {
    const char* name;
    std::function<void(RobotRig&)> set;
    int result;
    const char* log;
  };
  // The two busy cases differ in the sign of the line number: 12 gives kJogBusy, while -4, the
  // line number of a collision roll-back, gives 0 with another warning.
  const Case cases[] = {
      {"automatic mode", [](RobotRig& r) { r.task_manager.control_mode = 1; }, Robot::kJogNotManual,
       "Can't JOG without manual mode"},
      {"torque mode", [](RobotRig& r) { r.hardware.motor_control_mode = MOTOR_CONTROL_TORQUE; },
       Robot::kJogNotPositionMode, "Can't JOG without postion motor mode"},
      {"program runs", [](RobotRig& r) { r.motion_task.busy = true, r.planner.move_line_num = 12; }, Robot::kJogBusy,
       "JOG failed, robot in running state"},
      {"roll-back runs", [](RobotRig& r) { r.motion_task.busy = true, r.planner.move_line_num = -4; }, 0,
       "Cancle JOG action, collision triggered"},
      {"hardware busy", [](RobotRig& r) { r.hardware.rcv_pos_cmd_flag = true; }, 0,
       "Cancle JOG action, hardware layer is dealing pos command"},
      {"servo moving", [](RobotRig& r) { r.hardware.target_finished = false; }, 0,
       "Cancle JOG action, servo not reached target"},
      {"error alarm", [](RobotRig& r) { r.monitor.error_alarm = true; }, 0, "Cancel JOG action, robot in error state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RobotRig& rig = *m_rig;
    // Put back the conditions the previous cases spoiled before spoiling the next one. Otherwise
    // an earlier check could answer in place of the one under test.
    rig.task_manager.control_mode = 0;
    rig.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;
    rig.motion_task.busy = false;
    rig.hardware.rcv_pos_cmd_flag = false;
    rig.hardware.target_finished = true;
    rig.monitor.error_alarm = false;
    c.set(rig);
    LogCapture log;
    EXPECT_EQ(rig.robot->JogStart(DIRECTION_POSITIVE, 2), c.result);
    EXPECT_EQ(log.Count(google::GLOG_WARNING, c.log), 1);
    EXPECT_FALSE(JogFlag());
  }
  // The last case leaves the alarm set. It is cleared here so that the motor state is the reason
  // for the next refusal.
  m_rig->monitor.error_alarm = false;
  SetRobotState(ROBOT_MOTOR_OFF);
  EXPECT_EQ(m_rig->robot->JogStart(DIRECTION_POSITIVE, 2), Robot::kJogMotorOff);
  SetRobotState(ROBOT_MOTOR_ON);
  LogCapture log;
  EXPECT_EQ(m_rig->robot->JogStart(DIRECTION_POSITIVE, 7), 0);  // six joints, no track
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Cancle JOG action, axis overlimit"), 1);
  // Checked once for all the attempts above: no trajectory, no StartMove, and the program flag
  // still true. An accepted jog clears that flag, as the next test shows.
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(m_rig->planner.start_moves.load(), 0);
  EXPECT_TRUE(m_rig->task_manager.prog_flag);
}

TEST_F(JogTest, FlagHoldsFromAcceptanceUntilJogStop) {
  Ready(1, kSixAxisQ);
  RobotRig& rig = *m_rig;
  // The look-ahead has to run before the jog, because the test later watches JogStop bring it to a
  // halt.
  ASSERT_TRUE(rig.lookahead.start());
  // A stationary tool with a fixed work object: refused by an alarm, but the jog counts
  // as started.
  ASSERT_TRUE(rig.robot->SetTool(2));
  EXPECT_EQ(rig.robot->JogStart(DIRECTION_POSITIVE, 2), 0);
  // The refusal shows up in the alarm list alone: the call returns 0 and the flag below is set,
  // yet no trajectory goes out.
  EXPECT_EQ(rig.Alarms(), std::vector<std::string>{"50437:6:"});
  EXPECT_TRUE(JogFlag());
  EXPECT_FALSE(rig.task_manager.prog_flag);
  // With a valid pair again, the flag left by the first call is what stops the second one.
  ASSERT_TRUE(rig.robot->SetTool(1));
  {
    LogCapture log;
    EXPECT_EQ(rig.robot->JogStart(DIRECTION_POSITIVE, 2), 0);
    EXPECT_EQ(log.Count(google::GLOG_WARNING, "Cancel JOG action, this action already in process.."), 1);
  }
  EXPECT_TRUE(Sent().empty());
  // JogStop ends the jog although no trajectory was ever sent, and it still issues one StopMove.
  rig.robot->JogStop();
  EXPECT_FALSE(JogFlag());
  EXPECT_TRUE(rig.WaitStopMoves(1));
  // The look-ahead stops on its own time, so poll in 1 ms sleeps for about 10 s at most instead of
  // checking once.
  for (int i = 0; i < 10000 && rig.lookahead.isRunning(); ++i) usleep(1000);
  EXPECT_FALSE(rig.lookahead.isRunning());
  LogCapture log;
  rig.robot->JogStop();
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Cancle JOG stop action, no JOG action in process"), 1);
  // Accepted now: one trajectory and one StartMove.
  EXPECT_EQ(rig.robot->JogStart(DIRECTION_POSITIVE, 2), 0);
  ASSERT_TRUE(OneSent());
}

TEST_F(JogTest, JointStepsAndContinuousJogsMoveOnlyTheJoggedJoint) {
  struct Case {
    int type;
    int axis;
    Direction direction;
    int step;
    double delta;  // change of the jogged joint; with step -1 its target
  };
  // A step count of 1 on a rotary joint is 0.005 degree, or 8.7266e-05 rad. With -1 the jog is
  // continuous and its end is an absolute far target: joint 5 starts at 0.9 and ends at 1000, not
  // at 1000.9.
  const Case cases[] = {
      {1, 2, DIRECTION_POSITIVE, 200, kOneDegree},
      {1, 6, DIRECTION_NEGATIVE, 200, -kOneDegree},
      {1, 3, DIRECTION_NEGATIVE, 1, -8.726646259971648e-05},
      {10, 3, DIRECTION_POSITIVE, 200, kOneMm},  // the linear joint steps in millimetres
      {10, 4, DIRECTION_POSITIVE, 200, kOneDegree},
      {1, 5, DIRECTION_POSITIVE, -1, 1000.0},
      {11, 1, DIRECTION_NEGATIVE, -1, -1000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " axis " + std::to_string(c.axis));
    std::vector<double> q = c.type == 1 ? kSixAxisQ : c.type == 10 ? std::vector<double>{0.3, 0.5, 0.1, -0.2}
                                                                   : std::vector<double>{0.2, 0.4, -0.3};
    // No JogStop closes a case, so the next one relies on Ready for a start without a jog in
    // process.
    Ready(c.type, q);
    m_rig->motion_task.step_override = c.step;
    ASSERT_EQ(m_rig->robot->JogStart(c.direction, c.axis), 0);
    const auto traj = OneSent();
    ASSERT_TRUE(traj);
    EXPECT_EQ(traj->GetLineNum(), Robot::kLineGenerated);
    EXPECT_EQ(traj->m_desc.traj_type, 1);
    const std::vector<double> end = EndJoints(*m_rig, *traj, q);
    for (unsigned i = 0; i < q.size(); ++i) {
      const bool jogged = i == static_cast<unsigned>(c.axis - 1);
      // Axes count from 1 and joints from 0. For axis 2 with 200 steps, index 1 must go from -0.4
      // to about -0.38255, and the other five must keep their start values.
      const double want = jogged ? (c.step == -1 ? c.delta : q[i] + c.delta) : q[i];
      EXPECT_NEAR(end[i], want, kEps) << "joint " << i + 1;
    }
    EXPECT_TRUE(JogFlag());
    EXPECT_FALSE(m_rig->task_manager.prog_flag);
  }
}

// The TCP moves 1 mm along, or turns 1 degree about, an axis of the chosen frame.
TEST_F(JogTest, CartesianStepsMoveTheTcpInTheChosenFrame) {
  Ready(1, kSixAxisQ);
  const KDL::Frame start = TcpInWorld(kSixAxisQ);
  KDL::Frame flange_tool = start;  // tool axes in the world
  // Rotations are enough here, since a step is relative: the frame gives the direction of the
  // axes, and its origin has no part in the result. The work object's axes are those of the user
  // frame times the work object frame.
  const std::pair<int, KDL::Rotation> frames[] = {{Robot::kFrameWorld, KDL::Rotation::Identity()},
                                                  {Robot::kFrameBase, kBase.M},
                                                  {Robot::kFrameTool, flange_tool.M},
                                                  {Robot::kFrameWobj, (kUser * kWobj).M}};
  m_rig->motion_task.axis_mode = AXIS_MODE_CARTESIAN;
  for (const auto& f : frames) {
    for (int axis : {1, 3, 4, 6}) {
      SCOPED_TRACE("frame " + std::to_string(f.first) + " axis " + std::to_string(axis));
      m_rig->robot->SetFrameForJog(f.first);
      ASSERT_EQ(m_rig->robot->JogStart(DIRECTION_POSITIVE, axis), 0);
      const auto sent = Sent();
      ASSERT_EQ(sent.size(), 1u);
      // Without this the next JogStart would be turned away as already in process.
      m_rig->robot->JogStop();
      EXPECT_EQ(sent[0]->m_desc.traj_type, 0);
      KDL::Frame want = start;
      const KDL::Rotation& axes = f.second;
      // Axes 1 to 3 translate. For axis 3 the step is (0, 0, 0.001) in the chosen frame, and the
      // frame's rotation turns it into a world displacement.
      if (axis <= 3) {
        KDL::Vector e;
        e(axis - 1) = kOneMm;
        want.p = start.p + axes * e;
      } else {
        const KDL::Rotation turn = axis == 4 ? KDL::Rotation::RotX(kOneDegree) : KDL::Rotation::RotZ(kOneDegree);
        // The turn is given about an axis of the chosen frame, so it is carried into the world by
        // axes * turn * axes.Inverse() and applied from the left. For the tool frame axes equals
        // start.M, and this reduces to start.M * turn. The position stays as it was, so the TCP is
        // the centre of the turn.
        want.M = axes * turn * axes.Inverse() * start.M;
      }
      // The path ends at the destination in the work object; the arm's joints reach it.
      Planning::Path* path = sent[0]->GetPath();
      ASSERT_NE(path, nullptr);
      ExpectSameFrame((kUser * kWobj) * path->Pos(sent[0]->GetPathLength()), want, kEps);
      // This checks the same destination by way of the joints and forward kinematics, with a
      // tolerance ten times wider than for the path itself.
      ExpectSameFrame(TcpInWorld(EndJoints(*m_rig, *sent[0], kSixAxisQ)), want, 1e-8);
    }
  }
  // Convention 1 turns about Z for axis 4; an unknown convention builds nothing.
  m_rig->robot->SetFrameForJog(Robot::kFrameWorld);
  m_rig->controller.euler_type = 1;
  ASSERT_EQ(m_rig->robot->JogStart(DIRECTION_POSITIVE, 4), 0);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  m_rig->robot->JogStop();
  const KDL::Frame end = TcpInWorld(EndJoints(*m_rig, *sent[0], kSixAxisQ));
  ExpectSameFrame(end, KDL::Frame(KDL::Rotation::RotZ(kOneDegree) * start.M, start.p), 1e-8);
  m_rig->controller.euler_type = 2;
  // The result is 0 even though nothing is built, so the empty list below is the real check.
  EXPECT_EQ(m_rig->robot->JogStart(DIRECTION_POSITIVE, 4), 0);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(JogTest, HeldWorkObjectTurnsAboutTheFixedTcp) {
  Ready(1, kSixAxisQ);
  ASSERT_TRUE(m_rig->robot->SetTool(2));
  ASSERT_TRUE(m_rig->robot->SetWobj(3));
  m_rig->motion_task.axis_mode = AXIS_MODE_CARTESIAN;
  m_rig->robot->SetFrameForJog(Robot::kFrameWorld);
  KDL::JntArray q = Jnt(kSixAxisQ);
  KDL::Frame start, dest;
  // Called directly, without JogStart, to get the start and the destination as poses of the TCP in
  // the work object.
  ASSERT_TRUE(m_rig->robot->GetCatesianDestination(q, DIRECTION_POSITIVE, 6, start, dest));
  EXPECT_LT((dest.p - start.p).Norm(), kEps);  // the TCP stays where it is in the work object
  // The held work object turns by one degree about the world Z axis.
  const KDL::Frame fixed_tool(KDL::Rotation::RotY(M_PI / 2), KDL::Vector(0.9, 0.1, 0.4));
  const KDL::Frame held(KDL::Rotation::RotX(0.3), KDL::Vector(0.0, 0.02, 0.08));
  // Passing the held frame in place of a tool gives the pose of the work object in the world.
  const KDL::Frame wobj_before = TcpInWorld(kSixAxisQ, held);
  // The fixed tool equals the work object pose times dest, so the work object pose after the step
  // is the fixed tool times the inverse of dest.
  const KDL::Frame wobj_after = fixed_tool * dest.Inverse();
  const KDL::Rotation turn = wobj_after.M * wobj_before.M.Inverse();
  KDL::Vector axis;
  // GetRotAngle gives an angle that is not negative and puts the sense of the turn into the axis.
  // A jog the wrong way would pass this line and fail the next with z at -1.
  EXPECT_NEAR(turn.GetRotAngle(axis), kOneDegree, 1e-12);
  EXPECT_NEAR(axis.z(), 1.0, 1e-9);
}

TEST_F(JogTest, ThreeJointArmsJogOnlyInTheirPlane) {
  Ready(11, {0.2, 0.4, -0.3});
  m_rig->motion_task.axis_mode = AXIS_MODE_CARTESIAN;
  m_rig->robot->SetFrameForJog(Robot::kFrameBase);
  {
    LogCapture log;
    EXPECT_EQ(m_rig->robot->JogStart(DIRECTION_POSITIVE, 2), 0);  // along base Y: out of the plane
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "This JOG direction is unreachable for QLB3/QLB4"), 1);
  }
  EXPECT_EQ(m_rig->Alarms(), std::vector<std::string>{"50050:6:"});
  EXPECT_TRUE(Sent().empty());
  // A jog refused by an alarm can still count as started, as with the stationary tool above, so it
  // is stopped before the next start.
  m_rig->robot->JogStop();
  EXPECT_EQ(m_rig->robot->JogStart(DIRECTION_POSITIVE, 1), 0);  // along base X: in the plane
  const auto traj = OneSent();
  ASSERT_TRUE(traj);
  const std::vector<double> end = EndJoints(*m_rig, *traj, {0.2, 0.4, -0.3});
  const KDL::Frame a = TcpInWorld({0.2, 0.4, -0.3}), b = TcpInWorld(end);
  // The length of the move and its share along base X are both 1 mm, which together leave no room
  // for sideways motion.
  EXPECT_NEAR((b.p - a.p).Norm(), kOneMm, 1e-9);
  EXPECT_NEAR(KDL::dot(kBase.M.UnitX(), b.p - a.p), kOneMm, 1e-9);

  // A four-joint SCARA arm moves freely in Y.
  Ready(9, {0.05, 0.4, 0.6, -0.3});
  m_rig->motion_task.axis_mode = AXIS_MODE_CARTESIAN;
  m_rig->robot->SetFrameForJog(Robot::kFrameBase);
  EXPECT_EQ(m_rig->robot->JogStart(DIRECTION_POSITIVE, 2), 0);
  EXPECT_TRUE(OneSent());
}

TEST_F(JogTest, SoftLimitsWidenedByTheJogMargin) {
  const double hi = varnos::test::kRigJointLimit;
  // Joint 2 stands 0.005 rad past its limit and may still jog, while 0.02 rad is refused below, so
  // the margin lies between the two.
  Ready(1, {0.3, hi + 0.005, 0.5, 0.6, 0.9, -0.2});
  EXPECT_EQ(m_rig->robot->JogStart(DIRECTION_NEGATIVE, 2), 0);
  EXPECT_TRUE(OneSent());
  m_rig->robot->JogStop();
  m_rig->SetJoints({0.3, hi + 0.02, 0.5, 0.6, 0.9, -0.2});
  // A one-degree step back would end about 0.0025 rad past the limit, less than the overshoot
  // accepted above. It is the starting position that is refused, even though the jog leads back
  // into range.
  EXPECT_EQ(m_rig->robot->JogStart(DIRECTION_NEGATIVE, 2), 0);
  // The last field of this alarm is the number of the axis, here 2, and 7 for the track below.
  EXPECT_EQ(m_rig->Alarms(), std::vector<std::string>{"50027:6:2"});
  EXPECT_TRUE(Sent().empty());
  m_rig->robot->JogStop();
  // Same joints as in the refused attempt, so the switch alone makes the difference.
  m_rig->task_manager.soft_limit_on = false;
  EXPECT_EQ(m_rig->robot->JogStart(DIRECTION_NEGATIVE, 2), 0);
  EXPECT_EQ(Sent().size(), 1u);
  m_rig->robot->JogStop();

  m_rig->task_manager.soft_limit_on = true;
  Ready(1, {0.3, 0.2, 0.5, 0.6, 0.9, -0.2, 2.5}, true);  // the track beyond its 2 m
  EXPECT_EQ(m_rig->robot->JogStart(DIRECTION_NEGATIVE, 7), 0);
  EXPECT_EQ(m_rig->Alarms(), std::vector<std::string>{"50027:6:7"});
#ifndef VARNOS_SIX_AXIS
  // The fourth axis of a type-12 arm has limits of its own.
  Ready(12, {0.2, 0.4, -0.3, varnos::test::kRigFourthAxisLimit + 0.02});
  EXPECT_EQ(m_rig->robot->JogStart(DIRECTION_NEGATIVE, 4), 0);
  EXPECT_EQ(m_rig->Alarms(), std::vector<std::string>{"50027:6:4"});
  Ready(12, {0.2, 0.4, -0.3, 0.5});
  EXPECT_EQ(m_rig->robot->JogStart(DIRECTION_POSITIVE, 4), 0);
  const auto traj = OneSent();
  ASSERT_TRUE(traj);
  // The arm's joint arrays hold three values for this type. The fourth axis travels apart from
  // them, with its own start value and its own output.
  std::vector<KDL::JntArray> seed{Jnt({0.2, 0.4, -0.3})}, out{KDL::JntArray(3)};
  double fourth = 0.0;
  ASSERT_TRUE(traj->GetJointAngle(traj->GetEndS(), seed, out, 0.5, fourth));
  EXPECT_NEAR(fourth, 0.5 + kOneDegree, kEps);
  m_rig->robot->JogStop();
  m_rig->motion_task.axis_mode = AXIS_MODE_CARTESIAN;
  EXPECT_EQ(m_rig->robot->JogStart(DIRECTION_POSITIVE, 7), 0);  // no seventh Cartesian axis
  EXPECT_TRUE(Sent().empty());
  // Unlike a refusal by an alarm, this one leaves no jog in process.
  EXPECT_FALSE(JogFlag());
#endif
}

TEST_F(JogTest, TrackJogsAsAJointOrUnderAStillTcp) {
  // The seventh value is the track position in metres.
  const std::vector<double> q = {0.3, -0.4, 0.5, 0.6, 0.9, -0.2, 0.4};
  Ready(1, q, true);
  m_rig->motion_task.axis_mode = AXIS_MODE_CARTESIAN;
  // Base frame: the track alone, as a joint.
  m_rig->robot->SetFrameForJog(Robot::kFrameBase);
  ASSERT_EQ(m_rig->robot->JogStart(DIRECTION_POSITIVE, 7), 0);
  auto traj = OneSent();
  ASSERT_TRUE(traj);
  std::vector<double> end = EndJoints(*m_rig, *traj, q);
  EXPECT_NEAR(end[6], 0.4 + kOneMm, kEps);
  // As a joint jog the arm keeps its joints, so the TCP rides along with the track.
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(end[i], q[i], kEps);
  m_rig->robot->JogStop();
  // World frame: the track moves and the TCP keeps its place.
  m_rig->robot->SetFrameForJog(Robot::kFrameWorld);
  ASSERT_EQ(m_rig->robot->JogStart(DIRECTION_NEGATIVE, 7), 0);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  Planning::TrackPath* track = sent[0]->GetTrackPath();
  ASSERT_NE(track, nullptr);
  EXPECT_NEAR(track->m_start_value, 0.4, kEps);
  EXPECT_NEAR(track->m_end_value, 0.4 - kOneMm, kEps);
  Planning::Path* path = sent[0]->GetPath();
  // Equal poses at both ends of the path while the track travels 1 mm: the arm has to make up for
  // the track.
  ExpectSameFrame(path->Pos(0.0), path->Pos(path->m_path_length), kEps);
  // The pose held must also be the one the TCP has now, which equal ends alone would not show.
  ExpectSameFrame((kUser * kWobj) * path->Pos(0.0), TcpInWorld(q), kEps);
}

TEST_F(JogTest, BoxLimitGoesToTheLookahead) {
  Ready(1, kSixAxisQ);
  m_rig->robot->SetBoxLimit(-0.5, 0.5, -0.4, 0.4, 0.0, 1.2);
  m_rig->robot->ClearBoxLimit();
  // The box and its reset arrive at the look-ahead asynchronously. The reset is sent last, so the
  // test waits for its count before it looks at the box.
  for (int i = 0; i < 10000 && m_rig->lookahead.box_resets.load() == 0; ++i) usleep(1000);
  EXPECT_EQ(m_rig->lookahead.box_resets.load(), 1);
  // The box is filled by another thread, so it is read under the look-ahead's mutex.
  std::lock_guard<std::mutex> lock(m_rig->lookahead.mutex);
  EXPECT_EQ(m_rig->lookahead.box, (std::vector<double>{-0.5, 0.5, -0.4, 0.4, 0.0, 1.2}));
}

}  // namespace
}  // namespace s17
