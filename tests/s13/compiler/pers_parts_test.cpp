// Parts of global PERS variables (an element of an array, a member of a record, a member
// of an element) written through the arguments of routines and by assignments: the part
// reaches the process-wide PERS table that every task reads, and nothing else of the
// shared value changes, also while another task writes other parts of it at once.

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/language_fixture.h"

namespace {

// Both tasks load the same module: its global PERS variables are shared.
const std::vector<std::string> kModule = {
    "MODULE main",
    "  PERS bool pb = FALSE",
    "  PERS bool pflags[2] = {FALSE, FALSE}",
    "  LOCAL PERS bool lb = FALSE",
    "  TASK PERS bool tb = FALSE",
    "  bool vflags[2] = {FALSE, FALSE}",
    "  PERS int pints[2] = {0, 0}",
    "  PERS byte pbytes[2] = {0, 0}",
    "  PERS double preals[4] = {0, 0, 0, 0}",
    "  PERS robtarget ptargets[2] = {p:{{0,0,0},{1,0,0,0}}, p:{{0,0,0},{1,0,0,0}}}",
    "  PERS jointtarget pjoints[2] = {j:{0,0,0,0,0,0}, j:{0,0,0,0,0,0}}",
    "  PERS pose ppose = PE:{{0,0,0},{1,0,0,0}}",
    "  PERS int inside = 0",
    "  PERS int entries[2] = {0, 0}",
    "  bool rb",
    "  int ri",
    "  double rd",
    "  robtarget rt",
    "  jointtarget rj",
    "  int got[1]",
    "PROC main()",
    "EndProc",
    "ENDMODULE"};

// A second task's interpreter on the same module.
class OtherTask {
 public:
  explicit OtherTask(const std::string& dir) : m_compiler(&m_unit, 0.002) {
    m_compiler.SetTaskName("T_ROB2");
    m_loaded = m_compiler.LoadProject(dir) == kLoadOk && m_compiler.PreprocessingProject() &&
               m_compiler.RoutineCaller(m_compiler.GlobalRoutineDefInfo("main"));
  }
  bool Loaded() const { return m_loaded; }
  // Runs one line; the error code it ended with, empty without one.
  std::string Line(const std::string& text) {
    m_compiler.ClearError();
    m_compiler.ReAssignParserInputStream(text);
    m_compiler.ParseCurrentLine();
    return m_compiler.m_errorLevel == 0 ? std::string() : m_compiler.m_errorCode;
  }
  template <typename T>
  T Get(const std::string& name) {
    return *static_cast<T*>(m_compiler.ScopedOrderSearchSymbol(name)->GetValue());
  }
  Compiler& C() { return m_compiler; }

 private:
  varnos::test::FakeMechanicalUnit m_unit;
  Compiler m_compiler;
  bool m_loaded = false;
};

class PersParts : public varnos::test::LanguageTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Start(WriteProject("parts1", {{"main.mod", kModule}}))) << C().m_errorCode;
    m_other.reset(new OtherTask(WriteProject("parts2", {{"main.mod", kModule}})));
    ASSERT_TRUE(m_other->Loaded()) << m_other->C().m_errorCode;
  }
  void TearDown() override {
    m_other.reset();
    C().InitCompiler();
  }
  // The value of a bool or real expression as a task reads it on its next line.
  double Read(bool flag, const std::string& expression) {
    EXPECT_EQ(LineCode((flag ? "rb = " : "rd = ") + expression), "") << expression;
    return flag ? (Get<bool>("rb") ? 1.0 : 0.0) : Get<double>("rd");
  }
  double ReadOther(bool flag, const std::string& expression) {
    EXPECT_EQ(m_other->Line((flag ? "rb = " : "rd = ") + expression), "") << expression;
    return flag ? (m_other->Get<bool>("rb") ? 1.0 : 0.0) : m_other->Get<double>("rd");
  }

  std::unique_ptr<OtherTask> m_other;
};

}  // namespace

// Every routine that writes through an argument, on every form a PERS variable's part
// takes: the writing task reads the new value on its next line, and the other task reads
// it too where the variable is shared (global PERS) and keeps its own value where it is
// not (LOCAL and TASK PERS, VAR). testandset sets an element of a PERS bool array as it
// sets a PERS bool, and a second call yields false.
TEST_F(PersParts, EveryRoutineThatWritesThroughAnArgumentWritesEveryFormOfAPersVariable) {
  const double kHalf = std::sqrt(0.5);
  struct Case {
    const char* line;
    bool flag;            // the expressions are bools (1 true, 0 false), else reals
    const char* mine;     // read by the writing task on its next line
    double wantMine;
    const char* theirs;   // read by the other task
    double wantTheirs;
  };
  const Case cases[] = {
      {"rb = testandset(pflags[2])", true, "rb", 1, "pflags[2]", 1},
      {"rb = testandset(pflags[2])", true, "rb", 0, "pflags[2]", 1},
      {"rb = testandset(pflags[1])", true, "pflags[1]", 1, "pflags[1]", 1},
      {"rb = testandset(pb)", true, "pb", 1, "pb", 1},
      {"rb = testandset(pb)", true, "rb", 0, "pb", 1},
      {"rb = testandset(lb)", true, "lb", 1, "lb", 0},
      {"rb = testandset(tb)", true, "tb", 1, "tb", 0},
      {"rb = testandset(vflags[1])", true, "vflags[1]", 1, "vflags[1]", 0},
      {"BitSet pints[2], 3", false, "pints[2]", 4, "pints[2]", 4},
      {"BitClear pints[2], 3", false, "pints[2]", 0, "pints[2]", 0},
      {"BitSet pbytes[1], 8", false, "pbytes[1]", 128, "pbytes[1]", 128},
      {"BitSet ptargets[2].CFG, 2", false, "ptargets[2].CFG", 2, "ptargets[2].CFG", 2},
      {"ri = EulerToQuaternion(xyz, 0, 0, 90, preals[1], ptargets[1].Q2, ppose.Q3, preals[4])", false, "preals[4]",
       kHalf, "preals[1]", kHalf},
      {"ri = EulerToQuaternion(xyz, 0, 0, 90, preals[1], ptargets[1].Q2, ppose.Q3, preals[4])", false,
       "ppose.Q3", 0, "preals[4]", kHalf},
      {"ri = QuaternionToEuler(xyz, 0.7071067811865476, 0.7071067811865476, 0, 0, ptargets[2].A, preals[2], ppose.X)",
       false, "ptargets[2].A", 90, "ptargets[2].A", 90},
      {"rt = SetRobEJ(ptargets[1], 7.5)", false, "GetRobEJ(ptargets[1])", 7.5, "GetRobEJ(ptargets[1])", 7.5},
      {"rj = SetJointEJ(pjoints[2], -3)", false, "GetJointEJ(pjoints[2])", -3, "GetJointEJ(pjoints[2])", -3},
      {"got = SocketReadInt(1, 1, no_such_socket, pints[1])", false, "pints[1]", -2, "pints[1]", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(LineCode(c.line), "");
    EXPECT_NEAR(Read(c.flag, c.mine), c.wantMine, 1e-12) << c.mine;
    EXPECT_NEAR(ReadOther(c.flag, c.theirs), c.wantTheirs, 1e-12) << c.theirs;
  }
  // Each part was written alone: the other parts of the shared values kept what was
  // written into them.
  EXPECT_NEAR(ReadOther(false, "preals[1]"), kHalf, 1e-12);
  EXPECT_NEAR(ReadOther(false, "ptargets[1].Q2"), 0, 1e-12);
  EXPECT_NEAR(ReadOther(false, "GetRobEJ(ptargets[1])"), 7.5, 1e-12);
  EXPECT_NEAR(ReadOther(false, "ptargets[2].CFG"), 2, 1e-12);
  EXPECT_NEAR(ReadOther(true, "pflags[2]"), 1, 1e-12);
}

// Two tasks at once, each entering a section guarded by an element of a PERS bool array
// (testandset, released by assignment) and counting its entries in its own element of a
// shared PERS array: no entry finds the other task inside, and no count is lost. Before,
// the element never locked, and a task's write of its own element put back the other
// task's element as it had read it.
TEST_F(PersParts, TwoTasksAtOnceNeverShareTheSectionAnElementOfAPersBoolArrayGuards) {
  constexpr int kEntries = 1500;
  std::atomic<int> overlaps{0}, failures{0};
  const auto task = [&](int index, const std::function<std::string(const std::string&)>& line,
                        const std::function<bool()> got, const std::function<int()> seen) {
    const std::string count = "entries[" + std::to_string(index) + "] = entries[" + std::to_string(index) + "] + 1";
    for (int i = 0; i < kEntries; ++i) {
      do {
        if (!line("rb = testandset(pflags[2])").empty()) ++failures;
      } while (!got());
      if (!line("inside = inside + 1").empty() || !line("ri = inside").empty()) ++failures;
      if (seen() != 1) ++overlaps;
      if (!line(count).empty() || !line("inside = inside - 1").empty() || !line("pflags[2] = FALSE").empty()) {
        ++failures;
      }
    }
  };
  std::thread first([&] {
    task(
        1, [&](const std::string& text) { return LineCode(text); }, [&] { return Get<bool>("rb"); },
        [&] { return Get<int32_t>("ri"); });
  });
  std::thread second([&] {
    task(
        2, [&](const std::string& text) { return m_other->Line(text); }, [&] { return m_other->Get<bool>("rb"); },
        [&] { return m_other->Get<int32_t>("ri"); });
  });
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(overlaps.load(), 0) << "entries that found the other task inside";
  EXPECT_EQ(ReadOther(false, "entries[1]"), kEntries);
  EXPECT_EQ(ReadOther(false, "entries[2]"), kEntries);
  EXPECT_EQ(ReadOther(false, "inside"), 0);
  EXPECT_EQ(ReadOther(true, "pflags[2]"), 0);
}
