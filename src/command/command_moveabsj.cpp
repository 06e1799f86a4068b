/*
 * Turns a target given joint by joint into one joint-space trajectory. SetData and SetBackwardData
 * test the request in steps, stop at the first failure, and leave start, end, speeds, zone and
 * description in the base class. Execute builds the trajectory from that state and moves the group
 * position to the end, so one of the two must have succeeded before it. The next command on the
 * same group position then starts there.
 */
#include "command/command_moveabsj.h"

#include <cfloat>
#include <iostream>

#include <glog/logging.h>

using namespace motion_command;

namespace {

// Index of the first external value in a joint target.
constexpr unsigned kFirstExternal = 6;

}  // namespace

Command_MoveAbsJ::Command_MoveAbsJ(Model::MechGroupModel* model, MechGroupCoord* coord, KDL::JntArray& pos,
                                   ControlMode mode, int line, const std::string& module,
                                   const std::string& routine)
    : JointSpaceCommand(model, coord, pos, mode, line, module, routine) {}

bool Command_MoveAbsJ::TakeTargets(const RobInfo& target, bool log) {
  // The four-axis arm's fourth joint comes from the first external value.
  const unsigned total = m_has_track ? m_n : static_cast<unsigned>(RobotTotalAxis(m_robot_type, false));
  // The second bound keeps i inside the robot's joint arrays should the axis count be larger than
  // m_n.
  for (unsigned i = 0; i < total && i < m_n; ++i) {
    if (i == 3 && m_robot_type == Model::MECH_UNIT_FOUR_AXIS) continue;
    if (!TakeJointTarget(i, target.m_jointTarget[i], log)) return false;
  }
  TakeExtraTarget(target.m_jointTarget[kFirstExternal]);
#ifndef VARNOS_SIX_AXIS
  // The four-axis arm's fourth joint has the same range test as the others.
  if (!m_has_track && m_robot_type == Model::MECH_UNIT_FOUR_AXIS &&
      target.m_jointTarget[kFirstExternal] != DBL_MAX) {
    // Tested after TakeExtraTarget because the test reads m_extra_end. A value not given is left
    // out: the axis then stays put and there is no target to judge.
    const Model::JointKinematicLimits& lim = m_model->GetMechUnitModel(m_robot_index)->GetExternalJoint().limits;
    if (!CheckJointTarget(3, m_extra_end, lim.pos_min, lim.pos_max, log)) return false;
  }
#endif
  return true;
}

bool Command_MoveAbsJ::SetData(RobInfo& request) {
  if (!FindRecords(request, true)) return false;
  const std::string hold = CheckHolding(m_records);
  if (!hold.empty()) return Fail(hold);
  // Comes before TakeTargets, which falls back on the start for a joint whose value is not given.
  TakeStart();
  if (!TakeTargets(request, true)) return false;
  if (!JointMoveSpeeds(request.m_speed, m_speeds)) {
    m_fail_info = kSpeedPercentText;
    LOG(ERROR) << "speed PER over limit " << request.m_speed[0];
    std::cout << "m_end_pos: " << DegreesText(m_end) << std::endl;
    return Fail(kCodeSpeedPercent);
  }
  m_zone = ZoneOf(request.m_zone);
  FillDescription(1, true);
  if (!AttachTrigger(request, m_desc)) {
    LOG(ERROR) << "MoveAbsJ set trigger data failed";
    return false;
  }
  return true;
}

bool Command_MoveAbsJ::SetBackwardData(RobInfo& current, RobInfo& target) {
  if (!FindBackwardRecords(current, target)) return false;
  const std::string hold = CheckHolding(m_records);
  if (!hold.empty()) return Fail(hold);
  TakeStart();
  if (!TakeTargets(target, false)) return false;
  if (!JointMoveSpeeds(current.m_speed, m_speeds)) {
    m_fail_info = kSpeedPercentText;
    return Fail(kCodeSpeedPercent);
  }
  m_zone = ZoneOf(target.m_zone);
  // Has to follow ZoneOf, which would otherwise put the earlier line's zone back. With the extra
  // axis in motion the move gets an empty zone and so does not blend.
  if (m_extra_moved) {
    m_zone = Planning::SlipData();
    m_extra_moved = false;
  }
  FillDescription(1, true);
  return true;
}

void Command_MoveAbsJ::Execute() {
  BuildTrajectory();
  LOG(INFO) << "MoveAbsJ:line_num=" << m_traj->GetLineNum() << ",q_start=" << DegreesText(m_start)
            << ",q_end=" << DegreesText(m_end);
}
