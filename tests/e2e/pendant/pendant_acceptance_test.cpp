// The teach-pendant server of the running controller, reached by the Python pendant
// client (tests/support/pendant_client.py, written from the wire tables with the standard
// library only): the controller program started in simulation from a fresh root.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/build_variant.h"
#include "support/controller_process.h"
#include "support/process.h"
#include "support/program_rig.h"
#include "support/tcp_text_peer.h"
#include "support/test_paths.h"

namespace {

using varnos::test::PerBuild;
using varnos::test::RunProgram;
using varnos::test::RunResult;

class PendantAcceptance : public varnos::test::ControllerProcessTest {
 protected:
  void SetUp() override {
    ControllerProcessTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(UseFreePorts());
    // The operator's enabling device (the control box's inputs 2 and 3) is held: without
    // a safety PLC, manual-mode motor power needs it.
    SetEnv("VARNOS_SIMU_DI", "2,3");
  }
  // Runs the client's steps; "ok <step>" for each that passed.
  RunResult Client(const std::string& project, const std::string& target, const std::vector<std::string>& steps) {
    std::vector<std::string> args = {std::string(VARNOS_TEST_SOURCE_DIR) + "/support/pendant_client.py",
                                     std::to_string(m_hmi_port),
                                     PerBuild<std::string>("3.9.0.QLB4.b_patch", "3.9.0.b_patch"),
                                     project,
                                     target,
                                     "PROG_SPEED_OVERRIDE",  // a variable the pendant may write
                                     "40",
                                     "short"};  // no limits are stored: a value image cut short is refused
    args.insert(args.end(), steps.begin(), steps.end());
    return RunProgram("/usr/bin/python3", args);
  }
};

TEST_F(PendantAcceptance, ThePendantPowersTheRobotRunsAProjectJogsAndHandsOverItsNotifications) {
  // The first two joints are turned on every robot type [deg]; the pendant reads radians.
  const std::string dir = varnos::test::WriteProject(
      "pendant_demo", {"  MoveAbsJ goal, vmove, zfine, tool0"},
      {"  CONST jointtarget goal = j:{10,-10,0,0,0,0}", "  speed vmove = v:{50,500,100,10,20}",
       "  zone zfine = s:{0,0}"});
  const double deg = M_PI / 180.0;
  const std::string target = std::to_string(10 * deg) + "," + std::to_string(-10 * deg);
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  const std::vector<std::string> steps = {"version", "motor_on", "run_project", "variables",
                                          "jog",     "takeover", "auto_mode",   "pendant_enable"};
  const RunResult r = Client(dir, target, steps);
  EXPECT_EQ(r.status, 0) << r.output << m_process->Log();
  for (const std::string& step : steps) EXPECT_NE(r.output.find("ok " + step), std::string::npos) << r.output;
  EXPECT_EQ(m_process->LogCount("RobotServer recv new accept event"), 2) << "the second pendant";
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

}  // namespace
