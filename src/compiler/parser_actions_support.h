#pragma once

// Helpers shared by the rule actions of the statements and built-in functions: owning
// the argument nodes, reading their value records by type, reporting and ending the
// line, and wrapping a function's result as the call's primary expression.
//
// Used only by the parser_actions_*.cpp units, on the task's program execution thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/expression.h"
#include "compiler/literal_ranges.h"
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

// The writes of a routine into its output arguments, made as an assignment makes them:
// a tool or a work object of the teach data (or a member of one) takes finite numbers
// only and is stored as its assignment stores it; what they change in a PERS variable
// stays within the ranges of its literal, and a global PERS variable hands its new value
// to the process-wide PERS table (without that, the next use of the variable would take
// the old value back from the table and the module would keep it). Made before the
// writes, Done after them (or WriteReals, which writes and finishes).
class OutputWrites {
 public:
  explicit OutputWrites(std::initializer_list<SymbolRecord*> outputs);
  OutputWrites(const Args& a, std::size_t first, std::size_t count);
  ~OutputWrites();
  OutputWrites(const OutputWrites&) = delete;
  OutputWrites& operator=(const OutputWrites&) = delete;
  // True, each output's change taken as an assignment takes it (a tool or work object
  // stored, a robot target's quaternion following its Euler angles) and each global PERS
  // output handed on. Or, when a write left a NaN or an infinity in an output that takes
  // finite numbers only ("41003") or an element of a PERS speed or zone out of its
  // literal's range (the element's code), every output back as it was before, the code
  // reported and false (the line ends).
  bool Done(Compiler& c);
  // Writes reals[i] into output i (each a real) and finishes as Done does. A value an
  // output cannot take is refused before anything is written: no other thread sees it.
  bool WriteReals(Compiler& c, const double* reals);

 private:
  struct Output {
    SymbolRecord* record;
    std::unique_ptr<literal_ranges::PersWriteCheck> check;
    int type;
    int count;
    void* before;  // the values before the writes
  };
  void Add(SymbolRecord* record);
  std::vector<Output> m_outputs;
};

// Writes an int status into its output argument through OutputWrites (no range applies).
void WriteStatus(Compiler& c, SymbolRecord* status, int32_t value);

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
// The value of a function while it waits for outside data (the wait flag set): the
// placeholder (taken) on a line that holds a waiting value back (an assignment, an
// expression line, a declaration); on any other line (a condition, a statement argument)
// the line ends and runs again, so that nothing acts on the placeholder.
Flow YieldWhileWaiting(Compiler& c, SymbolRecord* placeholder, PrimaryExpression*& out);

// The task's wait across cycles (a read waiting for data, a client for its connection).
inline void ClearWait(Compiler& c) {
  c.m_waiting = false;
  c.m_waitCycles = -1;
}
// The run-time clock [ns]; 0 without one.
inline int64_t WaitClockNs() {
  const LanguageServices& services = GetLanguageServices();
  return services.nowNSecs.empty() ? 0 : services.nowNSecs();
}
// Begins the task's wait of `cycles` now: program execution counts the turns after this.
inline void BeginWait(Compiler& c, int cycles) {
  c.m_waitCycles = cycles;
  c.m_waiting = true;
  c.m_waitCountedNs = WaitClockNs();
}
// An attempt that held the line (a connection, a read at the device): when it began [ns of
// the run-time clock] and its nominal length [cycles]; no attempt where `cycles` is 0.
struct Attempt {
  int64_t begin_ns = 0;
  int cycles = 0;
};
// Takes the attempt off the pending wait: the whole periods it took by the run-time clock,
// from its begin or where the wait was counted last, whichever is later, so that the turns
// that passed during it are counted, none twice nor ahead of the clock (an attempt that
// gave up early, or a read at the device that took 12 ms where its nominal cycles were 14
// ms, counted more time than passed); the turns after it are program execution's. Where the
// clock stands still (no run-time clock) its nominal cycles.
inline void CountAttempt(Compiler& c, const Attempt& attempt) {
  const int64_t now = WaitClockNs();
  const int64_t from = std::max(attempt.begin_ns, c.m_waitCountedNs);
  const int64_t period_ns = static_cast<int64_t>(c.m_period * 1e9);
  if (now == attempt.begin_ns || period_ns <= 0) {
    c.m_waitCycles -= attempt.cycles;
  } else if (now > from) {
    c.m_waitCycles -= static_cast<int>(std::min<int64_t>((now - from) / period_ns, std::max(c.m_waitCycles, 0)));
  }
  c.m_waitCountedNs = now;
}
// A read that found too little data: fails with `code` (argument `name`) in step run and
// with a time-out of 0; otherwise starts a wait of `seconds` or, when one is pending, takes
// the read's `attempt` off it (on top of program execution's count). While the
// wait lasts the placeholder (taken; an array is zero-filled) is yielded as for every
// waiting function. When it has run out: -1 into `status`, or without one the error
// `code` (the wait state is then left to program execution's count).
Flow AwaitData(Compiler& c, const char* code, const std::string& name, unsigned seconds, const Attempt& attempt,
               SymbolRecord* status, SymbolRecord* placeholder, PrimaryExpression*& out);

// The mechanical-unit type of the robot the statements act on: the active unit of the
// channel, else the task's unit; 0 without a model.
int RobotTypeOf(Compiler& c);

}  // namespace parser_actions
