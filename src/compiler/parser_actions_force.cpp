// Rule actions of the force-control statements (activation, calibration, load
// identification, supervision, end conditions, reference movements) and of FcLoadId.
//
// Each action finds the running force control component of the task's robot anew, checks
// and converts its arguments from the language's units (mm, degrees) into the
// component's (m, radians), and calls one component operation. Statements that switch the
// robot's motion (activation, load identification, reference start and stop, the end
// condition wait) belong to the motion task: elsewhere they leave their request kind for
// program execution, which stops the task. Every error is reported with an empty
// argument text and ends the line before the component is called.

#include <rtt/TaskContext.hpp>

#include "channel/force/force_control_ops.h"
#include "command/rob_info.h"
#include "compiler/parser_actions_support.h"
#include "compiler/parser_value_conversions.h"
#include "model/quaternion.h"

namespace parser_actions {

namespace {

// These factors turn language units into component units, so 250 mm times kMm is 0.25 m;
// FcLoadIdFunction goes the other way and multiplies by 1000.0.
constexpr double kMm = 0.001;                         // mm -> m
constexpr double kDeg = 0.017453292519943295;         // degree -> rad
constexpr double kMinTimeout = 1.0, kMaxTimeout = 600.0;  // [s] of an end condition

// The common prologue: the motion-task check (statements of the motion task only), the
// replay check and the component. Null when the line ends; `end` then says how.
ForceControlOps* Component(Compiler& c, bool motionTaskOnly, Flow& end) {
  // Set before the checks so that every null return leaves the same flow for the caller to return.
  // The Flow that Fail() gives for a missing component is dropped in favour of it.
  end = Flow::kEndLine;
  // Tested ahead of the replay check, so a statement of the motion task met in another task leaves
  // its request even while m_recompiling is set.
  if (motionTaskOnly && !c.m_motionTask) {
    c.m_motionInfo.m_type = kRequestFcInOtherTask;
    c.m_motionInfo.m_pending = 1;
    return nullptr;
  }
  // A replayed line ends silently. Actions that call this before looking at their arguments report
  // no argument errors during replay either.
  if (c.m_recompiling) return nullptr;
  // The pointer cast gives null both for no module and for a module of another type, so both cases
  // end as 41401.
  ForceControlOps* fc = dynamic_cast<ForceControlOps*>(c.GetFCModule());
  if (!fc) Fail(c, "41401");
  return fc;
}

// A null record counts as a failed conversion. `out` is written only on success, and the number is
// copied out while `v` still owns the converted record.
bool ConvertedInt(const SymbolRecord* r, int& out) {
  std::unique_ptr<SymbolRecord> v = r ? expr_values::ConvertedCopy(*r, kTypeInt) : nullptr;
  if (!v) return false;
  out = *static_cast<int32_t*>(v->GetValue());
  return true;
}

bool ConvertedBool(const SymbolRecord* r, bool& out) { return r && expr_values::ToBool(*r, out); }

// Every argument from `first` on converted to real, in order.
bool Reals(const Args& a, std::size_t first, std::size_t count, double* out) {
  // Stops at the first value that does not convert. Earlier elements of `out` are already written
  // by then, so callers may use the array only after a true result.
  for (std::size_t i = 0; i < count; ++i) {
    if (!ConvertedReal(a[first + i], out[i])) return false;
  }
  return true;
}

// A pose value as the frame the component evaluates a volume or bound in.
KDL::Frame PoseFrame(const Pose& p) {
  // Only the position is scaled: X = 500 becomes 0.5 m, while the four quaternion components have
  // no unit and pass unchanged.
  return KDL::Frame(Model::Quaternion(p.Q1, p.Q2, p.Q3, p.Q4).ToRotation(),
                    KDL::Vector(p.X * kMm, p.Y * kMm, p.Z * kMm));
}

// Both ends are allowed: 1.0 and 600.0 pass, 0.99 and 600.5 do not.
bool TimeoutValid(double t) { return t >= kMinTimeout && t <= kMaxTimeout; }  // NaN refused

// The inside flag and the time-out of an end condition, arguments i and i + 1.
bool ConditionTail(const Args& a, std::size_t i, bool& inside, double& timeout) {
  // Converts only. The range is left to TimeoutValid() in the callers, so that a bad type gives
  // 41402 and a time out of range gives 41421.
  return ConvertedBool(a[i], inside) && ConvertedReal(a[i + 1], timeout);
}

// Does no type check of its own: FcRefForceStatement tests both records with IsType() before it
// comes here.
Control::FcXyzNum XyzOf(const SymbolRecord* r) { return ValueOf<Control::FcXyzNum>(r); }

}  // namespace

// --- activation, calibration, load identification -------------------------------------------

Flow FcActStatement(Compiler& c, std::vector<AssignmentExpression*> values) {
  const Args a(std::move(values));
  Flow end;
  ForceControlOps* fc = Component(c, true, end);
  if (!fc) return end;
  // The types must match exactly; the frame type is not converted to int, unlike the argument of
  // FcSetCalibTypeStatement.
  if (!IsType(a[0], kTypeTool) || !IsType(a[1], kTypeWobj) || !IsType(a[2], kTypeInt)) return Fail(c, "41402");
  // References, not local copies: FcAct() below receives the addresses of the values held by the
  // argument records.
  Tool& tool = ValueOf<Tool>(a[0]);
  Wobj& wobj = ValueOf<Wobj>(a[1]);
  // Force control needs exactly one of the two in the robot's hand.
  if (tool.rob_hold == wobj.rob_hold) return Fail(c, "41420");
  const int frameType = ValueOf<int32_t>(a[2]);
  // The cast folds two tests into one: -1 becomes 4294967295 and is refused like 4, which leaves 0
  // to 3.
  if (static_cast<unsigned>(frameType) > 3u) return Fail(c, "41402");
  if (!fc->FcAct(&tool, &wobj, frameType)) return Fail(c, "41405");
  return Flow::kEndLine;
}

Flow FcDeactStatement(Compiler& c) {
  Flow end;
  ForceControlOps* fc = Component(c, true, end);
  if (!fc) return end;
  fc->FcDeact();
  return Flow::kEndLine;
}

Flow FcSetCalibTypeStatement(Compiler& c, AssignmentExpression* type) {
  const Args a{type};
  Flow end;
  // Bound to the motion task like activation, whereas FcCalibStatement and FcResetBiasStatement
  // run in any task.
  ForceControlOps* fc = Component(c, true, end);
  if (!fc) return end;
  int t = 0;
  if (!ConvertedInt(a[0], t)) return Fail(c, "41047", "FCSetCalibType");
  // The result is a code, not a bool: 0 is success, -1 has its own error, and any other value
  // falls to 41428.
  switch (fc->FcSetSensorCalibType(t)) {
    case 0: return Flow::kEndLine;
    case -1: return Fail(c, "41427");
    default: return Fail(c, "41428");
  }
}

Flow FcCalibStatement(Compiler& c, AssignmentExpression* load) {
  const Args a{load};
  Flow end;
  ForceControlOps* fc = Component(c, false, end);
  if (!fc) return end;
  if (!IsType(a[0], kTypeLoad)) return Fail(c, "41402");
  const LoadData& l = ValueOf<LoadData>(a[0]);
  Control::FcLoadData data;
  // The mass passes unscaled; only the centre of gravity changes unit, so COGZ = 50 mm becomes
  // 0.05 m.
  data.mass = l.MASS;
  data.cog = KDL::Vector(l.COGX * kMm, l.COGY * kMm, l.COGZ * kMm);
  if (!fc->FcCalib(data)) return Fail(c, "41406");
  return Flow::kEndLine;
}

Flow FcResetBiasStatement(Compiler& c) {
  Flow end;
  ForceControlOps* fc = Component(c, false, end);
  if (!fc) return end;
  if (!fc->ResetBias()) return Fail(c, "41426");
  return Flow::kEndLine;
}

Flow FcSetSdParaStatement(Compiler& c, std::vector<AssignmentExpression*> values) {
  const Args a(std::move(values));
  Flow end;
  ForceControlOps* fc = Component(c, false, end);
  if (!fc) return end;
  // All four types are checked before the first value is read, so the component gets a complete
  // parameter set or none.
  for (std::size_t i = 0; i < 4; ++i) {
    if (!IsType(a[i], kTypeFcCartNum)) return Fail(c, "41402");
  }
  std::vector<double> kp, ki, kd, selection;
  FcCartNum2Vector(ValueOf<compiler::FcCartNum>(a[0]), kp);
  FcCartNum2Vector(ValueOf<compiler::FcCartNum>(a[1]), ki);
  FcCartNum2Vector(ValueOf<compiler::FcCartNum>(a[2]), kd);
  // The fourth argument goes through the selector conversion instead of the one used for the three
  // gains.
  FcCartNum2SelectorVector(ValueOf<compiler::FcCartNum>(a[3]), selection);
  fc->FcSetF(kp, ki, kd, selection);
  return Flow::kEndLine;
}

Flow FcLoadIdFunction(Compiler& c, AssignmentExpression* type, PrimaryExpression*& out) {
  const Args a{type};
  // Tested here, ahead of the single-step check below, so that another task still leaves its
  // request when single stepping. Component() is called just for that side effect and for `end`;
  // it returns null on this path.
  if (!c.m_motionTask) {
    Flow end;
    Component(c, true, end);
    return end;
  }
  // Ends the line without yielding a value, so `out` is not set here.
  if (c.m_recompiling || c.m_singleStep) return Flow::kEndLine;
  // Type 2 applies only when the argument is left out; an argument that is present but not an int
  // is an error, not a reason to use the default.
  int t = 2;
  if (type) {
    if (!IsType(a[0], kTypeInt)) return Fail(c, "41047");
    t = ValueOf<int32_t>(a[0]);
  }
  Flow end;
  // The motion task is already established above, hence false.
  ForceControlOps* fc = Component(c, false, end);
  if (!fc) return end;
  // Waiting runs the whole line again, so this call is repeated on every pass, ahead of each
  // FcLoadID() poll, and not made just once at the start.
  if (!fc->InitLoadIDProcess(t)) return Fail(c, "41407");
  LoadData load;  // every number 0 but the quaternion (1, 0, 0, 0)
  if (!fc->FcLoadID()) {
    // Identification under way: the line runs again next cycle.
    c.m_waiting = true;
    // The initial load serves as a placeholder value of the right type until the identification is
    // done.
    return YieldWhileWaiting(c, NewValue<LoadData>(kTypeLoad, load), out);
  }
  // Cleared before the result is fetched, so that a failure there does not leave the compiler
  // marked as waiting.
  c.m_waiting = false;
  Control::FcLoadData result;
  if (!fc->GetLoadIDResult(result)) return Fail(c, "41404");
  load.MASS = result.mass;
  // The reverse of FcCalibStatement: 0.05 m is returned as 50 mm. Members of the load not assigned
  // here keep their initial values.
  load.COGX = result.cog.x() * 1000.0;
  load.COGY = result.cog.y() * 1000.0;
  load.COGZ = result.cog.z() * 1000.0;
  return Yield(c, NewValue<LoadData>(kTypeLoad, load), out);
}

// --- supervision and end conditions -----------------------------------------------------------

Flow FcBoxStatement(Compiler& c, bool condition, FcBoxKind kind, std::vector<AssignmentExpression*> values) {
  const Args a(std::move(values));
  Flow end;
  ForceControlOps* fc = Component(c, false, end);
  if (!fc) return end;
  double v[6];
  // Supervision statements have no such arguments; for them the component receives these defaults,
  // inside = true and a time limit of 0.
  bool inside = true;
  double timeout = 0.0;
  // The six bounds come first; arguments 6 and 7 are read only for an end condition, since a
  // supervision statement does not supply them.
  if (!Reals(a, 0, 6, v) || (condition && !ConditionTail(a, 6, inside, timeout))) return Fail(c, "41402");
  // The bounds come as minimum and maximum pairs per axis. Equal ones such as 5, 5 are accepted,
  // 6, 5 is refused. Scaling later cannot change this order because each factor is positive.
  if (v[0] > v[1] || v[2] > v[3] || v[4] > v[5]) return Fail(c, "41402");
  if (condition && !TimeoutValid(timeout)) return Fail(c, "41421");
  // Speeds change unit, forces and torques do not: 250 mm/s becomes 0.25 m/s and 90 degrees/s
  // about 1.571 rad/s.
  const double scale = kind == FcBoxKind::kTcpSpeed ? kMm : kind == FcBoxKind::kReoriSpeed ? kDeg : 1.0;
  Control::FcBoxVol box;
  box.x_min = v[0] * scale;
  box.x_max = v[1] * scale;
  box.y_min = v[2] * scale;
  box.y_max = v[3] * scale;
  box.z_min = v[4] * scale;
  box.z_max = v[5] * scale;
  box.time_limit = timeout;
  box.inside = inside;
  // `condition` picks the operation: an end condition or a supervision, both fed with the same
  // box.
  switch (kind) {
    case FcBoxKind::kForce: condition ? fc->FcCondF(box) : fc->FcSupvForce(box); break;
    case FcBoxKind::kTorque: condition ? fc->FcCondTorque(box) : fc->FcSupvTorque(box); break;
    case FcBoxKind::kTcpSpeed: condition ? fc->FcCondLineSpeed(box) : fc->FcSupvLineSpeed(box); break;
    case FcBoxKind::kReoriSpeed: condition ? fc->FcCondOrientSpeed(box) : fc->FcSupvOrientSpeed(box); break;
  }
  return Flow::kEndLine;
}

Flow FcVolumeStatement(Compiler& c, bool condition, FcVolumeKind kind, std::vector<AssignmentExpression*> values) {
  const Args a(std::move(values));
  Flow end;
  ForceControlOps* fc = Component(c, false, end);
  if (!fc) return end;
  // Indexed by the numeric value of FcVolumeKind, so the order here must follow that enum; a new
  // kind needs an entry here and a case in the switch below.
  static const int kVolumeType[] = {kTypeFcBoxVol, kTypeFcSphereVol, kTypeFcCylinderVol};
  bool inside = true;
  double timeout = 0.0;
  // The volume's type has to match `kind` before the switch reads the value as that structure.
  if (!IsType(a[0], kTypePose) || !IsType(a[1], kVolumeType[static_cast<int>(kind)]) ||
      (condition && !ConditionTail(a, 2, inside, timeout))) {
    return Fail(c, "41402");
  }
  if (condition && !TimeoutValid(timeout)) return Fail(c, "41421");
  const KDL::Frame frame = PoseFrame(ValueOf<Pose>(a[0]));
  switch (kind) {
    case FcVolumeKind::kBox: {
      const compiler::FcBoxVol& b = ValueOf<compiler::FcBoxVol>(a[1]);
      Control::FcBoxVol box;
      box.x_min = b.XMIN * kMm;
      box.x_max = b.XMAX * kMm;
      box.y_min = b.YMIN * kMm;
      box.y_max = b.YMAX * kMm;
      box.z_min = b.ZMIN * kMm;
      box.z_max = b.ZMAX * kMm;
      box.time_limit = timeout;
      box.inside = inside;
      condition ? fc->FcCondPosB(frame, box) : fc->FcSupvPosB(frame, box);
      break;
    }
    case FcVolumeKind::kSphere: {
      const compiler::FcSphereVol& s = ValueOf<compiler::FcSphereVol>(a[1]);
      Control::FcSphereVol sphere;
      sphere.x = s.XC * kMm;
      sphere.y = s.YC * kMm;
      sphere.z = s.ZC * kMm;
      sphere.radius = s.RADIUS * kMm;
      sphere.time_limit = timeout;
      sphere.inside = inside;
      condition ? fc->FcCondPosS(frame, sphere) : fc->FcSupvPosS(frame, sphere);
      break;
    }
    case FcVolumeKind::kCylinder: {
      const compiler::FcCylinderVol& y = ValueOf<compiler::FcCylinderVol>(a[1]);
      Control::FcCylinderVol cylinder;
      cylinder.x = y.XCBOTTOM * kMm;
      cylinder.y = y.YCBOTTOM * kMm;
      cylinder.z = y.ZCBOTTOM * kMm;
      cylinder.height = y.HEIGHT * kMm;
      cylinder.radius = y.RADIUS * kMm;
      cylinder.time_limit = timeout;
      cylinder.inside = inside;
      condition ? fc->FcCondPosC(frame, cylinder) : fc->FcSupvPosC(frame, cylinder);
      break;
    }
  }
  return Flow::kEndLine;
}

Flow FcOrientStatement(Compiler& c, bool condition, std::vector<AssignmentExpression*> values) {
  const Args a(std::move(values));
  Flow end;
  ForceControlOps* fc = Component(c, false, end);
  if (!fc) return end;
  double angles[2];
  bool inside = true;
  double timeout = 0.0;
  // Argument order: the pose, the two angles at 1 and 2, then for an end condition the inside flag
  // at 3 and the time-out at 4.
  if (!IsType(a[0], kTypePose) || !Reals(a, 1, 2, angles) || (condition && !ConditionTail(a, 3, inside, timeout))) {
    return Fail(c, "41402");
  }
  if (condition && !TimeoutValid(timeout)) return Fail(c, "41421");
  Control::FcOrient orient;
  // Degrees to radians: a tilt of 30 becomes about 0.524.
  orient.tilt_max = angles[0] * kDeg;
  orient.yaw_max = angles[1] * kDeg;
  orient.inside = inside;
  orient.time_limit = timeout;
  const KDL::Frame frame = PoseFrame(ValueOf<Pose>(a[0]));
  condition ? fc->FcCondOrient(frame, orient) : fc->FcSupvPosOrient(frame, orient);
  return Flow::kEndLine;
}

Flow FcCondWaitWhileStatement(Compiler& c) {
  Flow end;
  // Looked up again on every polling pass, so a component that disappears during the wait ends the
  // line with 41401.
  ForceControlOps* fc = Component(c, true, end);
  if (!fc) return end;
  // Polled once per cycle by running the line again while the conditions hold.
  if (fc->FcGetCond(true)) return Flow::kRetry;
  // Reached only when the conditions no longer hold; the retry passes leave them in place for the
  // next poll.
  fc->FcResetCond();
  return Flow::kEndLine;
}

// --- reference movements -----------------------------------------------------------------------

Flow FcRefMoveStatement(Compiler& c, FcRefKind kind, std::vector<AssignmentExpression*> values) {
  const Args a(std::move(values));
  Flow end;
  // A reference movement may be set up from any task; only starting and stopping it in
  // FcRefStartStopStatement needs the motion task.
  ForceControlOps* fc = Component(c, false, end);
  if (!fc) return end;
  int selector = 0;
  double speed = 0.0, size = 0.0;
  bool flag = false;
  int turns = 0;
  bool ok = ConvertedInt(a[0], selector) && ConvertedReal(a[1], speed) && ConvertedReal(a[2], size);
  // The fourth argument depends on the kind: a flag for line and rotation, a whole number of turns
  // for the spiral. The circle has none, so a[3] must not be read for it.
  if (ok && (kind == FcRefKind::kLine || kind == FcRefKind::kRot)) ok = ConvertedBool(a[3], flag);
  if (ok && kind == FcRefKind::kSpiral) ok = ConvertedInt(a[3], turns);
  // The unsigned cast refuses negative selectors too, leaving 0 to 2.
  if (!ok || static_cast<unsigned>(selector) > 2u) return Fail(c, "41402");
  switch (kind) {
    // Units differ by kind: a line uses mm for speed and size, a rotation degrees for both, spiral
    // and circle degrees for speed but mm for size. A spiral with speed 90 and size 10 is passed
    // as about 1.571 and 0.01.
    case FcRefKind::kLine: fc->FcRefLine(selector, speed * kMm, size * kMm, flag); break;
    case FcRefKind::kRot: fc->FcRefRot(selector, speed * kDeg, size * kDeg, flag); break;
    case FcRefKind::kSpiral: fc->FcRefSpiral(selector, speed * kDeg, size * kMm, turns); break;
    case FcRefKind::kCircle: fc->FcRefCircle(selector, speed * kDeg, size * kMm); break;
  }
  return Flow::kEndLine;
}

Flow FcRefForceStatement(Compiler& c, bool torque, std::vector<AssignmentExpression*> values) {
  const Args a(std::move(values));
  Flow end;
  ForceControlOps* fc = Component(c, false, end);
  if (!fc) return end;
  double xyz[3];
  // The first three arguments may be any values that convert to real; the last two must already be
  // of the three-number type, as XyzOf() reads them directly.
  if (!Reals(a, 0, 3, xyz) || !IsType(a[3], kTypeFcXyzNum) || !IsType(a[4], kTypeFcXyzNum)) {
    return Fail(c, "41402");
  }
  Control::FcXyzNum offset;
  // Offsets are passed without scaling, for force and torque alike.
  offset.X = xyz[0];
  offset.Y = xyz[1];
  offset.Z = xyz[2];
  if (torque) {
    fc->FcRefTorque(offset, XyzOf(a[3]), XyzOf(a[4]));
  } else {
    fc->FcRefForce(offset, XyzOf(a[3]), XyzOf(a[4]));
  }
  return Flow::kEndLine;
}

Flow FcRampStatement(Compiler& c, bool movement, AssignmentExpression* factor) {
  const Args a{factor};
  Flow end;
  ForceControlOps* fc = Component(c, false, end);
  if (!fc) return end;
  double f = 0.0;
  if (!ConvertedReal(a[0], f)) return Fail(c, "41402");
  // `movement` selects the ramp of the reference movement, otherwise that of the reference force
  // and torque; the factor is handed over unscaled.
  movement ? fc->SetRefMoveRamp(f) : fc->SetRefFTRamp(f);
  return Flow::kEndLine;
}

Flow FcRefStartStopStatement(Compiler& c, bool start) {
  Flow end;
  ForceControlOps* fc = Component(c, true, end);
  if (!fc) return end;
  // Only the start has a result to check; a refused start is reported as 41403.
  if (!start) {
    fc->FcRefStop();
  } else if (!fc->FcRefStart()) {
    return Fail(c, "41403");
  }
  return Flow::kEndLine;
}

}  // namespace parser_actions
