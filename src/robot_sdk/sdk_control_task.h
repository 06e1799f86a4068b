#pragma once

// The SDK server's worker for the commands that take time (motor on and off, the tool
// update, the motion commands). The dispatcher queues them here; one processing thread
// takes them in order, sends their text lines to the SDK task program (a robot-language
// program the controller runs, connected from 127.0.0.1), waits for the program's answer
// and replies to the SDK client. The connection layer records the task program's socket
// here and feeds every text it sends into the answer slot.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <rtt/Attribute.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>

#include "robot_sdk/sdk_motion_records.h"
#include "util/spare_cpus.h"

class AlarmManager;
struct SdkMotionCommand;

// One queued SDK command, copied by value into and out of the queue.
struct SDKControlMsg {
  static constexpr int kPayloadSize = 8192;
  int32_t fd = -1;           // client connection the reply goes to
  uint32_t id = 0;           // request id, echoed in the reply
  uint32_t code = 0;         // command code (robot_api::SdkCommandCode)
  uint8_t payload[kPayloadSize] = {};
  int32_t payload_len = 0;   // valid payload bytes
  uint32_t generation = 0;   // of the connection behind `fd` when queued (see ForgetClient)
};

class SdkMsgControlTask {
 public:
  // Sends one reply frame: client socket, request id, status word, payload and its length.
  // Returns false when the send failed.
  using Responder = std::function<bool(int fd, uint32_t id, uint32_t status, const void* payload, int length)>;

  static constexpr int kQueueLimit = 51;
  // An answer wakes the answer wait at once; what else ends the wait (an alarm, the robot
  // state, the loop flag, the time) is looked at again this often, as every control period.
  static constexpr std::chrono::milliseconds kAnswerRecheck{2};
  static constexpr const char* kTaskProjectPath = "/home/tovik/nfs_space/workspace/__Dovra_SDK_Task__";
  static constexpr const char* kServerPortVariable = "SDK_SERVER_PORT";
  // The processing thread is this real-time task.
  static constexpr const char* kProcessorName = "Robot-SDK-Processor";
  static constexpr int kProcessorPriority = 20;

  // The process-wide task (created on first use).
  static SdkMsgControlTask* Instance();

  // Own instances for tests; the process uses Instance().
  SdkMsgControlTask();
  ~SdkMsgControlTask();
  SdkMsgControlTask(const SdkMsgControlTask&) = delete;
  SdkMsgControlTask& operator=(const SdkMsgControlTask&) = delete;

  // ---- state shared with the connection layer and the dispatcher ----

  // Queues a copy; false (nothing queued) when 51 messages wait already.
  bool EnQueueSDKControlTask(SDKControlMsg& msg);
  // The client connection on `fd` is going (called before its socket closes): replies of
  // messages it queued are dropped, so that a newer connection given the same socket
  // number never receives them.
  void ForgetClient(int fd);
  // Moves the front message into `msg` (only its valid payload bytes); false when empty.
  bool GetTopSDKMsg(SDKControlMsg& msg);
  // The same, waiting while the queue is empty; false once the task is being destroyed.
  bool WaitTopSDKMsg(SDKControlMsg& msg);
  // Replaces the answer slot with `text` (an empty text clears it).
  bool EnQueueVKControlTask(const std::string& text);
  // Takes the answer out of the slot; false (text unchanged) when the slot is empty.
  bool GetTopVKMsg(std::string& text);
  // True while no task program is connected; setting it also forgets the socket.
  void SetShutDownFlag(bool flag);
  bool GetShutDownFlag();
  void SetLoopFlag(int flag);
  int GetLoopFlag();
  // The task program's socket (-1 when none): recorded by the listener when the program
  // connects, before it clears the shut-down flag.
  void SetVkSocket(int fd) { ExchangeVkSocket(fd); }
  int GetVkSocket() const { return SocketOf(m_vk.load()); }
  // Counts the task program connections recorded so far: a new connection given the
  // socket number of an old one is told apart from it.
  uint32_t GetVkLink() const { return LinkOf(m_vk.load()); }
  // The port the SDK server listens on (the listener sets it at every bind).
  void SetServerPort(int port) { m_server_port.store(port); }
  // Writes the server port into the programs' system variable "SDK_SERVER_PORT" (in
  // memory only), which the task program connects to. `add`: made when missing (only
  // while nothing else uses the system variables: start-up).
  void PublishServerPort(bool add);

  // Where replies go (the server's reply sender in the controller).
  void SetResponder(Responder responder) { m_responder = std::move(responder); }
  // Called after MSG_MOTOR_OFF has shut the task program down: the server forgets its
  // client connections.
  void SetReleaseHandler(std::function<void()> release) { m_release = std::move(release); }
  // Tests: the clock of the answer wait (nanoseconds), the alarm intake, the project.
  void SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }
  void SetAlarmManager(AlarmManager* alarms) { m_alarms = alarms; }
  void SetProjectPath(const std::string& path) { m_project_path = path; }

  // ---- processing ----

  // Once: binding from the active unit, then the processing thread.
  bool Init();
  // Binds the operations and attributes from the active unit and the top-level controller.
  bool ConfigureHook();
  // The same from the given components (the unit's peers and the controller's peers).
  bool Bind(RTT::TaskContext* unit, RTT::TaskContext* controller);
  // Starts the processing thread (stopped and joined on destruction).
  bool Start();
  // Shuts the task program connection down and answers FAIL to every queued message.
  bool DeInit();

  bool RobSDKInit();
  bool RobSDKMotorOff();

  // Senders of the task program's text lines; false as soon as one send fails.
  bool RobSDKHomeMove();
  bool RobSDKMoveL(const uint8_t* payload, int length);
  bool RobSDKMoveJ(const uint8_t* payload, int length);
  bool RobSDKMoveAbsj(const uint8_t* payload, int length);
  bool RobSDKMoveLOff(const uint8_t* payload, int length);
  bool RobSDKMoveJOff(const uint8_t* payload, int length);
  bool RobSDKUpdateToolMsg(const uint8_t* payload, int length);

  // Carries out one queued message (the processing thread's step; tests call it directly).
  void HandleMessage(const SDKControlMsg& msg);

 private:
  void ProcessLoop();
  bool Reply(const SDKControlMsg& msg, uint32_t status, const void* payload = nullptr, int length = 0);
  bool SendLine(const std::string& line);
  bool SendMotion(const uint8_t* payload, int length, char kind, robot_api::TargetRecordKind record);
  bool SendCommand(const SDKControlMsg& msg);
  void WaitForAnswer(const SDKControlMsg& msg, const SdkMotionCommand& command, int64_t start, uint32_t link);
  void WaitForTaskProgramLink();
  // The answer wait's pause of kAnswerRecheck, after which the wait's ends are looked at
  // again; it ends early when the task is being destroyed and, `until_answered`, once an
  // answer is in the slot.
  void PauseAnswerWait(bool until_answered);
  void TakeFront(SDKControlMsg& msg);  // under m_queue_mutex, the queue not empty
  bool ProgramRuns();
  int64_t NowNSecs() const;
  AlarmManager& Alarms();

  uint32_t Generation(int fd) const;  // under m_client_mutex

  // The task program connection in one word, so that a sender sees the socket and the
  // connection count of one moment: the count in the upper half, the socket below.
  static uint64_t VkWord(int fd, uint32_t link) {
    return static_cast<uint64_t>(link) << 32 | static_cast<uint32_t>(fd);
  }
  static int SocketOf(uint64_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word)); }
  static uint32_t LinkOf(uint64_t word) { return static_cast<uint32_t>(word >> 32); }
  // Records `fd` (a socket counts as a new connection; -1: none); the word before.
  uint64_t ExchangeVkSocket(int fd);

  std::atomic<uint64_t> m_vk{VkWord(-1, 0)};
  uint32_t m_sent_link = 0;  // the connection the last line went out on (processing thread)
  std::atomic<int> m_server_port{0};
  std::mutex m_client_mutex;  // the generations; held while a reply goes out
  std::map<int, uint32_t> m_client_generation;
  std::mutex m_queue_mutex;
  std::condition_variable m_queued;  // a message queued, or m_stop set (under m_queue_mutex)
  std::mutex m_vk_mutex;
  std::condition_variable m_answered;  // an answer in the slot, or m_stop set (under m_vk_mutex)
  std::mutex m_loop_flag_mutex;
  std::mutex m_shutdown_mutex;
  std::deque<SDKControlMsg> m_sdk_control_queue;
  std::string m_deq_vk_deque;  // the answer slot: one text, the newest not yet taken
  int m_loop_flag = 0;
  bool m_shutdown_flag = true;

  // processing members
  bool m_initialised = false;
  bool m_program_starting = false;  // the last RobSDKInit started the task program
  std::atomic<bool> m_stop{false};
  // Where the processing thread runs (its own).
  util::SpareCpuPlacement m_placement{kProcessorName, kProcessorPriority};
  std::thread m_thread;
  Responder m_responder;
  std::function<void()> m_release;
  std::function<int64_t()> m_clock;
  AlarmManager* m_alarms = nullptr;
  std::string m_project_path;

  RTT::OperationCaller<bool(bool)> m_has_error_alarm_caller;
  RTT::OperationCaller<int()> m_get_prog_state_caller;
  RTT::Attribute<int> m_rob_state;
  RTT::OperationCaller<int()> m_pp_to_main_caller;
  RTT::OperationCaller<bool()> mProgStartCaller;
  RTT::Attribute<int> m_control_mode;
  RTT::OperationCaller<bool()> m_robot_busy_caller;
  RTT::OperationCaller<bool()> m_motor_off_caller;
  RTT::OperationCaller<void()> m_prog_stop_caller;
  RTT::Attribute<bool> m_splc_servo_conn_request;
  RTT::OperationCaller<int(const std::string&)> m_load_project_caller;
  RTT::OperationCaller<bool(uint64_t)> m_motor_on_respond;  // "SequenceMotorOnResponse"
  RTT::Attribute<int> m_task_running_state;
};
