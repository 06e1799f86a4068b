// Target conversion and position reports of the robot unit.
//
// Frame symbols: B the arm base in the world, F the flange in the arm base, T the tool
// (TCP in the flange, or a stationary tool in the world), W the work object (in its user
// frame U, or in the flange when robot-held), P a robot target. The two set-ups:
//   robot-held tool, fixed work object:   TCP in wobj = (U W)^-1 B F T,  F = B^-1 U W P T^-1
//   stationary tool, robot-held work obj: tool in wobj = W^-1 F^-1 B^-1 T, F = B^-1 T (W P)^-1
// Language targets are millimetres and degrees with the quaternion Q1 (scalar) to Q4; the
// Euler convention 0 is R = Rz(C) Ry(B) Rx(A) (KDL RPY), 1 is R = Rx(A) Ry(B) Rz(C).

#include <cmath>

#include <glog/logging.h>

#include "channel/robot/channel_control.h"
#include "channel/robot/robot.h"
#include "database/logic/tool_manager.h"
#include "database/logic/userframe_manager.h"
#include "database/logic/wobj_manager.h"
#include "model/mech_group_model.h"
#include "model/quaternion.h"
#include "model/robot_model.h"

namespace {

constexpr double kQuaternionTolerance = 1e-10;
constexpr double kYprGimbalLimit = 1.5707963267938965;  // pi/2 less 1e-12

KDL::Frame FrameOf(const CFrame& f) {
  return KDL::Frame(Model::Quaternion(f.q1, f.q2, f.q3, f.q4).ToRotation(),
                    KDL::Vector(f.x / Robot::kMmPerM, f.y / Robot::kMmPerM, f.z / Robot::kMmPerM));
}

KDL::Frame TargetFrame(const Rob_Pos_Struct& t) {
  return KDL::Frame(Model::Quaternion(t.Q1, t.Q2, t.Q3, t.Q4).ToRotation(),
                    KDL::Vector(t.X / Robot::kMmPerM, t.Y / Robot::kMmPerM, t.Z / Robot::kMmPerM));
}

// X, Y, Z [mm], the normalised quaternion and A, B, C (convention 0, degrees) of `r`.
void WriteTarget(const KDL::Frame& r, Rob_Pos_Struct& t) {
  t.X = r.p.x() * Robot::kMmPerM;
  t.Y = r.p.y() * Robot::kMmPerM;
  t.Z = r.p.z() * Robot::kMmPerM;
  Model::Quaternion q(r.M);
  q.Normalize(kQuaternionTolerance);
  t.Q1 = q.m_w;
  t.Q2 = q.m_v.x();
  t.Q3 = q.m_v.y();
  t.Q4 = q.m_v.z();
  double a = 0.0, b = 0.0, c = 0.0;
  r.M.GetRPY(a, b, c);
  t.A = a * Robot::kDegPerRad;
  t.B = b * Robot::kDegPerRad;
  t.C = c * Robot::kDegPerRad;
}

// The pointer from GetTool only supplies the id; the record the caller works with is the one
// ReadTool fills. Either step failing gives false, so an unknown name and an unreadable record
// look the same to the caller.
bool ToolByName(const std::string& name, Tool& out) {
  const Tool* tool = ToolManager::GetTool(name);
  return tool != nullptr && ToolManager::ReadTool(tool->id, out);
}

bool WobjByName(const std::string& name, Wobj& out) {
  const Wobj* wobj = WobjManager::GetWobj(name);
  return wobj != nullptr && WobjManager::ReadWobj(wobj->id, out);
}

// W of a work object record, in the world for a fixed one (U W); false when the user
// frame of a fixed work object is missing: converting in another frame would move the
// robot somewhere else.
bool WobjFrame(const Wobj& w, KDL::Frame& frame) {
  // The frame is written before the user frame is looked up, so on a false return it holds W
  // without U. Callers must go by the return value and never use the frame after a failure.
  frame = FrameOf(w.frame);
  // A robot-held work object is given in the flange, so its user frame plays no part and is not
  // even looked up here.
  if (w.rob_hold) return true;
  KDL::Frame user;
  if (!UserFrameManager::GetUserFrame(w.wb_id, user)) {
    LOG(ERROR) << "Work object " << w.id << ": user frame " << w.wb_id << " not found";
    return false;
  }
  // The user frame goes on the left because W is expressed in U. With no rotations, U at x = 1.0 m
  // and W at x = 0.2 m give x = 1.2 m in the world.
  frame = user * frame;
  return true;
}

// Factor from joint-array units to j_data units for joint i of a type.
double JointScale(int type, unsigned i) {
  // The third joint of a TQ arm is linear, so its factor turns metres into millimetres: 0.25
  // becomes 250. Every other joint goes from radians to degrees. The same factor serves both
  // directions: to j_data by multiplying, to the joint array by dividing.
  return type == Model::MECH_UNIT_TQ && i == 2 ? Robot::kMmPerM : Robot::kDegPerRad;
}

int ActiveArmType() {
  MechanicalUnit* unit = ChannelControl::Instance()->GetActiveMU();
  Model::MechUnitModel* arm = unit != nullptr ? unit->GetRobotModel() : nullptr;
  return arm != nullptr ? arm->m_mech_unit_type : 0;
}

}  // namespace

// Counts the joints that go in J1 onwards. A four-axis arm counts three: its fourth axis is
// carried as an external axis, behind the chain joints. The 0 for an unlisted type is what makes
// both converters below refuse it, so a new arm type has to be entered here first.
int ArmJointsOfType(int type) {
  switch (type) {
    case Model::MECH_UNIT_SIX_AXIS:
    case Model::MECH_UNIT_UR:
      return 6;
    case Model::MECH_UNIT_HN:
    case Model::MECH_UNIT_TQ:
      return 4;
    case Model::MECH_UNIT_THREE_AXIS:
    case Model::MECH_UNIT_FOUR_AXIS:
      return 3;
    default:
      return 0;
  }
}

// The sizes are checked before anything is written, so a -1 leaves q as it was. A six-joint arm
// needs exactly six rows; a smaller arm accepts a longer array and leaves the extra rows alone.
int JointPosStructToJntArray(int type, const Joint_Pos_Struct& joints, KDL::JntArray& q) {
  const int n = ArmJointsOfType(type);
  if (n == 0 || q.rows() < static_cast<unsigned>(n)) return -1;
  if (n == 6 && q.rows() != 6) return -1;
  // Walks the struct from J1 by pointer, which relies on the joint members being consecutive
  // doubles in joint order. Reordering Joint_Pos_Struct would silently swap axes here and in the
  // inverse function.
  const double* j = &joints.J1;
  for (unsigned i = 0; i < static_cast<unsigned>(n); ++i) q(i) = j[i] / JointScale(type, i);
  return 0;
}

// Inverse of the conversion above, with the same size rules. Only the first n joint members are
// written; the external axes and any unused joint members keep the caller's values, so the track
// or fourth axis has to be filled in separately.
int JntArrayToJointPosStruct(int type, const KDL::JntArray& q, Joint_Pos_Struct& joints) {
  const int n = ArmJointsOfType(type);
  if (n == 0 || q.rows() < static_cast<unsigned>(n)) return -1;
  if (n == 6 && q.rows() != 6) return -1;
  double* j = &joints.J1;
  for (unsigned i = 0; i < static_cast<unsigned>(n); ++i) j[i] = q(i) * JointScale(type, i);
  return 0;
}

// Takes the arm type from the active mechanical unit, not from a particular Robot. Code that works
// for one robot unit passes RobotType() to the other overload, so that the result does not depend
// on which unit is active.
int JointPosStructToJntArray(const Joint_Pos_Struct& joints, KDL::JntArray& q) {
  return JointPosStructToJntArray(ActiveArmType(), joints, q);
}

int JntArrayToJointPosStruct(const KDL::JntArray& q, Joint_Pos_Struct& joints) {
  return JntArrayToJointPosStruct(ActiveArmType(), q, joints);
}

// Takes R = Rx(a) Ry(b) Rz(c) apart, angles in radians. In that product r(0,2) is sin b, while
// r(0,0) and r(0,1) are cos b cos c and -cos b sin c, so the root of their squares is |cos b| and
// b comes out between -pi/2 and pi/2.
void GetYPR(const KDL::Rotation& r, double& a, double& b, double& c) {
  b = std::atan2(r(0, 2), std::sqrt(r(0, 0) * r(0, 0) + r(0, 1) * r(0, 1)));
  if (std::fabs(b) > kYprGimbalLimit) {
    c = std::atan2(-r(1, 0), r(1, 1));
    a = 0.0;
  } else {
    // Both elements of each pair carry the factor cos b, which is positive here and cancels in
    // atan2. Near b = 90 degrees the factor goes to zero and the pairs no longer determine a and
    // c, hence the separate branch above.
    a = std::atan2(-r(1, 2), r(2, 2));
    c = std::atan2(-r(0, 1), r(0, 0));
  }
}

// ---- conversions --------------------------------------------------------------------------

namespace {

// B for a track position [m] and arm joints (zeros when null); false when not placed.
bool ArmBase(MechGroupCoord* coord, const std::vector<KDL::JntArray>& units, unsigned robot_index, bool has_track,
             KDL::Frame& base) {
  if (!has_track) {
    base = coord->GetMechUnitBaseFrame(robot_index);
    return true;
  }
  // The base rides on the track, so the track position must already be in `units` when this is
  // called; otherwise the base comes out for another track position.
  return coord->GetMechUnitBaseInWorld(robot_index, units, base) == 0;
}

}  // namespace

// Inverse kinematics for a named tool and work object. The target is turned into G, the flange
// pose in the world (B F), then B is taken off and the solver gets the flange in the arm base. Any
// failure returns -1 with `result` untouched.
int Robot::CalculateJointTarget(const Rob_Pos_Struct& target, const std::string& tool, const std::string& wobj,
                                Joint_Pos_Struct& result) {
  Tool t;
  Wobj w;
  KDL::Frame W;
  if (!ToolByName(tool, t) || !WobjByName(wobj, w) || !WobjFrame(w, W)) return -1;
  const KDL::Frame T = FrameOf(t.frame);
  const KDL::Frame P = TargetFrame(target);
  // Both forms follow from setting the tool in the work object equal to P and solving for B F. The
  // work object's rob_hold alone selects the form.
  const KDL::Frame G = w.rob_hold ? T * (W * P).Inverse() : W * P * T.Inverse();

  std::vector<KDL::JntArray> units = UnitArrays();
  // E1J is in millimetres and the unit array in metres: 1500 becomes 1.5. This has to come before
  // ArmBase, which reads the track position from the array.
  if (m_has_track) units[static_cast<size_t>(m_track_index)](0) = target.E1J / kMmPerM;
  KDL::Frame B;
  Model::MechUnitModel* arm = GetRobotModel();
  if (arm == nullptr || !arm->m_ik_pos_solver ||
      !ArmBase(m_mech_group_coord, units, static_cast<unsigned>(m_robot_index), m_has_track, B)) {
    return -1;
  }
  KDL::JntArray q(6);
  // CFG tells the solver which arm configuration to use, since one flange pose can be reached in
  // several ways.
  if (arm->m_ik_pos_solver->CartToJntWithConf(B.Inverse() * G, target.CFG, q) != 0) return -1;
  // Starts from the caller's struct so that members not computed here, such as the external axes
  // after E1J, keep their values.
  Joint_Pos_Struct out = result;
  if (JntArrayToJointPosStruct(RobotType(), q, out) != 0) return -1;
  out.E1J = target.E1J;
  result = out;
  return 0;
}

// The angles A, B, C replace the target's quaternion: Q1 to Q4 of the input are overwritten in a
// copy, and the rest goes through CalculateJointTarget. With A = 90 and B = C = 0, Q1 and Q2
// become about 0.7071 and Q3 and Q4 become 0.
int Robot::CalculateJointTargetWithEuler(const Rob_Pos_Struct& target, const std::string& tool,
                                         const std::string& wobj, Joint_Pos_Struct& result) {
  int euler = 0;
  if (!ReadEulerType(euler)) {
    LOG(ERROR) << "euler_type is not ready";
    return -1;
  }
  const double a = target.A * kRadPerDeg, b = target.B * kRadPerDeg, c = target.C * kRadPerDeg;
  KDL::Rotation r = KDL::Rotation::Identity();
  if (euler == 0) {
    r = KDL::Rotation::RPY(a, b, c);
  } else if (euler == 1) {
    r = KDL::Rotation::RotX(a) * KDL::Rotation::RotY(b) * KDL::Rotation::RotZ(c);
  }
  Rob_Pos_Struct copy = target;
  const Model::Quaternion q(r);
  copy.Q1 = q.m_w;
  copy.Q2 = q.m_v.x();
  copy.Q3 = q.m_v.y();
  copy.Q4 = q.m_v.z();
  return CalculateJointTarget(copy, tool, wobj, result);
}

// Forward counterpart of CalculateJointTarget: F comes from the arm joints, B from the track
// position in E1J, and the two are combined with tool and work object. The external axes are
// passed through, and `result` is assigned only at the end, so a failure leaves it unchanged.
int Robot::CalculateRoboTarget(const Joint_Pos_Struct& joints, const std::string& tool, const std::string& wobj,
                               Rob_Pos_Struct& result) {
  const int type = RobotType();
  const int arm_joints = ArmJointsOfType(type);
  // KDL needs a size before the type is checked. For a type without joints the six rows are only a
  // placeholder, because the conversion below then returns -1.
  KDL::JntArray q(static_cast<unsigned>(arm_joints > 0 ? arm_joints : 6));
  Tool t;
  Wobj w;
  KDL::Frame W;
  if (!ToolByName(tool, t) || !WobjByName(wobj, w) || !WobjFrame(w, W)) return -1;
  if (JointPosStructToJntArray(type, joints, q) != 0) return -1;
  Model::MechUnitModel* arm = GetRobotModel();
  KDL::Frame F;
  if (arm == nullptr || arm->GetFlanInBase(q, F) != 0) return -1;

  std::vector<KDL::JntArray> units = UnitArrays();
  units[static_cast<size_t>(m_robot_index)] = q;
  if (m_has_track) units[static_cast<size_t>(m_track_index)](0) = joints.E1J / kMmPerM;
  KDL::Frame B;
  if (!ArmBase(m_mech_group_coord, units, static_cast<unsigned>(m_robot_index), m_has_track, B)) return -1;
  const KDL::Frame T = FrameOf(t.frame);
  const KDL::Frame R = w.rob_hold ? W.Inverse() * F.Inverse() * B.Inverse() * T : W.Inverse() * B * F * T;

  Rob_Pos_Struct out = result;
  WriteTarget(R, out);
  // The configuration is judged from the joints and the flange in the arm base, so neither track
  // nor tool affects it. An arm without a position solver leaves CFG as the caller had it.
  if (arm->m_ik_pos_solver) arm->m_ik_pos_solver->ConfJudge(q, F, out.CFG);
  double* ej = &out.E1J;
  const double* src = &joints.E1J;
  // Copies the six external axes by pointer, unchanged in unit. Both structs must keep them as
  // consecutive doubles starting at E1J.
  for (int i = 0; i < 6; ++i) ej[i] = src[i];
  result = out;
  return 0;
}

int Robot::CalculateRelTool(const Rob_Pos_Struct& pose, double dx, double dy, double dz, double rx, double ry,
                            double rz, Rob_Pos_Struct& result) {
  int euler = 0;
  if (!ReadEulerType(euler)) {
    LOG(ERROR) << "euler_type is not ready";
    return -1;
  }
  const double a = rx * kRadPerDeg, b = ry * kRadPerDeg, c = rz * kRadPerDeg;
  KDL::Rotation r;
  if (euler == 0) {
    r = KDL::Rotation::RotX(a) * KDL::Rotation::RotY(b) * KDL::Rotation::RotZ(c);
  } else if (euler == 1) {
    r = KDL::Rotation::RotZ(a) * KDL::Rotation::RotY(b) * KDL::Rotation::RotX(c);
  } else {
    // An unknown Euler convention is refused before anything is written to `result`.
    return -1;
  }
  const KDL::Frame offset(r, KDL::Vector(dx / kMmPerM, dy / kMmPerM, dz / kMmPerM));
  // Starting from `pose` carries over the configuration and the external axes; only position and
  // orientation are replaced below.
  Rob_Pos_Struct out = pose;
  // The offset is multiplied on the right, so it is measured along the axes of the pose itself.
  // For a pose turned 90 degrees about Z, dx = 10 moves the target 10 mm along Y of the work
  // object, not X.
  WriteTarget(TargetFrame(pose) * offset, out);
  result = out;
  return 0;
}

// Reports the measured joints in program units. The function returns nothing, so on a failed read
// `result` simply keeps its old contents; the values are collected in a copy to avoid a
// half-written target.
void Robot::CJointT(Joint_Pos_Struct& result) {
  KDL::JntArray q;
  if (!ReadJoints(q)) {
    LOG(ERROR) << "CJointT: get jnt pos failed";
    return;
  }
  const int type = RobotType();
  Joint_Pos_Struct out = result;
  // The range test depends on the numeric order of the type enum. Types inside it go through the
  // converter, which knows the linear joint of a TQ arm; for the others six rotary joints are
  // assumed.
  if (type >= Model::MECH_UNIT_HN && type <= Model::MECH_UNIT_FOUR_AXIS) {
    if (JntArrayToJointPosStruct(type, q, out) != 0) return;
    // The fourth joint in degrees, as a program gives it to a move.
    if (type == Model::MECH_UNIT_FOUR_AXIS && q.rows() > 3) out.E1J = q(3) * kDegPerRad;
  } else {
    if (q.rows() < 6) return;
    double* j = &out.J1;
    for (unsigned i = 0; i < 6; ++i) j[i] = q(i) * kDegPerRad;
  }
  // Done last, because the track takes E1J whatever was put there before. TrackEntry() is the
  // track's place in the group's joint array.
  if (m_has_track) out.E1J = q(TrackEntry()) * kMmPerM;
  result = out;
}

// Returns 1 on success and 0 on failure, unlike the conversions above, which return 0 and -1.
// `result` is written only after the whole report has succeeded.
int Robot::GetCurPos(const std::string& tool, const std::string& wobj, Rob_Pos_Struct& result) {
  Tool t;
  Wobj w;
  if (!ToolByName(tool, t) || !WobjByName(wobj, w)) return 0;
  Position position;
  if (!GetProgramPosition(t.id, w.id, position)) return 0;
  const CFrame& f = position.rob_pose.frame;
  result.X = f.x;
  result.Y = f.y;
  result.Z = f.z;
  result.A = f.a;
  result.B = f.b;
  result.C = f.c;
  result.Q1 = f.q1;
  result.Q2 = f.q2;
  result.Q3 = f.q3;
  result.Q4 = f.q4;
  result.CFG = position.rob_pose.cfg;
  if (m_has_track) {
    // Not scaled here: for a six-axis or UR arm ReportPosition has already put the track in
    // millimetres.
    result.E1J = position.joint_pos.ext_joint[0];
  } else if (RobotType() == Model::MECH_UNIT_FOUR_AXIS) {
    result.E1J = position.joint_pos.ext_joint[0] * kDegPerRad;  // degrees, as a move takes it
  }
  return 1;
}

// The caller must size q beforehand; a sample of another length is refused, not cut or padded. The
// lock covers only the port read, so the copy into q does not hold up other readers.
bool Robot::GetJntPosition(KDL::JntArray& q) {
  std::vector<double> sample;
  {
    std::lock_guard<std::mutex> lock(m_port_read_mutex);
    // Only NoData counts as a failure. A sample that was read before (OldData) is accepted, so the
    // result can be the last known position.
    if (m_jnt_actual_pos_port.read(sample) == RTT::NoData) return false;
  }
  if (sample.size() != q.rows()) return false;
  for (unsigned i = 0; i < q.rows(); ++i) q(i) = sample[i];
  return true;
}

bool Robot::GetProgramPosition(int tool_id, int wobj_id, Position& position) {
  return ReportPosition(tool_id, wobj_id, false, position);
}

bool Robot::GetMonitorPosition(Position& position) { return ReportPosition(m_tool_id, m_wobj_id, true, position); }

// Common source of program and monitor reports. The joint part is filled first and the frame part
// afterwards, so after a false return `position` may be partly updated and must not be used.
bool Robot::ReportPosition(int tool_id, int wobj_id, bool display, Position& position) {
  KDL::JntArray q;
  if (!ReadJoints(q)) {
    LOG(ERROR) << "Position report: the measured joint position cannot be read";
    return false;
  }
  for (int i = 0; i < m_axis_num && i < 6; ++i) position.joint_pos.rob_joint[i] = q(static_cast<unsigned>(i));
  const int type = RobotType();
  const bool track_in_mm = m_has_track && (type == Model::MECH_UNIT_SIX_AXIS || type == Model::MECH_UNIT_UR);
#ifndef VARNOS_SIX_AXIS
  if (m_total_axis_num > m_axis_num) position.joint_pos.ext_joint[0] = q(static_cast<unsigned>(m_axis_num));
#endif
  // Has to follow the assignment above, which may have put the raw array entry in the same place.
  // For a track at 1.5 m the report then shows 1500.
  if (track_in_mm) position.joint_pos.ext_joint[0] = q(TrackEntry()) * kMmPerM;

  Model::MechUnitModel* arm = GetRobotModel();
  ArmFrames af;
  TeachFrames tf;
  if (arm == nullptr || !ComputeArmFrames(q, af) || !LookupTeachFrames(tool_id, wobj_id, tf)) return false;
  const KDL::Frame& B = af.base;
  const KDL::Frame& F = af.flange;
  KDL::Frame R;
  // A program report is always in the work object; only the display follows the selected reference
  // frame.
  if (!display || m_display_ref_frame_type == kFrameWobj) {
    R = tf.wobj_held ? tf.wobj.Inverse() * F.Inverse() * B.Inverse() * tf.tool
                     : (tf.user * tf.wobj).Inverse() * B * F * tf.tool;
  } else if (tf.wobj_held) {
    // With a robot-held work object and any other reference frame, the display shows the
    // stationary tool as seen from the flange.
    R = (B * F).Inverse() * tf.tool;
  } else {
    // Leaving out B gives the TCP in the arm base. With B it is in the world, so it also moves
    // when the track does.
    R = m_display_ref_frame_type == kFrameBase ? F * tf.tool : B * F * tf.tool;
  }

  CFrame& out = position.rob_pose.frame;
  out.x = R.p.x() * kMmPerM;
  out.y = R.p.y() * kMmPerM;
  out.z = R.p.z() * kMmPerM;
  int euler = 0;
  if (!ReadEulerType(euler)) {
    LOG(ERROR) << "m_euler_type is not ready";
    return false;
  }
  double a = 0.0, b = 0.0, c = 0.0;
  if (euler == 0) {
    R.M.GetRPY(a, b, c);
  } else if (euler == 1) {
    GetYPR(R.M, a, b, c);
  } else {
    return false;
  }
  // Programs get degrees, while the display report leaves the angles in radians. A reader of
  // `position` must know which of the two calls filled it.
  const double scale = display ? 1.0 : kDegPerRad;
  out.a = a * scale;
  out.b = b * scale;
  out.c = c * scale;
  const Model::Quaternion quat(R.M);
  out.q1 = quat.m_w;
  out.q2 = quat.m_v.x();
  out.q3 = quat.m_v.y();
  out.q4 = quat.m_v.z();
  if (arm->m_ik_pos_solver) {
    // The solver takes the arm's joints only, so a track or fourth-axis entry behind them is cut
    // off.
    KDL::JntArray joints(static_cast<unsigned>(m_axis_num));
    for (unsigned i = 0; i < joints.rows(); ++i) joints(i) = q(i);
    arm->m_ik_pos_solver->ConfJudge(joints, F, position.rob_pose.cfg);
  }
  return true;
}

bool Robot::CheckJntPosWithinLimits(unsigned int& axis) {
  KDL::JntArray q;
  if (!ReadJoints(q)) {
    LOG(ERROR) << "CheckJntPosWithinLimits: the measured joint position cannot be read";
    return false;
  }
  return CheckJntPosWithinLimits(q, axis);
}

// On a violation the one-based joint number is added to `axis`, so the caller should start it at
// 0. False with `axis` unchanged means the check could not be made, for example because the array
// did not fit the group.
bool Robot::CheckJntPosWithinLimits(const KDL::JntArray& q, unsigned int& axis) {
  std::vector<KDL::JntArray> units = UnitArrays();
  Model::MechUnitModel* arm = GetRobotModel();
  if (arm == nullptr || !DistributeJntPos(q, units)) return false;
  unsigned index = 0;
  if (!arm->IsJntPosWithinLimits(units[static_cast<size_t>(m_robot_index)], index, kTuneLimitMargin)) {
    axis += index + 1;
    return false;
  }
  Model::MechUnitModel* track = GetTrackModel();
  index = 0;
  if (track != nullptr &&
      !track->IsJntPosWithinLimits(units[static_cast<size_t>(m_track_index)], index, kTuneLimitMargin)) {
    // The track is numbered after the arm's joints: with six arm joints its index 0 adds 7.
    axis += index + 1 + static_cast<unsigned>(m_axis_num);
    return false;
  }
  return true;
}

// ---- frames -------------------------------------------------------------------------------

int Robot::GetTCPInWobj(const KDL::JntArray& q, int tool_id, int wobj_id, KDL::Frame& frame) {
  Tool t;
  Wobj w;
  if (q.rows() < static_cast<unsigned>(m_total_axis_num) || GetRobotModel() == nullptr ||
      !WobjManager::ReadWobj(wobj_id, w) || !ToolManager::ReadTool(tool_id, t) || t.rob_hold == w.rob_hold) {
    return -1;
  }
  ArmFrames af;
  TeachFrames tf;
  if (!ComputeArmFrames(q, af) || !LookupTeachFrames(tool_id, wobj_id, tf)) return -1;
  frame = tf.wobj_held ? tf.wobj.Inverse() * af.flange.Inverse() * af.base.Inverse() * tf.tool
                       : (tf.user * tf.wobj).Inverse() * af.base * af.flange * tf.tool;
  return 0;
}

// Takes the whole group array, whose first m_axis_num entries are the arm's. The track has no
// influence on the result but its entry must still be present.
int Robot::GetFlanInRobotBase(const KDL::JntArray& q, KDL::Frame& frame) {
  Model::MechUnitModel* arm = GetRobotModel();
  if (q.rows() < static_cast<unsigned>(m_total_axis_num) || arm == nullptr) return -1;
  KDL::JntArray joints(static_cast<unsigned>(m_axis_num));
  for (unsigned i = 0; i < joints.rows(); ++i) joints(i) = q(i);
  return arm->GetFlanInBase(joints, frame);
}

int Robot::GetRobotBaseInWorld(const KDL::JntArray& q, KDL::Frame& frame) {
  std::vector<KDL::JntArray> units = UnitArrays();
  if (q.rows() < static_cast<unsigned>(m_total_axis_num) || GetRobotModel() == nullptr ||
      !DistributeJntPos(q, units)) {
    return -1;
  }
  return m_mech_group_coord->GetMechUnitBaseInWorld(static_cast<unsigned>(m_robot_index), units, frame) == 0 ? 0
                                                                                                          : -1;
}

bool Robot::GetEndPointInFlan(KDL::Frame& frame) {
  int tool_id, wobj_id;
  {
    // Both ids are copied under one lock, so they belong together, and the database lookups run
    // without holding it.
    std::lock_guard<std::mutex> lock(m_names_mutex);
    tool_id = m_tool_id;
    wobj_id = m_wobj_id;
  }
  // With a stationary tool the robot carries the work object, so that frame is the end point in
  // the flange.
  if (ToolManager::IsStationaryTool(tool_id)) return WobjManager::GetWobjFrame(wobj_id, frame);
  return ToolManager::GetToolFrame(tool_id, frame);
}

void Robot::PublishEndPointInFlan() {
  // Serialised, so that a slow publication never overwrites a newer one.
  std::lock_guard<std::mutex> lock(m_end_point_mutex);
  KDL::Frame frame;
  // Something is published even when the lookup fails: the identity makes the flange itself the
  // end point, in place of a frame left from an earlier tool.
  if (!GetEndPointInFlan(frame)) frame = KDL::Frame::Identity();
  m_end_point_in_flan_port.write(frame);
}

// Splits a group array into one array per unit. All sizes are checked first, so a refusal leaves
// `units` unchanged. For a six-axis arm with a track, q(0) to q(5) go to the arm and the last
// entry, q(6), to the track.
bool Robot::DistributeJntPos(const KDL::JntArray& q, std::vector<KDL::JntArray>& units) {
  const size_t robot = static_cast<size_t>(m_robot_index);
  if (units.size() != (m_has_track ? 2u : 1u) || units[robot].rows() != static_cast<unsigned>(m_axis_num) ||
      q.rows() < static_cast<unsigned>(m_axis_num) ||
      (m_has_track && (q.rows() < static_cast<unsigned>(m_total_axis_num) ||
                       units[static_cast<size_t>(m_track_index)].rows() != 1))) {
    return false;
  }
  for (unsigned i = 0; i < static_cast<unsigned>(m_axis_num); ++i) units[robot](i) = q(i);
  if (m_has_track) units[static_cast<size_t>(m_track_index)](0) = q(TrackEntry());
  return true;
}

bool Robot::CheckToolAndWobjValid(int tool_id, int wobj_id) {
  Tool t;
  Wobj w;
  return ToolManager::ReadTool(tool_id, t) && WobjManager::ReadWobj(wobj_id, w) && t.rob_hold != w.rob_hold;
}

// Applies the current tool again, for when its record has changed. False means either that another
// tool is in use or that setting it failed; the caller cannot tell which.
bool Robot::ResetTool(int id) { return id == m_tool_id ? SetTool(m_tool_id) : false; }

bool Robot::ResetWobj(int id) {
  if (id != m_wobj_id || !SetWobj(m_wobj_id)) return false;
  // Jogging along the work object's axes depends on the record just applied again, so the jog
  // frame has to be set anew, and only after SetWobj has succeeded.
  if (m_jog_ref_frame_type == kFrameWobj) SetFrameForJog(kFrameWobj);
  return true;
}

// The two frames differ in reference: `base` is in the world and includes the track, `flange` is
// in the arm base. Their product is the flange in the world.
bool Robot::ComputeArmFrames(const KDL::JntArray& q, ArmFrames& frames) {
  std::vector<KDL::JntArray> units = UnitArrays();
  if (q.rows() < static_cast<unsigned>(m_total_axis_num) || !DistributeJntPos(q, units)) return false;
  return m_mech_group_coord->GetMechUnitBaseInWorld(static_cast<unsigned>(m_robot_index), units, frames.base) == 0 &&
         GetFlanInRobotBase(q, frames.flange) == 0;
}

// The user frame is returned separately, and callers multiply it in only for a fixed work object.
// Unlike WobjFrame, this fails on a missing user frame even when the work object is robot-held.
bool Robot::LookupTeachFrames(int tool_id, int wobj_id, TeachFrames& frames) {
  Tool t;
  Wobj w;
  if (!ToolManager::ReadTool(tool_id, t) || !WobjManager::ReadWobj(wobj_id, w) ||
      !UserFrameManager::GetUserFrame(w.wb_id, frames.user)) {
    return false;
  }
  frames.tool = FrameOf(t.frame);
  frames.wobj = FrameOf(w.frame);
  frames.tool_held = t.rob_hold;
  frames.wobj_held = w.rob_hold;
  return true;
}
