/*
 * Evaluates expressions as a tree in which each node owns its operands and computes its value in
 * its constructor. Levels that add no operator move the record up from the child, so a variable
 * reference travels unchanged to the node that assigns or increments it, while operators work on
 * copies. ResetValue runs the tree again, operands first and then the node's own GetValue. A
 * failed step reports a code and usually drops its operands, so a failed tree must not be
 * evaluated again. Lists and statements hold finished trees and pass resets down to them.
 */
#include "compiler/expression.h"

#include <ctime>
#include <string>

#include "compiler/compiler.h"
#include "compiler/expression_access.h"
#include "compiler/expression_functions.h"
#include "compiler/expression_operators.h"
#include "compiler/literal_ranges.h"
#include "compiler/symbol_table.h"
#include "compiler/system_symbol_manager.h"

namespace expr_values {

std::unique_ptr<SymbolRecord> NewScalar(int type) {
  return std::unique_ptr<SymbolRecord>(new SymbolRecord(std::string(), type, 0, nullptr, 0));
}

// Converts a copy so that the source record keeps its type and value. Null means that there was no
// value or that the conversion failed.
std::unique_ptr<SymbolRecord> ConvertedCopy(const SymbolRecord& r, int type) {
  if (!r.GetValue()) return nullptr;
  std::unique_ptr<SymbolRecord> copy(new SymbolRecord(r, 0));
  if (!copy->ChangeToType(static_cast<unsigned char>(type), 0)) return nullptr;
  return copy;
}

bool ToBool(const SymbolRecord& r, bool& out) {
  std::unique_ptr<SymbolRecord> b = ConvertedCopy(r, kTypeBool);
  if (!b) return false;
  // Written only after a successful conversion; on failure the caller's variable keeps what it
  // held.
  out = *static_cast<bool*>(b->GetValue());
  return true;
}

// All three must hold: the record refers to a variable, that variable is not a constant, and
// programs may write it. A computed value such as the result of a + b fails the first test.
bool WritableByProgram(const SymbolRecord& r) {
  return r.m_isReference && r.m_storageType != kStorageConst && r.GetProgWriteAllowed();
}

}  // namespace expr_values

namespace {

void Report(Compiler* c, const char* code) { c->ReportError(kErrorRun, code, ""); }

using expr_values::WritableByProgram;

// Takes the operand's value over (a pass-through level keeps the record as it is).
bool TakeOver(std::unique_ptr<SymbolRecord>& to, std::unique_ptr<SymbolRecord>& from) {
  // Empties the child's slot, so GetValue cannot simply be called twice on a pass-through node:
  // the child has to be reset first to fill the slot again.
  to = std::move(from);
  return to != nullptr;
}

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm t;
  localtime_r(&now, &t);
  char text[64];
  // The fields are not padded with zeros: nine minutes past seven reads 7:9:0. The year is stored
  // as an offset from 1900 and the month counts from 0, hence the two additions.
  std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return text;
}

}  // namespace

// --- Identifier ----------------------------------------------------------------------------

Identifier::Identifier(Compiler* compiler, int scope, std::string* name)
    : ExpressionValue(compiler), m_scope(scope), m_name(name ? name : new std::string()) {
  // An unknown name is not reported here, because GetValue returns true for it with no value set.
  // The code below is for a scope that GetValue does not handle.
  if (!GetValue()) Report(m_compiler, "41012");
}

Identifier::~Identifier() = default;

bool Identifier::GetValue() {
  m_value.reset();
  m_unresolved.clear();
  const std::string& name = *m_name;
  SymbolRecord* found = nullptr;
  boost::shared_ptr<SymbolRecord> held;  // keeps a shared system symbol alive with the node
  // The prefix only serves to build m_unresolved. A missing name foo is recorded as foo for
  // routine and module scope, $foo for a system variable and @foo for the remaining scopes.
  std::string prefix = "@";
  auto fromTable = [&](SymbolTable* table) {
    // A scope without a table counts as a name that was not found.
    if (table) found = table->GetMemberPtr(name);
  };
  SystemSymbolManager* symbols = SystemSymbolManager::Instance();
  switch (m_scope) {
    case kIdentUnknown: return true;
    case kIdentRoutine: prefix.clear(); fromTable(m_compiler->RoutineSymbolTab()); break;
    case kIdentModule: prefix.clear(); fromTable(m_compiler->LocalSymbolTab()); break;
    case kIdentTask: fromTable(m_compiler->TaskSymbolTab()); break;
    case kIdentGlobal: fromTable(m_compiler->GlobalSymbolTab()); break;
    case kIdentSystemVariable:
      prefix = "$";
      // Built from the clock on each evaluation instead of being looked up, so a repeated
      // condition sees the current time.
      if (name == "TIME") {
        m_value = expr_values::NewScalar(kTypeString);
        m_value->SetName("TIME");
        *static_cast<std::string*>(m_value->GetValue()) = LocalTimeText();
        return true;
      }
      fromTable(g_system_variable_table);
      break;
    case kIdentTool: found = symbols->GetToolData(name); break;
    case kIdentWobj: found = symbols->GetWobjData(name); break;
    case kIdentConveyor: found = symbols->GetConveyorSymbol(name); break;
    case kIdentSignal: held = symbols->GetSignalSymbol(name); break;
    case kIdentPallet: held = symbols->GetPalletAuxPointVariable(name); break;
    case kIdentMaterialPallet: held = symbols->GetMaterialPalletAuxPointVariable(name); break;
    default:
      Report(m_compiler, "41013");
      return false;
  }
  if (held) found = held.get();
  if (!found) {
    // Not finding the name is no failure at this level: the caller can read the recorded name, and
    // PrimaryExpression reports 41015 if the missing value is used.
    m_unresolved = prefix + name;
    return true;
  }
  // The record is tied to the stored symbol instead of being a detached copy, which is what lets
  // assignments and ++ reach the variable.
  m_value.reset(new SymbolRecord(*found, 1));
  // The earlier shared symbol is let go only now, after the value that referred to it was cleared
  // at the top.
  m_held = held;
  return true;
}

// Repeats the lookup by name, so a symbol that has appeared or been replaced since the last
// evaluation is picked up.
bool Identifier::ResetValue() {
  m_value.reset();
  if (GetValue()) return true;
  Report(m_compiler, "41012");
  return false;
}

// --- PrimaryExpression -----------------------------------------------------------------------

PrimaryExpression::PrimaryExpression(Compiler* compiler, SymbolRecord* literal)
    : ExpressionValue(compiler), m_kind(kExprLiteral), m_literal(literal) {
  if (!GetValue()) Report(m_compiler, "41014");
}

PrimaryExpression::PrimaryExpression(Compiler* compiler, Identifier* identifier)
    : ExpressionValue(compiler), m_kind(kExprIdentifier), m_identifier(identifier) {
  // The result is not checked because GetValue has already reported 41015 for this kind.
  GetValue();
}

PrimaryExpression::PrimaryExpression(Compiler* compiler, AssignmentExpression* inner)
    : ExpressionValue(compiler), m_kind(kExprParenthesised), m_inner(inner) {
  if (!GetValue()) Report(m_compiler, "41014");
}

PrimaryExpression::~PrimaryExpression() = default;

bool PrimaryExpression::GetValue() {
  m_value.reset();
  switch (m_kind) {
    case kExprLiteral:
      if (!m_literal || !m_literal->GetValue()) return false;
      // The literal itself stays untouched as the source for later evaluations; operators above
      // may change or take over the copy.
      m_value.reset(new SymbolRecord(*m_literal, 0));
      return true;
    case kExprIdentifier:
      if (!m_identifier || !m_identifier->Value()) {
        Report(m_compiler, "41015");
        m_identifier.reset();
        return false;
      }
      // Still a reference, so x as a primary can become an assignment target further up.
      m_value.reset(new SymbolRecord(*m_identifier->Value(), 1));
      return true;
    case kExprParenthesised:
      // Moving the record keeps its reference state: (x) can be written wherever x can.
      return m_inner && TakeOver(m_value, m_inner->ValueSlot());
    default:
      return false;
  }
}

bool PrimaryExpression::ResetValue() {
  m_value.reset();
  bool ok = true;
  if (m_kind == kExprIdentifier) {
    ok = m_identifier && m_identifier->ResetValue();
    // Dropping the failed operand makes the next ResetValue stop at the null test instead of
    // running the broken subtree again.
    if (!ok) m_identifier.reset();
  } else if (m_kind == kExprParenthesised) {
    ok = m_inner && m_inner->ResetValue();
    if (!ok) m_inner.reset();
  } else if (m_kind != kExprLiteral) {
    return false;
  }
  if (ok && GetValue()) return true;
  // Comes on top of whatever the operand reported, so one failure can produce several codes.
  Report(m_compiler, "41016");
  return false;
}

// --- PostfixExpression -----------------------------------------------------------------------

PostfixExpression::PostfixExpression(Compiler* compiler, PrimaryExpression* primary)
    : ExpressionValue(compiler), m_kind(kExprPrimary), m_primary(primary) {
  GetValue();
}

// Program indexes start at 1 and m_index at 0: index 1 is stored as 0.
PostfixExpression::PostfixExpression(Compiler* compiler, int index, PostfixExpression* operand)
    : ExpressionValue(compiler), m_kind(kExprElement), m_operand(operand), m_index(index - 1) {
  GetValue();
}

PostfixExpression::PostfixExpression(Compiler* compiler, PostfixExpression* operand, std::string* member)
    : ExpressionValue(compiler), m_kind(kExprMember), m_operand(operand), m_member(member) {
  GetValue();
}

// The function code is stored as the node's kind, so it must lie between kExprPrimary and
// kExprPostDec and differ from the kinds GetValue handles by name.
PostfixExpression::PostfixExpression(Compiler* compiler, int function, ArgumentExpressionList* args)
    : ExpressionValue(compiler), m_kind(function), m_args(args) {
  GetValue();
}

PostfixExpression::PostfixExpression(Compiler* compiler, PostfixExpression* operand, int code)
    : ExpressionValue(compiler), m_kind(code), m_operand(operand) {
  GetValue();
}

PostfixExpression::~PostfixExpression() = default;

void PostfixExpression::DropOperands() {
  m_primary.reset();
  m_operand.reset();
  m_member.reset();
  m_args.reset();
  m_value.reset();
}

bool PostfixExpression::IncDec() {
  const bool inc = m_kind == kExprPostInc;
  SymbolRecord* operand = m_operand ? m_operand->Value() : nullptr;
  if (!operand || !operand->m_isReference) {
    Report(m_compiler, inc ? "41020" : "41021");
    DropOperands();
    return false;
  }
  // Has to be copied before the write: with x at 5, x++ yields 5 and leaves 6 in x.
  m_value.reset(new SymbolRecord(*operand, 0));  // the value before the change
  // Set up on the operand before the write and asked for the outcome afterwards; a null code means
  // that the write is accepted. The assignment and prefix paths keep the same order.
  literal_ranges::PersWriteCheck written(*operand);
  // The permission test comes first, so a variable that may not be written is never incremented or
  // decremented.
  if (!WritableByProgram(*operand) || !(inc ? operand->SelfInc() : operand->SelfDec())) {
    Report(m_compiler, inc ? "41022" : "41023");
    DropOperands();
    return false;
  }
  if (const char* code = written.Verify(*m_compiler)) {
    Report(m_compiler, code);
    DropOperands();
    return false;
  }
  return true;
}

bool PostfixExpression::GetValue() {
  m_value.reset();
  if (m_kind < kExprPrimary || m_kind > kExprPostDec) return false;
  switch (m_kind) {
    case kExprPrimary:
      return m_primary && TakeOver(m_value, m_primary->ValueSlot());
    case kExprElement:
      // Element receives the slot itself, so it may take the operand's record; ResetValue
      // therefore refreshes the operand before the element is read again.
      if (!m_operand || !expr_access::Element(m_compiler, m_operand->ValueSlot(), m_index, m_value)) {
        Report(m_compiler, "41017");
        DropOperands();
        return false;
      }
      return true;
    case kExprMember:
      if (!m_operand || !m_operand->Value() || !m_member ||
          !expr_access::StructMember(m_compiler, *m_operand->Value(), *m_member, m_value)) {
        Report(m_compiler, "41018");
        DropOperands();
        return false;
      }
      return true;
    case kExprPostInc:
    case kExprPostDec:
      return IncDec();
    default:
      // The argument list may be null, as for a call without arguments; ResetValue accepts that
      // too.
      if (!expr_functions::Evaluate(m_compiler, m_kind, m_args.get(), m_value)) {
        Report(m_compiler, "41019");
        DropOperands();
        return false;
      }
      return true;
  }
}

// Brings the operands up to date and then computes this node again, side effects included: with x
// at 5, building x++ leaves 6 and one reset leaves 7.
bool PostfixExpression::ResetValue() {
  m_value.reset();
  bool ok = true;
  switch (m_kind) {
    case kExprPrimary: ok = m_primary && m_primary->ResetValue(); break;
    case kExprElement:
    case kExprMember: ok = m_operand && m_operand->ResetValue(); break;
    case kExprPostInc:
    case kExprPostDec: break;  // applied again to the variable the operand still refers to
    default: ok = !m_args || m_args->ResetValue(); break;
  }
  if (!ok) {
    DropOperands();
    return false;
  }
  return GetValue();
}

// --- UnaryExpression ---------------------------------------------------------------------------

UnaryExpression::UnaryExpression(Compiler* compiler, PostfixExpression* postfix)
    : ExpressionValue(compiler), m_op(kExprPostfix), m_postfix(postfix) {
  GetValue();
}

UnaryExpression::UnaryExpression(Compiler* compiler, int code, UnaryExpression* operand)
    : ExpressionValue(compiler), m_op(code), m_operand(operand) {
  GetValue();
}

UnaryExpression::~UnaryExpression() = default;

bool UnaryExpression::IncDec() {
  const bool inc = m_op == kExprPreInc;
  SymbolRecord* operand = m_operand ? m_operand->Value() : nullptr;
  if (!operand || !operand->m_isReference) {
    Report(m_compiler, inc ? "41020" : "41021");
    return false;
  }
  literal_ranges::PersWriteCheck written(*operand);
  if (!WritableByProgram(*operand) || !(inc ? operand->SelfInc() : operand->SelfDec())) {
    Report(m_compiler, inc ? "41022" : "41023");
    return false;
  }
  if (const char* code = written.Verify(*m_compiler)) {
    Report(m_compiler, code);
    return false;
  }
  // Copied after the write, unlike the postfix form: with x at 5, ++x yields 6. The copy is
  // detached, so the result cannot be assigned to.
  m_value.reset(new SymbolRecord(*operand, 0));  // the new value
  return true;
}

bool UnaryExpression::GetValue() {
  m_value.reset();
  bool ok = false;
  switch (m_op) {
    case kExprPostfix:
      return m_postfix && TakeOver(m_value, m_postfix->ValueSlot());
    case kExprPreInc:
    case kExprPreDec:
      ok = IncDec();
      break;
    case kExprPlus:
    case kExprMinus:
    case kExprNot:
    case kExprInv: {
      // Indexed by distance from kExprPlus, so the four operator constants must stay consecutive
      // and in the order plus, minus, not, inv.
      static const char* const kCodes[] = {"41038", "41039", "41040", "41041"};
      SymbolRecord* operand = m_operand ? m_operand->Value() : nullptr;
      if (operand) {
        // The operator changes this copy in place, so -x leaves x as it was.
        m_value.reset(new SymbolRecord(*operand, 0));
        ok = expr_ops::Unary(m_compiler, m_op, m_value);
      }
      if (!ok) Report(m_compiler, kCodes[m_op - kExprPlus]);
      break;
    }
    default:
      Report(m_compiler, "41000");
      return true;
  }
  // IncDec leaves its operand in place when it fails; the clean-up for these operators happens
  // here.
  if (!ok) {
    m_operand.reset();
    m_value.reset();
  }
  return ok;
}

bool UnaryExpression::ResetValue() {
  m_value.reset();
  bool ok = true;
  if (m_op == kExprPostfix) ok = m_postfix && m_postfix->ResetValue();
  else if (m_op >= kExprPlus && m_op <= kExprInv) ok = m_operand && m_operand->ResetValue();
  // ++ and -- are applied again to the variable the operand still refers to.
  if (!ok) {
    m_postfix.reset();
    m_operand.reset();
    return false;
  }
  return GetValue();
}

// --- LogicalOrExpression -----------------------------------------------------------------------

LogicalOrExpression::LogicalOrExpression(Compiler* compiler, UnaryExpression* unary)
    : ExpressionValue(compiler), m_op(kExprUnary), m_unary(unary) {
  GetValue();
}

// Form for operators up to kExprMod, whose right operand is a unary expression. It is kept in
// m_unary, the member that holds the only operand when there is no operator.
LogicalOrExpression::LogicalOrExpression(Compiler* compiler, LogicalOrExpression* left, int code,
                                         UnaryExpression* right)
    : ExpressionValue(compiler), m_op(code), m_unary(right), m_left(left) {
  GetValue();
}

// Form for kExprAdd and above, where both sides are full subexpressions and m_unary stays empty.
LogicalOrExpression::LogicalOrExpression(Compiler* compiler, LogicalOrExpression* left, int code,
                                         LogicalOrExpression* right)
    : ExpressionValue(compiler), m_op(code), m_left(left), m_right(right) {
  GetValue();
}

LogicalOrExpression::LogicalOrExpression(Compiler* compiler, LogicalOrExpression* inner)
    : ExpressionValue(compiler), m_op(kExprPass), m_left(inner) {
  GetValue();
}

LogicalOrExpression::~LogicalOrExpression() = default;

bool LogicalOrExpression::GetValue() {
  m_value.reset();
  if (m_op == kExprUnary) return m_unary && TakeOver(m_value, m_unary->ValueSlot());
  if (m_op == kExprPass) return m_left && TakeOver(m_value, m_left->ValueSlot());
  if (m_op < kExprDot || m_op > kExprOr) return false;
  const SymbolRecord* left = m_left ? m_left->Value() : nullptr;
  // The operator's position in the enumeration decides which member holds the right operand, so a
  // new operator must be placed in the group that matches its constructor.
  const SymbolRecord* right = m_op <= kExprMod ? (m_unary ? m_unary->Value() : nullptr)
                                               : (m_right ? m_right->Value() : nullptr);
  // Both sides already have values at this point, so logical operators do not short-circuit: a
  // side effect in the right operand happens even if the left one settles the result.
  if (left && right && expr_ops::Binary(m_compiler, m_op, *left, *right, m_value)) return true;
  Report(m_compiler, m_op == kExprDot ? "41043" : m_op == kExprCross ? "41044" : "41045");
  m_unary.reset();
  m_left.reset();
  m_right.reset();
  m_value.reset();
  return false;
}

bool LogicalOrExpression::ResetValue() {
  m_value.reset();
  bool ok = false;
  // The && chains stop on a failed reset, not on a false value. Operators up to kExprMod refresh
  // the right operand first, the others the left, and side effects follow that order.
  if (m_op == kExprUnary) ok = m_unary && m_unary->ResetValue();
  else if (m_op == kExprPass) ok = m_left && m_left->ResetValue();
  else if (m_op >= kExprDot && m_op <= kExprMod) ok = m_unary && m_unary->ResetValue() && m_left && m_left->ResetValue();
  else if (m_op >= kExprAdd && m_op <= kExprOr) ok = m_left && m_left->ResetValue() && m_right && m_right->ResetValue();
  if (!ok) {
    m_unary.reset();
    m_left.reset();
    m_right.reset();
    return false;
  }
  return GetValue();
}

// --- AssignmentExpression ----------------------------------------------------------------------

AssignmentExpression::AssignmentExpression(Compiler* compiler, LogicalOrExpression* expr)
    : ExpressionValue(compiler), m_op(kExprPass), m_expr(expr) {
  GetValue();
}

AssignmentExpression::AssignmentExpression(Compiler* compiler, UnaryExpression* target, int code,
                                           AssignmentExpression* source)
    : ExpressionValue(compiler), m_op(code), m_target(target), m_source(source) {
  GetValue();
}

AssignmentExpression::~AssignmentExpression() = default;

bool AssignmentExpression::GetValue() {
  m_value.reset();
  if (m_op == kExprPass) return m_expr && TakeOver(m_value, m_expr->ValueSlot());
  if (m_op < kExprAssign || m_op > kExprSubAssign) return false;
  // Values are read in place here, not moved, so both operands keep their records after the
  // assignment.
  SymbolRecord* target = m_target ? m_target->Value() : nullptr;
  SymbolRecord* source = m_source ? m_source->Value() : nullptr;
  const char* code = nullptr;
  if (!target || !target->m_isReference || !source) {
    code = "41002";
  } else {
    // Writing through v changes the variable and the node's result together: with x at 5, x += 2
    // leaves 7 in both.
    m_value.reset(new SymbolRecord(*target));  // a second reference to the variable
    SymbolRecord& v = *m_value;
    // Compound assignments honour the program write permission like "=" does.
    const bool writable = WritableByProgram(v);
    literal_ranges::PersWriteCheck written(*target);
    switch (m_op) {
      case kExprAssign: if (!v.AssignValue(*source)) code = "41003"; break;
      case kExprAddAssign: if (!writable || !v.AddAssignValue(source)) code = "41004"; break;
      case kExprSubAssign: if (!writable || !v.SubAssignValue(source)) code = "41005"; break;
      case kExprMulAssign: if (!writable || !v.MultiAssignValue(source)) code = "41006"; break;
      case kExprDivAssign: if (!writable || !v.DivAssignValue(source)) code = "41007"; break;
      // The range test above lets only assignment operators through, and the other five have their
      // own cases, so this branch is the modulo assignment.
      default: if (!writable || !v.ModAssignValue(source)) code = "41008"; break;
    }
    // Asked only after a successful write; an earlier code is kept and is the one reported.
    if (!code) code = written.Verify(*m_compiler);
  }
  if (!code) return true;
  Report(m_compiler, code);
  m_target.reset();
  m_source.reset();
  m_value.reset();
  return false;
}

bool AssignmentExpression::ResetValue() {
  m_value.reset();
  bool ok = false;
  if (m_op == kExprPass) ok = m_expr && m_expr->ResetValue();
  else if (m_op >= kExprAssign && m_op <= kExprSubAssign)
    ok = m_target && m_target->ResetValue() && m_source && m_source->ResetValue();
  if (!ok) {
    m_expr.reset();
    m_target.reset();
    m_source.reset();
    return false;
  }
  return GetValue();
}

// --- lists and statements ------------------------------------------------------------------------

ArgumentExpressionList::ArgumentExpressionList(Compiler* compiler, AssignmentExpression* first)
    : m_compiler(compiler) {
  // The list owns its members from here on. A null member is stored and counted too; MemberValue
  // gives null for it and ResetValue fails on it.
  AddMember(first);
}

ArgumentExpressionList::~ArgumentExpressionList() = default;

int ArgumentExpressionList::AddMember(AssignmentExpression* member) {
  m_members.emplace_back(member);
  m_count = static_cast<int>(m_members.size());
  return m_count;
}

bool ArgumentExpressionList::ResetValue() {
  // Stops at the first failure, so later members keep the values of their previous evaluation.
  for (auto& m : m_members)
    if (!m || !m->ResetValue()) return false;
  return true;
}

// Positions count from 0. Null covers a bad position, an empty member and a member without a
// value, so callers need a single test.
SymbolRecord* ArgumentExpressionList::MemberValue(int i) const {
  if (i < 0 || i >= m_count || !m_members[static_cast<std::size_t>(i)]) return nullptr;
  return m_members[static_cast<std::size_t>(i)]->Value();
}

// Ownership passes to the caller, who must delete the expressions. The list is left empty, and
// resetting it then succeeds with nothing to do.
std::vector<AssignmentExpression*> ArgumentExpressionList::ReleaseMembers() {
  std::vector<AssignmentExpression*> out;
  for (auto& m : m_members) out.push_back(m.release());
  m_members.clear();
  m_count = 0;
  return out;
}

ExpressionStatement::ExpressionStatement(Compiler* compiler) : m_compiler(compiler) {}

ExpressionStatement::ExpressionStatement(Compiler* compiler, Expression* expression)
    : m_compiler(compiler), m_hasExpression(true), m_expression(expression) {
  // The statement's value comes from the first expression only; without one, m_value stays null.
  if (m_expression && m_expression->MemberValue(0)) m_value.reset(new SymbolRecord(*m_expression->MemberValue(0)));
}

ExpressionStatement::~ExpressionStatement() = default;

bool ExpressionStatement::Reset() {
  // Separates an empty statement, which succeeds, from one that was given a null expression, which
  // fails below.
  if (!m_hasExpression) return true;
  return m_expression && m_expression->ResetValue();
}
