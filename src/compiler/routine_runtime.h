#pragma once

// Run-time state of the routines being executed: one RoutineRuntimeContent per routine
// call (its line window in the module, its line pointer, its local variables and open
// blocks), and the task's call stack of them. The stack refuses a routine that is
// already on it: the language has no recursion.

#include <atomic>
#include <list>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "compiler/control_block.h"
#include "compiler/module_record.h"
#include "compiler/runtime_env.h"
#include "compiler/symbol_table.h"

// Line numbers count from 1. The content reads lines first + 1 up to last: the header
// is never read through the pointer, the end line is. Used by the task's program
// execution thread, except the pointer, which others read (where it stands, whether it
// stands at main): atomic.
class RoutineRuntimeContent : public SymbolTable {
 public:
  RoutineRuntimeContent(boost::shared_ptr<ModuleRecord> module, boost::shared_ptr<RoutineDefinitionInfo> routine);
  ~RoutineRuntimeContent();

  // The next non-blank line from the pointer on; the pointer moves past it.
  bool NextNonBlankLine(std::string& out);
  // The line at the pointer or the next non-blank one before it; stops (false) on a line
  // that begins with "goto".
  bool LastNonBlankLine(std::string& out);
  bool CompileLineStep();
  bool CompileLineBack();
  // Sets the pointer to n when first < n <= last.
  bool DirectCompileLine(unsigned n);
  unsigned NextNonBlankLineNum(unsigned n) const;
  unsigned LastNonBlankLineNum(unsigned n) const;
  unsigned DirectFirstNonBlankLine();
  unsigned GetFirstNonBlankLine() const { return m_first + 1; }
  void GetProgramPointerInfo(std::string& file, unsigned& line) const;
  // Drops the local variables and open blocks; the pointer goes to the first line.
  unsigned ClearCompileCache();

  // Stripped line n of the module; empty outside the module.
  const std::string& Line(unsigned n) const;
  bool IsBlankLine(unsigned n) const;

  const boost::shared_ptr<ModuleRecord>& Module() const { return m_module; }
  const boost::shared_ptr<RoutineDefinitionInfo>& Routine() const { return m_routine; }
  ProcessRecordVector& Blocks() { return *m_blocks; }
  unsigned First() const { return m_first; }
  unsigned Last() const { return m_last; }
  unsigned Current() const { return m_current; }

 private:
  boost::shared_ptr<ModuleRecord> m_module;
  boost::shared_ptr<RoutineDefinitionInfo> m_routine;
  std::unique_ptr<ProcessRecordVector> m_blocks;
  unsigned m_first;
  unsigned m_last;
  std::atomic<unsigned> m_current;
};

// The call stack; every operation holds the stack's mutex.
class RoutineRunStack {
 public:
  typedef boost::shared_ptr<RoutineRuntimeContent> ContentPtr;

  // Refuses an empty content and a routine (same name and module) already on the stack.
  bool push(const ContentPtr& content);
  ContentPtr top() const;
  bool pop();
  // The entry nearest the bottom with exactly this module path and routine name.
  ContentPtr find(const std::string& module, const std::string& routine) const;
  void clear();
  bool empty() const;
  std::size_t size() const;

 private:
  mutable boost::mutex m_mutex;
  std::list<ContentPtr> m_stack;
};
