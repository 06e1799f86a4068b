// RobotController: its state as a text for those outside the process (the status file
// that scripts/status reads). Read from the same sources the pendant's notifications and
// the socket's queries are: the robot state, the program state the system monitor keeps
// and the error alarm it holds as the current one.
#include <string>
#include <utility>
#include <vector>

#include <rtt/OperationCaller.hpp>

#include "alarm/alarm_record.h"
#include "channel/controller/robot_controller.h"
#include "channel/robot/robot_state.h"

namespace {

const char* ProgramStateName(int state) {
  switch (state) {
    case 0: return "unload";
    case 1: return "running";
    default: return "stopped";
  }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> RobotController::StatusFields() {
  const int robot = m_rob_state.get();
  int program = 0;
  AlarmRecord alarm;
  alarm.source = ALARM_SOURCE_NONE;
  RTT::TaskContext* monitor = m_components[kSystemMonitor];
  if (monitor != nullptr) {
    RTT::Attribute<int> state = monitor->provides()->getAttribute("robot_running_state");
    if (state.ready()) program = state.get();
    RTT::OperationInterfacePart* part = monitor->getOperation("GetAlarmRecord");
    if (part != nullptr) {
      RTT::OperationCaller<void(AlarmRecord*)> current(part);
      if (current.ready()) current(&alarm);
    }
  }
  const bool no_alarm = alarm.source == ALARM_SOURCE_NONE || alarm.code.empty();
  return {{"robot_state", RobotStateName(robot)},
          {"fault_state", robot == ROBOT_ERROR ? "yes" : "no"},
          {"program_state", ProgramStateName(program)},
          {"current_alarm", no_alarm ? "none" : alarm.code + (alarm.arg.empty() ? "" : " " + alarm.arg)}};
}
