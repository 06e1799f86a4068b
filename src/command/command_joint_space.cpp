/*
 * Carries a joint-interpolated move from request to trajectory and keeps the position m_pos in
 * step with it. Records, speeds and zone come first, then TakeStart, then the targets, then
 * FillDescription and BuildTrajectory, since each step reads what the earlier ones stored. The
 * arm's joints lie in m_start and m_end; the one value behind them is either the track or an extra
 * axis, chosen by m_has_track. Restarting and reversing act on the built trajectory and on these
 * stored ends, without planning again. Refusals go through Fail with an alarm code.
 */
#include "command/command_joint_space.h"

#include <cfloat>
#include <sstream>

#include <glog/logging.h>

#include "planning/path_sampler.h"
#include "planning/track_path.h"
#include "planning/trajectory_jnt_space.h"

using namespace motion_command;

namespace {

// An extra axis turning further than this makes a joint move end exactly at its target.
constexpr double kExtraAxisZoneLimit = 0.001;

}  // namespace

// The model must not be null and must hold a robot unit, as the initialisers read from it. m_n,
// the robot unit's joint count, is also the index of the track or extra axis in the group's array.
JointSpaceCommand::JointSpaceCommand(Model::MechGroupModel* model, MechGroupCoord* coord, KDL::JntArray& pos,
                                     ControlMode mode, int line, const std::string& module,
                                     const std::string& routine)
    : Command(module, routine),
      m_model(model),
      m_coord(coord),
      m_pos(pos),
      m_mode(mode),
      m_line_num(line),
      m_has_track(model->m_has_track),
      m_robot_index(static_cast<unsigned>(model->m_robot_index)),
      m_track_index(static_cast<unsigned>(model->m_track_index)),
      m_n(model->GetMechUnitModelJntNum(static_cast<unsigned>(model->m_robot_index))),
      m_robot_type(RobotTypeOf(model)) {
  m_start.resize(m_n);
  m_end.resize(m_n);
  m_start.data.setZero();
  m_end.data.setZero();
}

// Empty until BuildTrajectory has run, so the loops over this list do nothing before then.
std::vector<boost::shared_ptr<Planning::TrajectoryNew>> JointSpaceCommand::Trajectories() const {
  if (!m_traj) return {};
  return {m_traj};
}

void JointSpaceCommand::ExecuteBackward(ControlMode mode) {
  for (const auto& t : Trajectories()) {
    t->Reverse(m_speeds.For(mode).joint_speed_ratio);
    t->m_desc.line_number = m_backward_line_num;
  }
}

void JointSpaceCommand::Restart(Planning::RestartType type, ControlMode mode) {
  Planning::ExpectedSpeed speed = m_speeds.For(mode);
  const auto all = Trajectories();
  for (const auto& t : all) t->Restart(type, speed);
  // WritePosition sets the line number along with the position: the command's own line and the end
  // going forward, the backward line and the start otherwise.
  WritePosition(type == Planning::RESTART_FORWARD);
  const std::string log = RestartLog();
  if (!log.empty() && !all.empty()) LOG(INFO) << log << all.back()->GetLineNum();
}

void JointSpaceCommand::ResetRestartParas(Planning::RestartType type, ControlMode mode) {
  // The trajectory object is kept, so its end flag must be cleared by hand before it can run
  // again.
  for (const auto& t : Trajectories()) t->m_reached_end = false;
  ResetRestartSpeed(mode);
  WritePosition(type == Planning::RESTART_FORWARD);
}

void JointSpaceCommand::ResetRestartSpeed(ControlMode mode) {
  for (const auto& t : Trajectories()) t->SetExpectedVel(m_speeds.For(mode));
}

// Moves the start without touching the end values, unlike TakeStart. The flange is ignored, as a
// joint move is defined by its joints.
void JointSpaceCommand::SetStartPos(const KDL::JntArray& q, KDL::Frame) {
#ifdef VARNOS_SIX_AXIS
  if (!m_has_track) {
    m_start = q;
    return;
  }
#endif
  CopyJoints(q, m_start, m_n);
  (m_has_track ? m_track_start : m_extra_start) = At(q, m_n);
}

bool JointSpaceCommand::FindRecords(const RobInfo& request, bool refuse_movable) {
  const std::string code = FindTeachRecords(request.m_toolName, request.m_wobjName, m_records);
  if (!code.empty()) return Fail(code);
  // Tested after the look-up, because the flag is read from the copy it fills; a missing record is
  // therefore reported ahead of a movable one.
  if (refuse_movable && m_records.wobj.movable) return Fail(kCodeMovable);
  return true;
}

bool JointSpaceCommand::FindBackwardRecords(const RobInfo& current, const RobInfo& target) {
  if (!FindRecords(target, false)) return false;
  if (current.m_toolName != target.m_toolName || current.m_wobjName != target.m_wobjName) {
    return Fail(kCodeBackwardNames);
  }
  return true;
}

void JointSpaceCommand::TakeStart() {
  CopyJoints(m_pos, m_start, m_n);
  (m_has_track ? m_track_start : m_extra_start) = At(m_pos, m_n);
  // The end is preset to the start so that a target without a value for this axis leaves it
  // standing. TakeStart must therefore run before TakeExtraTarget, or the preset would overwrite
  // the target.
  m_track_end = m_track_start;
  m_extra_end = m_extra_start;
}

void JointSpaceCommand::WritePosition(bool at_end) {
  for (const auto& t : Trajectories()) t->m_desc.line_number = at_end ? m_line_num : m_backward_line_num;
  const KDL::JntArray& q = at_end ? m_end : m_start;
#ifdef VARNOS_SIX_AXIS
  if (!m_has_track) {
    m_pos = q;
    return;
  }
#endif
  CopyJoints(q, m_pos, m_n);
  const double behind = m_has_track ? (at_end ? m_track_end : m_track_start) : (at_end ? m_extra_end : m_extra_start);
  // A group array with no place behind the arm's joints is left at its size, and the value is
  // dropped.
  if (m_pos.rows() > m_n) m_pos(m_n) = behind;
}

// DBL_MAX means no value was programmed, and the preset from TakeStart holds. With a track 1500
// becomes 1.5 m; on the four-axis arm without one 90 becomes 1.571 rad.
void JointSpaceCommand::TakeExtraTarget(double value) {
  if (value == DBL_MAX) return;
  if (m_has_track) {
    m_track_end = value / 1000.0;
  } else {
    m_extra_end = ExtraAxisFromProgram(m_robot_type, value);
  }
}

bool JointSpaceCommand::TakeJointTarget(unsigned i, double value, bool log) {
  // Values beyond the arm's joints are accepted and ignored, so a caller may pass a longer target.
  if (i >= m_n) return true;
  if (value == DBL_MAX) {
    // A joint without a value stays at its start, but still goes through the limit check below.
    // TakeStart must have filled m_start by now.
    m_end(i) = m_start(i);
  } else if (m_robot_type == Model::MECH_UNIT_TQ && i == 2) {
    // This joint is linear: 200 mm becomes 0.2 m, where the others turn degrees into radians.
    m_end(i) = value / 1000.0;
  } else {
    m_end(i) = value * kDegToRad;
  }
  Model::MechUnitModel* robot = m_model->GetMechUnitModel(m_robot_index);
  return CheckJointTarget(i, m_end(i), At(robot->m_lower_limits.q, i), At(robot->m_upper_limits.q, i), log);
}

bool JointSpaceCommand::CheckJointTarget(unsigned i, double q, double lower, double upper, bool log) {
  // The bounds count as outside, as the look-ahead's sampling counts them: a target it would
  // refuse once the robot moves is refused here, before it moves.
  const double margin = Planning::PathSamplerNew::kJointLimitTol;
  if (q > lower + margin && q < upper - margin) return true;
  std::ostringstream text;
  text << "joint " << i + 1 << " dest pos over limit which is " << lower * kRadToDeg << "~" << upper * kRadToDeg;
  // The text is kept even when logging is off, so the reason for the refusal is still there for
  // whoever reads m_fail_info.
  m_fail_info = text.str();
  if (log) {
    LOG(ERROR) << "目标点是否超限";
    LOG(ERROR) << "m_end_pos: " << DegreesText(m_end);
    LOG(ERROR) << m_fail_info;
  }
  return Fail(kCodeUnreachable);
}

// Copies what the command holds at this moment, so records, speeds and zone must be set before.
// Without `with_routine` the description's routine name stays as it was.
void JointSpaceCommand::FillDescription(int space_code, bool with_routine) {
  FillToolPart(m_desc, m_records.tool);
  m_desc.wobj_frame = DescriptionWobjFrame(m_records.wobj);
  m_desc.line_number = m_line_num;
  m_desc.module_name = m_module_name;
  if (with_routine) m_desc.routine_name = m_routine_name;
  m_desc.expected_speed = m_speeds.For(m_mode);
  m_desc.traj_type = space_code;
  m_desc.zone = m_zone;
}

boost::shared_ptr<Planning::TrajectoryNew> JointSpaceCommand::MakeTrajectory(const KDL::JntArray& a,
                                                                          const KDL::JntArray& b, double ts,
                                                                          double te, double xs, double xe) const {
  // The arm is the one unit here, so each list has one entry; the track lists stay empty without a
  // track.
  const std::vector<KDL::JntArray> starts{a}, ends{b};
  std::vector<double> track_starts, track_ends;
  if (m_has_track) {
    track_starts.push_back(ts);
    track_ends.push_back(te);
  }
#ifndef VARNOS_SIX_AXIS
  // The trajectory owns the extra axis path.
  return boost::shared_ptr<Planning::TrajectoryNew>(new Planning::Trajectory_JntSpace_New(
      starts, ends, track_starts, track_ends, new Planning::ExternalAxisPath(xs, xe, 0.0, 1.0), m_model, m_coord,
      m_desc));
#else
  (void)xs;
  (void)xe;
  return boost::shared_ptr<Planning::TrajectoryNew>(
      new Planning::Trajectory_JntSpace_New(starts, ends, track_starts, track_ends, m_model, m_coord, m_desc));
#endif
}

void JointSpaceCommand::BuildTrajectory() {
  m_desc.expected_speed = m_speeds.For(m_mode);
#ifndef VARNOS_SIX_AXIS
  // This path is a temporary, built to measure its length. The zone must be cleared before
  // MakeTrajectory, which passes m_desc on: a length of 0.002 clears it, 0.0005 keeps it.
  if (Planning::ExternalAxisPath(m_extra_start, m_extra_end, 0.0, 1.0).m_length > kExtraAxisZoneLimit) {
    m_desc.zone = Planning::SlipData();
    m_zone = Planning::SlipData();
    m_extra_moved = true;
  }
#endif
  m_traj = MakeTrajectory(m_start, m_end, m_track_start, m_track_end, m_extra_start, m_extra_end);
  // Must come before the end joints and m_pos are written below, since it may set the end back to
  // the start.
  EndAtTheStartIfNoTravel(*m_traj);
#ifdef VARNOS_SIX_AXIS
  m_traj->m_start_joints = m_start;
  m_traj->m_end_joints = m_end;
#endif
  WritePosition(true);
}

void JointSpaceCommand::EndAtTheStartIfNoTravel(const Planning::TrajectoryNew& t) {
  // A move without travel leaves the robot at its start. Keeping the target as the end would make
  // WritePosition report a place the robot did not go to, and the next move would begin from
  // there.
  if (!t.m_zero_length) return;
  m_end = m_start;
  m_track_end = m_track_start;
  m_extra_end = m_extra_start;
}
