#pragma once

// The motion command interface: every motion statement of a program ends as one
// Command that program execution builds from the task's motion request (RobInfo). The
// command checks and converts the request (SetData), plans its path and trajectory
// (Execute) and hands the trajectory to the look-ahead; the same object serves backward
// steps, restarts and blending.
//
// Calling order (program execution's thread only): construct, SetCheckConfStatus,
// SetData (or SetBackwardData) once, then Execute; Restart, ResetRestartParas,
// ResetRestartSpeed and ExecuteBackward only after Execute.
//
// Two failure channels, never mixed: SetData and SetBackwardData return false with an
// alarm code text stored in the command (GetErrorCode); Execute throws an ERR class.

#include <atomic>
#include <string>

#include <boost/shared_ptr.hpp>
#include <kdl/frames.hpp>

#include "command/rob_info.h"
#include "planning/conveyor_coord_wobj.h"
#include "planning/trajectory_new.h"

// Mode of a command: 0 normal, 2 a search move (request kind 4).
enum CommandMode : int32_t { COMMAND_MODE_NORMAL = 0, COMMAND_MODE_SEARCH = 2 };

// Operating mode of the controller (task manager attribute "control_mode"): 1 is
// automatic; every other value is manual with reduced speed.
enum ControlMode : int32_t { CONTROL_MODE_MANUAL = 0, CONTROL_MODE_AUTO = 1, CONTROL_MODE_NONE = 2 };

inline bool IsAutoControlMode(ControlMode mode) { return mode == CONTROL_MODE_AUTO; }

// Type codes of the command classes (GetCommandType).
enum CommandType : int {
  COMMAND_TYPE_MOVEABSJ = 0,
  COMMAND_TYPE_MOVEJ = 1,
  COMMAND_TYPE_LIN = 2,
  COMMAND_TYPE_CIRC = 3,
  COMMAND_TYPE_TROCHOID = 4,
  COMMAND_TYPE_MOVEHOME = 5,  // several trajectories, read by index; never blended
  COMMAND_TYPE_BLENDING = 6,
};

class Command {
 public:
  Command(const std::string& module_name, const std::string& routine_name);
  virtual ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Checks the request, finds tool and work object, converts units and fills the
  // trajectory description; false with the error code set.
  virtual bool SetData(RobInfo& request) = 0;
  // As SetData, for the move from the current position (context) back to the target of
  // the previous line (request). The base accepts.
  virtual bool SetBackwardData(RobInfo& context, RobInfo& request);
  virtual int GetCommandType() = 0;
  virtual int GetLineNum() = 0;
  // Trajectory of home order `index`; the base has none.
  virtual boost::shared_ptr<Planning::TrajectoryNew> GetTrajectoryByIndex(int index);
  // Number of trajectories readable by index: 0 but for the move to home.
  virtual int GetHomeOrders();
  // The command's trajectory, shared; empty before Execute.
  virtual boost::shared_ptr<Planning::TrajectoryNew> GetTrajectory();
  // Builds path and trajectory; may throw ERR errors. The base builds nothing.
  virtual void Execute();
  virtual void ExecuteBackward(ControlMode mode);
  virtual void Restart(Planning::RestartType type, ControlMode mode);
  virtual void SetBackWardLineNum(int line);
  virtual int GetBackWardLineNum();
  virtual void ResetRestartParas(Planning::RestartType type, ControlMode mode);
  virtual bool ProfilingFailed();
  // The joints where the command's motion begins, the arm's axes first (the track's after
  // them where the command keeps them together), when it moves the robot; null otherwise.
  virtual const KDL::JntArray* StartGroupJoints() const { return nullptr; }
  virtual void ResetRestartSpeed(ControlMode mode);
  virtual int GetToolId() const;
  virtual int GetWobjId() const;
  // The alarm code of the last failed SetData or SetBackwardData; empty until then.
  virtual std::string GetErrorCode() const;
  virtual double GetConveyorDurationTime();
  virtual boost::shared_ptr<Planning::ConveyorCoordWobj> GetConveyorWobjDesc();
  virtual bool IsConveyorTrackingCommand();
  // End position of a conveyor-tracking motion; the base leaves `end` untouched.
  virtual bool GetConveyorEndPos(KDL::Frame& end);
  virtual void SetConveyorWaitingTime(double seconds);
  virtual void ReleaseTrigger();
  virtual void SetCheckConfStatus(bool on);
  virtual CommandMode GetCommandMode();
  virtual void SetCommandMode(CommandMode mode);

 protected:
  std::string m_error_code;     // alarm code of the last failed SetData
  std::string m_module_name;    // module being executed when the command was built
  std::string m_routine_name;   // routine being executed; empty for generated steps
  CommandMode m_command_mode = COMMAND_MODE_NORMAL;
  bool m_check_conf = true;     // inverse kinematics honours the target's configuration
};

// Errors thrown by value from Command::Execute. They carry no data.
namespace ERR {

class Error {
 public:
  virtual ~Error() = default;
  virtual const char* Description() const;
  virtual int GetCode() const;
};

// No inverse-kinematics solution; program execution raises "50050".
class Error_IkSolver : public Error {
 public:
  const char* Description() const override;
  int GetCode() const override;
};

// A zero-length path while tracking a conveyor; program execution drops the command.
class Error_Zero_Len_In_Conveyor_Track : public Error {
 public:
  const char* Description() const override;
  int GetCode() const override;
};

// Told apart by class only; program execution raises "13500" for the two leaves.
class Error_MotionPlanning : public Error {};
class Error_MotionPlanning_Circle_ToSmall : public Error_MotionPlanning {};
class Error_MotionPlanning_Time_Too_Small : public Error_MotionPlanning {};

}  // namespace ERR

// Process-wide switch: true removes the limit on generating a blend zone between two
// trajectories (read by the blending command). True until the controller configures it.
extern std::atomic<bool> BUTTON_TRAJECTORY_BLEND_LIMIT;

// Stores the switch (the top-level controller, once, from "BLENDING_PATH_STATE").
void InitTrajectory_Blend_limit(bool on);
// The teach-pendant server's "HMI_SET_BLENDING_PATH_STATE".
void RemoveTrajctoryBlendLimitOn();
void RemoveTrajctoryBlendLimitOff();
bool GetTrajctoryBlendLimitState();
