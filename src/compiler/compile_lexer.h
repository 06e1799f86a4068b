#pragma once

// The scanner of the robot language: cuts one program line into tokens for the parser.
// Each Compiler owns one and restarts it on a new stream for every line. It asks its
// Compiler for the run flag (per token) and reports illegal tokens ("41072", level 2).

#include <iosfwd>

#if !defined(yyFlexLexerOnce)
#undef yyFlexLexer
#define yyFlexLexer CompileFlexLexer
#include <FlexLexer.h>
#endif

#include "compiler/compile_parser.hpp"

class Compiler;

namespace SnmL {

class CompileLexer : public CompileFlexLexer {
 public:
  // Without streams the scanner reads standard input and echoes to standard output.
  explicit CompileLexer(Compiler& compiler, std::istream* in = nullptr, std::ostream* out = nullptr);

  // The next token code (0 at the end of the line), its value in *value.
  int yylex(CompileParser::semantic_type* value, CompileParser::location_type* location);
  using CompileFlexLexer::yylex;

 private:
  Compiler& m_compiler;
};

}  // namespace SnmL
