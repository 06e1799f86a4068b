#pragma once

// One teach-pendant connection: its bound peers, the dispatch of each received body to
// the command handlers, and the replies. The transport (socket, frame length, send queue)
// lies outside this class: it hands every received body to on_msg_handle and offers
// whole bodies for sending through the sender given at construction.
//
// Threads: every member runs on the server's single service thread, except that the
// sender may be shared with notifications from other threads (it queues whole bodies).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "network/hmi_peers.h"
#include "network/hmi_protocol.h"
#include "serial/serial.h"

class SymbolRecord;
namespace RTT {
class TaskContext;
}

namespace hmi {

// What the handlers need of the process beyond the bound peers. The server holds one
// (RobotServer::SetHost); start-up fills it, tests replace its entries.
struct HmiHost {
  // The top-level controller component: peers are found through it. Null: not running.
  RTT::TaskContext* controller = nullptr;
  // Axis counts of the robot without and with the track.
  std::function<int()> inner_axis;
  std::function<int()> total_axis;
  // Saves a system variable to the controller database (the global symbol manager).
  std::function<bool(const SymbolRecord&)> save_variable;
  // Shell commands (power off, reboot) and the clock; default: the process-wide services.
  std::function<int(const char*)> run_command;
  std::function<int(const char*)> set_system_time;
  // Runs a program (no shell) with `input` on its standard input: its exit status or -1.
  std::function<int(const std::vector<std::string>& argv, const std::string& input)> run_with_input;
  // The serial ports of the machine.
  std::function<std::vector<serial::PortInfo>()> list_serial_ports;
  // Whether program tasks run side by side (the task manager's multitasking state).
  std::function<bool()> multi_tasking;
  // Pauses of the handlers and of reply packets; a test may make them instant.
  std::function<void(int ms)> sleep_ms;
  // Flushes the file systems after stored changes.
  std::function<void()> sync;
  // True: a binding that cannot be made fails the connection (the process then ends).
  // False: it is logged and left unbound, for a controller that deploys only part of
  // its components.
  bool require_all_peers = true;
  // Ends the process (a connection whose bindings fail); the watchdog starts a new one.
  std::function<void(int status)> exit_process;
};

// The process-wide host (filled with the defaults above at first use).
HmiHost& Host();

class RobotServerSocket;
// A command handler: true when the command succeeded.
typedef bool (*Handler)(RobotServerSocket& socket, const HMICmd& cmd, int robot_type);

// Registers `handler` for `id`; a payload shorter than `min_len` is answered HMI_ERR
// without calling it. A command of `types` kArm12 (the hand-guiding and force-control
// components, which exist only for arm types 1 and 2) is consumed without a reply on any
// other robot, whatever its payload. Handler files register themselves at start (see
// RegisterHandlers).
void RegisterHandler(uint16_t id, Handler handler, int min_len = 0, Types types = Types::kAll);
// The handler files of this build.
void RegisterStateHandlers();
void RegisterPositionHandlers();
void RegisterProgramHandlers();
void RegisterGuideHandlers();
void RegisterIOHandlers();
void RegisterModbusHandlers();
void RegisterNetworkHandlers();
void RegisterLinkHandlers();
void RegisterConveyorHandlers();
void RegisterFrameHandlers();
void RegisterModelHandlers();
void RegisterSupervisionHandlers();

class RobotServerSocket {
 public:
  // Hands one body to the transport's send queue; false when the link is not ready.
  typedef std::function<bool(const std::string& body)> BodySender;

  // The thread that handles the commands becomes this real-time task on its first one.
  static constexpr const char* kProcessorName = "Robot-Server-Processor";
  static constexpr int kProcessorPriority = 20;

  explicit RobotServerSocket(BodySender sender);
  virtual ~RobotServerSocket();

  // Binds the peers of the controller in Host(); false at the first binding that cannot
  // be made (when Host().require_all_peers).
  bool configureHook();
  // Copies the header and `len` payload bytes of a body of `size` bytes; false when len
  // exceeds the payload limit or the body is shorter than its header and payload.
  static bool UnpackCommand(const char* buffer, size_t size, HMICmd& cmd);
  // Sends a reply in packets of at most 4082 payload bytes, 100 ms apart; false when a
  // packet could not be queued (the rest is not sent).
  bool SendResponse(uint16_t tag, uint16_t id, uint16_t arg, const void* data, int len);
  // Answers HMI_ACK or HMI_ERR (with `arg`) without payload.
  bool Ack(const HMICmd& cmd) { return SendResponse(cmd.tag, HMI_ACK, 0, nullptr, 0); }
  bool Err(const HMICmd& cmd, uint16_t arg = 0) { return SendResponse(cmd.tag, HMI_ERR, arg, nullptr, 0); }
  // Dispatches one received body; false when its handler failed (the transport then
  // pauses before the next body).
  virtual bool on_msg_handle(const std::string& body);

  HmiPeers& Peers() { return m_peers; }
  int AxisNum() const { return m_axis_num; }
  const std::string& ActiveRobotName() const { return m_active_robot_name; }

 private:
  void JointLimitCheck();

  BodySender m_sender;
  HmiPeers m_peers;
  std::string m_active_robot_name;
  int m_axis_num = 6;
  std::unique_ptr<HMICmd> m_cmd;  // the command being handled (fixed buffer, no per-command allocation)
};

}  // namespace hmi
