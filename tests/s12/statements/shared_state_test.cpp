// Statements on state every task shares: the memory bits, the box areas, the pallets and
// the arm's XY limit box.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/language_fixture.h"
#include "util/preprocessor_utility.h"
#include "support/robot_rig.h"
#include "support/statement_world.h"

namespace {

using varnos::test::StatementWorld;

class SharedState : public varnos::test::LanguageTest {
 protected:
  void SetUp() override {
    m_world.pallets.push_back(Pallet(7, 3));
    m_world.Install();
    UseUnit(&m_positions);
    StartScratch({"byte y", "bool b", "robtarget pt"});
  }

  static PalletSettings Pallet(int id, int columns) {
    PalletSettings p;
    p.id = id;
    p.column_num = columns;
    p.row_num = 1;
    p.layer_count = 1;
    p.dis_xp = 10.0;
    return p;
  }

  std::string Run(const std::string& line) { return LineCode(line); }

  uint8_t MemoryByte(int i) { return static_cast<uint8_t*>(m_systemVariables.GetMemberPtr("GLOBAL_MEMORY_IO")->GetValue())[i]; }

  StatementWorld m_world{m_systemVariables};
  varnos::test::PositionFakeUnit m_positions;
};

struct Step {
  const char* line;
  const char* code;
};

}  // namespace

TEST_F(SharedState, MemoryBits) {
  const Step steps[] = {
      {"MemOn 9", ""},         {"y = MemIn(1)", ""},     {"b = MemSw(9)", ""},      {"MemOn 1024", "43214"},
      {"MemOn -1", "43214"},   {"MemOff 1024", "43213"}, {"MemOn 1.0", "41030"},    {"MemOut 127, 255", ""},
      {"MemOut 128, 0", "43215"}, {"MemOut 0, 256", "43216"}, {"MemOut 0, -1", "43216"}, {"MemOut 0, 1.5", "41030"},
      {"b = MemSw(1024)", "43212"}, {"y = MemIn(128)", "43211"}, {"y = MemIn(TRUE)", "41030"},
  };
  for (const Step& s : steps) EXPECT_EQ(Run(s.line), s.code) << s.line;
  EXPECT_EQ(Get<uint8_t>("y"), 2);  // bit 9 is bit 1 of byte 1
  EXPECT_TRUE(Get<bool>("b"));
  EXPECT_EQ(MemoryByte(127), 255);
  EXPECT_EQ(Run("y = StrToByte(\"7\")"), "");
  EXPECT_EQ(Run("MemOut 3, y"), "");  // a byte value is written unchanged
  EXPECT_EQ(MemoryByte(3), 7);
  EXPECT_EQ(Run("MemOff 9"), "");
  EXPECT_EQ(MemoryByte(1), 0);
  // While the program pointer is moved, the statements change nothing.
  C().m_recompiling = true;
  EXPECT_EQ(Run("MemOn 0"), "");
  C().m_recompiling = false;
  EXPECT_EQ(MemoryByte(0), 0);
}

TEST_F(SharedState, TasksChangingBitsOfOneByteLoseNoChange) {
  // Two tasks set the even and the odd bits of every byte at the same time: a change
  // lost to the other task's rewrite of the byte would leave a bit clear.
  std::unique_ptr<Compiler> other(new Compiler(&m_unit, 0.002));
  ASSERT_EQ(other->LoadProject(VELKL::WorkspaceDir() + "scratch"), kLoadOk);
  ASSERT_TRUE(other->PreprocessingProject());
  ASSERT_TRUE(other->RoutineCaller(other->GlobalRoutineDefInfo("main")));
  std::atomic<int> ready{0};
  auto setBits = [&ready](Compiler* c, int first) {
    ++ready;
    while (ready.load() < 2) {
    }
    for (int bit = first; bit < 1024; bit += 2) {
      c->ReAssignParserInputStream("MemOn " + std::to_string(bit));
      c->ParseCurrentLine();
    }
  };
  std::thread a(setBits, &C(), 0);
  std::thread b(setBits, other.get(), 1);
  a.join();
  b.join();
  EXPECT_EQ(C().m_errorLevel, 0);
  EXPECT_EQ(other->m_errorLevel, 0);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(MemoryByte(i), 255) << "byte " << i;
}

TEST_F(SharedState, BoxAreas) {
  m_positions.position.X = 50;
  m_positions.position.Y = 50;
  m_positions.position.Z = 5;
  const Step steps[] = {
      {"b = BoxDef(3)", ""},
      {"Box 1, 0, 100, 0, 100, 0, 0", "42110"},  // z2 must exceed z1
      {"Box 16, 0, 100, 0, 100, 0, 10", "43224"},
      {"Box 1.0, 0, 100, 0, 100, 0, 10", "41030"},
      {"Box 1, 0, \"x\", 0, 100, 0, 10", "41030"},
      {"Box 3, 0, 100, 0, 100, 0, 10", ""},
      {"BoxClr 0", "43224"},
      {"b = BoxDef(0)", "43224"},
      {"b = InsideBox(16)", "43224"},
  };
  for (const Step& s : steps) EXPECT_EQ(Run(s.line), s.code) << s.line;
  EXPECT_EQ(Run("b = BoxDef(3)"), "");
  EXPECT_TRUE(Get<bool>("b"));
  EXPECT_EQ(Run("b = InsideBox(3)"), "");
  EXPECT_TRUE(Get<bool>("b"));
  EXPECT_EQ(m_positions.calls.back(), "GetCurPos tool0 wobj0");
  m_positions.position.Z = 20;
  EXPECT_EQ(Run("b = InsideBox(3)"), "");
  EXPECT_FALSE(Get<bool>("b"));
  EXPECT_EQ(Run("b = InsideBox(2)"), "");  // not defined: false wherever the robot is
  EXPECT_FALSE(Get<bool>("b"));
  // A position that cannot be read is an error, not an answer.
  m_positions.readable = false;
  EXPECT_EQ(Run("b = InsideBox(3)"), "41015");
  EXPECT_EQ(Run("BoxClr 3"), "");
  EXPECT_EQ(Run("b = BoxDef(3)"), "");
  EXPECT_FALSE(Get<bool>("b"));
}

TEST_F(SharedState, Pallets) {
  auto x = [this] { return static_cast<const Rob_Pos_Struct*>(Var("pt")->GetValue())->X; };
  std::vector<double> seen;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Run("PalletEnd 7"), "");
    EXPECT_EQ(Run("pt = palletizing_07"), "");
    seen.push_back(x());
  }
  EXPECT_EQ(seen, (std::vector<double>{10, 20, 0, 10}));
  EXPECT_EQ(Run("PalletReset 0"), "");
  EXPECT_EQ(Run("pt = palletizing_07"), "");
  EXPECT_EQ(x(), 0.0);
  const Step steps[] = {{"PalletEnd 0", "43223"},         {"PalletEnd 8", "43223"},
                        {"PalletReset 8", "43223"},       {"MaterialPalletEnd 7", "43223"},
                        {"MaterialPalletReset 0", ""},    {"PalletEnd 7.0", "41030"}};
  for (const Step& s : steps) EXPECT_EQ(Run(s.line), s.code) << s.line;
}

namespace {

// The interpreter of a task whose unit is a six-axis arm on a test bench.
class ArmLimits : public varnos::test::LanguageTest {
 protected:
  void SetUp() override {
    m_rig.Build();
    UseUnit(m_rig.robot.get());
    StartScratch({"bool b"});
  }
  varnos::test::RobotRig m_rig{1};
};

}  // namespace

TEST_F(ArmLimits, ReachTheLookAheadInMetres) {
  Line("XYLim 100, 0, 0, 100");
  EXPECT_EQ(Error(), "42110");  // x1 above x2: the limit stays
  Line("XYLim -500, 500, -400, 400, 0, 1200");
  EXPECT_EQ(Error(), "");
  Line("XYLim 0, 0, 0, 100");  // equal bounds are accepted
  EXPECT_EQ(Error(), "");
  Line("XYLimClr");
  for (int i = 0; i < 10000 && m_rig.lookahead.box_resets.load() == 0; ++i) usleep(1000);
  {
    std::lock_guard<std::mutex> lock(m_rig.lookahead.mutex);
    EXPECT_EQ(m_rig.lookahead.box, (std::vector<double>{0, 0, 0, 0.1, 0, 0}));
  }
  EXPECT_EQ(m_rig.lookahead.box_resets.load(), 1);
  m_rig.lookahead.box_enabled = true;
  Line("b = XYLimDef()");
  EXPECT_EQ(Error(), "");
  EXPECT_TRUE(Get<bool>("b"));
}

TEST_F(SharedState, XYLimitsNeedTheArm) {
  // The task's unit is no arm: the limit statements have nothing to act on.
  EXPECT_EQ(Run("b = TRUE"), "");
  EXPECT_EQ(Line("b = XYLimDef()"), 0);
  EXPECT_EQ(Error(), "");
  EXPECT_TRUE(Get<bool>("b"));  // the line ended without a value
  EXPECT_EQ(Run("XYLim 0, 100, 0, 100"), "");
  EXPECT_EQ(Run("XYLim 0, \"a\", 0, 100"), "41030");
}
