// The pendant's settings commands against the controller program in simulation, driven by
// the Python pendant client: the control period stored for the next start (read back with
// the sqlcipher shell), model names that are paths refused, and force control reached in
// the running controller of the arm build.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/manager/default_database.h"
#include "support/build_variant.h"
#include "support/controller_process.h"
#include "support/process.h"
#include "support/sqlcipher_shell.h"
#include "support/tcp_text_peer.h"
#include "support/test_paths.h"
#include "util/path/fixed_path.h"

namespace {

using varnos::test::PerBuild;
using varnos::test::ReadText;
using varnos::test::RunControllerSql;
using varnos::test::RunProgram;
using varnos::test::RunResult;

std::string StoredValue(const std::string& name) {
  std::string out;
  if (!RunControllerSql(".mode list\nSELECT value FROM global_variables_t WHERE name = '" + name + "';", &out)) {
    return std::string();
  }
  const size_t open = out.find('[');
  const size_t close = out.find(']', open);
  return open == std::string::npos || close == std::string::npos ? std::string()
                                                                  : out.substr(open + 1, close - open - 1);
}

class PendantSettings : public varnos::test::ControllerProcessTest {
 protected:
  void SetUp() override {
    ControllerProcessTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(UseFreePorts());
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  }
  // Runs the client's steps; every step must pass.
  RunResult Client(const std::vector<std::string>& steps) {
    std::vector<std::string> args = {std::string(VARNOS_TEST_SOURCE_DIR) + "/s20/model_e2e/settings_client.py",
                                     std::to_string(m_hmi_port)};
    args.insert(args.end(), steps.begin(), steps.end());
    const RunResult r = RunProgram("/usr/bin/python3", args);
    EXPECT_EQ(r.status, 0) << r.output;
    for (const std::string& step : steps) EXPECT_NE(r.output.find("ok " + step), std::string::npos) << r.output;
    return r;
  }
};

TEST_F(PendantSettings, ControlPeriodModelNamesAndForceControl) {
  ASSERT_TRUE(RunControllerSql("UPDATE global_variables_t SET value = '[ 0.004 ]' WHERE name = 'INTERP_PERIOD';"));
  ASSERT_EQ(StoredValue("INTERP_PERIOD"), " 0.004 ");
  // Parameter files one folder above the models: "../x" would name them.
  const std::string outside = util::path::FixedPath("/home/tovik/nfs_space/x");
  const std::string model_folder = util::path::FixedPath(util::path::kRobotModelDir);
  for (const std::string& path : {outside + ".cfg", outside + "_default.cfg"}) {
    std::ofstream(path) << ReadText(model_folder + PerBuild<std::string>("ZK25t_4_T303_07xx", "ZK3p_T414_02xx") +
                                    ".cfg");
  }
  const std::string outside_before = ReadText(outside + ".cfg");
  const std::string model_before = StoredValue("CHANNEL_MODEL");
  const bool arm = PerBuild(false, true);

  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  Client({"period_is_4000", "period_set", "model_names", arm ? "force_control_set" : "force_control_absent"});
  EXPECT_EQ(m_process->LogCount("Invalid robot Model"), 4);
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();

  // The next start runs with the stored period and, in the arm build, with force control.
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  std::vector<std::string> steps = {"period_is_2000", "model_taken"};
  if (arm) steps.insert(steps.begin() + 1, "force_control_running");
  Client(steps);
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();

  EXPECT_EQ(std::stod(StoredValue("INTERP_PERIOD")), 0.002);
  EXPECT_EQ(StoredValue("CHANNEL_MODEL"), model_before);
  EXPECT_EQ(ReadText(outside + ".cfg"), outside_before);
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

}  // namespace
