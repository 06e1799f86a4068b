/*
 * Turns what a program request and the teach records hold into the frames, speeds, payload, zone
 * and trigger that planning takes, and solves the end joints of a Cartesian move. The look-ups and
 * rules report through a string: empty means go on, otherwise it is the alarm code to store.
 * FindTeachRecords has to succeed first, since the holding rule, the work-object frames and the
 * tool part read the copies it fills. CheckHolding comes before MoveWobjFrame, which looks at the
 * tool's flag alone and relies on the work object's being the opposite. The functions keep no
 * state of their own; results go into the caller's objects.
 */
#include "command/command_common.h"

#include <cmath>
#include <sstream>

#include <glog/logging.h>

#include "database/logic/tool_manager.h"
#include "database/logic/userframe_manager.h"
#include "database/logic/wobj_manager.h"
#include "model/quaternion.h"

// Tag and action are written before the kind is tested, so a false return still leaves them
// changed. A distance of 50 mm with reference 0 gives from_start 1 and dist_from_start 0.05; with
// reference 1 it gives from_start 0 and dist_to_end 0.05. A time is taken over unscaled.
bool TriggData2TriggerStruct(Planning::Trigger& trigger, const TriggData& data) {
  trigger.tag = data.m_triggerNo;
  trigger.action = data.m_action;
  if (data.m_triggKind == 1) {
    trigger.time_based = 1;
    trigger.time = data.m_triggValue;
    return true;
  }
  if (data.m_triggKind != 0) return false;
  if (data.m_valueSlot == 0) {
    trigger.from_start = 1;
    trigger.dist_from_start = data.m_triggValue / 1000.0;
    return true;
  }
  if (data.m_valueSlot == 1) {
    trigger.from_start = 0;
    trigger.dist_to_end = data.m_triggValue / 1000.0;
    return true;
  }
  return false;
}

namespace motion_command {

// The list is kept by hand: a code constant added to the header must be added here too, or the
// alarm table check does not see it.
std::vector<std::string> AllCodes() {
  return {kCodeNoTool,     kCodeNoWobj,     kCodeHolding,        kCodeNoUserFrame, kCodeBackwardNames,
          kCodeSpeedPercent, kCodeFourthJoint, kCodeUnreachable,  kCodeAuxPoint,    kCodeTrochoid,
          kCodeBlending,   kCodeMovableHolding, kCodeNoConveyor, kCodeNoObject,    kCodeMovable,
          kCodeMovableManual};
}

KDL::Frame ToFrame(const CFrame& pose) {
  return KDL::Frame(Model::Quaternion(pose.q1, pose.q2, pose.q3, pose.q4).ToRotation(),
                    KDL::Vector(pose.x / 1000.0, pose.y / 1000.0, pose.z / 1000.0));
}

std::string FindTeachRecords(const std::string& tool_name, const std::string& wobj_name, TeachRecords& out) {
  // Copies taken under the managers' locks: another thread may change a record.
  const Tool* tool = ToolManager::GetTool(tool_name);
  // The && keeps a null pointer from being dereferenced when the name is unknown. A failed read of
  // the record counts as a missing tool as well. On that return the work-object half of `out` is
  // not touched, so it may still hold what an earlier call left.
  out.has_tool = tool && ToolManager::ReadTool(tool->id, out.tool);
  if (!out.has_tool) {
    LOG(ERROR) << "cant find tool: " << tool_name;
    return kCodeNoTool;
  }
  const Wobj* wobj = WobjManager::GetWobj(wobj_name);
  out.has_wobj = wobj && WobjManager::ReadWobj(wobj->id, out.wobj);
  if (!out.has_wobj) {
    LOG(ERROR) << "cant find wobj: " << wobj_name;
    return kCodeNoWobj;
  }
  return "";
}

// Exactly one of the two flags must be set; both set and both clear give the same code, and the
// log text alone tells them apart.
std::string CheckHolding(const TeachRecords& r, bool quiet) {
  if (r.tool.rob_hold && r.wobj.rob_hold) {
    if (!quiet) LOG(ERROR) << "工件和工具都是rob_hold";
    return kCodeHolding;
  }
  if (!r.tool.rob_hold && !r.wobj.rob_hold) {
    if (!quiet) LOG(ERROR) << "工件和工具都不是rob_hold";
    return kCodeHolding;
  }
  return "";
}

bool FindUserFrame(int wb_id, KDL::Frame& frame) { return UserFrameManager::GetUserFrame(wb_id, frame); }

// A missing user frame is tolerated here and the object frame stands alone, whereas MoveWobjFrame
// refuses the move for it when the tool is on the robot.
KDL::Frame DescriptionWobjFrame(const Wobj& wobj) {
  const KDL::Frame object = ToFrame(wobj.frame);
  if (wobj.rob_hold) return object;
  KDL::Frame user;
  return FindUserFrame(wobj.wb_id, user) ? user * object : object;
}

// With the work object on the flange its world pose is base * flange * wobj; the inverse of that
// times the stationary tool gives the second form. Example for the first, without rotations: base
// at 0, flange at x = 1.0, tool 0.2, work object at 0.5 gives 1.0 + 0.2 - 0.5 = 0.7.
KDL::Frame ToolInWobj(bool tool_on_robot, const KDL::Frame& wobj, const KDL::Frame& base, const KDL::Frame& flange,
                      const KDL::Frame& tool) {
  if (tool_on_robot) return wobj.Inverse() * base * flange * tool;
  return wobj.Inverse() * flange.Inverse() * base.Inverse() * tool;
}

// Solves the equations of ToolInWobj for the flange, so the two must be changed together: feeding
// the result of one into the other with the same frames returns the starting pose. In the example
// there, 0.5 + 0.7 - 0.2 gives the flange at 1.0 again.
KDL::Frame FlangeForTool(bool tool_on_robot, const KDL::Frame& wobj, const KDL::Frame& base, const KDL::Frame& pose,
                         const KDL::Frame& tool) {
  if (tool_on_robot) return base.Inverse() * wobj * pose * tool.Inverse();
  return base.Inverse() * tool * pose.Inverse() * wobj.Inverse();
}

// On the error return `frame` is left as the caller passed it, so the code has to be tested before
// the frame is used.
std::string MoveWobjFrame(const TeachRecords& r, KDL::Frame& frame) {
  const KDL::Frame object = ToFrame(r.wobj.frame);
  if (!r.tool.rob_hold) {
    frame = object;
    return "";
  }
  KDL::Frame user;
  if (!FindUserFrame(r.wobj.wb_id, user)) {
    LOG(ERROR) << "cant find userframe: " << r.wobj.wb_id;
    return kCodeNoUserFrame;
  }
  frame = user * object;
  return "";
}

void FillToolPart(Planning::TrajectoryDescription& desc, const Tool& tool) {
  desc.tool_frame = ToFrame(tool.frame);
  const Load& l = tool.load;
  // Starting from a fresh LoadInertia keeps values of an earlier tool out of the fields not set
  // below. The moments are mass times centre of gravity: 2 kg at 50 mm gives 0.1 kg*m. The
  // inertias are copied unscaled.
  desc.load = Model::LoadInertia();
  desc.load.mass = l.mass;
  desc.load.mx = l.mass * l.cog.x / 1000.0;
  desc.load.my = l.mass * l.cog.y / 1000.0;
  desc.load.mz = l.mass * l.cog.z / 1000.0;
  desc.load.ixx = l.ix;
  desc.load.iyy = l.iy;
  desc.load.izz = l.iz;
  desc.rob_hold = tool.rob_hold;
}

bool JointMoveSpeeds(const double speed[5], ModeSpeeds& out) {
  const double percent = speed[0];
  // Written as a negated range so that a NaN percentage is refused too, since comparisons with NaN
  // are false.
  if (!(percent >= kMinSpeedPercent && percent <= kMaxSpeedPercent)) return false;
  double ratio = percent / 100.0;
  if (ratio > 0.9999) ratio = 1.0;
  out.automatic = Planning::ExpectedSpeed{speed[1] / 1000.0, speed[2] * kDegToRad, ratio};
  // Each manual value is the smaller of programmed speed and cap, so a slow program stays slow.
  // Example: 50 %, 1000 mm/s and 90 deg/s give automatic 1.0 m/s, 1.571 rad/s, 0.5 and manual 0.25
  // m/s, 0.349 rad/s, 0.1.
  out.manual = Planning::ExpectedSpeed{std::min(out.automatic.tcp_speed, kManualTcpSpeed),
                                       std::min(out.automatic.ori_speed, kManualOriSpeed),
                                       std::min(ratio, kManualJointRatio)};
  return true;
}

// The percentage in speed[0] is neither used nor checked, so unlike JointMoveSpeeds this cannot
// refuse a request.
ModeSpeeds CartesianMoveSpeeds(const double speed[5]) {
  ModeSpeeds out;
  out.automatic = Planning::ExpectedSpeed{speed[1] / 1000.0, speed[2] * kDegToRad, 0.0};
  out.manual = Planning::ExpectedSpeed{std::min(out.automatic.tcp_speed, kManualTcpSpeed),
                                       std::min(out.automatic.ori_speed, kManualOriSpeed), 0.0};
  return out;
}

Planning::SlipData ZoneOf(const double zone[2]) {
  Planning::SlipData z;
  z.distance = zone[0] / 1000.0;
  z.percent = zone[1] / 100.0;
  return z;
}

bool AttachTrigger(RobInfo& request, Planning::TrajectoryDescription& desc) {
  // No trigger data is a success and leaves a trigger already in the description as it is; data
  // that cannot be converted clears it.
  if (!request.m_triggData) return true;
  boost::shared_ptr<Planning::Trigger> trigger(new Planning::Trigger());
  const bool ok = TriggData2TriggerStruct(*trigger, *request.m_triggData);
  request.m_triggData.reset();
  if (ok) {
    desc.trigger = trigger;
  } else {
    desc.trigger.reset();
  }
  return ok;
}

// The four-axis arm counts 3 here but 4 in RobotTotalAxis, because its fourth joint is handled as
// an extra axis behind the inner ones.
int RobotInnerAxis(int robot_type) {
  switch (robot_type) {
    case Model::MECH_UNIT_HN:
    case Model::MECH_UNIT_TQ:
      return 4;
    case Model::MECH_UNIT_THREE_AXIS:
    case Model::MECH_UNIT_FOUR_AXIS:
      return 3;
    default:
      return 6;
  }
}

int RobotTotalAxis(int robot_type, bool has_track) {
  if (has_track) return robot_type == Model::MECH_UNIT_SIX_AXIS ? 7 : 6;
  switch (robot_type) {
    case Model::MECH_UNIT_HN:
    case Model::MECH_UNIT_TQ:
    case Model::MECH_UNIT_FOUR_AXIS:
      return 4;
    case Model::MECH_UNIT_THREE_AXIS:
      return 3;
    default:
      return 6;
  }
}

int RobotTypeOf(Model::MechGroupModel* group) {
  Model::MechUnitModel* robot = group ? group->GetMechUnitModel(static_cast<unsigned>(group->m_robot_index)) : nullptr;
  return robot ? static_cast<int>(robot->m_mech_unit_type) : 0;
}

bool ValidateEndPosition(const KDL::Frame& flange) {
  double roll = 0.0, pitch = 0.0, yaw = 0.0;
  flange.M.GetRPY(roll, pitch, yaw);
  constexpr double kEps = 0.0001;
  // Pi has to pass as well as 0: a turn about y beyond 90 degrees comes back from GetRPY with the
  // pitch folded. A turn of 120 degrees reads as roll 180, pitch 60, yaw 180. The absolute value
  // covers -pi.
  auto zero_or_pi = [](double a) {
    const double m = std::fabs(a);
    return m < kEps || std::fabs(m - M_PI) < kEps;
  };
  return zero_or_pi(roll) && zero_or_pi(yaw) && std::fabs(flange.p.y()) < kEps;
}

bool SolveCartesianEnd(bool check_conf, Model::MechGroupModel* model, unsigned robot, Planning::TrajectoryNew& traj,
                       const KDL::Frame& end_flange, Model::ConfData& conf,
                       const std::vector<KDL::JntArray>& start_units, std::vector<KDL::JntArray>& end_units) {
  Model::MechUnitModel* arm = model->GetMechUnitModel(robot);
  Model::ChainIkSolverPosAnalytical* ik = arm ? arm->m_ik_pos_solver.get() : nullptr;
  // The caller must size `end_units` beforehand; a missing arm or solver also ends here, without a
  // log line.
  if (!ik || robot >= end_units.size()) return false;
  // The solver returns 0 on success. This branch fills the arm's entry and leaves the trajectory's
  // configuration alone.
  if (check_conf) return ik->CartToJntWithConf(end_flange, conf, end_units[robot]) == 0;
  if (!traj.SearchEndJointAngle(start_units, end_units)) return false;
  KDL::Frame flange;
  // The configuration is judged on the flange computed from the joints just found, so that joints
  // and flange belong together.
  arm->GetFlanInBase(end_units[robot], flange);
  LOG(INFO) << "---------\n cfg@line" << traj.GetLineNum();
  LOG(INFO) << "before:" << conf.cf1 << "\t" << conf.cf4 << "\t" << conf.cf6 << "\t" << conf.cfx;
  if (ik->ConfJudge(end_units[robot], flange, conf) != 0) {
    LOG(ERROR) << "Conf judge failed!!!!";
    return false;
  }
  traj.SetConfData(conf);
  LOG(INFO) << "after:" << conf.cf1 << "\t" << conf.cf4 << "\t" << conf.cf6 << "\t" << conf.cfx;
  return true;
}

// Example: six arm joints and a track at 1.2 m make seven group values; the first six are replaced
// and 1.2 stays. Returning `arm` alone there would drop the track.
KDL::JntArray GroupJointsAfter(const KDL::JntArray& group, const KDL::JntArray& arm, bool has_track) {
#ifdef VARNOS_SIX_AXIS
  if (!has_track) return arm;
#else
  (void)has_track;
#endif
  KDL::JntArray after = group;
  CopyJoints(arm, after, arm.rows());
  return after;
}

// Stops at the shortest of n and the two arrays and does not resize `to`; values beyond that keep
// what they had.
void CopyJoints(const KDL::JntArray& from, KDL::JntArray& to, unsigned n) {
  for (unsigned i = 0; i < n && i < from.rows() && i < to.rows(); ++i) to(i) = from(i);
}

std::string DegreesText(const KDL::JntArray& q) {
  std::ostringstream s;
  for (unsigned i = 0; i < q.rows(); ++i) s << (i ? "," : "") << q(i) * kRadToDeg;
  return s.str();
}

// The rotation is written as roll, pitch, yaw in radians, unlike DegreesText, and the position in
// the frame's own unit.
std::string FrameText(const KDL::Frame& f) {
  double r = 0.0, p = 0.0, y = 0.0;
  f.M.GetRPY(r, p, y);
  std::ostringstream s;
  s << "[" << f.p.x() << "," << f.p.y() << "," << f.p.z() << "," << r << "," << p << "," << y << "]";
  return s.str();
}

std::string QuaternionText(const CFrame& pose) {
  std::ostringstream s;
  s << pose.q1 << "," << pose.q2 << "," << pose.q3 << "," << pose.q4;
  return s.str();
}

}  // namespace motion_command
