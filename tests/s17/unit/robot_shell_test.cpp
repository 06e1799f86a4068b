// The robot unit's shell: construction, selection state, attributes, peer bindings and the
// small operations.
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <rtt/Attribute.hpp>

#include "support/log_capture.h"
#include "support/robot_rig.h"

namespace {

using varnos::test::LogCapture;
using varnos::test::PutTool;
using varnos::test::PutWobj;
using varnos::test::PutUserFrame;
using varnos::test::RobotRig;

// Has to run before a rig is built, because the robot picks its tool and work object from these
// records during construction. Number 1 is the record it falls back on.
void PutDefaultTeachData() {
  PutTool(1, "tool0", true, KDL::Frame::Identity());
  PutTool(2, "gripper", true, KDL::Frame(KDL::Vector(0, 0, 0.1)));
  PutUserFrame(1, "workbench0", KDL::Frame::Identity());
  PutWobj(1, "wobj0", false, KDL::Frame::Identity(), 1);
}

// Each case starts from empty teach data, whatever an earlier case of the process put.
class RobotShell : public ::testing::Test {
 protected:
  void SetUp() override { varnos::test::ClearTeachTables(); }
};

// Reads a value by its published name, so the tests see the same state as other components do.
int Attribute(Robot& robot, const char* name) {
  RTT::Attribute<int> a = robot.getAttribute(name);
  return a.get();
}

TEST_F(RobotShell, ConstructionSelectsKnownTeachDataAndStartsMotorOff) {
  PutDefaultTeachData();
  RobotRig rig(1);
  // The stored selections are set before Build, since the constructor reads them. Build(false)
  // leaves configure() to the test.
  rig.SetIntVariable("TOOL_ID", 2);
  rig.SetIntVariable("WOBJ_ID", 7);  // unknown: the first work object
  rig.SetIntVariable("COORDINATE_SYSTEM_TYPE", 3);
  rig.Build(false);
  Robot& robot = *rig.robot;
  EXPECT_EQ(Attribute(robot, "tool_id"), 2);
  EXPECT_EQ(robot.GetCurrentToolName(), "gripper");
  EXPECT_EQ(Attribute(robot, "wobj_id"), 1);
  EXPECT_EQ(robot.GetCurrentWobjName(), "wobj0");
  EXPECT_EQ(Attribute(robot, "jog_ref_frame_type"), 3);
  EXPECT_EQ(Attribute(robot, "display_ref_frame_type"), 0);
  EXPECT_EQ(Attribute(robot, "axis_num"), 6);
  EXPECT_EQ(robot.GetRobStateStringify(), "MOTOR_OFF");
  EXPECT_TRUE(robot.IsRobotStopped());
  EXPECT_EQ(robot.GetMecUnitType(), 0);

  RTT::Attribute<int> state = robot.getAttribute("robot_state");
  // ERROR stands last because it cannot be left again; placed earlier, it would block the states
  // after it. The numbers 6 and -1 have no text and give an empty string.
  const std::pair<int, const char*> texts[] = {{0, "INIT"}, {2, "MOTOR_ON"}, {6, ""}, {-1, ""}, {5, "ERROR"}};
  for (const auto& t : texts) {
    state.set(t.first);
    EXPECT_EQ(robot.GetRobStateStringify(), t.second) << t.first;
  }
  // The fault state is left by a restart only: whatever is written after it, it stays.
  for (int other : {1, 2, 4, 0}) {
    state.set(other);
    EXPECT_EQ(state.get(), 5) << other;
  }
}

// Only the tool table is empty. The fallback to the first record has nothing to take, so the
// number becomes -1, while the work object is still selected without an error.
TEST_F(RobotShell, EmptyToolTableLeavesNoToolAndSaysSo) {
  PutUserFrame(1, "workbench0", KDL::Frame::Identity());
  PutWobj(1, "wobj0", false, KDL::Frame::Identity(), 1);
  LogCapture log;
  RobotRig rig(11);
  rig.SetIntVariable("TOOL_ID", 1);
  rig.Build(false);
  EXPECT_EQ(Attribute(*rig.robot, "tool_id"), -1);
  EXPECT_TRUE(rig.robot->GetCurrentToolName().empty());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "robot init tool fail!"), 1);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "robot init wobj fail!"), 0);
}

TEST_F(RobotShell, SelectionChangesOnlyToKnownRecordsAndDisplayFrameFolds) {
  PutDefaultTeachData();
  RobotRig rig(1);
  rig.Build(false);
  Robot& robot = *rig.robot;
  ASSERT_TRUE(robot.SetTool(2));
  // A refused number changes neither the selected number nor the name.
  EXPECT_FALSE(robot.SetTool(9));
  EXPECT_EQ(Attribute(robot, "tool_id"), 2);
  EXPECT_EQ(robot.GetCurrentToolName(), "gripper");
  EXPECT_FALSE(robot.SetWobj(4));
  EXPECT_EQ(robot.GetCurrentWobjName(), "wobj0");

  // 0 and 1 are kept and any other value listed here becomes 3: 2, 7 and -1 all end up as 3.
  const std::pair<int, int> display[] = {{0, 0}, {1, 1}, {2, 3}, {7, 3}, {-1, 3}, {3, 3}};
  for (const auto& d : display) {
    robot.SetFrameForDisplay(d.first);
    EXPECT_EQ(Attribute(robot, "display_ref_frame_type"), d.second) << d.first;
  }
  // A changed tool record is applied only when it is the current tool.
  PutTool(2, "gripper2", true, KDL::Frame::Identity());
  EXPECT_FALSE(robot.ResetTool(1));
  EXPECT_EQ(robot.GetCurrentToolName(), "gripper");
  EXPECT_TRUE(robot.ResetTool(2));
  EXPECT_EQ(robot.GetCurrentToolName(), "gripper2");
  EXPECT_FALSE(robot.ResetWobj(3));
  EXPECT_TRUE(robot.ResetWobj(1));
}

TEST_F(RobotShell, GroupShapeFollowsTheTrack) {
  PutDefaultTeachData();
  RobotRig alone(1);
  alone.Build(false);
  EXPECT_EQ(alone.robot->GetMuJointNum(), (std::vector<unsigned>{6}));
  EXPECT_EQ(alone.robot->GetTrackModel(), nullptr);
  EXPECT_EQ(alone.robot->GetRobotModel(), alone.arm.get());

  RobotRig on_track(1, true);
  on_track.Build(false);
  // The track comes first in this list of joint counts but last in the measured joint values
  // below, so the two orders must not be mixed up.
  EXPECT_EQ(on_track.robot->GetMuJointNum(), (std::vector<unsigned>{1, 6}));
  EXPECT_EQ(on_track.robot->GetTrackModel(), on_track.track_model.get());
  EXPECT_EQ(on_track.robot->GetRobotModel(), on_track.arm.get());
  // Measured data: zeros until the hardware writes, one entry per arm joint and the track.
  on_track.robot->updateJointData();
  // The handle is fetched once and read again after the next update, where it shows the new
  // values.
  RTT::Attribute<std::vector<double>> pos = on_track.robot->getAttribute("updated_jnt_pos");
  EXPECT_EQ(pos.get(), std::vector<double>(7, 0.0));
  on_track.SetJoints({1, 2, 3, 4, 5, 6, 7});
  on_track.robot->updateJointData();
  EXPECT_EQ(pos.get(), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(RobotShell, GetInfoFillsTheUnitRecordWithinItsFields) {
  PutDefaultTeachData();
  RobotRig rig(1);
  rig.Build(false);
  MechanicalUnit::MechUnit info;
  // Every byte starts as non-zero, so the strings compare equal only if GetInfo ends them itself,
  // and the zero at index 79 shows that it also wrote well past the short name.
  std::memset(static_cast<void*>(&info), 0x7f, sizeof(info));
  rig.robot->GetInfo(info);
  EXPECT_EQ(info.mu_type, 0);
  EXPECT_STREQ(info.mu_model, "test_arm");
  EXPECT_STREQ(info.mu_name, "Robot");
  EXPECT_EQ(info.mu_name[79], '\0');
}

// Each block builds a fresh rig and takes away one item. The callers that are ready afterwards
// show how far configure() got before it returned false.
TEST_F(RobotShell, ConfigureBindsInOrderAndStopsAtTheFirstMissingItem) {
  PutDefaultTeachData();
  {
    LogCapture log;
    RobotRig rig(1);
    rig.Build(false);
    rig.robot->removePeer("HardwareComponent");
    EXPECT_FALSE(rig.robot->configure());
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "Could not find HardwareComponent"), 1);
    EXPECT_FALSE(rig.robot->m_is_target_finished_caller.ready());
  }
  {
    LogCapture log;
    RobotRig rig(1);
    rig.Build(false);
    // This step lies in the middle: the encoder offset call is already bound, while the move start
    // and box limit reset calls are not.
    rig.robot->m_jnt_actual_vel_port.disconnect();
    EXPECT_FALSE(rig.robot->configure());
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "jnt_actual_vel not connected"), 1);
    EXPECT_TRUE(rig.robot->m_set_encode_offset.ready());  // bound before the failing step
    EXPECT_FALSE(rig.robot->m_start_move_caller.ready());
    EXPECT_FALSE(rig.robot->m_box_limit_reset_caller.ready());
  }
  {
    LogCapture log;
    RobotRig rig(1);
    rig.Build(false);
    // The peer is removed from the motion task and not from the robot, so the robot's own lookups
    // succeed and the failure appears at the soft limit flag.
    rig.motion_task.removePeer("TaskManager");
    EXPECT_FALSE(rig.robot->configure());
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "m_soft_limit_on is not ready"), 1);
  }
  RobotRig rig(1);
  rig.Build(false);
  EXPECT_TRUE(rig.robot->configure());
  // The same caller was not ready after the port failure above; here nothing is missing and it
  // gets bound.
  EXPECT_TRUE(rig.robot->m_box_limit_reset_caller.ready());
  EXPECT_EQ(rig.robot->m_mech_type.get(), 1);
}

TEST_F(RobotShell, ForwardingOperationsActOnlyOnceBound) {
  PutDefaultTeachData();
  RobotRig rig(1);
  rig.Build(false);
  Robot& robot = *rig.robot;
  robot.AccSet(1, 2);
  robot.SetVKPCDEnableState(true);
  robot.SetVKPCDLevel(4);
  EXPECT_FALSE(robot.GetBoxLimitEnableState());
  EXPECT_EQ(rig.planner.acc_set, std::make_pair(0, 0));
  EXPECT_EQ(rig.collision.enable, -1);

  ASSERT_TRUE(robot.configure());
  robot.AccSet(60, 40);
  robot.SetVKPCDEnableState(true);
  robot.SetVKPCDLevel(4);
  EXPECT_EQ(rig.planner.acc_set, std::make_pair(60, 40));
  EXPECT_EQ(rig.collision.enable, 1);
  EXPECT_EQ(rig.collision.level, 4);
  rig.lookahead.box_enabled = true;
  EXPECT_TRUE(robot.GetBoxLimitEnableState());
  rig.planner.robot_tcp_v = 0.4;
  // The speed is read from the planner at the time of the call, and the setter writes to that same
  // value.
  EXPECT_EQ(robot.GetRobotTcpV(), 0.4);
  robot.SetRobotTcpV(0.1);
  EXPECT_EQ(rig.planner.robot_tcp_v, 0.1);

  // The force-control component counts only while it runs.
  EXPECT_EQ(robot.FCModule(), nullptr);
  RTT::TaskContext force("ForceControlComponent");
  robot.addPeer(&force);
  // Being a peer is not enough; FCModule returns the component only after start().
  EXPECT_EQ(robot.FCModule(), nullptr);
  ASSERT_TRUE(force.start());
  EXPECT_EQ(robot.FCModule(), &force);
  force.stop();
  // force is destroyed before rig, as it was declared later, so it is taken out of the robot's
  // peers while both still exist.
  robot.removePeer("ForceControlComponent");
}

TEST_F(RobotShell, ArmModelSettingsReachTheModel) {
  PutDefaultTeachData();
  RobotRig rig(1);
  rig.Build(false);
  Robot& robot = *rig.robot;
  EXPECT_EQ(robot.GetMaxLoad(), 5.0);
  // The index counts from zero: 2 is the third joint, and 6 is already outside a six-joint arm and
  // is refused.
  EXPECT_TRUE(robot.SetJointJerk(2, 77.0));
  EXPECT_EQ(rig.arm->GetMechUnitJoints()[2].limits.jerk_max, 77.0);
  EXPECT_FALSE(robot.SetJointJerk(6, 1.0));
  // The order is Cartesian, rotation, joint; three different values would expose a swap.
  robot.SetJerkLimitParams(1.0, 2.0, 3.0);
  EXPECT_EQ(rig.arm->m_jerk_limit_cart, 1.0);
  EXPECT_EQ(rig.arm->m_jerk_limit_rot, 2.0);
  EXPECT_EQ(rig.arm->m_jerk_limit_joint, 3.0);
}

}  // namespace
