/*
 * Moves a line pointer through one routine's window of module source and keeps the running
 * routines on a locked stack. The pointer starts just below the header, and the reading, stepping
 * and jumping methods move it, while the LineNum queries only look. Source access goes through one
 * bounds-checked accessor, so a missing or unloaded module reads as blank lines. The stack takes
 * only contents that have a routine, which lets its searches use the routine without a null check.
 */
#include "compiler/routine_runtime.h"

#include <cctype>
#include <iostream>

#include <glog/logging.h>

namespace {

// Line returns a reference, so its empty result must outlive the call.
const std::string& EmptyLine() {
  static const std::string s_empty;
  return s_empty;
}

bool Blank(const std::string& line) {
  // The cast matters: isspace is undefined for negative char values, which non-ASCII bytes can be.
  for (char c : line)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

RoutineRuntimeContent::RoutineRuntimeContent(boost::shared_ptr<ModuleRecord> module,
                                             boost::shared_ptr<RoutineDefinitionInfo> routine)
    : m_module(std::move(module)),
      m_routine(std::move(routine)),
      m_blocks(new ProcessRecordVector()),
      m_first(m_routine ? m_routine->beginLine : 0),
      m_last(m_routine ? m_routine->endLine : 0),
      m_current(m_first + 1) {}

RoutineRuntimeContent::~RoutineRuntimeContent() = default;

const std::string& RoutineRuntimeContent::Line(unsigned n) const {
  if (!m_module || !m_module->IsLoaded()) return EmptyLine();
  const std::vector<std::string>& lines = m_module->GetStrppiedSource();
  if (n == 0 || n > lines.size()) return EmptyLine();
  return lines[n - 1];
}

bool RoutineRuntimeContent::IsBlankLine(unsigned n) const { return Blank(Line(n)); }

bool RoutineRuntimeContent::NextNonBlankLine(std::string& out) {
  for (;;) {
    const unsigned n = m_current;
    if (n > m_last) {
      out.clear();
      return false;
    }
    m_current = n + 1;
    if (!IsBlankLine(n)) {
      out = Line(n);
      return true;
    }
  }
}

bool RoutineRuntimeContent::LastNonBlankLine(std::string& out) {
  unsigned n = m_current;
  if (n <= m_first) {
    out.clear();
    return false;
  }
  for (;;) {
    const std::string& line = Line(n);
    if (line.compare(0, 4, "goto") == 0) {
      std::cout << "find goto msg!!" << std::endl;
      return false;
    }
    if (!Blank(line)) {
      // Unlike the forward read, the pointer stays on the returned line; a caller must step back
      // before asking for an earlier one.
      out = line;
      return true;
    }
    m_current = n - 1;
    if (m_current <= m_first) {
      out.clear();
      return false;
    }
    n = m_current;
  }
}

bool RoutineRuntimeContent::CompileLineStep() {
  // Stepping stops at the end line, whereas NextNonBlankLine can leave the pointer one past it.
  if (m_current >= m_last) return false;
  ++m_current;
  return true;
}

bool RoutineRuntimeContent::CompileLineBack() {
  if (m_current <= m_first + 1) return false;
  --m_current;
  return true;
}

bool RoutineRuntimeContent::DirectCompileLine(unsigned n) {
  if (n > m_last || n <= m_first) return false;
  m_current = n;
  return true;
}

unsigned RoutineRuntimeContent::NextNonBlankLineNum(unsigned n) const {
  if (n > m_last) return n;
  for (unsigned k = n; k <= m_last; ++k)
    if (!IsBlankLine(k)) return k;
  // One past the window means that no non-blank line was found.
  return m_last + 1;
}

unsigned RoutineRuntimeContent::LastNonBlankLineNum(unsigned n) const {
  if (n <= m_first) return n + 1;
  for (unsigned k = n; k > m_first; --k)
    if (!IsBlankLine(k)) return k;
  return m_first + 1;
}

unsigned RoutineRuntimeContent::DirectFirstNonBlankLine() {
  for (unsigned k = m_first + 1; k < m_last; ++k) {
    if (!IsBlankLine(k)) {
      m_current = k;
      return k;
    }
  }
  m_current = m_last;
  return m_last;
}

void RoutineRuntimeContent::GetProgramPointerInfo(std::string& file, unsigned& line) const {
  file = m_module ? m_module->FilePath() : std::string();
  line = m_current;
}

unsigned RoutineRuntimeContent::ClearCompileCache() {
  Clear();
  m_blocks->Clear();
  return DirectFirstNonBlankLine();
}

bool RoutineRunStack::push(const ContentPtr& content) {
  boost::mutex::scoped_lock lock(m_mutex);
  if (!content || !content->Routine()) {
    LOG(ERROR) << "Routine run stack push failed, null content";
    return false;
  }
  const RoutineDefinitionInfo& r = *content->Routine();
  // The duplicate check and the insertion share one lock, so two pushes of the same routine cannot
  // both pass. Equal names in different modules are allowed.
  for (const ContentPtr& entry : m_stack) {
    const RoutineDefinitionInfo& e = *entry->Routine();
    if (e.name == r.name && e.modulePath == r.modulePath) {
      LOG(ERROR) << "Routine run stack push failed, invalid call chain";
      return false;
    }
  }
  m_stack.push_back(content);
  return true;
}

RoutineRunStack::ContentPtr RoutineRunStack::top() const {
  boost::mutex::scoped_lock lock(m_mutex);
  // Returns a shared pointer by value, so the content stays alive for the caller even if another
  // thread pops it.
  return m_stack.empty() ? ContentPtr() : m_stack.back();
}

bool RoutineRunStack::pop() {
  // Declared before the lock, so it is destroyed after the mutex is released; swapping the two
  // lines would run a content's destructor under the lock.
  ContentPtr popped;  // released outside the lock
  boost::mutex::scoped_lock lock(m_mutex);
  if (m_stack.empty()) return false;
  popped = m_stack.back();
  m_stack.pop_back();
  return true;
}

RoutineRunStack::ContentPtr RoutineRunStack::find(const std::string& module, const std::string& routine) const {
  boost::mutex::scoped_lock lock(m_mutex);
  for (const ContentPtr& entry : m_stack)
    if (entry->Routine()->modulePath == module && entry->Routine()->name == routine) return entry;
  return ContentPtr();
}

void RoutineRunStack::clear() {
  // The swap empties the stack under the lock, and the old entries are destroyed after the inner
  // scope has released it.
  std::list<ContentPtr> old;
  {
    boost::mutex::scoped_lock lock(m_mutex);
    old.swap(m_stack);
  }
}

bool RoutineRunStack::empty() const {
  boost::mutex::scoped_lock lock(m_mutex);
  return m_stack.empty();
}

std::size_t RoutineRunStack::size() const {
  boost::mutex::scoped_lock lock(m_mutex);
  return m_stack.size();
}
