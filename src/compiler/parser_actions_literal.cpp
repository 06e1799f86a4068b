// Rule actions of the literals of structured values: robot and joint targets, speeds,
// zones, tools, work objects, loads, poses and the force-control volumes and numbers.
// Elements are collected in the component records, checked ("41047" with the element's
// name when it is no number, the range codes for speeds and zones) and built into a
// value; a robot target, tool or work object starts from the compiler's current motion
// request.

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <kdl/frames.hpp>

#include "compiler/compiler.h"
#include "compiler/literal_ranges.h"
#include "compiler/literal_records.h"
#include "compiler/parser_actions.h"
#include "compiler/symbol_record_struct.h"
#include "compiler/symbol_table.h"
#include "model/quaternion.h"

// Stores one configuration element by its code. The value arrives as a double because ConfGroup
// collects all its elements in one vector of doubles; an int32 fits in a double exactly, and a
// fraction would be cut toward zero, so -1.7 gives -1. A code other than the four below changes
// nothing.
void CmpConfData::SetValue(int code, double v) {
  const int32_t i = static_cast<int32_t>(std::trunc(v));
  switch (code) {
    case 1: cf1 = i; break;
    case 4: cf4 = i; break;
    case 6: cf6 = i; break;
    case 9: cfx = i; break;
    default: break;
  }
}

namespace parser_actions {

namespace {

constexpr double kRadToDeg = 180.0 / 3.141592653589793;
// About 1e-12 below pi/2. EulerOf compares the middle angle with it, because at a right angle the
// matrix elements that normally give the other two angles are all close to zero.
constexpr double kHalfPiBound = 1.5707963267938965;

typedef std::vector<std::unique_ptr<AssignmentExpression>> Owned;

// Takes ownership of the raw expressions, so they are freed on every return path of the caller.
// Null entries are kept, which keeps each index in step with its element name.
Owned Own(std::initializer_list<AssignmentExpression*> values) {
  Owned out;
  for (AssignmentExpression* v : values) out.emplace_back(v);
  return out;
}

// The reals of `values`, each converted ("41047" with its name when it is no number).
bool Reals(Compiler& c, const Owned& values, const std::vector<const char*>& names, int type, std::vector<double>& out) {
  // Stops at the first element that fails, leaving `out` partly filled, so callers use it only
  // after true. On success it holds exactly one number per value, which the fixed index loops of
  // the callers rely on. A list of names that is too short reports the rest with an empty name.
  out.clear();
  for (std::size_t i = 0; i < values.size(); ++i) {
    double v = 0.0;
    if (!NumberArgument(c, values[i].get(), type, i < names.size() ? names[i] : "", v)) return false;
    out.push_back(v);
  }
  return true;
}

// Builds an unnamed record that the caller owns and copies the value into its storage. The cast is
// unchecked: T must be the structure that `type` stands for.
template <typename T>
SymbolRecord* Wrap(int type, const T& value) {
  SymbolRecord* r = new SymbolRecord(std::string(), type, 0, nullptr, 0);
  *static_cast<T*>(r->GetValue()) = value;
  return r;
}

// Euler angles [deg] of a quaternion by "EULER_SEQUENCE": 0 roll, pitch, yaw about the
// fixed axes; otherwise X, Y, Z about the moving axes. A missing setting counts as 0.
void EulerOf(double q1, double q2, double q3, double q4, double& rx, double& ry, double& rz) {
  int sequence = 0;
  // A missing table, or a variable that is not an int, leaves the sequence at 0.
  if (g_system_variable_table) {
    SymbolRecord* s = g_system_variable_table->GetMemberPtr("EULER_SEQUENCE");
    if (s && s->GetType() == kTypeInt && s->GetValue()) sequence = *static_cast<int32_t*>(s->GetValue());
  }
  const KDL::Rotation r = Model::Quaternion(q1, q2, q3, q4).ToRotation();
  double a = 0.0, b = 0.0, c = 0.0;
  if (sequence == 0) {
    r.GetRPY(a, b, c);
  } else {
    // For a rotation X, then Y, then Z about the moving axes, r(0,2) is sin b, and r(0,0) and
    // r(0,1) are cos b times cos c and minus cos b times sin c. The root is therefore |cos b|, and
    // b stays within -90 to 90 degrees.
    b = std::atan2(r(0, 2), std::sqrt(r(0, 0) * r(0, 0) + r(0, 1) * r(0, 1)));
    if (std::fabs(b) > kHalfPiBound) {
      a = 0.0;
      c = std::atan2(-r(1, 0), r(1, 1));
    } else {
      // Both arguments carry the same positive factor cos b, which atan2 cancels; the minus signs
      // undo those of the matrix elements.
      a = std::atan2(-r(1, 2), r(2, 2));
      c = std::atan2(-r(0, 1), r(0, 0));
    }
  }
  rx = a * kRadToDeg;
  ry = b * kRadToDeg;
  rz = c * kRadToDeg;
}

// Each position element the group gave replaces the field of the same name.
void ApplyGroup(const CmpPosData& g, double& x, double& y, double& z, double* euler, double& q1, double& q2,
                double& q3, double& q4) {
  // The position in this array is the element code passed to GetValue, so the order must not
  // change. Without `euler` the three angle slots are null and the loop skips them, for structures
  // that have no angles.
  double* const fields[10] = {&x, &y, &z, euler ? &euler[0] : nullptr, euler ? &euler[1] : nullptr,
                              euler ? &euler[2] : nullptr, &q1, &q2, &q3, &q4};
  for (int code = 0; code < 10; ++code) {
    const std::pair<bool, double> v = g.GetValue(code);
    // An element the group does not give keeps what the caller put in the field beforehand; that
    // is how literals inherit their starting values.
    if (v.first && fields[code]) *fields[code] = v.second;
  }
}

// ApplyGroup wants the angles as an array, so they go through a copy. Angles the group does not
// give come back unchanged.
void ApplyToFrame(const CmpPosData& g, CFrame& f) {
  double euler[3] = {f.a, f.b, f.c};
  ApplyGroup(g, f.x, f.y, f.z, euler, f.q1, f.q2, f.q3, f.q4);
  f.a = euler[0];
  f.b = euler[1];
  f.c = euler[2];
}

// The six external axes of a robot or joint target from an EJ group (consumed).
template <typename Target>
void SetExternalAxes(Target* target, CmpExPosData* axes) {
  // The group must not be null. Unlike ApplyGroup, this copies all six values without looking at
  // the given flag; codes 10 to 15 are those ExternalAxesGroup fills.
  std::unique_ptr<CmpExPosData> owned(axes);
  double* const fields[6] = {&target->E1J, &target->E2J, &target->E3J, &target->E4J, &target->E5J, &target->E6J};
  for (int i = 0; i < 6; ++i) *fields[i] = owned->GetValue(10 + i).second;
}

}  // namespace

// `out` is set only on success and then belongs to the caller; the expressions are consumed either
// way.
Flow PositionGroup(Compiler& c, AssignmentExpression* x, AssignmentExpression* y, AssignmentExpression* z,
                   CmpPosData*& out) {
  const Owned values = Own({x, y, z});
  std::vector<double> v;
  if (!Reals(c, values, {"X", "Y", "Z"}, kTypeDouble, v)) return Flow::kEndLine;
  out = new CmpPosData();
  out->SetValue(CmpPosData::X, v[0]).SetValue(CmpPosData::Y, v[1]).SetValue(CmpPosData::Z, v[2]);
  return Flow::kContinue;
}

// Continues the group passed in, or starts a new one when it is null. The group is consumed even
// on failure, so the caller may go on only with `out`.
Flow QuaternionGroup(Compiler& c, CmpPosData* group, AssignmentExpression* q1, AssignmentExpression* q2,
                     AssignmentExpression* q3, AssignmentExpression* q4, CmpPosData*& out) {
  std::unique_ptr<CmpPosData> g(group ? group : new CmpPosData());
  const Owned values = Own({q1, q2, q3, q4});
  std::vector<double> v;
  if (!Reals(c, values, {"Q1", "Q2", "Q3", "Q4"}, kTypeDouble, v)) return Flow::kEndLine;
  g->SetValue(CmpPosData::Q1, v[0]).SetValue(CmpPosData::Q2, v[1]).SetValue(CmpPosData::Q3, v[2]).SetValue(CmpPosData::Q4, v[3]);
  double rx = 0.0, ry = 0.0, rz = 0.0;
  EulerOf(v[0], v[1], v[2], v[3], rx, ry, rz);
  // The angles are stored along with the quaternion they come from. Otherwise a target that starts
  // from the motion request would combine the new quaternion with the request's old angles.
  g->SetValue(CmpPosData::A, rx).SetValue(CmpPosData::B, ry).SetValue(CmpPosData::C, rz);
  out = g.release();
  return Flow::kContinue;
}

// Consumes the group. With a null group `pos` stays as its constructor leaves it.
CmpWobjFrameData* WobjFrame(CmpPosData* group) {
  std::unique_ptr<CmpPosData> g(group);
  CmpWobjFrameData* f = new CmpWobjFrameData();
  if (g) f->pos = *g;
  return f;
}

// Changes the frame in place, and it stays the caller's on success. On failure the frame is
// deleted here, so the caller must drop its pointer. Only an int is accepted; a real is not
// converted.
Flow WobjBench(Compiler& c, CmpWobjFrameData* frame, AssignmentExpression* bench) {
  std::unique_ptr<AssignmentExpression> owned(bench);
  const SymbolRecord* v = owned ? owned->Value() : nullptr;
  if (!v || v->GetType() != kTypeInt) {
    delete frame;
    c.ReportError(kErrorRun, "41047", "WBID");
    return Flow::kEndLine;
  }
  frame->wbId = *static_cast<int32_t*>(v->GetValue());
  return Flow::kContinue;
}

Flow ExternalAxesGroup(Compiler& c, std::initializer_list<AssignmentExpression*> values, CmpExPosData*& out) {
  const Owned owned = Own(values);
  std::vector<double> v;
  if (!Reals(c, owned, {"EJ1", "EJ2", "EJ3", "EJ4", "EJ5", "EJ6"}, kTypeDouble, v)) return Flow::kEndLine;
  out = new CmpExPosData();
  // EJ1 gets code 10 and EJ6 code 15, the codes SetExternalAxes reads. Exactly six values are
  // expected.
  for (int i = 0; i < 6; ++i) out->SetValue(10 + i, v[static_cast<std::size_t>(i)]);
  return Flow::kContinue;
}

Flow JointValues(Compiler& c, std::initializer_list<AssignmentExpression*> values, CmpMovData*& out) {
  const Owned owned = Own(values);
  std::vector<double> v;
  if (!Reals(c, owned, {"J1", "J2", "J3", "J4", "J5", "J6"}, kTypeDouble, v)) return Flow::kEndLine;
  out = new CmpMovData();
  // J1 gets code 16 and J6 code 21, so J3 is 18; JointTarget reads the same codes.
  for (int i = 0; i < 6; ++i) out->SetValue(16 + i, v[static_cast<std::size_t>(i)]);
  return Flow::kContinue;
}

Flow ConfGroup(Compiler& c, std::initializer_list<AssignmentExpression*> values, CmpConfData*& out) {
  const Owned owned = Own(values);
  std::vector<double> v;
  if (!Reals(c, owned, {"CF1", "CF4", "CF6", "CFx"}, kTypeInt, v)) return Flow::kEndLine;
  out = new CmpConfData();
  // The codes follow the numbers in the element names, with 9 for CFx, and must match the cases in
  // CmpConfData::SetValue.
  const int codes[4] = {1, 4, 6, 9};
  for (int i = 0; i < 4; ++i) out->SetValue(codes[i], v[static_cast<std::size_t>(i)]);
  return Flow::kContinue;
}

Flow SpeedValues(Compiler& c, std::initializer_list<AssignmentExpression*> values, CmpVelocityData*& out) {
  const Owned owned = Own(values);
  // This order ties each value to its name, its range check and its code: PER is 23 and EXJ_R is
  // 27, as SpeedLiteral reads them.
  static const std::vector<const char*> kNames = {"PER", "TCP", "ORI", "EXJ_L", "EXJ_R"};
  std::vector<double> v;
  if (!Reals(c, owned, kNames, kTypeDouble, v)) return Flow::kEndLine;
  // Ranges are checked only after all five have converted, so a TCP that is no number is reported
  // before a PER that is out of range.
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (const char* code = literal_ranges::ElementOutOfRange(c, kTypeSpeed, kNames[i], v[i])) {
      c.ReportError(kErrorRun, code, "");
      return Flow::kEndLine;
    }
  }
  out = new CmpVelocityData();
  for (int i = 0; i < 5; ++i) out->SetValue(23 + i, v[static_cast<std::size_t>(i)]);
  return Flow::kContinue;
}

Flow ZoneValues(Compiler& c, AssignmentExpression* jdis, AssignmentExpression* pdis, CmpSlipData*& out) {
  std::unique_ptr<AssignmentExpression> a(jdis), b(pdis);
  // Each element is checked for its type, then for its range, JDIS first.
  double elements[2] = {0.0, 0.0};
  AssignmentExpression* const given[2] = {a.get(), b.get()};
  const char* const names[2] = {"JDIS", "PDIS"};
  for (int i = 0; i < 2; ++i) {
    if (!NumberArgument(c, given[i], kTypeDouble, names[i], elements[i])) return Flow::kEndLine;
    if (const char* code = literal_ranges::ElementOutOfRange(c, kTypeZone, names[i], elements[i])) {
      c.ReportError(kErrorRun, code, "");
      return Flow::kEndLine;
    }
  }
  out = new CmpSlipData();
  // The codes run opposite to the arguments: 28 is PDIS, the second element, and 29 is JDIS, the
  // first.
  out->SetValue(28, elements[1]).SetValue(29, elements[0]);
  return Flow::kContinue;
}

// Fills the target from the current motion request and then lays the group over it: a group with
// only X, Y and Z keeps the request's orientation. The group is consumed and must not be null; the
// caller owns the result.
Rob_Pos_Struct* RobTarget(Compiler& c, CmpPosData* group) {
  std::unique_ptr<CmpPosData> g(group);
  const RobInfo& request = c.m_motionInfo;
  Rob_Pos_Struct* p = new Rob_Pos_Struct();
  p->X = request.m_target.x;
  p->Y = request.m_target.y;
  p->Z = request.m_target.z;
  p->A = request.m_target.a;
  p->B = request.m_target.b;
  p->C = request.m_target.c;
  p->Q1 = request.m_target.q1;
  p->Q2 = request.m_target.q2;
  p->Q3 = request.m_target.q3;
  p->Q4 = request.m_target.q4;
  // The configuration is the request's until RobTargetConf replaces it.
  p->CFG = request.m_conf;
  double euler[3] = {p->A, p->B, p->C};
  ApplyGroup(*g, p->X, p->Y, p->Z, euler, p->Q1, p->Q2, p->Q3, p->Q4);
  p->A = euler[0];
  p->B = euler[1];
  p->C = euler[2];
  return p;
}

void RobTargetExternalAxes(Rob_Pos_Struct* target, CmpExPosData* axes) { SetExternalAxes(target, axes); }

// Replaces all four configuration numbers and consumes `conf`, which must not be null; the target
// remains the caller's.
void RobTargetConf(Rob_Pos_Struct* target, CmpConfData* conf) {
  std::unique_ptr<CmpConfData> owned(conf);
  target->CFG.cf1 = owned->cf1;
  target->CFG.cf4 = owned->cf4;
  target->CFG.cf6 = owned->cf6;
  target->CFG.cfx = owned->cfx;
}

// Either group may be null, and its fields then stay as constructed. Nothing is taken from the
// motion request here.
Joint_Pos_Struct* JointTarget(CmpMovData* joints, CmpExPosData* axes) {
  std::unique_ptr<CmpMovData> j(joints);
  Joint_Pos_Struct* t = new Joint_Pos_Struct();
  if (j) {
    double* const fields[6] = {&t->J1, &t->J2, &t->J3, &t->J4, &t->J5, &t->J6};
    for (int i = 0; i < 6; ++i) *fields[i] = j->GetValue(16 + i).second;
  }
  if (axes) JointTargetExternalAxes(t, axes);
  return t;
}

void JointTargetExternalAxes(Joint_Pos_Struct* target, CmpExPosData* axes) { SetExternalAxes(target, axes); }

SymbolRecord* SpeedLiteral(CmpVelocityData* speed) {
  std::unique_ptr<CmpVelocityData> s(speed);
  Velocity_Struct v;
  v.PER = s->GetValue(23).second;
  v.TCP = s->GetValue(24).second;
  v.ORI = s->GetValue(25).second;
  v.EXJ_L = s->GetValue(26).second;
  v.EXJ_R = s->GetValue(27).second;
  return Wrap(kTypeSpeed, v);
}

SymbolRecord* ZoneLiteral(CmpSlipData* zone) {
  std::unique_ptr<CmpSlipData> z(zone);
  Slip_Struct s;
  s.PDIS = z->GetValue(28).second;
  s.JDIS = z->GetValue(29).second;
  return Wrap(kTypeZone, s);
}

SymbolRecord* WobjLiteral(Compiler& c, CmpWobjFrameData* frame) {
  std::unique_ptr<CmpWobjFrameData> f(frame);
  Wobj w;
  // A copy, so that the literal never changes the request's own pose. The pose carries over, but
  // its id is set to 0.
  CFrame start = c.m_motionInfo.m_wobjPose;
  start.id = 0;
  w.frame = start;
  ApplyToFrame(f->pos, w.frame);
  w.wb_id = f->wbId;
  return Wrap(kTypeWobj, w);
}

// Works as WobjLiteral does, from the request's tool pose. The group is consumed and must not be
// null.
SymbolRecord* ToolLiteral(Compiler& c, CmpPosData* group) {
  std::unique_ptr<CmpPosData> g(group);
  Tool t;
  CFrame start = c.m_motionInfo.m_toolPose;
  start.id = 0;
  t.frame = start;
  ApplyToFrame(*g, t.frame);
  return Wrap(kTypeTool, t);
}

Flow LoadLiteral(Compiler& c, AssignmentExpression* mass, CmpPosData* group, AssignmentExpression* ix,
                 AssignmentExpression* iy, AssignmentExpression* iz, SymbolRecord*& out) {
  std::unique_ptr<CmpPosData> g(group);
  const Owned values = Own({mass, ix, iy, iz});
  std::vector<double> v;
  // The names are empty, so a failing element is reported without one. The order is mass, then the
  // three inertias; the group is freed on this path too.
  if (!Reals(c, values, {"", "", "", ""}, kTypeDouble, v)) return Flow::kEndLine;
  LoadData l;
  l.MASS = v[0];
  l.IX = v[1];
  l.IY = v[2];
  l.IZ = v[3];
  // The group's position is the centre of gravity. A load has no angle fields, hence the null.
  ApplyGroup(*g, l.COGX, l.COGY, l.COGZ, nullptr, l.Q1, l.Q2, l.Q3, l.Q4);
  out = Wrap(kTypeLoad, l);
  return Flow::kContinue;
}

Flow RealsLiteral(Compiler& c, int type, std::initializer_list<AssignmentExpression*> values, SymbolRecord*& out) {
  const Owned owned = Own(values);
  std::vector<double> v;
  if (!Reals(c, owned, {}, kTypeDouble, v)) return Flow::kEndLine;
  // The copy below takes its length from the values, not from the type: six doubles write 48
  // bytes. The structure behind `type` must therefore hold at least as many doubles as the rule
  // passes.
  out = new SymbolRecord(std::string(), type, 0, nullptr, 0);
  // The force-control values are plain doubles in the order written.
  std::memcpy(out->GetValue(), v.data(), v.size() * sizeof(double));
  return Flow::kContinue;
}

// Does not start from the motion request: elements the group lacks keep the values of a new Pose.
// Euler angles in the group are ignored, since only the quaternion has fields here.
SymbolRecord* PoseLiteral(CmpPosData* group) {
  std::unique_ptr<CmpPosData> g(group);
  Pose p;
  ApplyGroup(*g, p.X, p.Y, p.Z, nullptr, p.Q1, p.Q2, p.Q3, p.Q4);
  return Wrap(kTypePose, p);
}

// Copies the target into a record and frees it, so external axes and configuration must be set
// before this call.
SymbolRecord* WrapRobTarget(Rob_Pos_Struct* target) {
  std::unique_ptr<Rob_Pos_Struct> t(target);
  return Wrap(kTypeRobTarget, *t);
}

// Consumes the target as WrapRobTarget does; its external axes must be in place by then.
SymbolRecord* WrapJointTarget(Joint_Pos_Struct* target) {
  std::unique_ptr<Joint_Pos_Struct> t(target);
  return Wrap(kTypeJointTarget, *t);
}

}  // namespace parser_actions
