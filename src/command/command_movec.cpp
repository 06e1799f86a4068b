/*
 * Moves the tool along an arc fixed by three points: the start, a via point and the target. The
 * set-up methods take the start from the base class first, then compute centre and normal from it,
 * then store target, zone and description. Execute turns these into a path for each direction, or
 * into one shared path on a conveyor, and has the base class build the trajectory. ExecuteBackward
 * needs that trajectory and does nothing without it.
 */
#include "command/command_movec.h"

#include <glog/logging.h>

#include "planning/path_circle.h"
#include "planning/path_superposition.h"

using namespace motion_command;

// The distance tests also refuse a full circle, whose start and end coincide. On false, center may
// already have been written, so the outputs count only after true.
bool Command_Circ::CalCircle(const KDL::Vector& p1, const KDL::Vector& p2, const KDL::Vector& p3,
                             KDL::Vector& center, KDL::Vector& normal) {
  const KDL::Vector d = p2 - p1, c = p3 - p1, e = p3 - p2;
  if (d.Norm() < kMinPointDistance || c.Norm() < kMinPointDistance || e.Norm() < kMinPointDistance) return false;
  if (!Planning::Path_Circle::GetCentor(p1, p2, p3, center)) return false;
  // Cross product, twice the area of the triangle, so points on one line give zero. For (1,0,0),
  // (0,1,0), (-1,0,0): d = (-1,1,0), e = (-1,-1,0), the product is (0,0,2) and the unit normal
  // (0,0,1), counter-clockwise seen from +Z.
  normal = d * e;
  if (normal.Norm() <= kMinNormal) {
    LOG(WARNING) << "The normal vector of the circle is too small for the required precision, change the positions";
    return false;
  }
  normal.Normalize(kMinNormal);
  return true;
}

bool Command_Circ::TakeCircle(const RobInfo& aux, const RobInfo& target, bool log_circle) {
  if (!aux.HasAuxPoint()) {
    m_fail_info = "aux point can't be omitted in first MOVEC command(第一条MOVEC指令不能缺省辅助点)";
    LOG(ERROR) << m_fail_info;
    return Fail(kCodeAuxPoint);
  }
  m_via_tcp = ToFrame(aux.m_auxPoint);
  // Reads the target point from the request because TakeTarget runs only after this. m_start_tcp
  // must already be set by the start preparation.
  if (!CalCircle(m_start_tcp.p, m_via_tcp.p, ToFrame(target.m_target).p, m_center, m_normal)) {
    if (log_circle) LOG(ERROR) << "CalCircle failure";
    m_fail_info = "invalid circle(非法圆弧)";
    LOG(ERROR) << m_fail_info;
    return Fail(kCodeAuxPoint);
  }
  return true;
}

bool Command_Circ::SetData(RobInfo& request) {
  if (!PrepareStart(request)) return false;
  if (!TakeCircle(request, request, true)) return false;
  TakeTarget(request, false);
  m_zone = ZoneOf(request.m_zone);  // also while waiting on a conveyor object
  request.m_circleAngleFlag = false;
  FillDescription(request.m_speed, true);
  LOG(INFO) << "MoveC,m_line_num=" << m_line_num << "\naux_pos=" << FrameText(m_via_tcp)
            << "\nqua=" << QuaternionText(request.m_auxPoint) << "\nend_pos=" << FrameText(m_end_tcp) << "\nqua="
            << QuaternionText(request.m_target) << "\ntool=" << FrameText(m_tool_frame) << "\nqua="
            << QuaternionText(m_records.tool.frame) << "\nwobj=" << FrameText(m_wobj_frame) << "\nqua="
            << QuaternionText(m_records.wobj.frame);
  if (!AttachTrigger(request, m_desc)) {
    LOG(ERROR) << "MoveC set trigger data failed";
    return false;
  }
  return true;
}

bool Command_Circ::SetBackwardData(RobInfo& context, RobInfo& previous) {
  if (!PrepareBackwardStart(context, previous)) return false;
  // The via point belongs to the line being undone and the end point to the line before it, so the
  // robot returns over the same via point.
  if (!TakeCircle(context, previous, false)) return false;
  TakeTarget(previous, false);
  m_zone = ZoneOf(context.m_zone);
  context.m_circleAngleFlag = false;
  previous.m_circleAngleFlag = false;
  FillDescription(context.m_speed, false);
  return true;
}

void Command_Circ::Execute() {
  // While waiting on the conveyor the robot has no arc to travel, so the end becomes the start;
  // GetConveyorEndPos then reports the start as well.
  if (m_conveyor_tracking && m_conveyor_waiting_time != 0.0) m_end_tcp = m_start_tcp;
  Planning::Path* forward;
  Planning::Path* backward;
  if (m_conveyor_tracking) {
    // Both pointers name one object here, so code that releases the two paths must not delete it
    // twice.
    forward = backward = new Planning::Path_Circle_Superposition(
        m_start_tcp, m_end_tcp, m_center, 1.0, m_zone, m_normal, *m_conveyor_wobj, m_desc, m_conveyor_waiting_time,
        m_conveyor_start_time, m_unit_index);
  } else {
    forward = new Planning::Path_Circle(m_start_tcp, m_end_tcp, m_center, 1.0, m_zone, m_normal, m_unit_index);
    // Swapping the ends needs the opposite normal too. A quarter arc from 0 to 90 degrees about +Z
    // runs back 90 degrees about -Z; about +Z it would go on for 270 degrees.
    backward = new Planning::Path_Circle(m_end_tcp, m_start_tcp, m_center, 1.0, m_zone, -m_normal, m_unit_index);
  }
  m_desc.expected_speed = m_speeds.For(m_control_mode);
  // The four-axis arm's fourth joint keeps its value on an arc.
  BuildTrajectory(forward, backward, FourthJoint());
  FinishExecute(false, FourthJoint());
  EndAtTheStartIfNoTravel();
  LOG(INFO) << "MoveC:line_num=" << m_traj->GetLineNum() << "m_check_conf=" << m_check_conf
            << "\nq_start=" << DegreesText(m_start_joints) << ",q_end=" << DegreesText(m_end_joints)
            << "\nstart_pos=" << FrameText(m_start_tcp) << "\nend_pos=" << FrameText(m_end_tcp);
}

void Command_Circ::ExecuteBackward(ControlMode mode) {
  if (!m_traj) return;
  ReverseTrajectory(mode);
  // The next command starts from these values, so after a run back they must hold the start and no
  // longer the end.
  m_cur_joints = m_start_joints;
  m_cur_flange = StartFlange();
}

bool Command_Circ::GetConveyorEndPos(KDL::Frame& end) {
  if (!m_conveyor_tracking || !m_traj) return false;
  end = m_end_tcp;
  return true;
}
