#pragma once

// Expression tree nodes of the robot language. The parser builds one node per reduction
// and every node computes its value in its constructor from the values its operands
// already hold, so a whole expression is known when it has been parsed. A node's value
// is a SymbolRecord that is either a variable reference (it shares the variable's
// storage; only such a value can be assigned to) or a value copy that owns its storage.
//
// Each node owns its value and its operand nodes; the Compiler is borrowed. A node that
// fails reports through Compiler::ReportError (the first error of a line wins), releases
// its operands and its value, and answers false; the parser then ends the line.
//
// Pass-through levels (a postfix expression wrapping a primary one, a unary wrapping a
// postfix, a binary level wrapping the next tighter one) take over their operand's value
// record instead of copying it: the operand's value is read by nobody else, and the
// record keeps its kind (a variable stays assignable through every level).
//
// Nodes live on the task's program execution thread; they take no lock.

#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "compiler/symbol_record.h"

class Compiler;
class AssignmentExpression;
class ArgumentExpressionList;

// Node kind and operator codes, from one numbering.
enum ExpressionCode : int {
  kExprLiteral = 13,
  kExprIdentifier = 15,
  kExprParenthesised = 16,
  kExprPrimary = 17,
  kExprElement = 18,
  kExprMember = 19,
  kExprFunctionFirst = 20,  // built-in functions 20 .. 52
  kExprFunctionLast = 52,
  kExprPostInc = 53,
  kExprPostDec = 54,
  kExprPostfix = 55,
  kExprPreInc = 56,
  kExprPreDec = 57,
  kExprPlus = 58,
  kExprMinus = 59,
  kExprNot = 60,
  kExprInv = 61,
  kExprUnary = 62,
  kExprDot = 63,
  kExprCross = 64,
  kExprMul = 65,
  kExprDiv = 66,
  kExprMod = 67,
  kExprAdd = 68,
  kExprSub = 69,
  kExprLess = 70,
  kExprGreater = 71,
  kExprLessEqual = 72,
  kExprGreaterEqual = 73,
  kExprEqual = 74,
  kExprNotEqual = 75,
  kExprAnd = 76,
  kExprOr = 77,
  kExprPass = 78,
  kExprAssign = 79,
  kExprMulAssign = 80,
  kExprDivAssign = 81,
  kExprModAssign = 82,
  kExprAddAssign = 83,
  kExprSubAssign = 84,
};

// Scope codes of an identifier (Compiler::QuerySymbolScopeType).
enum IdentifierScope : int {
  kIdentUnknown = 0,
  kIdentRoutine = 1,
  kIdentModule = 2,
  kIdentTask = 3,
  kIdentGlobal = 4,
  kIdentSystemVariable = 5,
  kIdentTool = 6,
  kIdentWobj = 7,
  kIdentConveyor = 8,
  kIdentSignal = 9,
  kIdentPallet = 10,
  kIdentMaterialPallet = 11,
};

// What every node holds first: its value record (owned) and the task's Compiler
// (borrowed). Not polymorphic: nodes are owned through their own types.
class ExpressionValue {
 public:
  SymbolRecord* Value() const { return m_value.get(); }
  // The value record itself, for a pass-through level that takes it over.
  std::unique_ptr<SymbolRecord>& ValueSlot() { return m_value; }

 protected:
  explicit ExpressionValue(Compiler* compiler) : m_compiler(compiler) {}
  ~ExpressionValue() = default;

  std::unique_ptr<SymbolRecord> m_value;
  Compiler* m_compiler;
};

// A name resolved in the scope its code names; a found variable gives a reference.
class Identifier : public ExpressionValue {
 public:
  Identifier(Compiler* compiler, int scope, std::string* name);  // takes the name
  ~Identifier();
  bool GetValue();
  bool ResetValue();
  const std::string& Name() const { return *m_name; }
  int Scope() const { return m_scope; }

 private:
  int m_scope;
  std::unique_ptr<std::string> m_name;
  std::string m_unresolved;  // the name as not found, for diagnostics
  boost::shared_ptr<SymbolRecord> m_held;  // a shared system symbol the value refers to
};

class PrimaryExpression : public ExpressionValue {
 public:
  PrimaryExpression(Compiler* compiler, SymbolRecord* literal);         // takes the record
  PrimaryExpression(Compiler* compiler, Identifier* identifier);
  PrimaryExpression(Compiler* compiler, AssignmentExpression* inner);
  ~PrimaryExpression();
  bool GetValue();
  bool ResetValue();
  int Kind() const { return m_kind; }

 private:
  int m_kind;
  std::unique_ptr<SymbolRecord> m_literal;
  std::unique_ptr<Identifier> m_identifier;
  std::unique_ptr<AssignmentExpression> m_inner;
};

class PostfixExpression : public ExpressionValue {
 public:
  PostfixExpression(Compiler* compiler, PrimaryExpression* primary);                    // 17
  // Element `index` as written (from 1) of the operand's array.
  PostfixExpression(Compiler* compiler, int index, PostfixExpression* operand);         // 18
  PostfixExpression(Compiler* compiler, PostfixExpression* operand, std::string* member);  // 19
  PostfixExpression(Compiler* compiler, int function, ArgumentExpressionList* args);   // 20..52
  PostfixExpression(Compiler* compiler, PostfixExpression* operand, int code);         // 53, 54
  ~PostfixExpression();
  bool GetValue();
  bool ResetValue();
  int Kind() const { return m_kind; }

 private:
  bool GetStructMember();
  bool Depose();
  bool GetFuncValue();
  bool IncDec();
  void DropOperands();

  int m_kind;
  std::unique_ptr<PrimaryExpression> m_primary;
  std::unique_ptr<PostfixExpression> m_operand;
  int m_index = 0;  // element index from 0
  std::unique_ptr<std::string> m_member;
  std::unique_ptr<ArgumentExpressionList> m_args;
};

class UnaryExpression : public ExpressionValue {
 public:
  UnaryExpression(Compiler* compiler, PostfixExpression* postfix);          // 55
  UnaryExpression(Compiler* compiler, int code, UnaryExpression* operand);  // 56..61
  ~UnaryExpression();
  bool GetValue();
  bool ResetValue();
  int Code() const { return m_op; }

 private:
  bool IncDec();

  int m_op;
  std::unique_ptr<PostfixExpression> m_postfix;
  std::unique_ptr<UnaryExpression> m_operand;
};

// Every two-operand level and the pass-through between levels.
class LogicalOrExpression : public ExpressionValue {
 public:
  LogicalOrExpression(Compiler* compiler, UnaryExpression* unary);                                       // 62
  LogicalOrExpression(Compiler* compiler, LogicalOrExpression* left, int code, UnaryExpression* right);  // 63..67
  LogicalOrExpression(Compiler* compiler, LogicalOrExpression* left, int code, LogicalOrExpression* right);  // 68..77
  LogicalOrExpression(Compiler* compiler, LogicalOrExpression* inner);                                   // 78
  ~LogicalOrExpression();
  bool GetValue();
  bool ResetValue();
  int Code() const { return m_op; }

 private:
  int m_op;
  std::unique_ptr<UnaryExpression> m_unary;
  std::unique_ptr<LogicalOrExpression> m_left;
  std::unique_ptr<LogicalOrExpression> m_right;
};

class AssignmentExpression : public ExpressionValue {
 public:
  AssignmentExpression(Compiler* compiler, LogicalOrExpression* expr);                               // 78
  AssignmentExpression(Compiler* compiler, UnaryExpression* target, int code, AssignmentExpression* source);  // 79..84
  ~AssignmentExpression();
  bool GetValue();
  bool ResetValue();
  int Code() const { return m_op; }

 private:
  int m_op;
  std::unique_ptr<LogicalOrExpression> m_expr;
  std::unique_ptr<UnaryExpression> m_target;
  std::unique_ptr<AssignmentExpression> m_source;
};

// The arguments of a call, or the comma-separated expressions of a statement, in order.
class ArgumentExpressionList {
 public:
  ArgumentExpressionList(Compiler* compiler, AssignmentExpression* first);
  ~ArgumentExpressionList();
  int AddMember(AssignmentExpression* member);
  bool ResetValue();
  bool SetValue() { return ResetValue(); }
  int Count() const { return m_count; }
  AssignmentExpression* Member(int i) const { return m_members[static_cast<std::size_t>(i)].get(); }
  SymbolRecord* MemberValue(int i) const;
  // Hands the members over to the caller, in order; the list is empty afterwards.
  std::vector<AssignmentExpression*> ReleaseMembers();

 private:
  Compiler* m_compiler;
  int m_count = 0;
  std::vector<std::unique_ptr<AssignmentExpression>> m_members;
};

class Expression : public ArgumentExpressionList {
 public:
  Expression(Compiler* compiler, AssignmentExpression* first) : ArgumentExpressionList(compiler, first) {}
};

class ExpressionStatement {
 public:
  explicit ExpressionStatement(Compiler* compiler);
  ExpressionStatement(Compiler* compiler, Expression* expression);
  ~ExpressionStatement();
  bool Reset();
  SymbolRecord* Value() const { return m_value.get(); }

 private:
  Compiler* m_compiler;
  bool m_hasExpression = false;
  std::unique_ptr<SymbolRecord> m_value;
  std::unique_ptr<Expression> m_expression;
};

namespace expr_values {
// A value copy of the record converted to `type` (int, double or bool); null when the
// conversion is refused.
std::unique_ptr<SymbolRecord> ConvertedCopy(const SymbolRecord& r, int type);
// The record's value converted to bool; false when it cannot be converted.
bool ToBool(const SymbolRecord& r, bool& out);
// A new unnamed scalar record of `type` with default value.
std::unique_ptr<SymbolRecord> NewScalar(int type);
// A statement or built-in may write a value through this record, as an assignment may:
// it refers to a variable (not a value copy), which is not CONST and which programs may
// write. Every write through an argument record checks this first.
bool WritableByProgram(const SymbolRecord& r);
}  // namespace expr_values
