#include "compiler/parser_actions_support.h"

#include <algorithm>

#include "channel/robot/channel_control.h"
#include "channel/robot/mechanical_unit.h"
#include "model/robot_model.h"

namespace parser_actions {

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

SymbolRecord* NewArray(int element, int count) {
  int sizes[1] = {count};
  return new SymbolRecord(std::string(), kTypeArray, 1, sizes, element);
}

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

bool ContinueWait(Compiler& c, unsigned seconds, int attemptCycles) {
  if (!c.m_waiting) {
    c.m_waitCycles = static_cast<int>(seconds / c.m_period);
    c.m_waiting = true;
    return true;
  }
  c.m_waitCycles -= attemptCycles;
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

Flow AwaitData(Compiler& c, const char* code, const std::string& name, unsigned seconds, int attemptCycles,
               SymbolRecord* status, SymbolRecord* placeholder, PrimaryExpression*& out) {
  std::unique_ptr<SymbolRecord> owned(placeholder);
  if (c.m_continuousRun == 0) {
    ClearWait(c);
    return Fail(c, code, name);
  }
  if (seconds == 0) return Fail(c, code, name);
  if (ContinueWait(c, seconds, attemptCycles)) {
    if (owned->GetType() == kTypeArray) ZeroFill(*owned);
    return YieldWhileWaiting(c, owned.release(), out);
  }
  if (!status) return Fail(c, code, name);
  ValueOf<int32_t>(status) = -1;
  ClearWait(c);
  return Flow::kEndLine;
}

int RobotTypeOf(Compiler& c) {
  MechanicalUnit* unit = ChannelControl::Instance()->GetActiveMU();
  if (!unit) unit = c.GetMechanicalUnit();
  Model::MechUnitModel* model = unit ? unit->GetRobotModel() : nullptr;
  return model ? static_cast<int>(model->m_mech_unit_type) : 0;
}

}  // namespace parser_actions
