/*
 * Prepares a straight tool move from program data and later turns it into a trajectory. SetData,
 * or SetBackwardData for the way back to the previous line, stores the start, target, fourth
 * joint, zone and description in members; Execute builds from these, so one of the two has to
 * succeed first. Execute makes one path for each direction, or a single shared one on a tracked
 * conveyor. ExecuteBackward reverses the trajectory that Execute left in m_traj.
 */
#include "command/command_movel.h"

#include <cfloat>
#include <cmath>

#include <glog/logging.h>

#include "alarm/alarm_manager.h"
#include "planning/path_line.h"
#include "planning/path_superposition.h"

using namespace motion_command;

bool Command_Lin::SetData(RobInfo& request) {
  if (!PrepareStart(request)) return false;
  TakeTarget(request, m_ignore_dir);
  LOG(INFO) << "MoveL,m_line_num=" << m_line_num << ",end_tcp_in_wobj=" << FrameText(m_end_tcp)
            << "\nqua=" << QuaternionText(request.m_target) << "\ntool=" << FrameText(m_tool_frame)
            << "\nqua=" << QuaternionText(m_records.tool.frame) << "\nwobj=" << FrameText(m_wobj_frame)
            << "\nqua=" << QuaternionText(m_records.wobj.frame);
  // DBL_MAX stands for a fourth joint the program did not give; the target is then the value the
  // joint has now, so the move asks for no turn.
  m_joint4_end =
      request.m_extAxes[0] == DBL_MAX ? FourthJoint() : ExtraAxisFromProgram(m_robot_type, request.m_extAxes[0]);
  // A move that waits on the conveyor keeps a default zone: Execute puts its end on its start, so
  // it has no travel that a zone could round off.
  m_zone = m_conveyor_tracking && m_conveyor_waiting_time != 0.0 ? Planning::SlipData() : ZoneOf(request.m_zone);
  FillDescription(request.m_speed, true);
  if (!AttachTrigger(request, m_desc)) {
    LOG(ERROR) << "MoveL set trigger data failed";
    return false;
  }
  return true;
}

bool Command_Lin::SetBackwardData(RobInfo& context, RobInfo& previous) {
  if (!PrepareBackwardStart(context, previous)) return false;
  TakeTarget(previous, m_ignore_dir);
  m_joint4_end =
      previous.m_extAxes[0] == DBL_MAX ? FourthJoint() : ExtraAxisFromProgram(m_robot_type, previous.m_extAxes[0]);
  m_zone = ZoneOf(context.m_zone);
  FillDescription(context.m_speed, false);
  return true;
}

void Command_Lin::Execute() {
  // Replaces the target taken by SetData, and must come before the paths are built, as they read
  // m_end_tcp.
  if (m_conveyor_tracking && m_conveyor_waiting_time != 0.0) m_end_tcp = m_start_tcp;
  Planning::Path* forward;
  Planning::Path* backward;
  if (m_conveyor_tracking) {
    // One path serves both ways; it reads the description's speed now.
    forward = backward = new Planning::Path_Line_Superposition(m_start_tcp, m_end_tcp, 1.0, m_zone, *m_conveyor_wobj,
                                                               m_desc, m_conveyor_waiting_time,
                                                               m_conveyor_start_time, m_unit_index);
  } else {
    forward = new Planning::Path_Line(m_start_tcp, m_end_tcp, 1.0, m_zone, m_unit_index);
    backward = new Planning::Path_Line(m_end_tcp, m_start_tcp, 1.0, m_zone, m_unit_index);
  }
  m_desc.expected_speed = m_speeds.For(m_control_mode);
#ifndef VARNOS_SIX_AXIS
  // The comparison is strict: a turn of 0.005 still passes, 0.006 raises the alarm. Without a
  // programmed value the target equals the present joint, and the length is zero.
  if (HasFourthJoint() &&
      Planning::ExternalAxisPath(FourthJoint(), m_joint4_end, 0, 1).m_length > kFourthJointLimit) {
    m_error_code = kCodeFourthJoint;
    ProgramEStop();
    AlarmManager::Instance()->ReportLogInfo(kCodeFourthJoint, ALARM_SOURCE_PROGRAM, "movel", ALARM_LEVEL_ERROR, false);
    LOG(ERROR) << "movel指令不支持四轴运动，请使用movej或moveabsj";
  }
#endif
  BuildTrajectory(forward, backward, m_joint4_end);
  FinishExecute(true, m_joint4_end);
  EndAtTheStartIfNoTravel();
  LOG(INFO) << "MoveL:line_num=" << m_traj->GetLineNum() << "m_check_conf=" << m_check_conf
            << "\nq_start=" << DegreesText(m_start_joints) << ",q_end=" << DegreesText(m_end_joints)
            << "\nstart_pos=" << FrameText(m_start_tcp) << "\nend_pos=" << FrameText(m_end_tcp);
}

void Command_Lin::ExecuteBackward(ControlMode mode) {
  // Before Execute there is no trajectory, and the call does nothing.
  if (m_traj) ReverseTrajectory(mode);
}
