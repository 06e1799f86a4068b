// The safety PLC manager's evaluation of the input word and the motor power logic.
#include <chrono>
#include <cstdint>
#include <optional>

#include <glog/logging.h>
#include <rtt/os/Scheduling.hpp>

#include "safety/safety_plc_manager.h"

#include "safety/hand_off.h"
#include "safety/operator_stops.h"
#include "util/bit_range.h"

namespace {

enum RobotState { kMotorOff = 1, kMotorOn = 2, kGuardStop = 3, kEStop = 4 };
enum ControlMode { kManualMode = 0, kAutoMode = 1, kWaitMode = 2 };
enum StopSelector { kNoStop, kStop0, kStop1 };

enum InputBit {
  kModeKeyAuto = 0,
  kStoConnected = 1,
  kEStopClosed = 2,
  kGuardClosed = 3,
  kStop0Closed = 4,
  kStop1Closed = 5,
  kEnableSwitch = 8,
  kSoftShutdown = 21,
  kHotPlug = 22,
};

constexpr const char* kStoppedByControllerCode = "10091";  // a stop whose cause has no alarm of its own
constexpr int kEStopDebounceCycles = 20;  // an open circuit counts after more cycles than this
constexpr auto kShutdownPause = std::chrono::milliseconds(20);

constexpr unsigned short kNotifySystemState = 8;
constexpr unsigned short kSystemStateControlMode = 4;
constexpr unsigned short kNotifyClearAlarm = 124;
constexpr unsigned short kNotifySoftShutdown = 303;
constexpr unsigned short kNotifyHotPlug = 310;

}  // namespace

void SafetyPLCManager::JudgeRisingEdgeTrigger() {
  for (int i = 0; i < kWordBits; ++i) {
    util::bits::FollowEdge(m_di_level[i], m_safety_di[i], m_di_rising_edge, i);
    m_di_level[i] = m_safety_di[i];
  }
  // The enabling switch counts while held with both stop inputs closed; one trigger per
  // press, after m_enable_hold_cycles + 1 cycles.
  if (m_di_rising_edge[kEnableSwitch] && m_safety_di[kStop0Closed] && m_safety_di[kStop1Closed]) {
    if (++m_enable_hold_count > m_enable_hold_cycles) {
      m_di_rising_edge[kEnableSwitch] = false;
      m_enable_motor_on_trigger = true;
    }
  } else {
    m_enable_hold_count = 0;
    m_enable_motor_on_trigger = false;
  }
}

bool SafetyPLCManager::DragReplayRunning() {
  return IsDragReplayType(m_mech_type.get()) && m_is_running_drag_replay_time_based.ready() &&
         m_is_running_drag_replay_time_based();
}

void SafetyPLCManager::Stop0() {
  safety::OperatorStops::Count();
  m_stop_collision();
  if (DragReplayRunning()) {
    if (m_time_based_estop_replay.ready()) m_time_based_estop_replay();
  } else if (m_mu_busy_caller()) {
    HandProgramEStop();
  }
  if (IsMotorOn()) CutPower();
}

void SafetyPLCManager::Stop1() {
  safety::OperatorStops::Count();
  m_stop_collision();
  if (DragReplayRunning()) {
    if (m_time_based_stop_replay.ready()) m_time_based_stop_replay();
    return;
  }
  if (m_move_line_num.get() <= 0) {
    if (m_mu_busy_caller()) HandProgramEStop();
    if (IsMotorOn()) CutPower();
    return;
  }
  // Motion lines held: a controlled stop first, the power once the unit is idle. The
  // program stop waits for program execution: it is handed on, and the cycle looks again.
  if (m_mu_busy_caller()) {
    if (!m_stop1_pending) {
      m_cycle_log.Line(CycleLine::kInfo) << "Stop1 trigger, Will stop all program..";
      HandProgramStop();
      m_stop1_pending = true;
    }
    return;
  }
  if (IsMotorOn()) CutPower();
  m_stop1_pending = false;
}

void SafetyPLCManager::HandProgramStop() {
  safety::HandOff::Instance().HandStop([this] { m_prog_stop_caller(); });
}

void SafetyPLCManager::HandProgramEStop() {
  if (m_program_estop_handed.exchange(true)) return;
  safety::HandOff::Instance().HandStop([this] {
    m_prog_estop_caller();
    m_program_estop_handed = false;
  });
}

void SafetyPLCManager::HandJogStop() {
  safety::HandOff::Instance().HandStop([this] { m_jog_stop_caller(); });
}

bool SafetyPLCManager::HandManualMotorOn() {
  const safety::OperatorStops::Ticket ticket = safety::OperatorStops::Take();
  const bool handed = safety::HandOff::Instance().Hand([this, ticket] {
    SwitchMotorsOn(ticket);
    m_manual_motor_on = false;
  });
  if (!handed) m_manual_motor_on = false;
  return handed;
}

void SafetyPLCManager::SoftShutdown() {
  if (m_mu_busy_caller()) HandProgramStop();
  if (m_shutdown_running.exchange(true)) {
    m_cycle_log.Line(CycleLine::kWarning) << "soft shutdown already under way";
    return;
  }
  // Its thread is made, and an earlier one that ended joined, on the hand-off, not in the cycle.
  const auto start = [this] {
    if (m_shutdown_thread.joinable()) m_shutdown_thread.join();
    m_shutdown_thread = std::thread([this] {
      // Started from a real-time thread it would be one, and so would the command it runs.
      RTT::os::BecomeOrdinaryThread();
      std::this_thread::sleep_for(kShutdownPause);
      Alarm("10084", ALARM_SOURCE_SAFETY, ALARM_LEVEL_NOTICE);
      NotifyAtOnce(kNotifySoftShutdown, 0);
      std::this_thread::sleep_for(kShutdownPause);
      m_command_runner(kShutdownCommand);
      m_shutdown_running = false;
    });
  };
  if (!safety::HandOff::Instance().Hand(start)) start();
}

void SafetyPLCManager::DisposeSafetyInput() {
  if (m_DI_port.read(m_di_sample, true) == RTT::NoData) return;
  {
    std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
    for (int i = 0; i < kWordBits; ++i) m_safety_di[i] = i < static_cast<int>(m_di_sample.size()) && m_di_sample[i];
  }
  CheckQTN4MiniBoardListStatus();

  const bool servo_ok = m_is_servo_cmd_ok_caller();
  StopSelector selector = kNoStop;
  if (!servo_ok) selector = m_control_mode.get() == kAutoMode ? kStop1 : kStop0;

  JudgeRisingEdgeTrigger();

  // Mode key (a MURO2 pendant switches the mode itself).
  if (m_tp_enable && !m_is_muro2) {
    if (m_control_mode.get() == kManualMode && Input(kModeKeyAuto)) {
      m_cycle_log.Line(CycleLine::kInfo) << "Mode switch, manual -> auto";
      safety::OperatorStops::Count();  // what was asked in the other mode stays undone
      m_control_mode.set(kWaitMode);
      if (m_rob_state.get() == kMotorOn) m_rob_state.set(kMotorOff);
      const int32_t mode = kWaitMode;
      Notify(kNotifySystemState, kSystemStateControlMode, &mode, sizeof(mode));
    }
    const int mode_now = m_control_mode.get();
    if ((mode_now == kAutoMode || mode_now == kWaitMode) && !Input(kModeKeyAuto)) {
      m_cycle_log.Line(CycleLine::kInfo) << "Mode switch, auto -> manual";
      safety::OperatorStops::Count();
      m_control_mode.set(kManualMode);
      if (m_rob_state.get() == kMotorOn) m_rob_state.set(kMotorOff);
      const int32_t mode = kManualMode;
      Notify(kNotifySystemState, kSystemStateControlMode, &mode, sizeof(mode));
    }
  }

  m_sto_state = Input(kStoConnected);

  // Emergency stop, debounced.
  if (Input(kEStopClosed)) {
    m_estop_open_cycles = 0;
  } else if (++m_estop_open_cycles > kEStopDebounceCycles && m_rob_state.get() != kEStop) {
    m_estop_open_cycles = 0;
    safety::OperatorStops::Count();
    m_rob_state.set(kEStop);
    CycleAlarm("13013", ALARM_SOURCE_SAFETY_INPUTS, ALARM_LEVEL_ERROR);
  }

  // Safety guard, outside manual mode.
  const int mode = m_control_mode.get();
  const bool guarded_mode = mode == kAutoMode || mode == kWaitMode;
  if (guarded_mode && !Input(kGuardClosed) && m_rob_state.get() != kGuardStop && m_rob_state.get() != kEStop) {
    m_cycle_log.Line(CycleLine::kWarning) << "Safety guard open...";
    safety::OperatorStops::Count();
    m_rob_state.set(kGuardStop);
    CycleAlarm("13014", ALARM_SOURCE_SAFETY_INPUTS, ALARM_LEVEL_ERROR);
  }
  if (Input(kEStopClosed) && m_rob_state.get() == kEStop) {
    ClearEmgergencyAlarm(EMERGENCY_STOP);
    if (mode != kManualMode && !Input(kGuardClosed)) {
      m_rob_state.set(kGuardStop);
      CycleAlarm("13014", ALARM_SOURCE_SAFETY_INPUTS, ALARM_LEVEL_ERROR);
    } else {
      m_rob_state.set(kMotorOff);
    }
  }
  if (Input(kGuardClosed) && m_rob_state.get() == kGuardStop) {
    ClearEmgergencyAlarm(SAFETY_GUARD);
    m_rob_state.set(kMotorOff);
  }

  m_stops_acting = false;
  if (!Input(kStop0Closed) || selector == kStop0) {
    Stop0();
    m_stops_acting = true;
  }
  if (!Input(kStop1Closed) || selector == kStop1) {
    Stop1();
    m_stops_acting = true;
  } else {
    m_stop1_pending = false;
  }
  TellStopCircuitOpening(kStop0Closed, m_stop0_told, "stop 0 circuit open");
  TellStopCircuitOpening(kStop1Closed, m_stop1_told, "stop 1 circuit open");

  // Logged when it begins, not in every cycle while it lasts (the alarm's repeats within
  // its window are dropped where they are raised).
  // A repeat waits until the last one is out: a log thread held off its CPU fills no ring.
  if (!servo_ok) {
    if (!m_servo_cmd_illegal_told) m_cycle_log.Line(CycleLine::kError) << "receive servo command is illegal!";
    if (m_cycle_log.Out(m_servo_cmd_illegal_posted)) {
      m_servo_cmd_illegal_posted = CycleAlarm("50051", ALARM_SOURCE_ROBOT, ALARM_LEVEL_ERROR);
    }
  }
  m_servo_cmd_illegal_told = !servo_ok;

  if (Input(kSoftShutdown)) {
    if (!m_soft_shutdown_done) {
      m_cycle_log.Line(CycleLine::kWarning) << "触发软关机逻辑";
      m_cycle_log.Line(CycleLine::kWarning) << "触发软关机逻辑,将进行软关机";
      m_soft_shutdown_done = true;
      SoftShutdown();
    }
  } else {
    m_soft_shutdown_done = false;
  }

  if (!m_pre_safety_di[kHotPlug] && Input(kHotPlug)) {
    m_cycle_log.Line(CycleLine::kWarning) << "按下硬件按钮的热插拔逻辑";
    CycleAlarm("13055", ALARM_SOURCE_DRIVE, ALARM_LEVEL_ERROR);
    Notify(kNotifyHotPlug, 0);
  }

  // Enabling switch, manual mode.
  if (m_tp_enable && m_control_mode.get() == kManualMode) {
    if (m_rob_state.get() == kMotorOff && m_enable_motor_on_trigger && m_sto_state) {
      m_cycle_log.Line(CycleLine::kInfo) << "Manual mode motor on...";
      // The drives take some cycles to come on, and this cycle reads the safety inputs
      // meanwhile: the motors-on is handed on with its ticket, in the order of the
      // operator's stops. One at a time: a press while one is under way is taken again once
      // it has ended, while the switch is held.
      const bool handed = !m_manual_motor_on.exchange(true) && HandManualMotorOn();
      m_enable_motor_on_trigger = false;
      if (!handed && Input(kEnableSwitch)) m_di_rising_edge[kEnableSwitch] = true;
    }
    // The switch let go while the motors come on: a stop, which ends that motors-on.
    if (!Input(kEnableSwitch) && m_manual_motor_on.load()) safety::OperatorStops::Count();
    if (!Input(kEnableSwitch) && m_rob_state.get() == kMotorOn) {
      m_cycle_log.Line(CycleLine::kInfo) << "Manual mode, release enable button, motor off...";
      CutPower();
      HandJogStop();
      m_rob_state.set(kMotorOff);
    }
  }
  UpdateSafetyDISignalPreCorrect();
}

void SafetyPLCManager::UpdateSafetyDISignalPreCorrect() { m_pre_safety_di = m_safety_di; }

void SafetyPLCManager::TellStopCircuitOpening(int bit, bool& told, const char* what) {
  if (Input(bit)) {
    told = false;
    return;
  }
  if (told) return;
  told = true;
  m_cycle_log.Line(CycleLine::kWarning) << "Safety input: " << what << ", programs stopped, motor off";
  CycleAlarm(kStoppedByControllerCode, ALARM_SOURCE_SAFETY_INPUTS, ALARM_LEVEL_MINOR, what);
}

void SafetyPLCManager::DisposeMotorState() {
  if (!IsMotorOn() && m_rob_state.get() == kMotorOn) {
    // Drives that a motors-off or stop under way switched off, an operator's or a
    // sequence's own (on any thread): what follows is part of it (a motors-on taken after
    // that stop is not cancelled by it); drives that lost power on their own are a stop of
    // their own, and say so (a stop of this cycle has said why). A motors-off that ended
    // between the two looks has set the robot state: nothing is left to do.
    const bool operator_stop = safety::OperatorStops::Acting();
    if (m_rob_state.get() != kMotorOn) return;
    if (operator_stop) {
      m_cycle_log.Line(CycleLine::kInfo) << "The drives are off with a motors-off or stop under way: it is completed";
    } else {
      m_cycle_log.Line(CycleLine::kInfo) << "The actual motor is not powered, will process motor off..";
      if (!m_stops_acting) {
        CycleAlarm(kStoppedByControllerCode, ALARM_SOURCE_DRIVE, ALARM_LEVEL_MINOR, "drives not powered");
      }
    }
    std::optional<safety::OperatorStops::Own> part_of_the_stop;
    if (operator_stop) part_of_the_stop.emplace();
    m_stop_collision();
    HandJogStop();
    if (m_get_prog_state_caller() <= 1) HandProgramEStop();
    CutPower();
    m_rob_state.set(kMotorOff);
  }
  const int state = m_rob_state.get();
  if (IsMotorOn() && state != kGuardStop && state != kEStop) m_rob_state.set(kMotorOn);
}

bool SafetyPLCManager::MotorOnResponse() { return SwitchMotorsOn(safety::OperatorStops::Take()); }

// The motor-on sequence in the order of the operator's stops: a motors-off or stop counted
// since `ticket` leaves the motors off (off again where they came on meanwhile).
bool SafetyPLCManager::SwitchMotorsOn(uint64_t ticket) {
  return safety::OperatorStops::Run(
      ticket, [this] { return MotorOnSteps(); }, [this] { MotorsOffAgain(); });
}

void SafetyPLCManager::MotorsOffAgain() {
  LOG(WARNING) << "A motors-off or stop came while the motors came on, motor off..";
  m_motor_off_caller();
  // An emergency or guard stop keeps its state.
  if (m_rob_state.get() == kMotorOn) m_rob_state.set(kMotorOff);
}

bool SafetyPLCManager::MotorOnSteps() {
  if (is_switching_mode.get()) {
    LOG(ERROR) << "the robot is switching operation mode, not allow to motor on";
    return false;
  }
  const int state = m_rob_state.get();
  if (state == kEStop || state == kGuardStop) {
    LOG(ERROR) << "the robot is in its " << (state == kEStop ? "emergency" : "guard") << " stop, not allow to motor on";
    return false;
  }
  // The simulated drives always report power: there the robot state tells whether the
  // motors were switched on.
  if (Simulation() ? m_rob_state.get() == kMotorOn : IsMotorOn()) {
    LOG(ERROR) << "the robot is already motor on, not allow to motor on";
    return false;
  }
  const int cleared = m_clear_alarm_caller();
  if (cleared != 0) {
    LOG(ERROR) << "clear alaram failed, err[" << cleared << "]";
    return false;
  }
  const int on = m_motor_on_caller();
  if (on != 0) {
    LOG(ERROR) << "motor on failed, err[" << on << "]";
  } else {
    m_wait_motor_on_caller();
  }
  safety::OperatorStops::HoldMidWay("motors-on");
  // The simulated drives report power whatever was asked: there the motor-on's own answer
  // tells, so that a refused motor-on is not taken for one that worked.
  if (Simulation() ? on == 0 : IsMotorOn()) {
    LOG(INFO) << "Motor on success";
    m_rob_state.set(kMotorOn);
    return true;
  }
  LOG(WARNING) << "Motor on not real work, will motor off...";
  m_motor_off_caller();
  m_rob_state.set(kMotorOff);
  return false;
}

bool SafetyPLCManager::AutoModeMotorOnResponse() {
  // In simulation there is no board to report the torque path (the controller does not
  // start this cycle there), so the check is left out, as the pendant's motor-on does.
  if (!m_sto_state && !Simulation()) return false;
  return MotorOnResponse();
}

bool SafetyPLCManager::SequenceMotorOnResponse(uint64_t ticket) {
  LOG(INFO) << "Motor on for a sequence";
  if (!m_sto_state && !Simulation()) return false;
  return SwitchMotorsOn(ticket);
}

bool SafetyPLCManager::MotorOffResponse() {
  if (!m_motor_off_caller.ready()) return false;  // not configured: nothing was switched
  const int result = m_motor_off_caller();
  if (result != 0) {
    LOG(ERROR) << "motor off failed, err[" << result << "]";
    return false;
  }
  m_rob_state.set(kMotorOff);
  return true;
}
