// Rule actions of the position functions: Offs, RelTool, CalcRobT, CRobT, CJointT,
// CalcJoint and CalcJointWithEuler. They compute through the task's mechanical unit and
// yield the robot or joint target that the literal rules then finish and wrap.
//
// A position that cannot be read or computed is an error in every form: the line ends
// without a value, so that no default (zero) target ever reaches a motion statement. A
// service that returns without writing its result (a unit that does not provide it)
// counts as failed too: every result starts as "not a number" and is checked.

#include <cmath>
#include <limits>

#include "channel/robot/mechanical_unit.h"
#include "compiler/parser_actions_support.h"

namespace parser_actions {

namespace {

constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();

// The unit's current work object, when the program names none.
std::string WobjOrCurrent(Compiler& c, std::string* wobj) {
  std::unique_ptr<std::string> owned(wobj);
  if (owned) return *owned;
  MechanicalUnit* unit = c.GetMechanicalUnit();
  return unit ? unit->GetCurrentWobjName() : std::string();
}

Rob_Pos_Struct UnsetRobTarget() {
  Rob_Pos_Struct p;
  p.X = kUnset;
  return p;
}

bool Written(const Rob_Pos_Struct& p) { return !std::isnan(p.X); }

// The numbers of a displacement, converted to double ("41047" with their names).
bool Displacement(Compiler& c, const Args& a, std::size_t first, const std::vector<const char*>& names,
                  std::vector<double>& out) {
  out.assign(6, 0.0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!NumberArgument(c, a.Node(first + i), kTypeDouble, names[i], out[i])) return false;
  }
  return true;
}

}  // namespace

bool ReadCurrentPosition(Compiler& c, const std::string& tool, const std::string& wobj, Rob_Pos_Struct& out) {
  MechanicalUnit* unit = c.GetMechanicalUnit();
  Rob_Pos_Struct p = UnsetRobTarget();
  if (!unit || unit->GetCurPos(tool, wobj, p) == 0 || !Written(p)) {
    c.ReportError(kErrorRun, "41015", "");
    return false;
  }
  out = p;
  return true;
}

Flow OffsFunction(Compiler& c, AssignmentExpression* target, AssignmentExpression* dx, AssignmentExpression* dy,
                  AssignmentExpression* dz, Rob_Pos_Struct*& out) {
  const Args a{target, dx, dy, dz};
  if (!IsType(a[0], kTypeRobTarget)) return Fail(c, "41093");
  std::vector<double> d;
  if (!Displacement(c, a, 1, {"X", "y", "z"}, d)) return Flow::kEndLine;
  out = new Rob_Pos_Struct(ValueOf<Rob_Pos_Struct>(a[0]));
  out->X += d[0];
  out->Y += d[1];
  out->Z += d[2];
  return Flow::kContinue;
}

Flow RelToolFunction(Compiler& c, std::vector<AssignmentExpression*> values, Rob_Pos_Struct*& out) {
  const Args a(values);
  if (!IsType(a[0], kTypeRobTarget)) return Fail(c, "41093");
  std::vector<double> d;
  static const std::vector<const char*> kThree = {"X", "y", "z"};
  static const std::vector<const char*> kSix = {"X", "y", "z", "rX", "ry", "rz"};
  if (!Displacement(c, a, 1, a.size() > 4 ? kSix : kThree, d)) return Flow::kEndLine;
  MechanicalUnit* unit = c.GetMechanicalUnit();
  Rob_Pos_Struct p = UnsetRobTarget();
  if (!unit || unit->CalculateRelTool(ValueOf<Rob_Pos_Struct>(a[0]), d[0], d[1], d[2], d[3], d[4], d[5], p) != 0 ||
      !Written(p)) {
    return Fail(c, "41075", "CalculateRelTool计算错误");
  }
  out = new Rob_Pos_Struct(p);
  return Flow::kContinue;
}

Flow CalcRobTFunction(Compiler& c, AssignmentExpression* joints, std::string* tool, std::string* wobj,
                      Rob_Pos_Struct*& out) {
  const Args a{joints};
  std::unique_ptr<std::string> toolName(tool);
  const std::string wobjName = WobjOrCurrent(c, wobj);
  if (!IsType(a[0], kTypeJointTarget)) return Fail(c, "41094");
  MechanicalUnit* unit = c.GetMechanicalUnit();
  Rob_Pos_Struct p = UnsetRobTarget();
  if (!unit || unit->CalculateRoboTarget(ValueOf<Joint_Pos_Struct>(a[0]), *toolName, wobjName, p) != 0 ||
      !Written(p)) {
    return Fail(c, "41074", "正解失败");
  }
  out = new Rob_Pos_Struct(p);
  return Flow::kContinue;
}

Flow CRobTFunction(Compiler& c, std::string* tool, std::string* wobj, Rob_Pos_Struct*& out) {
  std::unique_ptr<std::string> toolName(tool);
  MechanicalUnit* unit = c.GetMechanicalUnit();
  const std::string toolText = toolName ? *toolName : (unit ? unit->GetCurrentToolName() : std::string());
  const std::string wobjText = WobjOrCurrent(c, wobj);
  Rob_Pos_Struct p;
  if (!ReadCurrentPosition(c, toolText, wobjText, p)) return Flow::kEndLine;
  out = new Rob_Pos_Struct(p);
  return Flow::kContinue;
}

Flow CJointTFunction(Compiler& c, Joint_Pos_Struct*& out) {
  MechanicalUnit* unit = c.GetMechanicalUnit();
  Joint_Pos_Struct j;
  j.J1 = kUnset;
  if (unit) unit->CJointT(j);
  if (std::isnan(j.J1)) return Fail(c, "41015");
  out = new Joint_Pos_Struct(j);
  return Flow::kContinue;
}

Flow CalcJointFunction(Compiler& c, AssignmentExpression* target, std::string* tool, std::string* wobj,
                       Joint_Pos_Struct*& out) {
  const Args a{target};
  std::unique_ptr<std::string> toolName(tool);
  const std::string wobjName = WobjOrCurrent(c, wobj);
  if (!IsType(a[0], kTypeRobTarget)) return Fail(c, "41093");
  MechanicalUnit* unit = c.GetMechanicalUnit();
  Joint_Pos_Struct j;
  if (!unit || unit->CalculateJointTarget(ValueOf<Rob_Pos_Struct>(a[0]), *toolName, wobjName, j) != 0) {
    return Fail(c, "41073", "逆解失败");
  }
  out = new Joint_Pos_Struct(j);
  return Flow::kContinue;
}

Flow CalcJointWithEulerFunction(Compiler& c, AssignmentExpression* target, AssignmentExpression* joints,
                                std::string* tool, std::string* wobj, PrimaryExpression*& out) {
  const Args a{target, joints};
  std::unique_ptr<std::string> toolName(tool), wobjName(wobj);
  if (!IsType(a[0], kTypeRobTarget)) return Fail(c, "41093");
  SymbolRecord* jt = a[1];
  if (!IsType(jt, kTypeJointTarget) || jt->m_storageType == kStorageConst || !MayWriteThrough(jt)) {
    return Fail(c, "41094");
  }
  if (!c.ExistTool(*toolName)) return Fail(c, "20095");
  if (!c.ExistWobj(*wobjName)) return Fail(c, "20096");
  MechanicalUnit* unit = c.GetMechanicalUnit();
  OutputWrites written{jt};
  const bool ok = unit && unit->CalculateJointTargetWithEuler(ValueOf<Rob_Pos_Struct>(a[0]), *toolName, *wobjName,
                                                              ValueOf<Joint_Pos_Struct>(jt)) == 0;
  if (!written.Done(c)) return Flow::kEndLine;
  return Yield(c, NewValue<bool>(kTypeBool, ok), out);
}

}  // namespace parser_actions
