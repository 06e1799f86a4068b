/*
 * Turns a taught target into a Cartesian trajectory and the joint state in which it ends. Control
 * runs in a fixed order: PrepareStart or PrepareBackwardStart resolves the frames and the start
 * pose, TakeTarget and FillDescription add the end and the speeds, BuildTrajectory makes m_traj
 * from them, and FinishExecute solves the end joints. Later steps read members the earlier ones
 * left behind, so none can move forward. m_cur_joints and m_cur_flange carry the position from
 * step to step: they hold the start until FinishExecute succeeds, then the end, and restarts
 * switch them between the two.
 */
#include "command/command_cartesian.h"

#include <cfloat>

#include <glog/logging.h>

#include "planning/track_path.h"

using namespace motion_command;

CartesianCommand::CartesianCommand(Model::MechGroupModel* model, MechGroupCoord* coord, KDL::JntArray& cur_joints,
                                   KDL::Frame& cur_flange, ControlMode mode, int line, bool ignore_dir,
                                   const std::string& module, const std::string& routine,
                                   boost::shared_ptr<Command> prev, int prog_percent)
    : Command(module, routine),
      m_model(model),
      m_coord(coord),
      m_cur_joints(cur_joints),
      m_cur_flange(cur_flange),
      m_control_mode(mode),
      m_line_num(line),
      m_ignore_dir(ignore_dir),
      m_has_track(model->m_has_track),
      m_unit_index(static_cast<unsigned>(model->m_robot_index)),
      m_track_index(static_cast<unsigned>(model->m_track_index)),
      // The arm's joint count, which is the controller's inner axis count of its type.
      m_inner_axes(model->GetMechUnitModelJntNum(static_cast<unsigned>(model->m_robot_index))),
      m_robot_type(RobotTypeOf(model)),
      m_prev_command(prev),
      m_prog_percent(prog_percent) {
  m_arm_joints.resize(m_inner_axes);
  m_arm_joints.data.setZero();
  // A null model still gets an entry of size 0, so that the list index stays equal to the unit
  // index; the rows() > 0 tests elsewhere rely on this.
  for (Model::MechUnitModel* m : model->m_models) m_unit_joints.emplace_back(m ? m->GetJointNum() : 0);
  m_desc.traj_type = 1;
}

// Splits the group's joints over the units: the arm's axes come first, so with 6 inner axes
// entries 0 to 5 go to the arm and entry 6 to the track. Units other than these two keep their
// values.
void CartesianCommand::DistributeJntPos(const KDL::JntArray& group, std::vector<KDL::JntArray>& units) const {
  if (m_unit_index < units.size()) CopyJoints(group, units[m_unit_index], m_inner_axes);
  // The track value stands right behind the arm's axes.
  if (m_has_track && m_track_index < units.size() && units[m_track_index].rows() > 0) {
    units[m_track_index](0) = At(group, m_inner_axes);
  }
}

// The joints are ignored. The flange has to be given in the same frame as m_wobj_frame, since no
// base transform is applied, and both frames must already be resolved.
void CartesianCommand::SetStartPos(const KDL::JntArray&, KDL::Frame flange) {
  m_start_tcp = m_wobj_frame.Inverse() * flange * m_tool_frame;
}

// Decides whether the move tracks a conveyor. Automatic mode switches tracking on and manual mode
// refuses; in other modes the checks below run only if tracking was already on. A work object that
// is not movable passes at once.
bool CartesianCommand::SatisfyMovableConstraint() {
  if (!m_records.wobj.movable) return true;
  if (IsAutoControlMode(m_control_mode)) {
    m_conveyor_tracking = true;
  } else if (m_control_mode == CONTROL_MODE_MANUAL) {
    return Fail(kCodeMovableManual);
  } else if (!m_conveyor_tracking) {
    return true;  // planned on the work object's stored frames
  }
  if (!m_records.tool.rob_hold || m_records.wobj.rob_hold || m_has_track) return Fail(kCodeMovableHolding);
  boost::shared_ptr<ConveyorTrackingPeer> conveyor = FindConveyor(m_records.wobj.mec_unit);
  if (!conveyor || !conveyor->isRunning()) return Fail(kCodeNoConveyor);
  // A tracking predecessor hands over its end time and its object, so this path continues on the
  // same object from the moment the earlier one ends.
  if (m_prev_command && m_prev_command->IsConveyorTrackingCommand()) {
    m_conveyor_start_time = m_prev_command->GetConveyorDurationTime();
    m_conveyor_wobj = m_prev_command->GetConveyorWobjDesc();  // shared: the same object
  }
  // A new object is taken only where nothing was inherited. If the predecessor gave a time such as
  // 2.5 but no descriptor, none is fetched here and the test below refuses the move. The
  // descriptor is copied, so this command holds its own.
  if (!m_conveyor_wobj && m_conveyor_start_time == 0.0) {
    boost::shared_ptr<Planning::ConveyorCoordWobj> desc = conveyor->GetConveyorCoordWobjDesc();
    if (desc) m_conveyor_wobj.reset(new Planning::ConveyorCoordWobj(*desc));
  }
  if (!conveyor->IsObjectReady() || !m_conveyor_wobj) return Fail(kCodeNoObject);
  return true;
}

// The predecessor is released on failure too, so a second call finds none and can no longer
// continue from its end pose.
bool CartesianCommand::PrepareStart(const RobInfo& request) {
  const bool ready = PrepareForwardStart(request);
  // Only the start reads the command before this one (a tracked object's descriptor and
  // end). Kept, it would hold that command alive and, through it, every earlier one: a
  // running program kept all its commands and their trajectories.
  m_prev_command.reset();
  return ready;
}

// The constraint check comes before the configuration and the start pose because it settles
// m_conveyor_tracking and m_conveyor_wobj, on which both depend.
bool CartesianCommand::PrepareForwardStart(const RobInfo& request) {
  const std::string code = FindTeachRecords(request.m_toolName, request.m_wobjName, m_records);
  if (!code.empty()) return Fail(code);
  m_tool_frame = ToFrame(m_records.tool.frame);
  m_wobj_frame = ToFrame(m_records.wobj.frame);
  if (!SatisfyMovableConstraint()) {
    LOG(ERROR) << "Movable object constraint not satisfy";
    return false;
  }
  CopyJoints(m_cur_joints, m_arm_joints, m_inner_axes);
  if (m_has_track) m_track_start = At(m_cur_joints, m_inner_axes);
  Model::MechUnitModel* arm = m_model->GetMechUnitModel(m_unit_index);
  KDL::Frame flange, base;
  arm->GetFlanInBase(m_arm_joints, flange);
  DistributeJntPos(m_cur_joints, m_unit_joints);
  m_coord->GetMechUnitBaseInWorld(m_unit_index, m_unit_joints, base);
  if (m_conveyor_tracking && m_conveyor_waiting_time != 0.0) {
    // Waiting on the object: the arm keeps the configuration it has.
    Model::ChainIkSolverPosAnalytical* ik = arm->m_ik_pos_solver.get();
    if (!ik || ik->ConfJudge(m_arm_joints, flange, m_conf) != 0) {
      LOG(ERROR) << "Conf judge failed!!!!";
      return false;
    }
  } else {
    m_conf = request.m_conf;
  }
  const std::string hold = CheckHolding(m_records);
  if (!hold.empty()) return Fail(hold);
  // On a conveyor the work object frame is composed from the tracked descriptor instead of the
  // stored record. After a tracking predecessor the start is that command's end pose in the work
  // object, so the two paths join on the moving object; otherwise it is computed from the arm's
  // present pose.
  if (m_records.tool.rob_hold && m_conveyor_tracking) {
    m_wobj_frame = m_conveyor_wobj->conveyor_in_world * m_conveyor_wobj->wobj_in_conveyor;
    if (m_prev_command && m_prev_command->IsConveyorTrackingCommand()) {
      m_prev_command->GetConveyorEndPos(m_start_tcp);
    } else {
      m_start_tcp = ToolInWobj(true, m_wobj_frame, base, flange, m_tool_frame);
    }
    return true;
  }
  const std::string user = MoveWobjFrame(m_records, m_wobj_frame);
  if (!user.empty()) return Fail(user);
  m_start_tcp = ToolInWobj(m_records.tool.rob_hold, m_wobj_frame, base, flange, m_tool_frame);
  return true;
}

// Start of a backward move, with the tool, work object and configuration of the previous record. A
// change of tool or work object between the two records is refused, but an unknown name is
// reported first.
bool CartesianCommand::PrepareBackwardStart(const RobInfo& context, const RobInfo& previous) {
  const std::string code = FindTeachRecords(previous.m_toolName, previous.m_wobjName, m_records);
  if (!code.empty()) return Fail(code);
  if (previous.m_toolName != context.m_toolName || previous.m_wobjName != context.m_wobjName) {
    return Fail(kCodeBackwardNames);
  }
  m_tool_frame = ToFrame(m_records.tool.frame);
  CopyJoints(m_cur_joints, m_arm_joints, m_inner_axes);
  if (m_has_track) m_track_start = At(m_cur_joints, m_inner_axes);
  m_conf = previous.m_conf;
  KDL::Frame flange, base;
  m_model->GetMechUnitModel(m_unit_index)->GetFlanInBase(m_arm_joints, flange);
  DistributeJntPos(m_cur_joints, m_unit_joints);
  m_coord->GetMechUnitBaseInWorld(m_unit_index, m_unit_joints, base);
  const std::string hold = CheckHolding(m_records);
  if (!hold.empty()) return Fail(hold);
  const std::string user = MoveWobjFrame(m_records, m_wobj_frame);
  if (!user.empty()) return Fail(user);
  m_start_tcp = ToolInWobj(m_records.tool.rob_hold, m_wobj_frame, base, flange, m_tool_frame);
  return true;
}

// Needs the start pose and m_track_start, so a start must have been prepared. DBL_MAX marks a
// target without a track value, and the track then stays where it is; otherwise 1500 becomes 1.5.
void CartesianCommand::TakeTarget(const RobInfo& target, bool keep_orientation) {
  m_end_tcp = ToFrame(target.m_target);
  if (keep_orientation) m_end_tcp.M = m_start_tcp.M;
  m_track_end = target.m_extAxes[0] == DBL_MAX ? m_track_start : target.m_extAxes[0] / 1000.0;
}

void CartesianCommand::FillDescription(const double speed[5], bool forward) {
  m_speeds = CartesianMoveSpeeds(speed);
  FillToolPart(m_desc, m_records.tool);
  m_desc.wobj_frame = m_conveyor_tracking ? m_wobj_frame : DescriptionWobjFrame(m_records.wobj);
  m_desc.line_number = m_line_num;
  m_desc.module_name = m_module_name;
  m_desc.routine_name = m_routine_name;
  m_desc.expected_speed = m_speeds.For(m_control_mode);
  // With m_prog_percent at 40, a tcp_speed of 0.5 becomes 0.2. Only the description is scaled;
  // m_speeds keeps the full values, which the restart and reverse methods read.
  if (forward && m_conveyor_tracking && IsAutoControlMode(m_control_mode)) {
    // The path on the conveyor keeps its own profile, at the program's speed percentage.
    m_desc.expected_speed.tcp_speed *= m_prog_percent / 100.0;
    m_desc.expected_speed.ori_speed *= m_prog_percent / 100.0;
  }
  m_desc.traj_type = 0;
  m_desc.zone = m_zone;
  m_desc.conf_data = m_conf;
}

double CartesianCommand::FourthJoint() const {
  return HasFourthJoint() ? At(m_cur_joints, m_inner_axes) : 0.0;
}

// Reads m_desc and both track ends, so TakeTarget and FillDescription must have run. The raw path
// pointers are passed on to the trajectory and not kept here. Without a track both track lists
// stay empty.
void CartesianCommand::BuildTrajectory(Planning::Path* forward, Planning::Path* backward, double fourth_end) {
  std::vector<Planning::Path*> paths{forward}, back_paths{backward};
  std::vector<Planning::TrackPath*> tracks, back_tracks;
  if (m_has_track) {
    tracks.push_back(new Planning::TrackPath(m_track_start, m_track_end, m_track_index));
    back_tracks.push_back(new Planning::TrackPath(m_track_end, m_track_start, m_track_index));
  }
#ifndef VARNOS_SIX_AXIS
  // Only the four-axis arm moves its fourth joint on a path of its own.
  Planning::ExternalAxisPath* fourth = m_robot_type == Model::MECH_UNIT_FOUR_AXIS
                                           ? new Planning::ExternalAxisPath(FourthJoint(), fourth_end, 0, 1)
                                           : nullptr;
  m_traj.reset(new Planning::Trajectory_Cartesian_New(paths, back_paths, tracks, back_tracks, fourth, m_model,
                                                      m_coord, m_desc));
#else
  (void)fourth_end;
  m_traj.reset(
      new Planning::Trajectory_Cartesian_New(paths, back_paths, tracks, back_tracks, m_model, m_coord, m_desc));
#endif
}

// Finds the end flange, solves the arm's joints for it and publishes the result. The joint and
// flange members change only after the last throw, so a failed solve leaves m_cur_joints at the
// start.
void CartesianCommand::FinishExecute(bool check_reach, double fourth_end) {
  if (m_conveyor_tracking && m_traj->GetPathLength() == 0.0) throw ERR::Error_Zero_Len_In_Conveyor_Track();
  std::vector<KDL::JntArray> units = m_unit_joints;
  // The base is computed with the track at its end, because the arm's base may have travelled with
  // it by the time the target is reached.
  if (m_has_track && m_track_index < units.size() && units[m_track_index].rows() > 0) {
    units[m_track_index](0) = m_track_end;
  }
  KDL::Frame base;
  m_coord->GetMechUnitBaseInWorld(m_unit_index, units, base);
  KDL::Frame end_flange;
  if (!m_records.tool.rob_hold) {
    // With a tool fixed outside the arm, the flange carries the work object. From flange * wobj *
    // end_tcp = base⁻¹ * tool, the object's pose in the base is base⁻¹ * tool * end_tcp⁻¹, and
    // removing the wobj offset gives the flange.
    m_end_in_base = base.Inverse() * m_tool_frame * m_end_tcp.Inverse();
    end_flange = m_end_in_base * m_wobj_frame.Inverse();
  } else {
    if (m_conveyor_tracking) {
      // The object moves during the travel, so the end pose is read from the path's last point
      // rather than from the frame the object had at the start.
      Planning::Path* path = m_traj->GetPath();
      m_end_in_base = base.Inverse() * path->Pos(path->GetPathLength());
    } else {
      m_end_in_base = base.Inverse() * m_wobj_frame * m_end_tcp;
    }
    end_flange = m_end_in_base * m_tool_frame.Inverse();
  }
  if (check_reach && IsPlanarArm(m_robot_type) && !ValidateEndPosition(end_flange)) {
    LOG(ERROR) << "The target position is unreachable for QLB3/QLB4";
    throw ERR::Error_IkSolver();
  }

  // Both sets differ in the track value: start_units has it at m_track_start, end_units at
  // m_track_end. The arm's solution is read back from end_units below.
  std::vector<KDL::JntArray> start_units = units, end_units = units;
  if (m_unit_index < start_units.size()) start_units[m_unit_index] = m_arm_joints;
  if (m_has_track && m_track_index < start_units.size() && start_units[m_track_index].rows() > 0) {
    start_units[m_track_index](0) = m_track_start;
  }
  if (!SolveCartesianEnd(m_check_conf, m_model, m_unit_index, *m_traj, end_flange, m_conf, start_units, end_units)) {
    throw ERR::Error_IkSolver();
  }

  // The group joints at the end: the arm's solution, the track's end, the four-axis arm's
  // fourth joint; any other value as it was.
  KDL::JntArray end = GroupJointsAfter(m_cur_joints, end_units[m_unit_index], m_has_track);
  if (m_has_track && end.rows() > m_inner_axes && m_track_index < end_units.size() &&
      end_units[m_track_index].rows() > 0) {
    end(m_inner_axes) = end_units[m_track_index](0);
  }
  // The fourth joint uses the same slot as the track value, directly behind the arm's axes, so
  // where both apply this later write stands.
  if (HasFourthJoint() && end.rows() > m_inner_axes) end(m_inner_axes) = fourth_end;

  // The start must be saved before m_cur_joints is overwritten, since StartFlange and WriteBack
  // return to it later.
  m_start_joints = m_cur_joints;
  m_end_joints = end;
  m_end_flange = end_flange;
  m_cur_joints = m_end_joints;
  m_cur_flange = m_end_flange;
#ifdef VARNOS_SIX_AXIS
  m_traj->m_start_pose = m_start_tcp;
  m_traj->m_end_pose = m_end_tcp;
  m_traj->m_start_joints = m_start_joints;
  m_traj->m_end_joints = m_end_joints;
#endif
}

// Call after FinishExecute, which sets m_start_joints. The solver may have found other joint
// values for the same pose; as nothing travels, the arm's real end is its start, and the solution
// is dropped.
void CartesianCommand::EndAtTheStartIfNoTravel() {
  if (!m_traj || !m_traj->m_zero_length) return;
  m_end_joints = m_start_joints;
  m_end_flange = StartFlange();
  m_cur_joints = m_end_joints;
  m_cur_flange = m_end_flange;
#ifdef VARNOS_SIX_AXIS
  m_traj->m_end_joints = m_end_joints;
#endif
}

// Rebuilds the start flange from the start pose, with the base placed by the start joints. It
// works on a copy, so m_unit_joints is unchanged.
KDL::Frame CartesianCommand::StartFlange() {
  std::vector<KDL::JntArray> units = m_unit_joints;
  DistributeJntPos(m_start_joints, units);
  KDL::Frame base;
  m_coord->GetMechUnitBaseInWorld(m_unit_index, units, base);
  return FlangeForTool(m_records.tool.rob_hold, m_wobj_frame, base, m_start_tcp, m_tool_frame);
}

// Makes the current position agree with the end the trajectory will run to: the target with this
// command's own line, or the start with the backward line. The callers check m_traj first.
void CartesianCommand::WriteBack(bool at_end) {
  m_traj->m_desc.line_number = at_end ? m_line_num : m_backward_line_num;
  m_cur_joints = at_end ? m_end_joints : m_start_joints;
  m_cur_flange = at_end ? m_end_flange : StartFlange();
}

void CartesianCommand::Restart(Planning::RestartType type, ControlMode mode) {
  if (!m_traj) return;
  Planning::ExpectedSpeed speed = m_speeds.For(mode);
  m_traj->Restart(type, speed);
  WriteBack(type == Planning::RESTART_FORWARD);
}

// Unlike Restart, this does not call the trajectory's Restart; it clears the reached-end flag,
// sets the mode's speed and writes the position back.
void CartesianCommand::ResetRestartParas(Planning::RestartType type, ControlMode mode) {
  if (!m_traj) return;
  m_traj->m_reached_end = false;
  ResetRestartSpeed(mode);
  WriteBack(type == Planning::RESTART_FORWARD);
}

// Needs an existing trajectory. The current joints and flange are not touched here.
void CartesianCommand::ReverseTrajectory(ControlMode mode) {
  Planning::ExpectedSpeed speed = m_speeds.For(mode);
  m_traj->Reverse(speed);
  m_traj->m_desc.line_number = m_backward_line_num;
}

void CartesianCommand::ResetRestartSpeed(ControlMode mode) {
  if (m_traj) m_traj->SetExpectedVel(m_speeds.For(mode));
}

// The next command takes this as its conveyor start time. A result of 0.0 also lets it fetch a new
// object if it inherited none.
double CartesianCommand::GetConveyorDurationTime() {
  if (m_conveyor_tracking && m_traj && m_traj->IsConveyerTrackEnable()) {
    Planning::Path* path = m_traj->GetPath();
    if (path) return path->GetPathEndTime();
    LOG(WARNING) << "Command_Lin::GetConveyorDurationTime failed, get path failed";
    return 0.0;
  }
  LOG(WARNING) << "Command_Lin::GetConveyorDurationTime failed, not valid conveyor tracking trajectory";
  return 0.0;
}

// False until the trajectory exists, even with tracking already switched on, so a following
// command must be prepared after this one is built to continue on its object.
bool CartesianCommand::IsConveyorTrackingCommand() {
  return m_conveyor_tracking && m_traj && m_traj->IsConveyerTrackEnable();
}

// The pose is relative to the work object; when not tracking, `end` is left as it was.
bool CartesianCommand::GetConveyorEndPos(KDL::Frame& end) {
  if (!m_conveyor_tracking) return false;
  end = m_end_tcp;
  return true;
}

// Ignored once tracking is on. Preparing the start in automatic mode can switch it on, so the time
// has to be set before that.
void CartesianCommand::SetConveyorWaitingTime(double seconds) {
  if (!m_conveyor_tracking) m_conveyor_waiting_time = seconds;
}
