// Rule actions of the output statements (SetDO, SetGO, PulseDO, SetAO), the trigger I/O
// set-up (TriggIO), the motion settings (MotionSup, ConfL, AccSet) and the analog outputs
// that follow the TCP speed (StartSyncSewing, StopSyncSewing, OpenRefAO, CloseRefAO).
//
// They write signal variables, never hardware: the I/O registry carries the values to
// the channels in its own cycle. Every write of a signal's value, pulse end, follow flag
// or speed parameters is made under the signal's value lock, which the registry takes
// to read them.

#include <glog/logging.h>

#include "channel/robot/mechanical_unit.h"
#include "compiler/parser_actions_support.h"
#include "compiler/parser_value_conversions.h"
#include "compiler/system_symbol_manager.h"
#include "compiler/trigger_outputs.h"

namespace parser_actions {

namespace {

constexpr double kDefaultPulseLength = 0.2;  // [s]
constexpr double kMinPulseLength = 0.001;    // [s]
constexpr double kNsPerS = 1e9;
constexpr double kMaxAnalogOutput = 20.0;
constexpr double kMaxFollowOutput = 10.0;
constexpr double kMaxTriggerTime = 0.5;     // [s]
constexpr double kMmPerM = 1000.0;
constexpr double kRpmToRevPerS = 60.0;       // machine speeds are per minute
constexpr int kMinAccPercent = 20;

SignalT<int>* Signal(SymbolRecord* r, int type) { return IsType(r, type) ? &ValueOf<SignalT<int>>(r) : nullptr; }

// 0 or 1 of a bool or int value; false for other types.
bool OnOffValue(const SymbolRecord* r, int& out) {
  if (IsType(r, kTypeBool)) {
    out = ValueOf<bool>(r) ? 1 : 0;
  } else if (IsType(r, kTypeInt)) {
    out = ValueOf<int32_t>(r) != 0 ? 1 : 0;
  } else {
    return false;
  }
  return true;
}

// Switches the analog output between its fixed value (false) and the speed-following
// output (true). False when the output is no longer bound.
bool SetFollow(AOSignal& ao, bool follow) {
  if (!ao.m_bound || !ao.m_valueMutex) return false;
  std::lock_guard<RTT::os::Mutex> lock(*ao.m_valueMutex);
  if (!ao.m_followEnabled) ao.m_followEnabled.reset(new bool(false));
  *ao.m_followEnabled = follow;
  return true;
}

// Hands the parameters to a bound output and lets it follow the speed ("42109" when the
// output is not bound).
bool FollowSpeed(Compiler& c, AOSignal& ao, const AoCalcPara& para) {
  if (!ao.m_bound || !ao.SetPara(para) || !SetFollow(ao, true)) {
    c.ReportError(kErrorRun, "42109", "");
    return false;
  }
  return true;
}

// The bound analog output of the statements that make it follow the speed.
AOSignal* BoundAnalog(Compiler& c, SymbolRecord* signal) {
  if (!IsType(signal, kTypeAO)) {
    c.ReportError(kErrorRun, "42106", "");
    return nullptr;
  }
  AOSignal& ao = ValueOf<AOSignal>(signal);
  if (!ao.m_bound) {
    c.ReportError(kErrorRun, "42107", "");
    return nullptr;
  }
  return &ao;
}

// Parameters converted to double in order; "42108" at the first that does not convert.
bool Reals(Compiler& c, std::initializer_list<SymbolRecord*> values, std::vector<double>& out) {
  out.clear();
  for (SymbolRecord* r : values) {
    double v = 0.0;
    if (!ConvertedReal(r, v)) {
      c.ReportError(kErrorRun, "42108", "");
      return false;
    }
    out.push_back(v);
  }
  return true;
}

// Whether a program's write of an output waits for the write before it to reach the bus. A
// single step writes at once: a person steps a program far slower than a bus cycle, and a
// step's line is not run again.
bool WritesWait(const Compiler& c) { return c.m_continuousRun != 0; }

// The line's flow for a program's write: a write that waits runs its line again later.
Flow ProgramWriteFlow(Compiler& c, ProgramWrite written, const char* refused) {
  switch (written) {
    case ProgramWrite::kWritten: return Flow::kContinue;
    case ProgramWrite::kWait: return Flow::kRetry;
    default: return Fail(c, refused);
  }
}

}  // namespace

// --- digital, group and analog outputs ------------------------------------------------------

Flow SetDOStatement(Compiler& c, Identifier* signal, AssignmentExpression* value) {
  std::unique_ptr<Identifier> sig(signal);
  const Args a{value};
  if (c.m_recompiling) return Flow::kEndLine;
  SignalT<int>* s = Signal(sig ? sig->Value() : nullptr, kTypeDO);
  if (!s) return Fail(c, "42101");
  if (!s->m_bound) return Fail(c, "42102");
  int v = 0;
  if (!OnOffValue(a[0], v)) return Fail(c, "42103");
  if (s->m_systemInput) {
    Warn(c, "42105");  // a controller function owns the output: it keeps its value
    return Flow::kEndLine;
  }
  return ProgramWriteFlow(c, s->WriteFromProgram(v, WritesWait(c)), "42104");
}

Flow SetAllDOStatement(Compiler& c, AssignmentExpression* value) {
  const Args a{value};
  if (c.m_recompiling) return Flow::kEndLine;
  int v = 0;
  if (!OnOffValue(a[0], v)) return Fail(c, "42103");
  std::list<SystemSymbolManager::RecordPtr> outputs;
  SystemSymbolManager::Instance()->GetSignalVariablesByType(kTypeDO, outputs);
  // An output whose write before is not on the bus yet holds the line back; those written
  // already have their value then, and the line writes them again as no change.
  for (const SystemSymbolManager::RecordPtr& r : outputs) {
    SignalT<int>* s = Signal(r.get(), kTypeDO);
    if (!s || s->m_systemInput) continue;
    const Flow flow = ProgramWriteFlow(c, s->WriteFromProgram(v, WritesWait(c)), "42104");
    if (flow != Flow::kContinue) return flow;
  }
  return Flow::kContinue;
}

Flow SetGOStatement(Compiler& c, Identifier* signal, AssignmentExpression* value) {
  std::unique_ptr<Identifier> sig(signal);
  const Args a{value};
  if (c.m_recompiling) return Flow::kEndLine;
  SignalT<int>* s = Signal(sig ? sig->Value() : nullptr, kTypeGO);
  if (!s) return Fail(c, "42111");
  if (!s->m_bound) return Fail(c, "42112");
  if (!IsType(a[0], kTypeInt)) return Fail(c, "42113");
  const int32_t v = ValueOf<int32_t>(a[0]);
  if (v < 0 || (s->m_maxValue && v > *s->m_maxValue)) return Fail(c, "42114");
  return ProgramWriteFlow(c, s->WriteFromProgram(v, WritesWait(c)), "42115");
}

Flow PulseDODispose(Compiler* c, bool high, SymbolRecord* length, SymbolRecord* signal) {
  if (c->m_recompiling) return Flow::kEndLine;
  double seconds = kDefaultPulseLength;
  if (length && (!ConvertedReal(length, seconds) || !(seconds >= kMinPulseLength))) {
    c->ReportError(kErrorRun, "42121", "");
    return Flow::kEndLine;
  }
  SignalT<int>* s = Signal(signal, kTypeDO);
  if (!s || !s->m_bound || s->m_systemInput || !s->m_value || !s->m_valueMutex) {
    c->ReportError(kErrorRun, "42122", "");
    return Flow::kEndLine;
  }
  std::lock_guard<RTT::os::Mutex> lock(*s->m_valueMutex);
  if (!s->m_bound || s->m_systemInput) {
    c->ReportError(kErrorRun, "42122", "");
    return Flow::kEndLine;
  }
  const int64_t duration = static_cast<int64_t>(seconds * kNsPerS);
  // The pulse's value waits for the write before it as every write does; its time begins
  // once the value has been on the bus (the I/O signal monitor ends it).
  if (!s->StoreProgramWrite(high ? 1 : (*s->m_value == 0 ? 1 : 0), WritesWait(*c))) return Flow::kRetry;
  s->m_pulseDeadline.reset(new int64_t(GetLanguageServices().nowNSecs() + duration));
  if (s->m_carry) s->m_carry->pulse_ns = WritesWait(*c) ? duration : 0;
  return Flow::kContinue;
}

Flow PulseDOStatement(Compiler& c, bool high, AssignmentExpression* length, AssignmentExpression* signal) {
  const Args a{length, signal};
  const Flow flow = PulseDODispose(&c, high, length ? a[0] : nullptr, a[1]);
  if (flow == Flow::kRetry) return flow;
  return c.m_errorLevel != kErrorNone ? Flow::kEndLine : Flow::kContinue;
}

Flow SetAODispose(Compiler* c, SymbolRecord* signal, SymbolRecord* value) {
  if (!IsType(signal, kTypeAO)) {
    c->ReportError(kErrorRun, "42106", "");
    return Flow::kEndLine;
  }
  AOSignal& ao = ValueOf<AOSignal>(signal);
  if (!ao.m_bound || !ao.m_value || !ao.m_valueMutex) {
    c->ReportError(kErrorRun, "42107", "");
    return Flow::kEndLine;
  }
  double x = 0.0;
  if (!ConvertedReal(value, x)) {
    c->ReportError(kErrorRun, "42108", "");
    return Flow::kEndLine;
  }
  if (!(x >= 0.0 && x <= kMaxAnalogOutput)) {
    c->ReportError(kErrorRun, "42117", "");
    return Flow::kEndLine;
  }
  {
    std::lock_guard<RTT::os::Mutex> lock(*ao.m_valueMutex);
    if (!ao.StoreProgramWrite(x, WritesWait(*c))) return Flow::kRetry;
  }
  if (!SetFollow(ao, false)) {
    c->ReportError(kErrorRun, "42109", "");
    return Flow::kEndLine;
  }
  return Flow::kContinue;
}

Flow SetAOStatement(Compiler& c, AssignmentExpression* signal, AssignmentExpression* value) {
  const Args a{signal, value};
  if (c.m_recompiling) return Flow::kEndLine;
  const Flow flow = SetAODispose(&c, a[0], a[1]);
  return flow == Flow::kContinue || flow == Flow::kRetry ? flow : Flow::kEndLine;
}

// --- trigger I/O and motion settings --------------------------------------------------------

bool TriggIODispose(Compiler* c, SymbolRecord* trigger, SymbolRecord* distance, SymbolRecord* signal,
                    SymbolRecord* value, int time, int end) {
  if (!IsType(trigger, kTypeTriggData) || !MayWriteThrough(trigger)) {
    c->ReportError(kErrorRun, "42202", "");
    return false;
  }
  double where = 0.0;
  if (!ConvertedReal(distance, where) || !(where >= 0.0)) {
    c->ReportError(kErrorRun, "42203", "");
    return false;
  }
  // Digital and group outputs only: an analog output has no value the action could set.
  const bool group = IsType(signal, kTypeGO);
  SignalT<int>* s = group ? Signal(signal, kTypeGO) : Signal(signal, kTypeDO);
  if (!s || !s->m_bound || s->m_systemInput) {
    c->ReportError(kErrorRun, "42204", "");
    return false;
  }
  if (time && where > kMaxTriggerTime) {
    c->ReportError(kErrorRun, "42205", "");
    return false;
  }
  if (!value || !value->GetValue()) {
    c->ReportError(kErrorRun, "41047", "");
    return false;
  }
  int out = 0;
  if (group) {
    if (!IsType(value, kTypeInt) || ValueOf<int32_t>(value) < 0 ||
        (s->m_maxValue && ValueOf<int32_t>(value) > *s->m_maxValue)) {
      c->ReportError(kErrorRun, "42207", "");
      return false;
    }
    out = ValueOf<int32_t>(value);
  } else {
    if (!IsType(value, kTypeBool)) {
      c->ReportError(kErrorRun, "42206", "");
      return false;
    }
    out = ValueOf<bool>(value) ? 1 : 0;
  }
  // The action runs on the thread that fires the trigger (the motion chain): it writes
  // the signal variable as it then is, under its lock, and has its failures logged instead
  // of touching the task's interpreter. It waits for no lookup (see TriggerOutputs).
  TriggerOutputs& outputs = TriggerOutputs::Instance();  // its thread starts here, not in a cycle
  const boost::shared_ptr<const TriggerOutputs::Output> output(
      new TriggerOutputs::Output{signal->GetName(), signal->GetType(), out});
  TriggData& t = ValueOf<TriggData>(trigger);
  t.m_action = [&outputs, output]() { return outputs.Fire(output); };
  t.m_defined = true;
  t.m_triggKind = time;
  t.m_valueSlot = end;
  t.m_triggerNo = 1;
  t.m_triggValue = where;
  return true;
}

Flow TriggIOStatement(Compiler& c, Identifier* trigger, AssignmentExpression* distance, int time, int end,
                      Identifier* signal, AssignmentExpression* value) {
  std::unique_ptr<Identifier> t(trigger), s(signal);
  const Args a{distance, value};
  return TriggIODispose(&c, t ? t->Value() : nullptr, a[0], s ? s->Value() : nullptr, a[1], time, end)
             ? Flow::kContinue
             : Flow::kEndLine;
}

Flow MotionSupStatement(Compiler& c, AssignmentExpression* level) {
  const Args a{level};
  if (!level) {
    c.SetPathCollisionDetectionEnableState(false);
    return Flow::kContinue;
  }
  if (!c.SystemPathCollisionDetectionEnable()) return Fail(c, "41090");
  if (!IsType(a[0], kTypeInt)) return Fail(c, "41091");
  const int32_t v = ValueOf<int32_t>(a[0]);
  if (v < 1 || v > 300) return Fail(c, "41092");
  c.SetPathCollisionDetectionEnableState(true);
  c.SetPathCollisionDetectionLevel(v);
  return Flow::kContinue;
}

Flow ConfLStatement(Compiler& c, bool on) {
  c.m_confCheck = on;
  return Flow::kContinue;
}

Flow AccSetStatement(Compiler& c, AssignmentExpression* acceleration, AssignmentExpression* ramp) {
  const Args a{acceleration, ramp};
  if (!IsType(a[0], kTypeInt) || !IsType(a[1], kTypeInt)) return Fail(c, "41047", "ACCSET");
  int32_t acc = ValueOf<int32_t>(a[0]);
  int32_t rmp = ValueOf<int32_t>(a[1]);
  if (acc < 1 || acc > 100 || rmp < 1 || rmp > 100) return Fail(c, "41088");
  acc = std::max(acc, kMinAccPercent);
  rmp = std::max(rmp, kMinAccPercent);
  if (MechanicalUnit* unit = c.GetMechanicalUnit()) unit->AccSet(acc, rmp);
  return Flow::kContinue;
}

// --- speed-following analog outputs ---------------------------------------------------------

bool StartSyncSewingDispose(Compiler* c, SymbolRecord* signal, SymbolRecord* p1, SymbolRecord* p2, SymbolRecord* p3,
                            SymbolRecord* p4, SymbolRecord* p5) {
  AOSignal* ao = BoundAnalog(*c, signal);
  std::vector<double> p;
  if (!ao || !Reals(*c, {p1, p2, p3, p4, p5}, p)) return false;
  if (p[0] < 0.0 || p[2] < 0.0 || p[4] < 0.0) {
    c->ReportError(kErrorRun, "42116", "");
    return false;
  }
  if (!(p[0] < p[2]) || !(p[1] < p[3])) {
    c->ReportError(kErrorRun, "42110", "");
    return false;
  }
  if (!(p[1] >= 0.0 && p[1] <= kMaxFollowOutput && p[3] >= 0.0 && p[3] <= kMaxFollowOutput)) {
    c->ReportError(kErrorRun, "42117", "");
    return false;
  }
  SewPara sew;
  for (int i = 0; i < 5; ++i) sew.values[i] = p[static_cast<std::size_t>(i)];
  loadSpeedParaFromFile(sew);
  // Machine speed [rev/min] times travel per revolution [mm] in metres per second.
  const double scale = p[4] / (kRpmToRevPerS * kMmPerM);
  AoCalcPara para;
  para.min_speed = p[0] * scale;
  para.min_output = p[1];
  para.max_speed = p[2] * scale;
  para.max_output = p[3];
  para.extra = 0.0;
  for (const VoltageRotateMatch& m : sew.table) para.table.push_back({m.speed * scale, m.output});
  return FollowSpeed(*c, *ao, para);
}

Flow StartSyncSewingStatement(Compiler& c, std::vector<AssignmentExpression*> values) {
  const Args a(values);
  if (c.m_recompiling) return Fail(c, "42106");
  return StartSyncSewingDispose(&c, a[0], a[1], a[2], a[3], a[4], a[5]) ? Flow::kContinue : Flow::kEndLine;
}

bool AoRefDispose(Compiler* c, SymbolRecord* signal, SymbolRecord* q1, SymbolRecord* q2, SymbolRecord* q3,
                  SymbolRecord* q4) {
  AOSignal* ao = BoundAnalog(*c, signal);
  std::vector<double> q;
  if (!ao || !Reals(*c, {q1, q2, q3, q4}, q)) return false;
  const double s1 = q[0] / kMmPerM, s2 = q[2] / kMmPerM;
  if (s1 < 0.0 || s2 < 0.0) {
    c->ReportError(kErrorRun, "42119", "");
    return false;
  }
  if (!(s1 < s2)) {
    c->ReportError(kErrorRun, "42110", "");
    return false;
  }
  if (!(q[1] >= 0.0 && q[1] <= kMaxFollowOutput && q[3] >= 0.0 && q[3] <= kMaxFollowOutput)) {
    c->ReportError(kErrorRun, "42117", "");
    return false;
  }
  AoCalcPara para;
  para.min_speed = s1;
  para.min_output = q[1];
  para.max_speed = s2;
  para.max_output = q[3];
  return FollowSpeed(*c, *ao, para);
}

Flow OpenRefAOStatement(Compiler& c, std::vector<AssignmentExpression*> values) {
  const Args a(values);
  if (c.m_recompiling) return Fail(c, "42106");
  return AoRefDispose(&c, a[0], a[1], a[2], a[3], a[4]) ? Flow::kContinue : Flow::kEndLine;
}

Flow StopFollowStatement(Compiler& c, AssignmentExpression* signal) {
  const Args a{signal};
  if (c.m_recompiling) return Flow::kEndLine;
  if (!IsType(a[0], kTypeAO)) return Fail(c, "42106");
  if (!SetFollow(ValueOf<AOSignal>(a[0]), false)) return Fail(c, "42109");
  return Flow::kContinue;
}

}  // namespace parser_actions
