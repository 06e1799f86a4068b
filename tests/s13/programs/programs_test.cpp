// Small programs on disk run to their end; their PERS values, written back into the
// module, are what the program computed, and the rewritten module loads again.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/language_fixture.h"

namespace {

// Control flow, calls, arrays and run errors are checked by running whole modules from disk and
// reading the PERS lines of the file afterwards. Each entry states the compile result at the end,
// the error code if there is one, and the rewritten lines. Programs that stop with an error are
// checked in the same way, so their PERS lines show how far they got.
struct Program {
  const char* name;
  std::vector<std::string> module;            // main.mod
  int result;                                 // compile result at the end
  const char* code;                           // error code then ("" at the program's end)
  std::map<int, std::string> persLines;       // line index -> text after the write-back
};

class Programs : public varnos::test::LanguageTest {};

}  // namespace

TEST_F(Programs, RunAndWriteBack) {
  // In "loops", 3 and 6 are skipped and 9 breaks, so sum is 1+2+4+5+7+8 = 27 and last is 8. In
  // "calls", RETURN leaves only c: b goes on with "B" and main with "m", which gives abcBm. In
  // "recursion", depth stays 1 because the second entry into main is refused. In "arrays", indexes
  // count from 1: c[2][1][2] becomes 1 + 8 = 9, and m[2][1] becomes 2 + 0.25.
  const Program programs[] = {
      {"ifelse",
       {"MODULE main", "  PERS string path = \"\"", "  int x = 3", "PROC main()",
        "  IF (x > 2)", "    IF (x > 5)", "      path = path + \"big\"", "    ELSE", "      path = path + \"mid\"",
        "    ENDIF", "  ELSE", "    path = path + \"small\"", "  ENDIF", "EndProc", "ENDMODULE"},
       kCompileEnd, "", {{1, "  PERS string path = \"mid\""}}},
      {"loops",
       {"MODULE main", "  PERS int sum = 0", "  PERS int last = 0", "  int i = 0", "PROC main()",
        "  WHILE (TRUE)", "    i++", "    IF (i > 8)", "      BREAK", "    ENDIF", "    IF (i % 3 == 0)",
        "      CONTINUE", "    ENDIF", "    sum += i", "    last = i", "  ENDWHILE", "EndProc", "ENDMODULE"},
       kCompileEnd, "", {{1, "  PERS int sum = 27"}, {2, "  PERS int last = 8"}}},
      {"gotos",
       {"MODULE main", "  PERS int count = 0", "  PERS bool skipped = TRUE", "PROC main()", "top:",
        "  count++", "  IF (count < 5)", "    GOTO top", "  ENDIF", "  GOTO done", "  skipped = FALSE",
        "done:", "EndProc", "ENDMODULE"},
       kCompileEnd, "", {{1, "  PERS int count = 5"}, {2, "  PERS bool skipped = true"}}},
      {"calls",
       {"MODULE main", "  PERS string order = \"\"", "PROC main()", "  a()", "  order = order + \"m\"", "EndProc",
        "PROC a()", "  order = order + \"a\"", "  b()", "EndProc", "PROC b()", "  order = order + \"b\"", "  c()",
        "  order = order + \"B\"", "EndProc", "PROC c()", "  order = order + \"c\"", "  RETURN",
        "  order = order + \"never\"", "EndProc", "ENDMODULE"},
       kCompileEnd, "", {{1, "  PERS string order = \"abcBm\""}}},
      {"recursion",
       {"MODULE main", "  PERS int depth = 0", "PROC main()", "  depth++", "  main()", "EndProc", "ENDMODULE"},
       kCompileRunError, "43206", {{1, "  PERS int depth = 1"}}},
      {"arrays",
       {"MODULE main", "  PERS int vec[3] = {1, 2, 3}", "  PERS double m[2][2] = {{1, 2}, {3.5, 4}}",
        "  PERS int c[2][2][2] = {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}}", "PROC main()", "  vec[1] = vec[3] * 10",
        "  m[2][1] = m[1][2] + 0.25", "  c[2][1][2] = c[1][1][1] + c[2][2][2]", "EndProc", "ENDMODULE"},
       kCompileEnd, "",
       {{1, "  PERS int vec[3] = {30,2,3}"},
        {2, "  PERS double m[2][2] = {{1,2},{2.25,4}}"},
        {3, "  PERS int c[2][2][2] = {{{1,2},{3,4}},{{5,9},{7,8}}}"}}},
      {"constant",
       {"MODULE main", "  PERS int before = 0", "  const int limit = 5", "PROC main()", "  before = 1",
        "  limit = 6", "  before = 2", "EndProc", "ENDMODULE"},
       kCompileRunError, "41003", {{1, "  PERS int before = 1"}}},
      {"undeclared",
       {"MODULE main", "  PERS int before = 0", "PROC main()", "  before = 7", "  missing = 1", "EndProc",
        "ENDMODULE"},
       kCompileRunError, "41015", {{1, "  PERS int before = 7"}}},
  };
  // Some expected lines differ from the source in form only: skipped is never assigned, since GOTO
  // done jumps over it, yet TRUE comes back as true, and array values come back without spaces
  // after the commas.
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    const std::string dir = WriteProject(p.name, {{"main.mod", p.module}});
    ASSERT_TRUE(Start(dir)) << C().m_errorCode << " " << C().m_errorArg;
    EXPECT_EQ(Run(), p.result) << C().m_errorCode << " " << C().m_errorArg;
    // The code is compared only for programs meant to fail; for the others the empty code in the
    // table is not checked, and the result alone decides.
    if (p.result != kCompileEnd) {
      EXPECT_EQ(C().m_errorCode, p.code);
    }
    // This runs after an error too. In "constant" the file must hold 1: the assignment before the
    // refused one took effect and the one after it never ran.
    ExpectWrittenBack(dir, p.module, p.persLines);
  }
}
