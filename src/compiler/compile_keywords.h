#pragma once

// The scanner's keyword table: every word with a token of its own, the shared-token
// words (scope, storage, type names, built-in function names) with their codes, the
// keyword constants, the literal prefixes and the backslash switches.

#include <cstddef>

#include "compiler/compile_parser.hpp"

namespace SnmL {

struct KeywordInfo {
  enum ValueKind { kNone, kInt, kReal, kBool };
  int token;
  ValueKind kind;
  int ivalue;
  double dvalue;
  bool block;  // one of the nine block keywords, which pass whatever the run flag
};

// The entry of a word in any letter case; null for an identifier.
const KeywordInfo* FindKeyword(const char* text, std::size_t length);
// The entry of a backslash word ("\stop", "\posflank", ...); null when it is none.
const KeywordInfo* FindSwitch(const char* text, std::size_t length);
// Stores the entry's value in *value and returns its token.
int KeywordToken(const KeywordInfo& keyword, CompileParser::semantic_type* value);

}  // namespace SnmL
