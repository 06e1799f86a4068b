// A robot program run by the controller program end to end: a project in the workspace,
// bound to a static motion task of the task table, is started by the controller itself,
// moves the simulated robot to its joint target and writes its PERS values back into its
// module.
#include <unistd.h>

#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "database/manager/default_database.h"
#include "support/build_variant.h"
#include "support/controller_process.h"
#include "support/program_rig.h"
#include "support/sqlcipher_shell.h"
#include "support/task_rig.h"
#include "support/tcp_text_peer.h"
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
  ASSERT_NO_FATAL_FAILURE(AddStaticMotionTask(31, "mover", dir));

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
  ASSERT_NO_FATAL_FAILURE(AddStaticMotionTask(31, "mover", dir));

  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  const std::string module = dir + "/main.mod";
  const bool ran = varnos::test::WaitUntil([&] { return varnos::test::StoredInt(module, "moves") >= 1; }, 30.0);
  EXPECT_TRUE(ran) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("INPUT_S_ERROR"), 0);
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

// A PERS speed given, through a copy, a TCP above the robot's limit (7000 mm/s in the
// default parameter files of both programs): the line is refused with the literal's alarm
// 41049 and the variable keeps its value, so the module written back at the stop loads
// again: the next start runs the program again (the speed was written back as
// v:{50,9000,...}, and every pointer to main was refused with 41049).
TEST_F(ProgramRunTest, APersSpeedOutsideItsLiteralIsRefusedAndTheProgramRunsAgain) {
  const std::string dir = varnos::test::WriteProject(
      "persspeed", {"  runs = runs + 1", "  vcopy = vkept", "  vcopy.TCP = 9000", "  vkept = vcopy"},
      {"  PERS int runs = 0", "  PERS speed vkept = v:{50,500,100,10,20}", "  speed vcopy = v:{50,500,100,10,20}"});
  ASSERT_NO_FATAL_FAILURE(AddStaticMotionTask(31, "persspeed", dir));
  const std::string module = dir + "/main.mod";
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    ASSERT_TRUE(m_process->Start()) << m_process->Log();
    // The log holds every start's lines: one alarm more each time.
    EXPECT_TRUE(
        varnos::test::WaitUntil([&] { return m_process->LogCount("Alarm recv, Code[41049]") >= start; }, 30.0))
        << m_process->Log();
    ASSERT_TRUE(m_process->Stop()) << m_process->Log();
    EXPECT_EQ(varnos::test::StoredInt(module, "runs"), start) << ReadText(module);
    EXPECT_NE(ReadText(module).find("PERS speed vkept = v:{50,500,100,10,20}"), std::string::npos) << ReadText(module);
  }
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

// Routines that write output arguments write PERS variables as an assignment does: what
// BitSet and EulerToQuaternion write is in the module after the stop; an output that
// would take a PERS speed out of its literal's range is refused at its line with the
// literal's alarm (41048), the program stopping there and the speed keeping its value.
// Before, such outputs were dropped: the module kept the old values and the line went on.
TEST_F(ProgramRunTest, OutputArgumentsAreWrittenIntoPersVariablesWithTheirRanges) {
  const std::string dir = varnos::test::WriteProject(
      "persoutputs",
      {"  runs = runs + 1", "  BitSet bits, 3", "  r = EulerToQuaternion(xyz, 0, 0, 0, qw, qx, qy, qz)",
       "  r = EulerToQuaternion(xyz, 0, 0, 180, vkept.PER, qx, qy, qz)", "  after = 1"},
      {"  PERS int runs = 0", "  PERS int bits = 0", "  PERS int after = 0", "  PERS double qw = 0",
       "  PERS double qx = 5", "  PERS double qy = 5", "  PERS double qz = 5",
       "  PERS speed vkept = v:{50,500,100,10,20}", "  int r"});
  ASSERT_NO_FATAL_FAILURE(AddStaticMotionTask(31, "persoutputs", dir));
  const std::string module = dir + "/main.mod";
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  EXPECT_TRUE(varnos::test::WaitUntil([&] { return m_process->LogCount("Alarm recv, Code[41048]") >= 1; }, 30.0))
      << m_process->Log();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  const std::string text = ReadText(module);
  EXPECT_EQ(varnos::test::StoredInt(module, "runs"), 1) << text;
  EXPECT_EQ(varnos::test::StoredInt(module, "bits"), 4) << text;
  EXPECT_EQ(varnos::test::StoredInt(module, "qw"), 1) << text;
  EXPECT_EQ(varnos::test::StoredInt(module, "qx"), 0) << text;  // from the first call: the refused one keeps it
  EXPECT_EQ(varnos::test::StoredInt(module, "after"), 0) << text;
  EXPECT_NE(text.find("PERS speed vkept = v:{50,500,100,10,20}"), std::string::npos) << text;
}

// A project path the pendant's record cannot hold (longer than 80 characters), stored in
// the task table, is taken whole at start: the task loads and runs its program.
TEST_F(ProgramRunTest, AProjectPathLongerThanThePendantsFieldLoadsAtStart) {
  const std::string dir = varnos::test::WriteProject("a_project_whose_name_alone_is_longer_than_the_eighty_characters_of_the_"
                                                     "pendants_record_field",
                                                     {"  runs = runs + 1"}, {"  PERS int runs = 0"});
  ASSERT_GT(dir.size(), 80u);
  ASSERT_NO_FATAL_FAILURE(AddStaticMotionTask(31, "longpath", dir));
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
  ASSERT_NO_FATAL_FAILURE(AddStaticMotionTask(31, "exiting", dir));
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
  ASSERT_NO_FATAL_FAILURE(AddStaticMotionTask(31, "stopping", dir));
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

// A line refused when it is compiled, after moves the program has already handed on: the
// static motion task runs it under a stored server socket, whose "jnt_pos" answers the
// robot's measured joints [deg].
class RefusedLineTest : public ProgramRunTest {
 protected:
  void SetUp() override {
    ProgramRunTest::SetUp();
    UseFreePorts();
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
    auto set = [](const std::string& name, const std::string& value) {
      return "UPDATE global_variables_t SET value = '[ " + value + " ]' WHERE name = '" + name + "';";
    };
    ASSERT_TRUE(varnos::test::RunControllerSql(set("SOCKET_NAME", "\"ext\"") + set("SOCKET_IP", "\"127.0.0.1\"") +
                                               set("SOCKET_PORT", std::to_string(m_socket_port)) +
                                               set("SOCKET_TYPE", "2") + set("SOCKET_SUFFIX", "\"\\\\n\"") +
                                               set("SOCKET_RECONNECT_ENABLE", "true")));
  }

  std::vector<double> MeasuredJoints() {
    varnos::test::TcpTextPeer peer("\n");
    std::string answer;
    if (!varnos::test::WaitUntil([&] { return peer.Connect(m_socket_port); }, 20.0) || !peer.Send("jnt_pos") ||
        !peer.Receive(answer)) {
      return {};
    }
    std::vector<double> q;
    std::stringstream list(answer);
    std::string item;
    while (std::getline(list, item, ',')) q.push_back(std::stod(item));
    return q;
  }

  // Runs the main routine `lines`, whose third line is refused, until that line's alarm is
  // raised and the robot stands; the robot's joints then.
  std::vector<double> RunUntilRefused(const std::vector<std::string>& lines) {
    const std::vector<std::string> declarations = {
        "  CONST jointtarget rest = j:{0,0,0,0,0,0}{EJ 0,0,0,0,0,0}",
        "  CONST jointtarget goal = j:{60,-60,30,0,0,0}{EJ 0,0,0,0,0,0}",
        "  CONST robtarget far = p:{{5000,0,0},{1,0,0,0}}{cfg 0,0,0,0}{EJ 0,0,0,0,0,0}",
        "  PERS int moves = 0",
        "  speed vmove = v:{50,500,100,10,20}",
        "  zone zfine = s:{0,0}",
        "  zone z50 = s:{50,50}"};
    const std::string dir = varnos::test::WriteProject("refuser", lines, declarations);
    m_module = dir + "/main.mod";
    // MODULE, the declarations, PROC, then the lines.
    m_refused_line = 1 + static_cast<int>(declarations.size()) + 1 + 3;
    AddStaticMotionTask(31, "refuser", dir);
    if (HasFatalFailure()) return {};
    StartController();
    EXPECT_TRUE(varnos::test::WaitUntil([&] { return m_process->LogCount("Alarm recv, Code[50050]") >= 1; }, 60.0))
        << m_process->Log();
    std::vector<double> q = MeasuredJoints(), before;
    varnos::test::WaitUntil(  // at rest: the same joints half a second apart
        [&] {
          before = q;
          ::usleep(500000);
          q = MeasuredJoints();
          return !q.empty() && q == before;
        },
        30.0);
    return q;
  }

  // The robot rests on the goal, the refused line raised its alarm once, and nothing after it
  // ran; no motion alarm (an error stop off the path's end, too few points) was raised.
  void ExpectStoppedAtTheRefusedLineWithTheRobotOnTheGoal(const std::vector<double>& q) {
    ASSERT_GE(q.size(), 3u) << m_process->Log();
    const std::vector<double> goal{60, -60, 30};
    for (size_t j = 0; j < goal.size(); ++j) EXPECT_NEAR(q[j], goal[j], 1e-3) << "joint " << j + 1;
    const std::string log = m_process->Log();
    const std::regex refused("Alarm recv, Code\\[50050\\] report, Arg\\[[^\\]]* line " +
                             std::to_string(m_refused_line) + ": \\]");
    EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), refused), std::sregex_iterator()), 1)
        << log;
    for (const char* code : {"50032", "50078", "50084", "50085"}) {
      EXPECT_EQ(m_process->LogCount(std::string("Alarm recv, Code[") + code + "]"), 0) << code;
    }
    EXPECT_EQ(varnos::test::StoredInt(m_module, "moves"), 0);
  }

  const int m_socket_port = varnos::test::FreeTcpPort();
  std::string m_module;
  int m_refused_line = 0;
};

// After a fine point the program went on compiling while the robot moved, and the refusal of
// the next line (a MoveL to a point out of reach) cancelled the move to the fine point: the
// robot stayed home or braked on its way. A fine point is where the program waits in
// position: the move runs to its end, then the program stops at the refused line.
TEST_F(RefusedLineTest, TheMoveBeforeARefusedLineEndsOnItsFinePoint) {
  const std::vector<double> q = RunUntilRefused({"  MoveAbsJ rest, vmove, zfine, tool0",
                                                 "  MoveAbsJ goal, vmove, zfine, tool0",
                                                 "  MoveL far, vmove, zfine, tool0", "  moves = moves + 1"});
  ExpectStoppedAtTheRefusedLineWithTheRobotOnTheGoal(q);
}

// With a zone before the refused line the robot comes to rest at the end of the last move
// that was not refused.
TEST_F(RefusedLineTest, AZonedMoveBeforeARefusedLineComesToRestAtItsEnd) {
  const std::vector<double> q = RunUntilRefused({"  MoveAbsJ rest, vmove, zfine, tool0",
                                                 "  MoveAbsJ goal, vmove, z50, tool0",
                                                 "  MoveL far, vmove, zfine, tool0", "  moves = moves + 1"});
  ExpectStoppedAtTheRefusedLineWithTheRobotOnTheGoal(q);
}

}  // namespace
