/*
 * Lets a test steer the fakes through plain fields: their RTT operations and attributes read
 * SocketPeerState or the unit, and calls such as ProgramStop are added to one shared CallLog.
 * SocketPeers owns the fakes and links them as peers, and FakeSocketEnvironment::Use() makes their
 * unit and controller the ones the environment hands out. A message given to
 * RecordingConnection::Receive goes to the inherited handler, while SendStrMsg stores answers for
 * the test to wait for and take. SocketVariables swaps the process-wide variable table for as long
 * as it lives.
 */
#include "support/socket_world.h"

#include <algorithm>

#include <rtt/os/TimeService.hpp>

#include "safety/operator_stops.h"

namespace varnos {
namespace test {

void CallLog::Add(const std::string& call) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.push_back(call);
}

std::vector<std::string> CallLog::Calls() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The copy is made while the lock is held, so the caller can go through it while other threads
  // keep adding calls.
  return m_calls;
}

void CallLog::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.clear();
}

bool CallLog::Has(const std::string& call) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Compares whole entries: after "LoadProject /a" was logged, Has("LoadProject") is false.
  return std::find(m_calls.begin(), m_calls.end(), call) != m_calls.end();
}

// ------------------------------------------------------------------------------- unit

SocketFakeUnit::SocketFakeUnit(CallLog& log) : MechanicalUnit("ROB_1"), m_log(log) {
  // The attributes refer to the public fields themselves, so a value the test assigns is what a
  // reader of the attribute sees, with no update call. The unit must therefore outlive those
  // readers.
  addAttribute("updated_jnt_pos", jnt_pos);
  addAttribute("updated_jnt_vel", jnt_vel);
  addAttribute("updated_jnt_trq", jnt_trq);
  addAttribute("robot_state", robot_state);
  addOperation("GetJntPosition", &SocketFakeUnit::GetJntPosition, this);
}

std::string SocketFakeUnit::GetRobStateStringify() {
  static const char* const kNames[] = {"INIT", "MOTOR_OFF", "MOTOR_ON", "GSTOP", "ESTOP", "ERROR"};
  // The array is indexed by state, so its order matters: 1, the initial robot_state, gives
  // "MOTOR_OFF". The range check keeps values outside 0 to 5 from indexing past the six names.
  return robot_state >= 0 && robot_state <= 5 ? kNames[robot_state] : "";
}

bool SocketFakeUnit::GetJntPosition(KDL::JntArray& q) {
  // The caller sizes q beforehand. With a different number of joints, including the initially
  // empty `measured`, the call fails and q is left untouched.
  if (q.rows() != measured.size()) return false;
  for (size_t i = 0; i < measured.size(); ++i) q(i) = measured[i];
  return true;
}

bool SocketFakeUnit::GetMonitorPosition(Position& position) {
  if (!position_known) return false;
  position = monitor_position;
  return true;
}

// ------------------------------------------------------------------------------ peers

namespace {

// A fake component over the shared state of SocketPeers.
class FakePeer : public RTT::TaskContext {
 public:
  // Takes a reference to peers.state, and derived constructors bind attributes to its fields. The
  // state must therefore be constructed before any fake and destroyed after it.
  FakePeer(const std::string& name, SocketPeers& peers) : RTT::TaskContext(name), p(peers), s(peers.state) {}

 protected:
  SocketPeers& p;
  SocketPeerState& s;
};

class FakeTaskManager : public FakePeer {
 public:
  explicit FakeTaskManager(SocketPeers& peers) : FakePeer("TaskManager", peers) {
    addAttribute("control_mode", s.control_mode);
    addOperation("ProgramStartRespond", &FakeTaskManager::ProgramStartRespond, this);
    addOperation("ProgramStop", &FakeTaskManager::ProgramStop, this);
    addOperation("PPToMainRespond", &FakeTaskManager::PPToMainRespond, this);
    addOperation("GetProgState", &FakeTaskManager::GetProgState, this);
    addOperation("SetRunPara", &FakeTaskManager::SetRunPara, this);
  }
  // The comma operator logs first and then yields the configured result, so a call set up to fail
  // is logged as well. The other fakes use the same form.
  bool ProgramStartRespond() { return p.log.Add("ProgramStartRespond"), s.prog_start_result; }
  void ProgramStop() { p.log.Add("ProgramStop"); }
  int PPToMainRespond() { return p.log.Add("PPToMainRespond"), s.pp_to_main_result; }
  // Not logged, so polling the state does not disturb the sequence of calls a test compares.
  int GetProgState() { return s.prog_state; }
  // The task manager's own signature: true when the parameter was taken.
  bool SetRunPara(int param, int value) {
    // SetRunPara(2, 50) is logged as "SetRunPara 2 50".
    p.log.Add("SetRunPara " + std::to_string(param) + " " + std::to_string(value));
    return true;
  }
};

class FakeMotionTask : public FakePeer {
 public:
  explicit FakeMotionTask(SocketPeers& peers) : FakePeer("MotionTask", peers) {
    addOperation("LoadProject", &FakeMotionTask::LoadProject, this);
    addOperation("MUBusy", &FakeMotionTask::MUBusy, this);
    addOperation("IsRobotBusy", &FakeMotionTask::IsRobotBusy, this);
  }
  int LoadProject(const std::string& path) { return p.log.Add("LoadProject " + path), s.load_project_result; }
  bool MUBusy() { return s.mu_busy; }
  bool IsRobotBusy() { return s.robot_busy; }
};

class FakeCollision : public FakePeer {
 public:
  explicit FakeCollision(SocketPeers& peers) : FakePeer("CollisionDetectionComponent", peers) {
    addOperation("StopCollision", &FakeCollision::StopCollision, this);
    addAttribute("state", s.collision_state);
  }
  void StopCollision() { p.log.Add("StopCollision"); }
};

class FakeSystemMonitor : public FakePeer {
 public:
  explicit FakeSystemMonitor(SocketPeers& peers) : FakePeer("SystemMonitor", peers) {
    addOperation("GetAlarmRecord", &FakeSystemMonitor::GetAlarmRecord, this);
    addOperation("ClearAlarm", &FakeSystemMonitor::ClearAlarm, this);
  }
  // As the system monitor: fills the record only while an error alarm is current.
  void GetAlarmRecord(AlarmRecord* r) {
    // The source is reset in either case; without an alarm, code and level stay as the caller
    // passed them.
    r->source = ALARM_SOURCE_NONE;
    if (s.alarm_code.empty()) return;
    r->code = s.alarm_code;
    r->level = ALARM_LEVEL_ERROR;
  }
  bool ClearAlarm(int) { return true; }
};

class FakeProgramExecute : public FakePeer {
 public:
  explicit FakeProgramExecute(SocketPeers& peers) : FakePeer("ProgramExecute", peers) {
    addAttribute("interrupt_compiling_flag", s.interrupt_compiling_flag);
  }
};

class FakeSafety : public FakePeer {
 public:
  explicit FakeSafety(SocketPeers& peers) : FakePeer("SafetyPLCManager", peers) {
    addOperation("SequenceMotorOnResponse", &FakeSafety::SequenceMotorOnResponse, this);
    addOperation("MotorOffResponse", &FakeSafety::MotorOffResponse, this);
    addOperation("ClearEmgergencyLogAlarm", &FakeSafety::ClearEmgergencyLogAlarm, this);
    addAttribute("servo_conn_request", s.servo_conn_request);
    addAttribute("estop_reset_request", s.estop_reset_request);
  }
  bool SequenceMotorOnResponse(uint64_t ticket) {
    // An operator stop reported since the ticket refuses the request before it is logged. A test
    // can thus tell this refusal, which leaves no log entry, from a false motor_on_result, which
    // leaves one.
    if (safety::OperatorStops::Since(ticket)) return false;
    return p.log.Add("SequenceMotorOnResponse"), s.motor_on_result;
  }
  bool MotorOffResponse() { return p.log.Add("MotorOffResponse"), s.motor_off_result; }
  void ClearEmgergencyLogAlarm(int kind) {
    p.log.Add("ClearEmgergencyLogAlarm " + std::to_string(kind));
    // Changes the unit's state inside the call, so a command that reads the state afterwards sees
    // the result of the reset. With the default of -1 the state stays as it was.
    if (s.state_after_estop_clear >= 0) p.unit.robot_state = s.state_after_estop_clear;
  }
};

class FakeController : public FakePeer {
 public:
  explicit FakeController(SocketPeers& peers) : FakePeer("RobotController", peers) {
    addAttribute("mechType", s.mech_type);
    addAttribute("is_track_enable", s.track_enable);
    addAttribute("force_control_enable", s.force_control_enable);
  }
};

class FakeHardware : public FakePeer {
 public:
  explicit FakeHardware(SocketPeers& peers) : FakePeer("HardwareComponent", peers) {
    addOperation("GetAlarmInfo", &FakeHardware::GetAlarmInfo, this);
  }
  std::string GetAlarmInfo() { return std::string(); }
};

class FakeSignals : public FakePeer {
 public:
  explicit FakeSignals(SocketPeers& peers) : FakePeer("IOSignalMonitor", peers) {
    addOperation("GetIOSignalValueByName", &FakeSignals::ValueByName, this);
    addOperation("GetIOSignalValueByNameForSocket", &FakeSignals::ValueForSocket, this);
    addOperation("GetAllSignalValue", &FakeSignals::All, this);
  }
  // Goes through the double version and cuts off the fraction: 2.7 becomes 2, and the -1.0 for an
  // unknown name stays -1.
  int ValueByName(std::string& name) { return static_cast<int>(ValueForSocket(name)); }
  // -1 for a name no signal has, as the signal monitor.
  double ValueForSocket(std::string& name) {
    const auto it = s.io_values.find(name);
    return it == s.io_values.end() ? -1.0 : it->second;
  }
  std::map<std::string, double> All() { return s.io_values; }
};

class FakeForce : public FakePeer {
 public:
  explicit FakeForce(SocketPeers& peers) : FakePeer("ForceControlComponent", peers) {
    addOperation("GetForceSensorMonitorData", &FakeForce::Read, this);
  }
  bool Read(ForceSensorMonitorData& d) {
    // Without a sample d is not written, so the caller must go by the result.
    if (!s.force_sample) return false;
    d = s.force_data;
    return true;
  }
};

}  // namespace

// The initializers rely on the declaration order in the class: log, state and unit exist before
// FakeController is built from *this. m_components comes last, so the controller can be handed to
// it only in the body.
SocketPeers::SocketPeers(CallLog& l)
    : log(l), unit(l), controller(*new FakeController(*this)) {
  // From here on the vector owns the controller, and the public reference is just a way to reach
  // it.
  m_components.emplace_back(&controller);
  auto add = [this](RTT::TaskContext* c) {
    // The raw pointer stays valid while the vector grows, since only the unique_ptrs move and not
    // the components.
    m_components.emplace_back(c);
    return c;
  };
  RTT::TaskContext* task_manager = add(new FakeTaskManager(*this));
  RTT::TaskContext* motion_task = add(new FakeMotionTask(*this));
  RTT::TaskContext* collision = add(new FakeCollision(*this));
  RTT::TaskContext* safety = add(new FakeSafety(*this));
  // addPeer links one way only. From the unit, the task manager and the collision component are
  // reached through MotionTask, whereas the controller has the task manager as a direct peer.
  motion_task->addPeer(task_manager);
  motion_task->addPeer(collision);
  unit.addPeer(motion_task);
  unit.addPeer(add(new FakeSystemMonitor(*this)));
  unit.addPeer(add(new FakeProgramExecute(*this)));
  unit.addPeer(safety);
  unit.addPeer(&controller);
  controller.addPeer(motion_task);
  controller.addPeer(safety);
  controller.addPeer(task_manager);
  controller.addPeer(add(new FakeSignals(*this)));
  controller.addPeer(add(new FakeHardware(*this)));
  controller.addPeer(add(new FakeForce(*this)));
}

// Members go in reverse order of declaration, so the components are destroyed while the unit,
// state and log they refer to still exist.
SocketPeers::~SocketPeers() {}

void SocketPeers::Remove(const std::string& name) {
  // The unit is a member and not in m_components, so it needs its own call. Only the links are
  // cut: the component lives on, and pointers to it remain valid.
  unit.removePeer(name);
  for (const auto& c : m_components) c->removePeer(name);
}

// ------------------------------------------------------------------------ environment

namespace {

// Alarm peers with a running clock, so that a repeated code is not taken for an echo.
class ClockedAlarmPeers : public FakeAlarmPeers {
 public:
  using FakeAlarmPeers::FakeAlarmPeers;
  int64_t NowNSecs() override { return RTT::os::TimeService::Instance()->getNSecs(); }
};

}  // namespace

void AddSocketAlarmLevels(FakeAlarmWorld& world) {
  const std::pair<const char*, ALARM_LEVEL> levels[] = {
      {"13016", ALARM_LEVEL_NOTICE}, {"13017", ALARM_LEVEL_ERROR}, {"13025", ALARM_LEVEL_NOTICE},
      {"13026", ALARM_LEVEL_MINOR},  {"13032", ALARM_LEVEL_ERROR}, {"13033", ALARM_LEVEL_NOTICE},
      {"13034", ALARM_LEVEL_MINOR},  {"13035", ALARM_LEVEL_NOTICE}, {"13036", ALARM_LEVEL_NOTICE},
      {"13038", ALARM_LEVEL_NOTICE}, {"13049", ALARM_LEVEL_MINOR}, {"13050", ALARM_LEVEL_MINOR},
      {"13051", ALARM_LEVEL_ERROR},  {"13054", ALARM_LEVEL_ERROR}, {"10046", ALARM_LEVEL_MINOR}};
  // The world's mutex guards the level table. Codes already present get the level listed here, and
  // other entries are kept.
  std::lock_guard<std::mutex> lock(world.mutex);
  for (const auto& l : levels) world.levels[l.first] = l.second;
}

// The alarm world is declared before the manager, so its address is valid when the peers receive
// it. The levels are filled in once both exist.
FakeSocketEnvironment::FakeSocketEnvironment()
    : m_alarms(std::unique_ptr<AlarmPeers>(new ClockedAlarmPeers(&m_alarm_world))) {
  AddSocketAlarmLevels(m_alarm_world);
}

void FakeSocketEnvironment::Use(SocketPeers& peers) {
  // Both unit roles point at the same fake. The pointers are plain, so `peers` must outlive their
  // use; a test that needs different units can set the fields afterwards.
  active_unit = &peers.unit;
  robot_unit = &peers.unit;
  controller = &peers.controller;
}

bool FakeSocketEnvironment::NotifyPendant(unsigned short id, const std::string& payload) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Recorded before the connection flag is read, so a notification that reports false still shows
  // up in Notifications().
  m_notifications.push_back({id, 0, payload});
  return pendant_connected.load();
}

std::vector<SentNotification> FakeSocketEnvironment::Notifications() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_notifications;
}

// The qualified name is needed: inside the class, plain TakeAlarms would find this member, which
// takes no argument.
std::vector<std::string> FakeSocketEnvironment::TakeAlarms() { return varnos::test::TakeAlarms(m_alarms); }

// ------------------------------------------------------------------ system variables

namespace {

// Finds or creates the variable `name` and stores `value` in it. The cast is unchecked, so T must
// match the storage of `type`: the callers pair kTypeInt with int32_t, kTypeString with
// std::string and kTypeBool with bool.
template <typename T>
void SetVariable(SymbolTable& table, const char* name, int type, const T& value) {
  SymbolRecord* record = table.GetMemberPtr(name);
  if (record == nullptr) {
    // A new record is looked up again, so the write below goes through the table's entry in both
    // cases.
    table.AddMember(new SymbolRecord(name, type, 0, nullptr, 0));
    record = table.GetMemberPtr(name);
  }
  *static_cast<T*>(record->GetValue()) = value;
}

}  // namespace

// The old table is remembered first, and the new one is filled before it is installed, so no
// reader finds it without its variables.
SocketVariables::SocketVariables() : m_previous(g_system_variable_table) {
  SetStored("", "", 0, 0, "", false);
  g_system_variable_table = &m_table;
}

// Puts the old table back before m_table is destroyed. Nested instances must end in reverse order,
// or the global pointer would be left on a table that is gone.
SocketVariables::~SocketVariables() { g_system_variable_table = m_previous; }

void SocketVariables::SetStored(const std::string& name, const std::string& ip, int port, int type,
                                const std::string& suffix, bool reconnect) {
  SetVariable(m_table, "SOCKET_NAME", kTypeString, name);
  SetVariable(m_table, "SOCKET_IP", kTypeString, ip);
  SetVariable(m_table, "SOCKET_PORT", kTypeInt, static_cast<int32_t>(port));
  SetVariable(m_table, "SOCKET_TYPE", kTypeInt, static_cast<int32_t>(type));
  SetVariable(m_table, "SOCKET_SUFFIX", kTypeString, suffix);
  SetReconnect(reconnect);
}

// Creates the switch again if RemoveReconnectSwitch() has deleted it, as SetStored() does too.
void SocketVariables::SetReconnect(bool on) { SetVariable(m_table, "SOCKET_RECONNECT_ENABLE", kTypeBool, on); }

void SocketVariables::RemoveReconnectSwitch() { m_table.DelMember("SOCKET_RECONNECT_ENABLE"); }

// ------------------------------------------------------------------------- connection

RecordingConnection::RecordingConnection(SocketEnvironment& env, bool extern_socket) : SocketCommon(env) {
  SetExternSocket(extern_socket);
}

bool RecordingConnection::SendStrMsg(const std::string& msg) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.push_back(msg);
    ++m_total;
  }
  // Notifies after the lock is released, so a woken waiter does not block on it at once.
  m_sent.notify_all();
  return true;
}

bool RecordingConnection::Receive(const std::string& msg) {
  // The handler works on a copy, so nothing it does to the text reaches the caller's string.
  std::string copy = msg;
  return on_msg_handler(copy);
}

std::vector<std::string> RecordingConnection::TakeAnswers() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> taken;
  // The swap empties m_answers but leaves m_total alone, so answers already taken still count in
  // WaitAnswers().
  taken.swap(m_answers);
  return taken;
}

bool RecordingConnection::WaitAnswers(size_t count, std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // `count` is measured from the connection's creation: after two answers were taken, waiting for
  // the next one means WaitAnswers(3). The condition is tested before sleeping, so answers that
  // came earlier are not missed.
  return m_sent.wait_for(lock, deadline, [&] { return m_total >= count; });
}

}  // namespace test
}  // namespace varnos
