// ROS-Industrial trajectory streaming in the running controller program: a robot program
// switches the streaming link on (StartDovraConnect), and the simple_message client of the
// streaming tests (Python, standard library only) connects to the motion and state ports,
// receives the status sets, streams joint points that move the simulated robot, sends a
// joint point-to-point request (the six-axis build moves the robot there through its
// planner) and requests that are refused without a move, and asks the I/O signal registry
// for a signal through the state connection.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/logic/signal_content_manager.h"
#include "support/build_variant.h"
#include "support/controller_process.h"
#include "support/process.h"
#include "support/program_rig.h"
#include "support/test_paths.h"

namespace {

using varnos::test::PerBuild;

class RosStreamingTest : public varnos::test::ControllerProcessTest {
 protected:
  void SetUp() override {
    ControllerProcessTest::SetUp();
    // A static motion task whose program hands the robot to the streaming client, and a
    // digital output on the first I/O board.
    ASSERT_NO_FATAL_FAILURE(AddStaticMotionTask(41, "streaming", varnos::test::WriteProject("streaming", {"  StartDovraConnect 600"}, {})));
    SignalContent output;
    output.signalType = 1;  // digital output
    output.physicalBoard = 1;
    output.startMappingAddr = output.endMappingAddr = 3;
    std::string("do_lamp").copy(output.name, sizeof(output.name) - 1);
    int id = 0;
    ASSERT_TRUE(SignalContentManager::Instance()->InsertSignalContent(output, id));
    ASSERT_NO_FATAL_FAILURE(StartController());
    ASSERT_TRUE(m_process->StreamingPorts(m_motion_port, m_state_port)) << m_process->Log();
  }

  // Runs a scenario of the client against the controller; its output on failure. Points
  // half a second apart keep every joint of both default robots within its speed.
  void Run(const std::string& scenario, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {std::string(VARNOS_TEST_SOURCE_DIR) + "/s23/acceptance/simple_message_client.py",
                                     scenario,
                                     "--motion",
                                     std::to_string(m_motion_port),
                                     "--state",
                                     std::to_string(m_state_port),
                                     "--joints",
                                     std::to_string(PerBuild(4, 6)),
                                     "--point-time",
                                     "0.5"};
    args.insert(args.end(), more.begin(), more.end());
    const varnos::test::RunResult r = varnos::test::RunProgram("/usr/bin/python3", args);
    EXPECT_EQ(0, r.status) << r.output << m_process->Log();
    EXPECT_NE(std::string::npos, r.output.find("PASS " + scenario)) << r.output;
  }

  int m_motion_port = 0;
  int m_state_port = 0;
};

TEST_F(RosStreamingTest, StreamedPointsMoveTheRobotAndTheStateConnectionReportsIt) {
  Run("stream");
  // The program's time-out (600 s) holds the link open: it did not time out at once.
  EXPECT_EQ(m_process->LogCount("Code[13040]"), 0);
  EXPECT_EQ(m_process->LogCount("is not ready"), 0);
}

TEST_F(RosStreamingTest, AJointPointToPointRequestMovesTheRobotInTheSixAxisBuildOnly) {
  Run("ptp", {"--build", PerBuild<std::string>("four", "six")});
  EXPECT_EQ(m_process->LogCount("is not ready"), 0);
}

// A point-to-point request of an unknown kind, of another length or to a target outside
// the joint range, and other requests of another length or kind, get their error info and
// leave the measured joints exactly where they were.
TEST_F(RosStreamingTest, RefusedRequestsLeaveTheRobotWhereItStands) {
  Run("refused", {"--build", PerBuild<std::string>("four", "six")});
}

// The signal monitor's registry, reached through the state connection (one client link
// per program run): an unknown name is refused; a configured output is set and its value
// comes back in the robot status.
TEST_F(RosStreamingTest, TheSignalMonitorRefusesAnUnknownSignal) { Run("signal"); }

TEST_F(RosStreamingTest, TheSignalMonitorSetsAnOutputAndTheStatusReportsIt) { Run("output", {"--signal", "do_lamp"}); }

}  // namespace
