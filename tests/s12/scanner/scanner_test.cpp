// The scanner: keywords in any case, literals, switches, illegal tokens and the run flag.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/compile_lexer.h"
#include "support/language_fixture.h"

using Tok = SnmL::CompileParser::token;

namespace {

// One token as the test compares it: its code and, where it has one, its value.
struct Scanned {
  // A single character such as ',' or '=' has its own character code here; the named tokens use
  // the parser's Tok values. Zero does not occur, since it ends the scan.
  int token;
  // Numbers and booleans are held as text, so one field serves every kind of value. Empty means no
  // value, but an empty string literal also gives "".
  std::string value;
  bool operator==(const Scanned& o) const { return token == o.token && value == o.value; }
};

// Lets gtest print a mismatch as "token:value" pairs. It stands in the namespace of Scanned so
// that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const Scanned& s) { return os << s.token << ":" << s.value; }

class Scanner : public varnos::test::LanguageTest {
 protected:
  // Calls the lexer directly until it returns 0, the end of the input. No parser action runs, so
  // scanning a keyword such as IF opens no block and assigns nothing.
  std::vector<Scanned> Scan(const std::string& line) {
    // Without this, an error left by an earlier line would pass for this line's, as the tests read
    // the error after the scan.
    C().ClearError();
    std::istringstream in(line);
    SnmL::CompileLexer& lexer = C().Lexer();
    // The stream is local to this call, so each scan has to point the lexer at its own before the
    // first yylex.
    lexer.yyrestart(&in);
    std::vector<Scanned> out;
    SnmL::CompileParser::semantic_type value;
    SnmL::CompileParser::location_type location;
    for (int t = lexer.yylex(&value, &location); t != 0; t = lexer.yylex(&value, &location)) {
      Scanned s{t, ""};
      switch (t) {
        // These kinds all carry their value in ival: the number itself, or a code such as 4 for
        // "Global" and 35 for "Sqrt".
        case Tok::TOK_INTCONST: case Tok::TOK_SCOPE: case Tok::TOK_STORAGE: case Tok::TOK_TYPENAME:
        case Tok::TOK_MATHFUNC:
          s.value = std::to_string(value.ival);
          break;
        // Default stream formatting keeps six significant digits, which fixes the spelling in the
        // tables: 1e5 is "100000", but pinf is "1e+09".
        case Tok::TOK_REALCONST: {
          std::ostringstream os;
          os << value.dval;
          s.value = os.str();
          break;
        }
        case Tok::TOK_BOOLCONST: s.value = value.bval ? "true" : "false"; break;
        // The text arrives as a heap string that the receiver owns, so it is copied first and then
        // deleted.
        case Tok::TOK_IDENTIFIER: case Tok::TOK_STRINGCONST:
          s.value = *value.str;
          delete value.str;
          break;
        default: break;
      }
      out.push_back(s);
    }
    return out;
  }
};

Scanned T(int token, const std::string& value = "") { return Scanned{token, value}; }

}  // namespace

TEST_F(Scanner, TokensOfLines) {
  struct Case {
    const char* line;
    std::vector<Scanned> tokens;
  };
  // A trailing b or h sets the base, and a word made of hex digits before its h is a number too:
  // "each" is EAC hex, 14*256 + 10*16 + 12 = 3756. A lone "h" has no digits and stays an
  // identifier. An integer too large for 32 bits is held at 2147483647.
  const Case cases[] = {
      {"MoveJ p1, speed1, z50, tool0",
       {T(Tok::TOK_MOVEJ), T(Tok::TOK_IDENTIFIER, "p1"), T(','), T(Tok::TOK_IDENTIFIER, "speed1"), T(','),
        T(Tok::TOK_IDENTIFIER, "z50"), T(','), T(Tok::TOK_IDENTIFIER, "tool0")}},
      {"mOvEj MOVEJ MoveJ1", {T(Tok::TOK_MOVEJ), T(Tok::TOK_MOVEJ), T(Tok::TOK_IDENTIFIER, "MoveJ1")}},
      {"10b ffh each h beach 10", {T(Tok::TOK_INTCONST, "2"), T(Tok::TOK_INTCONST, "255"), T(Tok::TOK_INTCONST, "3756"),
                                   T(Tok::TOK_IDENTIFIER, "h"), T(Tok::TOK_INTCONST, "48812"),
                                   T(Tok::TOK_INTCONST, "10")}},
      {"1.5.3", {T(Tok::TOK_REALCONST, "1.5"), T(Tok::TOK_REALCONST, "0.3")}},
      {"1e5 .e5 e5 1.", {T(Tok::TOK_REALCONST, "100000"), T(Tok::TOK_REALCONST, "0"), T(Tok::TOK_IDENTIFIER, "e5"),
                         T(Tok::TOK_REALCONST, "1")}},
      {"-3", {T('-'), T(Tok::TOK_INTCONST, "3")}},
      {"99999999999", {T(Tok::TOK_INTCONST, "2147483647")}},
      {"pinf ninf null TRUE false",
       {T(Tok::TOK_REALCONST, "1e+09"), T(Tok::TOK_REALCONST, "-1e+09"), T(Tok::TOK_BOOLCONST, "true"),
        T(Tok::TOK_BOOLCONST, "true"), T(Tok::TOK_BOOLCONST, "false")}},
      {"fcframe_tool client zyx \\posflank",
       {T(Tok::TOK_INTCONST, "2"), T(Tok::TOK_INTCONST, "1"), T(Tok::TOK_INTCONST, "1"), T(Tok::TOK_INTCONST, "1")}},
      {"Global PERS robtarget", {T(Tok::TOK_SCOPE, "4"), T(Tok::TOK_STORAGE, "14"), T(Tok::TOK_TYPENAME, "8")}},
      {"Sqrt TestAndSet", {T(Tok::TOK_MATHFUNC, "35"), T(Tok::TOK_MATHFUNC, "52")}},
      {"p: P w s t j v l q pe", {T(Tok::TOK_PREFIX_P), T(':'), T(Tok::TOK_PREFIX_P), T(Tok::TOK_PREFIX_W),
                                 T(Tok::TOK_PREFIX_S), T(Tok::TOK_PREFIX_T), T(Tok::TOK_PREFIX_J),
                                 T(Tok::TOK_PREFIX_V), T(Tok::TOK_L), T(Tok::TOK_Q), T(Tok::TOK_PE)}},
      {"\"a;b c\" \"\"", {T(Tok::TOK_STRINGCONST, "a;b c"), T(Tok::TOK_STRINGCONST, "")}},
      {"a += b++ && c != d", {T(Tok::TOK_IDENTIFIER, "a"), T(Tok::TOK_ADD_ASSIGN), T(Tok::TOK_IDENTIFIER, "b"),
                              T(Tok::TOK_INC), T(Tok::TOK_AND_OP), T(Tok::TOK_IDENTIFIER, "c"), T(Tok::TOK_NE_OP),
                              T(Tok::TOK_IDENTIFIER, "d")}},
      {"x := y <> z", {T(Tok::TOK_IDENTIFIER, "x"), T(':'), T('='), T(Tok::TOK_IDENTIFIER, "y"), T('<'), T('>'),
                       T(Tok::TOK_IDENTIFIER, "z")}},
      {"\\Stop \\char 1j trap", {T(Tok::TOK_SW_STOP), T(Tok::TOK_SW_CHAR), T(Tok::TOK_ONE_J), T(Tok::TOK_TRAP)}},
      {"inv a dot b cross c", {T(Tok::TOK_INV), T(Tok::TOK_IDENTIFIER, "a"), T(Tok::TOK_DOT),
                               T(Tok::TOK_IDENTIFIER, "b"), T(Tok::TOK_CROSS), T(Tok::TOK_IDENTIFIER, "c")}},
      {"a # b @", {T(Tok::TOK_IDENTIFIER, "a"), T(Tok::TOK_IDENTIFIER, "b")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Scan(c.line), c.tokens);
    // The last row relies on this: '#' and '@' yield no token and record no error either.
    EXPECT_EQ(C().m_errorLevel, 0) << C().m_errorCode << " " << C().m_errorArg;
  }
}

TEST_F(Scanner, IllegalTokensReportTheFirstAndAreDropped) {
  struct Case {
    const char* line;
    const char* illegal;  // the argument of "41072"
    std::vector<Scanned> rest;
  };
  // The whole offending token is reported, not just the bad character: "b;" rather than ";".
  // "102b" fails because 2 is no binary digit.
  const Case cases[] = {
      {"x;", "x;", {}},
      {"1;", "1;", {}},
      {"a = b;", "b;", {T(Tok::TOK_IDENTIFIER, "a"), T('=')}},
      {"9abc", "9abc", {}},
      {"0x1F", "0x1F", {}},
      {"1_000", "1_000", {}},
      {"\\stopx", "\\stopx", {}},
      {"\\nothing", "\\nothing", {}},
      {"1e", "1e", {}},
      {"102b", "102b", {}},
      {"\"abc\";", "\"abc\";", {}},
      {"\"open", "\"open", {}},
      {"\"\"\"\"", "\"\"\"\"", {}},
      {"x; y;", "x;", {}},  // the second is dropped too, but only the first is recorded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Scan(c.line), c.rest);
    EXPECT_EQ(C().m_errorLevel, kErrorScanner);
    EXPECT_EQ(C().m_errorCode, "41072");
    EXPECT_EQ(C().m_errorArg, c.illegal);
  }
}

TEST_F(Scanner, ClosedBlocksPassOnlyTheBlockKeywords) {
  // Only this test needs a scratch program, since the IF below must really run to close a block.
  StartScratch();
  ASSERT_EQ(Line("IF (1 > 2)"), 0);
  ASSERT_FALSE(C().GetRunFlag());
  EXPECT_EQ(Scan("x = 1"), std::vector<Scanned>{});
  EXPECT_EQ(Scan("IF (a > b)"), std::vector<Scanned>{T(Tok::TOK_IF)});
  // The loop variable and both bounds are dropped; FROM and TO still come through.
  EXPECT_EQ(Scan("FOR i FROM 1 TO 10"),
            (std::vector<Scanned>{T(Tok::TOK_FOR), T(Tok::TOK_FROM), T(Tok::TOK_TO)}));
  EXPECT_EQ(Scan("else Endif WHILE endwhile endfor"),
            (std::vector<Scanned>{T(Tok::TOK_ELSE), T(Tok::TOK_ENDIF), T(Tok::TOK_WHILE), T(Tok::TOK_ENDWHILE),
                                  T(Tok::TOK_ENDFOR)}));
  // Scan clears the error each time, so this covers the last scan only.
  EXPECT_EQ(C().m_errorLevel, 0);
  // Illegal tokens are reported whatever the flag.
  EXPECT_EQ(Scan("x;"), std::vector<Scanned>{});
  EXPECT_EQ(C().m_errorCode, "41072");
}
