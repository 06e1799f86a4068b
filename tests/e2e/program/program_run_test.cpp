// A robot program run by the controller program end to end: a project in the workspace,
// bound to a static motion task of the task table, is started by the controller itself,
// moves the simulated robot to its joint target and writes its PERS values back into its
// module.
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "support/build_variant.h"
#include "support/controller_process.h"
#include "support/program_rig.h"
#include "support/task_rig.h"
#include "support/wait.h"

namespace {

using varnos::test::PerBuild;
using varnos::test::ReadText;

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

using ProgramRunTest = varnos::test::ControllerProcessTest;

TEST_F(ProgramRunTest, AStaticMotionTaskMovesTheSimulatedRobotAndKeepsItsPersValues) {
  // Joint targets [deg] inside the default robot's limits: six arm joints, then six
  // external ones (the four-axis robot turns its fourth joint, in degrees, as the first
  // external one; a quarter turn).
  const std::vector<double> goal = PerBuild<std::vector<double>>({25, -30, 40, 0, 0, 0, 90, 0, 0, 0, 0, 0},
                                                                 {20, -15, 30, 45, -25, 60, 0, 0, 0, 0, 0, 0});
  const std::vector<double> arm(goal.begin(), goal.begin() + 6), external(goal.begin() + 6, goal.end());
  const std::string dir = varnos::test::WriteProject(
      "mover",
      {"  MoveAbsJ goal, vmove, zfine, tool0", "  reached = CJointT()", "  moves = moves + 1"},
      {"  CONST jointtarget goal = j:{" + Joints(arm) + "}{EJ " + Joints(external) + "}",
       "  PERS jointtarget reached = j:{0,0,0,0,0,0}", "  PERS int moves = 0", "  speed vmove = v:{50,500,100,10,20}",
       "  zone zfine = s:{0,0}"});
  AddStaticMotionTask(31, "mover", dir);

  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  const std::string module = dir + "/main.mod";
  const bool ran = varnos::test::WaitUntil([&] { return varnos::test::StoredInt(module, "moves") >= 1; }, 30.0);
  EXPECT_TRUE(ran) << m_process->Log();
  const std::vector<double> reached = StoredJoints(module, "reached");
  ASSERT_EQ(reached.size(), goal.size()) << ReadText(module);
  for (size_t j = 0; j < goal.size(); ++j) EXPECT_NEAR(reached[j], goal[j], 1e-3) << "joint " << j + 1;

  EXPECT_EQ(m_process->LogCount("is not ready"), 0);
  EXPECT_EQ(m_process->LogCount("Can't connect"), 0);
  // Started once; a start the controller tried again while the drives settled after
  // motors on (a loaded machine) is not a failure.
  EXPECT_EQ(m_process->LogCount("Static motion task mover started"), 1);
  EXPECT_EQ(m_process->LogCount("not started"), 0);
  // The default acceleration settings are complete: the program's AccSet takes them.
  EXPECT_EQ(m_process->LogCount("refused"), 0);
  EXPECT_EQ(m_process->LogCount("Controller start-up finished (configured: yes, started: yes)"), 1);
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

// A line with a zone into a line of no length (to the point where the first one ends): the
// move of no length is not blended, the first line ends on its point, and the program ends
// normally and writes its PERS values back.
TEST_F(ProgramRunTest, AZonedLineIntoAMoveOfNoLengthEndsTheProgram) {
  const std::vector<double> goal = PerBuild<std::vector<double>>({25, -30, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                                                 {20, -15, 30, 45, -25, 60, 0, 0, 0, 0, 0, 0});
  const std::vector<double> arm(goal.begin(), goal.begin() + 6), external(goal.begin() + 6, goal.end());
  const std::string dir = varnos::test::WriteProject(
      "mover",
      {"  MoveAbsJ goal, vmove, zfine, tool0", "  p0 = CRobT()", "  p1 = Offs(p0, 50, 0, 0)",
       "  MoveL p1, vmove, z10, tool0", "  MoveL p1, vmove, zfine, tool0", "  moves = moves + 1"},
      {"  CONST jointtarget goal = j:{" + Joints(arm) + "}{EJ " + Joints(external) + "}",
       "  robtarget p0 = p:{{0,0,0},{1,0,0,0}}", "  robtarget p1 = p:{{0,0,0},{1,0,0,0}}", "  PERS int moves = 0",
       "  speed vmove = v:{50,500,100,10,20}", "  zone zfine = s:{0,0}", "  zone z10 = s:{10,10}"});
  AddStaticMotionTask(31, "mover", dir);

  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  const std::string module = dir + "/main.mod";
  const bool ran = varnos::test::WaitUntil([&] { return varnos::test::StoredInt(module, "moves") >= 1; }, 30.0);
  EXPECT_TRUE(ran) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("INPUT_S_ERROR"), 0);
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

// A project path the pendant's record cannot hold (longer than 80 characters), stored in
// the task table, is taken whole at start: the task loads and runs its program.
TEST_F(ProgramRunTest, AProjectPathLongerThanThePendantsFieldLoadsAtStart) {
  const std::string dir = varnos::test::WriteProject("a_project_whose_name_alone_is_longer_than_the_eighty_characters_of_the_"
                                                     "pendants_record_field",
                                                     {"  runs = runs + 1"}, {"  PERS int runs = 0"});
  ASSERT_GT(dir.size(), 80u);
  AddStaticMotionTask(31, "longpath", dir);
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  const std::string module = dir + "/main.mod";
  EXPECT_TRUE(varnos::test::WaitUntil([&] { return varnos::test::StoredInt(module, "runs") >= 1; }, 30.0))
      << m_process->Log();
  EXPECT_EQ(m_process->LogCount("cannot be loaded"), 0);
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
}

// EXIT ends the program with its PERS values written back, as every other end of a run
// does; the lines after it do not run.
TEST_F(ProgramRunTest, ExitWritesThePersValuesBack) {
  const std::string dir = varnos::test::WriteProject("exiting", {"  x_before = 5", "  EXIT", "  x_after = 7"},
                                                     {"  PERS int x_before = 0", "  PERS int x_after = 0"});
  AddStaticMotionTask(31, "exiting", dir);
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  const std::string module = dir + "/main.mod";
  EXPECT_TRUE(varnos::test::WaitUntil([&] { return varnos::test::StoredInt(module, "x_before") == 5; }, 30.0))
      << ReadText(module) << m_process->Log();
  EXPECT_EQ(varnos::test::StoredInt(module, "x_after"), 0);
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
}

// A clean stop stops the program first and writes its PERS values back, whole: the value
// its run has reached (a run that would end only after a minute), and no temporary file
// of a write-back beside the module. Five stops in a row.
TEST_F(ProgramRunTest, ACleanStopWritesThePersValuesBackAndLeavesNoTemporaryFile) {
  const std::string noted = m_temp_root.WorkDir() + "/noted.txt";
  const std::string dir = varnos::test::WriteProject(
      "stopping", {"  runs = runs + 1", "  noted = printtofile(\"" + noted + "\", runs)", "  Wait 60"},
      {"  PERS int runs = 0", "  PERS int other = 0", "  string noted = \"\""});
  AddStaticMotionTask(31, "stopping", dir);
  const std::string module = dir + "/main.mod";
  std::string counted;  // what the runs have written into the file so far
  for (int stop = 1; stop <= 5; ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop));
    ASSERT_TRUE(m_process->Start()) << m_process->Log();
    // The run has counted (as its line in the file says) and waits.
    counted += std::to_string(stop) + "\n";
    EXPECT_TRUE(varnos::test::WaitUntil([&] { return ReadText(noted) == counted; }, 30.0)) << ReadText(noted);
    ASSERT_TRUE(m_process->Stop()) << m_process->Log();
    EXPECT_EQ(varnos::test::StoredInt(module, "runs"), stop) << ReadText(module);
    EXPECT_EQ(varnos::test::StoredInt(module, "other"), 0);
    std::vector<std::string> left;
    for (const auto& entry : boost::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name != "main.mod" && name != ".VK") left.push_back(name);
    }
    EXPECT_TRUE(left.empty()) << left.front();
  }
}

}  // namespace
