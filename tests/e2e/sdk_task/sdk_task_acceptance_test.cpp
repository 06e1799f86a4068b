// SDK motion commands carried out by the shipped SDK task program in the running
// controller (simulation, automatic mode), reached by the Python SDK client: motor on
// starts the program, moves are answered when the robot is there, motor off refuses the
// move queued behind it, and program start is refused in manual mode.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/controller_process.h"
#include "support/process.h"
#include "support/tcp_text_peer.h"
#include "support/test_paths.h"
#include "util/path/fixed_path.h"

namespace {

using varnos::test::RunProgram;
using varnos::test::RunResult;

constexpr const char* kTaskProgram = "/home/tovik/nfs_space/workspace/__Dovra_SDK_Task__/main.mod";

class SdkTaskAcceptance : public varnos::test::ControllerProcessTest {
 protected:
  void SetUp() override {
    ControllerProcessTest::SetUp();
    m_sdk_port = varnos::test::FreeTcpPort();
    m_hmi_port = varnos::test::FreeTcpPort();
    ASSERT_NE(m_sdk_port, 0);
    ASSERT_NE(m_hmi_port, 0);
    ::setenv("VARNOS_SDK_PORT", std::to_string(m_sdk_port).c_str(), 1);
    ::setenv("VARNOS_HMI_PORT", std::to_string(m_hmi_port).c_str(), 1);
    for (const char* name : {"VARNOS_ROS_MOTION_PORT", "VARNOS_ROS_STATE_PORT"}) ::setenv(name, "0", 1);
    // The shipped task program connects to the SDK port of this test's controller.
    const std::string path = util::path::FixedPath(kTaskProgram);
    std::string text = varnos::test::ReadText(path);
    const size_t at = text.find("50502");
    ASSERT_NE(at, std::string::npos) << "the seeded workspace holds the SDK task program";
    text.replace(at, 5, std::to_string(m_sdk_port));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  void TearDown() override {
    for (const char* name : {"VARNOS_SDK_PORT", "VARNOS_HMI_PORT", "VARNOS_ROS_MOTION_PORT", "VARNOS_ROS_STATE_PORT"}) {
      ::unsetenv(name);
    }
    ControllerProcessTest::TearDown();
  }
  RunResult Scenario(const std::vector<std::string>& steps) {
    std::vector<std::string> args = {std::string(VARNOS_TEST_SOURCE_DIR) + "/e2e/sdk_task/sdk_task_scenario.py",
                                     std::to_string(m_sdk_port), std::to_string(m_hmi_port)};
    args.insert(args.end(), steps.begin(), steps.end());
    return RunProgram("/usr/bin/python3", args);
  }

  int m_sdk_port = 0;
  int m_hmi_port = 0;
};

TEST_F(SdkTaskAcceptance, TheTaskProgramCarriesOutTheClientsCommands) {
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  const std::vector<std::string> steps = {"motor_on", "movej", "movel", "motor_off", "manual_start"};
  const RunResult r = Scenario(steps);
  EXPECT_EQ(r.status, 0) << r.output << m_process->Log();
  for (const std::string& step : steps) EXPECT_NE(r.output.find("ok " + step), std::string::npos) << r.output;
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

}  // namespace
