// The module line grammar checker: each error code at its line, the declaration range,
// and the routines and labels it files into their scopes.

#include <fstream>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "program/vk_grammar_checker.h"
#include "support/temp_root.h"

namespace {

// Fixture that turns a list of lines into a module file and runs the checker on it. The two scopes
// are members, so routines filed by one checker stay visible to the next one in the same test
// until they are cleared.
class GrammarCheck : public varnos::test::TempRootTest {
 protected:
  // Reusing a name overwrites the earlier file, since opening the stream truncates it. Binary mode
  // keeps the CR LF line ends exactly as written.
  boost::shared_ptr<ModuleRecord> Module(const std::vector<std::string>& lines, const std::string& name = "m.mod") {
    std::ofstream f(name, std::ios::binary);
    for (const std::string& l : lines) f << l << "\r\n";
    // Closing flushes the buffered text, so the record finds the complete file when it opens it.
    f.close();
    return boost::make_shared<ModuleRecord>(name);
  }
  // (code, line) of the check, ("", 0) when it passes.
  std::pair<std::string, unsigned> Check(const std::vector<std::string>& lines) {
    VELKL::VKGrammarChecker checker(Module(lines), &m_global, &m_task);
    const bool ok = checker.StartGrammerCheck();
    std::pair<std::string, unsigned> out("", 0);
    // GetGrammerError takes the line first and the code second, the reverse of the pair. It must
    // return true exactly when the check failed.
    EXPECT_EQ(ok, !checker.GetGrammerError(out.second, out.first));
    // The first run has already filed the routine names, so a repeat must not take its own entries
    // for a name clash.
    EXPECT_EQ(checker.StartGrammerCheck(), ok);  // a second call answers the same
    return out;
  }
  RuntimeEnv m_global, m_task;
};

typedef std::pair<std::string, unsigned> Err;

}  // namespace

TEST_F(GrammarCheck, CodesAndLines) {
  struct Case {
    std::vector<std::string> lines;
    Err error;
  };
  const Case cases[] = {
      {{"", "  ", ""}, {"43107", 3}},
      {{"int x", "MODULE m", "ENDMODULE"}, {"43108", 1}},
      {{"MODULE m", "int x"}, {"43112", 1}},
      {{"MODULE m", "", ""}, {"43112", 1}},
      {{"MODULE m", "ENDMODULE", "", "x = 1"}, {"43108", 4}},
      {{"MODULE m", "MODULE n", "ENDMODULE"}, {"43109", 2}},
      {{"MODULE m", "PROC a()", "EndWhile", "EndProc", "ENDMODULE"}, {"43101", 3}},
      {{"MODULE m", "PROC a()", "Else", "EndProc", "ENDMODULE"}, {"43102", 3}},
      {{"MODULE m", "PROC a()", "EndIf", "EndProc", "ENDMODULE"}, {"43103", 3}},
      {{"MODULE m", "PROC a()", "For i from 1 to 3", "Break", "EndFor", "EndProc", "ENDMODULE"}, {"43104", 4}},
      {{"MODULE m", "PROC a()", "If (x)", "While (y)", "EndProc", "ENDMODULE"}, {"43105", 3}},
      {{"MODULE m", "PROC a()", "While (y)", "EndProc", "ENDMODULE"}, {"43106", 3}},
      {{"MODULE m", "TRAP t", "PROC a()", "EndProc", "ENDMODULE"}, {"43110", 3}},
      {{"MODULE m", "TRAP t", "EndProc", "ENDMODULE"}, {"43111", 3}},
      {{"MODULE m", "PROC a()", "ENDMODULE"}, {"43113", 2}},
      {{"MODULE m", "PROC a()", "TRAP t", "EndProc", "ENDMODULE"}, {"43115", 3}},
      {{"MODULE m", "PROC a()", "EndTrap", "ENDMODULE"}, {"43116", 3}},
      {{"MODULE m", "PROC a()", "EndProc", "int late", "ENDMODULE"}, {"43108", 4}},
      {{"MODULE m", "PROC a", "x = 1", "EndProc", "ENDMODULE"}, {"43108", 3}},
      {{"MODULE m", "PROC a()", "l1:", "EndProc", "PROC b()", "l1:", "EndProc", "ENDMODULE"}, {"43114", 6}},
      {{"MODULE m", "PROC a()", "a:", "EndProc", "ENDMODULE"}, {"43114", 2}},  // a label takes the routine's name
      {{"module m", "  var int x = 1", "proc a()", "  if (x)", "  while (x)", "  endif", "  endwhile", "  endproc",
        "endmodule"},
       {"", 0}},
      {{"MODULE m", "Local TRAP t", "PROC a()", "EndProc", "ENDMODULE"}, {"", 0}},  // a declaration in shape
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lines.size() << " lines, second: " << (c.lines.size() > 1 ? c.lines[1] : ""));
    // Many cases declare a routine a. Without clearing, the one filed by an earlier case would
    // turn the next into 43114.
    m_global.Clear();
    m_task.Clear();
    EXPECT_EQ(Check(c.lines), c.error);
  }
}

TEST_F(GrammarCheck, RangeRoutinesAndLabels) {
  auto m = Module({"MODULE m", "  int a", "", "  task int b", "", "PROC main()", "lab:", "EndProc",
                   "Task TRAP t", "EndTrap", "Local PROC l()", "EndProc", "ENDMODULE"});
  VELKL::VKGrammarChecker checker(m, &m_global, &m_task);
  ASSERT_TRUE(checker.StartGrammerCheck());
  // The range runs from the MODULE line to the first routine line, here 1 and 6, with the
  // declarations on the lines between them.
  EXPECT_EQ(m->GetModuleVarDeclRange(), (ModuleRecord::LineRange{1, 6}));
  // The prefix picks the scope: none files the routine globally, Task in the task scope, and Local
  // in the module's own environment.
  auto main = m_global.FindRoutine("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->type, 0);
  EXPECT_EQ(main->beginLine, 6u);
  EXPECT_EQ(main->endLine, 8u);
  EXPECT_EQ(main->modulePath, m->FilePath());
  auto trap = m_task.FindRoutine("t");
  ASSERT_TRUE(trap);
  EXPECT_EQ(trap->type, 1);
  EXPECT_TRUE(m->Env().FindRoutine("l"));
  auto label = m->Env().FindRoutine("lab");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->labels.at("lab"), 7u);

  auto noRoutine = Module({"MODULE n", "int x", "", "", "", "", "", "ENDMODULE"}, "n.mod");
  VELKL::VKGrammarChecker second(noRoutine, &m_global, &m_task);
  ASSERT_TRUE(second.StartGrammerCheck());
  // With no routine, the ENDMODULE line closes the range instead.
  EXPECT_EQ(noRoutine->GetModuleVarDeclRange(), (ModuleRecord::LineRange{1, 8}));

  // A global routine of another module with the same name is taken.
  auto clash = Module({"MODULE k", "PROC main()", "EndProc", "ENDMODULE"}, "k.mod");
  VELKL::VKGrammarChecker third(clash, &m_global, &m_task);
  // Depends on m_global still holding the main filed by the first checker, so the scopes must not
  // be cleared before this point.
  EXPECT_FALSE(third.StartGrammerCheck());
  unsigned line = 0;
  std::string code;
  ASSERT_TRUE(third.GetGrammerError(line, code));
  EXPECT_EQ(code, "43114");
  EXPECT_EQ(line, 2u);

  // Checking only: nothing is collected, names are not checked.
  VELKL::VKGrammarChecker checkOnly(Module({"MODULE c", "PROC main()", "EndProc", "ENDMODULE"}, "c.mod"));
  // Before the check has run there is no error to fetch. Without scopes, a further main then
  // passes.
  EXPECT_FALSE(checkOnly.GetGrammerError(line, code));
  EXPECT_TRUE(checkOnly.StartGrammerCheck());
}
