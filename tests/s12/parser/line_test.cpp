// Lines through scanner and parser: parse results, the first error of a line, the
// empty line, and lines of a closed block.

#include <string>

#include <gtest/gtest.h>

#include "support/language_fixture.h"

class ParserLine : public varnos::test::LanguageTest {
 protected:
  void SetUp() override { StartScratch({"int a = 1", "int b = 2", "int x = 0"}); }
};

TEST_F(ParserLine, ResultsAndFirstErrors) {
  struct Case {
    const char* line;
    int result;        // parse result: 0 accepted or ended by an action, 1 syntax error
    const char* code;  // error code of the line, "" without
    int level;
  };
  const Case cases[] = {
      {"", 0, "", 0},
      {"   ", 0, "", 0},
      {") x = 1", 0, "", 0},  // a first token that cannot start a line: the empty line
      {"] x = 1", 0, "", 0},
      {"~ x = 1", 0, "", 0},
      {"trap x", 0, "", 0},
      {"call x", 0, "", 0},
      {";", 0, "", 0},
      {"a, b", 0, "", 0},
      {"x = 1 +", 1, "", 0},      // the caller records "41000"
      {"a; b;", 0, "41072", 2},   // "a;" illegal, the rest is an empty line
      {"a = b;", 1, "41072", 2},  // the later syntax error is not the line's error
      {"IF x", 1, "", 0},
      {"x = a q", 1, "", 0},       // a reserved word inside a line
      {"undeclared = 5", 0, "41015", 4},
      {"x = a + \"s\"", 0, "41045", 4},
      {"x = b = 1", 0, "", 0},
      {"MODULE m", 0, "", 0},
      {"ENDMODULE", 0, "", 0},
      {"FUNC f", 0, "", 0},
      {"DEL x", 0, "", 0},
      {"local PROC work(a, b)", 0, "", 0},
      {"lab:", 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Line(c.line), c.result);
    EXPECT_EQ(Error(), c.code);
    EXPECT_EQ(C().m_errorLevel, c.level);
  }
}

TEST_F(ParserLine, AssignmentGroupsFromTheRightAndEffectsStayAfterALaterSyntaxError) {
  EXPECT_EQ(Line("a = b = 7"), 0);
  EXPECT_EQ(Get<int32_t>("a"), 7);
  EXPECT_EQ(Get<int32_t>("b"), 7);
  // The assignment is reduced before the stray token is found.
  EXPECT_EQ(Line("x = 5 )"), 1);
  EXPECT_EQ(Get<int32_t>("x"), 5);
}

TEST_F(ParserLine, SyntaxErrorThroughCompileLineRecords41000AtLevel3) {
  // The routine body of a project: the error names the task, module and line.
  const std::string dir = WriteProject("syntax", {{"main.mod", {"MODULE main", "PROC main()", "  int x", "  x = 1 +",
                                                                "EndProc", "ENDMODULE"}}});
  ASSERT_TRUE(Start(dir));
  EXPECT_EQ(C().CompileLine(false), kCompileDone);
  EXPECT_EQ(C().CompileLine(false), kCompileSyntaxError);
  EXPECT_EQ(C().m_errorCode, "41000");
  EXPECT_EQ(C().m_errorArg, "T_ROB1 syntax/main.mod line 4: ");
}

TEST_F(ParserLine, ClosedBlockLinesHaveNoEffect) {
  ASSERT_EQ(Line("IF (a > b)"), 0);  // false
  ASSERT_FALSE(C().GetRunFlag());
  for (const char* line : {"x = 1", "undeclared = 5", "IF (x)", "WHILE (x)", "ENDWHILE", "ENDIF", "FOR i FROM 1 TO 3",
                           "ENDFOR"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Line(line), 0);
    EXPECT_EQ(Error(), "");
  }
  EXPECT_EQ(Line("ENDIF"), 0);
  EXPECT_TRUE(C().GetRunFlag());
  EXPECT_EQ(Get<int32_t>("x"), 0);
}
