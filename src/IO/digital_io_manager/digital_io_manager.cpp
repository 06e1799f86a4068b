#include "IO/digital_io_manager/digital_io_manager.h"

#include <algorithm>

#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/os/threads.hpp>

#include "safety/hand_off.h"
#include "safety/operator_stops.h"
#include "util/bit_range.h"
#include "util/helper/input_samples.h"
#include "util/helper/peer_binding.h"

using util::bits::LatchEdges;
using util::bits::PackRange;
using util::bits::TakeChange;
using util::bits::TakeFlag;
using util::bits::UnpackRange;
using util::bits::ValidRange;

namespace {

constexpr int kPriorityBelowHighest = 6;
constexpr unsigned kFirstCpu = 1;
constexpr int kFirstSignalsOfExtraBoards = 64;  // control-box words before the boards

enum RobotState { kMotorOff = 1, kMotorOn = 2, kGuardStop = 3, kEStop = 4, kFault = 5 };
constexpr int kManualMode = 0;
constexpr const char* kStoppedByControllerCode = "10091";  // a stop whose cause has no alarm of its own

int ImageSize(int boards, int per_board) {
  return std::max(0, (boards - 1) * per_board + kFirstSignalsOfExtraBoards);
}

}  // namespace

constexpr int DigitalManager::kEnableSignals[2];
constexpr int DigitalManager::kStopSignals[2];

DigitalManager::DigitalManager(const std::string& name, boost::shared_ptr<IOConfigPara> config, double period,
                               AlarmManager* alarms)
    : RTT::TaskContext(name),
      m_DO_port("DO_port"),
      m_DI_port("DI_port", util::helper::InputSamplesPolicy()),
      m_period(period),
      m_io_config(config),
      m_di_num(config ? ImageSize(config->di_board_num, config->di_num_per_board) : kFirstSignalsOfExtraBoards),
      m_do_num(config ? ImageSize(config->do_board_num, config->do_num_per_board) : kFirstSignalsOfExtraBoards),
      m_di_state(m_di_num, false),
      m_do_state(m_do_num, false),
      m_di_level(m_di_num, false),
      m_di_rising_edge(m_di_num, false),
      m_di_falling_edge(m_di_num, false),
      m_splc_enable(config && config->safe_plc_enable != 0),
      m_alarms(alarms != nullptr ? alarms : AlarmManager::Instance()),
      m_cycle_log("digital_log", name, m_alarms),
      m_di_sample(m_di_num, false),
      m_do_sample(m_do_num, false) {
  addAttribute("bat_low_alarm", m_bat_low_alarm);
  m_DO_port.setDataSample(m_do_sample);
  addPort("DO_port", m_DO_port).doc("set DO output port");
  addPort("DI_port", m_DI_port).doc("update DI port");
  addOperation("EmergencyStopRestRespone", &DigitalManager::EmergencyStopResetRespone, this, RTT::ClientThread);
  addOperation("GetDIValue", &DigitalManager::GetDigitInputState, this, RTT::ClientThread);
  addOperation("SetDOValue", &DigitalManager::SetDigitOutputState, this, RTT::ClientThread);
  addOperation("IsDigitalInputTrigged", &DigitalManager::StealingInputTrigger, this, RTT::ClientThread);
  addOperation("IsDigitalInputChanged", &DigitalManager::isDigitInputChanged, this, RTT::ClientThread);
  addOperation("GetDOValue", &DigitalManager::GetDigitOutputState, this, RTT::ClientThread);
  LOG(INFO) << "DigitalManager Create with Safe PLC[" << (m_splc_enable ? "Enable" : "Disable") << "]";
}

DigitalManager::~DigitalManager() {
  stop();
  if (getActivity() != nullptr) getActivity()->stop();
  safety::HandOff::Instance().WaitCarried(safety::HandOff::kCarryLimit);  // what it handed on uses it
}

// ---------------------------------------------------------------- configuration

bool DigitalManager::HasZeroForceController() const {
  const int type = m_mech_type.get();
  return type < 9 || type > 12;
}

bool DigitalManager::configureHook() {
  safety::HandOff::Instance();  // its thread is made here, not in the cycle
  RTT::TaskContext* hardware = getPeer("HardwareComponent");
  if (!util::helper::ConnectToPeerPort(m_DO_port, hardware, "DO_port")) {
    LOG(ERROR) << "m_DO_port.connected is wrong";
    return false;
  }
  if (!util::helper::ConnectToPeerPort(m_DI_port, hardware, "DI_port")) {
    LOG(ERROR) << "m_DI_port.connected is wrong";
    return false;
  }
  if (!BindPeers()) return false;
  setActivity(new RTT::Activity(ORO_SCHED_RT, RTT::os::HighestPriority - kPriorityBelowHighest, m_period, kFirstCpu,
                                nullptr, "DigitalIOThread"));
  return true;
}

bool DigitalManager::BindPeers() {
  using util::helper::BindAttribute;
  using util::helper::BindOperation;
  RTT::TaskContext* hardware = getPeer("HardwareComponent");
  RTT::TaskContext* motion_task = getPeer("MotionTask");
  RTT::TaskContext* tasks = util::helper::PeerOfPeer(this, "MotionTask", "TaskManager");
  RTT::TaskContext* controller = getPeer("RobotController");
  if (!(BindOperation(m_motor_on_caller, hardware, "MotorOn", "m_motor_on_caller") &&
        BindOperation(m_wait_motor_on_caller, hardware, "WaitForMotorOn", "m_wait_motor_on_caller") &&
        BindOperation(m_motor_off_caller, hardware, "MotorOff", "m_motor_off_caller") &&
        BindOperation(m_command_motor_off_caller, hardware, "CommandMotorOff", "m_command_motor_off_caller") &&
        BindOperation(m_is_motor_on_caller, hardware, "IsMotorOn", "m_is_motor_on_caller") &&
        BindOperation(m_prog_stop_caller, tasks, "ProgramStop", "m_prog_stop_caller") &&
        BindOperation(m_mu_busy_caller, motion_task, "MUBusy", "m_mu_busy_caller") &&
        util::helper::BindAttributeOrLog(m_mech_type, controller, "mechType", "mechType is not ready"))) {
    return false;
  }
  if (HasZeroForceController()) {
    LOG(WARNING) << "digital_io_manager::ZeroForceController";
    if (!BindOperation(m_recover_position_control_mode, getPeer("ZeroForceController"),
                       "RecoverPositionControlMode", "m_recover_position_control_mode")) {
      return false;
    }
  }
  if (!BindAttribute(m_active_robot_name, controller, "active_robot_name", "m_active_robot_name")) return false;
  return BindAttribute(m_rob_state, util::helper::OwnOrControllerPeer(this, m_active_robot_name.get()),
                       "robot_state", "m_rob_state") &&
         BindAttribute(m_control_mode, tasks, "control_mode", "m_control_mode") &&
         BindAttribute(m_simu_mode, controller, "simu_mode", "m_simu_mode");
}

// ---------------------------------------------------------------- range operations

int DigitalManager::GetDigitInputState(int first, int last) {
  std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
  return ValidRange(first, last, m_di_num) ? PackRange(m_di_state, first, last) : -1;
}

int DigitalManager::GetDigitOutputState(int first, int last) {
  std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
  return ValidRange(first, last, m_do_num) ? PackRange(m_do_state, first, last) : -1;
}

bool DigitalManager::SetDigitOutputState(int value, int first, int last) {
  std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
  if (!ValidRange(first, last, m_do_num)) return false;
  UnpackRange(m_do_state, value, first, last);
  return true;
}

bool DigitalManager::StealingInputTrigger(int index) {
  std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
  return index >= 0 && index < m_di_num && TakeFlag(m_di_rising_edge, index);
}

bool DigitalManager::isDigitInputChanged(int index) {
  std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
  if (index < 0 || index >= m_di_num) return false;
  return TakeChange(m_di_rising_edge, m_di_falling_edge, index);
}

bool DigitalManager::EmergencyStopResetRespone() {
  if (m_splc_enable) return true;
  if (m_rob_state.get() == kFault) {
    LOG(WARNING) << "Emergency stop reset refused: the robot is in its fault state";
    return false;
  }
  const bool stops_closed = InputBit(kStopSignals[0]) && InputBit(kStopSignals[1]);
  m_rob_state.set(stops_closed ? kMotorOff : kGuardStop);
  std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
  if (kEStopSignal < m_di_num) m_di_state[kEStopSignal] = true;
  return true;
}

bool DigitalManager::InputBit(int index) {
  std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
  return index < m_di_num && m_di_state[index];
}

// ---------------------------------------------------------------- the cycle

void DigitalManager::updateHook() {
  if (m_DO_port.connected() && m_DI_port.connected()) UpdateExecuter();
}

void DigitalManager::UpdateExecuter() {
  if (!m_splc_enable) DisposeMotorState();
  // The edges of every sample since the last cycle; the inner safety inputs on the newest.
  m_new_input = util::helper::TakeEverySample(m_DI_port, m_di_sample, [this] { JudgeRisingEdgeTrigger(); });
  if (m_new_input && !m_splc_enable) DisposeInnerDISignal();
  DisposeDOSignal();
  m_pre_rob_state = m_rob_state.get();
}

void DigitalManager::DisposeMotorState() {
  const int mode = m_control_mode.get();
  // The first cycle sees no change of the mode (it may come late, after a motors-on).
  if (m_pre_control_mode != kModeUnseen && mode != m_pre_control_mode && m_rob_state.get() == kMotorOn) {
    // Only motors that were on in the previous cycle were on when the mode changed. A cycle
    // that comes late (its thread starved of the CPU) can find motors switched on since, in
    // the new mode: they stay on, and the program they run goes on.
    if (m_pre_rob_state != kMotorOn) {
      m_cycle_log.Line(CycleLine::kInfo) << "Control mode changed (" << m_pre_control_mode << " -> " << mode
                                         << ") before the motors came on: they stay on";
    } else {
      m_cycle_log.Line(CycleLine::kInfo) << "Control mode changed (" << m_pre_control_mode << " -> " << mode
                                         << "): motor off";
      m_command_motor_off_caller();
      m_rob_state.set(kMotorOff);
      if (m_pre_control_mode == kManualMode && HasZeroForceController() && m_recover_position_control_mode.ready()) {
        // Sent from the hand-off: sending allocates the operation's message.
        const auto recover = [this] { m_recover_position_control_mode.send(); };
        if (!safety::HandOff::Instance().Hand(recover)) recover();
      }
    }
  }
  m_pre_control_mode = mode;
}

void DigitalManager::JudgeRisingEdgeTrigger() {
  std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
  const size_t common = std::min(m_di_sample.size(), m_di_state.size());
  for (size_t i = 0; i < common; ++i) m_di_state[i] = m_di_sample[i];
  // Edges are held until an operation takes them: a system input's pulse that ends while
  // its reader holds back (a sequence under way) still acts afterwards.
  for (int i = 0; i < m_di_num; ++i) {
    LatchEdges(m_di_level[i], m_di_state[i], m_di_rising_edge, m_di_falling_edge, i);
    m_di_level[i] = m_di_state[i];
  }
}

void DigitalManager::DisposeInnerDISignal() {
  bool estop_closed, stops_closed, enable_pressed, enable_rose;
  {
    std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
    if (m_di_num <= kStopSignals[1]) return;  // no control-box inputs in this image
    estop_closed = m_di_state[kEStopSignal];
    stops_closed = m_di_state[kStopSignals[0]] && m_di_state[kStopSignals[1]];
    enable_pressed = m_di_state[kEnableSignals[0]] && m_di_state[kEnableSignals[1]];
    // A channel's latch counts only while the channel is still closed: one that rose and
    // dropped again must rise anew.
    enable_rose = enable_pressed && m_di_rising_edge[kEnableSignals[0]] && m_di_rising_edge[kEnableSignals[1]];
  }
  // An open circuit is acted on once per opening. Outside the fault state the robot state
  // shows that it was (4, or 3 for a stop circuit): a state written since (an emergency-stop
  // reset while the circuit is still open) trips it again. The fault state holds against
  // every write, so there only the latches tell, and the opening is acted on at once: the
  // unit may stay busy for good there, since nothing steps its planner any more.
  int state = m_rob_state.get();
  const bool fault = state == kFault;
  if (estop_closed || (!fault && state != kEStop)) m_estop_taken = false;
  if (stops_closed || (!fault && state != kGuardStop && state != kEStop)) m_stops_taken = false;
  // Emergency stop: the programs stop first; the power goes once the unit is idle. While
  // an opening is acted on, a motors-on taken meanwhile comes after it.
  if (!estop_closed && !m_estop_taken) {
    HandProgramStop();
    if (fault || !m_mu_busy_caller()) {
      const safety::OperatorStops::Stopping stopping;
      m_command_motor_off_caller();
      if (!fault) m_rob_state.set(kEStop);
      m_cycle_log.Alarm("13013", ALARM_SOURCE_SAFETY_INPUTS, ALARM_LEVEL_ERROR);
      m_estop_taken = true;
      m_stops_taken = !stops_closed;  // the emergency stop covers the stop circuits
    }
  }
  if (!stops_closed && !m_stops_taken) {
    HandProgramStop();
    if (fault || !m_mu_busy_caller()) {
      const safety::OperatorStops::Stopping stopping;
      m_command_motor_off_caller();
      if (!fault) m_rob_state.set(kGuardStop);
      m_cycle_log.Line(CycleLine::kWarning) << "Stop circuit open: programs stopped, motor off";
      m_cycle_log.Alarm(kStoppedByControllerCode, ALARM_SOURCE_SAFETY_INPUTS, ALARM_LEVEL_MINOR, "stop circuit open");
      m_stops_taken = true;
    }
  }
  state = m_rob_state.get();
  if (estop_closed && state == kEStop) {
    if (stops_closed) {
      std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
      m_di_rising_edge[kEnableSignals[0]] = false;
      m_di_rising_edge[kEnableSignals[1]] = false;
      enable_rose = false;
    }
    m_rob_state.set(stops_closed ? kMotorOff : kGuardStop);
  }
  if (stops_closed && m_rob_state.get() == kGuardStop) m_rob_state.set(kMotorOff);
  if (m_control_mode.get() != kManualMode) return;
  if (enable_rose && m_rob_state.get() == kMotorOff) {
    // The drives take some cycles to come on: the motors-on is handed on with its ticket, in
    // the order of the operator's stops, and this cycle reads the inputs meanwhile. One at a
    // time: a press while one is under way, or that the hand-off cannot take, is taken again
    // in a later cycle while the device is held.
    if (!m_motor_on_handed.exchange(true) && !HandMotorOn()) m_motor_on_handed = false;
    return;
  }
  // The device let go while the motors come on: a stop, which ends that motors-on.
  if (!enable_pressed && m_motor_on_handed.load()) safety::OperatorStops::Count();
  if (!enable_pressed && m_rob_state.get() == kMotorOn) {
    if (m_mu_busy_caller()) {
      if (!m_stop_issued) {
        HandProgramStop();
        m_stop_issued = true;
      }
      return;
    }
    m_command_motor_off_caller();
    m_rob_state.set(kMotorOff);
    m_stop_issued = false;
  }
}

bool DigitalManager::HandMotorOn() {
  using safety::OperatorStops;
  const OperatorStops::Ticket ticket = OperatorStops::Take();
  return safety::HandOff::Instance().Hand([this, ticket] {
    OperatorStops::Run(
        ticket,
        [this] {
          m_motor_on_caller();
          m_rob_state.set(m_is_motor_on_caller() || m_simu_mode.get() ? kMotorOn : kMotorOff);
          return true;
        },
        [this] {
          m_motor_off_caller();
          if (m_rob_state.get() == kMotorOn) m_rob_state.set(kMotorOff);
        });
    m_motor_on_handed = false;
  });
}

void DigitalManager::HandProgramStop() {
  // One at a time: while one is carried out, a cycle that would stop the programs again
  // counts its stop only.
  if (m_program_stop_handed.exchange(true)) {
    safety::OperatorStops::Count();
    return;
  }
  safety::HandOff::Instance().HandStop([this] {
    m_prog_stop_caller();
    m_program_stop_handed = false;
  });
}

void DigitalManager::DisposeDOSignal() {
  {
    std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
    for (int i = 0; i < m_do_num; ++i) m_do_sample[i] = m_do_state[i];
  }
  m_DO_port.write(m_do_sample);
}
