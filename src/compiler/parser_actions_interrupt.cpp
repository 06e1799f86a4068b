// Rule actions of the interrupt statements (INTERRUPT ... WHEN, CONNECT, IDisable,
// IEnable, ISignalDI), of the task synchronisation (WaitSyncTask) and of the connection
// service start (StartDovraConnect). They check their arguments and record the request
// in the compiler; the interrupt poller and program execution act on it later.

#include "compiler/parser_actions_support.h"
#include "database/dao/hash_func.h"

namespace parser_actions {

namespace {

constexpr double kMaxConnectionParameter = 1000.0;

const SymbolRecord* NodeValue(const std::unique_ptr<Identifier>& node) { return node ? node->Value() : nullptr; }

}  // namespace

Flow InterruptDeclaration(Compiler& c, AssignmentExpression* number, AssignmentExpression* condition,
                          std::string* trap) {
  const Args a{number, condition};
  std::unique_ptr<std::string> name(trap);
  c.m_motionInfo.m_type = kRequestInterrupt;
  c.m_motionInfo.m_pending = 1;
  if (!a[0] || !expr_values::ConvertedCopy(*a[0], kTypeInt)) return Fail(c, "41047", "INTERRUPT");
  if (!a[1] || !expr_values::ConvertedCopy(*a[1], kTypeBool)) return Fail(c, "41047", "WHEN");
  return Flow::kContinue;
}

Flow ConnectStatement(Compiler& c, Identifier* variable, std::string* trap) {
  std::unique_ptr<Identifier> var(variable);
  std::unique_ptr<std::string> trapName(trap);
  SymbolRecord* v = var ? var->Value() : nullptr;
  if (!IsType(v, kTypeIntNum) || !MayWriteThrough(v)) return Fail(c, "43117");
  boost::shared_ptr<RoutineDefinitionInfo> routine = c.ScopedOrderSearchRoutine(*trapName);
  if (!routine || routine->type != kRoutineTrap) return Fail(c, "43118");
  // The number follows from the variable's name alone: the same in every task and run.
  const uint32_t interrupt = rc::hash::DJBHash(v->GetName());
  ValueOf<int32_t>(v) = static_cast<int32_t>(interrupt);
  if (!c.InsertTrapTable(interrupt, *trapName)) return Fail(c, "43124");
  return Flow::kContinue;
}

Flow InterruptsEnable(Compiler& c, bool enable) {
  c.m_interruptEnabled = enable;
  return Flow::kContinue;
}

Flow ISignalDIStatement(Compiler& c, int mode, Identifier* signal, AssignmentExpression* trigger,
                        Identifier* interrupt) {
  std::unique_ptr<Identifier> sig(signal), number(interrupt);
  const Args a{trigger};
  const SymbolRecord* s = NodeValue(sig);
  if (!IsType(s, kTypeDI)) return Fail(c, "43119");
  const SignalT<int>& di = ValueOf<SignalT<int>>(s);
  if (di.m_systemInput) return Fail(c, "43130");
  if (!di.m_bound) return Fail(c, "43120");
  int level = 0;
  if (!a[0] || !expr_values::ConvertedCopy(*a[0], kTypeBool) || !IntOrBool(a[0], level)) return Fail(c, "43121");
  const SymbolRecord* n = NodeValue(number);
  if (!IsType(n, kTypeIntNum)) return Fail(c, "43122");
  const unsigned long id = static_cast<uint32_t>(ValueOf<int32_t>(n));
  if (!c.IsInterruptValid(id)) return Fail(c, "43123");
  // Current and previous value start at the trigger value: a signal that stands there
  // already fires only after it has left it and come back.
  InterruptSource source(s->GetName(), INTERRUPT_SIGNAL, level, level, level);
  source.m_single = mode != kInterruptPlain;
  source.m_safe = mode == kInterruptSingleSafe;
  if (!c.InsertInterruptSourceTable(id, source)) return Flow::kEndLine;
  return Flow::kContinue;
}

Flow WaitSyncTaskStatement(Compiler& c, Identifier* syncPoint, Identifier* tasks) {
  std::unique_ptr<Identifier> point(syncPoint), list(tasks);
  const SymbolRecord* p = NodeValue(point);
  const SymbolRecord* t = NodeValue(list);
  // A sync point has a name only, no value.
  if (!p || p->GetType() != kTypeSyncIdent || !IsArrayOf(t, kTypeTasks)) return Fail(c, "43143");
  c.m_motionInfo.m_type = kRequestWaitSyncTask;
  c.m_motionInfo.m_pending = 1;
  if (!c.m_syncWaiting && !c.m_syncDone) {
    c.m_syncWaitTime = 0.0;
    c.m_syncIdent = p->GetName();
    c.m_syncTasksVar = t->GetName();
  }
  return Flow::kContinue;
}

Flow WaitSyncTaskTimeout(Compiler& c, AssignmentExpression* timeout) {
  const Args a{timeout};
  double limit = 0.0;
  if (!ConvertedReal(a[0], limit)) return Fail(c, "43143");
  if (c.m_syncWaitTime > limit) {
    c.m_syncWaiting = false;
    c.m_syncDone = false;
    return Fail(c, "43144");
  }
  return Flow::kContinue;
}

Flow ConnectionStartStatement(Compiler& c, AssignmentExpression* parameter) {
  const Args a{parameter};
  double v = 0.0;
  if (parameter && !ConvertedReal(a[0], v)) return Fail(c, "43143");
  c.m_requestValue = std::min(v, kMaxConnectionParameter);
  c.m_motionInfo.m_type = kRequestConnectionStart;
  c.m_motionInfo.m_pending = 1;
  return Flow::kContinue;
}

}  // namespace parser_actions
