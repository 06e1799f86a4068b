/*
 * Turns the request frames of SDK clients into robot actions and answers. MsgIncoming checks a
 * frame and builds a Request, whose Run chooses one path: motor and motion commands are queued for
 * the control task, which answers them later, while the rest call controller components directly
 * on the client's receive thread and mostly answer themselves. Loop flags set along the way tell
 * the control task what happened last. RobotSDK::Init registers MsgIncoming and belongs before
 * Listen, because a connection takes the callback over when it is accepted.
 */
#include "robot_sdk/robot_sdk.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include <glog/logging.h>
#include <rtt/Attribute.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>

#include "channel/robot/channel_control.h"
#include "channel/peer_binding.h"
#include "channel/controller/robot_controller.h"
#include "channel/robot/robot_state.h"
#include "database/formatter/json_formatter.h"
#include "network/robot_server.h"
#include "robot_sdk/internal/conn_mgr.h"
#include "robot_sdk/internal/robot_api_svr.h"
#include "robot_sdk/robot_sdk_msg.h"
#include "robot_sdk/sdk_control_task.h"
#include "safety/operator_stops.h"

namespace robot_sdk {

// The entries are functions, so the active unit and the controller are looked up at each call and
// not fixed when the host is built.
SdkHost& Host() {
  static SdkHost host{
      [] { return static_cast<RTT::TaskContext*>(ChannelControl::Instance()->GetActiveMU()); },
      [] { return static_cast<RTT::TaskContext*>(RobotController::GetInstance()); },
      [] { return SdkMsgControlTask::Instance(); },
      [] { return RobotServer::GetInstance()->SendCommand(124, 0, nullptr, 0); },
      [] { robot_api::ConnMgr::GetInstance()->Reset(); },
  };
  return host;
}

}  // namespace robot_sdk

namespace {

using robot_api::kSdkStatusFail;
using robot_api::kSdkStatusOk;

constexpr const char* kComponent = "RobotSDK";
constexpr int kAutoMode = 1;
constexpr int kProgramRunning = 2;
// 180 / pi: a joint at 1.5707963 rad goes out as 90 degrees.
constexpr double kRadToDeg = 57.29577951308232;
constexpr auto kEStopPause = std::chrono::milliseconds(200);
constexpr auto kProgramStopPause = std::chrono::milliseconds(20);
constexpr auto kPPToMainPause = std::chrono::microseconds(20);

// Loop flag values the dispatcher sets (the control task's answer wait reads them).
enum LoopFlag : int {
  // Of these values only kLoopStopMotion is tested here, by Queue; the others are just set.
  kLoopMotionQueued = 1,
  kLoopStopMotion = 2,
  kLoopProgramStopped = 3,
  kLoopPPToMain = 4,
  kLoopReleased = 5,
  kLoopProgramStarted = 6,
  kLoopEmergencyStop = 7,
};

using util::helper::PeerAt;

// A false result means the caller is not bound and must not be invoked, which is why the handlers
// test it first.
template <class Signature>
bool Bind(RTT::TaskContext* component, const char* name, RTT::OperationCaller<Signature>& caller,
          const char* missing) {
  return channel::BindOperation(kComponent, component, name, caller, missing);
}

// Reads the attribute `name` of `component` into `value`; false (logged) when missing.
template <class T>
bool Read(RTT::TaskContext* component, const char* name, T& value, const char* missing) {
  RTT::Attribute<T> attribute;
  if (!channel::BindAttribute(kComponent, component, name, attribute, missing)) return false;
  // Written only after the attribute was found, so on failure the caller's initial value stands.
  // Each call fetches the current value, which lets the stop handlers look again after stopping.
  value = attribute.get();
  return true;
}

// The motions are recognised by their numeric range, both ends included. A new code placed inside
// it is gated too, and Run never takes it to the switch.
bool IsGated(uint32_t code) {
  using namespace robot_api;
  return code == MSG_UPDATETOOLMSG || (code >= MSG_MOVEHOME && code <= MSG_MOVEJ_OFF);
}

// One request frame on its way through the dispatcher.
class Request {
 public:
  // Built anew for each frame, so the peers match the unit active at that moment. Only a reference
  // to the message is kept: it has to outlive the request.
  Request(int fd, const RobSDKMsg& msg) : m_fd(fd), m_msg(msg), m_task(robot_sdk::Host().task()) {
    m_unit = robot_sdk::Host().unit();
    m_motion_task = PeerAt(m_unit, "MotionTask");
    m_task_manager = PeerAt(m_motion_task, "TaskManager");
  }

  void Run();
  bool Replied() const { return m_replied; }
  void Reply(uint32_t status, const void* data = nullptr, int size = 0) {
    // Marked before sending, so an exception from the send itself does not lead MsgIncoming to
    // answer a second time.
    m_replied = true;
    RobSDKSendResponse(m_fd, m_msg.id, status, static_cast<const char*>(data), size);
  }

 private:
  void Ok(const void* data = nullptr, int size = 0) { Reply(kSdkStatusOk, data, size); }
  void Fail(const void* data = nullptr, int size = 0) { Reply(kSdkStatusFail, data, size); }
  // "HasErrorLevelAlarm"(false) of the system monitor; unbound (logged), as if false.
  bool ErrorAlarm();
  bool ControlMode(int& mode) { return Read(m_task_manager, "control_mode", mode, "m_control_mode is not ready"); }
  bool TaskRunning(int& state) {
    return Read(m_motion_task, "task_running_state", state, "can't find attribute: task_running_state in Socket");
  }
  // Uses the same entry as the lines of the task program. LineCutter skips empty texts, so an
  // empty one comes from here and not from the program.
  void ClearAnswer() { m_task->EnQueueVKControlTask(std::string()); }
  void Queue(bool gated);
  void EmergencyStop();
  void ClearAlarm();
  void ProgramStop();
  void StopMotion();
  void ProgramStart();
  void PPToMain();
  void GetPosition();
  void GetSignal();
  void SetSignal();
  void Release();

  int m_fd;
  const RobSDKMsg& m_msg;
  SdkMsgControlTask* m_task;
  RTT::TaskContext* m_unit = nullptr;
  RTT::TaskContext* m_motion_task = nullptr;
  RTT::TaskContext* m_task_manager = nullptr;
  bool m_has_state = false;
  int m_robot_state = 0;
  bool m_replied = false;
};

bool Request::ErrorAlarm() {
  RTT::OperationCaller<bool(bool)> has_error_alarm;
  RTT::TaskContext* monitor = PeerAt(m_unit, "RobotController", "SystemMonitor");
  return Bind(monitor, "HasErrorLevelAlarm", has_error_alarm, "SYSTEM IO m_has_error_alarm_caller not ready") &&
         has_error_alarm(false);
}

void Request::Run() {
  using namespace robot_api;
  // Clear alarm is let through because the alarm it is meant for would otherwise refuse it.
  if (m_msg.code != MSG_CLEAR_ALARM && ErrorAlarm()) {
    LOG(WARNING) << "Cancle JOG action, robot in error state";
    Fail();
    return;
  }
  // A missing state does not end the request here; the handlers that depend on it test m_has_state
  // themselves.
  m_has_state = Read(m_unit, "robot_state", m_robot_state, "can't find attribute: m_rob_state in Socket");

  if (IsGated(m_msg.code)) return Queue(true);
  switch (m_msg.code) {
    // Not gated: the gate asks for motors that are already on, so motor on could never pass it.
    case MSG_MOTOR_ON:
    case MSG_MOTOR_OFF:
      return Queue(false);
    case MSG_EMERGENCY_STOP:
      return EmergencyStop();
    case MSG_CLEAR_ALARM:
      return ClearAlarm();
    case MSG_PROGRAM_STOP:
      return ProgramStop();
    case MSG_STOP_MOTION:
      return StopMotion();
    case MSG_PROGRAM_START:
      return ProgramStart();
    case MSG_PP_TO_MAIN:
      return PPToMain();
    case MSG_GET_ROBOT_STATE: {
      if (!m_has_state) return Fail();
      // A 32-bit int needs at most 11 characters and the terminator, so nothing is cut. The size
      // leaves the terminator out: state 3 is sent as the single byte "3".
      char text[16];
      const int size = std::snprintf(text, sizeof(text), "%d", m_robot_state);
      return Ok(text, size);
    }
    case MSG_GET_POSITION:
      return GetPosition();
    case MSG_GET_SIGNAL:
      return GetSignal();
    case MSG_SET_SIGNAL:
      return SetSignal();
    // The one code that is accepted without any answer.
    case MSG_NOOP:
      return;
    case MSG_RELEASE:
      return Release();
    default:
      LOG(ERROR) << "Receive invalid/unimplemented command[" << m_msg.code << "]";
      return Fail();
  }
}

// Motor on and off are queued as they come; the tool update and the motions only with the
// motors on, in automatic mode and not after a motion stop.
void Request::Queue(bool gated) {
  // Any unknown counts as a refusal. The motion stop lasts as long as its flag: after StopMotion a
  // move is answered FAIL until another value replaces it, for instance when ProgramStart
  // succeeds.
  if (gated) {
    int mode = 0;
    const bool has_mode = ControlMode(mode);
    if (!m_has_state || !has_mode || m_robot_state != ROBOT_MOTOR_ON || mode != kAutoMode ||
        m_task->GetLoopFlag() == kLoopStopMotion) {
      return Fail();
    }
    // Set before the message is queued, so the control task does not take up the motion with the
    // previous flag still showing.
    m_task->SetLoopFlag(kLoopMotionQueued);
  }
  // The message carries its own copy of the payload because the request and its frame are gone
  // once the callback returns. Descriptor and id let the control task address its later answer.
  SDKControlMsg message;
  message.fd = m_fd;
  message.id = m_msg.id;
  message.code = m_msg.code;
  const uint32_t size = m_msg.PayloadSize();
  static_assert(SDKControlMsg::kPayloadSize >= robot_api::kMaxRequestFrame, "a request payload fits the queue");
  std::memcpy(message.payload, m_msg.payload, size);
  message.payload_len = static_cast<int32_t>(size);
  if (!m_task->EnQueueSDKControlTask(message)) Fail();  // full; the control task replies otherwise
}

void Request::EmergencyStop() {
  LOG(INFO) << "SDK emergency stop";
  // A motors-on or start taken while this acts comes after it.
  const safety::OperatorStops::Stopping stopping;
  RTT::OperationCaller<void()> program_estop;
  RTT::OperationCaller<bool()> motor_off;
  const bool estop_bound = Bind(m_task_manager, "ProgramEStop", program_estop, "m_prog_estop_caller is not ready");
  const bool off_bound =
      Bind(PeerAt(m_unit, "SafetyPLCManager"), "MotorOffResponse", motor_off, "m_motor_off_caller is not ready");
  // Whatever can be stopped is stopped; success needs both.
  if (estop_bound) program_estop();
  // The program stop gets this time to act before the motors are switched off. A missing program
  // stop does not keep the motors on; it only turns the answer into FAIL.
  std::this_thread::sleep_for(kEStopPause);
  const bool off = off_bound && motor_off();
  if (!estop_bound || !off) return Fail();
  // Reached only when both steps worked. After a FAIL the loop flag is unchanged, although one of
  // the two steps may have taken effect.
  ClearAnswer();
  Ok();
  m_task->SetLoopFlag(kLoopEmergencyStop);
}

// The pendant clears the alarm it shows when told to; the alarm of the fault state stays
// until a restart, so there nothing is cleared and the pendant is not told.
void Request::ClearAlarm() {
  if (m_has_state && m_robot_state == ROBOT_ERROR) {
    LOG(WARNING) << "SDK clear alarm refused: the alarm of the fault state stays until a restart that finds its cause "
                    "removed";
    return Fail();
  }
  if (!robot_sdk::Host().notify_clear_alarm()) return Fail();
  if (!ErrorAlarm()) return Fail();
  LOG(WARNING) << "Cancle JOG action, robot in error state";
  ClearAnswer();
  Ok();
}

void Request::ProgramStop() {
  LOG(INFO) << "SDK program stop";
  // Even with no program running: a motors-on or start under way beside the SDK ends here.
  const safety::OperatorStops::Stopping stopping;
  RTT::OperationCaller<void()> program_stop;
  // The result is looked at only once a program is known to be running: with nothing to stop, the
  // answer is OK even if the operation is missing.
  const bool bound = Bind(PeerAt(robot_sdk::Host().controller(), "TaskManager"), "ProgramStop", program_stop,
                          "m_prog_stop_caller is not ready");
  int running = 0;
  if (!TaskRunning(running)) return Fail();
  if (running != kProgramRunning) return Ok();  // nothing to stop
  if (!bound) return Fail();
  program_stop();
  std::this_thread::sleep_for(kProgramStopPause);
  // The state is read again because ProgramStop returns nothing. If it is still 2 after the pause,
  // or can no longer be read, the answer is FAIL and the flag stays as it was.
  if (!TaskRunning(running) || running == kProgramRunning) return Fail();
  m_task->SetLoopFlag(kLoopProgramStopped);
  Ok();
}

// Unlike ProgramStop, this calls the stop without asking first whether a program runs, and checks
// the state right afterwards without a pause.
void Request::StopMotion() {
  RTT::OperationCaller<void()> program_stop;
  if (!Bind(PeerAt(robot_sdk::Host().controller(), "TaskManager"), "ProgramStop", program_stop,
            "m_prog_stop_caller is not ready")) {
    return Fail();
  }
  program_stop();
  int running = 0;
  if (!TaskRunning(running) || running == kProgramRunning) return Fail();
  ClearAnswer();
  // From here on Queue refuses the tool update and the motions. The flag is set only once the
  // state shows that no program is running.
  m_task->SetLoopFlag(kLoopStopMotion);
  Ok();
}

void Request::ProgramStart() {
  LOG(INFO) << "SDK program start";
  int mode = 0;
  const bool has_mode = ControlMode(mode);
  RTT::OperationCaller<bool()> program_start;
  const bool bound = Bind(m_task_manager, "ProgramStartRespond", program_start, "mProgStartCaller is not ready");
  // The first condition that fails gives the logged reason: with the motors on and mode 2 it is
  // the control mode. ErrorAlarm comes last and is asked again, since an alarm may have risen
  // after the check in Run.
  const char* refused = !m_has_state                    ? "the robot state is unknown"
                        : m_robot_state != ROBOT_MOTOR_ON ? "the motors are not on"
                        : !has_mode || mode != kAutoMode  ? "the control mode is not automatic"
                        : ErrorAlarm()                    ? "an error alarm is current"
                                                          : nullptr;
  if (refused) {
    LOG(WARNING) << "Prog start fail, SDK start refused: " << refused;
    // The client gets the same text for all four reasons, without its terminator; which one
    // applied is only in the log.
    return Fail(robot_sdk::kWrongModeText, static_cast<int>(std::strlen(robot_sdk::kWrongModeText)));
  }
  if (!bound) {
    LOG(WARNING) << "Prog start fail, SDK start refused: the task manager is not ready";
    return Fail();
  }
  if (!program_start()) {
    // The task manager logs its own reason and raises "10046".
    LOG(WARNING) << "Prog start fail, SDK start refused by the task manager";
    return Fail();
  }
  // Set only when the task manager accepted the start. It also replaces a motion stop flag, so
  // Queue accepts motions again.
  m_task->SetLoopFlag(kLoopProgramStarted);
  Ok();
}

void Request::PPToMain() {
  if (!m_has_state || m_robot_state != ROBOT_MOTOR_ON) return Fail();
  RTT::OperationCaller<bool()> robot_busy;
  RTT::OperationCaller<int()> pp_to_main;
  const bool busy_bound = Bind(m_motion_task, "IsRobotBusy", robot_busy, "m_robot_busy_caller is not ready");
  const bool pp_bound =
      Bind(m_task_manager, "PPToMainRespond", pp_to_main, "outside io mPPToMainCaller is not ready");
  // The order matters: both operations must be bound before either is called, and a busy robot is
  // never asked to move the pointer. PPToMainRespond reports success as 0, unlike the operations
  // that return bool.
  if (!busy_bound || !pp_bound || robot_busy() || pp_to_main() != 0) return Fail();
  ClearAnswer();
  Ok();
  std::this_thread::sleep_for(kPPToMainPause);
  m_task->SetLoopFlag(kLoopPPToMain);
}

void Request::GetPosition() {
  RTT::TaskContext* controller = robot_sdk::Host().controller();
  std::string robot_name;
  RTT::OperationCaller<bool(Position&)> get_position;
  // Two lookups in sequence: the controller's attribute names the active robot, and the peer of
  // that name provides GetPosition. The second needs the name filled in by the first.
  if (!Read(controller, "active_robot_name", robot_name, "m_active_robot_name is not ready") ||
      !Bind(PeerAt(controller, robot_name.c_str()), "GetPosition", get_position,
            "m_get_position_caller is not ready")) {
    return Fail();
  }
  robot_sdk::PositionRecord record{};
  Position position;
  if (get_position(position)) {  // a position that cannot be read goes out as zeros
    // Only the joints are converted; the frame values are copied as they come.
    for (int i = 0; i < 6; ++i) record.joint_deg[i] = position.joint_pos.rob_joint[i] * kRadToDeg;
    const CFrame& frame = position.rob_pose.frame;
    record.x = frame.x;
    record.y = frame.y;
    record.z = frame.z;
    record.q1 = frame.q1;
    record.q2 = frame.q2;
    record.q3 = frame.q3;
    record.q4 = frame.q4;
    record.a = frame.a;
    record.b = frame.b;
    record.c = frame.c;
  }
  // The record goes out as raw memory, so its layout is the format the client reads. A change to
  // the struct changes the protocol.
  Ok(&record, sizeof(record));
}

void Request::GetSignal() {
  RTT::OperationCaller<int(std::string&)> get_value;
  const bool bound = Bind(PeerAt(robot_sdk::Host().controller(), "IOSignalMonitor"), "GetIOSignalValueByName",
                          get_value, "m_IO_signal_value_get is not ready");
  robot_sdk::SignalRecord record{};
  const uint32_t size = m_msg.PayloadSize();
  // A name may fill the whole field and then has no terminator, which is why its length is taken
  // with strnlen below. The answer repeats the name next to the value.
  if (!bound || size > sizeof(record.name)) return Fail();
  std::memcpy(record.name, m_msg.payload, size);
  std::string name(record.name, strnlen(record.name, sizeof(record.name)));
  record.value = get_value(name);
  Ok(&record, sizeof(record));
}

void Request::SetSignal() {
  robot_sdk::SignalRecord record{};
  const uint32_t size = m_msg.PayloadSize();
  // A shorter payload is accepted: a value that was not sent is written as 0.
  if (size > sizeof(record)) return Fail();
  std::memcpy(&record, m_msg.payload, size);  // bytes that did not come stay zero
  RTT::OperationCaller<bool(std::string&, int)> set_value;
  if (!Bind(PeerAt(robot_sdk::Host().controller(), "IOSignalMonitor"), "SetIOSignalValueByName", set_value,
            "m_IO_signal_value_set is not ready")) {
    return Fail();
  }
  std::string name(record.name, strnlen(record.name, sizeof(record.name)));
  if (!set_value(name, record.value)) return Fail();
  Ok();
}

void Request::Release() {
  LOG(INFO) << " MSG RELEASE ! ";
  ClearAnswer();
  m_task->SetLoopFlag(kLoopReleased);
  // Answered before the connections are released. If the release throws, MsgIncoming sees that a
  // reply went out and sends no second one.
  Ok();
  // ConnMgr::Reset only empties the client list: the socket stays open and the thread running this
  // goes on receiving.
  robot_sdk::Host().release_connections();
}

}  // namespace

// Runs on the receive thread of one client, so the pauses in the handlers hold up that client's
// next frames and not those of others. A frame shorter than the header is dropped without an
// answer.
void MsgIncoming(int fd, void* frame, int len) {
  if (frame == nullptr || len < robot_api::kHeaderSize) return;
  // The frame's own length decides; a frame that does not fit its length or the limits
  // is answered FAIL and not dispatched.
  RobSDKMsg msg;
  const bool parsed = RobSDKParsePackMsg(frame, msg) == 1;
  // The length field does not count itself: a length of 8 with the two-byte field needs at least
  // 10 bytes, so with 9 the frame is refused.
  if (!parsed || !robot_api::IsValidFrameLength(msg.length) ||
      static_cast<int>(msg.length) + robot_api::kLengthFieldSize > len) {
    RobSDKSendResponse(fd, msg.id, kSdkStatusFail, nullptr, 0);
    return;
  }
  Request request(fd, msg);
  // A throwing operation costs only this command and not the connection. Only std::exception is
  // caught, so the unwinding of a cancelled thread passes through and ThreadBase can still delete
  // the connection.
  try {
    request.Run();
  } catch (const std::exception& e) {
    LOG(ERROR) << "SDK command " << msg.code << " failed: " << e.what();
    if (!request.Replied()) request.Reply(kSdkStatusFail);
  }
}

RobotSDK* RobotSDK::Instance() {
  // Created on first use and destroyed at process exit, when the destructor reaches ConnMgr; that
  // instance is never destroyed, so it still exists then.
  static RobotSDK instance;
  return &instance;
}

RobotSDK::~RobotSDK() {
  LOG(INFO) << "RobotSDK::~RobotSDK";
  API_SvrDeInit();
  m_started = false;
}

// Opens no socket, it only registers the callback. Repeated calls change nothing.
bool RobotSDK::Init() {
  if (m_started) return true;
  LOG(INFO) << "Hello Server ";
  API_SetMsgCallback(&MsgIncoming);
  m_started = true;
  return true;
}

bool RobotSDK::Listen() {
  // Held from the check to the end, so two callers cannot both open the server. After a failure
  // m_listening stays false and the call can be repeated.
  std::lock_guard<std::mutex> lock(m_listen_mutex);
  if (m_listening) return true;
  const int init = API_SvrInit();
  LOG(INFO) << "svr init : " << init;
  // The controller goes on without SDK clients (as without a pendant port), but says so
  // where an operator looks.
  if (init != 0) {
    LOG(ERROR) << "The SDK server does not listen (" << init << "): no SDK client can connect";
    return false;
  }
  // The task program connects to the port the server took (before any program runs).
  SdkMsgControlTask::Instance()->PublishServerPort(true);
  // The socket has been listening since API_SvrInit, so clients that connect before this point
  // wait in the backlog until the thread accepts them.
  API_Listen();
  m_listening = true;
  return true;
}
