// Rule actions of literals, names and the expression rules that do more than build a
// node: element indexes, assignment and the hand-over of global PERS variables.

#include <cctype>
#include <memory>

#include "compiler/compiler.h"
#include "compiler/parser_actions.h"

namespace parser_actions {

namespace {

// Builds the records and nodes for literals, names, indexed elements and assignments, and keeps
// global PERS variables in step with their shared values. Variable refreshes such a variable
// before it is read, and Assignment passes the new value back through PersWriteBack. Node
// constructors cannot return a failure, so the actions look at m_errorLevel right after building a
// node and delete it on error.
template <typename T>
SymbolRecord* Scalar(int type, const T& v) {
  SymbolRecord* r = new SymbolRecord(std::string(), type, 0, nullptr, 0);
  *static_cast<T*>(r->GetValue()) = v;
  return r;
}

}  // namespace

// The type code and the C++ type must agree, since Scalar writes the value through a cast pointer.
SymbolRecord* IntLiteral(int v) { return Scalar<int32_t>(kTypeInt, v); }
SymbolRecord* RealLiteral(double v) { return Scalar<double>(kTypeDouble, v); }
SymbolRecord* BoolLiteral(bool v) { return Scalar<bool>(kTypeBool, v); }
SymbolRecord* ByteLiteral(unsigned char v) { return Scalar<uint8_t>(kTypeByte, v); }

SymbolRecord* StringLiteral(std::string* text) {
  std::unique_ptr<std::string> owned(text);
  // A null text gives an empty string value.
  return Scalar<std::string>(kTypeString, owned ? *owned : std::string());
}

Identifier* Variable(Compiler& c, std::string* name) {
  const int scope = c.QuerySymbolScopeType(*name);
  if (scope == kIdentGlobal) {
    SymbolRecord* variable = c.GlobalSymbolTab()->GetMemberPtr(*name);
    // The refresh has to come before the Identifier is built, so that the node starts from the
    // current shared value.
    if (variable && variable->m_storageType == kStoragePers) Compiler::RefreshFromGlobalPers(*variable);
  }
  return new Identifier(&c, scope, name);
}

Identifier* IntnoVariable(Compiler& c) {
  static const std::string kIntno = "INTNO";
  // INTNO is entered into the global table on first use; later uses find the same record.
  if (!c.GlobalSymbolTab()->GetMemberPtr(kIntno)) {
    SymbolRecord* r = new SymbolRecord(kIntno, kTypeIntNum, 0, nullptr, 0);
    r->m_scope = kScopeGlobal;
    c.GlobalSymbolTab()->AddMember(r);
  }
  return new Identifier(&c, kIdentGlobal, new std::string(kIntno));
}

std::string* UpperCaseName(std::string* name) {
  std::unique_ptr<std::string> owned(name);
  std::string* upper = new std::string(*owned);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char may hold.
  for (char& ch : *upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return upper;
}

Flow ElementAccess(Compiler& c, PostfixExpression* operand, AssignmentExpression* index, PostfixExpression*& out) {
  std::unique_ptr<PostfixExpression> ownedOperand(operand);
  std::unique_ptr<AssignmentExpression> ownedIndex(index);
  std::unique_ptr<SymbolRecord> i =
      index && index->Value() ? expr_values::ConvertedCopy(*index->Value(), kTypeInt) : nullptr;
  if (!i) {
    c.ReportError(kErrorRun, "41062", "");
    return Flow::kEndLine;
  }
  // The operand is released only here, so the early return above still frees it.
  out = new PostfixExpression(&c, *static_cast<int32_t*>(i->GetValue()), ownedOperand.release());
  if (c.m_errorLevel != kErrorNone) {
    delete out;
    out = nullptr;
    return Flow::kEndLine;
  }
  return Flow::kContinue;
}

Flow Assignment(Compiler& c, UnaryExpression* target, int code, AssignmentExpression* value,
                AssignmentExpression*& out) {
  if (c.m_waiting) {
    // A function of the value waits for outside data: nothing is assigned yet.
    delete target;
    delete value;
    return Flow::kRetry;
  }
  // Building the node carries out the assignment; the write-back below must therefore wait until
  // no error is found.
  out = new AssignmentExpression(&c, target, code, value);
  if (c.m_errorLevel != kErrorNone) {
    delete out;
    out = nullptr;
    return Flow::kEndLine;
  }
  PersWriteBack(c, out->Value());
  return Flow::kContinue;
}

void PersWriteBack(Compiler& c, const SymbolRecord* value) {
  if (value) c.HandPersToTable(*value);
}

bool NumberArgument(Compiler& c, AssignmentExpression* arg, int type, const std::string& name, double& out) {
  std::unique_ptr<SymbolRecord> v = arg && arg->Value() ? expr_values::ConvertedCopy(*arg->Value(), type) : nullptr;
  if (!v) {
    c.ReportError(kErrorRun, "41047", name);
    return false;
  }
  // Any type other than kTypeInt is read as a double, so callers may pass only kTypeInt or
  // kTypeDouble. The argument node is not deleted here, and out keeps its old value on failure.
  out = type == kTypeInt ? double(*static_cast<int32_t*>(v->GetValue())) : *static_cast<double*>(v->GetValue());
  return true;
}

}  // namespace parser_actions
