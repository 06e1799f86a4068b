#pragma once

// Reads declaration values back through the language's own scanner and parser: a
// scratch project is prepared once per reader, and each literal is assigned to a
// variable of its type in the running main routine.

#include <memory>
#include <string>

#include "compiler/symbol_record_struct.h"

class Compiler;

namespace varnos {
namespace test {

class FakeMechanicalUnit;

class LiteralReader {
 public:
  LiteralReader();
  ~LiteralReader();
  LiteralReader(const LiteralReader&) = delete;
  LiteralReader& operator=(const LiteralReader&) = delete;

  // False when the literal does not parse or has another type; the parser's error code
  // is then in Error().
  bool Number(const std::string& text, double& out);
  bool Text(const std::string& text, std::string& out);
  bool RobTarget(const std::string& text, Rob_Pos_Struct& out);
  const std::string& Error() const { return m_error; }

 private:
  // Assigns the literal to the variable and returns it; null on any error.
  const void* Assign(const std::string& variable, const std::string& text);

  std::unique_ptr<FakeMechanicalUnit> m_unit;
  std::unique_ptr<Compiler> m_compiler;
  std::string m_error;
};

// The text after the first "=" of a declaration line, blanks trimmed.
std::string DeclarationValue(const std::string& line);

// One-shot forms (each prepares a reader of its own).
bool ReadNumberLiteral(const std::string& text, double& out);
bool ReadStringLiteral(const std::string& text, std::string& out);
bool ReadRobTargetLiteral(const std::string& text, Rob_Pos_Struct& out);

}  // namespace test
}  // namespace varnos
