#pragma once

// The part every user TCP connection (client or server side) shares: the receive queue
// with the typed reads robot programs use, and the text command mode through which the
// peer of the stored socket drives, configures and queries the controller.
//
// Threads: on_msg_handler and the command families run on the connection's network
// thread, one message at a time; the reads and clears run on the threads of the callers
// of SocketManager (program tasks, the pendant server). The queue has its own lock.
// Control and configure commands of all connections run one at a time under
// g_configure_mutex; monitor requests take no lock.

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/thread/mutex.hpp>
#include <kdl/jntarray.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/OperationCaller.hpp>

#include "alarm/alarm_record.h"

class SocketEnvironment;

// The command texts, matched case-sensitively and byte for byte.
namespace socket_cmd {
namespace configure {
extern const std::string CMD_QUERY_MAX_JNT_VEL;
extern const std::string CMD_SET_MAX_JNT_VEL;
extern const std::string CMD_QUERY_MAX_JNT_ACC;
extern const std::string CMD_SET_MAX_JNT_ACC;
extern const std::string CMD_QUERY_MAX_JNT_JERK;
extern const std::string CMD_SET_MAX_JNT_JERK;
extern const std::string CMD_QUERY_SPACE_SPEED_PARA;
extern const std::string CMD_SET_SPACE_SPEED_PARA;
extern const std::string CMD_QUERY_JNT_SOFT_LIMIT;
extern const std::string CMD_SET_JNT_SOFT_LIMIT;
}  // namespace configure
namespace monitor {
extern const std::string CMD_QUERY_CART_POS;
extern const std::string CMD_QUERY_JNT_POS;
extern const std::string CMD_QUERY_ERROR_CODE;
extern const std::string CMD_QUERY_RC_STATE;
extern const std::string CMD_QUERY_JNT_VEL;
extern const std::string CMD_QUERY_JNT_TRQ;
extern const std::string CMD_QUERY_ROB_RUNNING_STATE;
extern const std::string CMD_QUERY_RC_MODE;
extern const std::string CMD_QUERY_MOTOR_STATE;
extern const std::string CMD_QUERY_PROGRAM_STATE;
extern const std::string CMD_QUERY_ALL_INFO;
extern const std::string CMD_QUERY_LOAD_PROJECT_LIST;
extern const std::string CMD_QUERY_ESTOP_STATE;
extern const std::string CMD_QUERY_FAULT_STATE;
extern const std::string CMD_QUERY_OPERATING_MODE;
extern const std::string CMD_QUERY_PATH_COLLISION_STATE;
extern const std::string CMD_QUERY_JOG_COLLISION_STATE;
extern const std::string CMD_QUERY_HOME_STATE;
extern const std::string CMD_QUERY_ALARM_INFO;
extern const std::string CMD_QUERY_COLLISION_STATE;
extern const std::string CMD_QUERY_CART_POS_NAME;
extern const std::string CMD_QUERY_JNT_POS_NAME;
extern const std::string CMD_QUERY_JNT_VEL_NAME;
extern const std::string CMD_QUERY_JNT_TRQ_NAME;
extern const std::string CMD_QUERY_FC;
extern const std::string CMD_QUERY_IO_VALUE;
extern const std::string CMD_QUERY_ALL_IO;
}  // namespace monitor
namespace control {
extern const std::string CMD_ENABLE_COMMAND_MODE;
extern const std::string CMD_DISABLE_COMMAND_MODE;
extern const std::string CMD_START_PROG;
extern const std::string CMD_STOP_PROG;
extern const std::string CMD_PP_TO_MAIN;
extern const std::string CMD_CLEAR_ALARM;
extern const std::string CMD_LIST_PROGS;
extern const std::string CMD_LOAD_PROG;
extern const std::string CMD_MOTOR_ON;
extern const std::string CMD_MOTOR_OFF;
extern const std::string CMD_CONNECT_SERVO;
extern const std::string CMD_ESTOP_RESET;
extern const std::string CMD_SET_STEP_OVERRIDE;
}  // namespace control
}  // namespace socket_cmd

// Pendant notifications sent by the command mode.
namespace hmi {
constexpr unsigned short RC_NOTIFY_CLEAR_ALARM = 124;
constexpr unsigned short RC_NOTIFY_SOCKET_LOAD_PROJECT = 271;
constexpr unsigned short RC_NOTIFY_STEP_OVERRIDE = 299;
}  // namespace hmi

// Fixed-point text with exactly `decimals` decimals, of any length.
std::string FixedText(double value, int decimals);
// FixedText with two decimals ("%.2lf").
std::string doubleToString(const double& value);
// FixedText of each value, separated by "," (none after the last; empty for none).
std::string FixedList(const std::vector<double>& values, int decimals);
// The command mode's yes/no answer: "true" or "false".
inline const char* Answer(bool ok) { return ok ? "true" : "false"; }

class SocketCommon {
 public:
  // Bound of the receive queue: the oldest messages are dropped beyond it.
  static constexpr size_t kMaxQueuedMsgs = 100;

  explicit SocketCommon(SocketEnvironment& env);
  virtual ~SocketCommon();
  SocketCommon(const SocketCommon&) = delete;
  SocketCommon& operator=(const SocketCommon&) = delete;

  // Sends one text message on the connection (the suffix is appended); any thread.
  // False when more than 1,048,575 bytes wait to be sent or the message with its suffix
  // exceeds 65,535 bytes.
  virtual bool SendStrMsg(const std::string& msg) = 0;
  // As SendStrMsg, but waits in 50 ms steps while the send queue is full (false when the
  // link is not connected meanwhile); on the connection's own network thread it does not
  // wait.
  virtual bool SafeSendStrMsg(const std::string& msg) = 0;

  // --- receive queue and typed reads (callers' threads) ------------------------------
  // Each read takes the oldest message, also when it then fails. No read writes more
  // than `count` elements; a count of 0 or less writes nothing.
  bool GetTopMsg(std::string& out);
  bool ReadString(std::string& out) { return GetTopMsg(out); }
  // 0 no message, -1 count is not 8 x the message length, else 8 x the length.
  int ReadBit(int count, bool* bits);
  // 0 no message, else the full message length (min(count, length) bytes copied).
  int ReadByte(int count, unsigned char* bytes);
  // Comma-separated fields: 0 no message (or nothing asked), -1 a field did not convert
  // (earlier values stay written), else the number of values written.
  int ReadInt(int count, int* values);
  int ReadDouble(int count, double* values);
  void ClearSocketBuff();
  // Empties the queue and switches command mode on (a reset connection object).
  void RestSocketCache();
  int QueuedMsgCount();

  // --- command mode (network thread) -------------------------------------------------
  // False only when the connection accepts commands and command mode is off.
  bool on_msg_handler(std::string& msg);
  // True when `msg` is exactly one of the 48 command texts.
  static bool IsCommandMsg(const std::string& msg);
  bool DisposeSocketCommand(const std::string& msg);
  // Binds the 30 peer members in their fixed order; false (logged) at the first that
  // fails, leaving the later ones unbound.
  bool Config();
  // True when the text belongs to the family, whatever the command's outcome.
  bool DisposeControlCommand(const std::string& text);
  bool DisposeConfigureCommand(const std::string& text);
  bool DisposeMonitorRequest(const std::string& text);

  void SetExternSocket(bool on) { m_is_extern_socket.store(on); }
  bool IsExternSocket() const { return m_is_extern_socket.load(); }
  bool IsCommandMode() const { return m_is_command_mode.load(); }
  int AxisNum() const { return m_axis_num.load(); }
  std::string GetSuffix() const;
  // Reads the peer's program-stop flag and clears it when set (creation waits).
  bool TakeInterruptFlag();

  static boost::mutex g_configure_mutex;

 protected:
  void SetCommonSuffix(const std::string& suffix);
  // The connection object itself, to keep it alive while a delayed answer is pending.
  virtual std::shared_ptr<SocketCommon> SelfRef() = 0;

  SocketEnvironment& m_env;

  RTT::OperationCaller<bool()> m_prog_start_caller;
  RTT::OperationCaller<void()> m_stop_collision;
  RTT::OperationCaller<void()> m_prog_stop_caller;
  RTT::OperationCaller<int()> m_pp_to_main_caller;
  RTT::OperationCaller<int(const std::string&)> m_load_project_caller;
  RTT::OperationCaller<bool()> m_mu_busy_judger;
  RTT::OperationCaller<void(AlarmRecord*)> m_get_alarm_caller;
  RTT::OperationCaller<bool(int)> m_clear_alarm_caller;
  RTT::OperationCaller<bool(uint64_t)> m_motor_on_respond;  // "SequenceMotorOnResponse"
  RTT::OperationCaller<bool()> m_motor_off_caller;
  RTT::OperationCaller<int()> m_get_prog_state_caller;
  RTT::OperationCaller<void(int)> m_clear_estop_request;
  RTT::OperationCaller<std::string()> m_get_alarm_info_caller;
  RTT::OperationCaller<bool()> m_robot_busy_caller;
  RTT::OperationCaller<bool(KDL::JntArray&)> m_get_position_caller;
  RTT::OperationCaller<int(std::string&)> m_get_io_signal;
  RTT::OperationCaller<double(std::string&)> m_get_io_signal_double;
  RTT::OperationCaller<std::map<std::string, double>()> m_get_all_io_signal;
  RTT::Attribute<std::vector<double>> m_joint_pos_vec;
  RTT::Attribute<std::vector<double>> m_joint_vel_vec;
  RTT::Attribute<std::vector<double>> m_joint_trq_vec;
  RTT::Attribute<int> m_rob_state;
  RTT::Attribute<bool> m_interrupt_compiling_flag;
  RTT::Attribute<int> m_control_mode;
  RTT::Attribute<bool> m_splc_servo_conn_request;
  RTT::Attribute<int> m_mech_type;
  RTT::Attribute<bool> m_estop_reset_request;
  RTT::OperationCaller<bool(int, int)> m_set_run_para_caller;
  RTT::Attribute<int> m_collision_state;
  RTT::Attribute<bool> m_track_enable_signal;

  std::atomic<bool> m_is_command_mode{true};
  std::atomic<bool> m_is_extern_socket{false};
  boost::mutex m_msg_queue_mutex;
  std::deque<std::string> m_msg_queue;
  std::atomic<int> m_axis_num{6};

 private:
  // Takes the oldest message; false when the queue is empty.
  bool TakeMsg(std::string& out);
  template <typename T>
  int ReadNumbers(int count, T* values, const char* error_text);

  // Families' helpers (socket_monitor.cpp, socket_control.cpp).
  std::string JointList(const std::vector<double>& values, int kind, bool all_info);
  bool AnswerJoints(const std::string& prefix, int kind);
  bool AnswerCartesian(const std::string& prefix);
  bool AnswerHomeState();
  bool AnswerForceTorque();
  std::string AllInfo();
  std::string RobotStateText();
  std::string ControlModeText();
  std::string ProgramStateText();
  std::string AlarmCode();
  // "start": a refusal of its own (an error alarm current, not the automatic mode) logs why
  // and raises "10046", as the task manager's own refusals do; answers and logs the result.
  void StartProgram();
  void MotorOn();
  bool ClearAlarm();
  void EstopReset();
  void LoadProgram(const std::string& text);
  void SetStepOverride(const std::string& text);

  mutable std::mutex m_suffix_mutex;
  std::string m_suffix = "\r";
};
