#pragma once

// What the motion commands use of components built elsewhere: the conveyor executors of
// conveyor tracking (found through the conveyor list by conveyor name) and the task
// manager's program emergency stop. The components bind themselves here when they start;
// while nothing is bound a conveyor is missing and the emergency stop only logs.

#include <functional>
#include <string>

#include <boost/shared_ptr.hpp>

#include "planning/conveyor_coord_wobj.h"

// One conveyor executor as the linear and circular moves on a moving work object ask it.
class ConveyorTrackingPeer {
 public:
  virtual ~ConveyorTrackingPeer() = default;
  // The executor's component is running.
  virtual bool isRunning() = 0;
  // An object on the conveyor is being tracked.
  virtual bool IsObjectReady() = 0;
  // The tracked object's descriptor, brought up to date; empty when there is none.
  virtual boost::shared_ptr<Planning::ConveyorCoordWobj> GetConveyorCoordWobjDesc() = 0;
};

namespace motion_command {

// The executor of the conveyor of that name; empty when unknown or nothing is bound.
using ConveyorLookup = std::function<boost::shared_ptr<ConveyorTrackingPeer>(const std::string& name)>;
void SetConveyorLookup(ConveyorLookup lookup);
boost::shared_ptr<ConveyorTrackingPeer> FindConveyor(const std::string& name);

// Emergency stop of the program of every task and of the motion.
void SetProgramEStopHandler(std::function<void()> handler);
void ProgramEStop();

}  // namespace motion_command
