// Rule actions of the waits (Wait, WaitUntil, WaitDI), the clocks (ClkReset, ClkStart,
// ClkStop), the program stops (Exit, Pause, PauseAll) and the conveyor statements and
// functions (ActUnit, DeactUnit, WaitWobj, DropWobj, WobjIdentifier, WobjAngle).
//
// Nothing here blocks the program execution thread: a wait either leaves a request for
// program execution or ends the line with a retry, so the line runs again next cycle.

#include <cstring>

#include "compiler/parser_actions_support.h"
#include "compiler/system_symbol_manager.h"

namespace parser_actions {

namespace {

constexpr double kMaxWaitTime = 2147484.0;  // [s]
constexpr int64_t kNsPerMs = 1000000;

// Reading of the run-time clock [ms].
int64_t NowMs() { return GetLanguageServices().nowNSecs() / kNsPerMs; }

// The conveyor of a moving work object and its running executor; null (after
// reporting `code`) when the work object's conveyor is missing, stopped or not active.
boost::shared_ptr<ConveyorUnit> ConveyorOf(Compiler& c, const Wobj& w, const char* code) {
  ConveyorSymbol conveyor;
  boost::shared_ptr<ConveyorUnit> executor;
  const std::string name(w.mec_unit, strnlen(w.mec_unit, sizeof w.mec_unit));
  if (SystemSymbolManager::Instance()->GetConveyorState(name, conveyor) && conveyor.m_active &&
      GetLanguageServices().conveyor) {
    executor = GetLanguageServices().conveyor(conveyor.m_conveyorId);
  }
  if (!executor || !executor->isRunning()) {
    c.ReportError(kErrorRun, code, "");
    return boost::shared_ptr<ConveyorUnit>();
  }
  return executor;
}

}  // namespace

// --- waits -------------------------------------------------------------------------------

Flow WaitStatement(Compiler& c, AssignmentExpression* time) {
  const Args a{time};
  c.m_motionInfo.m_type = kRequestWait;
  c.m_motionInfo.m_pending = 1;
  double t = 0.0;
  if (!ExactNumber(a[0], t)) return Fail(c, "41047", "WAITTIME");
  if (!(t >= 0.0 && t <= kMaxWaitTime)) return Fail(c, "41055");
  c.m_motionInfo.m_waitTime = t;
  if (c.IsConveyorTackingMode()) c.m_motionInfo.m_type = kRequestConveyorWait;
  return Flow::kContinue;
}

Flow WaitUntilStatement(Compiler& c, AssignmentExpression* condition) {
  const Args a{condition};
  SymbolRecord* r = a[0];
  if (!r || (r->GetType() != kTypeBool && !r->ChangeToType(kTypeBool, 0)) || !r->GetValue()) {
    return Fail(c, "41047", "WAITUNTIL");
  }
  if (c.m_recompiling) return Flow::kEndLine;
  return ValueOf<bool>(r) ? Flow::kEndLine : Flow::kRetry;
}

Flow WaitDIPair(Compiler& c, AssignmentExpression* signal, AssignmentExpression* value, bool& matched) {
  const Args a{signal, value};
  const SymbolRecord* s = a[0];
  const bool isSignal = s && s->GetType() >= kTypeDI && s->GetType() <= kTypeGO && s->GetValue();
  int current = 0;
  int wanted = 0;
  if (!isSignal || !ValueOf<SignalT<int>>(s).GetValue(current) || !IntOrBool(a[1], wanted)) {
    return Fail(c, "41047", "WAITDI");
  }
  matched = matched && current == wanted;
  return Flow::kContinue;
}

Flow WaitDIDone(Compiler& c, bool matched) {
  if (c.m_recompiling || matched) return Flow::kContinue;
  return Flow::kRetry;
}

// --- clocks and program stops --------------------------------------------------------------

Flow ClockStatement(Compiler& c, ClockOp op, AssignmentExpression* clock) {
  const Args a{clock};
  if (!IsType(a[0], kTypeClock)) return Fail(c, "42211");
  VKClock& k = ValueOf<VKClock>(a[0]);
  switch (op) {
    case ClockOp::kReset:
      k.m_running = false;
      k.m_startMs = k.m_stopMs = k.m_accumulatedMs = 0;
      break;
    case ClockOp::kStart:
      if (!k.m_running) {
        k.m_running = true;
        k.m_startMs = NowMs();
      }
      break;
    case ClockOp::kStop:
      if (k.m_running) {
        k.m_running = false;
        k.m_stopMs = NowMs();
        k.m_accumulatedMs += k.m_stopMs - k.m_startMs;
      }
      break;
  }
  return Flow::kContinue;
}

Flow ExitStatement(Compiler& c) {
  if (c.m_recompiling) return Flow::kEndLine;
  // The program ends here like at the end of its entry routine, with its PERS values
  // written back: the reset below drops them.
  c.FlushPERSVars();
  c.ResetCompileCache();
  c.ReportError(kErrorProgramEnd, "41058", "");
  return Flow::kEndLine;
}

// --- conveyors ---------------------------------------------------------------------------

Flow UnitStatement(Compiler& c, bool activate, AssignmentExpression* conveyor) {
  const Args a{conveyor};
  if (c.m_recompiling) return Flow::kEndLine;
  if (!IsType(a[0], kTypeConveyor)) return Fail(c, activate ? "41301" : "41303");
  SystemSymbolManager* symbols = SystemSymbolManager::Instance();
  ConveyorSymbol state = ValueOf<ConveyorSymbol>(a[0]);
  // The flag and the handlers as their writers left them (the executor writes the flag too).
  symbols->GetConveyorState(state.m_conveyorId, state);
  if (activate) {
    if (state.m_active) return Flow::kEndLine;
    if (!state.m_activateHandler || !state.m_activateHandler()) return Fail(c, "41302");
    symbols->OnConveyorStart(state.m_conveyorId);
  } else {
    if (!state.m_active) return Flow::kEndLine;
    if (state.m_deactivationForbidden || !state.m_deactivateHandler || !state.m_deactivateHandler()) {
      return Fail(c, "41304");
    }
    symbols->OnConveyorStop(state.m_conveyorId);
  }
  return Flow::kEndLine;
}

Flow WaitWobjStatement(Compiler& c, AssignmentExpression* wobj) {
  const Args a{wobj};
  if (c.m_recompiling) return Flow::kEndLine;
  if (!IsType(a[0], kTypeWobj)) return Fail(c, "41311");
  const Wobj& w = ValueOf<Wobj>(a[0]);
  if (!w.movable) return Fail(c, "41312");
  boost::shared_ptr<ConveyorUnit> executor = ConveyorOf(c, w, "41313");
  if (!executor) return Flow::kEndLine;
  switch (executor->WaitWobj()) {
    case 3: c.m_motionInfo.m_wobjName = a[0]->GetName(); break;
    case 2: Warn(c, "41314"); break;
    case 1: return Flow::kRetry;
    default: break;
  }
  return Flow::kEndLine;
}

Flow DropWobjStatement(Compiler& c, AssignmentExpression* wobj) {
  const Args a{wobj};
  if (c.m_recompiling) return Flow::kEndLine;
  if (!IsType(a[0], kTypeWobj)) return Fail(c, "41315");
  const Wobj& w = ValueOf<Wobj>(a[0]);
  if (!w.movable) return Fail(c, "41316");
  boost::shared_ptr<ConveyorUnit> executor = ConveyorOf(c, w, "41317");
  if (!executor) return Flow::kEndLine;
  if (!executor->DropWobj()) {
    Warn(c, "41318");
    return Flow::kEndLine;
  }
  c.m_motionInfo.m_wobjName = c.GetDefaultWobjName();
  return Flow::kEndLine;
}

Flow WobjObjectFunction(Compiler& c, bool angle, AssignmentExpression* wobj, PrimaryExpression*& out) {
  const Args a{wobj};
  if (!IsType(a[0], kTypeWobj)) return Fail(c, angle ? "41331" : "41321");
  const Wobj& w = ValueOf<Wobj>(a[0]);
  if (!w.movable) return Fail(c, angle ? "41332" : "41322");
  boost::shared_ptr<ConveyorUnit> executor = ConveyorOf(c, w, angle ? "41333" : "41323");
  if (!executor) return Flow::kEndLine;
  if (!angle) return Yield(c, NewValue<std::string>(kTypeString, executor->GetConnectedObjIdentifer()), out);
  double degrees = 0.0;
  if (!executor->GetConnectedObjAngle(degrees)) return Fail(c, "41334");
  return Yield(c, NewValue<double>(kTypeDouble, degrees), out);
}

}  // namespace parser_actions
