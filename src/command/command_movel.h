#pragma once

// Linear move: the tool centre point travels on a straight line in the work object's
// coordinates to a robot target (also the search move and the move that waits on a
// conveyor object). On the four-axis arm the fourth joint may not turn by more than 0.005
// in a linear move: such a move raises "48003" and stops the program.

#include "command/command_cartesian.h"

class Command_Lin : public CartesianCommand {
 public:
  // Turn of the four-axis arm's fourth joint a linear move refuses.
  static constexpr double kFourthJointLimit = 0.005;

  using CartesianCommand::CartesianCommand;

  bool SetData(RobInfo& request) override;
  // From the current position (context) back to the previous line's target, with the
  // context's speed and zone.
  bool SetBackwardData(RobInfo& context, RobInfo& previous) override;
  int GetCommandType() override { return COMMAND_TYPE_LIN; }
  void Execute() override;
  // The group joints and flange stay where they are.
  void ExecuteBackward(ControlMode mode) override;

 private:
  double m_joint4_end = 0.0;  // the four-axis arm's fourth joint at the target
};
