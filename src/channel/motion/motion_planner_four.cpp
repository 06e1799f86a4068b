/*
 * Supplies the four-axis overrides of the motion planner, all turning on whether the arm drives an
 * external joint. When it does, that joint's position lives outside the planner's set-point
 * vector, as a last and a this value. A measured position seeds the last value, interpolation
 * works out this one from the trajectory, and the speed check divides their difference by the
 * period before the cycle moves this into last. Its torque comes from the sampled path point and
 * the next path state. For other arms the overrides fall back to the base interpolation, zero
 * torque and a passed speed check.
 */
#include "channel/motion/motion_planner_four.h"

#ifndef VARNOS_SIX_AXIS

#include <cmath>

#include <glog/logging.h>

MotionPlannerFour::MotionPlannerFour(const std::string& name, Model::MechGroupModel* group_model, double period,
                                     int unit_index, std::vector<unsigned int> joint_counts,
                                     MechGroupCoord* group_coord)
    : MotionPlanner(name, group_model, period, unit_index, std::move(joint_counts), group_coord),
      m_drives_external(static_cast<int>(m_arm->m_mech_unit_type) == 12) {
  m_rules.time_cycles = false;
  m_rules.intake_can_fail = false;
  m_rules.singular_end_is_normal = false;
  m_rules.scale_ffw_at_switch = false;
  m_rules.estop_keeps_init = false;
  m_rules.stationary_tool_transposed = false;
  m_rules.short_speed_log = true;
  m_rules.simu_start_joint5 = false;
  m_rules.reset_move_resets_generator = false;
  // One place more than the robot unit's own joint count, because the external joint travels in
  // the same set-point message.
  if (m_drives_external) m_setpoint_info = Control::SetPointInfo(m_unit_joint_nums[m_robot_index] + 1);
  m_jnt_vel_actual.assign(m_joint_num + 1, 0.0);
  m_jnt_trq_actual.assign(m_joint_num + 1, 0.0);
}

void MotionPlannerFour::updateHook() { RunCycle(); }

// Unlike the base version this leaves m_estop_flag alone; only the state tells the cycle that the
// motion is over.
void MotionPlannerFour::EStopMove() {
  StopLookahead();
  m_state = kStopping;
}

void MotionPlannerFour::TakeExternalActual(double value, bool at_start) {
  // At a start, 0.0 or -5e-11 becomes 1e-10, while a reset (at_start false) keeps the reading as
  // it came.
  if (at_start && value > -kSmallPosition && value < kSmallPosition) value = kSmallPosition;
  m_external_last_pos = value;
}

void MotionPlannerFour::InterpolateJoints(Planning::TrajectoryNew& t, double s) {
  if (!m_drives_external) {
    MotionPlanner::InterpolateJoints(t, s);
    return;
  }
  // Starting from the last position means an output left unchanged by the trajectory reads as zero
  // speed in ExternalAxisSpeedOk.
  m_external_this_pos = m_external_last_pos;
  t.GetJointAngle(s, m_last_unit_setpoints, m_this_unit_setpoints, m_external_last_pos, m_external_this_pos);
  const KDL::JntArray& arm = m_this_unit_setpoints[m_robot_index];
  for (int j = 0; j < m_joint_num && j < static_cast<int>(arm.rows()); ++j) m_this_setpoint(j) = arm(j);
  if (m_has_track && m_this_unit_setpoints[m_track_index].rows() > 0) {
    m_this_setpoint(m_joint_num) = m_this_unit_setpoints[m_track_index](0);
  }
}

// The external joint's displacement over [s0, s1] is A (u - sin(2 pi u) / (2 pi)) with
// u = (s - s0) / L: its acceleration along a path moving with sd and sdd, times the load
// coefficient, gives the torque.
double MotionPlannerFour::ExternalAxisTorque() {
  if (!m_drives_external) return 0.0;
  const Planning::MgPathPoint& p = m_this_path_point;
  const double a = p.ext_axis_length, s0 = p.ext_axis_start_s, s1 = p.ext_axis_end_s;
  const double s = m_next_state.s, sd = m_next_state.sd, sdd = m_next_state.sdd;
  // Written as a negated conjunction so that a NaN in the travel or path positions also ends in
  // zero torque; s0 < s1 keeps the divisions by l from dividing by zero.
  if (!(a > kMinTravel && s0 <= s && s <= s1 && s0 < s1)) return 0.0;
  const double l = s1 - s0;
  // Shifted by a quarter turn, so sin(phi) + 1 is 1 - cos(2 pi u). At u = 0 the factor of sdd is
  // 0; at u = 0.5 it is 2, the cosine term vanishes, and a = 0.2, l = 0.5, sdd = 1 give acc = 0.8.
  const double phi = ((s - s0) / l * 2.0 - 0.5) * M_PI;
  const double acc = ((std::sin(phi) + 1.0) * sdd + sd * (std::cos(phi) * 2.0 * M_PI * sd) / l) * a / l;
  const Model::JointModel& joint = m_arm->GetExternalJoint();
  const double rated = joint.effort.out_rated_torque;
  if (!(rated > 0.0)) return 0.0;
  const double torque = acc * p.ext_axis_inertia * 1000.0 * joint.effort.direction / rated;
  return std::isfinite(torque) ? torque : 0.0;
}

bool MotionPlannerFour::ExternalAxisSpeedOk() {
  if (!m_drives_external) return true;
  const double vmax = m_arm->GetExternalJoint().limits.vel_max;
  const double ve = (m_external_this_pos - m_external_last_pos) / m_period;
  // A NaN speed fails both comparisons and so counts as too fast.
  if (ve >= -vmax - kExtSpeedMargin && ve <= vmax + kExtSpeedMargin) return true;
  Log(CycleLine::kError) << "外轴超速";
  Log(CycleLine::kError) << "external_last_pos=" << m_external_last_pos << ", external_this_pos=" << m_external_this_pos;
  Log(CycleLine::kError) << "external_max_vel=" << vmax << ", external_min_vel" << -vmax << ", external_vel=" << ve;
  return false;
}

#endif
