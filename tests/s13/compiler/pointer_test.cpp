// Program pointer moves, backward execution, and the interrupt tables.

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "support/language_fixture.h"

namespace {

class Pointer : public varnos::test::LanguageTest {};

}  // namespace

TEST(ScopeKeywords, Lines) {
  struct Case {
    const char* line;
    bool scope;
  };
  const Case cases[] = {
      {"foo()", true},       {"  foo()", false},     {"foo( )", false},     {"goto lab", true},
      {"  GoTo lab", true},  {"goto lab x", false},  {"For i from 1 to 2", true}, {"format = 1", true},
      {"  return", true},    {"IF (x)", true},       {"ifx = 1", true},     {"x = 1", false},
      {"PROC main()", true}, {"Local proc p()", true}, {"ENDMODULE", false}, {"exit", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Compiler::ContainScopeKeywords(c.line), c.scope) << c.line;
}

TEST_F(Pointer, MovesAreRefusedOutsideTheRoutineAndOnEmptyLines) {
  const std::string dir = WriteProject("pp2", {{"main.mod", {"MODULE main", "  int x = 0", "  int i = 0",
                                                             "  int n = 0", "PROC main()", "  x = 1", "  // note",
                                                             "  WHILE (i < 3)", "    i++", "    n = n + 10",
                                                             "  ENDWHILE", "helper()", "  x = 2", "EndProc",
                                                             "PROC Main()", "EndProc", "PROC helper()", "EndProc",
                                                             "ENDMODULE"}}});
  ASSERT_TRUE(Start(dir));
  EXPECT_TRUE(C().IsProgramPointerPointedToMain());
  for (int line : {5, 14, 15, 1, 7}) EXPECT_FALSE(C().PPToLine(line)) << line;  // header, end, outside, comment
  EXPECT_EQ(C().CurCompilingLine(), 6);

  // Into the loop body: the WHILE block is rebuilt, so ENDWHILE jumps back as in a run.
  C().m_recompiling = true;
  ASSERT_TRUE(C().PPToLine(10));
  C().m_recompiling = false;
  EXPECT_EQ(C().CurCompilingLine(), 10);
  EXPECT_FALSE(C().IsProgramPointerPointedToMain());
  EXPECT_EQ(Get<int32_t>("x"), 1);
  EXPECT_EQ(Get<int32_t>("i"), 1);  // the replay ran the body's first line once
  EXPECT_EQ(Run(), kCompileEnd) << C().m_errorCode;
  EXPECT_EQ(Get<int32_t>("i"), 3);
  EXPECT_EQ(Get<int32_t>("n"), 30);
  EXPECT_EQ(Get<int32_t>("x"), 2);

  // A routine named with a capital M is not main.
  C().InitCompiler();
  ASSERT_TRUE(C().PreprocessingProject());
  ASSERT_TRUE(C().RoutineCaller(C().GlobalRoutineDefInfo("Main")));
  EXPECT_FALSE(C().IsProgramPointerPointedToMain());
}

TEST_F(Pointer, BackwardExecutionStopsAtScopeKeywords) {
  const std::string dir = WriteProject("back", {{"main.mod", {"MODULE main", "  int x = 0", "PROC main()",
                                                              "  x = 1", "helper()", "  x = x + 5", "  x = x * 2",
                                                              "EndProc", "PROC helper()", "EndProc", "ENDMODULE"}}});
  ASSERT_TRUE(Start(dir));
  C().m_recompiling = true;  // the call line must not call while moving the pointer
  ASSERT_TRUE(C().PPToLine(7));
  C().m_recompiling = false;
  EXPECT_EQ(C().GetBackwardEndLine(), 6u);  // the first line after the call at the left margin
  ASSERT_TRUE(C().CompileLineBack());       // onto line 6
  EXPECT_EQ(C().BackwardCompileLine(), kCompileDone);
  EXPECT_EQ(Get<int32_t>("x"), 11);
  ASSERT_TRUE(C().CompileLineBack());  // onto line 5, the call: not executed backward
  EXPECT_EQ(C().BackwardCompileLine(), kCompileEnd);
  EXPECT_EQ(C().CurCompilingLine(), 6);  // stepped forward again
  std::string line;
  ASSERT_TRUE(C().CompileLineBack());
  EXPECT_TRUE(C().GetLastNonBlankLine(line));
  EXPECT_EQ(line, "helper()");
}

TEST_F(Pointer, InterruptTables) {
  StartScratch();
  EXPECT_TRUE(C().InsertTrapTable(1, "trap1"));
  EXPECT_TRUE(C().InsertTrapTable(1, "trap1"));
  EXPECT_FALSE(C().InsertTrapTable(1, "trap2"));
  EXPECT_EQ(*C().m_trapTable->at(1), "trap1");
  EXPECT_TRUE(C().IsInterruptValid(1));
  EXPECT_FALSE(C().IsInterruptValid(2));

  const InterruptSource di1("di1", INTERRUPT_SIGNAL, 1, 0, 0);
  const InterruptSource di1Again("di1", INTERRUPT_SIGNAL, 1, 1, 1);  // same condition, other readings
  const InterruptSource di2("di2", INTERRUPT_SIGNAL, 1, 0, 0);
  EXPECT_TRUE(C().InsertInterruptSourceTable(1, di1));
  EXPECT_TRUE(C().InsertInterruptSourceTable(1, di1Again));
  C().ClearError();
  EXPECT_FALSE(C().InsertInterruptSourceTable(2, di1));
  EXPECT_EQ(Error(), "43134");
  C().ClearError();
  EXPECT_FALSE(C().InsertInterruptSourceTable(1, di2));
  EXPECT_EQ(Error(), "43125");

  ASSERT_EQ(Line("INTNO"), 0);  // creates the global INTNO
  *static_cast<int32_t*>(Var("INTNO")->GetValue()) = 7;
  C().m_resumeLine = 12;
  C().m_inInterrupt = true;
  C().ResetInterrupt();
  EXPECT_FALSE(C().IsInterruptValid(1));
  EXPECT_TRUE(C().m_interruptSourceTable->empty());
  EXPECT_EQ(Get<int32_t>("INTNO"), 0);
  EXPECT_EQ(C().m_resumeLine, -1);
  EXPECT_FALSE(C().m_inInterrupt);

  // The tables change only under the lock the interrupt poller takes.
  boost::shared_ptr<RTT::os::Mutex> lock = C().InterruptTableMutex();
  lock->lock();
  std::future<bool> insert = std::async(std::launch::async, [&] { return C().InsertTrapTable(3, "t3"); });
  EXPECT_EQ(insert.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  lock->unlock();
  EXPECT_TRUE(insert.get());
}
