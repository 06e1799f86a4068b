/*
 * Supplies the neutral behaviour that motion commands inherit when they do not override a step,
 * together with the texts and codes of the planning errors. The defaults plan nothing and report
 * zeros, empty pointers or false, so callers can treat every command alike. The blend switch at
 * the end is separate process-wide state, kept atomic because different threads may set and read
 * it.
 */
#include "command/command.h"

Command::Command(const std::string& module_name, const std::string& routine_name)
    : m_module_name(module_name), m_routine_name(routine_name) {}

Command::~Command() = default;

bool Command::SetBackwardData(RobInfo&, RobInfo&) { return true; }

// An empty pointer for every index, so a caller must test the result before using it.
boost::shared_ptr<Planning::TrajectoryNew> Command::GetTrajectoryByIndex(int) {
  return boost::shared_ptr<Planning::TrajectoryNew>();
}

int Command::GetHomeOrders() { return 0; }

boost::shared_ptr<Planning::TrajectoryNew> Command::GetTrajectory() {
  return boost::shared_ptr<Planning::TrajectoryNew>();
}

void Command::Execute() {}
void Command::ExecuteBackward(ControlMode) {}
void Command::Restart(Planning::RestartType, ControlMode) {}
void Command::SetBackWardLineNum(int) {}
int Command::GetBackWardLineNum() { return 0; }
void Command::ResetRestartParas(Planning::RestartType, ControlMode) {}
// A command that does not plan a profile cannot fail at it, hence false.
bool Command::ProfilingFailed() { return false; }
void Command::ResetRestartSpeed(ControlMode) {}
int Command::GetToolId() const { return 0; }
int Command::GetWobjId() const { return 0; }
std::string Command::GetErrorCode() const { return m_error_code; }
double Command::GetConveyorDurationTime() { return 0.0; }

boost::shared_ptr<Planning::ConveyorCoordWobj> Command::GetConveyorWobjDesc() {
  return boost::shared_ptr<Planning::ConveyorCoordWobj>();
}

bool Command::IsConveyorTrackingCommand() { return false; }
bool Command::GetConveyorEndPos(KDL::Frame&) { return false; }
void Command::SetConveyorWaitingTime(double) {}
void Command::ReleaseTrigger() {}
// Stored only; it has to be set before SetData for that check to take account of it.
void Command::SetCheckConfStatus(bool on) { m_check_conf = on; }
CommandMode Command::GetCommandMode() { return m_command_mode; }
void Command::SetCommandMode(CommandMode mode) { m_command_mode = mode; }

namespace ERR {

// Error classes without overrides, such as the motion planning ones, inherit this text and code 0.
const char* Error::Description() const { return "Unspecified Error\n"; }
int Error::GetCode() const { return 0; }

const char* Error_IkSolver::Description() const { return "Dest pos over limit(目标点超机器人运动范围)"; }
int Error_IkSolver::GetCode() const { return 100; }

const char* Error_Zero_Len_In_Conveyor_Track::Description() const {
  return "Zero len path in conveyor track mode(传送带跟踪零长路径)";
}
int Error_Zero_Len_In_Conveyor_Track::GetCode() const { return 7; }

}  // namespace ERR

std::atomic<bool> BUTTON_TRAJECTORY_BLEND_LIMIT(true);

void InitTrajectory_Blend_limit(bool on) { BUTTON_TRAJECTORY_BLEND_LIMIT = on; }
void RemoveTrajctoryBlendLimitOn() { BUTTON_TRAJECTORY_BLEND_LIMIT = true; }
void RemoveTrajctoryBlendLimitOff() { BUTTON_TRAJECTORY_BLEND_LIMIT = false; }
// The blending command negates this value: true means its limit checks are off.
bool GetTrajctoryBlendLimitState() { return BUTTON_TRAJECTORY_BLEND_LIMIT; }
