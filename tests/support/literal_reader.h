#pragma once

// Test stand-in for the language parser's reading of declaration values: understands
// the literal forms the PERS write-back produces for numbers, texts (quoted pieces and
// ByteToStr(StrToByte("<code>") \Char) joined by "+") and robot targets.

#include <string>

#include "compiler/symbol_record_struct.h"

namespace varnos {
namespace test {

// The text after the first "=" of a declaration line, blanks trimmed.
std::string DeclarationValue(const std::string& line);

bool ReadNumberLiteral(const std::string& text, double& out);
bool ReadStringLiteral(const std::string& text, std::string& out);
bool ReadRobTargetLiteral(const std::string& text, Rob_Pos_Struct& out);

}  // namespace test
}  // namespace varnos
