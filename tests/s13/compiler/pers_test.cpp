// PERS variables: the write-back into the module file, read back through the parser, and
// the process-wide table that tasks share global PERS variables through.

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include <mutex>

#include "alarm/alarm_manager.h"
#include "support/fake_alarm_peers.h"
#include "support/full_disk.h"
#include "support/language_fixture.h"
#include "support/literal_reader.h"

namespace {

class Pers : public varnos::test::LanguageTest {};

}  // namespace

TEST_F(Pers, ValuesWrittenBackReadBackEqualThroughTheParser) {
  const std::string dir = WriteProject(
      "persdemo",
      {{"main.mod",
        {"MODULE main", "  PERS int count = 0 // runs", "  task pers double ratio = 0.5",
         "  local PERS string msg = \"\"", "  PERS robtarget homepos = p:{{0,0,0},{1,0,0,0}}", "  PERS bool flag",
         "  PERS int grid[2] = {0, 0}", "  int plain = 7 // a comment that stays", "PROC main()", "  count = count + 41",
         "  count++", "  ratio = ratio * 3", "  msg = \"say \" + ByteToStr(StrToByte(\"34\") \\Char) + \"hi\"",
         "  homepos.X = 512.125", "  homepos.Z = -0.001", "  flag = TRUE", "  grid[2] = 9", "EndProc", "ENDMODULE"}}});
  ASSERT_TRUE(Start(dir)) << C().m_errorCode << " " << C().m_errorArg;
  ASSERT_EQ(Run(), kCompileEnd) << C().m_errorCode << C().m_errorArg;
  C().FlushPERSVars();

  const std::string text = varnos::test::FileBytes(dir + "/main.mod");
  EXPECT_EQ(text.find('\r'), std::string::npos);  // written with LF line ends
  EXPECT_NE(text.back(), '\n');                   // and no line end after the last line
  const std::vector<std::string> lines = FileLines(dir + "/main.mod");
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[0], "MODULE main");
  EXPECT_EQ(lines[1], "  PERS int count = 42");  // the comment of the line goes with the old value
  EXPECT_EQ(lines[5], "  PERS bool flag");       // no "=": nothing to replace
  EXPECT_EQ(lines[7], "  int plain = 7 // a comment that stays");
  EXPECT_EQ(lines[9], "  count = count + 41");

  varnos::test::LiteralReader reader;
  double number = 0;
  ASSERT_TRUE(reader.Number(varnos::test::DeclarationValue(lines[2]), number)) << reader.Error();
  EXPECT_EQ(number, 1.5);
  std::string msg;
  ASSERT_TRUE(reader.Text(varnos::test::DeclarationValue(lines[3]), msg)) << reader.Error();
  EXPECT_EQ(msg, "say \"hi");
  Rob_Pos_Struct home;
  ASSERT_TRUE(reader.RobTarget(varnos::test::DeclarationValue(lines[4]), home)) << reader.Error();
  EXPECT_EQ(home.X, 512.125);
  EXPECT_EQ(home.Z, -0.001);
  EXPECT_EQ(home.Q1, 1.0);
  EXPECT_EQ(lines[6], "  PERS int grid[2] = {0,9}");

  // The rewritten module loads again and holds the values.
  varnos::test::FakeMechanicalUnit unit;
  Compiler again(&unit, 0.002);
  ASSERT_EQ(again.LoadProject(dir), kLoadOk);
  ASSERT_TRUE(again.PreprocessingProject()) << again.m_errorCode << again.m_errorArg;
  EXPECT_EQ(*static_cast<int32_t*>(again.GlobalSymbolTab()->GetMemberPtr("count")->GetValue()), 42);
  EXPECT_EQ(*static_cast<double*>(again.TaskSymbolTab()->GetMemberPtr("ratio")->GetValue()), 1.5);
}

// A module that cannot take its PERS values (a full disk) keeps the old ones in its file,
// and the write-back says so with an alarm naming the module, every time it fails; once
// the disk has space the next write-back stores the values.
TEST_F(Pers, AWriteBackThatFailsIsReportedNamingTheModule) {
  const std::string dir = WriteProject(
      "persfull", {{"main.mod", {"MODULE main", "  PERS int count = 22", "PROC main()", "  count = 2821", "EndProc",
                                 "ENDMODULE"}},
                   {"plain.mod", {"MODULE plain", "  int other = 1", "ENDMODULE"}}});
  varnos::test::FakeAlarmWorld world;
  world.levels["43151"] = ALARM_LEVEL_MINOR;
  AlarmManager alarms(std::unique_ptr<AlarmPeers>(new varnos::test::FakeAlarmPeers(&world)));
  C().SetAlarmIntake(&alarms);
  C().SetTaskName("T_ROB1");
  ASSERT_TRUE(Start(dir)) << C().m_errorCode << " " << C().m_errorArg;
  ASSERT_EQ(Run(), kCompileEnd) << C().m_errorCode << C().m_errorArg;
  const std::string before = varnos::test::FileBytes(dir + "/main.mod");
  {
    varnos::test::FullDisk disk(dir);
    for (int flush = 0; flush < 3; ++flush) {
      disk.Fill(flush * 10);  // nothing fits, then a part of the file
      C().FlushPERSVars();
      EXPECT_EQ(varnos::test::FileBytes(dir + "/main.mod"), before);
      EXPECT_EQ(varnos::test::TakeAlarms(alarms), std::vector<std::string>{"43151:3:T_ROB1 persfull/main.mod"});
      std::lock_guard<std::mutex> lock(world.mutex);
      world.now_ns += 1000000000;  // a second later: no repeat of the last report
    }
  }
  C().FlushPERSVars();
  EXPECT_EQ(FileLines(dir + "/main.mod")[1], "  PERS int count = 2821");
  EXPECT_TRUE(varnos::test::TakeAlarms(alarms).empty());
  C().SetAlarmIntake(nullptr);
}

TEST_F(Pers, TwoTasksShareAGlobalPersVariable) {
  const std::vector<std::string> module = {"MODULE main", "  global pers int g = 1", "PROC main()", "EndProc",
                                           "ENDMODULE"};
  const std::string dir1 = WriteProject("task1", {{"main.mod", module}});
  const std::string dir2 = WriteProject("task2", {{"main.mod", module}});
  ASSERT_TRUE(Start(dir1));
  varnos::test::FakeMechanicalUnit unit;
  Compiler second(&unit, 0.002);
  ASSERT_EQ(second.LoadProject(dir2), kLoadOk);
  ASSERT_TRUE(second.PreprocessingProject());
  ASSERT_TRUE(second.RoutineCaller(second.GlobalRoutineDefInfo("main")));
  EXPECT_EQ(Compiler::GlobalPersTaskCount("g"), 2);

  EXPECT_EQ(Line("g = 3"), 0);
  second.ReAssignParserInputStream("g = g + 10");
  EXPECT_EQ(second.ParseCurrentLine(), 0);
  EXPECT_EQ(*static_cast<int32_t*>(second.GlobalSymbolTab()->GetMemberPtr("g")->GetValue()), 13);
  EXPECT_EQ(Line("g++"), 0);
  EXPECT_EQ(Get<int32_t>("g"), 14);
  second.ReAssignParserInputStream("g = g");
  ASSERT_EQ(second.ParseCurrentLine(), 0);
  EXPECT_EQ(*static_cast<int32_t*>(second.GlobalSymbolTab()->GetMemberPtr("g")->GetValue()), 14);

  second.InitCompiler();
  EXPECT_EQ(Compiler::GlobalPersTaskCount("g"), 1);
  second.InitCompiler();  // only the count it took is given back
  EXPECT_EQ(Compiler::GlobalPersTaskCount("g"), 1);
  C().InitCompiler();
  EXPECT_EQ(Compiler::GlobalPersTaskCount("g"), 0);
}

TEST_F(Pers, ConflictsBetweenTasks) {
  struct Case {
    const char* first;
    const char* second;
    const char* code;
  };
  const Case cases[] = {
      {"  global pers int g = 1", "  global pers string g = \"x\"", "43140"},
      {"  global pers int g[2]", "  global pers int g[3]", "43140"},
      {"  global pers tasks g[2] = {\"T1\", \"T2\"}", "  global pers tasks g[2] = {\"T1\", \"T3\"}", "43146"},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    const std::string a = WriteProject("a" + std::to_string(i), {{"main.mod", {"MODULE main", c.first, "ENDMODULE"}}});
    const std::string b = WriteProject("b" + std::to_string(i++), {{"main.mod", {"MODULE main", c.second, "ENDMODULE"}}});
    ASSERT_EQ(C().LoadProject(a), kLoadOk);
    ASSERT_TRUE(C().PreprocessingProject()) << C().m_errorCode;
    varnos::test::FakeMechanicalUnit unit;
    Compiler other(&unit, 0.002);
    ASSERT_EQ(other.LoadProject(b), kLoadOk);
    EXPECT_FALSE(other.PreprocessingProject());
    EXPECT_EQ(other.m_errorCode, c.code);
    EXPECT_EQ(other.m_errorArg, "g");
    EXPECT_EQ(other.m_errorLevel, kErrorSyntax);
    C().InitCompiler();
  }
}

// Values no literal of the language gives (the smallest int, infinities, NaNs), as a
// program makes them in plain, array and structure variables, are written back in forms
// that read back to the same value: the rewritten module prepares again and holds them.
TEST_F(Pers, ValuesWithoutALiteralReadBackEqual) {
  const std::string dir = WriteProject(
      "persedge",
      {{"main.mod",
        {"MODULE main", "  PERS int smallest = 0", "  PERS int ints[3] = {0, 0, 0}",
         "  PERS double reals[4] = {0, 0, 0, 0}", "  task pers double plain = 0",
         "  PERS robtarget target = p:{{0,0,0},{1,0,0,0}}", "PROC main()", "  smallest = 2147483647",
         "  smallest = smallest + 1", "  ints[1] = smallest", "  ints[2] = smallest - 1", "  ints[3] = -1",
         "  reals[1] = 1e308 * 10", "  reals[2] = -reals[1]", "  reals[3] = reals[1] + reals[2]",
         "  reals[4] = -reals[3]", "  plain = reals[2]", "  target.X = reals[1]", "  target.Y = reals[3]",
         "  target.Z = reals[4]", "EndProc", "ENDMODULE"}}});
  ASSERT_TRUE(Start(dir)) << C().m_errorCode << " " << C().m_errorArg;
  ASSERT_EQ(Run(), kCompileEnd) << C().m_errorCode << C().m_errorArg;
  const auto value = [](SymbolTable* table, const char* name) -> void* {
    SymbolRecord* r = table->GetMemberPtr(name);
    EXPECT_NE(r, nullptr) << name;
    return r != nullptr ? r->GetValue() : nullptr;
  };
  // What the program made, and what the rewritten module gives.
  struct Values {
    int32_t smallest;
    std::vector<int32_t> ints;
    std::vector<double> reals;
  };
  const auto values = [&](Compiler& c) {
    SymbolTable* global = c.GlobalSymbolTab();
    const int32_t* ints = static_cast<int32_t*>(value(global, "ints"));
    const double* reals = static_cast<double*>(value(global, "reals"));
    const Rob_Pos_Struct* target = static_cast<Rob_Pos_Struct*>(value(global, "target"));
    return Values{*static_cast<int32_t*>(value(global, "smallest")), std::vector<int32_t>(ints, ints + 3),
                  {reals[0], reals[1], reals[2], reals[3], *static_cast<double*>(value(c.TaskSymbolTab(), "plain")),
                   target->X, target->Y, target->Z, target->Q1}};
  };
  const Values made = values(C());
  ASSERT_EQ(made.smallest, INT32_MIN);
  ASSERT_TRUE(std::isinf(made.reals[0]) && std::isnan(made.reals[2]));
  C().FlushPERSVars();

  varnos::test::FakeMechanicalUnit unit;
  Compiler again(&unit, 0.002);
  ASSERT_EQ(again.LoadProject(dir), kLoadOk);
  ASSERT_TRUE(again.PreprocessingProject()) << again.m_errorCode << " " << again.m_errorArg << "\n"
                                            << varnos::test::FileBytes(dir + "/main.mod");
  const Values back = values(again);
  EXPECT_EQ(back.smallest, made.smallest);
  EXPECT_EQ(back.ints, made.ints);
  ASSERT_EQ(back.reals.size(), made.reals.size());
  for (size_t i = 0; i < made.reals.size(); ++i) {
    // Equal as stored: the same number and sign; a NaN for a NaN, of the same sign.
    const double m = made.reals[i], b = back.reals[i];
    EXPECT_TRUE((std::isnan(m) ? std::isnan(b) : b == m) && std::signbit(b) == std::signbit(m))
        << "value " << i << ": " << m << " read back as " << b;
  }
}

// EXIT ends the program like the end of its entry routine: its PERS values are written
// back first.
TEST_F(Pers, ExitWritesThePersValuesBack) {
  const std::string dir = WriteProject(
      "persexit", {{"main.mod", {"MODULE main", "  PERS int before = 0", "  PERS int after = 0", "PROC main()",
                                 "  before = 5", "  EXIT", "  after = 7", "EndProc", "ENDMODULE"}}});
  ASSERT_TRUE(Start(dir)) << C().m_errorCode << " " << C().m_errorArg;
  EXPECT_EQ(Run(), kCompileEnd) << C().m_errorCode << C().m_errorArg;
  const std::vector<std::string> lines = FileLines(dir + "/main.mod");
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[1], "  PERS int before = 5");
  EXPECT_EQ(lines[2], "  PERS int after = 0");
}

// Routines that write an output argument write a PERS variable as an assignment does: a
// plain variable, an element of an array and a member of a target, pose, speed or zone
// take the value in memory, in the process-wide PERS table (which a later use of the
// variable reads) and in the module.
TEST_F(Pers, OutputArgumentsAreWrittenIntoPersVariables) {
  const std::vector<std::string> module = {
      "MODULE main",
      "  PERS double qw = 0",
      "  PERS double qs[3] = {0, 0, 0}",
      "  PERS robtarget target = p:{{0,0,0},{1,0,0,0}}",
      "  PERS pose frame = PE:{{0,0,0},{1,0,0,0}}",
      "  PERS speed fast = v:{50,100,50,10,20}",
      "  PERS zone near = s:{5,20}",
      "  PERS double yaw = 0",
      "  PERS int bits = 0",
      "  PERS int st = 5",
      "  int r",
      "  robtarget moved",
      "  int got[1]",
      "PROC main()",
      "  r = EulerToQuaternion(xyz, 0, 30, 60, qw, qs[2], target.Q3, frame.Q4)",
      "  r = QuaternionToEuler(xyz, 0.5, 0.5, 0.5, 0.5, fast.EXJ_L, near.PDIS, yaw)",
      "  BitSet bits, 3",
      "  moved = SetRobEJ(target, 7.5)",
      "  got = SocketReadInt(1, 1, no_such_socket, st)",
      "EndProc",
      "ENDMODULE"};
  const std::string dir = WriteProject("persout", {{"main.mod", module}});
  ASSERT_TRUE(Start(dir)) << C().m_errorCode << " " << C().m_errorArg;
  ASSERT_EQ(Run(), kCompileEnd) << C().m_errorCode << C().m_errorArg;
  // The values as a later line of the program reads them (through the shared table); the
  // quaternion of Rz(60) Ry(30).
  const double w = 0.8365163037378079, x = -0.12940952255126034, y = 0.2241438680420134;
  for (const char* line : {"qw = qw", "qs[2] = qs[2]", "target = target", "yaw = yaw", "bits = bits", "st = st"}) {
    ASSERT_EQ(Line(line), 0) << line << " " << Error();
  }
  EXPECT_NEAR(Get<double>("qw"), w, 1e-12);
  EXPECT_NEAR(Get<double>("qs", 1), x, 1e-12);
  EXPECT_NEAR(Get<Rob_Pos_Struct>("target").Q3, y, 1e-12);
  EXPECT_EQ(Get<Rob_Pos_Struct>("target").E1J, 7.5);
  EXPECT_NEAR(Get<double>("yaw"), 90.0, 1e-9);
  EXPECT_EQ(Get<int32_t>("bits"), 4);
  EXPECT_EQ(Get<int32_t>("st"), -2);
  // The module holds them: loaded again, it gives them back.
  C().FlushPERSVars();
  varnos::test::FakeMechanicalUnit unit;
  Compiler again(&unit, 0.002);
  for (int i = 0; i < 4; ++i) again.m_cartLimits[i] = C().m_cartLimits[i];  // the speeds' TCP and ORI ranges
  ASSERT_EQ(again.LoadProject(dir), kLoadOk);
  ASSERT_TRUE(again.PreprocessingProject()) << again.m_errorCode << " " << again.m_errorArg;
  const auto stored = [&again](const char* name) { return again.GlobalSymbolTab()->GetMemberPtr(name)->GetValue(); };
  EXPECT_NEAR(*static_cast<double*>(stored("qw")), w, 1e-12);
  EXPECT_NEAR(static_cast<double*>(stored("qs"))[1], x, 1e-12);
  EXPECT_NEAR(static_cast<Rob_Pos_Struct*>(stored("target"))->Q3, y, 1e-12);
  EXPECT_EQ(static_cast<Rob_Pos_Struct*>(stored("target"))->E1J, 7.5);
  EXPECT_NEAR(static_cast<Pose*>(stored("frame"))->Q4, 0.4829629131445341, 1e-12);
  EXPECT_NEAR(static_cast<Velocity_Struct*>(stored("fast"))->EXJ_L, 90.0, 1e-9);
  EXPECT_NEAR(static_cast<Slip_Struct*>(stored("near"))->PDIS, 0.0, 1e-9);
  EXPECT_NEAR(*static_cast<double*>(stored("yaw")), 90.0, 1e-9);
  EXPECT_EQ(*static_cast<int32_t*>(stored("bits")), 4);
  EXPECT_EQ(*static_cast<int32_t*>(stored("st")), -2);
}

// An output that would leave an element of a PERS speed or zone outside its literal's
// range is refused at its line with the code the literal gives, and every output of the
// call keeps its value.
TEST_F(Pers, AnOutputOutOfAPersSpeedOrZoneRangeIsRefusedAtItsLine) {
  StartScratch({"  PERS speed fast = v:{50,100,50,10,20}", "  PERS zone near = s:{5,20}", "  PERS double yaw = 1",
                "  speed plain = v:{50,100,50,10,20}", "  int r"});
  struct Case {
    const char* line;
    const char* code;
  };
  const Case cases[] = {
      // The first output 0 %: PER is above 0.
      {"r = EulerToQuaternion(xyz, 0, 0, 180, fast.PER, yaw, fast.ORI, fast.EXJ_R)", "41048"},
      // 180 and 90 degrees: a zone's PDIS is at most 100 %, its JDIS at most 200 mm.
      {"r = QuaternionToEuler(xyz, 1, 0, 0, 0, yaw, near.JDIS, near.PDIS)", ""},
      {"r = QuaternionToEuler(xyz, 0, 1, 0, 0, near.PDIS, yaw, near.JDIS)", "41054"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(LineCode(c.line), c.code);
  }
  ASSERT_EQ(Line("yaw = yaw"), 0);
  EXPECT_EQ(Get<double>("yaw"), 0.0);  // written by the one call that was taken
  EXPECT_EQ(Get<Velocity_Struct>("fast").PER, 50.0);
  EXPECT_EQ(Get<Slip_Struct>("near").PDIS, 0.0);
  EXPECT_EQ(Get<Slip_Struct>("near").JDIS, 0.0);
  // A VAR speed has no literal to write back: its outputs are taken.
  EXPECT_EQ(LineCode("r = EulerToQuaternion(xyz, 0, 0, 180, plain.PER, yaw, plain.ORI, plain.EXJ_R)"), "");
  EXPECT_NEAR(Get<Velocity_Struct>("plain").PER, 0.0, 1e-12);
}
