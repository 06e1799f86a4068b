// Line-at-a-time execution: compile result codes, stop-advance lines, retries, the end of
// the program, error records, routine return from traps and the compiler's reset.

#include <gtest/gtest.h>
#include <kdl/jntarrayacc.hpp>

#include "support/language_fixture.h"

namespace {

class CompileLine : public varnos::test::LanguageTest {
 protected:
  void StartDemo() {
    const std::string dir = WriteProject(
        "demo", {{"main.mod",
                  {"MODULE main", "  int box_count = 0", "  int x = 0", "  int waitendwhile = 0", "PROC main()",
                   "  box_count = 1", "  x = 2", "  waitendwhile = 3", "EndProc", "ENDMODULE"}}});
    ASSERT_TRUE(Start(dir)) << C().m_errorCode;
  }
};

}  // namespace

TEST_F(CompileLine, StopAdvanceLinesAreGivenBackInAdvance) {
  StartDemo();
  // "box" occurs in the name: the line waits for the motion when run ahead of it.
  EXPECT_EQ(C().CompileLine(true), kCompileRetry);
  EXPECT_TRUE(C().m_stopAdvLine);
  EXPECT_EQ(C().CurCompilingLine(), 6);
  EXPECT_EQ(Get<int32_t>("box_count"), 0);
  EXPECT_EQ(C().CompileLine(false), kCompileDone);
  EXPECT_EQ(Get<int32_t>("box_count"), 1);
  EXPECT_EQ(C().CompileLine(true), kCompileDone);  // no stop-advance word
  EXPECT_FALSE(C().m_stopAdvLine);
  EXPECT_EQ(C().CompileLine(true), kCompileDone);  // "wait" together with "endwhile"
  EXPECT_EQ(Get<int32_t>("waitendwhile"), 3);
  EXPECT_EQ(C().CompileLine(true), kCompileRetry);  // EndProc waits for the motion too
  EXPECT_EQ(C().CompileLine(false), kCompileEnd);
  EXPECT_EQ(C().CompileLine(false), kCompileEnd);
}

TEST_F(CompileLine, StopAdvanceWordTable) {
  struct Case {
    const char* line;
    bool stop;
  };
  const Case cases[] = {
      {"WaitTime 1", true},       {"x = InsideBox(1)", true},  {"SetDO do1, 1", true},   {"print(1)", true},
      {"  EndProc", true},        {"RETURN", true},            {"x = 1", false},         {"endwhile", false},
      {"WAIT 1 // endwhile", false}, {"FcSetCalibType 1", false}, {"MoveL p, v, z, t", false},
  };
  for (const Case& c : cases) EXPECT_EQ(C().ContainStopAdvRunWord(c.line), c.stop) << c.line;
  // Lines reading input signals are stop-advance lines, unless they are search moves.
  C().SetInputSiganlMatchedPattern(boost::regex(".*\\bdi_[0-9]+.*"));
  EXPECT_TRUE(C().ContainStopAdvRunWord("x = di_1"));
  EXPECT_FALSE(C().ContainStopAdvRunWord("SEARCHL di_1, p1, p2, v, tool0"));
}

TEST_F(CompileLine, RetryKeepsThePointerEvenAfterAnError) {
  StartDemo();
  ASSERT_EQ(C().CompileLine(false), kCompileDone);
  C().m_waiting = true;  // a function of the line still waits for outside data
  EXPECT_EQ(C().CompileLine(false), kCompileRetry);
  EXPECT_EQ(C().CurCompilingLine(), 7);
  EXPECT_EQ(Get<int32_t>("x"), 0);
  C().m_waiting = false;
  EXPECT_EQ(C().CompileLine(false), kCompileDone);
  EXPECT_EQ(Get<int32_t>("x"), 2);
}

TEST_F(CompileLine, NoFurtherLineAndEmptyStack) {
  EXPECT_EQ(C().CompileLine(false), kCompileEnd);  // nothing loaded
  StartDemo();
  C().m_recompiling = true;  // EndProc does not return while lines are re-run
  EXPECT_EQ(Run(), kCompileNoLine);
  C().m_recompiling = false;
}

TEST_F(CompileLine, FirstErrorOfALineWinsAndNamesTheLine) {
  const std::string dir = WriteProject("errors", {{"main.mod", {"MODULE main", "PROC main()", "  int x",
                                                                "  x = y + z", "EndProc", "ENDMODULE"}}});
  ASSERT_TRUE(Start(dir));
  EXPECT_EQ(C().CompileLine(false), kCompileDone);
  EXPECT_EQ(C().CompileLine(false), kCompileRunError);
  EXPECT_EQ(C().m_errorCode, "41015");
  EXPECT_EQ(C().m_errorArg, "T_ROB1 errors/main.mod line 4: ");
  C().ReportError(kErrorSyntax, "41000", "ignored");
  EXPECT_EQ(C().m_errorCode, "41015");
  EXPECT_EQ(C().m_errorLevel, kErrorRun);
  // Without a running routine the caller's argument is the location text.
  C().InitCompiler();
  C().ReportError(kErrorSyntax, "43140", "g");
  EXPECT_EQ(C().m_errorArg, "g");
  C().GenerateErrorArgList(WriteProject("p", {{"main.mod", {"MODULE m", "ENDMODULE"}}}) +
                               "/main.mod",
                           0);
  EXPECT_EQ(C().m_errorArg, "T_ROB1 p/main.mod");
  EXPECT_EQ(Compiler::ParaTypeError("X"), "para type error after X(X后接变量类型错误!)");
}

TEST_F(CompileLine, TrapReturnClearsTheInterruptAndIntno) {
  const std::string dir = WriteProject(
      "traps", {{"main.mod", {"MODULE main", "PROC main()", "  INTNO", "EndProc", "TRAP t", "EndTrap",
                              "ENDMODULE"}}});
  ASSERT_TRUE(Start(dir));
  ASSERT_EQ(C().CompileLine(false), kCompileDone);  // creates INTNO
  *static_cast<int32_t*>(Var("INTNO")->GetValue()) = 5;  // as the task sets it for a trap
  // An ordinary routine's return leaves both alone.
  C().m_inInterrupt = true;
  ASSERT_TRUE(C().RoutineCaller(C().GlobalRoutineDefInfo("t")));
  ASSERT_TRUE(C().RoutinePopUp());
  EXPECT_FALSE(C().m_inInterrupt);
  EXPECT_EQ(Get<int32_t>("INTNO"), 0);
  C().m_inInterrupt = true;
  ASSERT_TRUE(C().RoutinePopUp());  // main
  EXPECT_TRUE(C().m_inInterrupt);
  EXPECT_FALSE(C().RoutinePopUp());
}

TEST_F(CompileLine, MaxDynAndResetOfAMotionTask) {
  KDL::JntArrayAcc limits(4);
  for (unsigned i = 0; i < 4; ++i) {
    limits.qdot(i) = 1.0 + i;
    limits.qdotdot(i) = 10.0 + i;
  }
  Planning::CartKineConstraint cart;
  cart.values = {{1500.0, 2.0, 3.0, 180.0}};
  C().SetMaxDyn(limits, cart);
  EXPECT_EQ(C().m_cartLimits[0], 1500.0);
  EXPECT_EQ(C().m_cartLimits[3], 180.0);
  EXPECT_EQ(C().m_jointMaxVel[3], 4.0);
  EXPECT_EQ(C().m_jointMaxJerk[2], 120.0);
  EXPECT_EQ(C().m_jointMaxJerk[4], 0.0);

  C().ResetCompileCache();
  EXPECT_TRUE(m_unit.accSet.empty());  // not the motion task
  C().m_motionTask = true;
  C().m_confCheck = false;
  C().m_motionInfo.m_type = kRequestMoveL;
  C().ResetCompileCache();
  EXPECT_EQ(m_unit.accSet, (std::vector<std::vector<int>>{{100, 100}}));
  EXPECT_EQ(m_unit.pcdEnable, std::vector<bool>{true});
  EXPECT_EQ(m_unit.pcdLevel, std::vector<int>{100});
  EXPECT_TRUE(C().m_confCheck);
  EXPECT_EQ(C().m_motionInfo.m_type, kRequestNone);
}
