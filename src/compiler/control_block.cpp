/*
 * Derives a block's run flag from its condition and from the flag of the record beneath it, so a
 * false outer block keeps nested ones off. Records are pushed before they are evaluated, because
 * the enclosing flag is read one place below the top. Leaving a loop only clears flags; the
 * records stay until PopMember or Clear removes them. GetWhileExpression stores a count that
 * SetFlagFalse uses up.
 */
#include "compiler/control_block.h"

#include "compiler/expression.h"

bool EvaluateCondition(AssignmentExpression& condition, bool reset, bool& out) {
  // Without reset, the value left by the last evaluation is used, so a freshly built condition
  // does not run its side effects twice.
  if (reset && !condition.ResetValue()) return false;
  return condition.Value() && expr_values::ToBool(*condition.Value(), out);
}

ProcessRecord::ProcessRecord(unsigned kind, const std::string& f, unsigned l, AssignmentExpression* cond)
    : type(kind), file(f), line(l), condition(cond) {}

ProcessRecord::~ProcessRecord() = default;

bool ProcessRecordVector::EnclosingFlag() const {
  return m_records.size() < 2 ? true : m_records[m_records.size() - 2]->runFlag;
}

bool ProcessRecordVector::PushMember(const RecordPtr& record) {
  m_records.push_back(record);
  if (record->condition) {
    bool value = false;
    if (!EvaluateCondition(*record->condition, false, value)) {
      m_records.pop_back();
      return false;
    }
    record->runFlag = value && EnclosingFlag();
  } else {
    record->runFlag = EnclosingFlag();
  }
  return true;
}

bool ProcessRecordVector::PopMember() {
  if (m_records.empty()) return false;
  m_records.pop_back();
  return true;
}

ProcessRecordVector::RecordPtr ProcessRecordVector::GetMember() const {
  return m_records.empty() ? RecordPtr() : m_records.back();
}

bool ProcessRecordVector::GetCurRunFlag() const { return m_records.empty() ? true : m_records.back()->runFlag; }
// This and the next two need an open record; GetCurRunFlag alone answers for an empty stack.
unsigned ProcessRecordVector::GetCurrentLine() const { return m_records.back()->line; }
unsigned ProcessRecordVector::GetType() const { return m_records.back()->type; }
std::string ProcessRecordVector::GetFileName() const { return m_records.back()->file; }

bool ProcessRecordVector::Else() {
  if (m_records.empty()) return false;
  ProcessRecord& top = *m_records.back();
  if (top.type != ProcessRecord::kIf || top.alreadyElse) return false;
  top.alreadyElse = true;
  // Inverting alone would switch the ELSE part on inside a block that is itself off.
  top.runFlag = EnclosingFlag() ? !top.runFlag : false;
  return true;
}

bool ProcessRecordVector::Top_Update() {
  if (m_records.empty()) return false;
  ProcessRecord& top = *m_records.back();
  if (!top.condition) {
    top.runFlag = EnclosingFlag();
    return false;
  }
  bool value = false;
  if (!EvaluateCondition(*top.condition, true, value)) {
    // A failed re-evaluation leaves nodes without values: never evaluate that tree again.
    top.condition.reset();
    return false;
  }
  top.runFlag = value ? EnclosingFlag() : false;
  return true;
}

bool ProcessRecordVector::BreakAssignment() {
  // Tested first so that a stack without a WHILE keeps its flags unchanged.
  if (!ExistWhileExp()) return false;
  for (auto it = m_records.rbegin(); it != m_records.rend(); ++it) {
    (*it)->runFlag = false;
    if ((*it)->type == ProcessRecord::kWhile) break;
  }
  return true;
}

bool ProcessRecordVector::ExistWhileExp() const {
  for (const RecordPtr& r : m_records)
    if (r->type == ProcessRecord::kWhile) return true;
  return false;
}

ProcessRecordVector::RecordPtr ProcessRecordVector::GetWhileExpression() {
  m_layer = 0;
  for (auto it = m_records.rbegin(); it != m_records.rend(); ++it) {
    // With WHILE, IF, IF open from the bottom up, the WHILE is found at count 3.
    ++m_layer;
    if ((*it)->type == ProcessRecord::kWhile) return *it;
  }
  m_layer = 0;
  return RecordPtr();
}

bool ProcessRecordVector::SetFlagFalse() {
  std::size_t n = m_layer;
  for (auto it = m_records.rbegin(); it != m_records.rend() && n > 0; ++it, --n) (*it)->runFlag = false;
  m_layer = 0;
  // With no stored count, only the innermost flag is cleared.
  if (!m_records.empty()) m_records.back()->runFlag = false;
  return true;
}

void ProcessRecordVector::Clear() {
  m_records.clear();
  m_layer = 0;
}
