#pragma once

// A mechanical unit of the channel (the robot arm, a track, ...) as the interpreter
// reaches it: the motion attributes a program task resets and its force control
// component. The unit's other operations (target conversion, jogging, calibration) join
// this interface with the unit component itself.

#include <string>

#include "rtt/TaskContext.hpp"

class ForceControlComponent;

class MechanicalUnit : public RTT::TaskContext {
 public:
  explicit MechanicalUnit(const std::string& name) : RTT::TaskContext(name) {}
  ~MechanicalUnit() override = default;

  // The peer "ForceControlComponent" of the unit; none for a plain unit.
  virtual ForceControlComponent* FCModule() { return nullptr; }
  // Acceleration and ramp percentages of the program's moves.
  virtual void AccSet(int acc, int ramp) = 0;
  // Path collision detection of the program: switch and level.
  virtual void SetVKPCDEnableState(bool on) = 0;
  virtual void SetVKPCDLevel(int level) = 0;
};
