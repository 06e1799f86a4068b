#pragma once

// Absolute joint move: the robot travels in joint space from the last commanded position
// to a joint target given axis by axis (degrees; a linear joint in mm), each axis within
// its joint limits. An axis whose value is not given stays where it is.

#include "command/command_joint_space.h"

class Command_MoveAbsJ : public JointSpaceCommand {
 public:
  Command_MoveAbsJ(Model::MechGroupModel* model, MechGroupCoord* coord, KDL::JntArray& pos, ControlMode mode,
                   int line, const std::string& module, const std::string& routine);

  bool SetData(RobInfo& request) override;
  // Back to the target of an earlier line, with the current context's speed.
  bool SetBackwardData(RobInfo& current, RobInfo& target) override;
  int GetCommandType() override { return COMMAND_TYPE_MOVEABSJ; }
  void Execute() override;
  void ReleaseTrigger() override { m_desc.trigger.reset(); }

 private:
  // End joints from a joint target; false with "50050" beyond a limit.
  bool TakeTargets(const RobInfo& target, bool log);
};
