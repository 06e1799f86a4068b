#pragma once

// What the user sockets reach outside their own connections: the alarm intake, the
// controller's components and settings, the teach pendant and the controller database.
// ForController() is the running controller's binding; tests give their own.
//
// Every method may be called from any thread.

#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <rtt/TaskContext.hpp>

#include "compiler/system_symbol_manager.h"  // HomeRecordData

class AlarmManager;
class MechanicalUnit;
struct CollisionDetectionPara;
namespace rc {
namespace db {
class DBInterface;
}  // namespace db
}  // namespace rc
namespace util {
namespace helper {
class RobotModelHelper;
}  // namespace helper
}  // namespace util

class SocketEnvironment {
 public:
  virtual ~SocketEnvironment() {}

  virtual AlarmManager& Alarms() = 0;
  // The active mechanical unit; null when none is active.
  virtual MechanicalUnit* ActiveUnit() = 0;
  // The robot unit (the first unit of the controller); null when there is none.
  virtual MechanicalUnit* RobotUnit() = 0;
  // The top-level component "RobotController"; null while it does not exist.
  virtual RTT::TaskContext* Controller() = 0;
  // Axis counts of the configured robot: its own joints, and with the track.
  virtual unsigned RobotInnerAxis() = 0;
  virtual unsigned RobotTotalAxis() = 0;
  // The parameter set of the active robot (model in memory and parameter file); null
  // when it is not loaded.
  virtual util::helper::RobotModelHelper* RobotModel() = 0;
  // True while several program tasks run (multitasking).
  virtual bool MultiTaskingOn() = 0;
  // Sends a notification to the main pendant client; false when it was dropped.
  virtual bool NotifyPendant(unsigned short id, const std::string& payload) = 0;
  virtual HomeRecordData HomeRecord() = 0;
  // The collision detection settings; null before they were loaded.
  virtual boost::shared_ptr<CollisionDetectionPara> CollisionParams() = 0;
  // The database of the system variables; null when it is not available.
  virtual boost::shared_ptr<rc::db::DBInterface> VariableDatabase() = 0;
  // The TCP ports the controller serves itself, each with what it serves there ("the teach
  // pendant's port"): as set (VARNOS_HMI_PORT and the others), and as bound for a server
  // set to take any free port.
  virtual std::vector<std::pair<int, std::string>> ControllerPorts() = 0;

  // The process-wide binding to the running controller.
  static SocketEnvironment& ForController();
};
