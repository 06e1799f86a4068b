#pragma once

// Set-point analysis: the planned motion of one unit at one control cycle turned into joint
// quantities (position, velocity, acceleration, jerk, model torque and its rate, mechanical
// power and its rate) next to the limits that apply at each joint's current speed. Built
// and reset by the motion planner, run on its thread; no allocation once the lengths are
// settled.

#include <cstdint>

#include <kdl/jntarray.hpp>

#include "planning/path_point.h"
#include "planning/trajectory_point_acc.h"

namespace Model {
class MechUnitModel;
}

namespace Control {

// Value type of the port "current_setpoint_info".
struct SetPointInfo {
  explicit SetPointInfo(unsigned int n = 0);
  void SetZero();

  int32_t reserved_0 = 0;
  int32_t reserved_1 = 0;
  KDL::JntArray jnt_pos;
  KDL::JntArray jnt_vel;
  KDL::JntArray jnt_acc;
  KDL::JntArray jnt_jerk;
  KDL::JntArray jnt_trq;
  KDL::JntArray jnt_trq_rate;
  KDL::JntArray jnt_power;
  KDL::JntArray jnt_power_rate;
  KDL::JntArray jnt_vel_limit;
  KDL::JntArray jnt_acc_limit;
  KDL::JntArray jnt_jerk_limit;
  KDL::JntArray jnt_trq_limit_cont;
  KDL::JntArray jnt_trq_limit_peak;
  KDL::JntArray spare_a;
  KDL::JntArray jnt_power_limit;
  KDL::JntArray spare_b;
};

class SetPointAnalysis {
 public:
  // Below this magnitude the viscous term gives no sign to the Coulomb friction.
  static constexpr double kFrictionSignBand = 1e-10;

  SetPointAnalysis(Model::MechUnitModel* model, double dt);
  // For a unit with one external axis: n = joints + 1.
  SetPointAnalysis(Model::MechUnitModel* model, unsigned int n, double dt);
  virtual ~SetPointAnalysis() = default;

  // Full analysis of the unit's joints; returns 0.
  int Update(const Planning::TrajectoryPointAcc& state, const Planning::MuPathPoint& point,
             const KDL::JntArray& q, SetPointInfo& out);
#ifndef VARNOS_SIX_AXIS
  // Joints plus the external axis value: positions, backward-difference velocities and the
  // external axis's limits only; returns 0. (The six-axis build's units have no external axis.)
  int Update(const Planning::TrajectoryPointAcc& state, const Planning::MuPathPoint& point,
             const KDL::JntArray& q, double ext, SetPointInfo& out);
#endif
  void Reset();

 private:
  Model::MechUnitModel* m_model;
  double m_dt;
  SetPointInfo m_prev;
  SetPointInfo m_cur;
};

}  // namespace Control
