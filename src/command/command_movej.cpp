/*
 * Moves the robot in joint space to a target given as a tool pose in the work object. The set-up
 * methods check the records, then Solve turns the pose into a flange pose and, when asked, into
 * joint values; speed and zone follow. In the six-axis build with the configuration check off,
 * Execute finds the joint values itself from the flange pose Solve stored. Execute then builds the
 * trajectory and moves the group position to its end.
 */
#include "command/command_movej.h"

#include <glog/logging.h>


using namespace motion_command;

Command_MoveJ::Command_MoveJ(Model::MechGroupModel* model, MechGroupCoord* coord, KDL::JntArray& pos,
                             ControlMode mode, int line, bool ignore_dir, const std::string& module,
                             const std::string& routine)
    : JointSpaceCommand(model, coord, pos, mode, line, module, routine), m_ignore_dir(ignore_dir) {
  // A null unit still gets an empty array, so that the index of a unit in the model and in
  // m_unit_joints stays the same.
  for (Model::MechUnitModel* m : model->m_models) m_unit_joints.emplace_back(m ? m->GetJointNum() : 0);
  m_desc.traj_type = 0;
}

void Command_MoveJ::DistributeJntPos(const KDL::JntArray& group, std::vector<KDL::JntArray>& units) const {
  if (m_robot_index < units.size()) CopyJoints(group, units[m_robot_index], m_n);
  if (m_has_track && m_track_index < units.size() && units[m_track_index].rows() > 0 && group.rows() > 0) {
    // The track is the last value of the group: with six robot joints and a track, index 6.
    units[m_track_index](0) = group(group.rows() - 1);
  }
}

bool Command_MoveJ::Solve(const RobInfo& target, bool solve_ik, bool check_reach, bool log) {
  Model::MechUnitModel* robot = m_model->GetMechUnitModel(m_robot_index);
  TakeStart();
  KDL::Frame flange;
  robot->GetFlanInBase(m_start, flange);
  // The base in world depends on where the track stands, so the start position must be spread over
  // the units before the base is asked for.
  DistributeJntPos(m_pos, m_unit_joints);
  KDL::Frame base;
  m_coord->GetMechUnitBaseInWorld(m_robot_index, m_unit_joints, base);

  const std::string code = MoveWobjFrame(m_records, m_wobj_frame);
  if (!code.empty()) return Fail(code);
  m_tool_frame = ToFrame(m_records.tool.frame);
  const bool tool_on_robot = m_records.tool.rob_hold;
  const KDL::Frame start_tcp = ToolInWobj(tool_on_robot, m_wobj_frame, base, flange, m_tool_frame);
  KDL::Frame end_tcp = ToFrame(target.m_target);
  // Keeps the orientation the tool has at the start and takes only the position from the target.
  if (m_ignore_dir) end_tcp.M = start_tcp.M;
  if (log) {
    LOG(INFO) << "MoveJ,m_line_num=" << m_line_num << ",end_tcp_in_wobj=" << FrameText(end_tcp)
              << "\nqua=" << QuaternionText(target.m_target) << "\ntool=" << FrameText(m_tool_frame)
              << "\nqua=" << QuaternionText(m_records.tool.frame) << "\nwobj=" << FrameText(m_wobj_frame)
              << "\nqua=" << QuaternionText(m_records.wobj.frame);
  }
  TakeExtraTarget(target.m_extAxes[0]);
  if (m_has_track && m_track_index < m_unit_joints.size() && m_unit_joints[m_track_index].rows() > 0) {
    m_unit_joints[m_track_index](0) = m_track_end;
  }
  // Asked for again with the track at its end. If the track carries the base from 0 to 1.5 m along
  // X, a point at X = 2 m lies 0.5 m from the base at the end of the move, not 2 m.
  m_coord->GetMechUnitBaseInWorld(m_robot_index, m_unit_joints, base);
  m_end_flange = FlangeForTool(tool_on_robot, m_wobj_frame, base, end_tcp, m_tool_frame);

  if (check_reach && IsPlanarArm(m_robot_type) && !ValidateEndPosition(m_end_flange)) {
    LOG(ERROR) << "The target position is unreachable for QLB3/QLB4";
    return Fail(kCodeUnreachable);
  }
  if (solve_ik) {
    KDL::JntArray q(m_n);
    Model::ChainIkSolverPosAnalytical* ik = robot->m_ik_pos_solver.get();
    // A robot without an analytical solver ends up here too and is reported like a target out of
    // range. m_end is written only after a solution was found.
    if (!ik || ik->CartToJntWithConf(m_end_flange, target.m_conf, q) != 0) {
      m_fail_info = "dest pos over limit(目标点超机器人运动范围)";
      LOG(ERROR) << m_fail_info;
      return Fail(kCodeUnreachable);
    }
    m_end = q;
  }
  return true;
}

bool Command_MoveJ::TakeSpeedAndZone(double percent, const RobInfo& speed_zone) {
  // The negated form also refuses a percentage that is not a number, as both comparisons are then
  // false. Running back, percent comes from the target line and the speeds from the current one,
  // so both lines have to pass.
  if (!(percent >= kMinSpeedPercent && percent <= kMaxSpeedPercent) || !JointMoveSpeeds(speed_zone.m_speed, m_speeds)) {
    m_fail_info = kSpeedPercentText;
    LOG(ERROR) << m_fail_info;
    return Fail(kCodeSpeedPercent);
  }
  m_zone = ZoneOf(speed_zone.m_zone);
  FillDescription(0, true);
  // Set after FillDescription, which fills work-object parts as well, so that the frame Solve
  // worked with is the one that stands.
  m_desc.wobj_frame = m_wobj_frame;
  return true;
}

bool Command_MoveJ::SetData(RobInfo& request) {
  if (!FindRecords(request, true)) return false;
  const std::string hold = CheckHolding(m_records);
  if (!hold.empty()) return Fail(hold);
#ifdef VARNOS_SIX_AXIS
  // Without the configuration check Execute takes the solution nearest to the start.
  const bool solve_ik = m_check_conf;
#else
  // The target's configuration selects the solution even with the check off: the move
  // needs a joint target.
  const bool solve_ik = true;
#endif
  if (!Solve(request, solve_ik, true, true)) return false;
  if (!TakeSpeedAndZone(request.m_speed[0], request)) return false;
  if (!AttachTrigger(request, m_desc)) {
    LOG(ERROR) << "MoveJ set trigger data failed";
    return false;
  }
  return true;
}

bool Command_MoveJ::SetBackwardData(RobInfo& from, RobInfo& to) {
  if (!FindBackwardRecords(from, to)) return false;
  const std::string hold = CheckHolding(m_records);
  if (!hold.empty()) return Fail(hold);
  // Solves whatever the configuration check says, so a target without a solution is refused here
  // already. In the six-axis build with the check off, Execute later replaces this solution by the
  // nearest one.
  if (!Solve(to, true, false, false)) return false;
  return TakeSpeedAndZone(to.m_speed[0], from);
}

void Command_MoveJ::Execute() {
#ifdef VARNOS_SIX_AXIS
  if (!m_check_conf) {
    KDL::JntArray q(m_n), ref(m_n);
    // The reference is the group position as it stands when Execute runs, cut to the robot's
    // joints.
    CopyJoints(m_pos, ref, m_n);
    Model::ChainIkSolverPosAnalytical* ik = m_model->GetMechUnitModel(m_robot_index)->m_ik_pos_solver.get();
    const int result = ik ? ik->CartToJntNearest(ref, m_end_flange, q) : -1;
    if (result != 0) {
      LOG(ERROR) << "movej,m_check_conf == false,ik_result=" << result;
      // Thrown before m_end, the trajectory or the group position is touched. A missing solver
      // takes the same way with result -1.
      throw ERR::Error_IkSolver();
    }
    m_end = q;
  }
#endif
  BuildTrajectory();
  LOG(INFO) << "MoveJ:line_num=" << m_traj->GetLineNum() << ",m_check_conf=" << m_check_conf
            << ",q_start=" << DegreesText(m_start) << ",q_end=" << DegreesText(m_end);
}
