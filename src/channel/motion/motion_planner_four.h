#pragma once

// The motion planner of the four-axis build ("MotionPlanner" is always one of these in
// varnos-four). It is the planner of motion_planner.h with the four-axis rules: the arm of
// robot type 12 carries its fourth joint as the arm model's external joint, which the
// trajectory's external-axis path moves; that joint is sent after the arm's three (index 3
// of the eight set-point values), supervised against the external joint's speed limit and
// given a feed-forward torque from the travel profile of the sampled points. Arms of four
// chain joints (types 9 and 10) send their fourth chain joint there instead. The cycle
// keeps no timing records, only "50027" ends a preparation normally, and an emergency stop
// may return to preparing.

#ifndef VARNOS_SIX_AXIS

#include "channel/motion/motion_planner.h"

class MotionPlannerFour : public MotionPlanner {
 public:
  static constexpr double kSmallPosition = 1e-10;  // a smaller start position is taken as this
  static constexpr double kExtSpeedMargin = 0.02;  // [unit/s] added to the external speed limit
  static constexpr double kMinTravel = 1e-6;       // shorter external travel: no torque

  MotionPlannerFour(const std::string& name, Model::MechGroupModel* group_model, double period, int unit_index,
                    std::vector<unsigned int> joint_counts, MechGroupCoord* group_coord);

  void updateHook() override;
  void EStopMove() override;

  double ExternalThisPos() const override { return m_external_this_pos; }
  double ExternalLastPos() const override { return m_external_last_pos; }

 protected:
  bool BindsDragAndForceControl(int mech_type) const override { return !FourAxisType(mech_type); }
  bool DragReplayResetApplies(int mech_type) const override { return !ThreeOrFourAxisTq(mech_type); }
  bool CollisionGateChecksDrag(int mech_type) const override { return !ThreeOrFourAxisTq(mech_type); }

  bool HasExternalAxis() const override { return m_drives_external; }
  void InterpolateJoints(Planning::TrajectoryNew& t, double s) override;
  double ExternalAxisTorque() override;
  bool ExternalAxisSpeedOk() override;
  void TakeExternalActual(double value, bool at_start) override;
  void AdvanceExternalAxis() override { m_external_last_pos = m_external_this_pos; }

 private:
  static bool FourAxisType(int t) { return t >= 9 && t <= 12; }
  static bool ThreeOrFourAxisTq(int t) { return t >= 10 && t <= 12; }

  bool m_drives_external;  // the arm is of type 12
  double m_external_this_pos = 0.0;
  double m_external_last_pos = 0.0;
};

#endif
