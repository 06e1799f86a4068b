#pragma once

// Helpers shared by the rule actions of the statements and built-in functions: owning
// the argument nodes, reading their value records by type, reporting and ending the
// line, and wrapping a function's result as the call's primary expression.
//
// Used only by the parser_actions_*.cpp units, on the task's program execution thread.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/expression.h"
#include "compiler/parser_actions.h"

namespace parser_actions {

// The argument nodes of one statement or call, in order; deletes them with itself.
class Args {
 public:
  Args(std::initializer_list<AssignmentExpression*> nodes) {
    for (AssignmentExpression* n : nodes) m_nodes.emplace_back(n);
  }
  explicit Args(std::vector<AssignmentExpression*> nodes) {
    for (AssignmentExpression* n : nodes) m_nodes.emplace_back(n);
  }
  // The value record of argument i; null when the argument or its value is missing.
  SymbolRecord* operator[](std::size_t i) const {
    return i < m_nodes.size() && m_nodes[i] ? m_nodes[i]->Value() : nullptr;
  }
  AssignmentExpression* Node(std::size_t i) const { return i < m_nodes.size() ? m_nodes[i].get() : nullptr; }
  std::size_t size() const { return m_nodes.size(); }

 private:
  std::vector<std::unique_ptr<AssignmentExpression>> m_nodes;
};

// Reports at level 4 and ends the line.
inline Flow Fail(Compiler& c, const std::string& code, const std::string& argument = std::string()) {
  c.ReportError(kErrorRun, code, argument);
  return Flow::kEndLine;
}

// Reports a warning (level 9): the line goes on.
inline void Warn(Compiler& c, const std::string& code, const std::string& argument = std::string()) {
  c.ReportError(kErrorWarning, code, argument);
}

// The record holds a value of exactly that type code.
inline bool IsType(const SymbolRecord* r, int type) { return r && r->GetType() == type && r->GetValue(); }
// An array (one value storage) whose elements are of that type.
inline bool IsArrayOf(const SymbolRecord* r, int element) {
  return IsType(r, kTypeArray) && r->GetMemberType() == element;
}

template <typename T>
T& ValueOf(SymbolRecord* r, int index = 0) {
  return static_cast<T*>(r->GetValue())[index];
}
template <typename T>
const T& ValueOf(const SymbolRecord* r, int index = 0) {
  return static_cast<const T*>(r->GetValue())[index];
}

// A statement or function may write through this argument: a variable reference that a
// program may write (as an assignment would), or a computed value, whose change is lost.
inline bool MayWriteThrough(const SymbolRecord* r) { return !r->m_isReference || expr_values::WritableByProgram(*r); }

// An int or double argument read exactly (no conversion); false for other types.
bool ExactNumber(const SymbolRecord* r, double& out);
// A bool as 0 or 1, else the argument converted on a copy to int.
bool IntOrBool(const SymbolRecord* r, int& out);
// The argument converted on a copy to double (ints, doubles, bytes, analog signals).
bool ConvertedReal(const SymbolRecord* r, double& out);

// A new unnamed scalar record holding v.
template <typename T>
SymbolRecord* NewValue(int type, const T& v) {
  SymbolRecord* r = new SymbolRecord(std::string(), type, 0, nullptr, 0);
  *static_cast<T*>(r->GetValue()) = v;
  return r;
}
// A new one-dimensional array of `count` default elements of `element` type.
SymbolRecord* NewArray(int element, int count);

// Wraps a function result (taken) as the call's primary expression; ends the line when
// an error of the line is recorded.
Flow Yield(Compiler& c, SymbolRecord* result, PrimaryExpression*& out);

// The mechanical-unit type of the robot the statements act on: the active unit of the
// channel, else the task's unit; 0 without a model.
int RobotTypeOf(Compiler& c);

}  // namespace parser_actions
