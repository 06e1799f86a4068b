/*
 * Reads argument values, writes output arguments as one unit, and ends, continues or repeats a
 * line through the Flow it returns. Writes are bracketed: building OutputWrites copies the old
 * values, the caller then writes, and Done either publishes the changes or puts the copies back. A
 * function waiting for data runs again in later cycles, so its progress lives in the wait fields
 * of Compiler, not in locals. New records pass through Yield, which hands them to the expression
 * node.
 */
#include "compiler/parser_actions_support.h"

#include <algorithm>
#include <cmath>

#include "channel/robot/channel_control.h"
#include "channel/robot/mechanical_unit.h"
#include "compiler/symbol_record.h"
#include "model/robot_model.h"

namespace parser_actions {

namespace {

// A value the variable cannot take, as "=" reports it.
constexpr const char* kRefusedWrite = "41003";

}  // namespace

// Leaves out untouched when it returns false. ExternalAxisFunction relies on the refusal: a value
// that is neither int nor double skips the write, and the target is yielded unchanged.
bool ExactNumber(const SymbolRecord* r, double& out) {
  if (IsType(r, kTypeInt)) {
    out = ValueOf<int32_t>(r);
    return true;
  }
  if (IsType(r, kTypeDouble)) {
    out = ValueOf<double>(r);
    return true;
  }
  return false;
}

bool IntOrBool(const SymbolRecord* r, int& out) {
  if (IsType(r, kTypeBool)) {
    out = ValueOf<bool>(r) ? 1 : 0;
    return true;
  }
  std::unique_ptr<SymbolRecord> v = r ? expr_values::ConvertedCopy(*r, kTypeInt) : nullptr;
  if (!v) return false;
  out = *static_cast<int32_t*>(v->GetValue());
  return true;
}

bool ConvertedReal(const SymbolRecord* r, double& out) {
  std::unique_ptr<SymbolRecord> v = r ? expr_values::ConvertedCopy(*r, kTypeDouble) : nullptr;
  if (!v) return false;
  out = *static_cast<double*>(v->GetValue());
  return true;
}

OutputWrites::OutputWrites(std::initializer_list<SymbolRecord*> outputs) {
  for (SymbolRecord* r : outputs) Add(r);
}

OutputWrites::OutputWrites(const Args& a, std::size_t first, std::size_t count) {
  for (std::size_t i = first; i < first + count; ++i) Add(a[i]);
}

// A record that is null or has no value is skipped, so positions in m_outputs match the caller's
// list only if every output was checked first; WriteReals pairs reals[i] with output i by that
// position.
void OutputWrites::Add(SymbolRecord* record) {
  if (!record || !record->GetValue()) return;
  const bool array = record->GetType() == kTypeArray;
  const int type = array ? record->GetMemberType() : record->GetType();
  const int count = array ? record->GetArrayMemberNum() : 1;
  void* before = symbol_storage::Allocate(type, count);
  if (before) symbol_storage::CopyElements(type, before, record->GetValue(), count);
  m_outputs.push_back(
      Output{record, std::unique_ptr<literal_ranges::PersWriteCheck>(new literal_ranges::PersWriteCheck(*record)),
             type, count, before});
}

OutputWrites::~OutputWrites() {
  for (Output& o : m_outputs) {
    if (o.before) symbol_storage::Free(o.type, o.before);
  }
}

bool OutputWrites::Done(Compiler& c) {
  for (Output& o : m_outputs) {
    const char* code = o.record->TakesOnlyFiniteReals() && !o.record->HoldsFiniteReals() ? kRefusedWrite : nullptr;
    if (!code) code = o.check->Verify(c);
    if (!code) continue;
    // One refused output undoes all of them, including those that already passed, so a program
    // never sees half of a result.
    for (auto it = m_outputs.rbegin(); it != m_outputs.rend(); ++it) {
      if (it->before) symbol_storage::CopyElements(it->type, it->record->GetValue(), it->before, it->count);
    }
    c.ReportError(kErrorRun, code, "");
    return false;
  }
  // Once for each value the outputs are part of: a tool written through four of its
  // members is stored once.
  std::vector<const void*> changed;
  for (const Output& o : m_outputs) {
    // The address of the value storage identifies the owner, so a member and the whole record it
    // belongs to count as one change.
    const void* owner = o.record->m_parentRecord ? o.record->m_parentRecord->GetValue() : o.record->GetValue();
    if (std::find(changed.begin(), changed.end(), owner) != changed.end()) continue;
    changed.push_back(owner);
    o.record->OnValueChange();
  }
  // Comes after every OnValueChange because that call may still adjust the value, as with a
  // quaternion that follows its Euler angles.
  for (const Output& o : m_outputs) PersWriteBack(c, o.record);
  return true;
}

bool OutputWrites::WriteReals(Compiler& c, const double* reals) {
  for (std::size_t i = 0; i < m_outputs.size(); ++i) {
    if (m_outputs[i].record->TakesOnlyFiniteReals() && !std::isfinite(reals[i])) {
      c.ReportError(kErrorRun, kRefusedWrite, "");
      return false;
    }
  }
  for (std::size_t i = 0; i < m_outputs.size(); ++i) ValueOf<double>(m_outputs[i].record) = reals[i];
  return Done(c);
}

void WriteStatus(Compiler& c, SymbolRecord* status, int32_t value) {
  OutputWrites written{status};
  ValueOf<int32_t>(status) = value;
  written.Done(c);
}

SymbolRecord* NewArray(int element, int count) {
  int sizes[1] = {count};
  return new SymbolRecord(std::string(), kTypeArray, 1, sizes, element);
}

// The list is owned from the first line, so a count that is not allowed frees it and leaves out as
// it was.
Flow TakeArguments(ArgumentExpressionList* list, std::initializer_list<std::size_t> counts,
                   std::vector<AssignmentExpression*>& out) {
  std::unique_ptr<ArgumentExpressionList> owned(list);
  const std::size_t n = owned ? static_cast<std::size_t>(owned->Count()) : 0;
  for (std::size_t allowed : counts) {
    if (n == allowed) {
      out = owned->ReleaseMembers();
      return Flow::kContinue;
    }
  }
  return Flow::kSyntaxError;
}

Flow Yield(Compiler& c, SymbolRecord* result, PrimaryExpression*& out) {
  out = new PrimaryExpression(&c, result);
  if (c.m_errorLevel != kErrorNone) {
    delete out;
    out = nullptr;
    return Flow::kEndLine;
  }
  return Flow::kContinue;
}

Flow YieldWhileWaiting(Compiler& c, SymbolRecord* placeholder, PrimaryExpression*& out) {
  if (c.m_valueLine) return Yield(c, placeholder, out);
  delete placeholder;
  return Flow::kRetry;
}

namespace {

// The first call fixes the length, rounded down: 1 s at a period of 0.003 s gives 333 cycles.
// Later calls ignore seconds, take off the attempt and return false once the count reaches 0.
bool ContinueWait(Compiler& c, unsigned seconds, const Attempt& attempt) {
  if (!c.m_waiting) {
    BeginWait(c, static_cast<int>(seconds / c.m_period));
    return true;
  }
  if (attempt.cycles > 0) CountAttempt(c, attempt);
  return c.m_waitCycles > 0;
}

void ZeroFill(SymbolRecord& array) {
  const int n = array.GetArrayMemberNum();
  switch (array.GetMemberType()) {
    case kTypeInt: std::fill_n(static_cast<int32_t*>(array.GetValue()), n, 0); break;
    case kTypeDouble: std::fill_n(static_cast<double*>(array.GetValue()), n, 0.0); break;
    case kTypeBool: std::fill_n(static_cast<bool*>(array.GetValue()), n, false); break;
    case kTypeByte: std::fill_n(static_cast<uint8_t*>(array.GetValue()), n, uint8_t(0)); break;
    default: break;
  }
}

}  // namespace

Flow AwaitData(Compiler& c, const char* code, const std::string& name, unsigned seconds, const Attempt& attempt,
               SymbolRecord* status, SymbolRecord* placeholder, PrimaryExpression*& out) {
  // Frees the placeholder on every path that fails or times out; only the waiting path releases
  // it.
  std::unique_ptr<SymbolRecord> owned(placeholder);
  if (c.m_continuousRun == 0) {
    ClearWait(c);
    return Fail(c, code, name);
  }
  if (seconds == 0) return Fail(c, code, name);
  if (ContinueWait(c, seconds, attempt)) {
    if (owned->GetType() == kTypeArray) ZeroFill(*owned);
    return YieldWhileWaiting(c, owned.release(), out);
  }
  if (!status) return Fail(c, code, name);
  // With a status argument a time-out raises no error of its own: the program finds -1 there on a
  // later line.
  WriteStatus(c, status, -1);
  ClearWait(c);
  return Flow::kEndLine;
}

// The task's unit is used only when no unit is active; an active unit without a model gives 0.
int RobotTypeOf(Compiler& c) {
  MechanicalUnit* unit = ChannelControl::Instance()->GetActiveMU();
  if (!unit) unit = c.GetMechanicalUnit();
  Model::MechUnitModel* model = unit ? unit->GetRobotModel() : nullptr;
  return model ? static_cast<int>(model->m_mech_unit_type) : 0;
}

}  // namespace parser_actions
