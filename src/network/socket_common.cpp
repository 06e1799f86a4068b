#include "network/socket_common.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>
#include <glog/logging.h>
#include <native/task.h>

#include "channel/robot/mechanical_unit.h"
#include "network/socket_environment.h"
#include "util/helper/peer_binding.h"

namespace socket_cmd {
namespace configure {
const std::string CMD_QUERY_MAX_JNT_VEL = "query_axis_max_speed";
const std::string CMD_SET_MAX_JNT_VEL = "set_axis_max_speed";
const std::string CMD_QUERY_MAX_JNT_ACC = "query_axis_max_acc";
const std::string CMD_SET_MAX_JNT_ACC = "set_axis_max_acc";
const std::string CMD_QUERY_MAX_JNT_JERK = "query_axis_max_jerk";
const std::string CMD_SET_MAX_JNT_JERK = "set_axis_max_jerk";
const std::string CMD_QUERY_SPACE_SPEED_PARA = "query_space_para";
const std::string CMD_SET_SPACE_SPEED_PARA = "set_space_para";
const std::string CMD_QUERY_JNT_SOFT_LIMIT = "query_axis_soft_limit";
const std::string CMD_SET_JNT_SOFT_LIMIT = "set_axis_soft_limit";
}  // namespace configure
namespace monitor {
const std::string CMD_QUERY_CART_POS = "cart_pos";
const std::string CMD_QUERY_JNT_POS = "jnt_pos";
const std::string CMD_QUERY_ERROR_CODE = "alarm_info";
const std::string CMD_QUERY_RC_STATE = "state";
const std::string CMD_QUERY_JNT_VEL = "jnt_vel";
const std::string CMD_QUERY_JNT_TRQ = "jnt_trq";
const std::string CMD_QUERY_ROB_RUNNING_STATE = "robot_running_state";
const std::string CMD_QUERY_RC_MODE = "control_mode";
const std::string CMD_QUERY_MOTOR_STATE = "motor_on_state";
const std::string CMD_QUERY_PROGRAM_STATE = "program_state";
const std::string CMD_QUERY_ALL_INFO = "all_info";
const std::string CMD_QUERY_LOAD_PROJECT_LIST = "load_project_list";
const std::string CMD_QUERY_ESTOP_STATE = "estop_state";
const std::string CMD_QUERY_FAULT_STATE = "fault_state";
const std::string CMD_QUERY_OPERATING_MODE = "operating_mode";
const std::string CMD_QUERY_PATH_COLLISION_STATE = "path_collision_state";
const std::string CMD_QUERY_JOG_COLLISION_STATE = "jog_collision_state";
const std::string CMD_QUERY_HOME_STATE = "home_state";
const std::string CMD_QUERY_ALARM_INFO = "alarm_info";
const std::string CMD_QUERY_COLLISION_STATE = "collision_state";
const std::string CMD_QUERY_CART_POS_NAME = "cart_pos_name";
const std::string CMD_QUERY_JNT_POS_NAME = "jnt_pos_name";
const std::string CMD_QUERY_JNT_VEL_NAME = "jnt_vel_name";
const std::string CMD_QUERY_JNT_TRQ_NAME = "jnt_trq_name";
const std::string CMD_QUERY_FC = "fc_force_torque";
const std::string CMD_QUERY_IO_VALUE = "GetIO";
const std::string CMD_QUERY_ALL_IO = "GetAllIO";
}  // namespace monitor
namespace control {
const std::string CMD_ENABLE_COMMAND_MODE = "Quarvelo::SocketInterface::Enable";
const std::string CMD_DISABLE_COMMAND_MODE = "Quarvelo::SocketInterface::Disable";
const std::string CMD_START_PROG = "start";
const std::string CMD_STOP_PROG = "stop";
const std::string CMD_PP_TO_MAIN = "pp_to_main";
const std::string CMD_CLEAR_ALARM = "clear_alarm";
const std::string CMD_LIST_PROGS = "list_prog";
const std::string CMD_LOAD_PROG = "load_prog";
const std::string CMD_MOTOR_ON = "motor_on";
const std::string CMD_MOTOR_OFF = "motor_off";
const std::string CMD_CONNECT_SERVO = "connect_servo";
const std::string CMD_ESTOP_RESET = "estop_reset";
const std::string CMD_SET_STEP_OVERRIDE = "set_step_override";
}  // namespace control
}  // namespace socket_cmd

boost::mutex SocketCommon::g_configure_mutex;

namespace {

// Network threads turned into real-time tasks so far (names are never reused).
std::atomic<unsigned> g_processor_count{0};

// The command texts: every keyword but the Disable word and "GetAllIO". Built on first
// use, after the keyword constants.
const std::set<std::string>& CommandTexts() {
  using namespace socket_cmd;
  static const std::set<std::string> texts = {
      configure::CMD_QUERY_MAX_JNT_VEL, configure::CMD_SET_MAX_JNT_VEL, configure::CMD_QUERY_MAX_JNT_ACC,
      configure::CMD_SET_MAX_JNT_ACC, configure::CMD_QUERY_MAX_JNT_JERK, configure::CMD_SET_MAX_JNT_JERK,
      configure::CMD_QUERY_SPACE_SPEED_PARA, configure::CMD_SET_SPACE_SPEED_PARA,
      configure::CMD_QUERY_JNT_SOFT_LIMIT, configure::CMD_SET_JNT_SOFT_LIMIT,
      monitor::CMD_QUERY_CART_POS, monitor::CMD_QUERY_JNT_POS, monitor::CMD_QUERY_ERROR_CODE,
      monitor::CMD_QUERY_RC_STATE, monitor::CMD_QUERY_JNT_VEL, monitor::CMD_QUERY_JNT_TRQ,
      monitor::CMD_QUERY_ROB_RUNNING_STATE, monitor::CMD_QUERY_RC_MODE, monitor::CMD_QUERY_MOTOR_STATE,
      monitor::CMD_QUERY_PROGRAM_STATE, monitor::CMD_QUERY_ALL_INFO, monitor::CMD_QUERY_LOAD_PROJECT_LIST,
      monitor::CMD_QUERY_ESTOP_STATE, monitor::CMD_QUERY_FAULT_STATE, monitor::CMD_QUERY_OPERATING_MODE,
      monitor::CMD_QUERY_PATH_COLLISION_STATE, monitor::CMD_QUERY_JOG_COLLISION_STATE,
      monitor::CMD_QUERY_HOME_STATE, monitor::CMD_QUERY_ALARM_INFO, monitor::CMD_QUERY_COLLISION_STATE,
      monitor::CMD_QUERY_CART_POS_NAME, monitor::CMD_QUERY_JNT_POS_NAME, monitor::CMD_QUERY_JNT_VEL_NAME,
      monitor::CMD_QUERY_JNT_TRQ_NAME, monitor::CMD_QUERY_FC, monitor::CMD_QUERY_IO_VALUE,
      control::CMD_ENABLE_COMMAND_MODE, control::CMD_START_PROG, control::CMD_STOP_PROG,
      control::CMD_PP_TO_MAIN, control::CMD_CLEAR_ALARM, control::CMD_LIST_PROGS, control::CMD_LOAD_PROG,
      control::CMD_MOTOR_ON, control::CMD_MOTOR_OFF, control::CMD_CONNECT_SERVO, control::CMD_ESTOP_RESET,
      control::CMD_SET_STEP_OVERRIDE};
  return texts;
}

template <typename Sig>
bool Bind(RTT::OperationCaller<Sig>& caller, RTT::TaskContext* peer, const char* operation, const char* failure) {
  return util::helper::BindOperationOrLog(caller, peer, operation, failure);
}

template <typename T>
bool Bind(RTT::Attribute<T>& attribute, RTT::TaskContext* peer, const char* name, const char* failure) {
  return util::helper::BindAttributeOrLog(attribute, peer, name, failure);
}

}  // namespace

std::string FixedText(double value, int decimals) {
  const int size = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) std::snprintf(&text[0], text.size() + 1, "%.*f", decimals, value);
  return text;
}

std::string doubleToString(const double& value) { return FixedText(value, 2); }

std::string FixedList(const std::vector<double>& values, int decimals) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i != 0) text += ',';
    text += FixedText(values[i], decimals);
  }
  return text;
}

SocketCommon::SocketCommon(SocketEnvironment& env) : m_env(env) {}

SocketCommon::~SocketCommon() {}

std::string SocketCommon::GetSuffix() const {
  std::lock_guard<std::mutex> lock(m_suffix_mutex);
  return m_suffix;
}

void SocketCommon::SetCommonSuffix(const std::string& suffix) {
  std::lock_guard<std::mutex> lock(m_suffix_mutex);
  m_suffix = suffix;
}

bool SocketCommon::TakeInterruptFlag() {
  if (!m_interrupt_compiling_flag.get()) return false;
  m_interrupt_compiling_flag.set(false);
  return true;
}

// ------------------------------------------------------------- receive queue and reads

bool SocketCommon::TakeMsg(std::string& out) {
  boost::mutex::scoped_lock lock(m_msg_queue_mutex);
  if (m_msg_queue.empty()) return false;
  out.swap(m_msg_queue.front());
  m_msg_queue.pop_front();
  return true;
}

bool SocketCommon::GetTopMsg(std::string& out) {
  std::string msg;
  if (!TakeMsg(msg)) return false;
  out.swap(msg);
  return !out.empty();
}

int SocketCommon::ReadBit(int count, bool* bits) {
  std::string msg;
  if (!TakeMsg(msg)) return 0;
  const size_t length = msg.size();
  if (count <= 0 || static_cast<size_t>(count) != 8 * length) return -1;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char byte = static_cast<unsigned char>(msg[i]);
    for (int k = 0; k < 8; ++k) bits[8 * i + k] = ((byte >> k) & 1) != 0;
  }
  return static_cast<int>(8 * length);
}

int SocketCommon::ReadByte(int count, unsigned char* bytes) {
  std::string msg;
  if (!TakeMsg(msg)) return 0;
  if (count > 0) {
    const size_t n = std::min(static_cast<size_t>(count), msg.size());
    std::copy(msg.begin(), msg.begin() + static_cast<std::ptrdiff_t>(n), bytes);
  }
  return static_cast<int>(msg.size());
}

template <typename T>
int SocketCommon::ReadNumbers(int count, T* values, const char* error_text) {
  std::string msg;
  if (!TakeMsg(msg)) return 0;
  std::vector<std::string> fields;
  boost::split(fields, msg, boost::is_any_of(","));
  const size_t k = count > 0 ? std::min(static_cast<size_t>(count), fields.size()) : 0;
  for (size_t i = 0; i < k; ++i) {
    std::string& field = fields[i];
    field.erase(std::remove_if(field.begin(), field.end(), [](char c) { return c == '\r' || c == '\n' || c == ' '; }),
                field.end());
    try {
      values[i] = boost::lexical_cast<T>(field);
    } catch (const boost::bad_lexical_cast&) {
      LOG(ERROR) << error_text;
      return -1;
    }
  }
  return static_cast<int>(k);
}

int SocketCommon::ReadInt(int count, int* values) {
  return ReadNumbers(count, values, "boost::lexical_cast<int> Error!");
}

int SocketCommon::ReadDouble(int count, double* values) {
  return ReadNumbers(count, values, "boost::lexical_cast<double> Error!");
}

void SocketCommon::ClearSocketBuff() {
  boost::mutex::scoped_lock lock(m_msg_queue_mutex);
  m_msg_queue.clear();
}

void SocketCommon::RestSocketCache() {
  boost::mutex::scoped_lock lock(m_msg_queue_mutex);
  m_msg_queue.clear();
  m_is_command_mode.store(true);
}

int SocketCommon::QueuedMsgCount() {
  boost::mutex::scoped_lock lock(m_msg_queue_mutex);
  return static_cast<int>(m_msg_queue.size());
}

// ------------------------------------------------------------------------ command mode

bool SocketCommon::IsCommandMsg(const std::string& msg) { return CommandTexts().count(msg) != 0; }

bool SocketCommon::on_msg_handler(std::string& msg) {
  if (msg.empty()) return true;
  LOG(INFO) << "socket recv msg:[" << msg << "], size :" << msg.size();
  {
    boost::mutex::scoped_lock lock(m_msg_queue_mutex);
    if (!IsCommandMsg(msg)) m_msg_queue.push_back(msg);
    while (m_msg_queue.size() > kMaxQueuedMsgs) m_msg_queue.pop_front();
  }
  if (msg == socket_cmd::control::CMD_ENABLE_COMMAND_MODE) m_is_command_mode.store(true);
  if (msg == socket_cmd::control::CMD_DISABLE_COMMAND_MODE) {
    m_is_command_mode.store(false);
    SendStrMsg("true");
  }
  if (!m_is_extern_socket.load()) return true;
  if (!m_is_command_mode.load()) return false;
  DisposeSocketCommand(msg);
  return true;
}

bool SocketCommon::DisposeSocketCommand(const std::string& msg) {
  if (rt_task_self() == nullptr) {
    const std::string name = "Socket-Msg-Processor" + std::to_string(g_processor_count.fetch_add(1));
    LOG(INFO) << "Turn asio thread to xenomai rt-task[" << name << "]";
    RT_TASK task;
    const int err = rt_task_shadow(&task, name.c_str(), 0, 0);
    if (err != 0) LOG(WARNING) << "Turn asio thread to rt-task failed, ERR:" << err;
  }
  if (DisposeControlCommand(msg)) return true;
  if (DisposeConfigureCommand(msg)) return true;
  return DisposeMonitorRequest(msg);
}

bool SocketCommon::Config() {
  using util::helper::PeerAt;
  RTT::TaskContext* unit = m_env.ActiveUnit();
  RTT::TaskContext* controller = m_env.Controller();
  RTT::TaskContext* task_manager = PeerAt(unit, "MotionTask", "TaskManager");
  RTT::TaskContext* motion_task = PeerAt(unit, "MotionTask");
  RTT::TaskContext* monitor = PeerAt(unit, "SystemMonitor");
  RTT::TaskContext* safety = PeerAt(unit, "SafetyPLCManager");
  RTT::TaskContext* unit_controller = PeerAt(unit, "RobotController");
  RTT::TaskContext* signals = PeerAt(controller, "IOSignalMonitor");
  if (!(Bind(m_prog_start_caller, task_manager, "ProgramStartRespond", "m_prog_start_caller is not ready") &&
        Bind(m_stop_collision, PeerAt(controller, "MotionTask", "CollisionDetectionComponent"), "StopCollision",
             "m_stop_collision is not ready") &&
        Bind(m_prog_stop_caller, task_manager, "ProgramStop", "m_prog_stop_caller is not ready") &&
        Bind(m_pp_to_main_caller, task_manager, "PPToMainRespond", "m_pp_to_main_caller is not ready") &&
        Bind(m_load_project_caller, motion_task, "LoadProject", "m_load_project_caller is not ready") &&
        Bind(m_mu_busy_judger, motion_task, "MUBusy", "m_mu_busy_judger is not ready") &&
        Bind(m_get_alarm_caller, monitor, "GetAlarmRecord", "m_get_alarm_caller is not ready") &&
        Bind(m_clear_alarm_caller, monitor, "ClearAlarm", "m_clear_alarm_caller is not ready") &&
        Bind(m_joint_pos_vec, unit, "updated_jnt_pos", "can't find attribute: m_joint_pos_vec in Socket") &&
        Bind(m_joint_vel_vec, unit, "updated_jnt_vel", "can't find attribute: m_joint_vel_vec in Socket") &&
        Bind(m_joint_trq_vec, unit, "updated_jnt_trq", "can't find attribute: m_joint_trq_vec in Socket") &&
        Bind(m_rob_state, unit, "robot_state", "can't find attribute: m_rob_state in Socket") &&
        Bind(m_interrupt_compiling_flag, PeerAt(unit, "ProgramExecute"), "interrupt_compiling_flag",
             "m_interrupt_compiling_flag is not ready") &&
        Bind(m_motor_on_respond, safety, "SequenceMotorOnResponse", "m_motor_on_respond is not ready") &&
        Bind(m_robot_busy_caller, motion_task, "IsRobotBusy", "m_robot_busy_caller is not ready") &&
        Bind(m_motor_off_caller, safety, "MotorOffResponse", "m_motor_off_caller is not ready") &&
        Bind(m_control_mode, task_manager, "control_mode", "m_control_mode is not ready") &&
        Bind(m_splc_servo_conn_request, safety, "servo_conn_request", "m_splc_servo_conn_request is not ready") &&
        Bind(m_mech_type, unit_controller, "mechType", "m_mech_type is not ready") &&
        Bind(m_get_prog_state_caller, task_manager, "GetProgState", "m_get_prog_state_caller is not ready") &&
        Bind(m_estop_reset_request, PeerAt(controller, "SafetyPLCManager"), "estop_reset_request",
             "m_estop_reset_request is not ready") &&
        Bind(m_clear_estop_request, PeerAt(controller, "SafetyPLCManager"), "ClearEmgergencyLogAlarm",
             "m_clear_estop_request is not ready") &&
        Bind(m_get_alarm_info_caller, PeerAt(unit, "RobotController", "HardwareComponent"), "GetAlarmInfo",
             "m_get_alarm_info_caller is not ready") &&
        Bind(m_set_run_para_caller, PeerAt(controller, "TaskManager"), "SetRunPara",
             "m_set_run_para_caller is not ready") &&
        Bind(m_collision_state, PeerAt(unit, "MotionTask", "CollisionDetectionComponent"), "state",
             "m_collision_state is not ready") &&
        Bind(m_get_position_caller, unit, "GetJntPosition", "m_get_position_caller is not ready") &&
        Bind(m_track_enable_signal, controller, "is_track_enable", "m_track_enable_signal is not ready"))) {
    return false;
  }
  m_axis_num.store(static_cast<int>(m_track_enable_signal.get() ? m_env.RobotInnerAxis() : m_env.RobotTotalAxis()));
  return Bind(m_get_io_signal, signals, "GetIOSignalValueByName", "m_get_io_signal is not ready") &&
         Bind(m_get_io_signal_double, signals, "GetIOSignalValueByNameForSocket",
              "m_get_io_signal_double is not ready") &&
         Bind(m_get_all_io_signal, signals, "GetAllSignalValue", "m_get_all_io_signal is not ready");
}
