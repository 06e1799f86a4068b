// Waits, clocks, program stops and the conveyor statements: a wait ends the line asking
// for a retry (or leaves a request) and never blocks; the conveyor statements act on
// the executor and the conveyor's active flag.

#include <gtest/gtest.h>

#include "database/logic/wobj_manager.h"
#include "support/language_fixture.h"
#include "support/statement_world.h"

namespace {

using varnos::test::FakeConveyor;
using varnos::test::StatementWorld;

// Tests the statements that hold a program line back or end the program by running single lines
// and checking two results: the parse result, where -1 asks for the line again, and the error
// code, empty when there is none. Signals, time and conveyor answers come from a fake world that
// the tests change between lines, so nothing here depends on real time. Several tests also set
// m_recompiling and run a statement again to pin down what it does while the program pointer is
// moved. That flag is put back to false afterwards because later lines run on the same compiler.
constexpr int kRetry = -1;

class Waits : public varnos::test::LanguageTest {
 protected:
  void SetUp() override {
    m_world.AddSignal("di1", kTypeDI, 0);
    m_world.AddSignal("di2", kTypeDI, 0);
    StartScratch({"int x = 2", "bool flag", "clock c1", "double d", "string txt"});
  }
  // The work object table is static and outlives the test, so entry 9 is taken out under its
  // mutex; erasing is harmless for tests that never added it.
  void TearDown() override {
    std::lock_guard<std::mutex> lock(WobjManager::TableMutex());
    WobjManager::m_wobj_table.erase(9);
  }

  // Hides the fixture's Run() without arguments, which runs the loaded program; ExitEndsTheProgram
  // has to name LanguageTest to reach it.
  std::string Run(const std::string& line) { return LineCode(line); }
  void SetSignal(const std::string& name, int v) {
    *static_cast<SignalT<int>*>(SystemSymbolManager::Instance()->GetSignalSymbol(name)->GetValue())->m_value = v;
  }
  VKClock& Clock() { return *static_cast<VKClock*>(Var("c1")->GetValue()); }
  // False both for an inactive conveyor and for an id whose state cannot be read.
  bool Active(int id) {
    ConveyorSymbol s;
    return SystemSymbolManager::Instance()->GetConveyorState(id, s) && s.m_active;
  }

  StatementWorld m_world{m_systemVariables};
};

}  // namespace

TEST_F(Waits, WaitLeavesARequest) {
  const std::pair<const char*, const char*> cases[] = {
      {"Wait 0", ""},        {"Wait 2147484", ""},       {"Wait x", ""},
      {"Wait -0.1", "41055"}, {"Wait 2147484.5", "41055"}, {"Wait \"1\"", "41047"}, {"Wait flag", "41047"},
  };
  for (const auto& c : cases) {
    // Cleared before each case, so a pending request afterwards was left by this very line,
    // including the refused ones.
    C().m_motionInfo.m_pending = 0;
    EXPECT_EQ(Run(c.first), c.second) << c.first;
    EXPECT_EQ(C().m_motionInfo.m_type, kRequestWait) << c.first;
    EXPECT_EQ(C().m_motionInfo.m_pending, 1) << c.first;
  }
  // The last accepted wait was "Wait x" with x = 2; the four refused lines after it left the time
  // alone.
  EXPECT_EQ(C().m_motionInfo.m_waitTime, 2);
  // On a work object that rides a conveyor the wait follows the conveyor.
  {
    // The inner block gives the mutex up before the next line is run, as a std::mutex must not be
    // locked twice by one thread.
    std::lock_guard<std::mutex> lock(WobjManager::TableMutex());
    Wobj* w = new Wobj();
    w->id = 9;
    std::strcpy(w->name, "moving");
    w->movable = true;
    WobjManager::m_wobj_table[9] = w;
  }
  // Has to equal the name in the table entry above, through which the wait finds the movable work
  // object.
  C().m_motionInfo.m_wobjName = "moving";
  EXPECT_EQ(Run("Wait 1.5"), "");
  EXPECT_EQ(C().m_motionInfo.m_type, kRequestConveyorWait);
  EXPECT_EQ(C().m_motionInfo.m_waitTime, 1.5);
}

TEST_F(Waits, ConditionsAreWaitedForLineByLine) {
  EXPECT_EQ(Line("WaitUntil FALSE"), kRetry);
  EXPECT_EQ(Line("WaitUntil x > 3"), kRetry);
  ASSERT_EQ(Run("x = 4"), "");
  EXPECT_EQ(Line("WaitUntil x > 3"), 0);
  EXPECT_EQ(Line("WaitUntil 1"), 0);  // a computed value converts
  EXPECT_EQ(Run("flag = TRUE"), "");
  EXPECT_EQ(Line("WaitUntil flag"), 0);
  EXPECT_EQ(Run("WaitUntil x"), "41047");  // a variable itself is not converted
  EXPECT_EQ(Run("WaitUntil \"a\""), "41047");
  // WaitDI waits until every input shows its value.
  EXPECT_EQ(Line("WaitDI di1 : 1"), kRetry);
  SetSignal("di1", 1);
  EXPECT_EQ(Line("WaitDI di1 : 1"), 0);
  // di1 already shows 1 but di2 is still 0, so one matching input is not enough.
  EXPECT_EQ(Line("WaitDI di1 : TRUE di2 : 1"), kRetry);
  SetSignal("di2", 1);
  EXPECT_EQ(Line("WaitDI di1 : TRUE di2 : 1"), 0);
  // A retry is not an error: the unmet waits above left no code behind.
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(Run("WaitDI x : 1"), "41047");
  EXPECT_EQ(Run("WaitDI di1 : \"1\""), "41047");
  // Moving the program pointer does not wait.
  C().m_recompiling = true;
  EXPECT_EQ(Line("WaitUntil FALSE"), 0);
  // di1 is 1 at this point, so outside a pointer move this line would ask for a retry.
  EXPECT_EQ(Line("WaitDI di1 : 0"), 0);
  C().m_recompiling = false;
}

TEST_F(Waits, Clocks) {
  m_world.nowNs = 5000000000;
  ASSERT_EQ(Run("ClkStart c1"), "");
  m_world.nowNs += 100000000;
  ASSERT_EQ(Run("ClkStart c1"), "");  // running: the first start counts
  ASSERT_EQ(Run("ClkStop c1"), "");
  EXPECT_EQ(Clock().m_accumulatedMs, 100);
  ASSERT_EQ(Run("ClkStop c1"), "");  // stopped: nothing changes
  // These 50 ms pass while the clock is stopped and must not count. It starts again at 5150 ms and
  // stops at 5250 ms, which gives 100 + 100 = 200 ms.
  m_world.nowNs += 50000000;
  C().m_recompiling = true;  // the clocks act as well while the pointer is moved
  ASSERT_EQ(Run("ClkStart c1"), "");
  C().m_recompiling = false;
  m_world.nowNs += 100000000;
  ASSERT_EQ(Run("ClkStop c1"), "");
  EXPECT_EQ(Clock().m_accumulatedMs, 200);
  EXPECT_EQ(Clock().m_stopMs, 5250);
  ASSERT_EQ(Run("ClkStart c1"), "");
  // Reset while running: it must stop the clock as well as clear its times.
  ASSERT_EQ(Run("ClkReset c1"), "");
  EXPECT_FALSE(Clock().m_running);
  EXPECT_EQ(Clock().m_accumulatedMs + Clock().m_startMs + Clock().m_stopMs, 0);
  EXPECT_EQ(Run("ClkReset x"), "42211");
}

TEST_F(Waits, ExitEndsTheProgram) {
  const std::string dir = WriteProject(
      "stops", {{"main.mod", {"MODULE main", "  PERS int reached = 0", "PROC main()", "  reached = 1", "  Exit",
                              "  reached = 2", "EndProc", "ENDMODULE"}}});
  ASSERT_TRUE(Start(dir));
  // A name other than the default, so that the reset to tool0 can be seen.
  C().m_motionInfo.m_toolName = "tool7";
  EXPECT_EQ(LanguageTest::Run(), kCompileEnd);
  EXPECT_EQ(C().m_errorCode, "41058");
  EXPECT_EQ(C().m_motionInfo.m_toolName, "tool0");  // the request is reset
  EXPECT_TRUE(C().RunStack().empty());
  // Passing an Exit line while moving the program pointer ends nothing.
  StartScratch();
  C().m_recompiling = true;
  EXPECT_EQ(Run("Exit"), "");
  C().m_recompiling = false;
  EXPECT_FALSE(C().RunStack().empty());
}

TEST_F(Waits, ConveyorActivation) {
  int activations = 0, deactivations = 0;
  EXPECT_EQ(Run("ActUnit conv1"), "41302");  // no handler installed yet
  SystemSymbolManager* symbols = SystemSymbolManager::Instance();
  for (int id : {4, 9}) {
    // The comma expression counts the call and then returns true, which reports success to the
    // statement.
    symbols->SetupConveyorActHandler(id, [&] { return ++activations, true; });
    symbols->SetupConveyorDeactHandler(id, [&] { return ++deactivations, true; });
  }
  EXPECT_EQ(Run("ActUnit conv1"), "");
  EXPECT_TRUE(Active(4));
  EXPECT_EQ(Run("ActUnit conv1"), "");  // active already: nothing
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(Run("DeactUnit conv1"), "");
  EXPECT_FALSE(Active(4));
  EXPECT_EQ(Run("DeactUnit conv1"), "");
  EXPECT_EQ(deactivations, 1);
  EXPECT_EQ(Run("ActUnit conv2"), "");
  EXPECT_EQ(Run("DeactUnit conv2"), "41304");  // its settings forbid it
  EXPECT_TRUE(Active(9));
  // A handler that reports failure gives the same code as a missing one, and the conveyor stays
  // inactive.
  symbols->SetupConveyorActHandler(4, [] { return false; });
  EXPECT_EQ(Run("ActUnit conv1"), "41302");
  EXPECT_FALSE(Active(4));
  EXPECT_EQ(Run("ActUnit wobj0"), "41301");
  EXPECT_EQ(Run("DeactUnit 1"), "41303");
  C().m_recompiling = true;
  // A handler that would succeed is put back first, so the conveyor can stay inactive only because
  // of the pointer move.
  symbols->SetupConveyorActHandler(4, [&] { return ++activations, true; });
  EXPECT_EQ(Run("ActUnit conv1"), "");
  C().m_recompiling = false;
  EXPECT_FALSE(Active(4));
}

TEST_F(Waits, ConveyorWorkObjects) {
  boost::shared_ptr<FakeConveyor> executor(new FakeConveyor());
  EXPECT_EQ(Run("WaitWobj belt"), "41313");  // conveyor not active
  // Sets the active flag of belt's conveyor directly, without an ActUnit line. The same code then
  // covers three causes in turn: inactive conveyor, no executor, executor not running.
  SystemSymbolManager::Instance()->OnConveyorStart(4);
  EXPECT_EQ(Run("WaitWobj belt"), "41313");  // no executor
  m_world.conveyors[4] = executor;
  executor->running = false;
  EXPECT_EQ(Run("WaitWobj belt"), "41313");
  executor->running = true;
  // One answer is used per WaitWobj line: 1 asks for a retry, 3 completes the wait and 2 ends it
  // with 41314, which is only a warning.
  executor->waitAnswers = {1, 1, 3, 2};
  EXPECT_EQ(Line("WaitWobj belt"), kRetry);
  EXPECT_EQ(Line("WaitWobj belt"), kRetry);
  EXPECT_EQ(Line("WaitWobj belt"), 0);
  EXPECT_EQ(C().m_motionInfo.m_wobjName, "belt");
  EXPECT_EQ(Run("WaitWobj belt"), "41314");
  EXPECT_EQ(C().m_errorLevel, kErrorWarning);
  // The executor is not connected yet, so WobjAngle(belt) is refused with 41334, whereas
  // WobjIdentifier(belt) below succeeds with an empty text.
  const std::pair<const char*, const char*> refused[] = {
      {"WaitWobj wobj0", "41312"}, {"WaitWobj 1", "41311"},         {"DropWobj wobj0", "41316"},
      {"DropWobj x", "41315"},     {"DropWobj belt2", "41317"},     {"d = WobjAngle(belt)", "41334"},
      {"d = WobjAngle(x)", "41331"}, {"d = WobjAngle(wobj0)", "41332"}, {"txt = WobjIdentifier(wobj0)", "41322"},
      {"txt = WobjIdentifier(1)", "41321"}, {"txt = WobjIdentifier(belt2)", "41323"},
      {"d = WobjAngle(belt2)", "41333"},
  };
  for (const auto& r : refused) EXPECT_EQ(Run(r.first), r.second) << r.first;
  EXPECT_EQ(Run("txt = WobjIdentifier(belt)"), "");
  EXPECT_EQ(Get<std::string>("txt"), "");
  executor->connected = true;
  executor->identifier = "box17";
  executor->angle = 12.5;
  EXPECT_EQ(Run("txt = WobjIdentifier(belt)"), "");
  EXPECT_EQ(Get<std::string>("txt"), "box17");
  EXPECT_EQ(Run("d = WobjAngle(belt)"), "");
  EXPECT_EQ(Get<double>("d"), 12.5);
  // A drop the executor refuses must keep belt as the current work object; only a successful one
  // goes back to the default.
  executor->dropResult = false;
  EXPECT_EQ(Run("DropWobj belt"), "41318");
  EXPECT_EQ(C().m_motionInfo.m_wobjName, "belt");
  executor->dropResult = true;
  EXPECT_EQ(Run("DropWobj belt"), "");
  EXPECT_EQ(C().m_motionInfo.m_wobjName, C().GetDefaultWobjName());
  // Moving the program pointer connects and releases nothing.
  const int calls = executor->waitCalls;
  C().m_recompiling = true;
  EXPECT_EQ(Line("WaitWobj belt"), 0);
  C().m_recompiling = false;
  EXPECT_EQ(executor->waitCalls, calls);
}
