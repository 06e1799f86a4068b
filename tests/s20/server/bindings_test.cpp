// The peers one connection binds, by robot type, and the checks made while binding.

#include <gtest/gtest.h>

#include "alarm/alarm_manager.h"
#include "support/hmi_rig.h"
#include "support/log_capture.h"

namespace varnos {
namespace test {
namespace {

// Checks which callers a connection holds after it has bound its peers, and what is logged or
// raised when a component is missing or the joint check fails. The tests set up the fake
// components or the robot type first and then call Reconnect, which binds again, so the setting
// has to come before the call. The result is read from Peers(), where ready() tells whether a row
// was bound, and from a LogCapture or the AlarmManager. The alarm list is shared by the whole
// process and not renewed with the rig.
TEST(HmiBindings, AllComponentsPresentBindEveryRow) {
  HmiRig rig;
  ASSERT_TRUE(rig.Reconnect());
  hmi::HmiPeers& p = rig.socket->Peers();
  EXPECT_TRUE(p.m_motor_on_caller.ready());
  EXPECT_TRUE(p.m_set_lead_cart_vel_limit.ready());  // type 1: arm rows bound
  EXPECT_TRUE(p.m_get_replay_projects.ready());
  EXPECT_TRUE(p.m_euler_type.ready());
  EXPECT_EQ(rig.socket->ActiveRobotName(), "Robot");
}

TEST(HmiBindings, OtherRobotTypesLeaveTheArmRowsUnbound) {
  HmiRig rig;
  // With these four components gone, Reconnect can succeed only if no row of theirs is tried for
  // types 9 to 12. For type 1 the loss of DragReplayTimeBased alone makes it fail, as the next
  // test shows.
  for (const char* c : {"ZeroForceController", "DragDemoRecur", "DragReplayTimeBased", "ForceControlComponent"})
    rig.kit.Remove(c);
  for (int type : {9, 10, 11, 12}) {
    SCOPED_TRACE(type);
    HmiRig::Unit().SetType(type);
    ASSERT_TRUE(rig.Reconnect());
    hmi::HmiPeers& p = rig.socket->Peers();
    EXPECT_FALSE(p.m_set_lead_cart_vel_limit.ready());
    EXPECT_FALSE(p.m_recover_position_control_mode.ready());
    EXPECT_FALSE(p.m_get_buffer_left_caller.ready());
    EXPECT_FALSE(p.m_get_replay_projects.ready());
    EXPECT_FALSE(p.m_get_force_sensor_monitor_data.ready());
    EXPECT_EQ(p.m_get_buffer_left_caller(), 0.0);  // an unbound caller answers the default
    // A row outside the arm group is still bound, so the type skips that group and not the whole
    // table.
    EXPECT_TRUE(p.m_set_dynamics_enable_caller.ready());
  }
}

TEST(HmiBindings, AMissingComponentFailsAtItsFirstRow) {
  // DragReplayTimeBased is paired with type 1 because types 9 to 12 do not bind its rows and would
  // not notice the loss.
  const struct {
    const char* component;
    int type;
    const char* log;
  } cases[] = {
      {"DragReplayTimeBased", 1, "m_get_replay_projects is not ready"},
      {"SystemMonitor", 12, "m_clear_alarm_caller is not ready"},
      {"Robot", 12, "m_jog_start_caller is not ready"},
      {"SimpleMessageServer", 12, "m_activate_dovra_connect is not ready"},
      {"HardwareComponent", 12, "RobotServerSocket get peer HardwareComponent fail!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.component);
    // A new rig for each case brings back the component that the case before removed.
    HmiRig rig;
    HmiRig::Unit().SetType(c.type);
    rig.kit.Remove(c.component);
    LogCapture log;
    EXPECT_FALSE(rig.Reconnect());
    EXPECT_EQ(log.Count(google::GLOG_ERROR, c.log), 1);
    // Where start-up deploys only part of the components, the others still bind.
    hmi::Host().require_all_peers = false;
    EXPECT_TRUE(rig.Reconnect());
    EXPECT_TRUE(rig.socket->Peers().m_euler_type.ready());
  }
}

TEST(HmiBindings, AxisCountFollowsTheTrack) {
  HmiRig rig;  // inner axes 6, total 7
  rig.kit.Attr<bool>("@controller", "is_track_enable") = false;
  ASSERT_TRUE(rig.Reconnect());
  // Track off gives the total of 7, track on gives the 6 inner axes.
  EXPECT_EQ(rig.socket->AxisNum(), 7);
  rig.kit.Attr<bool>("@controller", "is_track_enable") = true;
  ASSERT_TRUE(rig.Reconnect());
  EXPECT_EQ(rig.socket->AxisNum(), 6);
}

TEST(HmiBindings, AJointOutOfItsLimitsIsReportedAndTheConnectionStays) {
  HmiRig rig;
  // The joint comes back through the reference and the verdict through the result; the 3 must
  // reach both the log text and the alarm argument.
  rig.kit.Op<bool(unsigned int&)>("@robot", "CheckJntPosWithinLimits").fn = [](unsigned int& joint) {
    joint = 3;
    return false;
  };
  LogCapture log;
  EXPECT_TRUE(rig.Reconnect());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "joint 3 out of limits"), 1);
  boost::shared_ptr<AlarmRecord> alarm = AlarmManager::Instance()->GetFirstUnhandleAlarm();
  ASSERT_TRUE(alarm);
  EXPECT_EQ(alarm->code, "50027");
  EXPECT_EQ(alarm->source, ALARM_SOURCE_ROBOT);
  EXPECT_EQ(alarm->arg, "3");
}

// A position that cannot be read (the hardware did not start; the check names no joint)
// is no joint out of its limits: nothing is raised over the alarm that stopped the
// hardware.
TEST(HmiBindings, AnUnreadPositionRaisesNoJointAlarm) {
  HmiRig rig;
  while (AlarmManager::Instance()->GetFirstUnhandleAlarm()) AlarmManager::Instance()->MarkFirstAlarmAsHandled();
  // Returns false without writing the joint, which is how an unread position differs from a joint
  // out of its limits.
  rig.kit.Op<bool(unsigned int&)>("@robot", "CheckJntPosWithinLimits").fn = [](unsigned int&) { return false; };
  LogCapture log;
  EXPECT_TRUE(rig.Reconnect());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "out of limits"), 0);
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "joint positions not read, their limits are not checked"), 1);
  // Holds only because the list was emptied above: an alarm left by an earlier test would be
  // returned here.
  EXPECT_FALSE(AlarmManager::Instance()->GetFirstUnhandleAlarm());
}

TEST(HmiBindings, TwoConnectionsKeepTheirOwnBindings) {
  HmiRig rig;
  hmi::RobotServerSocket first([](const std::string&) { return true; });
  ASSERT_TRUE(first.configureHook());
  ASSERT_TRUE(rig.Reconnect());
  // Written after both connections were bound, so each must read the live attribute and not a
  // value copied while binding.
  rig.kit.Attr<int>("@robot", "robot_state") = 4;
  EXPECT_EQ(first.Peers().m_rob_state.get(), 4);
  EXPECT_EQ(rig.socket->Peers().m_rob_state.get(), 4);
}

}  // namespace
}  // namespace test
}  // namespace varnos
