/*
 * Turns alarm records, device and drive states and cycle-watch events into one current error,
 * program stops and state messages to the peers. The periodic hook works through three monitors in
 * a fixed order, while the operations run in their callers' threads and cycle events arrive on the
 * watch's reporting thread. The members of the current error are therefore read and written under
 * m_error_mutex. configureHook has to succeed before the hooks run, since it binds every caller
 * and attribute they use. Once a fault is held, the current error can be neither replaced nor
 * cleared through these methods.
 */
#include "alarm/system_monitor.h"

#include <cstdio>

#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/os/threads.hpp>

#include "database/logic/servo_error_code_manager.h"
#include "network/robot_server.h"
#include "safety/operator_stops.h"
#include "util/helper/peer_binding.h"

using util::helper::BindAttribute;
using util::helper::BindOperation;

namespace {

constexpr const char* kEtherCatDownCode = "38016";
constexpr const char* kUnknownDriveAlarmCode = "13015";  // a drive fault that no code names
constexpr const char* kStarvedCycleCode = "10090";      // a real-time activity got no step beyond its bound
// Raised with minor level from MonitorSystemState only; StopTheRobot suppresses it, because the
// starved activity's own alarm already gives the reason.
constexpr const char* kStoppedByControllerCode = "10091";  // a stop whose cause has no alarm of its own
constexpr const char* kProcessHeldCode = "10092";  // the whole process held beyond an activity's bound
// Robot types without a zero-force controller.
constexpr int kFirstTypeWithoutZeroForce = 9;
// Both ends belong to the range: types 9 to 12 have no such controller, 8 and 13 do.
constexpr int kLastTypeWithoutZeroForce = 12;
// Valid ClearAlarm kinds (alarm sources).
constexpr int kFirstClearKind = 1;
constexpr int kLastClearKind = 26;

double Milliseconds(double seconds) { return seconds * 1e3; }

// Appends the value as four bytes, lowest first, whatever the byte order of the machine: 258
// (0x00000102) gives 02 01 00 00. The cast to unsigned makes the right shift well defined for
// negative values too, so -1 gives four bytes of ff.
void AppendInt32(std::string& out, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

}  // namespace

// A null `alarms` selects the shared AlarmManager instance. The component does not delete the
// manager it is given, so that one must outlive it.
SystemMonitor::SystemMonitor(const std::string& name, double period, AlarmManager* alarms)
    : RTT::TaskContext(name), m_alarms(alarms != nullptr ? alarms : AlarmManager::Instance()), m_period(period) {
  // ClientThread makes each operation run in the thread of whoever calls it, possibly in the
  // middle of an updateHook. That is why the operations lock m_error_mutex themselves.
  addOperation("ClearAlarm", &SystemMonitor::ClearAlarm, this, RTT::ClientThread).doc("Clear System Monitor Alarm");
  addOperation("GetAlarmRecord", &SystemMonitor::GetAlarmRecord, this, RTT::ClientThread).doc("GetAlarmRecord");
  addOperation("HasErrorLevelAlarm", &SystemMonitor::HasErrorLevelAlarm, this, RTT::ClientThread)
      .doc("HasErrorLevelAlarm");
  addOperation("ExistDupErrorAlarm", &SystemMonitor::ExistDupErrorAlarm, this, RTT::ClientThread)
      .doc("ExistDupErrorAlarm");
  addOperation("HoldFaultAlarm", &SystemMonitor::HoldFaultAlarm, this, RTT::ClientThread)
      .doc("The alarm of the fault state: the current error until a restart");
  addAttribute("dev_sys_alarm", m_dev_sys_alarm);
  addAttribute("robot_running_state", m_prog_state);
  // Only built here: the watching thread starts with WatchCycles(true). The handler captures
  // `this`, which ties the watch's lifetime to the component's.
  m_cycle_watch.reset(new CycleWatch([this](const CycleWatch::Event& event) { CycleWatchEvent(event); }));
}

SystemMonitor::~SystemMonitor() {
  m_cycle_watch.reset();  // its reporting thread calls into this component
  // The hooks end first and then the thread that runs them, so no updateHook is left working on
  // members that are being destroyed.
  stop();
  if (getActivity() != nullptr) getActivity()->stop();
}

// Reads m_mech_type, so it may be called only after configureHook has bound that attribute.
bool SystemMonitor::HasZeroForceController() const {
  const int type = m_mech_type.get();
  return type < kFirstTypeWithoutZeroForce || type > kLastTypeWithoutZeroForce;
}

bool SystemMonitor::configureHook() {
  RTT::TaskContext* hardware = getPeer("HardwareComponent");
  RTT::TaskContext* task_manager = getPeer("TaskManager");
  RTT::TaskContext* planner = getPeer("MotionPlanner");
  RTT::TaskContext* motion_task = getPeer("MotionTask");
  // This TaskManager is the one known to MotionTask, looked up separately from the component's own
  // peer of that name. Program state and program stops go through this one, the reset of all tasks
  // through the other.
  RTT::TaskContext* tasks = motion_task != nullptr ? motion_task->getPeer("TaskManager") : nullptr;
  RTT::TaskContext* controller = getPeer("RobotController");

  // The chain ends at the first operation that fails to bind, leaving the later callers unbound;
  // configuration is refused then, so no hook gets to use them.
  const bool operations =
      BindOperation(m_dev_operational_caller, hardware, "AllDevsOperational", "m_dev_operational_caller") &&
      BindOperation(m_restart_bus_caller, hardware, "RestartEthercatBus", "m_restart_bus_caller") &&
      BindOperation(m_hardware_send_cmd_caller, hardware, "SendCommand", "m_hardware_send_cmd_caller") &&
      BindOperation(m_dev_sys_normal_caller, hardware, "IsDevSysNormal", "m_dev_sys_normal_caller") &&
      BindOperation(m_get_alarm_list_info_caller, hardware, "GetAlarmListInfo", "m_get_alarm_list_info_caller") &&
      BindOperation(m_get_dev_sys_state_caller, hardware, "GetDevSysState", "m_get_dev_sys_state_caller") &&
      BindOperation(m_motor_off_caller, hardware, "MotorOff", "m_motor_off_caller") &&
      BindOperation(m_pet_reset_caller, task_manager, "ProgramResetForAllTasks", "m_pet_reset_caller") &&
      BindOperation(m_planner_reset_caller, planner, "ResetMove", "m_planner_reset_caller") &&
      BindOperation(m_stop_all_normal_task_caller, tasks, "StopAllNormalTasks", "m_stop_all_normal_task_caller") &&
      BindOperation(m_program_estop_caller, tasks, "ProgramEStop", "m_program_estop_caller") &&
      BindOperation(m_get_prog_state_caller, tasks, "GetProgState", "m_get_prog_state_caller") &&
      BindOperation(m_get_prog_status_cause_caller, tasks, "GetProgStatusCause", "m_get_prog_status_cause_caller");
  if (!operations) return false;

  // The order matters: the name in m_active_robot_name selects the peer that holds robot_state,
  // and m_mech_type is needed by the zero-force test below.
  if (!BindAttribute(m_active_robot_name, controller, "active_robot_name", "m_active_robot_name") ||
      !BindAttribute(m_mech_type, controller, "mechType", "m_mech_type") ||
      !BindAttribute(m_simu_mode, controller, "simu_mode", "m_simu_mode") ||
      !BindAttribute(m_rob_state, getPeer(m_active_robot_name.get()), "robot_state", "m_rob_state")) {
    return false;
  }
  if (HasZeroForceController() &&
      !BindAttribute(m_zero_force_report_flag, getPeer("ZeroForceController"), "report_alarm_flag",
                     "m_zero_force_report_flag")) {
    return false;
  }
  if (!BindAttribute(m_detect_collision_flag, planner, "detect_collision_flag", "m_detect_collision_flag")) {
    return false;
  }

  // Run at the control period: the running activity takes the new period, or a periodic
  // one replaces it.
  RTT::base::ActivityInterface* activity = getActivity();
  // setPeriod is tried only where the period differs. A missing activity, or one that refuses the
  // new period, is replaced by a periodic one with ordinary scheduling, so this monitor is not
  // itself a real-time activity.
  if (activity == nullptr || (activity->getPeriod() != m_period && !activity->setPeriod(m_period))) {
    setActivity(new RTT::Activity(ORO_SCHED_OTHER, 0, m_period, nullptr, getName()));
  }
  return true;
}

// Device state comes before system state so that a bus fault found in this cycle, which sets
// ROBOT_ERROR, is already seen when the system monitor decides on program stops and on what to
// send.
void SystemMonitor::updateHook() {
  MonitorAlarmLog();
  MonitorDeviceState();
  MonitorSystemState();
}

// Takes at most one record per cycle, so a burst of alarms is worked off over successive cycles.
// Records below error level are marked as handled without touching the current error.
void SystemMonitor::MonitorAlarmLog() {
  const boost::shared_ptr<AlarmRecord> record = m_alarms->GetFirstUnhandleAlarm();
  if (!record) return;
  // A record that is still first after being marked is not acted on twice. m_last_record shares
  // ownership, so the old record stays alive and a new one cannot turn up at the same address and
  // be mistaken for it.
  if (record != m_last_record && record->level == ALARM_LEVEL_ERROR) {
    {
      std::lock_guard<std::mutex> lock(m_error_mutex);
      // While a fault is held, later errors are still marked as handled, but they do not replace
      // the fault as the current error.
      if (!m_fault_held) SetError(record->code, record->source, record->level, record->arg);
    }
    if (record->source == ALARM_SOURCE_FORCE_CONTROL_SUPV) {
      LOG(INFO) << "Recv force control supv alarm, Will stop task and power motor off";
      m_stop_all_normal_task_caller();
      m_motor_off_caller();
    }
  }
  m_alarms->MarkFirstAlarmAsHandled();
  m_last_record = record;
}

void SystemMonitor::MonitorDeviceState() {
  // The fault state has been dealt with already. Without this return the bus alarm and the program
  // stop would be repeated in every cycle the bus stays down.
  if (m_rob_state.get() == ROBOT_ERROR) return;
  unsigned int dev_state = 0;
  m_get_dev_sys_state_caller(dev_state);
  const bool operational = m_dev_operational_caller();
  // Either sign is enough: the devices are not all operational, or the reported state says that
  // the master is not.
  if (!operational || dev_state == kDevStateMasterNotOperational) {
    m_alarms->ReportLogInfo(kEtherCatDownCode, ALARM_SOURCE_ETHERCAT, "", ALARM_LEVEL_ERROR, false);
    m_rob_state.set(ROBOT_ERROR);
    // Held at once, so the bus fault is the current error from this cycle on and ClearAlarm
    // refuses from here.
    HoldFaultAlarm(kEtherCatDownCode, ALARM_SOURCE_ETHERCAT, "");
    m_dev_sys_alarm = true;
    if (m_rob_state.get() != ROBOT_ERROR) m_restart_bus_caller();
    // The hardware ends its cycle in the fault state, and every program's motion with it:
    // the motion task's program stops, a static task's as a normal one's.
    m_program_estop_caller();
    if (m_get_prog_state_caller() == kProgRunning) m_stop_all_normal_task_caller();
    return;
  }
  // m_dev_sys_alarm works as a latch: one set of drive alarms per fault, not one per cycle.
  // ClearAlarm of the drive kind opens it again, and drives that are still not normal are then
  // reported anew.
  if (m_dev_sys_alarm || m_dev_sys_normal_caller()) return;
  std::map<std::string, std::string> drive_alarms;
  m_get_alarm_list_info_caller(drive_alarms);
  if (drive_alarms.empty()) {
    // The drives are not normal (the hardware switches them off), yet none names a code:
    // the stop still needs its alarm.
    LOG(ERROR) << "Drives not normal and no drive alarm read: the motors are off, the programs stop";
    m_alarms->ReportLogInfo(kUnknownDriveAlarmCode, ALARM_SOURCE_DRIVE, "drives not normal, no alarm code read",
                            ALARM_LEVEL_ERROR, false);
  }
  // Each entry maps an alarm code to its argument text. Low battery voltage gets a source of its
  // own, so it is shown apart from the other drive alarms. With an empty map the loop does nothing
  // and the alarm above stands alone.
  for (const auto& alarm : drive_alarms) {
    const ALARM_SOURCE source = ServoErrorCodeManager::GetInstance()->IsBatteryLowVoltage(alarm.first)
                                    ? ALARM_SOURCE_BATTERY
                                    : ALARM_SOURCE_DRIVE;
    m_alarms->ReportLogInfo(alarm.first, source, alarm.second, ALARM_LEVEL_ERROR, false);
  }
  m_dev_sys_alarm = true;
  if (m_get_prog_state_caller() == kProgRunning) m_stop_all_normal_task_caller();
}

void SystemMonitor::MonitorSystemState() {
  const int rob_state = m_rob_state.get();
  // Read once for the stop decision; the state is read again further down, after a stop may have
  // changed it.
  const bool program_running = m_get_prog_state_caller() == kProgRunning;
  if (rob_state != ROBOT_MOTOR_ON && program_running) {
    // exchange sets the flag and returns its old value in one step, because StopTheRobot sets the
    // same flag from the reporting thread. Only the first cycle of a stop finds it false and logs.
    if (!m_stop_told.exchange(true)) {
      // Told once per stop, which takes cycles while the motion comes to rest. The fault
      // state, an emergency or guard stop have raised their own alarms; motors that went off
      // (or a robot not yet up) under a running program have not.
      LOG(WARNING) << "Programs stopped: the robot state is " << RobotStateName(rob_state) << ", not MOTOR_ON";
      if (rob_state == ROBOT_MOTOR_OFF || rob_state == ROBOT_INIT) {
        m_alarms->ReportLogInfo(kStoppedByControllerCode, ALARM_SOURCE_CONTROLLER,
                                std::string("robot state ") + RobotStateName(rob_state) + " while a program ran",
                                ALARM_LEVEL_MINOR, false);
      }
    }
    // Outside the test above on purpose: the stop request is repeated each cycle until no program
    // runs, while the message is given once.
    m_stop_all_normal_task_caller();
  } else if (!program_running) {
    // Armed again only when no program runs. A return to MOTOR_ON with a program still running
    // leaves the flag as it is.
    m_stop_told = false;
  }
  if (rob_state != m_last_rob_state) {
    std::string payload;
    AppendInt32(payload, rob_state);
    // The state is remembered only when it was sent, so a failed send is tried again next cycle
    // with the state of that moment.
    if (Send(hmi::HMI_SEND_SYSTEM_STATE, hmi::kSystemStateRobot, payload)) m_last_rob_state = rob_state;
  }
  const int prog_state = m_get_prog_state_caller();
  // Published for readers of robot_running_state whether or not the message below goes out.
  m_prog_state = prog_state;
  if (prog_state == m_last_prog_state) return;
  const int cause = m_get_prog_status_cause_caller();
  std::string payload;
  AppendInt32(payload, prog_state);
  AppendInt32(payload, cause);
  if (Send(hmi::HMI_SEND_SYSTEM_STATE, hmi::kSystemStateProgram, payload)) m_last_prog_state = prog_state;
  if (prog_state == kProgRunning && cause == 1) Send(hmi::RC_NOTIFY_PP_REFRESH, 0, std::string());
}

bool SystemMonitor::Send(unsigned short id, unsigned short argument, const std::string& payload) {
  return m_alarms->Peers().SendCommand(id, argument, payload.data(), static_cast<int>(payload.size()));
}

bool SystemMonitor::ClearAlarm(int kind) {
  LOG(INFO) << "Clear alarm, Type[" << kind << "]";
  {
    std::lock_guard<std::mutex> lock(m_error_mutex);
    if (m_fault_held) {
      // The refusal comes before any reset is called, so a held fault leaves planner, programs and
      // drives untouched.
      LOG(WARNING) << "Clear alarm refused: alarm [" << m_error_code
                   << "] of the fault state stays until a restart that finds its cause removed";
      return false;
    }
  }
  // The watch counts an activity as starved before it posts the report, so a clear is refused even
  // while that report still waits to be handled.
  if (m_cycle_watch->StarvedCount() > 0) {
    LOG(WARNING) << "Clear alarm refused: a real-time activity still gets no step";
    return false;
  }
  if (kind < kFirstClearKind || kind > kLastClearKind) {
    LOG(ERROR) << "Unknown error type[" << kind << "]";
    return false;
  }
  // Only these kinds have something to reset elsewhere. The other valid kinds just drop the
  // current error below.
  switch (kind) {
    case ALARM_SOURCE_PLANNER:
    case ALARM_SOURCE_FORCE_CONTROL_SUPV:
      m_pet_reset_caller();
      m_planner_reset_caller();
      break;
    case ALARM_SOURCE_PROGRAM:
      m_pet_reset_caller();
      break;
    case ALARM_SOURCE_DRIVE:
      m_hardware_send_cmd_caller(kClearDriveAlarms);
      // Lets MonitorDeviceState look at the drives again from its next cycle.
      m_dev_sys_alarm = false;
      break;
    case ALARM_SOURCE_ZERO_FORCE:
      if (HasZeroForceController()) m_zero_force_report_flag.set(false);
      break;
    default:
      break;
  }
  std::lock_guard<std::mutex> lock(m_error_mutex);
  m_error_code.clear();
  m_error_arg.clear();
  m_error_source = ALARM_SOURCE_NONE;
  m_error_level = ALARM_LEVEL_NONE;
  m_has_error_alarm = false;
  return true;
}

bool SystemMonitor::WatchCycles(bool on) {
  if (!on) {
    // Switching off twice is no error; the counts are logged only when a running watch is stopped.
    if (!m_cycle_watch->IsWatching()) return true;
    m_cycle_watch->Stop();
    // Read after Stop, so the figures cover the whole watch and no look is competing for the
    // table.
    LOG(INFO) << "Cycle watch off; real-time activities:\n" << m_cycle_watch->Counts();
    return true;
  }
  if (!m_cycle_watch->Start()) {
    LOG(ERROR) << "Cycle watch could not start: starved real-time activities go unseen";
    return false;
  }
  LOG(INFO) << "Cycle watch on: a real-time activity without a step for " << CycleWatch::kBoundPeriods
            << " periods and at least " << Milliseconds(CycleWatch::kMinBound) << " ms stops the robot";
  return true;
}

std::string SystemMonitor::CycleCounts() const { return m_cycle_watch->Counts(); }

// Runs on the watch's reporting thread, in the order the events came, so it may log, raise alarms
// and call other components without delaying a look. Only kStarved passes the switch and stops the
// robot.
void SystemMonitor::CycleWatchEvent(const CycleWatch::Event& event) {
  char counts[160];
  std::snprintf(counts, sizeof counts, "period %.1f ms, %llu steps, %llu overruns, spell %u", Milliseconds(event.period),
                event.steps, event.overruns, event.spells);
  switch (event.kind) {
    case CycleWatch::Kind::kOverran:
      LOG(WARNING) << "Activity '" << event.name << "' overran its period of " << event.period << " s ("
                   << event.overruns << " overruns so far)";
      return;
    case CycleWatch::Kind::kStepsAgain:
      LOG(WARNING) << "Real-time activity '" << event.name << "' steps again after " << Milliseconds(event.missed)
                   << " ms without a step (" << counts << ")";
      return;
    case CycleWatch::Kind::kHeld: {
      LOG(WARNING) << "The controller's process got no CPU for " << Milliseconds(event.missed)
                   << " ms (the machine held it): the activities late through it were not starved by other load";
      // Nothing was read or sent for that long: the pendant is told where it passed a bound.
      if (event.bound <= 0.0 || event.missed <= event.bound) return;
      char arg[96];
      std::snprintf(arg, sizeof arg, "the process held %.0f ms (bound %.0f ms)", Milliseconds(event.missed),
                    Milliseconds(event.bound));
      m_alarms->ReportLogInfo(kProcessHeldCode, ALARM_SOURCE_CONTROLLER, arg, ALARM_LEVEL_MINOR, false);
      return;
    }
    case CycleWatch::Kind::kStarved:
      break;
  }
  LOG(ERROR) << "Real-time activity '" << event.name << "' got no step for " << Milliseconds(event.missed)
             << " ms, beyond its bound of " << Milliseconds(event.bound)
             << " ms (" << counts << "): the robot is stopped";
  char arg[96];
  // snprintf cuts a text that is too long to the buffer, so a long activity name costs at most the
  // end of the message.
  std::snprintf(arg, sizeof arg, "%s, %.0f ms without a step (period %.1f ms)", event.name, Milliseconds(event.missed),
                Milliseconds(event.period));
  m_alarms->ReportLogInfo(kStarvedCycleCode, ALARM_SOURCE_CONTROLLER, arg, ALARM_LEVEL_ERROR, false);
  StopTheRobot();
}

void SystemMonitor::StopTheRobot() {
  // What the cycle of a starved activity would have seen (a stop input, a board input) is
  // unknown: the motion stops where it is, as for a bus fault, and the motors go off.
  // A stop like the operator's: a motors-on or start taken while it acts comes after it.
  const safety::OperatorStops::Stopping stopping;
  // Set before the programs and motors stop: MonitorSystemState may run at the same time and would
  // otherwise raise the general controller-stop alarm on seeing the motors off under a running
  // program.
  m_stop_told = true;  // the alarm of the starved activity tells why
  m_program_estop_caller();
  if (m_get_prog_state_caller() == kProgRunning) m_stop_all_normal_task_caller();
  m_motor_off_caller();
  // Only MOTOR_ON is replaced, so a fault or emergency-stop state set by someone else is kept.
  if (m_rob_state.get() == ROBOT_MOTOR_ON) m_rob_state.set(ROBOT_MOTOR_OFF);
}

// The first fault wins: a later call returns without changing the code. Once m_fault_held is set,
// MonitorAlarmLog, ClearAlarm and ClearCachedErrorInfo all leave the error alone.
void SystemMonitor::HoldFaultAlarm(const std::string& code, int source, const std::string& arg) {
  std::lock_guard<std::mutex> lock(m_error_mutex);
  if (m_fault_held) return;
  LOG(INFO) << "Alarm [" << code << "] is the fault state's current error until a restart";
  SetError(code, source, ALARM_LEVEL_ERROR, arg);
  m_fault_held = true;
}

// The caller must hold m_error_mutex. It is not locked here because both callers test m_fault_held
// and set the error under one lock, and a second lock on the same std::mutex would be undefined
// behaviour.
void SystemMonitor::SetError(const std::string& code, int source, int level, const std::string& arg) {
  m_error_code = code;
  m_error_source = source;
  m_error_level = level;
  m_error_arg = arg;
  m_has_error_alarm = true;
}

void SystemMonitor::GetAlarmRecord(AlarmRecord* record) {
  if (record == nullptr) return;
  std::lock_guard<std::mutex> lock(m_error_mutex);
  // The level is tested as well as the flag, since ClearCachedErrorInfo empties the error through
  // the level and does not touch the flag.
  if (m_has_error_alarm && m_error_level == ALARM_LEVEL_ERROR) {
    record->code = m_error_code;
    record->level = static_cast<ALARM_LEVEL>(m_error_level);
    record->arg = m_error_arg;
    record->source = static_cast<ALARM_SOURCE>(m_error_source);
    record->GenAlarmInfoStr();
  } else {
    // Only the source is written, so the caller must check it first: the other fields keep
    // whatever the record held before.
    record->source = ALARM_SOURCE_NONE;
  }
}

bool SystemMonitor::HasErrorLevelAlarm(bool notify) {
  std::string payload;
  {
    std::lock_guard<std::mutex> lock(m_error_mutex);
    if (m_error_level != ALARM_LEVEL_ERROR || m_error_code.empty() || m_error_source == ALARM_SOURCE_NONE) {
      return false;
    }
    // The fields are joined with $ as code, source number, argument. An empty argument leaves a
    // closing $ behind. The text is copied under the lock and sent after its release, so a slow
    // send does not block the other users of the error.
    payload = m_error_code + "$" + std::to_string(m_error_source) + "$" + m_error_arg;
  }
  if (notify) Send(hmi::RC_NOTIFY_ERROR_LEVEL_ALARM, 0, FitNotificationPayload(payload));
  return true;
}

// Compares with the current error only, not with earlier alarms in the log.
bool SystemMonitor::ExistDupErrorAlarm(const std::string& code) {
  std::lock_guard<std::mutex> lock(m_error_mutex);
  return m_error_level == ALARM_LEVEL_ERROR && m_error_code == code;
}

// Drops the stored error without the resets and checks of ClearAlarm: planner, programs and drives
// are not touched, and m_dev_sys_alarm stays as it is.
void SystemMonitor::ClearCachedErrorInfo() {
  std::lock_guard<std::mutex> lock(m_error_mutex);
  if (m_fault_held) return;
  m_error_code.clear();
  m_error_arg.clear();
  m_error_source = ALARM_SOURCE_NONE;
  m_error_level = ALARM_LEVEL_NONE;
}
