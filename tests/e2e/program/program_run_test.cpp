// A robot program run by the controller program end to end: a project in the workspace,
// bound to a static motion task of the task table, is started by the controller itself,
// moves the simulated robot to its joint target and writes its PERS values back into its
// module.
#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/compiler.h"
#include "database/logic/task_para_manager.h"
#include "database/manager/default_database.h"
#include "support/build_variant.h"
#include "support/controller_process.h"
#include "support/program_rig.h"
#include "support/task_rig.h"
#include "support/temp_root.h"
#include "support/wait.h"

namespace {

using varnos::test::ControllerProcess;
using varnos::test::PerBuild;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The arm joints and external joints of a PERS jointtarget as the module file holds it
// ("j:{a,b,...}{EJ e,f,...}"); empty when it is missing.
std::vector<double> StoredJoints(const std::string& module_file, const std::string& name) {
  std::smatch match;
  const std::string content = ReadText(module_file);
  const std::regex declaration("PERS\\s+jointtarget\\s+" + name + "\\s*=\\s*j:\\{([^}]*)\\}(\\{EJ([^}]*)\\})?");
  if (!std::regex_search(content, match, declaration)) return {};
  std::vector<double> values;
  for (int group : {1, 3}) {
    std::stringstream list(match[group].str());
    std::string item;
    while (std::getline(list, item, ',')) values.push_back(std::stod(item));
  }
  return values;
}

std::string Joints(const std::vector<double>& q) {
  std::string text;
  for (double v : q) text += (text.empty() ? "" : ",") + std::to_string(v);
  return text;
}

class ProgramRunTest : public varnos::test::TempRootTest {
 protected:
  void SetUp() override {
    struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    m_process.reset(new ControllerProcess(m_temp_root.Root(), m_temp_root.WorkDir()));
    ASSERT_TRUE(m_process->Seed());
    // The database the controller would create on its first start, with a task row.
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  }
  void TearDown() override { m_process.reset(); }

  // Puts a task of the project in the task table.
  void AddTask(int id, const std::string& name, int type, bool motion, const std::string& project) {
    TaskParam record;
    record.id = id;
    name.copy(record.task_name, sizeof(record.task_name) - 1);
    std::string("main").copy(record.main_entry, sizeof(record.main_entry) - 1);
    project.copy(record.project_path, sizeof(record.project_path) - 1);
    record.task_type = type;
    record.is_motion_task = motion;
    record.trust_level = 1;
    record.task_in_foreground_id = -1;
    ASSERT_EQ(TaskParaManager::GetInstance()->AddTask(record, true), 0);
  }

  std::unique_ptr<ControllerProcess> m_process;
};

TEST_F(ProgramRunTest, AStaticMotionTaskMovesTheSimulatedRobotAndKeepsItsPersValues) {
  // Joint targets [deg] inside the default robot's limits: six arm joints, then six
  // external ones (the four-axis robot turns its fourth joint as the first external one).
  const std::vector<double> goal = PerBuild<std::vector<double>>({25, -30, 40, 0, 0, 0, 5, 0, 0, 0, 0, 0},
                                                                 {20, -15, 30, 45, -25, 60, 0, 0, 0, 0, 0, 0});
  const std::vector<double> arm(goal.begin(), goal.begin() + 6), external(goal.begin() + 6, goal.end());
  const std::string dir = varnos::test::WriteProject(
      "mover",
      {"  MoveAbsJ goal, vmove, zfine, tool0", "  reached = CJointT()", "  moves = moves + 1"},
      {"  CONST jointtarget goal = j:{" + Joints(arm) + "}{EJ " + Joints(external) + "}", "  PERS jointtarget reached = j:{0,0,0,0,0,0}",
       "  PERS int moves = 0", "  speed vmove = v:{50,500,100,10,20}", "  zone zfine = s:{0,0}"});
  AddTask(31, "mover", 1, true, dir);

  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  const std::string module = dir + "/main.mod";
  const bool ran = varnos::test::WaitUntil([&] { return varnos::test::StoredInt(module, "moves") >= 1; },
                                            30.0);
  EXPECT_TRUE(ran) << m_process->Log();
  const std::vector<double> reached = StoredJoints(module, "reached");
  ASSERT_EQ(reached.size(), goal.size()) << ReadText(module);
  for (size_t j = 0; j < goal.size(); ++j) EXPECT_NEAR(reached[j], goal[j], 1e-3) << "joint " << j + 1;

  EXPECT_EQ(m_process->LogCount("is not ready"), 0);
  EXPECT_EQ(m_process->LogCount("Can't connect"), 0);
  EXPECT_EQ(m_process->LogCount("start fail"), 0);
  EXPECT_EQ(m_process->LogCount("Controller start-up finished (configured: yes, started: yes)"), 1);
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

}  // namespace
