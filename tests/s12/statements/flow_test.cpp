// Block lines, jumps, routine calls and returns, run line by line from projects on disk.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/language_fixture.h"

namespace {

class Flow : public varnos::test::LanguageTest {
 protected:
  // Runs `body` as the main routine with the counters n, i and trace declared; gives the
  // compile result at the end.
  int RunMain(const std::vector<std::string>& body, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> lines = {"MODULE main", "  int n = 0", "  int i = 0", "  int calls = 0",
                                      "  string trace = \"\"", "PROC main()"};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back("EndProc");
    lines.insert(lines.end(), extra.begin(), extra.end());
    lines.push_back("ENDMODULE");
    const std::string dir = WriteProject("flow" + std::to_string(m_count++), {{"main.mod", lines}});
    if (!Start(dir)) return -1;
    return Run();
  }
  int m_count = 0;
};

}  // namespace

TEST_F(Flow, IfElseNesting) {
  ASSERT_EQ(RunMain({"IF (1 > 2)", "  trace = trace + \"a\"", "ELSE", "  trace = trace + \"b\"", "  IF (TRUE)",
                     "    trace = trace + \"c\"", "  ELSE", "    trace = trace + \"d\"", "  ENDIF", "ENDIF",
                     "IF (FALSE)", "  IF (TRUE)", "    trace = trace + \"e\"", "  ELSE", "    trace = trace + \"f\"",
                     "  ENDIF", "ENDIF", "trace = trace + \"g\""}),
            kCompileEnd)
      << C().m_errorCode << " " << C().m_errorArg;
  EXPECT_EQ(Get<std::string>("trace"), "bcg");
}

TEST_F(Flow, WhileBreakContinueAndTheConditionOncePerPass) {
  // The condition's increment happens once per evaluation: n counts evaluations.
  ASSERT_EQ(RunMain({"WHILE (n++ < 3)", "  i++", "ENDWHILE"}), kCompileEnd) << C().m_errorCode;
  EXPECT_EQ(Get<int32_t>("i"), 3);
  EXPECT_EQ(Get<int32_t>("n"), 4);  // three passes and the final check

  ASSERT_EQ(RunMain({"WHILE (i < 10)", "  i++", "  IF (i == 3)", "    BREAK", "  ELSE", "    n = n + 1", "  ENDIF",
                     "ENDWHILE", "trace = \"after\""}),
            kCompileEnd);
  EXPECT_EQ(Get<int32_t>("i"), 3);
  EXPECT_EQ(Get<int32_t>("n"), 2);  // BREAK skips the ELSE part of its IF
  EXPECT_EQ(Get<std::string>("trace"), "after");

  ASSERT_EQ(RunMain({"WHILE (i < 5)", "  i++", "  IF (i % 2 == 0)", "    CONTINUE", "  ENDIF", "  n = n + i",
                     "ENDWHILE"}),
            kCompileEnd);
  EXPECT_EQ(Get<int32_t>("n"), 1 + 3 + 5);

  // A loop whose condition is false at once skips its body, nested loops included.
  ASSERT_EQ(RunMain({"WHILE (FALSE)", "  WHILE (TRUE)", "    n = 99", "  ENDWHILE", "ENDWHILE", "i = 1"}), kCompileEnd);
  EXPECT_EQ(Get<int32_t>("n"), 0);
  EXPECT_EQ(Get<int32_t>("i"), 1);
}

TEST_F(Flow, UnbalancedBlocksAndJumps) {
  // Line by line in a running routine: the module grammar check would refuse most of
  // these before they could run.
  struct Case {
    std::vector<std::string> lines;
    const char* code;
  };
  const Case cases[] = {
      {{"WHILE (i < 1)", "ENDIF"}, "41064"},
      {{"ENDIF"}, "41064"},
      {{"ENDWHILE"}, "41067"},
      {{"IF (TRUE)", "ENDWHILE"}, "41067"},
      {{"IF (TRUE)", "ELSE", "ELSE"}, "41000"},
      {{"ELSE"}, "41000"},
      {{"IF (\"text\")"}, "41000"},
      {{"WHILE (TRUE)", "WHILE"}, "41066"},
      {{"CONTINUE"}, "41069"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.back());
    const std::string dir = WriteProject("blocks" + std::to_string(k++), {{"main.mod", {"MODULE main", "  int i",
                                                                                       "PROC main()", "EndProc",
                                                                                       "ENDMODULE"}}});
    ASSERT_TRUE(Start(dir));
    for (const std::string& l : c.lines) Line(l);
    EXPECT_EQ(Error(), c.code);
  }
  struct Program {
    std::vector<std::string> body;
    const char* code;
  };
  const Program programs[] = {
      {{"GOTO nowhere"}, "41015"},
      {{"WHILE (pt)", "ENDWHILE"}, "41015"},
      {{"FOR i FROM 1 TO 3", "  n++", "ENDFOR"}, "41000"},  // counted loops are refused
  };
  for (const Program& p : programs) {
    SCOPED_TRACE(p.body.front());
    EXPECT_EQ(RunMain(p.body), kCompileRunError);
    EXPECT_EQ(C().m_errorCode, p.code);
  }
  EXPECT_EQ(Line("BREAK"), 0);  // outside a loop it does nothing
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(RunMain({"IF (FALSE)", "  FOR i FROM 1 TO 3", "  ENDFOR", "ENDIF", "n = 1"}), kCompileEnd);
  EXPECT_EQ(Get<int32_t>("n"), 1);  // a FOR that does not run is no error
  EXPECT_EQ(RunMain({"GOTO nowhere"}), kCompileRunError);
  EXPECT_EQ(C().m_errorArg, "T_ROB1 flow4/main.mod line 7: ");
}

TEST_F(Flow, GotoForwardsAndBackwards) {
  ASSERT_EQ(RunMain({"again:", "i++", "IF (i < 4)", "  GOTO again", "ENDIF", "GOTO skip", "n = 99", "skip:",
                     "n = n + 1"}),
            kCompileEnd)
      << C().m_errorCode;
  EXPECT_EQ(Get<int32_t>("i"), 4);
  EXPECT_EQ(Get<int32_t>("n"), 1);
}

TEST_F(Flow, CallsThreeDeepWithEarlyReturnAndNoRecursion) {
  const std::vector<std::string> routines = {
      "PROC first()", "  calls = calls + 1", "  second()", "  trace = trace + \"1\"", "EndProc",
      "PROC second()", "  calls = calls + 10", "  third()", "  trace = trace + \"2\"", "EndProc",
      "PROC third()", "  calls = calls + 100", "  IF (TRUE)", "    RETURN", "  ENDIF", "  calls = -1", "EndProc",
      "PROC again()", "  main()", "EndProc",
      "TRAP onsig", "EndTrap"};
  ASSERT_EQ(RunMain({"first()", "trace = trace + \"m\""}, routines), kCompileEnd) << C().m_errorCode;
  EXPECT_EQ(Get<int32_t>("calls"), 111);
  EXPECT_EQ(Get<std::string>("trace"), "21m");

  EXPECT_EQ(RunMain({"again()"}, routines), kCompileRunError);
  EXPECT_EQ(C().m_errorCode, "43206");  // main is on the call stack already
  EXPECT_EQ(RunMain({"missing()"}, routines), kCompileRunError);
  EXPECT_EQ(C().m_errorCode, "43205");
  EXPECT_EQ(RunMain({"onsig()"}, routines), kCompileRunError);
  EXPECT_EQ(C().m_errorCode, "43128");
  EXPECT_EQ(RunMain({"lab:", "lab()"}, routines), kCompileRunError);
  EXPECT_EQ(C().m_errorCode, "43205");  // a label is no routine
}

TEST_F(Flow, ReplayEntersEveryBlockAndNeitherJumpsNorCalls) {
  ASSERT_EQ(RunMain({"IF (FALSE)", "  n = n + 1", "ELSE", "  n = n + 10", "ENDIF", "WHILE (i < 3)", "  i++",
                     "  BREAK", "ENDWHILE", "GOTO away", "first()", "away:"},
                    {"PROC first()", "  calls = 1", "EndProc"}),
            kCompileEnd);
  EXPECT_EQ(Get<int32_t>("n"), 10);
  C().InitCompiler();
  ASSERT_TRUE(C().PreprocessingProject());
  ASSERT_TRUE(C().RoutineCaller(C().GlobalRoutineDefInfo("main")));
  C().m_recompiling = true;
  EXPECT_EQ(Run(), kCompileNoLine);  // EndProc does not return while replaying
  C().m_recompiling = false;
  EXPECT_EQ(Get<int32_t>("n"), 11);  // both branches of the IF
  EXPECT_EQ(Get<int32_t>("i"), 1);   // the loop body once, BREAK ignored
  EXPECT_EQ(Get<int32_t>("calls"), 0);
}
