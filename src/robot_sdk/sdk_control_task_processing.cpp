// Processing of the SDK control task: binding, the processing thread, bringing the SDK
// task program up, motor off, and each queued command with its answer wait.

#include <glog/logging.h>
#include <sys/socket.h>

#include <chrono>
#include <iostream>
#include <thread>

#include <rtt/os/TimeService.hpp>

#include "alarm/alarm_manager.h"
#include "channel/robot/channel_control.h"
#include "channel/robot/mechanical_unit.h"
#include "channel/peer_binding.h"
#include "channel/controller/robot_controller.h"
#include "compiler/symbol_table.h"
#include "compiler/system_symbol_manager.h"
#include "database/logic/param_set.h"
#include "native/task.h"
#include "network/robot_server.h"
#include "robot_sdk/sdk_command_codes.h"
#include "robot_sdk/sdk_control_task.h"
#include "safety/operator_stops.h"

using namespace robot_api;

namespace {

constexpr const char* kComponent = "SdkMsgControlTask";
constexpr int kRobotMotorOn = 2;
constexpr int kRobotEStop = 4;
constexpr int kAutoMode = 1;
constexpr int kProgramRunning = 1;
constexpr int kTaskRunning = 2;
constexpr int64_t kAnswerLimitMs = 86400000;  // 24 h
// Motor on waits this long for the task program to connect; for a program it has just
// started, while the program runs up to the limit (on a loaded machine its first
// statements take a while).
constexpr int64_t kLinkWaitFloorMs = 5000;
constexpr int64_t kLinkWaitLimitMs = 60000;
constexpr int64_t kLinkPollMs = 50;
constexpr unsigned short kNotifyProjectLoaded = 271;

void SleepUs(int64_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }
void SleepMs(int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// How one motion command is sent, answered and logged.
struct SdkMotionCommand {
  uint32_t code;
  const char* expected;
  const char* send_failure;
  const char* cancel;
  const char* answer;
  const char* success;  // followed by the client socket
  const char* failure;  // followed by the client socket
};

namespace {

using MotionCommand = SdkMotionCommand;

const MotionCommand kMotionCommands[] = {
    {MSG_MOVEHOME, "1", "RobSDKHomeMove FAIL 1", "Rob SDK Move Home start instruction cancel, robot in error state",
     "MSG MOVEHOME str : ", "MOVEHOME SUCCESS: ", "MOVEHOME FAIL: "},
    {MSG_MOVEL, "2", "MSG_MOVEL FAIL !", "Rob SDK MoveL start instruction cancel, robot in error state",
     "MSG MOVEL str : ", "SEND MSG MOVEL SUCCESS ! ", "SEND MSG MOVEL FAIL ! "},
    {MSG_MOVEJ, "3", "MSG_MOVEJ FAIL !", "Rob SDK MoveJ start instruction cancel, robot in error state",
     "MSG MOVEJ str : ", "SEND MSG MOVEJ SUCCESS ! ", "SEND MSG MOVEJ FAIL ! "},
    {MSG_MOVEABSJ, "4", "MSG_MOVEABSJ FAIL !", "Rob SDK Move ABSJ start instruction cancel, robot in error state",
     "MSG MOVEABSJ str : ", "SEND MSG MOVEabsj SUCCESS ! ", "SEND MSG MOVEabsj FAIL ! "},
    {MSG_MOVEL_OFF, "2", "MSG_MOVEL_OFF  FAIL !", "Rob SDK MOVEL OFF start instruction cancel, robot in error state",
     "MSG MOVEL OFF str : ", "movel off success : ", "movel off fail "},
    {MSG_MOVEJ_OFF, "3", "MSG_MOVEJ_OFF FAIL !",
     "Rob SDK Move MSG_MOVEJ_OFF start instruction cancel, robot in error state", "MSG MOVEJ OFF str : ",
     "MSG_MOVEJ_OFF SUCCESS: ", "MSG_MOVEJ_OFF FAIL: "},
    {MSG_UPDATETOOLMSG, "5", "MSG_UPDATETOOLMSG FAIL 1", "Rob SDK update tool cancel, robot in error state",
     "MSG update tool msg  str : ", "MSG update tool success: ", "MSG update tool fail: "},
};

const MotionCommand* FindMotionCommand(uint32_t code) {
  for (const MotionCommand& c : kMotionCommands) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

}  // namespace

// ------------------------------------------------------------------------------ binding

bool SdkMsgControlTask::Init() {
  if (m_initialised) return true;
  SetLoopFlag(0);
  m_initialised = true;
  ConfigureHook();
  Start();
  return true;
}

bool SdkMsgControlTask::ConfigureHook() {
  MechanicalUnit* unit = ChannelControl::Instance()->GetActiveMU();
  return Bind(unit, RobotController::GetInstance());
}

bool SdkMsgControlTask::Bind(RTT::TaskContext* unit, RTT::TaskContext* controller) {
  using channel::BindAttribute;
  using channel::BindOperation;
  using channel::PeerAt;
  RTT::TaskContext* motion = PeerAt(unit, "MotionTask");
  RTT::TaskContext* splc = PeerAt(unit, "SafetyPLCManager");
  RTT::TaskContext* manager = PeerAt(controller, "TaskManager");
  RTT::TaskContext* motion_manager = PeerAt(motion, "TaskManager");
  RTT::TaskContext* monitor = PeerAt(unit, "RobotController", "SystemMonitor");
  if (!BindOperation(kComponent, monitor, "HasErrorLevelAlarm", m_has_error_alarm_caller,
                     "m_has_error_alarm_caller not ready") ||
      !BindOperation(kComponent, manager, "GetProgState", m_get_prog_state_caller,
                     "m_get_prog_state_caller is not ready") ||
      !BindAttribute(kComponent, unit, "robot_state", m_rob_state, "can't find attribute: m_rob_state") ||
      !BindOperation(kComponent, motion, "PPToProgramMain", m_pp_to_main_caller, "m_pp_to_main_caller is not ready")) {
    return false;
  }
  // These two only log: a missing start operation or mode shows at motor on.
  BindOperation(kComponent, motion_manager, "ProgramStartRespond", mProgStartCaller, "mProgStartCaller is not ready");
  BindAttribute(kComponent, motion_manager, "control_mode", m_control_mode, "m_control_mode is not ready");
  return BindOperation(kComponent, motion, "IsRobotBusy", m_robot_busy_caller, "m_robot_busy_caller is not ready") &&
         BindOperation(kComponent, splc, "MotorOffResponse", m_motor_off_caller, "m_motor_off_caller is not ready") &&
         BindOperation(kComponent, manager, "ProgramStop", m_prog_stop_caller, "m_prog_stop_caller is not ready") &&
         BindAttribute(kComponent, splc, "servo_conn_request", m_splc_servo_conn_request,
                       "m_splc_servo_conn_request is not ready") &&
         BindOperation(kComponent, motion, "LoadProject", m_load_project_caller,
                       "m_load_project_caller is not ready") &&
         BindOperation(kComponent, splc, "SequenceMotorOnResponse", m_motor_on_respond,
                       "m_motor_on_respond is not ready") &&
         BindAttribute(kComponent, motion, "task_running_state", m_task_running_state,
                       "m_task_running_state is not ready");
}

// --------------------------------------------------------------------------- the thread

bool SdkMsgControlTask::Start() {
  if (m_thread.joinable()) return true;
  m_thread = std::thread([this] { ProcessLoop(); });
  return true;
}

void SdkMsgControlTask::ProcessLoop() {
  if (rt_task_self() == nullptr) {
    LOG(INFO) << "Turn sdk thread to xenomai rt-task";
    rt_task_shadow(nullptr, kProcessorName, kProcessorPriority, 0);
  }
  // A command may load and start the task program or wait long for its answer: at its
  // real-time priority the thread keeps off the CPUs the cycles and program execution are
  // pinned to (looked at again before each command, for the activities made after it).
  m_placement.Place();
  // One message record for the life of the thread (it holds the 8 KiB payload buffer).
  std::unique_ptr<SDKControlMsg> msg(new SDKControlMsg());
  // It sleeps until a message is queued: an idle controller's real-time thread takes no CPU.
  while (WaitTopSDKMsg(*msg)) {
    m_placement.Place();
    SleepMs(4);
    HandleMessage(*msg);
    SleepUs(50);
  }
}

bool SdkMsgControlTask::Reply(const SDKControlMsg& msg, uint32_t status, const void* payload, int length) {
  // Held while sending: the connection cannot close (and its number be given out again)
  // between the check and the send.
  std::lock_guard<std::mutex> clients(m_client_mutex);
  if (msg.generation != Generation(msg.fd)) {
    LOG(WARNING) << "The client of SDK request " << msg.id << " has gone: its reply is dropped";
    return false;
  }
  return m_responder ? m_responder(msg.fd, msg.id, status, payload, length) : false;
}

int64_t SdkMsgControlTask::NowNSecs() const {
  return m_clock ? m_clock() : RTT::os::TimeService::Instance()->getNSecs();
}

// ------------------------------------------------------------------ bring-up, motor off

bool SdkMsgControlTask::RobSDKInit() {
  m_program_starting = false;
  if (m_control_mode.get() != kAutoMode) {
    LOG(ERROR) << "m_control_mode not compat";
    return false;
  }
  // "Busy" also covers a robot still stopping after its program stopped with an error: only
  // a program that runs counts, else the next command would wait for a program that does not.
  if (m_get_prog_state_caller.ready() && m_get_prog_state_caller() == kProgramRunning &&
      m_task_running_state.get() == kTaskRunning) {
    return true;
  }
  if (!m_splc_servo_conn_request.ready()) return false;
  // A motors-off or stop from any source from here on cancels the rest: the motors stay (or
  // go) off, the task program does not start, and the client is answered FAIL.
  const safety::OperatorStops::Ticket ticket = safety::OperatorStops::Take();
  const auto stopped = [ticket] {
    if (!safety::OperatorStops::Since(ticket)) return false;
    LOG(INFO) << "SDK motor on cancelled: a motors-off or stop came";
    return true;
  };
  m_splc_servo_conn_request.set(true);
  for (int reads = 0; reads < 11; ++reads) {
    if (m_splc_servo_conn_request.get()) break;
    SleepMs(500);
  }
  SleepMs(1200);
  if (stopped()) return false;
  if (m_motor_on_respond.ready()) m_motor_on_respond(ticket);
  if (stopped()) return false;

  PublishServerPort(false);  // the listener may have bound anew since start-up
  bool loaded = false;
  for (int attempt = 0; attempt < 22 && !loaded; ++attempt) {
    SleepMs(50);
    loaded = m_load_project_caller.ready() && m_load_project_caller(m_project_path) == 0;
  }
  if (!loaded) return false;
  RobotServer::GetInstance()->SendCommand(kNotifyProjectLoaded, 0, m_project_path.data(),
                                          static_cast<int>(m_project_path.size()));

  SleepMs(500);
  bool at_main = false;
  for (int attempt = 0; attempt < 52 && !at_main && !stopped(); ++attempt) {
    at_main = m_pp_to_main_caller.ready() && m_pp_to_main_caller() == 0;
    if (!at_main) SleepMs(4);
  }
  if (!at_main) return false;

  SleepMs(400);
  bool started = false;
  for (int attempt = 0; attempt < 102 && !started && !stopped(); ++attempt) {
    started = mProgStartCaller.ready() &&
              safety::OperatorStops::Run(ticket, [this] { return mProgStartCaller(); }, [this] {
                if (m_prog_stop_caller.ready()) m_prog_stop_caller();
              });
    if (!started) SleepMs(4);
  }
  m_program_starting = started;
  return started;
}

bool SdkMsgControlTask::RobSDKMotorOff() {
  // Whatever follows: a motors-on or start under way beside the SDK ends here, and one
  // taken while this stops the program and switches the motors off comes after it.
  const safety::OperatorStops::Stopping stopping;
  safety::OperatorStops::HoldMidWay("motors-off");
  if (m_rob_state.get() != kRobotMotorOn) return true;
  if (m_prog_stop_caller.ready()) m_prog_stop_caller();
  SleepMs(500);
  if (m_robot_busy_caller.ready() && m_robot_busy_caller()) return false;
  if (m_rob_state.get() != kRobotMotorOn) return true;
  if (!m_motor_off_caller.ready() || !m_motor_off_caller()) return false;
  SleepMs(400);
  return true;
}

bool SdkMsgControlTask::DeInit() {
  const int vk = SocketOf(ExchangeVkSocket(-1));
  if (vk >= 0) ::shutdown(vk, SHUT_RDWR);
  std::deque<SDKControlMsg> dropped;
  {
    std::lock_guard<std::mutex> lock(m_queue_mutex);
    dropped.swap(m_sdk_control_queue);
  }
  // Every client whose command will not be carried out gets its answer.
  for (const SDKControlMsg& msg : dropped) Reply(msg, kSdkStatusFail);
  {
    std::lock_guard<std::mutex> lock(m_vk_mutex);
    m_deq_vk_deque.clear();
  }
  return true;
}

// --------------------------------------------------------------------- one message

void SdkMsgControlTask::HandleMessage(const SDKControlMsg& msg) {
  const int64_t start = NowNSecs();
  switch (msg.code) {
    case MSG_MOTOR_ON: {
      LOG(INFO) << " Message MSG_MOTOR_ON Is Coming ! ";
      if (m_rob_state.get() == kRobotEStop) {
        Reply(msg, kSdkStatusFail);
        return;
      }
      if (!RobSDKInit()) {
        LOG(WARNING) << "MSG_MOTOR_ON IS FAIL";
        Reply(msg, kSdkStatusFail);
        return;
      }
      // A move sent before the started program has connected would fail, so the reply
      // waits for it (OK in either case).
      WaitForTaskProgramLink();
      EnQueueVKControlTask("");
      SetLoopFlag(4);
      SleepUs(10);
      Reply(msg, kSdkStatusOk);
      return;
    }
    case MSG_MOTOR_OFF: {
      LOG(INFO) << " Message MSG_MOTOR_OFF Is Coming ! ";
      const bool off = RobSDKMotorOff();
      bool sent = false;
      if (!off) {
        sent = Reply(msg, kSdkStatusFail);
      } else {
        EnQueueVKControlTask("");
        sent = Reply(msg, kSdkStatusOk);
        SleepMs(1000);
        DeInit();
        if (m_release) m_release();
      }
      if (!sent) {
        LOG(WARNING) << "MSG_MOTOR_OFF flag : " << 0 << " , str : " << (off ? "success" : "fail")
                     << " , fd : " << msg.fd;
      }
      return;
    }
    case MSG_MOVEHOME:
      if (!SystemSymbolManager::Instance()->GetHomeRecordData().m_homeEnable) {
        LOG(INFO) << "receive move home cmd ,but home is not open !";
        Reply(msg, kSdkStatusFail);
        return;
      }
      break;
    default:
      break;
  }

  const MotionCommand* command = FindMotionCommand(msg.code);
  if (!command) {
    LOG(ERROR) << "SDK control task: command " << msg.code << " is not carried out here";
    Reply(msg, kSdkStatusFail);
    return;
  }
  // An answer left over from an earlier command must not complete this one.
  EnQueueVKControlTask("");
  if (!SendCommand(msg)) {
    LOG(WARNING) << command->send_failure;
    Reply(msg, kSdkStatusFail);
    return;
  }
  WaitForAnswer(msg, *command, start, m_sent_link);
}

// Sends the lines of a motion or tool command to the task program.
bool SdkMsgControlTask::SendCommand(const SDKControlMsg& msg) {
  bool sent = false;
  const int length = msg.payload_len;
  switch (msg.code) {
    case MSG_MOVEHOME: sent = RobSDKHomeMove(); break;
    case MSG_MOVEL: sent = RobSDKMoveL(msg.payload, length); break;
    case MSG_MOVEJ: sent = RobSDKMoveJ(msg.payload, length); break;
    case MSG_MOVEABSJ: sent = RobSDKMoveAbsj(msg.payload, length); break;
    case MSG_MOVEL_OFF: sent = RobSDKMoveLOff(msg.payload, length); break;
    case MSG_MOVEJ_OFF:
      std::cout << "MSG_MOVEJ_OFF is coming" << std::endl;
      sent = RobSDKMoveJOff(msg.payload, length);
      break;
    case MSG_UPDATETOOLMSG: sent = RobSDKUpdateToolMsg(msg.payload, length); break;
    default: break;
  }
  return sent;
}

bool SdkMsgControlTask::ProgramRuns() {
  return m_get_prog_state_caller.ready() && m_get_prog_state_caller() == kProgramRunning;
}

// Waits for the task program to connect after motor on: as long as its first statements
// take on an idle machine, and for a program motor on has just started, beyond that while
// it runs, up to a limit.
void SdkMsgControlTask::WaitForTaskProgramLink() {
  if (!GetShutDownFlag()) return;
  const int64_t limit = m_program_starting ? kLinkWaitLimitMs : kLinkWaitFloorMs;
  const int64_t start = NowNSecs();
  LOG(INFO) << "MSG_MOTOR_ON: waiting for the SDK task program to connect";
  for (;;) {
    const int64_t waited = (NowNSecs() - start) / 1000000;
    if (!GetShutDownFlag()) {
      LOG(INFO) << "MSG_MOTOR_ON: the SDK task program connected after " << waited << " ms";
      return;
    }
    if (waited < 0 || waited > limit) {
      LOG(WARNING) << "MSG_MOTOR_ON: the SDK task program has not connected within " << limit << " ms";
      return;
    }
    if (waited > kLinkWaitFloorMs && !ProgramRuns()) {
      LOG(WARNING) << "MSG_MOTOR_ON: the SDK task program has stopped without connecting";
      return;
    }
    if (m_stop.load()) return;
    SleepMs(kLinkPollMs);
  }
}

// Waits for the task program's answer to `msg` and replies: OK for the expected text,
// FAIL for another text, a cancel or a stop, TIME-OUT after 24 hours. `link`: the task
// program connection the command's lines went out on.
void SdkMsgControlTask::WaitForAnswer(const SDKControlMsg& msg, const MotionCommand& command, int64_t start,
                                      uint32_t link) {
  const bool tool = msg.code == MSG_UPDATETOOLMSG;
  const bool joint_log = msg.code == MSG_MOVEJ || msg.code == MSG_MOVEJ_OFF;
  auto elapsed_out = [&] {
    const int64_t elapsed = (NowNSecs() - start) / 1000000;
    return elapsed < 0 || elapsed > kAnswerLimitMs;
  };
  for (;;) {
    if (m_stop.load()) {
      Reply(msg, kSdkStatusFail);
      return;
    }
    const bool alarm = m_has_error_alarm_caller.ready() && m_has_error_alarm_caller(false);
    if (alarm || GetLoopFlag() == 7 || m_rob_state.get() != kRobotMotorOn) {
      LOG(WARNING) << command.cancel;
      Reply(msg, kSdkStatusFail);
      return;
    }
    if (!tool) {
      if (elapsed_out()) {
        if (joint_log) LOG(WARNING) << "TIME OUT !";
        Reply(msg, kSdkStatusTimeOut);
        return;
      }
      const int flag = GetLoopFlag();
      if (flag == 4) {
        static const char kHomePayload[] = "movehome respone";
        if (msg.code == MSG_MOVEHOME) {
          Reply(msg, kSdkStatusFail, kHomePayload, 16);
        } else {
          Reply(msg, kSdkStatusFail);
        }
        return;
      }
      if (flag == 2) {
        if (joint_log) LOG(WARNING) << "vk_str : stop1";
        for (int attempt = 0; attempt < 501; ++attempt) {
          SleepMs(4);
          if (m_pp_to_main_caller.ready() && m_pp_to_main_caller() == 0) break;
        }
        Reply(msg, kSdkStatusFail);
        return;
      }
      if (m_task_running_state.get() != kTaskRunning) {
        PauseAnswerWait(false);  // an answer waits in the slot until the program runs
        continue;
      }
    }
    // Read before the slot, so that an answer that came before a new connection is taken
    // first.
    const uint64_t vk = m_vk.load();
    std::string answer;
    if (GetTopVKMsg(answer)) {
      LOG(WARNING) << command.answer << answer << " , client : " << msg.fd;
      const bool ok = answer == command.expected;
      LOG(WARNING) << (ok ? command.success : command.failure) << msg.fd;
      const bool replied = Reply(msg, ok ? kSdkStatusOk : kSdkStatusFail);
      if (!replied && (msg.code == MSG_MOVEHOME || tool)) LOG(WARNING) << "send_flag : " << 0;
      return;
    }
    if (LinkOf(vk) != link && SocketOf(vk) >= 0) {
      // The task program has connected anew (its socket statement gave up a first
      // connection that the server had already taken, or it was restarted): the lines
      // sent on the old connection never reached it.
      LOG(WARNING) << "The SDK task program connected anew: SDK request " << msg.id << " is sent again";
      if (!SendCommand(msg)) {
        LOG(WARNING) << command.send_failure;
        Reply(msg, kSdkStatusFail);
        return;
      }
      link = m_sent_link;
      continue;
    }
    if (tool && elapsed_out()) {
      Reply(msg, kSdkStatusTimeOut);
      return;
    }
    PauseAnswerWait(true);
  }
}

// --------------------------------------------------------------------------- senders

bool SdkMsgControlTask::SendLine(const std::string& line) {
  const uint64_t vk = m_vk.load();
  const int fd = SocketOf(vk);
  if (fd < 0) return false;
  m_sent_link = LinkOf(vk);
  const ssize_t sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  return sent == static_cast<ssize_t>(line.size());
}

bool SdkMsgControlTask::RobSDKHomeMove() { return SendLine("1\r"); }

bool SdkMsgControlTask::SendMotion(const uint8_t* payload, int length, char kind, TargetRecordKind record) {
  if (!SendLine(std::string(1, kind) + "\r")) {
    LOG(WARNING) << "type_err : " << -1;
    return false;
  }
  const int count = TargetCount(length, record);
  if (!SendLine(std::to_string(count) + "\r")) {
    LOG(WARNING) << "count_err : " << -1;
    return false;
  }
  std::string speed, zone, target;
  RobSDKTargetDataAnalysis(payload, count, record, Alarms(), speed, zone, target);
  if (!SendLine(speed)) {
    LOG(WARNING) << "speed_err : " << -1;
    return false;
  }
  if (!SendLine(zone)) {
    LOG(WARNING) << "zone_err : " << -1;
    return false;
  }
  if (!SendLine(target)) {
    LOG(WARNING) << "data_err : " << -1;
    return false;
  }
  return true;
}

bool SdkMsgControlTask::RobSDKMoveL(const uint8_t* payload, int length) {
  LOG(WARNING) << "receive msg MSG_MOVEL, fd = " << GetVkSocket();
  return SendMotion(payload, length, '2', TargetRecordKind::Cartesian);
}

bool SdkMsgControlTask::RobSDKMoveJ(const uint8_t* payload, int length) {
  LOG(WARNING) << "receive msg MSG_MOVEJ";
  return SendMotion(payload, length, '3', TargetRecordKind::Cartesian);
}

bool SdkMsgControlTask::RobSDKMoveAbsj(const uint8_t* payload, int length) {
  LOG(WARNING) << "receive msg MSG_MOVEABSJ ";
  return SendMotion(payload, length, '4', TargetRecordKind::Joint);
}

bool SdkMsgControlTask::RobSDKMoveLOff(const uint8_t* payload, int length) {
  LOG(WARNING) << "receive msg Rob SDK MoveL Off, fd = " << GetVkSocket();
  return SendMotion(payload, length, '2', TargetRecordKind::CartesianOffset);
}

bool SdkMsgControlTask::RobSDKMoveJOff(const uint8_t* payload, int length) {
  LOG(WARNING) << "receive msg Rob SDK MoveJ Off, fd = " << GetVkSocket();
  return SendMotion(payload, length, '3', TargetRecordKind::CartesianOffset);
}

bool SdkMsgControlTask::RobSDKUpdateToolMsg(const uint8_t* payload, int length) {
  const std::string data(reinterpret_cast<const char*>(payload), static_cast<size_t>(length > 0 ? length : 0));
  // The tool data travels as one line: a line end or a zero byte in it would let the
  // client's bytes pass as further commands to the task program.
  if (data.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    LOG(WARNING) << "MSG_UPDATETOOLMSG refused: the tool data holds a line end or a zero byte";
    return false;
  }
  if (!SendLine("5\r")) return false;
  SleepUs(500);
  const bool sent = SendLine(data + "\r");
  LOG(WARNING) << "data_err : " << (sent ? static_cast<int>(data.size()) + 1 : -1);
  if (!sent) {
    LOG(WARNING) << "data_err : " << -1;
    return false;
  }
  return true;
}

void SdkMsgControlTask::PublishServerPort(bool add) {
  const int port = m_server_port.load();
  if (port <= 0 || g_system_variable_table == nullptr) return;
  SymbolRecord* variable = g_system_variable_table->GetMemberPtr(kServerPortVariable);
  if (variable == nullptr && add) {
    g_system_variable_table->AddMember(new SymbolRecord(kServerPortVariable, kTypeInt, 0, nullptr, 0));
    variable = g_system_variable_table->GetMemberPtr(kServerPortVariable);
  }
  if (variable == nullptr || variable->GetType() != kTypeInt) {
    LOG(ERROR) << "System variable " << kServerPortVariable << " is missing: the SDK task program cannot connect";
    return;
  }
  rc::params::SetInt(*variable, port);
}

AlarmManager& SdkMsgControlTask::Alarms() { return m_alarms ? *m_alarms : *AlarmManager::Instance(); }
