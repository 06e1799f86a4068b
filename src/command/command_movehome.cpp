/*
 * Brings the axes to their end values in steps, one step for each distinct order number, and also
 * builds one trajectory over the whole way. SetData takes the stored home values as the end,
 * SetBackwardData an earlier line's joint target, and each sets the flag that decides the
 * direction in which Execute walks the orders. Execute chains the steps so that each begins where
 * the last one left the robot, then writes the position reached to the group. The later calls work
 * on the steps and the whole trajectory kept from there.
 */
#include "command/command_movehome.h"

#include <algorithm>
#include <cfloat>
#include <iostream>
#include <set>

#include <glog/logging.h>

using namespace motion_command;

namespace {

constexpr int kExtraAxisValue = 3;  // home value of the four-axis arm's extra axis
constexpr int kTrackValue = 6;      // home value of the track

}  // namespace

Command_MoveHome::Command_MoveHome(Model::MechGroupModel* model, MechGroupCoord* coord, KDL::JntArray& pos,
                                   ControlMode mode, int line, const double* home_pos, const int* home_orders,
                                   bool track, const std::string& module, const std::string& routine)
    : JointSpaceCommand(model, coord, pos, mode, line, module, routine), m_track_enable(track) {
  // Both pointers must lead to at least seven values. They are copied, so the caller's arrays need
  // not outlive the constructor.
  std::copy(home_pos, home_pos + kHomeValues, m_home_pos);
  std::copy(home_orders, home_orders + kHomeValues, m_home_orders);
}

std::vector<Command_MoveHome::HomeAxis> Command_MoveHome::Axes() const {
  std::vector<HomeAxis> axes;
  for (unsigned j = 0; j < m_n && j < static_cast<unsigned>(kHomeValues); ++j) {
    axes.push_back(HomeAxis{static_cast<int>(j), m_home_orders[j]});
  }
  // In the four-axis build the else branch below belongs to this if, so no statement may come
  // between them. A group with a track therefore gets no step for the extra axis.
  if (m_has_track) {
    axes.push_back(HomeAxis{-1, m_home_orders[kTrackValue]});
  }
#ifndef VARNOS_SIX_AXIS
  else if (m_robot_type == Model::MECH_UNIT_FOUR_AXIS) {
    axes.push_back(HomeAxis{-2, m_home_orders[kExtraAxisValue]});
  }
#endif
  return axes;
}

bool Command_MoveHome::SetData(RobInfo& request) {
  if (!FindRecords(request, true)) return false;
  // Refused when the robot holds neither the tool nor the work object.
  if (!m_records.tool.rob_hold && !m_records.wobj.rob_hold) return Fail(kCodeHolding);
  TakeStart();
  // The target is the home position whatever joint target the request still holds.
  for (unsigned i = 0; i < m_n && i < static_cast<unsigned>(kHomeValues); ++i) {
    if (!TakeJointTarget(i, m_home_pos[i], true)) return false;
  }
  if (m_has_track) {
    m_track_end = m_home_pos[kTrackValue] / 1000.0;
  } else if (m_robot_type == Model::MECH_UNIT_FOUR_AXIS) {
    m_extra_end = m_home_pos[kExtraAxisValue] * kDegToRad;
  }
  if (!JointMoveSpeeds(request.m_speed, m_speeds)) {
    m_fail_info = kSpeedPercentText;
    LOG(ERROR) << "speed PER over limit " << request.m_speed[0];
    std::cout << "m_end_pos: " << DegreesText(m_end) << std::endl;
    return Fail(kCodeSpeedPercent);
  }
  m_zone = Planning::SlipData();  // a move to home never blends with the next move
  FillDescription(1, true);
  m_backward = false;
  return true;
}

bool Command_MoveHome::SetBackwardData(RobInfo& current, RobInfo& target) {
  if (!FindBackwardRecords(current, target)) return false;
  const std::string hold = CheckHolding(m_records);
  if (!hold.empty()) return Fail(hold);
  TakeStart();
  for (unsigned i = 0; i < m_n && i < static_cast<unsigned>(kHomeValues); ++i) {
    if (!TakeJointTarget(i, target.m_jointTarget[i], false)) return false;
  }
  // Index 6 serves the track and the extra axis alike here, whereas SetData reads the extra axis
  // from index 3 of the home values.
  const double v = target.m_jointTarget[kTrackValue];
  if (v != DBL_MAX) {
    if (m_has_track) {
      m_track_end = v / 1000.0;
    } else if (m_robot_type == Model::MECH_UNIT_FOUR_AXIS) {
      m_extra_end = v * kDegToRad;
    }
  }
  if (!JointMoveSpeeds(current.m_speed, m_speeds)) {
    m_fail_info = kSpeedPercentText;
    return Fail(kCodeSpeedPercent);
  }
  m_zone = ZoneOf(current.m_zone);
  FillDescription(1, false);
  m_backward = true;
  return true;
}

void Command_MoveHome::Execute() {
  // Goes into the description before the first MakeTrajectory call, so that steps and whole
  // trajectory share the fixed speed. The speeds of the request matter again when running back.
  m_desc.expected_speed = Planning::ExpectedSpeed{kHomeTcpSpeed, kHomeOriSpeed, kHomeJointRatio};
  const std::vector<HomeAxis> axes = Axes();
  // The set drops duplicates and sorts. Orders 2,1,1,1,1,1 for six joints give the walk 1, 2:
  // joints 1 to 5 move together first, then joint 0. Backwards the walk is 2, 1 and joint 0 goes
  // first.
  std::set<int> values;
  for (const HomeAxis& a : axes) values.insert(a.order);
  std::vector<int> walk(values.begin(), values.end());
  if (m_backward) std::reverse(walk.begin(), walk.end());

  // Every step starts where the one before it ended; an axis moves to its target in the
  // step of its order. Built aside, so that a failure leaves the command as it was.
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> steps;
  // a is where the current step starts and b where it ends. b keeps its values from step to step,
  // so axes already moved stay at their targets while later ones travel.
  KDL::JntArray a = m_start, b = m_start;
  double track_a = m_track_start, track_b = m_track_start;
  double extra_a = m_extra_start, extra_b = m_extra_start;
  for (int v : walk) {
    for (const HomeAxis& axis : axes) {
      if (axis.order != v) continue;
      if (axis.joint >= 0) {
        b(axis.joint) = m_end(axis.joint);
      } else if (axis.joint == -1) {
        track_b = m_track_end;
      } else {
        extra_b = m_extra_end;
      }
    }
    steps.push_back(MakeTrajectory(a, b, track_a, track_b, extra_a, extra_b));
    if (steps.back()->m_zero_length) {
      // Too short to travel: the robot stands, and the next step begins where it stands.
      b = a;
      // Track and extra axis are taken back together with the joints. Otherwise the next step
      // would start from a place the robot never went to.
      track_b = track_a;
      extra_b = extra_a;
    }
    a = b;
    track_a = track_b;
    extra_a = extra_b;
  }
  // The move ends where its steps leave the robot.
  boost::shared_ptr<Planning::TrajectoryNew> whole =
      MakeTrajectory(m_start, a, m_track_start, track_a, m_extra_start, extra_a);
  // The members change only once every trajectory exists. The end is the position reached, which
  // differs from the target if a step was too short, and WritePosition below relies on it.
  m_end = a;
  m_track_end = track_a;
  m_extra_end = extra_a;
#ifdef VARNOS_SIX_AXIS
  whole->m_start_joints = m_start;
  whole->m_end_joints = m_end;
#endif
  m_steps.swap(steps);
  m_traj = whole;
  WritePosition(true);
}

boost::shared_ptr<Planning::TrajectoryNew> Command_MoveHome::GetTrajectoryByIndex(int index) {
  if (index < 0 || index >= static_cast<int>(m_steps.size())) return boost::shared_ptr<Planning::TrajectoryNew>();
  return m_steps[static_cast<size_t>(index)];
}

std::vector<boost::shared_ptr<Planning::TrajectoryNew>> Command_MoveHome::Trajectories() const {
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> all = m_steps;
  if (m_traj) all.push_back(m_traj);
  return all;
}

void Command_MoveHome::ExecuteBackward(ControlMode mode) {
  // Each step is turned round in place and m_steps keeps its order, so the reversed steps join end
  // to end only when taken from the last index to the first.
  const double ratio = m_speeds.For(mode).joint_speed_ratio;
  for (const auto& t : m_steps) t->Reverse(ratio);
  if (m_traj && IsAutoControlMode(mode)) m_traj->Reverse(ratio);
  for (const auto& t : Trajectories()) t->m_desc.line_number = m_backward_line_num;
}
