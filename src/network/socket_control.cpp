// The control family of the socket command mode: program start, stop and pointer,
// projects, motors, servo connection, emergency-stop reset and the step override.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <glog/logging.h>

#include "alarm/alarm_manager.h"
#include "channel/robot/robot_state.h"
#include "network/socket_common.h"
#include "network/socket_environment.h"
#include "program/project_list.h"
#include "safety/operator_stops.h"

namespace {

constexpr int kAutoMode = 1;
constexpr const char* kStartRefusedAlarm = "10046";
constexpr int kProgramRunning = 1;
constexpr int kRunParaSpeedPercent = 3;
// Servo connection request read back at most this often, this far apart.
constexpr int kServoRequestReads = 11;
constexpr auto kServoRequestPause = std::chrono::milliseconds(500);
// The delayed answers come no earlier than this after their command.
constexpr auto kMotorOnAnswerDelay = std::chrono::milliseconds(1200);
constexpr auto kEstopAnswerDelay = std::chrono::milliseconds(200);

// "keyword:" followed by anything.
bool HasArguments(const std::string& text, const std::string& keyword) {
  return boost::starts_with(text, keyword + ":");
}

// The second piece of `text` split at ':' with runs of ':' counting as one separator;
// empty when there is none.
std::string SecondPiece(const std::string& text) {
  std::vector<std::string> pieces;
  boost::split(pieces, text, boost::is_any_of(":"), boost::token_compress_on);
  return pieces.size() > 1 ? pieces[1] : std::string();
}

// A project is named, never given as a path: nothing empty, hidden, relative or with a
// directory separator of either kind reaches the file system.
bool IsPlainProjectName(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find("..") == std::string::npos;
}

}  // namespace

void SocketCommon::StartProgram() {
  const int mode = m_control_mode.get();
  AlarmRecord alarm;
  m_get_alarm_caller(&alarm);
  bool started = false;
  if (!alarm.code.empty() || mode != kAutoMode) {
    // Refused here, as the task manager refuses a start (which logs why and raises 10046).
    LOG(WARNING) << "Prog start fail, socket start refused: "
                 << (!alarm.code.empty() ? "error alarm " + alarm.code + " is current"
                                         : "control mode " + std::to_string(mode) + " is not automatic");
    m_env.Alarms().ReportLogInfo(kStartRefusedAlarm, ALARM_SOURCE_TASK_MANAGER, "", ALARM_LEVEL_MINOR, false);
  } else {
    started = m_prog_start_caller();
  }
  const char* answer = Answer(started);
  SendStrMsg(answer);
  LOG(INFO) << " socket start program result : " << answer;
}

bool SocketCommon::DisposeControlCommand(const std::string& text) {
  using namespace socket_cmd::control;
  boost::mutex::scoped_lock lock(g_configure_mutex);
  if (text == CMD_ENABLE_COMMAND_MODE) {
    LOG(INFO) << "SocketInterface [control:CMD_ENABLE_COMMAND_MODE]";
    SendStrMsg(Answer(m_is_command_mode.load()));
  } else if (text == CMD_START_PROG) {
    LOG(INFO) << "SocketInterface [control::CMD_START_PROG]";
    StartProgram();
  } else if (text == CMD_STOP_PROG) {
    LOG(INFO) << "SocketInterface [control::CMD_STOP_PROG]";
    const bool automatic = m_control_mode.get() == kAutoMode;
    if (automatic) {
      m_stop_collision();
      m_prog_stop_caller();
    }
    SendStrMsg(Answer(automatic));
  } else if (text == CMD_PP_TO_MAIN) {
    LOG(INFO) << "SocketInterface [control::CMD_PP_TO_MAIN]";
    if (m_get_prog_state_caller() == kProgramRunning) {
      LOG(INFO) << "proc is running, can't pp to main";
      SendStrMsg(Answer(false));
    } else {
      LOG(INFO) << "socket pp to main";
      // An unbound caller's 0 would report a pointer move that never happened.
      SendStrMsg(Answer(m_pp_to_main_caller.ready() && m_pp_to_main_caller() == 0));
    }
  } else if (text == CMD_CLEAR_ALARM) {
    LOG(INFO) << "SocketInterface [control::CMD_CLEAR_ALARM]";
    SendStrMsg(Answer(ClearAlarm()));
  } else if (text == CMD_LIST_PROGS) {
    LOG(INFO) << "SocketInterface [control::CMD_LIST_PROGS]";
    std::vector<std::string> names;
    VELKL::GetProjectList(names);
    std::string answer;
    for (size_t i = 0; i < names.size(); ++i) answer += (i == 0 ? "" : "\n") + names[i];
    SendStrMsg(answer);
  } else if (HasArguments(text, CMD_LOAD_PROG)) {
    LoadProgram(text);
  } else if (text == CMD_MOTOR_ON) {
    LOG(INFO) << "SocketInterface [control::CMD_MOTOR_ON]";
    MotorOn();
  } else if (text == CMD_MOTOR_OFF) {
    LOG(INFO) << "SocketInterface [control::CMD_MOTOR_OFF]";
    // Refused or not, a motors-on or start under way beside the socket ends here, and one
    // taken while the motors go off comes after it.
    const safety::OperatorStops::Stopping stopping;
    safety::OperatorStops::HoldMidWay("motors-off");
    const int mode = m_control_mode.get();
    const bool busy = m_robot_busy_caller();
    if (busy || mode != kAutoMode) {
      SendStrMsg(Answer(false));
    } else {
      LOG(INFO) << "Motor off";
      SendStrMsg(Answer(m_motor_off_caller()));
    }
  } else if (text == CMD_CONNECT_SERVO) {
    LOG(INFO) << "SocketInterface [control::CMD_CONNECT_SERVO]";
    if (m_splc_servo_conn_request.ready()) m_splc_servo_conn_request.set(true);
  } else if (text == CMD_ESTOP_RESET) {
    LOG(INFO) << "SocketInterface [control::CMD_ESTOP_RESET]";
    EstopReset();
  } else if (HasArguments(text, CMD_SET_STEP_OVERRIDE)) {
    SetStepOverride(text);
  } else {
    return false;
  }
  return true;
}

// Every "false" is told in the log with its reason, as the pendant's load is.
void SocketCommon::LoadProgram(const std::string& text) {
  if (m_env.MultiTaskingOn()) {
    LOG(WARNING) << "load_prog refused: the controller runs the tasks of its task table (multitasking state), "
                    "each with its own project";
    SendStrMsg(Answer(false));
    return;
  }
  const std::string name = SecondPiece(text);
  LOG(INFO) << "SocketInterface [control::CMD_LOAD_PROG] with project:[" << name << "]";
  if (!IsPlainProjectName(name)) {
    LOG(WARNING) << "load_prog refused: a project is given by its name, not a path";
    SendStrMsg(Answer(false));
    return;
  }
  const std::string path = VELKL::GetProjectAP(name);
  if (path.empty()) {
    LOG(ERROR) << "load_prog:" << name << " failed: " << VELKL::WhyNoProject(name);
    SendStrMsg(Answer(false));
    return;
  }
  // An unbound caller's 0 would report a load that never happened.
  if (!m_load_project_caller.ready()) {
    LOG(ERROR) << "load_prog:" << name << " failed: the motion task is not ready";
    SendStrMsg(Answer(false));
    return;
  }
  const int result = m_load_project_caller(path);
  if (result != 0) {
    // The load itself logged why.
    LOG(ERROR) << "load_prog:" << name << " failed: the load of " << path << " answered " << result;
    SendStrMsg(Answer(false));
    return;
  }
  m_env.NotifyPendant(hmi::RC_NOTIFY_SOCKET_LOAD_PROJECT, path);
  SendStrMsg(Answer(true));
}

void SocketCommon::MotorOn() {
  if (m_control_mode.get() != kAutoMode || !m_splc_servo_conn_request.ready()) {
    SendStrMsg(Answer(false));
    return;
  }
  // A motors-off or stop from any source from here on cancels this motors-on: it answers
  // "false" and the motors stay (or go) off.
  const safety::OperatorStops::Ticket ticket = safety::OperatorStops::Take();
  m_splc_servo_conn_request.set(true);
  for (int reads = 0; reads < kServoRequestReads && !m_splc_servo_conn_request.get(); ++reads) {
    std::this_thread::sleep_for(kServoRequestPause);
  }
  // The answer comes later from a thread of its own; it holds the connection so that a
  // connection closed meanwhile is not released under it (its answer then goes nowhere).
  std::shared_ptr<SocketCommon> self = SelfRef();
  std::thread([self, ticket] {
    std::this_thread::sleep_for(kMotorOnAnswerDelay);
    const bool on = self->m_motor_on_respond(ticket);
    if (!on && safety::OperatorStops::Since(ticket)) {
      LOG(INFO) << "Socket motor on cancelled: a motors-off or stop came";
    }
    self->SendStrMsg(Answer(on));
  }).detach();
}

// The pendant clears the alarms it shows when told to; the alarm of the fault state stays
// until a restart, so there nothing is cleared and the pendant is not told.
bool SocketCommon::ClearAlarm() {
  if (m_rob_state.get() == ROBOT_ERROR) {
    LOG(WARNING) << "clear_alarm refused: the alarm of the fault state stays until a restart that finds its cause "
                    "removed";
    return false;
  }
  if (!m_env.NotifyPendant(hmi::RC_NOTIFY_CLEAR_ALARM, std::string())) {
    LOG(WARNING) << "clear_alarm not done: no teach pendant took the notification";
    return false;
  }
  return true;
}

// "true" once the robot is out of its emergency stop; the fault state is no way out of it.
void SocketCommon::EstopReset() {
  const int state = m_rob_state.get();
  if (state == ROBOT_ESTOP) m_clear_estop_request(0);
  if (state == ROBOT_ERROR) LOG(WARNING) << "estop_reset refused: the robot is in its fault state";
  std::shared_ptr<SocketCommon> self = SelfRef();
  std::thread([self] {
    std::this_thread::sleep_for(kEstopAnswerDelay);
    const int now = self->m_rob_state.get();
    self->SendStrMsg(Answer(now != ROBOT_ESTOP && now != ROBOT_ERROR));
  }).detach();
}

void SocketCommon::SetStepOverride(const std::string& text) {
  LOG(INFO) << "SocketInterface [control::CMD_SET_STEP_OVERRIDE]";
  const std::string piece = SecondPiece(text);
  long value = std::strtol(piece.c_str(), nullptr, 10);
  if (value > 100) value = 100;
  if (value < 1) value = 1;
  const int32_t percent = static_cast<int32_t>(value);
  m_set_run_para_caller(kRunParaSpeedPercent, percent);
  SendStrMsg(Answer(true));
  LOG(INFO) << "override value: " << percent;
  std::string payload(sizeof percent, '\0');
  for (size_t i = 0; i < sizeof percent; ++i) {
    payload[i] = static_cast<char>((static_cast<uint32_t>(percent) >> (8 * i)) & 0xFF);  // little-endian
  }
  m_env.NotifyPendant(hmi::RC_NOTIFY_STEP_OVERRIDE, payload);
}
