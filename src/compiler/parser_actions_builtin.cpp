// Rule actions of the built-in functions that have grammar rules of their own. Each
// checks its evaluated arguments, yields a new value wrapped in a primary expression and
// deletes its argument nodes.

#include <memory>

#include "compiler/compiler.h"
#include "compiler/parser_actions.h"
#include "util/common_function.h"

namespace parser_actions {

namespace {

// Wraps a function result as the primary expression of the call.
Flow Yield(Compiler& c, SymbolRecord* result, PrimaryExpression*& out) {
  out = new PrimaryExpression(&c, result);
  if (c.m_errorLevel != kErrorNone) {
    delete out;
    out = nullptr;
    return Flow::kEndLine;
  }
  return Flow::kContinue;
}

}  // namespace

Flow ByteToStrFunction(Compiler& c, AssignmentExpression* value, int mode, PrimaryExpression*& out) {
  std::unique_ptr<AssignmentExpression> owned(value);
  const SymbolRecord* b = owned ? owned->Value() : nullptr;
  if (!b || b->GetType() != kTypeByte || !b->GetValue()) {
    c.ReportError(kErrorRun, "41030", "ByteToStr");
    return Flow::kEndLine;
  }
  std::string text;
  ByteToStr(*static_cast<const uint8_t*>(b->GetValue()), mode, text);
  SymbolRecord* r = new SymbolRecord(std::string(), kTypeString, 0, nullptr, 0);
  *static_cast<std::string*>(r->GetValue()) = text;
  return Yield(c, r, out);
}

Flow StrToByteFunction(Compiler& c, AssignmentExpression* text, int mode, PrimaryExpression*& out) {
  std::unique_ptr<AssignmentExpression> owned(text);
  const SymbolRecord* s = owned ? owned->Value() : nullptr;
  if (!s || s->GetType() != kTypeString || !s->GetValue()) {
    c.ReportError(kErrorRun, "41030", "StrToByte");
    return Flow::kEndLine;
  }
  unsigned char byte = 0;
  if (StrToByte(*static_cast<const std::string*>(s->GetValue()), mode, byte) != 0) {
    c.ReportError(kErrorRun, "41425", "StrToByte");
    return Flow::kEndLine;
  }
  SymbolRecord* r = new SymbolRecord(std::string(), kTypeByte, 0, nullptr, 0);
  *static_cast<uint8_t*>(r->GetValue()) = byte;
  return Yield(c, r, out);
}

}  // namespace parser_actions
