/*
 * Plans a weaving move and lets it be run, reversed and restarted. SetData or SetBackwardData
 * derives the start pose from the caller's joints, checks the geometry and fills the description.
 * Execute, which relies on one of them having succeeded, builds the trajectory, solves the end
 * joints and writes the end position into the joints and flange that the caller passed by
 * reference. Reversing and restarting act on that trajectory and set the same references to the
 * start or the end of the move.
 */
#include "command/command_trochoid.h"

#include <glog/logging.h>

#include "planning/path_trochoid.h"
#include "planning/track_path.h"

using namespace motion_command;

// cur_joints and cur_flange are kept as references, so they must outlive the command, and Execute
// and WriteBack change the caller's own values. The unit indices become unsigned: a negative track
// index turns into a huge number, which the size check in DistributeJntPos rejects.
Command_Trochoid::Command_Trochoid(Model::MechGroupModel* model, MechGroupCoord* coord, double period,
                                   KDL::JntArray& cur_joints, KDL::Frame& cur_flange, ControlMode mode, int line,
                                   bool flag, const std::string& module, const std::string& routine)
    : Command(module, routine),
      m_group_model(model),
      m_group_coord(coord),
      m_cur_joints(cur_joints),
      m_cur_flange(cur_flange),
      m_control_mode(mode),
      m_line_num(line),
      m_has_ext_axis(model->m_has_track),
      m_robot_unit(static_cast<unsigned>(model->m_robot_index)),
      m_ext_unit(static_cast<unsigned>(model->m_track_index)),
      m_inner_axes(model->GetMechUnitModelJntNum(static_cast<unsigned>(model->m_robot_index))),
      m_robot_type(RobotTypeOf(model)),
      m_period(period),
      m_flag(flag) {
  m_start_joints.resize(m_inner_axes);
  m_start_joints.data.setZero();
  // A missing unit gets an empty array, so that a unit's index is also its place in this list.
  for (Model::MechUnitModel* m : model->m_models) m_unit_joints.emplace_back(m ? m->GetJointNum() : 0);
}

// With six inner axes and a track, group values 0 to 5 go to the robot and value 6 to the track. A
// unit outside the list, or a track without joints, is skipped.
void Command_Trochoid::DistributeJntPos(const KDL::JntArray& group, std::vector<KDL::JntArray>& units) const {
  if (m_robot_unit < units.size()) CopyJoints(group, units[m_robot_unit], m_inner_axes);
  if (m_has_ext_axis && m_ext_unit < units.size() && units[m_ext_unit].rows() > 0) {
    units[m_ext_unit](0) = At(group, m_inner_axes);
  }
}

// Leads from a tool pose in the work object back to the flange, the opposite of the ToolInWobj
// step that gives the start pose.
KDL::Frame Command_Trochoid::FlangeOf(const KDL::Frame& pose) const {
  return FlangeForTool(m_records.tool.rob_hold, m_wobj_frame, m_group_coord->GetMechUnitBaseFrame(m_robot_unit), pose,
                       m_tool_frame);
}

bool Command_Trochoid::TakeGeometry(const RobInfo& aux, const RobInfo& target) {
  // Takes only the position from the target; its quaternion has no effect. m_start_pose must
  // therefore be set before this call.
  m_end_frame = KDL::Frame(m_start_pose.M, ToFrame(target.m_target).p);
  if (!aux.HasAuxPoint()) {
    m_error_text = "aux point can't be omitted in first MOVEC command(第一条MOVEC指令不能缺省辅助点)";
    return Fail(kCodeAuxPoint);
  }
  m_aux_frame = ToFrame(aux.m_auxPoint);
  // Radius and advance are programmed in thousandths of the path's length unit: 5 becomes 0.005.
  m_radius = target.m_trochoidR / 1000.0;
  m_advance = target.m_trochoidA / 1000.0;
  // Built only for its return code. Execute passes the same values to the forward path without
  // looking at the code, so bad geometry has to be refused here.
  Planning::PathTrochoid scratch;
  const int32_t c = scratch.SetData(m_start_pose, m_aux_frame, m_end_frame, m_radius, m_advance, m_robot_unit);
  if (c != 0) {
    m_error_text = "摆线数据错误，错误码为" + std::to_string(c);
    LOG(ERROR) << m_error_text;
    return Fail(kCodeTrochoid);
  }
  return true;
}

// Comes last in the preparation, because it copies the tool record, work object frame and
// configuration stored before it.
void Command_Trochoid::FillDescription(const RobInfo& speed_zone) {
  m_speeds = CartesianMoveSpeeds(speed_zone.m_speed);
  m_zone = ZoneOf(speed_zone.m_zone);
  FillToolPart(m_description, m_records.tool);
  m_description.wobj_frame = m_wobj_frame;
  m_description.line_number = m_line_num;
  m_description.module_name = m_module_name;
  m_description.routine_name = m_routine_name;
  m_description.expected_speed = m_speeds.For(m_control_mode);
  m_description.traj_type = 0;
  m_description.zone = m_zone;
  m_description.conf_data = m_conf;
}

bool Command_Trochoid::SetData(RobInfo& request) {
  const std::string code = FindTeachRecords(request.m_toolName, request.m_wobjName, m_records);
  if (!code.empty()) return Fail(code);
  // The path is laid in a work object frame that is computed once, below.
  if (m_records.wobj.movable) return Fail(kCodeMovable);
  m_tool_frame = ToFrame(m_records.tool.frame);
  // The frame the trajectory places the path in, user frame included, so that the path
  // starts where the tool is.
  m_wobj_frame = DescriptionWobjFrame(m_records.wobj);
  CopyJoints(m_cur_joints, m_start_joints, m_inner_axes);
  m_conf = request.m_conf;
  KDL::Frame flange, base;
  m_group_model->GetMechUnitModel(m_robot_unit)->GetFlanInBase(m_start_joints, flange);
  // Has to precede the base lookup, which takes these unit joints, so that the track's present
  // position counts.
  DistributeJntPos(m_cur_joints, m_unit_joints);
  m_group_coord->GetMechUnitBaseInWorld(m_robot_unit, m_unit_joints, base);
  m_start_pose = ToolInWobj(m_records.tool.rob_hold, m_wobj_frame, base, flange, m_tool_frame);
  if (!TakeGeometry(request, request)) return false;
  FillDescription(request);
  return true;
}

bool Command_Trochoid::SetBackwardData(RobInfo& previous, RobInfo& current) {
  const std::string code = FindTeachRecords(current.m_toolName, current.m_wobjName, m_records);
  if (!code.empty()) return Fail(code);
  // The auxiliary point of one line and the target of the other go into one path, which makes
  // sense only if both are given for the same tool and in the same work object.
  if (previous.m_toolName != current.m_toolName || previous.m_wobjName != current.m_wobjName) {
    return Fail(kCodeBackwardNames);
  }
  m_tool_frame = ToFrame(m_records.tool.frame);
  m_wobj_frame = DescriptionWobjFrame(m_records.wobj);
  CopyJoints(m_cur_joints, m_start_joints, m_inner_axes);
  m_conf = current.m_conf;
  KDL::Frame flange;
  m_group_model->GetMechUnitModel(m_robot_unit)->GetFlanInBase(m_start_joints, flange);
  m_start_pose = ToolInWobj(m_records.tool.rob_hold, m_wobj_frame, m_group_coord->GetMechUnitBaseFrame(m_robot_unit),
                            flange, m_tool_frame);
  if (!TakeGeometry(previous, current)) return false;
  FillDescription(previous);
  return true;
}

void Command_Trochoid::Execute() {
  auto* forward = new Planning::PathTrochoid();
  auto* backward = new Planning::PathTrochoid();
  forward->SetData(m_start_pose, m_aux_frame, m_end_frame, m_radius, m_advance, m_robot_unit);
  // Start and end change places while the auxiliary point stays, so the way back lies in the same
  // plane.
  backward->SetData(m_end_frame, m_aux_frame, m_start_pose, m_radius, m_advance, m_robot_unit);
  m_description.expected_speed = m_speeds.For(m_control_mode);
  std::vector<Planning::Path*> paths{forward}, back_paths{backward};
  std::vector<Planning::TrackPath*> tracks, back_tracks;
#ifndef VARNOS_SIX_AXIS
  // The four-axis arm's fourth joint keeps its value on its own path.
  const bool fourth = m_robot_type == Model::MECH_UNIT_FOUR_AXIS && !m_has_ext_axis;
  // The group value after the inner axes. With a track this place holds the track's position,
  // which is why `fourth` excludes a track.
  const double fourth_value = At(m_cur_joints, m_inner_axes);
  m_trajectory.reset(new Planning::Trajectory_Cartesian_New(
      paths, back_paths, tracks, back_tracks,
      fourth ? new Planning::ExternalAxisPath(fourth_value, fourth_value, 0, 1) : nullptr, m_group_model,
      m_group_coord, m_description));
#else
  m_trajectory.reset(new Planning::Trajectory_Cartesian_New(paths, back_paths, tracks, back_tracks, m_group_model,
                                                            m_group_coord, m_description));
#endif
  const KDL::Frame end_flange = FlangeOf(m_end_frame);
  // This exception and the one below are thrown before m_cur_joints and m_cur_flange are written,
  // so a target without a solution leaves the caller's position as it was.
  if (!m_check_conf && m_has_ext_axis) throw ERR::Error_IkSolver();
  std::vector<KDL::JntArray> start_units = m_unit_joints, end_units = m_unit_joints;
  if (m_robot_unit < start_units.size()) start_units[m_robot_unit] = m_start_joints;
  if (!SolveCartesianEnd(m_check_conf, m_group_model, m_robot_unit, *m_trajectory, end_flange, m_conf, start_units,
                         end_units)) {
    throw ERR::Error_IkSolver();
  }
  // The track and the four-axis arm's fourth joint keep their values.
  m_joints_before = m_cur_joints;
  m_joints_after = GroupJointsAfter(m_cur_joints, end_units[m_robot_unit], m_has_ext_axis);
  // Overwrites the caller's joints, so m_joints_before had to be copied first; WriteBack needs it
  // to return them to the start.
  m_cur_joints = m_joints_after;
  m_cur_flange = end_flange;
#ifdef VARNOS_SIX_AXIS
  m_trajectory->m_start_pose = m_start_pose;
  m_trajectory->m_end_pose = m_end_frame;
  m_trajectory->m_start_joints = m_joints_before;
  m_trajectory->m_end_joints = m_joints_after;
#endif
}

void Command_Trochoid::WriteBack(bool at_end) {
  m_trajectory->m_desc.line_number = at_end ? m_line_num : m_backward_line_num;
  m_cur_joints = at_end ? m_joints_after : m_joints_before;
  m_cur_flange = FlangeOf(at_end ? m_end_frame : m_start_pose);
}

void Command_Trochoid::ExecuteBackward(ControlMode mode) {
  if (!m_trajectory) return;
  Planning::ExpectedSpeed speed = m_speeds.For(mode);
  m_trajectory->Reverse(speed);
  WriteBack(false);
}

void Command_Trochoid::Restart(Planning::RestartType type, ControlMode mode) {
  if (!m_trajectory) return;
  Planning::ExpectedSpeed speed = m_speeds.For(mode);
  m_trajectory->Restart(type, speed);
  // Any restart type other than RESTART_FORWARD counts as heading for the start.
  WriteBack(type == Planning::RESTART_FORWARD);
}

// Does not call the trajectory's own Restart: it clears the end mark, sets the speed and puts the
// caller's position at the end the type heads for.
void Command_Trochoid::ResetRestartParas(Planning::RestartType type, ControlMode mode) {
  if (!m_trajectory) return;
  m_trajectory->m_reached_end = false;
  ResetRestartSpeed(mode);
  WriteBack(type == Planning::RESTART_FORWARD);
}

void Command_Trochoid::ResetRestartSpeed(ControlMode mode) {
  // The speed follows the mode passed in; m_control_mode keeps the mode given at construction.
  if (m_trajectory) m_trajectory->SetExpectedVel(m_speeds.For(mode));
}
