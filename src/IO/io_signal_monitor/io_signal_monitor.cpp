// The component frame: interface, peer bindings, hooks, reloads.

#include "IO/io_signal_monitor/io_signal_monitor.h"

#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/os/threads.hpp>

#include "modbus/mbmmanager.h"
#include "modbus/mbsmanager.h"
#include "safety/hand_off.h"
#include "util/helper/peer_binding.h"

namespace {

// Highest - 5; the gateway managers take highest - 6 for their activities, one step away from this
// one.
constexpr int kPriorityBelowHighest = 5;
// A CPU mask, not an index: bit 0 stands for the first CPU.
constexpr unsigned kFirstCpu = 1;
constexpr int kRobotTypeWithExtraJoint = 12;

}  // namespace

// A null `alarms` selects the process-wide alarm manager. m_notices and m_cycle_log are built from
// m_alarms, so it must stay declared ahead of them in the class.
IOSignalMonitor::IOSignalMonitor(const std::string& name, double period, AlarmManager* alarms)
    : RTT::TaskContext(name),
      m_alarms(alarms != nullptr ? alarms : AlarmManager::Instance()),
      m_period(period),
      m_modbus_master(ModbusMasterManager::Instance()),
      m_modbus_slave(ModbusSlaveManager::Instance()),
      m_aio_para(AIOParaManager::Instance()->GetAIOParams()),
      m_ao_port("AO_port"),
      m_ai_port("AI_port"),
      m_io_config(IOParaManager::Instance()->GetIOConfigParams()),
      m_notices("io_notices", m_alarms),
      m_cycle_log("io_log", name, m_alarms) {
  addAttribute("InputSignalSimuMode", m_input_signal_simu_mode);
  addAttribute("SignalNameMap", m_signal_name_map);
  addAttribute("SignalIDNameMap", m_signal_id_name_map);
  // These operations run in the thread of whoever calls them, at the same time as the cycle, so
  // what they share with it needs its own locking.
  addOperation("SetIOSignalsValue", &IOSignalMonitor::SetIOSignalsValue, this, RTT::ClientThread);
  addOperation("GetIOSignalsValue", &IOSignalMonitor::GetIOSignalsValue, this, RTT::ClientThread);
  addOperation("GetSystemIOIDSet", &IOSignalMonitor::GetSystemIOIDSet, this, RTT::ClientThread);
  addOperation("GetIOSignalValueByName", &IOSignalMonitor::GetIOSignalValueByName, this, RTT::ClientThread);
  addOperation("TryGetIOSignalValueByName", &IOSignalMonitor::TryGetIOSignalValueByName, this, RTT::ClientThread);
  addOperation("SetIOSignalValueByName", &IOSignalMonitor::SetIOSignalValueByName, this, RTT::ClientThread);
  addOperation("GetDISignalValueById", &IOSignalMonitor::GetDISignalValueById, this, RTT::ClientThread);
  addOperation("ReloadSystemIO", &IOSignalMonitor::ReloadSystemIO, this, RTT::ClientThread);
  addOperation("ResetIOModule", &IOSignalMonitor::ResetIOModule, this, RTT::ClientThread);
  addOperation("setRobotSpeed", &IOSignalMonitor::setRobotSpeed, this, RTT::ClientThread);
  addOperation("GetAllSignalValue", &IOSignalMonitor::GetAllSignalValue, this, RTT::ClientThread);
  addOperation("GetIOSignalValueByNameForSocket", &IOSignalMonitor::GetIOSignalValueByNameForSocket, this,
               RTT::ClientThread);
  addPort("AO_port", m_ao_port).doc("set AO output port");
}

// The order matters: the cycle is ended first so that it starts no further work, then work already
// handed on gets up to kCarryLimit to finish, and only then are the sequences shut down.
IOSignalMonitor::~IOSignalMonitor() {
  stop();
  if (getActivity() != nullptr) getActivity()->stop();
  safety::HandOff::Instance().WaitCarried(safety::HandOff::kCarryLimit);  // they use this component
  m_sequences.Shutdown();
}

void IOSignalMonitor::JoinSystemInputSequences() {
  safety::HandOff::Instance().WaitCarried(safety::HandOff::kCarryLimit);
  m_sequences.Join();
}

// Replaces the process-wide managers taken in the constructor. Only the pointers are kept, so both
// objects must outlive their use here.
void IOSignalMonitor::SetModbusManagers(ModbusIOAccess* master, ModbusIOAccess* slave) {
  m_modbus_master = master;
  m_modbus_slave = slave;
}

// ---------------------------------------------------------------- configuration

bool IOSignalMonitor::configureHook() {
  safety::HandOff::Instance();  // its thread is made here, not in the cycle's first stop
  return SetupRTTInterface();
}

// BindPeers has to come first, as it sets m_controller, which the alarm check is looked up
// through. Each later step runs only if the one before succeeded, and the activity is replaced
// last, so a failed configuration leaves the former activity in place.
bool IOSignalMonitor::SetupRTTInterface() {
  if (!BindPeers()) return false;
  const bool ok =
      ConnectAnalogPorts() &&
      util::helper::BindOperationOrLog(m_get_mini_aio_list, getPeer("HardwareComponent"), "GetMiniIOList",
                                       "m_get_mini_aio_list is not ready!") &&
      util::helper::BindOperationOrLog(m_has_error_alarm_caller, util::helper::PeerAt(m_controller, "SystemMonitor"),
                                       "HasErrorLevelAlarm", "SYSTEM IO m_has_error_alarm_caller not ready");
  if (!ok) return false;
  // No runnable is passed, because setActivity makes the new activity run this component's own
  // engine.
  setActivity(new RTT::Activity(ORO_SCHED_RT, RTT::os::HighestPriority - kPriorityBelowHighest, m_period, kFirstCpu,
                                nullptr, "IO Signal Monitor"));
  return true;
}

// Rows 1 to 44 of the peer table, in order; the first one missing ends the binding.
bool IOSignalMonitor::BindPeers() {
  const auto BindOperation = [](auto& caller, RTT::TaskContext* peer, const char* operation, const char* failure) {
    return util::helper::BindOperationOrLog(caller, peer, operation, failure);
  };
  const auto BindAttribute = [](auto& attribute, RTT::TaskContext* peer, const char* name, const char* failure) {
    return util::helper::BindAttributeOrLog(attribute, peer, name, failure);
  };
  RTT::TaskContext* hardware = getPeer("HardwareComponent");
  RTT::TaskContext* safety = getPeer("SafetyPLCManager");
  RTT::TaskContext* motion_task = getPeer("MotionTask");
  // A TaskManager is looked up along three paths: behind MotionTask here, as a direct peer for
  // ProgramStartRespond, and behind the controller for SetRunPara. Keep them apart, as each
  // follows its own peer link.
  RTT::TaskContext* tasks = util::helper::PeerAt(motion_task, "TaskManager");
  RTT::TaskContext* digital = getPeer("DigitalIOManager");
  RTT::TaskContext* profinet = getPeer("ProfinetIOManager");
  RTT::TaskContext* ethernet_ip = getPeer("EthernetIpManager");
  m_controller = getPeer("RobotController");

  // The && chain stops at the first failure, so the callers after it are not bound in this pass.
  // The operation names must match what the peers register; SerialPIOManager, for one, gives
  // GetPIValue, SetPOValue, GetPOValue and IsPITrigged to its image in its constructor. The
  // robot's name is bound last because the lookup that follows needs it.
  if (!(BindOperation(mMotorOnCaller, hardware, "MotorOn", "mMotorOnCaller is not ready") &&
        BindOperation(mWaitMotorOnCaller, hardware, "WaitForMotorOn", "mWaitMotorOnCaller is not ready") &&
        BindOperation(mMotorOffCaller, hardware, "MotorOff", "mMotorOffCaller is not ready") &&
        BindOperation(mIsMotorOnCaller, hardware, "IsMotorOn", "mIsMotorOnCaller is not ready") &&
        BindOperation(mSequenceMotorOnCaller, safety, "SequenceMotorOnResponse",
                      "mSequenceMotorOnCaller is not ready") &&
        BindOperation(mSTOConnectState, safety, "GetSTOConnetcState", "mSTOConnectState is not ready") &&
        BindOperation(mProgStartCaller, getPeer("TaskManager"), "ProgramStartRespond",
                      "mProgStartCaller is not ready") &&
        BindOperation(mProgStopCaller, tasks, "ProgramStop", "mProgStopCaller is not ready") &&
        BindOperation(mPPToMainCaller, tasks, "PPToMainRespond", "outside io mPPToMainCaller is not ready") &&
        BindOperation(m_is_pp_to_main, tasks, "IsPPtoMain", "TaskManager::m_is_pp_to_main is not ready") &&
        BindOperation(m_get_prog_state_caller, tasks, "GetProgState", "m_get_prog_state_caller is not ready") &&
        BindOperation(mRobBusyCaller, motion_task, "IsRobotBusy", "mRobBusyCaller is not ready") &&
        BindOperation(m_is_motion_task_running, motion_task, "IsTaskRunning",
                      "m_is_motion_task_running is not ready") &&
        BindOperation(m_set_run_para_caller, util::helper::PeerAt(m_controller, "TaskManager"), "SetRunPara",
                      "m_set_run_para_caller is not ready") &&
        BindOperation(m_reset_compiler_signal_pattern, motion_task, "SetInputSignalRegPattern",
                      "m_reset_compiler_signal_pattern is not ready") &&
        BindOperation(mClearDevAlarmCaller, hardware, "ClearAlarm", "mClearDevAlarmCaller is not ready") &&
        BindOperation(mDIValueGetter, digital, "GetDIValue", "mDIValueGetter is not ready") &&
        BindOperation(mDOValueSetter, digital, "SetDOValue", "mDOValueSetter is not ready") &&
        BindOperation(mDITriggerJudge, digital, "IsDigitalInputTrigged", "mDITriggerJudge is not ready") &&
        BindOperation(mDIChangeJudge, digital, "IsDigitalInputChanged", "mDIChangeJudge is not ready") &&
        BindOperation(mPDIValueGetter, profinet, "GetPIValue", "mPDIValueGetter is not ready") &&
        BindOperation(mPDOValueSetter, profinet, "SetPOValue", "mPDOValueSetter is not ready") &&
        BindOperation(mPDITriggerJudge, profinet, "IsPITrigged", "mPDITriggerJudge is not ready") &&
        BindOperation(mPDIChangeJudge, profinet, "IsDigitalInputChanged", "mPDIChangeJudge is not ready") &&
        BindOperation(mEDIValueGetter, ethernet_ip, "GetEIValue", "mEDIValueGetter is not ready") &&
        BindOperation(mEDOValueSetter, ethernet_ip, "SetEOValue", "mEDOValueSetter is not ready") &&
        BindOperation(mEDITriggerJudge, ethernet_ip, "IsEITrigged", "mEDITriggerJudge is not ready") &&
        BindOperation(mDOValueGetter, digital, "GetDOValue", "mDOValueGetter is not ready") &&
        BindOperation(mPDOValueGetter, profinet, "GetPOValue", "mPDOValueGetter is not ready") &&
        BindOperation(mEDOValueGetter, ethernet_ip, "GetEOValue", "mEDOValueGetter is not ready") &&
        BindOperation(mEDIChangeJudge, ethernet_ip, "IsDigitalInputChanged", "mEDIChangeJudge is not ready") &&
        BindAttribute(m_active_robot_name, m_controller, "active_robot_name", "m_active_robot_name is not ready"))) {
    return false;
  }
  // The robot is looked up by the name held at this moment and must be a direct peer here; further
  // down it must also be a peer of the controller, where the joint positions are read.
  RTT::TaskContext* robot = getPeer(m_active_robot_name.get());
  if (!(BindOperation(m_get_robot_tcp_v, robot, "GetRobotTcpV", "m_get_robot_tcp_v is not ready") &&
        BindOperation(m_set_robot_tcp_v, robot, "SetRobotTcpV", "m_set_robot_tcp_v is not ready") &&
        BindAttribute(mRobotState, robot, "robot_state", "mRobotState is not ready") &&
        BindAttribute(mWorkMode, tasks, "control_mode", "mWorkMode is not ready") &&
        BindAttribute(mCollisionTrigger, getPeer("MotionPlanner"), "detect_collision_flag",
                      "mCollisionTrigger is not ready") &&
        BindAttribute(m_active_robot_name, m_controller, "active_robot_name", "m_active_robot_name is not ready"))) {
    return false;
  }
  const std::string robot_name = m_active_robot_name.get();
  if (!(BindOperation(m_get_position_caller, util::helper::PeerAt(m_controller, robot_name.c_str()), "GetJntPosition",
                      "m_get_position_caller is not ready") &&
        BindAttribute(m_track_enable_signal, m_controller, "is_track_enable", "m_track_enable_signal is not ready") &&
        BindOperation(m_stop_collision, util::helper::PeerAt(m_controller, "MotionTask", "CollisionDetectionComponent"),
                      "StopCollision", "m_stop_collision is not ready"))) {
    return false;
  }
  // Counted only now because ArmJointCount reads m_track_enable_signal, bound just above. Both
  // arrays get the same size.
  const int joints = ArmJointCount();
  m_curjnt = KDL::JntArray(joints);
  m_home_jnt = KDL::JntArray(joints);
  // The three safety PLC attributes are required only when it is enabled; otherwise, or without a
  // configuration, this function leaves them alone and still succeeds.
  if (m_io_config && m_io_config->safe_plc_enable) {
    return BindAttribute(mSPLCEStopResetRequest, safety, "estop_reset_request",
                         "mSPLCEStopResetRequest is not ready") &&
           BindAttribute(mSPLCServoConnRequest, safety, "servo_conn_request", "mSPLCServoConnRequest is not ready") &&
           BindAttribute(mServoConnected, safety, "sto_state", "mServoConnected is not ready");
  }
  return true;
}

// n + t + f: the joints of mechanical unit 0's group, one more for robot type 12, one
// more with the track.
int IOSignalMonitor::ArmJointCount() {
  // Six group joints on robot type 12 with the track enabled give 6 + 1 + 1 = 8. A negative group
  // count is taken as 0, and without a source the defaults of ArmAxes apply.
  const ArmAxes axes = m_arm_axes_source.empty() ? ArmAxes() : m_arm_axes_source();
  return std::max(0, axes.group_joints) + (axes.robot_type == kRobotTypeWithExtraJoint ? 1 : 0) +
         (m_track_enable_signal.get() ? 1 : 0);
}

namespace {

// Connects `port` to the hardware's port of that name; false (logged) when unconnected.
bool ConnectToHardware(RTT::base::PortInterface& port, RTT::TaskContext* hardware, const char* name,
                       const char* wrong) {
  // The result comes from the port's own state, not from this attempt, so a port connected earlier
  // passes even if the hardware has none of that name.
  RTT::base::PortInterface* other = hardware ? hardware->getPort(name) : nullptr;
  if (other) port.connectTo(other);
  if (!port.connected()) LOG(ERROR) << wrong;
  return port.connected();
}

int Channels(int32_t configured) { return io_board::kOnBoardAnalogChannels + std::max(0, configured); }

}  // namespace

// Sizes the channel vectors for the on-board channels plus the configured ones and sets every
// stored value to 0. m_ai_sample gets the size of m_ai_values, and the data sample tells the
// output connection how large a write will be, so that its buffers can be prepared before the
// cycle runs.
bool IOSignalMonitor::ConnectAnalogPorts() {
  RTT::TaskContext* hardware = getPeer("HardwareComponent");
  if (!ConnectToHardware(m_ai_port, hardware, "AI_port", "m_ai_port.connected is wrong")) return false;
  m_ai_values.assign(Channels(m_aio_para ? m_aio_para->ai_channel_num : 0), 0.0);
  m_ai_sample = m_ai_values;
  if (!ConnectToHardware(m_ao_port, hardware, "AO_port", "m_ao_port.connected is wrong")) return false;
  m_ao_values.assign(Channels(m_aio_para ? m_aio_para->ao_channel_num : 0), 0.0);
  m_ao_port.setDataSample(m_ao_values);
  return true;
}

// ---------------------------------------------------------------- hooks

bool IOSignalMonitor::startHook() {
  LOG(INFO) << "IO signal monitor start to hook!";
  m_mb_master = ModbusParaManager::Instance()->GetModbusInfo().master ? 1 : 0;
  // The system signals are loaded only after the defined ones have loaded. A failed load does not
  // prevent the start, since the hook returns true either way.
  if (LoadDefinedSignals()) LoadSystemIOSignals();
  ClearSystemInputTrigger();
  DropWaitingInputs();  // what waited before the stop does not act after it
  return true;
}

void IOSignalMonitor::updateHook() {
  if (!m_ao_port.connected() || !m_ai_port.connected()) return;
  // Only tries the lock, so the real-time cycle never waits for a loader; it skips this turn
  // instead. Once taken, the lock is held to the end of the hook, which keeps both handler sets in
  // place while they are used.
  std::unique_lock<std::mutex> cycle(m_cycle_mutex, std::try_to_lock);
  if (!cycle.owns_lock()) return;  // a load is swapping its lists in
  // Old data is accepted as well as new. With no data at all the previous values stay, and a
  // sample of 8 for 12 channels updates the first 8 and leaves the last 4 as they were.
  if (m_ai_port.read(m_ai_sample) != RTT::NoData) {
    // Only the channels both sides know; a sample of another size never resizes.
    std::copy_n(m_ai_sample.begin(), std::min(m_ai_sample.size(), m_ai_values.size()), m_ai_values.begin());
  }
  // The analog write comes last so that values stored by the two steps before it go out in the
  // same cycle.
  DisposeSignals();
  DisposeSystemIO();
  DisposeAOSignal();
}

void IOSignalMonitor::stopHook() {}

// If the stop fails, nothing is reloaded. Otherwise the component is started even if it was not
// running before, and startHook also clears the input triggers and the waiting inputs.
bool IOSignalMonitor::ResetIOModule() {
  if (isRunning() && !stop()) return false;
  m_mb_master = ModbusParaManager::Instance()->GetModbusInfo().master ? 1 : 0;
  LoadDefinedSignals();
  LoadSystemIOSignals();
  return start();
}

// Loads only the system signals itself; the restart goes through startHook, which reads the Modbus
// role and the defined signals.
bool IOSignalMonitor::ReloadSystemIO() {
  if (isRunning() && !stop()) return false;
  LoadSystemIOSignals();
  return start();
}

// The lock is held over the whole walk, so other holders of it cannot change the map during the
// iteration.
std::map<std::string, double> IOSignalMonitor::GetAllSignalValue() {
  std::lock_guard<RTT::os::MutexRecursive> lock(m_signal_mutex);
  std::map<std::string, double> values;
  for (const auto& entry : m_signal_name_map) {
    int32_t type = -1;
    const double v = ValueByName(entry.first, &type);
    // Analog values arrive in thousandths, so 2500 becomes 2.5; other kinds are passed on
    // unscaled.
    values[entry.first] = (type == IO_TYPE_AI || type == IO_TYPE_AO) ? v / 1000.0 : v;
  }
  return values;
}

// ---------------------------------------------------------------- handler sets

IOSignalMonitor::HandlerLists& IOSignalMonitor::LoadingHandlers() {
  // Created on first use. A loader fills this set while the cycle goes on with m_handlers, and the
  // cycle does not see it until SwapInHandlers.
  if (!m_loading_handlers) m_loading_handlers.reset(new HandlerLists());
  return *m_loading_handlers;
}

IOSignalMonitor::SystemIOHandlers& IOSignalMonitor::LoadingSystemIO() {
  if (!m_loading_system_io) m_loading_system_io.reset(new SystemIOHandlers());
  return *m_loading_system_io;
}

// Puts the loaded lists in place of the cycle's. release() empties m_loading_handlers, so the next
// load begins with a fresh set; if nothing was loaded, empty lists go in and m_handlers is not
// left null. Only the pointer swap is under the lock, which keeps skipped cycles few. Must not be
// called from within the cycle, which already holds this non-recursive mutex.
void IOSignalMonitor::SwapInHandlers() {
  std::unique_ptr<HandlerLists> next(m_loading_handlers.release());
  if (!next) next.reset(new HandlerLists());
  {
    std::lock_guard<std::mutex> cycle(m_cycle_mutex);
    m_handlers.swap(next);
  }
  // `next` holds the replaced lists; they go here, outside the cycle's lock.
}

// Works as SwapInHandlers does, under the same mutex but as a separate swap; the replaced system
// handlers are freed after the lock is released.
void IOSignalMonitor::SwapInSystemIO() {
  std::unique_ptr<SystemIOHandlers> next(m_loading_system_io.release());
  if (!next) next.reset(new SystemIOHandlers());
  {
    std::lock_guard<std::mutex> cycle(m_cycle_mutex);
    m_system_io.swap(next);
  }
}

// Calls the alarm manager directly in the calling thread, unlike alarms that go out through
// m_cycle_log.
void IOSignalMonitor::RaiseAlarm(const char* code, ALARM_SOURCE source, ALARM_LEVEL level, const std::string& arg) {
  m_alarms->ReportLogInfo(code, source, arg, level, false);
}

void IOSignalMonitor::NotifyPendant(unsigned short id, const void* payload, int length) {
  m_notices.Post(id, 0, payload, length);
}
