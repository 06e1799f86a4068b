// The streaming components running on their own threads with a simulated drive, reached
// by the Python simple_message client (tests/s23/acceptance/simple_message_client.py,
// written from the wire layouts with the standard library only).
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/Attribute.hpp>
#include <rtt/ExecutionEngine.hpp>

#include "model/robot_model.h"
#include "support/process.h"
#include "support/stream_rig.h"
#include "support/test_paths.h"

namespace {

using varnos::test::RunProgram;
using varnos::test::RunResult;
using varnos::test::StreamRig;
using varnos::test::WaitFor;

class PythonClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.StartAutomatic());
    // A robot program has switched the streaming link on.
    rig.program.dovra_connect_state = true;
  }
  // Runs a scenario of the client; its output on failure.
  void Run(const std::string& scenario) {
    const RunResult r = RunProgram("/usr/bin/python3", {std::string(VARNOS_TEST_SOURCE_DIR) +
                                                            "/s23/acceptance/simple_message_client.py",
                                                        scenario, "--motion", std::to_string(rig.server->MotionPort()),
                                                        "--state", std::to_string(rig.server->StatePort()),
                                                        "--joints", std::to_string(rig.JointNum())});
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("PASS " + scenario)) << r.output;
  }
  // The program switches the link off (the robot is handed back) and on again.
  void ReopenLink() {
    rig.program.dovra_connect_state = false;
    ASSERT_TRUE(WaitFor([&] { return rig.server->LinkState() == SimpleMessageServer::kIdle; },
                        std::chrono::seconds(5)));
    rig.program.dovra_connect_state = true;
  }

  StreamRig rig{1, false, false};
};

TEST_F(PythonClientTest, StreamedPointsMoveTheRobotOntoTheLastPoint) {
  Run("stream");
  const std::vector<double> q = rig.drive.Positions();
  for (int j = 0; j < 6; ++j) EXPECT_EQ(0.02 * 5 * (j + 1), q[j]) << j;
  EXPECT_TRUE(rig.Alarms().size() >= 2u);  // both clients' connection events
  for (const std::string& a : rig.Alarms()) EXPECT_EQ(0u, a.find("1304")) << a;
}

TEST_F(PythonClientTest, AWholeTrajectoryIsTakenWholeAndAnOversizedOneRefused) { Run("trajectory"); }

TEST_F(PythonClientTest, ATargetBeyondTheLimitIsRefusedBeforeTheRobotMoves) {
  rig.SetJoints({0.0, 0.0, 0.0, 2.8, 0.0, 0.0});
  Run("limit");
  EXPECT_TRUE(rig.drive.Taken().empty());
  EXPECT_FALSE(RTT::Attribute<bool>(rig.interpolator->getAttribute("interpolator_error_flag")).get());
  for (const std::string& a : rig.Alarms()) EXPECT_EQ(0u, a.find("1304")) << a;
}

TEST_F(PythonClientTest, ASpeedLimitStopsTheStreamUntilTheErrorIsCleared) {
  rig.SetJoints({0.0, 0.0, 0.0, 2.8, 0.0, 0.0});
  Run("too_fast");
  RTT::Attribute<bool> error = rig.interpolator->getAttribute("interpolator_error_flag");
  EXPECT_TRUE(error.get());
  std::size_t count = 0;
  for (const std::string& a : rig.Alarms()) count += a == "50029:2:4" ? 1 : 0;
  EXPECT_EQ(1u, count);
  // After the planned stop: no set-point while the error holds, whatever arrives.
  ASSERT_TRUE(WaitFor([&] { return !RTT::Attribute<bool>(rig.interpolator->getAttribute("planning_stop_flag")).get(); },
                      std::chrono::seconds(5)));
  // The cycle that ends the stop writes its last set-point after clearing the flag: that
  // cycle ends, and the drive takes the set-point.
  ASSERT_TRUE(rig.interpolator->engine()->waitForStepEnd(10.0));
  ASSERT_TRUE(rig.drive.cycles.Wait(2));
  const std::size_t written = rig.drive.Taken().size();
  ReopenLink();
  EXPECT_EQ(written, rig.drive.Taken().size());
  // Once cleared, the stream resumes from where the stop left the robot. The clear is
  // taken by the next cycle, which the call waits for only so long: a point sent before
  // that cycle would be dropped with what the clear drops.
  rig.interpolator->ClearMotionError();
  ASSERT_TRUE(WaitFor([&] { return !error.get(); }, std::chrono::seconds(10)));
  Run("resume");
  EXPECT_GT(rig.drive.Taken().size(), written);
}

TEST_F(PythonClientTest, AnUnknownSignalIsRefused) { Run("signal"); }

}  // namespace
