// Rule actions of the orientation and pose functions (EulerToQuaternion,
// QuaternionToEuler, PoseMult, PoseInv) and of the functions that build and change
// motion values: the array conversions DoubleToRobTarget, DoubleToJntTarget,
// DoubleToSpeed and DoubleToZone, UpdateRobTarget, UpdateJntTarget, the first external
// axis (Get/SetJointEJ, Get/SetRobEJ) and UpdateToolMsg.
//
// Output arguments and targets changed in place are written like an assignment writes:
// a constant or a variable programs may not write is refused ("41003"), so is a NaN or
// an infinity into a taught tool or work object, which is stored as its assignment
// stores it; a PERS variable keeps its literal's ranges and is handed to the
// process-wide PERS table.

#include <cmath>
#include <mutex>

#include <glog/logging.h>
#include <kdl/frames.hpp>

#include "channel/robot/robot.h"
#include "compiler/parser_actions_support.h"
#include "compiler/parser_value_conversions.h"
#include "compiler/system_symbol_manager.h"
#include "database/logic/tool_manager.h"
#include "model/quaternion.h"

namespace parser_actions {

namespace {

constexpr double kDegToRad = 3.141592653589793 / 180.0;
constexpr double kRadToDeg = 180.0 / 3.141592653589793;
constexpr double kUnitTolerance = 0.01;  // |1 - |q|^2| of a unit quaternion

// |1 - (q1^2 + q2^2 + q3^2 + q4^2)| within the tolerance (false for NaN).
bool UnitQuaternion(double q1, double q2, double q3, double q4) {
  return std::fabs(1.0 - (q1 * q1 + q2 * q2 + q3 * q3 + q4 * q4)) <= kUnitTolerance;
}

// Writable double output arguments.
bool RealOutputs(const Args& a, std::size_t first, std::size_t count) {
  for (std::size_t i = first; i < first + count; ++i) {
    if (!IsType(a[i], kTypeDouble)) return false;
  }
  return true;
}

bool WritableOutputs(const Args& a, std::size_t first, std::size_t count) {
  for (std::size_t i = first; i < first + count; ++i) {
    if (!MayWriteThrough(a[i])) return false;
  }
  return true;
}

KDL::Frame FrameOf(const Pose& p) {
  return KDL::Frame(Model::Quaternion(p.Q1, p.Q2, p.Q3, p.Q4).ToRotation(), KDL::Vector(p.X, p.Y, p.Z));
}

// An int, double or bool argument; a bool leaves the element as it is.
void StoreNumber(const SymbolRecord* r, double& element) {
  if (IsType(r, kTypeInt)) element = ValueOf<int32_t>(r);
  if (IsType(r, kTypeDouble)) element = ValueOf<double>(r);
}

bool NumberOrBool(const SymbolRecord* r) {
  return IsType(r, kTypeInt) || IsType(r, kTypeDouble) || IsType(r, kTypeBool);
}

// --- array conversions ---

struct ArrayConversion {
  int element;          // value type of the result's elements
  int k;                // reals per value
  const char* text;     // argument text of the three-argument form
  const char* oneText;  // of the one-argument form
  int endLimit;         // largest End of the three-argument form
  int countLimit;       // largest element count of the one-argument form; 0: none
};

const ArrayConversion& Conversion(ArrayValueKind kind) {
  static const ArrayConversion kTable[] = {
      {kTypeRobTarget, 17, "DoubleToRobtarget", "DoubleToRobtarget-default", 10001, 0},
      {kTypeJointTarget, 12, "DoubleToJnttarget", "DoubleToJnttarget-default", 1001, 0},
      {kTypeSpeed, 5, "DoubleToSpeed", "DoubleToSpeed", 1000, 1000},
      {kTypeZone, 2, "DoubleToZone", "DoubleToZone", 1000, 1000},
  };
  return kTable[static_cast<int>(kind)];
}

// One value from its k reals.
void BuildValue(int element, const double* r, void* out) {
  switch (element) {
    case kTypeRobTarget: {
      Rob_Pos_Struct& p = *static_cast<Rob_Pos_Struct*>(out);
      p.X = r[0], p.Y = r[1], p.Z = r[2];
      p.Q1 = r[3], p.Q2 = r[4], p.Q3 = r[5], p.Q4 = r[6];
      p.CFG.cf1 = static_cast<int32_t>(std::trunc(r[7]));
      p.CFG.cf4 = static_cast<int32_t>(std::trunc(r[8]));
      p.CFG.cf6 = static_cast<int32_t>(std::trunc(r[9]));
      p.CFG.cfx = static_cast<int32_t>(std::trunc(r[10]));
      double* e = &p.E1J;
      for (int i = 0; i < 6; ++i) e[i] = r[11 + i];
      break;
    }
    case kTypeJointTarget: {
      double* j = &static_cast<Joint_Pos_Struct*>(out)->J1;
      for (int i = 0; i < 12; ++i) j[i] = r[i];
      break;
    }
    case kTypeSpeed: {
      Velocity_Struct& v = *static_cast<Velocity_Struct*>(out);
      v.PER = r[0], v.TCP = r[1], v.ORI = r[2], v.EXJ_L = r[3], v.EXJ_R = r[4];
      break;
    }
    default: {
      Slip_Struct& z = *static_cast<Slip_Struct*>(out);
      z.PDIS = r[0], z.JDIS = r[1];
      break;
    }
  }
}

}  // namespace

// --- orientation and poses -----------------------------------------------------------------

Flow EulerToQuaternionFunction(Compiler& c, std::vector<AssignmentExpression*> values, PrimaryExpression*& out) {
  const Args a(values);  // Seq, A1..A3, Q1..Q4
  static const char* const kName = "EulerToQuaternion";
  double angle[3];
  for (int i = 0; i < 3; ++i) {
    if (!ConvertedReal(a[static_cast<std::size_t>(1 + i)], angle[i])) return Fail(c, "41030", kName);
  }
  if (!RealOutputs(a, 4, 4) || !IsType(a[0], kTypeInt)) return Fail(c, "41030", kName);
  if (!WritableOutputs(a, 4, 4)) return Fail(c, "41003", kName);
  const double a1 = angle[0] * kDegToRad, a2 = angle[1] * kDegToRad, a3 = angle[2] * kDegToRad;
  KDL::Rotation r;
  switch (ValueOf<int32_t>(a[0])) {
    case 0: r = KDL::Rotation::RPY(a1, a2, a3); break;
    case 1: r = KDL::Rotation::RotX(a3) * KDL::Rotation::RotY(a2) * KDL::Rotation::RotZ(a1); break;
    default: return Fail(c, "43208", kName);
  }
  const Model::Quaternion q(r);
  const double quaternion[4] = {q.m_w, q.m_v.x(), q.m_v.y(), q.m_v.z()};
  OutputWrites written(a, 4, 4);
  if (!written.WriteReals(c, quaternion)) return Flow::kEndLine;
  return Yield(c, NewValue<int32_t>(kTypeInt, 0), out);
}

Flow QuaternionToEulerFunction(Compiler& c, std::vector<AssignmentExpression*> values, PrimaryExpression*& out) {
  const Args a(values);  // Seq, Q1..Q4, A1..A3
  static const char* const kName = "QuaternionToEuler";
  double q[4];
  for (int i = 0; i < 4; ++i) {
    if (!ConvertedReal(a[static_cast<std::size_t>(1 + i)], q[i])) return Fail(c, "41030", kName);
  }
  if (!RealOutputs(a, 5, 3) || !IsType(a[0], kTypeInt)) return Fail(c, "41030", kName);
  if (!WritableOutputs(a, 5, 3)) return Fail(c, "41003", kName);
  if (!UnitQuaternion(q[0], q[1], q[2], q[3])) return Yield(c, NewValue<int32_t>(kTypeInt, 1), out);
  const KDL::Rotation r = Model::Quaternion(q[0], q[1], q[2], q[3]).ToRotation();
  double e[3];
  switch (ValueOf<int32_t>(a[0])) {
    case 0: r.GetRPY(e[0], e[1], e[2]); break;
    case 1: GetYPR(r, e[0], e[1], e[2]); break;
    default: return Fail(c, "43160", kName);
  }
  for (double& angle : e) angle *= kRadToDeg;
  OutputWrites written(a, 5, 3);
  if (!written.WriteReals(c, e)) return Flow::kEndLine;
  return Yield(c, NewValue<int32_t>(kTypeInt, 0), out);
}

Flow PoseFunction(Compiler& c, AssignmentExpression* first, AssignmentExpression* second, PrimaryExpression*& out) {
  const Args a{first, second};
  const bool multiply = second != nullptr;
  LOG(INFO) << (multiply ? "COMMAND PoseMult" : "COMMAND PoseInv");
  if (!IsType(a[0], kTypePose) || (multiply && !IsType(a[1], kTypePose))) return Fail(c, "41402");
  const KDL::Frame f = multiply ? FrameOf(ValueOf<Pose>(a[0])) * FrameOf(ValueOf<Pose>(a[1]))
                                : FrameOf(ValueOf<Pose>(a[0])).Inverse();
  Pose p;
  KDLFrameToPose(f, p);
  return Yield(c, NewValue<Pose>(kTypePose, p), out);
}

// --- array conversions ---------------------------------------------------------------------

Flow DoubleToValuesFunction(Compiler& c, ArrayValueKind kind, AssignmentExpression* array,
                            AssignmentExpression* start, AssignmentExpression* end, PrimaryExpression*& out) {
  const Args a{array, start, end};
  const ArrayConversion& conv = Conversion(kind);
  const bool ranged = start != nullptr;
  const char* text = ranged ? conv.text : conv.oneText;
  // Only reals are read, never the bytes of values of another type.
  const SymbolRecord* arr = a[0];
  if (!IsType(arr, kTypeDouble) && !IsArrayOf(arr, kTypeDouble)) return Fail(c, "41030", text);
  const int n = arr->GetArrayMemberNum();
  int first = 1, last = n;
  if (ranged) {
    if (!IsType(a[2], kTypeInt) || !IsType(a[1], kTypeInt)) return Fail(c, "41030", text);
    first = ValueOf<int32_t>(a[1]);
    last = ValueOf<int32_t>(a[2]);
    if (first < 1 || last > conv.endLimit || last > n) return Fail(c, "43210", text);
  } else if (conv.countLimit > 0 && n > conv.countLimit) {
    return Fail(c, "43210", text);
  }
  // An empty or reversed range yields nothing: the language has no empty arrays.
  const int count = last - first + 1;
  if (count <= 0 || count % conv.k != 0) return Fail(c, "43210", text);
  const double* reals = static_cast<const double*>(arr->GetValue()) + (first - 1);
  SymbolRecord* r = NewArray(conv.element, count / conv.k);
  const int size = symbol_storage::ElementSize(conv.element);
  for (int i = 0; i < count / conv.k; ++i) {
    BuildValue(conv.element, reals + i * conv.k, static_cast<char*>(r->GetValue()) + i * size);
  }
  return Yield(c, r, out);
}

// --- robot and joint targets ------------------------------------------------------------------

Flow UpdateRobTargetFunction(Compiler& c, std::vector<AssignmentExpression*> values, PrimaryExpression*& out) {
  const Args a(values);  // T, X, Y, Z, then A, B, C or Q1..Q4
  const bool quaternion = a.size() == 8;
  const char* text = quaternion ? "UpdateRobtarget-Quaternions" : "UpdateRobtarget-Eulerangles";
  if (!IsType(a[0], kTypeRobTarget)) return Fail(c, "41030", text);
  for (std::size_t i = 1; i < a.size(); ++i) {
    if (!NumberOrBool(a[i])) return Fail(c, "41030", text);
  }
  Rob_Pos_Struct p = ValueOf<Rob_Pos_Struct>(a[0]);
  StoreNumber(a[1], p.X);
  StoreNumber(a[2], p.Y);
  StoreNumber(a[3], p.Z);
  if (quaternion) {
    StoreNumber(a[4], p.Q1);
    StoreNumber(a[5], p.Q2);
    StoreNumber(a[6], p.Q3);
    StoreNumber(a[7], p.Q4);
    if (!UnitQuaternion(p.Q1, p.Q2, p.Q3, p.Q4)) return Fail(c, "43160", text);
    Model::Quaternion(p.Q1, p.Q2, p.Q3, p.Q4).ToRotation().GetRPY(p.A, p.B, p.C);
    p.A *= kRadToDeg;
    p.B *= kRadToDeg;
    p.C *= kRadToDeg;
  } else {
    StoreNumber(a[4], p.A);
    StoreNumber(a[5], p.B);
    StoreNumber(a[6], p.C);
    const Model::Quaternion q(KDL::Rotation::RPY(p.A * kDegToRad, p.B * kDegToRad, p.C * kDegToRad));
    p.Q1 = q.m_w;
    p.Q2 = q.m_v.x();
    p.Q3 = q.m_v.y();
    p.Q4 = q.m_v.z();
  }
  return Yield(c, NewValue<Rob_Pos_Struct>(kTypeRobTarget, p), out);
}

Flow UpdateJntTargetFunction(Compiler& c, std::vector<AssignmentExpression*> values, PrimaryExpression*& out) {
  const Args a(values);  // T, J1..J6, E1..E6
  static const char* const kText = "UpdateJnttarget-12Params";
  if (!IsType(a[0], kTypeJointTarget)) return Fail(c, "41030", kText);
  for (std::size_t i = 1; i < a.size(); ++i) {
    if (!NumberOrBool(a[i])) return Fail(c, "41030", kText);
  }
  Joint_Pos_Struct j = ValueOf<Joint_Pos_Struct>(a[0]);
  double* fields = &j.J1;
  for (std::size_t i = 1; i < a.size(); ++i) StoreNumber(a[i], fields[i - 1]);
  return Yield(c, NewValue<Joint_Pos_Struct>(kTypeJointTarget, j), out);
}

Flow ExternalAxisFunction(Compiler& c, bool joint, AssignmentExpression* target, AssignmentExpression* value,
                          PrimaryExpression*& out) {
  const Args a{target, value};
  const int type = joint ? kTypeJointTarget : kTypeRobTarget;
  SymbolRecord* t = a[0];
  if (!IsType(t, type)) return Fail(c, value && !joint ? "41093" : "41094");
  double& e1 = joint ? ValueOf<Joint_Pos_Struct>(t).E1J : ValueOf<Rob_Pos_Struct>(t).E1J;
  if (!value) return Yield(c, NewValue<double>(kTypeDouble, e1), out);
  double v = 0.0;
  if (ExactNumber(a[1], v)) {
    if (!MayWriteThrough(t)) return Fail(c, "41003", joint ? "SetJointEJ" : "SetRobEJ");
    OutputWrites written{t};
    e1 = v;
    if (!written.Done(c)) return Flow::kEndLine;
  }
  SymbolRecord* copy = new SymbolRecord(*t, 0);
  copy->SetName(std::string());
  return Yield(c, copy, out);
}

// --- tools -------------------------------------------------------------------------------------

Flow UpdateToolMsgFunction(Compiler& c, AssignmentExpression* destination, AssignmentExpression* source) {
  const Args a{destination, source};
  static const char* const kName = "UpdateToolMsg";
  if (!IsType(a[0], kTypeString) || !IsType(a[1], kTypeString)) return Fail(c, "41030", kName);
  SystemSymbolManager* symbols = SystemSymbolManager::Instance();
  SymbolRecord* dst = symbols->GetToolData(ValueOf<std::string>(a[0]));
  SymbolRecord* src = symbols->GetToolData(ValueOf<std::string>(a[1]));
  if (!IsType(dst, kTypeTool) || !IsType(src, kTypeTool)) return Fail(c, "20095");
  // The default tool is constant, like any tool programs may not write.
  if (dst->m_storageType == kStorageConst || !dst->GetProgWriteAllowed()) return Fail(c, "41003", kName);
  Tool* to = &ValueOf<Tool>(dst);
  {
    // The tool symbols are views of the tool manager's records, which motion commands
    // copy under this lock.
    std::lock_guard<std::mutex> lock(ToolManager::TableMutex());
    const Tool& from = ValueOf<Tool>(src);
    const int32_t frameId = to->frame.id, loadId = to->load.id;
    to->frame = from.frame;
    to->frame.id = frameId;
    to->load.mass = from.load.mass;
    to->load.cog = from.load.cog;
    to->load.aom = from.load.aom;
    to->load.ix = from.load.ix;
    to->load.iy = from.load.iy;
    to->load.iz = from.load.iz;
    to->load.id = loadId;
    ToolManager::NoteChange();
  }
  symbols->OnToolChange(to);
  return Flow::kEndLine;  // yields no value: the rest of the line is not carried out
}

}  // namespace parser_actions
