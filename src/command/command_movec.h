#pragma once

// Circular move: the tool centre point travels on the arc from where the robot stands
// through an auxiliary (via) point to a robot target, in the work object's coordinates.
// The end orientation is always the target's; the reverse path runs the arc about the
// opposite normal; a backward run writes the start back to the group joints.

#include "command/command_cartesian.h"

class Command_Circ : public CartesianCommand {
 public:
  static constexpr double kMinPointDistance = 0.0005;  // [m] between any two of the points
  static constexpr double kMinNormal = 1e-11;

  using CartesianCommand::CartesianCommand;

  // Centre and unit normal (direction of travel start -> via -> end, right-hand rule) of
  // the circle through three points [m]; false when two are closer than 0.5 mm, the
  // points have no centre, or the normal is too short to be trusted.
  static bool CalCircle(const KDL::Vector& p1, const KDL::Vector& p2, const KDL::Vector& p3, KDL::Vector& center,
                        KDL::Vector& normal);

  bool SetData(RobInfo& request) override;
  // From the current position back to the previous line's target through the context's
  // auxiliary point, with the context's speed and zone.
  bool SetBackwardData(RobInfo& context, RobInfo& previous) override;
  int GetCommandType() override { return COMMAND_TYPE_CIRC; }
  void Execute() override;
  // Also writes the start back to the group joints and flange.
  void ExecuteBackward(ControlMode mode) override;
  bool GetConveyorEndPos(KDL::Frame& end) override;

  const KDL::Vector& Center() const { return m_center; }
  const KDL::Vector& Normal() const { return m_normal; }
  const std::string& FailInfo() const { return m_fail_info; }

 private:
  // The via point of `aux` and the circle to the target of `target`; false with "50063".
  bool TakeCircle(const RobInfo& aux, const RobInfo& target, bool log_circle);

  KDL::Frame m_via_tcp = KDL::Frame::Identity();
  KDL::Vector m_center = KDL::Vector::Zero();
  KDL::Vector m_normal = KDL::Vector::Zero();
  std::string m_fail_info;
};
