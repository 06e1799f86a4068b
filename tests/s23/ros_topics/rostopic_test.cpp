// The ROS state publisher on its own thread with a ROS master: rostopic, a subscriber
// written by others that decodes robot_types from the Python classes generated from the
// same definitions, receives every topic with the content of the fed ports.
#include <string>

#include <gtest/gtest.h>

#include "support/diagnose_rig.h"
#include "support/ros_master.h"

namespace {

using varnos::test::DiagnoseRig;
using varnos::test::EchoOnce;

class RosTopicsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { master = new varnos::test::RosMaster(); }
  static void TearDownTestSuite() {
    delete master;
    master = nullptr;
  }
  static varnos::test::RosMaster* master;
};
varnos::test::RosMaster* RosTopicsTest::master = nullptr;

TEST_F(RosTopicsTest, EveryTopicArrivesWithTheFedSamples) {
  ASSERT_TRUE(master->Ready());
  DiagnoseRig rig(1);
  ASSERT_TRUE(rig.Configure(/*stepped=*/false));
  ASSERT_TRUE(rig.diagnose->start());
  ASSERT_TRUE(rig.state->isRunning());

  rig.WriteAll();
  JntPosControlInfo info;
  info.Resize(6);
  info.jnt_pos_cmd = {0.5, -0.25, 0.125, 1.5, -1.5, 2.0};
  info.jnt_pos_measured = info.jnt_pos_cmd;
  info.jnt_vel_measured[0] = 1.0;
  rig.WriteJointControl(info);
  Planning::OtgcPlanState plan;
  plan.des_vel = 0.375;
  rig.planner.otgc_state.write(plan);
  Control::TestData fc{};
  fc.mode = 7;
  rig.force_control.fc_test_data.write(fc);
  Control::CollisionTestData collision;
  collision.collision_flags = {false, true};
  rig.planner.collision.write(collision);

  struct Case {
    const char* topic;
    const char* expected;  // a line of the echoed message
  };
  const Case cases[] = {
      {"/jntpos_control_info", "jnt_pos_cmd: [0.5, -0.25, 0.125, 1.5, -1.5, 2.0]"},
      {"/otgc_states", "des_vel: 0.375"},
      {"/otgc_internal_info", "desred_time: 0.0"},
      {"/path_mappings", "qs: [0.0, 0.0, 0.0, 0.0, 0.0, 0.0]"},
      {"/endpoint_state", "vel_norm: "},
      {"/setpoint_info", "qt: [0.0, 0.0, 0.0, 0.0, 0.0, 0.0]"},
      {"/collision", "collision_flag: [0, 10, 0, 0, 0, 0]"},
      {"/fc", "mode: 7"},
  };
  std::vector<std::string> topics;
  for (const Case& c : cases) topics.push_back(c.topic);
  const std::vector<std::string> outputs = EchoOnce(topics);
  for (std::size_t i = 0; i < topics.size(); ++i) {
    EXPECT_NE(std::string::npos, outputs[i].find(cases[i].expected)) << topics[i] << ":\n" << outputs[i];
    EXPECT_NE(std::string::npos, outputs[i].find("frame_id: ''")) << topics[i];
  }
  // The motor speed derived from 1 rad/s through the ratio of 100.
  EXPECT_NE(std::string::npos, outputs[0].find("servo_vel_measured: [954, 0, 0, 0, 0, 0]"));

  rig.diagnose->stop();
  EXPECT_FALSE(rig.state->isRunning());
  rig.diagnose->cleanup();
}

}  // namespace
