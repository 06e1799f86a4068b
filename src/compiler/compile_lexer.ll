/* Token rules of the robot language scanner. One trimmed program line per stream.
 *
 * Matching is case-insensitive; the longest match wins and, between equal lengths, the
 * earlier rule. Keywords, keyword constants and the literal prefixes are looked up in
 * the keyword table from the identifier and switch rules, which gives the same result
 * as one fixed-text rule per keyword placed before the literal rules (no keyword has the
 * shape of a hexadecimal literal).
 *
 * Run flag: while the Compiler's current block is not running, every token but the nine
 * block keywords is dropped, so a line reaches the parser as a bare block keyword or as
 * an empty line. The illegal-token and echo rules act whatever the flag.
 */

%{
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "compiler/compile_keywords.h"
#include "compiler/compile_lexer.h"
#include "compiler/compiler.h"

using Token = SnmL::CompileParser::token;

#undef YY_DECL
#define YY_DECL                                                                    \
  int SnmL::CompileLexer::yylex(SnmL::CompileParser::semantic_type* const yylval, \
                                SnmL::CompileParser::location_type* const yylloc)

// Drops the token while the current block is not running.
#define GATED \
  if (!m_compiler.GetRunFlag()) break

namespace {

// strtol with saturation at the 32-bit limits; stops at the first non-digit.
int ToInt(const char* text, int base) {
  errno = 0;
  const long long v = std::strtoll(text, nullptr, base);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace
%}

%option c++
%option prefix="Compile"
%option yyclass="SnmL::CompileLexer"
%option noyywrap nounput noinput batch case-insensitive 8bit never-interactive

DIGIT   [0-9]
ID      [a-z_][a-z0-9_]*
ILLEGAL [^ \t\r\n!#$%&()*+,\-./:<=>@\[\]{|}~]+

%%

[ \t\r]+                    { }
\n+                         { return 0; }

"1j"                        { GATED; return Token::TOK_ONE_J; }
"+="                        { GATED; return Token::TOK_ADD_ASSIGN; }
"-="                        { GATED; return Token::TOK_SUB_ASSIGN; }
"*="                        { GATED; return Token::TOK_MUL_ASSIGN; }
"/="                        { GATED; return Token::TOK_DIV_ASSIGN; }
"%="                        { GATED; return Token::TOK_MOD_ASSIGN; }
"++"                        { GATED; return Token::TOK_INC; }
"--"                        { GATED; return Token::TOK_DEC; }
"&&"                        { GATED; return Token::TOK_AND_OP; }
"||"                        { GATED; return Token::TOK_OR_OP; }
"<="                        { GATED; return Token::TOK_LE_OP; }
">="                        { GATED; return Token::TOK_GE_OP; }
"=="                        { GATED; return Token::TOK_EQ_OP; }
"!="                        { GATED; return Token::TOK_NE_OP; }
[.;{},()\[\]!\-+*/%<>$~:=]  { GATED; return yytext[0]; }

\\[a-z]+ {
  const SnmL::KeywordInfo* k = SnmL::FindSwitch(yytext, static_cast<std::size_t>(yyleng));
  if (k == nullptr) {
    m_compiler.ReportError(kErrorScanner, "41072", std::string(yytext, static_cast<std::size_t>(yyleng)));
    break;
  }
  GATED;
  return SnmL::KeywordToken(*k, yylval);
}

{DIGIT}+                    { GATED; yylval->ival = ToInt(yytext, 10); return Token::TOK_INTCONST; }
[01]+b                      { GATED; yylval->ival = ToInt(yytext, 2); return Token::TOK_INTCONST; }
[0-9a-f]+h                  { GATED; yylval->ival = ToInt(yytext, 16); return Token::TOK_INTCONST; }
{DIGIT}+"."{DIGIT}*|"."{DIGIT}+ {
  GATED;
  yylval->dval = std::strtod(yytext, nullptr);
  return Token::TOK_REALCONST;
}
({DIGIT}+("."{DIGIT}*)?|"."{DIGIT}*)e[+-]?{DIGIT}+ {
  GATED;
  yylval->dval = std::strtod(yytext, nullptr);
  return Token::TOK_REALCONST;
}
\"[^"]*\" {
  GATED;
  yylval->str = new std::string(yytext + 1, static_cast<std::size_t>(yyleng) - 2);
  return Token::TOK_STRINGCONST;
}

{ID} {
  const SnmL::KeywordInfo* k = SnmL::FindKeyword(yytext, static_cast<std::size_t>(yyleng));
  if (k != nullptr && k->block) return k->token;
  GATED;
  if (k != nullptr) return SnmL::KeywordToken(*k, yylval);
  yylval->str = new std::string(yytext, static_cast<std::size_t>(yyleng));
  return Token::TOK_IDENTIFIER;
}

{ILLEGAL} {
  m_compiler.ReportError(kErrorScanner, "41072", std::string(yytext, static_cast<std::size_t>(yyleng)));
}

. { ECHO; }

%%

SnmL::CompileLexer::CompileLexer(Compiler& compiler, std::istream* in, std::ostream* out)
    : CompileFlexLexer(in, out), m_compiler(compiler) {}
