// The controller program with its ROS diagnostics (option ros_enable) end to end: with a
// ROS master, a static motion task moving the simulated robot back and forth, rostopic
// receives every diagnostic topic, and the joint fields follow the motion; without a
// master the controller still starts.
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/controller_process.h"
#include "support/program_rig.h"
#include "support/ros_master.h"

namespace {

using varnos::test::EchoOnce;

// The values of a list field of an echoed message ("name: [a, b, ...]"); empty when absent.
std::vector<double> ListField(const std::string& echo, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(echo, match, std::regex("(^|\\n)" + name + ": \\[([^\\]]*)\\]"))) return {};
  std::vector<double> values;
  std::stringstream list(match[2].str());
  std::string item;
  while (std::getline(list, item, ',')) values.push_back(std::stod(item));
  return values;
}

// The x of the end point's position in an echoed "/endpoint_state"; NaN when absent.
double EndPointX(const std::string& echo) {
  std::smatch match;
  if (!std::regex_search(echo, match, std::regex("position: *\\n *x: *([-+0-9.eE]+)"))) return NAN;
  return std::stod(match[1].str());
}

using RosDiagnosticsTest = varnos::test::ControllerProcessTest;

// A project that swings the first joint between 0 and 20 degrees for ever.
std::string SwingProject() {
  return varnos::test::WriteProject(
      "swing",
      {"  WHILE (TRUE)", "    MoveAbsJ swung, vswing, zfine, tool0", "    MoveAbsJ rest, vswing, zfine, tool0",
       "  ENDWHILE"},
      {"  CONST jointtarget rest = j:{0.0,0.0,0.0,0.0,0.0,0.0}{EJ 0.0,0.0,0.0,0.0,0.0,0.0}",
       "  CONST jointtarget swung = j:{20.0,0.0,0.0,0.0,0.0,0.0}{EJ 0.0,0.0,0.0,0.0,0.0,0.0}",
       "  speed vswing = v:{50,500,100,10,20}", "  zone zfine = s:{0,0}"});
}

TEST_F(RosDiagnosticsTest, EveryTopicButForceControlFollowsTheRunningProgram) {
  varnos::test::RosMaster master;  // the controller inherits its environment
  ASSERT_TRUE(master.Ready());
  ASSERT_NO_FATAL_FAILURE(AddStaticMotionTask(31, "swing", SwingProject()));
  ASSERT_TRUE(m_process->Start({"--ros_enable"})) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("m_diagnose begin start!"), 1);
  EXPECT_EQ(m_process->LogCount("ros start sucess"), 1) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("RosMaster Not Running!"), 0);

  // "/setpoint_info" carries the planner's set-point record, which no planner cycle writes,
  // and "/fc" is only for arms with force control: neither is expected here.
  const std::vector<std::string> topics = {"/jntpos_control_info", "/otgc_states", "/otgc_internal_info",
                                           "/path_mappings", "/endpoint_state", "/collision"};
  // Samples a while apart: the first joint's measured position moves between them.
  std::vector<std::string> first = EchoOnce(topics, 30);
  for (std::size_t i = 0; i < topics.size(); ++i) {
    EXPECT_NE(std::string::npos, first[i].find("header:")) << topics[i] << "\n" << m_process->Log();
  }
  // The joint fields follow the motion: later samples show the first joint elsewhere, as
  // measured and on the planner's path, and the end point with it.
  const std::vector<double> measured = ListField(first[0], "jnt_pos_measured");
  const std::vector<double> path = ListField(first[3], "qs");
  const double x = EndPointX(first[4]);
  ASSERT_FALSE(measured.empty()) << first[0];
  ASSERT_FALSE(path.empty()) << first[3];
  ASSERT_FALSE(std::isnan(x)) << first[4];
  bool measured_moved = false, path_moved = false, end_point_moved = false;
  for (int attempt = 0; attempt < 20 && !(measured_moved && path_moved && end_point_moved); ++attempt) {
    const std::vector<std::string> later = EchoOnce(std::vector<std::string>{topics[0], topics[3], topics[4]}, 30);
    const std::vector<double> m = ListField(later[0], "jnt_pos_measured");
    const std::vector<double> p = ListField(later[1], "qs");
    const double e = EndPointX(later[2]);
    measured_moved = measured_moved || (!m.empty() && m[0] != measured[0]);
    path_moved = path_moved || (!p.empty() && p[0] != path[0]);
    end_point_moved = end_point_moved || (!std::isnan(e) && e != x);
  }
  EXPECT_TRUE(measured_moved);
  EXPECT_TRUE(path_moved);
  EXPECT_TRUE(end_point_moved);
  EXPECT_EQ(0, m_process->LogCount("is not ready"));

  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

// An orderly stop takes the node off the master: no topic lists it as its publisher, so
// that no subscriber waits on a node that is gone.
TEST_F(RosDiagnosticsTest, AStopUnregistersTheNodeFromTheMaster) {
  varnos::test::RosMaster master;
  ASSERT_TRUE(master.Ready());
  ASSERT_TRUE(m_process->Start({"--ros_enable"})) << m_process->Log();
  const std::string node = "/dovra_diagnose";
  const std::vector<std::string> topics = {"/jntpos_control_info", "/endpoint_state", "/rosout"};
  for (const std::string& topic : topics) {
    EXPECT_NE(varnos::test::TopicInfo(topic).find(node), std::string::npos) << topic;
  }
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  for (const std::string& topic : topics) {
    const std::string info = varnos::test::TopicInfo(topic);
    EXPECT_EQ(info.find(node), std::string::npos) << topic << ":\n" << info;
    EXPECT_TRUE(info.find("Publishers: None") != std::string::npos || info.find("Unknown topic") != std::string::npos)
        << info;
  }
}

TEST_F(RosDiagnosticsTest, WithoutAMasterTheControllerStillStarts) {
  varnos::test::PointRosAtNoMaster();
  ASSERT_TRUE(m_process->Start({"--ros_enable"})) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("RosMaster Not Running! Type roscore in Terminal!"), 1) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("ros start sucess"), 1);
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
}

}  // namespace
