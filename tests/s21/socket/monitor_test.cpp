// The monitor family: joint lists and their units, Cartesian position, states, alarms,
// collision and home state, force data and signal values.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "command_fixture.h"

namespace {

using s21::CommandMode;

// The tests set values on the fixture's fakes (m_state, m_env and m_peers), send a request by name
// through Answer and check the text that comes back. Raw values are mostly in radians and metres,
// while the expected texts show the unit and number of decimals belonging to each request. Values
// stay in the fakes until they are overwritten, so later steps of a test build on the earlier
// ones.
class Monitor : public CommandMode {};

// Angles are converted from radians, so 1.0 gives 57.2958, and lengths from metres, so 0.1 gives
// 100.0000. Positions and torques have four decimals, velocities two. With three axes the fourth
// value counts as the track: its position becomes millimetres, its velocity stays 0.20. A request
// ending in _name puts the list's name in front, even when the list is empty.
TEST_F(Monitor, JointListsInDegreesMillimetresAndRaw) {
  struct Case {
    int mech_type;
    int axes;
    const char* request;
    std::vector<double> values;
    const char* answer;
  };
  const Case cases[] = {
      {12, 4, "jnt_pos", {1.0, 0.5, 0.1, 0.2}, "57.2958,28.6479,5.7296,11.4592"},
      {10, 4, "jnt_pos", {1.0, 0.5, 0.1, 0.2}, "57.2958,28.6479,100.0000,11.4592"},  // linear third joint
      {12, 3, "jnt_pos", {1.0, 0.5, 0.1, 0.2}, "57.2958,28.6479,5.7296,200.0000"},  // track axis in mm
      {12, 4, "jnt_pos_name", {0.0}, "jnt_pos : 0.0000"},
      {12, 3, "jnt_vel", {1.0, 0.5, 0.1, 0.2}, "57.30,28.65,5.73,0.20"},
      {12, 4, "jnt_vel_name", {-1.0}, "jnt_vel : -57.30"},
      {10, 4, "jnt_trq", {1.0, 0.5, 0.1, 0.2}, "1.0000,0.5000,0.1000,0.2000"},
      {12, 4, "jnt_trq_name", {}, "jnt_trq : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.request) + " type " + std::to_string(c.mech_type));
    m_state.mech_type = c.mech_type;
    m_env.total_axis = static_cast<unsigned>(c.axes);
    // Type and axis count are set before this call, so anything Config derives from them belongs
    // to this row and not to the previous one.
    ASSERT_TRUE(m_conn->Config());
    m_peers.unit.jnt_pos = m_peers.unit.jnt_vel = m_peers.unit.jnt_trq = c.values;
    // Cleared for each row, or the log check below could be met by an earlier request.
    m_log.Clear();
    EXPECT_EQ(Answer(c.request), c.answer);
    EXPECT_TRUE(m_log.Has("updateJointData"));
  }
}

// Here the track position stays 0.2000, although jnt_pos alone gives 200.0000 for the same type
// and axis count. Every member is a text, the running state included.
TEST_F(Monitor, AllInfoGathersSevenTextsAsJson) {
  m_state.mech_type = 12;
  m_env.total_axis = 3;
  ASSERT_TRUE(m_conn->Config());
  m_peers.unit.robot_state = 2;
  m_peers.unit.jnt_pos = {1.0, 0.5, 0.1, 0.2};
  m_peers.unit.jnt_vel = {1.0};
  m_state.control_mode = 2;
  m_state.prog_state = 1;
  m_state.mu_busy = true;
  m_state.alarm_code = "50027";
  const std::string answer = Answer("all_info");
  const std::string prefix = "all_info : ";
  // Must hold before the parse: substr throws when the answer is shorter than the prefix.
  ASSERT_EQ(answer.compare(0, prefix.size(), prefix), 0) << answer;
  Json::Value json;
  ASSERT_TRUE(Json::Reader().parse(answer.substr(prefix.size()), json)) << answer;
  // Checked before the lookups, because operator[] on a non-const Json::Value adds a null member
  // for a missing name and would change the count.
  EXPECT_EQ(json.size(), 7u);
  EXPECT_EQ(json["motor_state"].asString(), "MOTOR_ON");
  EXPECT_EQ(json["control_mode"].asString(), "WAIT_MODE");
  EXPECT_EQ(json["program_state"].asString(), "running");
  EXPECT_EQ(json["jnt_pos"].asString(), "57.2958,28.6479,5.7296,0.2000");  // the track unconverted
  EXPECT_EQ(json["jnt_vel"].asString(), "57.30");
  EXPECT_EQ(json["robot_running_state"].asString(), "true");
  EXPECT_EQ(json["alarm_info"].asString(), "50027");
}

// Each row lists just the requests it is about. Numbers without a text of their own are covered
// too: control mode 5 reads as AUTO_MODE and robot state 9 gives an empty text.
TEST_F(Monitor, StatesAndModes) {
  struct Case {
    int robot_state;
    int mode;
    int prog_state;
    std::vector<std::pair<const char*, const char*>> answers;
  };
  const Case cases[] = {
      {2, 0, 0, {{"state", "MOTOR_ON"}, {"motor_on_state", "motor_state : true"}, {"control_mode", "control_mode : MANUAL_MODE"},
                 {"operating_mode", "false"}, {"program_state", "program_state : unload"}, {"estop_state", "false"}}},
      {4, 1, 1, {{"state", "ESTOP"}, {"motor_on_state", "motor_state : false"}, {"control_mode", "control_mode : AUTO_MODE"},
                 {"operating_mode", "true"}, {"program_state", "program_state : running"}, {"estop_state", "true"},
                 {"fault_state", "false"}}},
      {5, 2, 7, {{"state", "ERROR"}, {"control_mode", "control_mode : WAIT_MODE"}, {"program_state", "program_state : stopped"},
                 {"fault_state", "true"}}},
      {9, 5, 2, {{"state", ""}, {"control_mode", "control_mode : AUTO_MODE"}}},
  };
  for (const Case& c : cases) {
    m_peers.unit.robot_state = c.robot_state;
    m_state.control_mode = c.mode;
    m_state.prog_state = c.prog_state;
    for (const auto& a : c.answers) {
      SCOPED_TRACE(std::string(a.first) + " state " + std::to_string(c.robot_state));
      EXPECT_EQ(Answer(a.first), a.second);
    }
  }
  m_state.mu_busy = true;
  EXPECT_EQ(Answer("robot_running_state"), "true");
  EXPECT_EQ(Answer("alarm_info"), "");  // no current error alarm
  m_state.alarm_code = "10048";
  EXPECT_EQ(Answer("alarm_info"), "10048");
  m_state.collision_state = 2;
  EXPECT_EQ(Answer("collision_state"), "true");
  m_state.collision_state = 3;
  EXPECT_EQ(Answer("collision_state"), "false");
  // Request names are case-sensitive: cart_pos with a small c is answered.
  EXPECT_EQ(Answer("Cart_pos"), "<none>");
}

TEST_F(Monitor, WithoutAnActiveUnit) {
  m_env.active_unit = nullptr;
  EXPECT_EQ(Answer("state"), "");
  EXPECT_EQ(Answer("motor_on_state"), "motor_state : false");
  EXPECT_EQ(Answer("jnt_pos"), "<none>");
  EXPECT_EQ(Answer("cart_pos"), "<none>");
  EXPECT_EQ(Answer("all_info"), "<none>");
}

// The order is x, y, z, then a, b, c, then q1 to q4, all with two decimals. Only the angles are
// converted: 1.0 becomes 57.30 and -0.5 becomes -28.65.
TEST_F(Monitor, CartesianPositionInMillimetresAndDegrees) {
  CFrame& f = m_peers.unit.monitor_position.rob_pose.frame;
  f.x = 100.0;
  f.y = -2.5;
  f.z = 3.0;
  f.a = 1.0;
  f.b = 0.0;
  f.c = -0.5;
  f.q1 = 0.5;
  f.q2 = 0.5;
  f.q3 = -0.5;
  f.q4 = 0.5;
  EXPECT_EQ(Answer("cart_pos"), "100.00,-2.50,3.00,57.30,0.00,-28.65,0.50,0.50,-0.50,0.50");
  // An unknown position is reported as zeros with the unit quaternion 1,0,0,0, not as the frame
  // last set.
  m_peers.unit.position_known = false;  // the prepared values stay
  EXPECT_EQ(Answer("cart_pos_name"), "cart_pos : 0.00,0.00,0.00,0.00,0.00,0.00,1.00,0.00,0.00,0.00");
}

TEST_F(Monitor, CollisionSwitchesOnlyWithTheirSettings) {
  EXPECT_EQ(Answer("path_collision_state"), "<none>");
  m_env.collision_params.reset(new CollisionDetectionPara());
  m_env.collision_params->state_path = true;
  EXPECT_EQ(Answer("path_collision_state"), "true");
  EXPECT_EQ(Answer("jog_collision_state"), "false");
}

// Measured values are in radians and home data in degrees, so 1.0 is compared as 57.29578. Against
// 57.2958 the difference is about 0.00002, within the fixed 0.001. Against 57.2978 it is about
// 0.00202, which passes only once the offset of 0.002 raises the limit to 0.003.
TEST_F(Monitor, HomeStateComparesWithinTheAllowedDeviation) {
  m_state.mech_type = 12;
  m_peers.unit.mu_joint_num = {4};
  m_peers.unit.measured = {1.0, 0.0, 0.0, -0.5};
  HomeRecordData& home = m_env.home;
  home.m_homeEnable = false;
  EXPECT_EQ(Answer("home_state"), "false");
  home.m_homeEnable = true;
  home.m_homeData[0] = 57.2958;
  home.m_homeData[3] = -28.6479;
  home.m_homeOffset[0] = 0.0;
  EXPECT_EQ(Answer("home_state"), "true");  // within the deviation plus 0.001
  home.m_homeData[0] = 57.2978;
  EXPECT_EQ(Answer("home_state"), "false");
  home.m_homeOffset[0] = 0.002;
  EXPECT_EQ(Answer("home_state"), "true");
  // Type 10: the third joint in millimetres.
  m_state.mech_type = 10;
  // A linear joint is scaled by 1000, so 0.25 matches 250.0; taken as an angle it would be about
  // 14.32.
  m_peers.unit.measured = {0.0, 0.0, 0.25, 0.0};
  // home refers to m_env.home, so this overwrites the whole record. The old angles for the first
  // and fourth joints would no longer match the measured zeros. The enable flag has to be set
  // after it.
  home = HomeRecordData();
  home.m_homeEnable = true;
  home.m_homeData[2] = 250.0;
  EXPECT_EQ(Answer("home_state"), "true");
}

TEST_F(Monitor, ForceTorqueOnlyWithForceControlAndASample) {
  m_state.force_data = {1.0, 2.0, 3.5, -4.0, 5.0, 6.25};
  EXPECT_EQ(Answer("fc_force_torque"), "1.00,2.00,3.50,-4.00,5.00,6.25");
  m_state.force_sample = false;
  EXPECT_EQ(Answer("fc_force_torque"), "<none>");
  m_state.force_sample = true;
  m_state.force_control_enable = false;
  EXPECT_EQ(Answer("fc_force_torque"), "<none>");
  m_peers.Remove("ForceControlComponent");
  EXPECT_EQ(Answer("fc_force_torque"), "<none>");
}

// The text -9999 stands for no signals at all, an unknown name and an empty name. One or two
// colons may separate GetIO from the name, and values are rounded to two decimals.
TEST_F(Monitor, SignalValues) {
  EXPECT_EQ(Answer("GetAllIO"), "-9999");
  m_state.io_values = {{"do_2", 1.0}, {"ai_1", 2.345}, {"DI_1", 0.0}};
  EXPECT_EQ(Answer("GetIO:ai_1"), "2.35");
  EXPECT_EQ(Answer("GetIO::do_2"), "1.00");
  EXPECT_EQ(Answer("GetIO:nosuch"), "-9999");
  EXPECT_EQ(Answer("GetIO:"), "-9999");
  EXPECT_EQ(Answer("GetAllIO"), "DI_1:0.00,ai_1:2.35,do_2:1.00");  // byte-wise name order
}

}  // namespace
