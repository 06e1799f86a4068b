// SDK motion commands carried out by the shipped SDK task program in the running
// controller (simulation, automatic mode), reached by the Python SDK client: motor on
// starts the program, moves and the move home are answered when the robot is there, a
// move home with the home position off is refused, a tool update changes the TCP of the
// current tool, a tool line naming no tool is refused and the program started again,
// motor off refuses the move queued behind it, and program start is refused in manual
// mode.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/logic/tool_manager.h"
#include "database/manager/default_database.h"
#include "support/controller_process.h"
#include "support/process.h"
#include "support/tcp_text_peer.h"
#include "support/test_paths.h"
#include "util/path/fixed_path.h"

namespace {

using varnos::test::RunProgram;
using varnos::test::RunResult;

constexpr const char* kTaskProgram = "/home/tovik/nfs_space/workspace/__Dovra_SDK_Task__/main.mod";

// Two tools besides tool0: the one the SDK client updates (the flange frame at first) and
// the one it copies from, its origin off the flange [mm].
struct StoredTool {
  int id;
  const char* name;
  double x, y, z;
};
constexpr StoredTool kUpdatedTool{2, "sdk_tool", 0.0, 0.0, 0.0};
constexpr StoredTool kSourceTool{3, "probe_tool", 12.0, -7.0, 85.0};

class SdkTaskAcceptance : public varnos::test::ControllerProcessTest {
 protected:
  void SetUp() override {
    ControllerProcessTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(UseFreePorts());
    m_sdk_port = varnos::test::FreeTcpPort();
    ASSERT_NE(m_sdk_port, 0);
    SetEnv("VARNOS_SDK_PORT", std::to_string(m_sdk_port));
    // The task program as shipped: it must reach this controller on its moved port.
    const std::string shipped = varnos::test::ReadText(std::string(VARNOS_TEST_SOURCE_DIR) +
                                                       "/../config/workspace/__Dovra_SDK_Task__/main.mod");
    ASSERT_FALSE(shipped.empty());
    ASSERT_EQ(varnos::test::ReadText(util::path::FixedPath(kTaskProgram)), shipped)
        << "the seeded workspace holds the shipped SDK task program";

    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
    ToolManager* tools = ToolManager::GetInstance();
    for (const StoredTool& t : {kUpdatedTool, kSourceTool}) {
      Tool record;
      std::string(t.name).copy(record.name, sizeof(record.name) - 1);
      record.frame.x = t.x;
      record.frame.y = t.y;
      record.frame.z = t.z;
      ASSERT_EQ(tools->AddTool(record, t.id), 0) << t.name;
    }
  }
  RunResult Scenario(const std::vector<std::string>& steps) {
    std::vector<std::string> args = {std::string(VARNOS_TEST_SOURCE_DIR) + "/e2e/sdk_task/sdk_task_scenario.py",
                                     std::to_string(m_sdk_port), std::to_string(m_hmi_port)};
    args.insert(args.end(), steps.begin(), steps.end());
    return RunProgram("/usr/bin/python3", args);
  }

  int m_sdk_port = 0;
};

TEST_F(SdkTaskAcceptance, TheTaskProgramCarriesOutTheClientsCommands) {
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  char tool[128];
  std::snprintf(tool, sizeof tool, "tool:%d:%s:%s:%g,%g,%g", kUpdatedTool.id, kUpdatedTool.name, kSourceTool.name,
                kSourceTool.x, kSourceTool.y, kSourceTool.z);
  const std::vector<std::string> steps = {"motor_on", "movej", "movel", "home_off", "home", tool,
                                          std::string("tool_refused:") + kUpdatedTool.name, "movel",
                                          "motor_off", "manual_start"};
  const RunResult r = Scenario(steps);
  EXPECT_EQ(r.status, 0) << r.output << m_process->Log();
  for (const std::string& step : steps) {
    EXPECT_NE(r.output.find("ok " + step.substr(0, step.find(':'))), std::string::npos) << r.output;
  }
  EXPECT_EQ(m_process->LogCount("receive move home cmd ,but home is not open !"), 1);
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  // The refused tool line stopped the task program with the language's "no such tool".
  EXPECT_EQ(m_process->LogCount("Alarm recv, Code[20095]"), 1);
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

}  // namespace
