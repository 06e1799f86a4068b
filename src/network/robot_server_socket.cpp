/*
 * Connects one pendant link to the controller's components and turns each received body into a
 * handler call and a reply. The first socket constructed fills a process-wide table of handlers
 * indexed by command id, which later sockets share. configureHook needs Host().controller set
 * beforehand; it binds the peers and works out the axis count that handlers read through the
 * socket. on_msg_handle then makes the calling thread a real-time task, unpacks the body into the
 * reused m_cmd, checks id, active unit, robot type and payload length in that order, and runs the
 * handler. Replies go back through SendResponse, which cuts long data into packets.
 */
#include "network/robot_server_socket.h"

#include <glog/logging.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include <rtt/TaskContext.hpp>

#include "alarm/alarm_manager.h"
#include "channel/robot/channel_control.h"
#include "model/robot_model.h"
#include "native/task.h"
#include "util/common_function.h"
#include "util/helper/peer_binding.h"
#include "util/spare_cpus.h"
#include "util/sys_cmd.h"

namespace hmi {

namespace {
// A program run for the pendant (chpasswd) is killed after this long.
constexpr long kChildTimeoutMs = 10000;
}  // namespace

// The initialiser runs once, at the first call. It leaves controller and save_variable empty, so
// start-up has to fill them in through the returned reference before a connection is configured.
HmiHost& Host() {
  static HmiHost host = [] {
    HmiHost h;
    h.inner_axis = [] { return 6; };
    h.total_axis = [] { return 6; };
    h.run_command = [](const char* command) { return ExecuteSystemCmd(command); };
    h.set_system_time = [](const char* text) { return SetSystemTime(text); };
    h.run_with_input = [](const std::vector<std::string>& argv, const std::string& input) {
      return util::RunWithInput(argv, input, kChildTimeoutMs);
    };
    h.list_serial_ports = [] { return serial::list_ports(); };
    h.multi_tasking = [] { return false; };
    h.sleep_ms = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    h.sync = [] { ::sync(); };
    // _exit skips static destructors and exit handlers, so the buffered log lines have to be
    // flushed first or the reason for ending would be lost.
    h.exit_process = [](int status) {
      google::FlushLogFiles(google::GLOG_INFO);
      _exit(status);
    };
    return h;
  }();
  return host;
}

namespace {

struct Entry {
  Handler handler = nullptr;
  int min_len = 0;
  Types types = Types::kAll;
};

// A slot whose handler is still null means the id was not registered; on_msg_handle answers such a
// command with an error.
std::array<Entry, kDispatchSlots>& Table() {
  static std::array<Entry, kDispatchSlots> table;
  return table;
}

// A new handler file takes effect only once its register function is called here. call_once makes
// later connections skip the work and keeps them from rewriting the table while it is in use.
void RegisterAll() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterStateHandlers();
    RegisterPositionHandlers();
    RegisterProgramHandlers();
    RegisterGuideHandlers();
    RegisterIOHandlers();
    RegisterModbusHandlers();
    RegisterNetworkHandlers();
    RegisterLinkHandlers();
    RegisterConveyorHandlers();
    RegisterFrameHandlers();
    RegisterModelHandlers();
    RegisterSupervisionHandlers();
  });
}

// Low byte first: the bytes 0x2C 0x01 give 0x012C, which is 300. The casts to uint8_t keep a byte
// of 0x80 or more from being sign-extended into the high half.
uint16_t Word(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}

// The type code of the active unit's robot model: -1 without a model, which no
// type-gated command accepts; false when there is no active unit.
bool ActiveRobotType(int& type) {
  MechanicalUnit* mu = ChannelControl::Instance()->GetActiveMU();
  if (!mu) return false;
  Model::MechUnitModel* model = mu->GetRobotModel();
  type = model ? static_cast<int>(model->m_mech_unit_type) : -1;
  return true;
}

// Binds the members of HmiPeers through the controller's peers (see HmiPeers::Visit).
struct Binder {
  RTT::TaskContext* controller;
  std::string robot;
  bool strict;
  std::function<void(int)> after_row;  // called after each row that was visited
  int robot_type = -1;
  bool failed = false;

  // Resolves a row to the controller itself, to the unit named by active_robot_name, to a
  // component below `under`, or to a direct peer. Op and Attr treat a null result as a missing
  // binding.
  RTT::TaskContext* Find(const char* component, const char* under) const {
    if (component == kController) return controller;
    if (component == kActiveRobot) return util::helper::PeerAt(controller, robot);
    return under ? util::helper::PeerAt(controller, under, component) : util::helper::PeerAt(controller, component);
  }
  // robot_type is -1 until the callback of row 65 sets it, so a kArm12 row visited earlier would
  // be skipped on every robot. After a strict failure the remaining rows are skipped too, which
  // leaves one error in the log.
  bool Skip(Types types) const { return failed || (types == Types::kArm12 && robot_type != 1 && robot_type != 2); }
  void NotReady(const char* log) {
    if (strict) {
      LOG(ERROR) << log;
      failed = true;
    } else {
      LOG(WARNING) << log << " (left unbound)";
    }
  }
  // ready() is asked even after a successful lookup, because an operation found by name but with
  // another signature does not bind. A row left unbound in lenient mode still reaches after_row.
  template <class Sig>
  void Op(int row, const char* component, const char* under, const char* name, RTT::OperationCaller<Sig>& member,
          const char* log, Types types) {
    if (Skip(types)) return;
    RTT::TaskContext* peer = Find(component, under);
    RTT::OperationInterfacePart* part = peer ? peer->getOperation(name) : nullptr;
    if (part) member = part;
    if (!part || !member.ready()) NotReady(log);
    if (!failed) after_row(row);
  }
  template <class T>
  void Attr(int row, const char* component, const char* under, const char* name, RTT::Attribute<T>& member,
            const char* log, Types types) {
    if (Skip(types)) return;
    RTT::TaskContext* peer = Find(component, under);
    RTT::base::AttributeBase* base = peer ? peer->getAttribute(name) : nullptr;
    if (base) member = base;
    if (!base || !member.ready()) NotReady(log);
    if (!failed) after_row(row);
  }
};

}  // namespace

// An id outside the range is dropped silently, and registering an id again replaces its entry. The
// table index is the id minus kFirstCommandId, the same offset on_msg_handle uses.
void RegisterHandler(uint16_t id, Handler handler, int min_len, Types types) {
  if (id < kFirstCommandId || id > kLastCommandId) return;
  Table()[id - kFirstCommandId] = Entry{handler, min_len, types};
}

RobotServerSocket::RobotServerSocket(BodySender sender) : m_sender(std::move(sender)), m_cmd(new HMICmd) {
  RegisterAll();
}

RobotServerSocket::~RobotServerSocket() = default;

bool RobotServerSocket::configureHook() {
  HmiHost& host = Host();
  RTT::TaskContext* controller = host.controller;
  // A missing HardwareComponent is tolerated when partial deployment is allowed; a missing
  // controller is not, since every peer is looked up through it.
  if (!controller || !controller->getPeer("HardwareComponent")) {
    LOG(ERROR) << "RobotServerSocket get peer HardwareComponent fail!";
    if (host.require_all_peers || !controller) return false;
  }
  RTT::base::AttributeBase* name = controller->getAttribute("active_robot_name");
  RTT::Attribute<std::string> active(name);
  if (!name || !active.ready()) {
    LOG(ERROR) << "m_active_robot_name is not ready";
    return false;
  }
  m_active_robot_name = active.get();

  Binder binder{controller, m_active_robot_name, host.require_all_peers, nullptr};
  // Runs in the middle of the visit because later kArm12 rows need the robot type. It also reads
  // the track signal, so the row number must stay at or after the row that binds
  // m_track_enable_signal.
  binder.after_row = [&](int row) {
    if (row != 65) return;
    if (!ActiveRobotType(binder.robot_type)) binder.robot_type = -1;
    const bool track = m_peers.m_track_enable_signal.get();
    m_axis_num = track ? (host.inner_axis ? host.inner_axis() : 6) : (host.total_axis ? host.total_axis() : 6);
  };
  m_peers.Visit(binder);
  if (binder.failed) return false;
  JointLimitCheck();
  return true;
}

// The operation reports the offending joint through its argument: joint 3 raises alarm 50027 with
// the text "3". The outcome does not make configureHook fail.
void RobotServerSocket::JointLimitCheck() {
  if (!m_peers.m_is_jnt_pos_within_limits.ready()) return;
  unsigned int joint = 0;
  if (m_peers.m_is_jnt_pos_within_limits(joint)) return;
  if (joint == 0) {
    // No joint named: the position could not be read (the hardware did not start), so none
    // is known to be out of its limits, and the alarm that stopped the hardware stays the
    // current one.
    LOG(WARNING) << "joint positions not read, their limits are not checked";
    return;
  }
  LOG(ERROR) << "joint " << joint << " out of limits";
  AlarmManager::Instance()->ReportLogInfo("50027", ALARM_SOURCE_ROBOT, std::to_string(joint), ALARM_LEVEL_ERROR,
                                          false);
}

// The size is checked before the header is read and len before the copy. Bytes after the payload
// are ignored, and cmd.data beyond len keeps what an earlier command left there, so handlers must
// respect len.
bool RobotServerSocket::UnpackCommand(const char* buffer, size_t size, HMICmd& cmd) {
  if (size < static_cast<size_t>(kHeaderSize)) return false;
  cmd.tag = Word(buffer);
  cmd.kind = Word(buffer + 2);
  cmd.id = Word(buffer + 4);
  cmd.arg = Word(buffer + 6);
  cmd.len = Word(buffer + 8);
  if (cmd.len > kMaxPayload || size < static_cast<size_t>(kHeaderSize) + cmd.len) return false;
  std::memcpy(cmd.data, buffer + kHeaderSize, cmd.len);
  return true;
}

// With 4082-byte packets, 9000 bytes go out as 4082, 4082 and 836, with two pauses on the calling
// thread. Exactly 4082 bytes make a single final packet, and empty data still sends a header,
// which is how Ack and Err work.
bool RobotServerSocket::SendResponse(uint16_t tag, uint16_t id, uint16_t arg, const void* data, int len) {
  (void)tag;  // replies number their packets themselves
  const char* bytes = static_cast<const char*>(data);
  if (len < 0) len = 0;
  char body[kHeaderSize + kReplyChunk];
  while (len > kReplyChunk) {
    EncodeBody(0, kKindReply, id, arg, bytes, kReplyChunk, body);
    if (!m_sender(std::string(body, sizeof(body)))) return false;
    bytes += kReplyChunk;
    len -= kReplyChunk;
    Host().sleep_ms(kReplyPacketPauseMs);
  }
  EncodeBody(kLastReplyPacket, kKindReply, id, arg, bytes, len, body);
  return m_sender(std::string(body, kHeaderSize + len));
}

bool RobotServerSocket::on_msg_handle(const std::string& body) {
  // A null task means this thread is still an ordinary one. rt_task_shadow converts the calling
  // thread itself, so it happens on the first body only.
  if (rt_task_self() == nullptr) {
    LOG(INFO) << "Turn asio thread to xenomai rt-task";
    rt_task_shadow(nullptr, kProcessorName, kProcessorPriority, 0);
  }
  // A request may load a project, compile or work the database for seconds: at its real-time
  // priority it keeps off the CPUs the cycles and program execution are pinned to.
  static thread_local util::SpareCpuPlacement placement(kProcessorName, kProcessorPriority);
  placement.Place();
  HMICmd& cmd = *m_cmd;
  // A body that cannot be unpacked has no dependable id or tag, so it gets no reply; true keeps
  // the transport from pausing.
  if (!UnpackCommand(body.data(), body.size(), cmd)) {
    LOG(ERROR) << "unpack msg error!";
    return true;
  }
  int robot_type = -1;
  const bool has_unit = ActiveRobotType(robot_type);
  const Handling handling = FixedHandling(cmd.id);
  if (handling == Handling::kSilent) return true;
  const Entry* entry = handling == Handling::kHandler ? &Table()[cmd.id - kFirstCommandId] : nullptr;
  if (!entry || !entry->handler) {
    LOG(ERROR) << "Receive invalid/unimplemented command[" << cmd.id << "]";
    Err(cmd);
    return true;
  }
  // Without an active unit only its choice (id 6) is served: every other command may
  // reach the unit.
  if (!has_unit && cmd.id != 6) {
    LOG(ERROR) << "No active mechanical unit, command[" << cmd.id << "] refused";
    Err(cmd);
    return false;
  }
  // Tested before the length so that a short payload for an absent arm component stays unanswered
  // as well.
  if (entry->types == Types::kArm12 && robot_type != 1 && robot_type != 2) return true;  // no reply
  if (cmd.len < entry->min_len) {
    LOG(ERROR) << "Command[" << cmd.id << "] payload of " << cmd.len << " bytes, " << entry->min_len << " expected";
    Err(cmd);
    return false;
  }
  // An exception from a handler ends here as an error reply, so one failing command does not end
  // the service thread.
  try {
    return entry->handler(*this, cmd, robot_type);
  } catch (const std::exception& e) {
    LOG(ERROR) << "Command[" << cmd.id << "] failed: " << e.what();
  } catch (...) {
    LOG(ERROR) << "Command[" << cmd.id << "] failed";
  }
  Err(cmd);
  return false;
}

}  // namespace hmi
