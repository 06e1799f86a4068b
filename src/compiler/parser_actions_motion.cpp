// Rule actions of the motion statements (MoveJ, MoveAbsJ, MoveL, MoveC, MoveT, the
// trigger motions and SearchL), their trailing items (work object, Dura, CA) and the
// path-control statements. They move nothing: each fills the compiler's motion request,
// sets its kind and marks it pending; program execution acts on it after the line.
//
// Each statement sets the kind and the pending mark first, then checks its arguments in
// order and writes the request only when every check passed.

#include "compiler/parser_actions_support.h"
#include "compiler/symbol_table.h"
#include "compiler/system_symbol_manager.h"
#include "model/rob_dimensions.h"

namespace parser_actions {

namespace {

constexpr double kSearchStopMaxTcp = 100.0;   // [mm/s] with \Stop
constexpr double kSearchQStopMaxTcp = 150.0;  // [mm/s] with \QStop
constexpr int kFlankModes = 5;

struct KindInfo {
  int32_t request;
  const char* targetText;   // "41047" argument of a target of the wrong type
  const char* triggerText;  // "42201" argument
};

KindInfo Info(MotionKind kind) {
  switch (kind) {
    case MotionKind::kMoveJ: return {kRequestMoveJ, "rob_pos_struct", ""};
    case MotionKind::kTriggJ: return {kRequestMoveJ, "rob_pos_struct", "speed_struct"};
    case MotionKind::kMoveAbsJ: return {kRequestMoveAbsJ, "MOVEABSJ", ""};
    case MotionKind::kMoveL: return {kRequestMoveL, "MOVEL", ""};
    case MotionKind::kTriggL: return {kRequestMoveL, "MOVEL", ""};
    case MotionKind::kMoveC: return {kRequestMoveC, "MOVEC", ""};
    case MotionKind::kTriggC: return {kRequestMoveC, "MOVEC", "speed_struct"};
    case MotionKind::kMoveT:
    default: return {kRequestMoveT, "MOVET", ""};
  }
}

bool IsTrigger(MotionKind k) { return k == MotionKind::kTriggJ || k == MotionKind::kTriggL || k == MotionKind::kTriggC; }
bool IsCircle(MotionKind k) { return k == MotionKind::kMoveC || k == MotionKind::kTriggC; }

// A robot target into the request's layout (position, orientation, configuration,
// external axes).
void CopyTarget(const Rob_Pos_Struct& p, CFrame& frame, Model::ConfData& conf, double* ext) {
  frame.x = p.X;
  frame.y = p.Y;
  frame.z = p.Z;
  frame.a = p.A;
  frame.b = p.B;
  frame.c = p.C;
  frame.q1 = p.Q1;
  frame.q2 = p.Q2;
  frame.q3 = p.Q3;
  frame.q4 = p.Q4;
  conf = p.CFG;
  const double* e = &p.E1J;
  for (int i = 0; i < 6; ++i) ext[i] = e[i];
}

// Speed, zone, tool and the default work object, as every motion statement sets them.
void SetSpeedToolWobj(Compiler& c, const Velocity_Struct& v, const std::string& tool) {
  RobInfo& r = c.m_motionInfo;
  r.m_speed[0] = v.PER;
  r.m_speed[1] = v.TCP;
  r.m_speed[2] = v.ORI;
  r.m_speed[3] = v.EXJ_R;
  r.m_speed[4] = v.EXJ_L;
  r.m_toolName = tool;
  r.m_wobjName = c.GetDefaultWobjName();
}

void SetZone(RobInfo& r, double distance, double percentage) {
  r.m_zone[0] = distance;
  r.m_zone[1] = percentage;
}

void MarkPending(Compiler& c, int32_t kind) {
  c.m_motionInfo.m_type = kind;
  c.m_motionInfo.m_pending = 1;
}

// The shared record of the variable that `ref` refers to as a whole; empty when `ref`
// is no such reference (a computed value, an element or a member).
boost::shared_ptr<SymbolRecord> SharedVariable(Compiler& c, const SymbolRecord& ref) {
  if (!ref.m_isReference || !ref.GetValue()) return boost::shared_ptr<SymbolRecord>();
  const std::string& name = ref.GetName();
  SymbolTable* tables[] = {c.RoutineSymbolTab(), c.LocalSymbolTab(), c.TaskSymbolTab(), c.GlobalSymbolTab(),
                           g_system_variable_table};
  for (SymbolTable* t : tables) {
    if (!t) continue;
    boost::shared_ptr<SymbolRecord> p = t->GetMemberPtrByName(name);
    if (p && p->GetValue() == ref.GetValue()) return p;
  }
  SystemSymbolManager* symbols = SystemSymbolManager::Instance();
  for (boost::shared_ptr<SymbolRecord> p : {symbols->GetSignalVariableByName(name), symbols->GetPalletAuxPointVariable(name),
                                            symbols->GetMaterialPalletAuxPointVariable(name)}) {
    if (p && p->GetValue() == ref.GetValue()) return p;
  }
  return boost::shared_ptr<SymbolRecord>();
}

}  // namespace

Flow MotionStatement(Compiler& c, MotionKind kind, std::vector<AssignmentExpression*> values, Identifier* trigger,
                     std::string* tool) {
  // values: [circle or middle point,] target, [R, A,] speed, zone
  const Args a(values);
  std::unique_ptr<Identifier> triggerNode(trigger);
  std::unique_ptr<std::string> toolName(tool);
  const KindInfo info = Info(kind);
  MarkPending(c, info.request);

  std::size_t i = 0;
  const SymbolRecord* aux = nullptr;
  if (IsCircle(kind) || kind == MotionKind::kMoveT) {
    aux = a[i++];
    if (!IsType(aux, kTypeRobTarget)) return Fail(c, "41047", info.targetText);
  }
  const SymbolRecord* target = a[i++];
  const int targetType = kind == MotionKind::kMoveAbsJ ? kTypeJointTarget : kTypeRobTarget;
  if (!IsType(target, targetType)) return Fail(c, "41047", info.targetText);
  double trochoid[2] = {0.0, 0.0};
  if (kind == MotionKind::kMoveT) {
    for (double& v : trochoid) {
      if (!ConvertedReal(a[i++], v)) return Fail(c, "41047", "MOVET");
    }
  }
  const SymbolRecord* speed = a[i++];
  const SymbolRecord* zone = a[i++];
  const char* speedText = kind == MotionKind::kMoveT ? "MOVET" : "speed_struct";
  const char* zoneText = kind == MotionKind::kMoveT ? "MOVET" : "zone_struct";
  if (!IsType(speed, kTypeSpeed)) return Fail(c, "41047", speedText);
  const SymbolRecord* triggerValue = triggerNode ? triggerNode->Value() : nullptr;
  if (IsTrigger(kind) && (!IsType(triggerValue, kTypeTriggData) || !ValueOf<TriggData>(triggerValue).m_defined)) {
    return Fail(c, "42201", info.triggerText);
  }
  if (!IsType(zone, kTypeZone)) return Fail(c, "41047", zoneText);

  RobInfo& r = c.m_motionInfo;
  if (aux) CopyTarget(ValueOf<Rob_Pos_Struct>(aux), r.m_auxPoint, r.m_auxConf, r.m_auxExtAxes);
  if (kind == MotionKind::kMoveAbsJ) {
    const Joint_Pos_Struct& j = ValueOf<Joint_Pos_Struct>(target);
    const double* src = &j.J1;
    for (int k = 0; k < 12; ++k) r.m_jointTarget[k] = src[k];
  } else {
    CopyTarget(ValueOf<Rob_Pos_Struct>(target), r.m_target, r.m_conf, r.m_extAxes);
  }
  if (kind == MotionKind::kMoveT) {
    r.m_trochoidR = trochoid[0];
    r.m_trochoidA = trochoid[1];
  }
  SetSpeedToolWobj(c, ValueOf<Velocity_Struct>(speed), *toolName);
  if (kind == MotionKind::kMoveJ) r.m_triggData.reset();
  if (IsTrigger(kind)) {
    if (c.m_recompiling) {
      r.m_triggData.reset();
    } else if (r.m_triggData) {
      Warn(c, "42208");  // the earlier trigger stays; the motion goes on
    } else {
      r.m_triggData.reset(new TriggData(ValueOf<TriggData>(triggerValue)));
    }
  }
  const Slip_Struct& z = ValueOf<Slip_Struct>(zone);
  SetZone(r, z.JDIS, z.PDIS);
  return Flow::kContinue;
}

Flow SearchLStatement(Compiler& c, int stopMode, AssignmentExpression* signal, AssignmentExpression* flank,
                      AssignmentExpression* searchPoint, AssignmentExpression* toPoint, AssignmentExpression* speed,
                      std::string* tool) {
  const Args a{signal, flank, searchPoint, toPoint, speed};
  std::unique_ptr<std::string> toolName(tool);
  MarkPending(c, kRequestSearchL);
  const int robotType = RobotTypeOf(c);

  // The supervision is installed later on the signal variable itself, which the I/O
  // registry watches: the request holds that variable.
  const SymbolRecord* sig = a[0];
  boost::shared_ptr<SymbolRecord> signalVariable = sig ? SharedVariable(c, *sig) : boost::shared_ptr<SymbolRecord>();
  if (!IsType(sig, kTypeDI) || !signalVariable) return Fail(c, "42231");
  const SignalT<int>& s = ValueOf<SignalT<int>>(sig);
  if (s.m_systemInput || !s.m_bound) return Fail(c, "42231");
  if (flank && !IsType(a[1], kTypeInt)) return Fail(c, "41030", "SearchL");
  const SymbolRecord* sp = a[2];
  const SymbolRecord* tp = a[3];
  const SymbolRecord* v = a[4];
  if (!IsType(sp, kTypeRobTarget) || !IsType(tp, kTypeRobTarget) || !IsType(v, kTypeSpeed)) {
    return Fail(c, "41047", "speed_struct");
  }
  const double tcp = ValueOf<Velocity_Struct>(v).TCP;
  if ((stopMode == kSearchStop && tcp > kSearchStopMaxTcp) || (stopMode == kSearchQStop && tcp > kSearchQStopMaxTcp)) {
    return Fail(c, "42232", "speed_struct");
  }
  // The search writes its point later, from program execution: the point must be a
  // variable the program may write, held here so that it outlives this line.
  boost::shared_ptr<SymbolRecord> point = SharedVariable(c, *sp);
  if (sp->m_storageType == kStorageConst || !point || !expr_values::WritableByProgram(*sp)) {
    return Fail(c, "41047", "rob_pos_struct");
  }

  RobInfo& r = c.m_motionInfo;
  r.m_searchSignal = signalVariable;
  r.m_searchTarget = point;
  r.m_searchStopMode = stopMode;
  const int32_t mode = flank ? ValueOf<int32_t>(a[1]) : 0;
  r.m_searchFlankMode = mode >= 0 && mode < kFlankModes ? mode : 0;
  CopyTarget(ValueOf<Rob_Pos_Struct>(tp), r.m_target, r.m_conf, r.m_extAxes);
  if (robotType == Model::MECH_UNIT_TQ) r.m_extAxes[4] = r.m_extAxes[5] = 0.0;
  SetSpeedToolWobj(c, ValueOf<Velocity_Struct>(v), *toolName);
  SetZone(r, 0.0, 0.0);
  return Flow::kContinue;
}

Flow MotionWobjItem(Compiler& c, std::string* wobj, bool endsLine) {
  std::unique_ptr<std::string> name(wobj);
  c.m_motionInfo.m_wobjName = *name;
  return endsLine ? Flow::kEndLine : Flow::kContinue;
}

Flow MotionDuraItem(Compiler& c, AssignmentExpression* duration) {
  const Args a{duration};
  double ignored = 0.0;
  return NumberArgument(c, a.Node(0), kTypeDouble, "DURA", ignored) ? Flow::kContinue : Flow::kEndLine;
}

Flow MotionCircleAngleItem(Compiler& c, AssignmentExpression* angle) {
  const Args a{angle};
  double v = 0.0;
  if (!NumberArgument(c, a.Node(0), kTypeDouble, "CA", v)) return Flow::kEndLine;
  c.m_motionInfo.m_circleAngle = v;
  c.m_motionInfo.m_circleAngleFlag = true;
  return Flow::kContinue;
}

Flow RequestStatement(Compiler& c, int32_t kind) {
  MarkPending(c, kind);
  return Flow::kContinue;
}

}  // namespace parser_actions
