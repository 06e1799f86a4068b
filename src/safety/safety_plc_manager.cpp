// The safety PLC manager's shell: interface, peers, hooks, output word, mini boards and
// the small operations.
#include "safety/safety_plc_manager.h"

#include <chrono>
#include <cstdint>
#include <iostream>

#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/Logger.hpp>
#include <rtt/os/threads.hpp>

#include "channel/system_variables.h"
#include "compiler/symbol_table.h"
#include "database/logic/param_set.h"
#include "safety/hand_off.h"
#include "util/common_function.h"
#include "util/helper/peer_binding.h"

namespace {

constexpr int kPriorityBelowHighest = 4;
constexpr unsigned kFirstCpu = 1;
// startHook sleeps this many periods between writing the output word and reading the first inputs.
constexpr int kStartWaitPeriods = 5;
// The enabling switch must be held about 1.1 s before it switches the motors on.
constexpr double kEnableHoldMs = 1100.0;
// Slack against rounding where a period in seconds gives a whole count.
constexpr double kCycleCountEps = 1e-9;
constexpr int kMaxPulseCycles = 50;  // a pulse lasts this + 1 cycles at most
// Input bits, one per entry of m_mini_board_list. That list is built with 6 entries and both loops
// over it run to 6, so the three sizes must change together.
constexpr int kMiniBoardBits[] = {13, 14, 15, 16, 17, 18};
// DisposeSafetyOutput forces these on in each cycle it runs, so a false written through
// SetOutputBit does not last. They are the last bit of each group of eight.
constexpr int kAlwaysSetBits[] = {7, 15, 23, 31};

constexpr unsigned short kNotifyClearAlarm = 124;
constexpr unsigned short kNotifyMiniBoards = 313;
constexpr unsigned short kClearAnyAlarm = 65535;

// This and the robot state below repeat values that the input processing has in its own enums
// (kAutoMode = 1, kEStop = 4); both places must agree.
constexpr int kAutoMode = 1;
constexpr int kRobotStateEStop = 4;
constexpr int kRobotStateError = 5;

}  // namespace

// The period is in seconds and must be positive, as it is a divisor here. With 0.004 the hold is
// 1100 / 4 = 275, plus 1 = 276 cycles, and the trigger comes when the count passes that, in cycle
// 277, after about 1108 ms. The small slack keeps a quotient of 274.999... from being cut to 274.
// Members are initialized in the order the class declares them, so m_alarms has to be declared
// before m_cycle_log and m_notices, which are given it.
SafetyPLCManager::SafetyPLCManager(const std::string& name, bool tp_enable, double period, AlarmManager* alarms)
    : RTT::TaskContext(name),
      m_DO_port("safety_DO_port"),
      m_DI_port("safety_DI_port", RTT::ConnPolicy()),
      m_safety_di(kWordBits, false),
      m_safety_do(kWordBits, false),
      m_di_level(kWordBits, false),
      m_di_rising_edge(kWordBits, false),
      m_pre_safety_di(kWordBits, false),
      m_mini_board_list(6, false),
      m_enable_hold_cycles(static_cast<int>(kEnableHoldMs / (period * 1000.0) + kCycleCountEps) + 1),
      m_tp_enable(tp_enable),
      m_period(period),
      m_is_muro2(GetMURO2Mode()),
      m_alarms(alarms != nullptr ? alarms : AlarmManager::Instance()),
      m_command_runner(ExecuteSystemCmd),
      m_di_sample(kWordBits, false),
      m_do_sample(kWordBits, false),
      m_cycle_log("safety_log", name, m_alarms),
      m_notices("safety_notices", m_alarms) {
  addPort("safety_DO_port", m_DO_port).doc("safety_DO_port");
  addPort("safety_DI_port", m_DI_port).doc("safety_DI_port");
  // Attributes refer to the members themselves: a peer that sets estop_reset_request or
  // servo_conn_request starts that pulse in a following output cycle, without taking m_image_lock.
  addAttribute("sto_state", m_sto_state);
  addAttribute("estop_state", m_estop_state);
  addAttribute("safety_guard_state", m_safety_guard_state);
  addAttribute("servo_conn_request", m_servo_conn_request);
  addAttribute("estop_reset_request", m_estop_reset_request);
  addAttribute("virtual_TP_estop_enable", m_virtual_tp_estop_enable);
  addAttribute("hot_plug_shield_urgend_stop", m_hot_plug_shield_urgend_stop);
  typedef SafetyPLCManager S;
  // ClientThread runs an operation on its caller's thread. A motors-on may wait there for earlier
  // stops without holding up the cycle, but the operations then run alongside the cycle, which is
  // why the input and output images need m_image_lock.
  addOperation("MotorOnInstructResponse", &S::AutoModeMotorOnResponse, this, RTT::ClientThread);
  addOperation("SequenceMotorOnResponse", &S::SequenceMotorOnResponse, this, RTT::ClientThread);
  addOperation("OutPutControlMode", &S::OutPutControlMode, this, RTT::ClientThread);
  addOperation("MotorOffResponse", &S::MotorOffResponse, this, RTT::ClientThread);
  addOperation("ClearEmgergencyLogAlarm", &S::ClearEmgergencyLogAlarm, this, RTT::ClientThread);
  addOperation("ShowDOSignalState", &S::ShowDOSignalState, this, RTT::ClientThread);
  addOperation("ShowDISignalState", &S::ShowDISignalState, this, RTT::ClientThread);
  addOperation("ManualSetDOSafetySingal", &S::ManualSetDOSafetySingal, this, RTT::ClientThread);
  addOperation("GetSTOConnetcState", &S::GetSTOConnetcState, this, RTT::ClientThread);
  addOperation("SetTPEnableState", &S::SetTPEnableState, this, RTT::ClientThread);
  addOperation("CheckTPButtonState", &S::CheckTPButtonState, this, RTT::ClientThread);
  addOperation("SwitchToAuto", &S::SwitchToAuto, this, RTT::ClientThread);
  addOperation("SwitchToManual", &S::SwitchToManual, this, RTT::ClientThread);
}

// The order matters. The cycle is stopped first so that it hands nothing more on; then the work
// already handed on, which holds this pointer, is waited for. The shutdown thread is joined last
// because it is itself made by handed-on work, and a std::thread destroyed while joinable ends the
// process.
SafetyPLCManager::~SafetyPLCManager() {
  stop();
  if (getActivity() != nullptr) getActivity()->stop();
  safety::HandOff::Instance().WaitCarried(safety::HandOff::kCarryLimit);  // what it handed on uses it
  if (m_shutdown_thread.joinable()) m_shutdown_thread.join();
}

// ---------------------------------------------------------------- configuration

bool SafetyPLCManager::ConnectPorts() {
  RTT::TaskContext* hardware = getPeer("HardwareComponent");
  // Both connections are tried before either result is looked at, so a failed output does not keep
  // the input from being connected. When both fail, just the output is reported.
  const bool output = util::helper::ConnectToPeerPort(m_DO_port, hardware, "safety_DO_port");
  const bool input = util::helper::ConnectToPeerPort(m_DI_port, hardware, "safety_DI_port");
  if (!output) {
    std::cout << "m_DO_port.connected is wrong" << std::endl;
    return false;
  }
  if (!input) {
    std::cout << "m_DI_port.connected is wrong" << std::endl;
    return false;
  }
  return true;
}

// Stops at the first binding that fails, which makes configureHook fail too. The order follows
// what is needed: the active robot's name finds the robot, and m_mech_type must be bound before it
// decides on the drag replay bindings.
bool SafetyPLCManager::BindPeers() {
  using util::helper::BindAttribute;
  using util::helper::BindOperation;
  RTT::TaskContext* controller = getPeer("RobotController");
  RTT::TaskContext* hardware = getPeer("HardwareComponent");
  RTT::TaskContext* motion_task = getPeer("MotionTask");
  RTT::TaskContext* tasks = util::helper::PeerOfPeer(this, "MotionTask", "TaskManager");
  RTT::TaskContext* planner = util::helper::PeerOfPeer(this, "MotionTask", "MotionPlanner");

  if (!BindAttribute(m_active_robot_name, controller, "active_robot_name", "m_active_robot_name")) return false;
  // The name is read once, here. If another robot becomes active later, m_rob_state and the jog
  // stop stay with this one until the component is configured again.
  RTT::TaskContext* robot = util::helper::OwnOrControllerPeer(this, m_active_robot_name.get());
  if (!BindAttribute(m_rob_state, robot, "robot_state", "m_rob_state")) return false;
  RTT::OperationInterfacePart* jog_stop = robot != nullptr ? robot->getOperation("JogStop") : nullptr;
  if (jog_stop != nullptr) m_jog_stop_caller = jog_stop;
  // Covers both a robot that was not found and one without the operation.
  if (!m_jog_stop_caller.ready()) {
    RTT::log(RTT::Logger::Error) << "m_jog_stop_caller is not ready" << RTT::endlog();
    return false;
  }
  if (!(BindAttribute(m_control_mode, tasks, "control_mode", "m_control_mode") &&
        BindAttribute(m_motor_control_mode, hardware, "motor_control_mode", "m_motor_control_mode") &&
        BindAttribute(m_simu_mode, controller, "simu_mode", "m_simu_mode") &&
        BindAttribute(m_mech_type, controller, "mechType", "m_mech_type") &&
        BindAttribute(m_move_line_num, planner, "move_line_num", "m_move_line_num") &&
        util::helper::BindAttributeOrLog(is_switching_mode, hardware, "is_switching_mode",
                                         "is_switching_mode is not ready"))) {
    return false;
  }
  if (!(BindOperation(m_motor_on_caller, hardware, "MotorOn", "m_motor_on_caller") &&
        BindOperation(m_wait_motor_on_caller, hardware, "WaitForMotorOn", "m_wait_motor_on_caller") &&
        BindOperation(m_motor_off_caller, hardware, "MotorOff", "m_motor_off_caller") &&
        BindOperation(m_command_motor_off_caller, hardware, "CommandMotorOff", "m_command_motor_off_caller") &&
        BindOperation(m_is_motor_on_caller, hardware, "IsMotorOn", "m_is_motor_on_caller") &&
        BindOperation(m_save_symbol_value_caller, controller, "SaveSymbolValue", "m_save_symbol_value_caller") &&
        BindOperation(m_is_servo_cmd_ok_caller, hardware, "IsServoCtrlCmdOk", "m_is_servo_cmd_ok_caller") &&
        BindOperation(m_is_ready_motor_on_caller, hardware, "IsReadyMotorOn", "m_is_ready_motor_on_caller") &&
        BindOperation(m_clear_alarm_caller, hardware, "ClearAlarm", "m_clear_alarm_caller") &&
        BindOperation(m_prog_stop_caller, tasks, "ProgramStop", "m_prog_stop_caller") &&
        BindOperation(m_prog_estop_caller, tasks, "ProgramEStop", "m_prog_estop_caller") &&
        BindOperation(m_mu_busy_caller, motion_task, "MUBusy", "m_mu_busy_caller") &&
        BindOperation(m_get_prog_state_caller, tasks, "GetProgState", "m_get_prog_state_caller"))) {
    return false;
  }
  const bool drag_replay = IsDragReplayType(m_mech_type.get());
  if (drag_replay && !BindOperation(m_recover_position_control_mode, getPeer("ZeroForceController"),
                                    "RecoverPositionControlMode", "m_recover_position_control_mode")) {
    return false;
  }
  // Needed for all mechanism types: Stop0, Stop1 and DisposeMotorState call it without asking
  // whether it is ready.
  if (!BindOperation(m_stop_collision, getPeer("CollisionDetectionComponent"), "StopCollision", "m_stop_collision")) {
    return false;
  }
  // Elsewhere these three stay unbound. DragReplayRunning therefore looks at the mechanism type
  // and at ready() before it calls, and Stop0 and Stop1 test ready() as well.
  if (drag_replay) {
    RTT::TaskContext* replay = getPeer("DragReplayTimeBased");
    return BindOperation(m_time_based_stop_replay, replay, "AskStopReplay", "m_time_based_stop_replay") &&
           BindOperation(m_time_based_estop_replay, replay, "AskEStopReplay", "m_time_based_estop_replay") &&
           BindOperation(m_is_running_drag_replay_time_based, replay, "IsRunningDragReplayTimeBased",
                         "m_is_running_drag_replay_time_based");
  }
  return true;
}

bool SafetyPLCManager::configureHook() {
  safety::HandOff::Instance();  // its thread is made here, not in the cycle
  if (!ConnectPorts() || !BindPeers()) return false;
  if (!m_tp_enable) {
    std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
    // Without a pendant, bit 5 is set just as SetTPEnableState(false) sets it. Bit 6 is a start
    // value: the output cycle then rewrites it from m_virtual_tp_estop_enable, and bit 9 from
    // m_hot_plug_shield_urgend_stop.
    m_safety_do[5] = true;
    m_safety_do[6] = false;
    m_hot_plug_shield_urgend_stop = true;
  }
  // The component takes ownership of the activity. It is set last, so a failed configuration does
  // not replace the activity already there. The CPU argument is a mask: 1 selects the first CPU.
  setActivity(new RTT::Activity(ORO_SCHED_RT, RTT::os::HighestPriority - kPriorityBelowHighest, m_period, kFirstCpu,
                                nullptr, "safety plc"));
  return true;
}

// Gives the first cycle a known starting point: the output word is out, the input image holds real
// inputs and the mini board list has been taken from them.
bool SafetyPLCManager::startHook() {
  {
    std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
    m_do_sample = m_safety_do;
  }
  m_DO_port.write(m_do_sample);
  // The period is cut to whole milliseconds before it is multiplied: 0.004 s gives 4 ms, so 5 * 4
  // = 20 ms.
  const int wait_ms = kStartWaitPeriods * static_cast<int>(m_period * 1000.0 + kCycleCountEps);
  std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  // The newest sample, the port drained.
  RTT::FlowStatus status = m_DI_port.read(m_di_sample, true);
  // Each NewData read replaces the sample with a later one. Once the port has no newer one, the
  // read answers OldData and, with false, leaves the sample alone, so the newest stays in
  // m_di_sample.
  while (status != RTT::NoData && m_DI_port.read(m_di_sample, false) == RTT::NewData) {
  }
  if (status != RTT::NoData) {
    std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
    // A sample shorter than the word leaves the remaining bits as they were, unlike
    // DisposeSafetyInput, which clears them.
    for (int i = 0; i < kWordBits && i < static_cast<int>(m_di_sample.size()); ++i) m_safety_di[i] = m_di_sample[i];
  }
  // Has to follow the copy above: taken earlier, the list would hold the old image and differ from
  // the first real inputs.
  InitQTN4MiniBoardList();
  return true;
}

// The order within a cycle counts: DisposeMotorState relies on m_stops_acting as
// DisposeSafetyInput has just set it, and the output word then reports the robot state both have
// left. With a port unconnected or the robot in state 5, no step runs and no output word is
// written.
void SafetyPLCManager::updateHook() {
  if (!m_DI_port.connected() || !m_DO_port.connected() || m_rob_state.get() == kRobotStateError) return;
  DisposeSafetyInput();
  DisposeMotorState();
  DisposeSafetyOutput();
}

// ---------------------------------------------------------------- output word

void SafetyPLCManager::DisposeSafetyOutput() {
  // The peers are asked before the lock is taken, so operations that need the image do not wait
  // for these calls.
  const bool program_running = m_get_prog_state_caller() == 1;
  const bool auto_mode = m_control_mode.get() == kAutoMode;
  const bool estop = m_rob_state.get() == kRobotStateEStop;
  {
    std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
    m_safety_do[0] = program_running;
    m_safety_do[1] = auto_mode;
    // A request raises bit 2 while the robot is in its emergency stop, for 51 cycles at most: the
    // counter passes the test with 0 to 50, and the next cycle clears bit, counter and request.
    // Leaving the emergency stop ends the pulse early, and a request made outside it is dropped in
    // the next cycle.
    if (m_estop_reset_request) {
      if (estop && m_estop_reset_cycles <= kMaxPulseCycles) {
        ++m_estop_reset_cycles;
        m_safety_do[2] = true;
      } else {
        m_estop_reset_cycles = 0;
        m_estop_reset_request = false;
        m_safety_do[2] = false;
      }
    }
    // The same kind of pulse on bit 3, which lasts while the mode is automatic and m_sto_state is
    // still false. It ends early once the latter turns true.
    if (m_servo_conn_request) {
      if (auto_mode && !m_sto_state && m_servo_conn_cycles <= kMaxPulseCycles) {
        ++m_servo_conn_cycles;
        m_safety_do[3] = true;
      } else {
        m_servo_conn_cycles = 0;
        m_servo_conn_request = false;
        m_safety_do[3] = false;
      }
    }
    if (!m_tp_enable) m_safety_do[6] = m_virtual_tp_estop_enable;
    for (int bit : kAlwaysSetBits) m_safety_do[bit] = true;
    m_safety_do[9] = m_hot_plug_shield_urgend_stop;
    // The word is copied under the lock and written to the port after it, so the port write does
    // not hold up other threads.
    m_do_sample = m_safety_do;
  }
  m_DO_port.write(m_do_sample);
}

// The bit goes out with the next output cycle, and lasts only if DisposeSafetyOutput does not
// compute it itself, as it does bits 0, 1 and 9. The lock is needed even for a single bit, since
// std::vector<bool> packs neighbours into one word. The index is not checked and must be below
// kWordBits.
void SafetyPLCManager::SetOutputBit(int bit, bool value) {
  std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
  m_safety_do[bit] = value;
}

// Returns a copy made under the lock, so the caller gets the bits of one moment and not a mix of
// two cycles.
std::vector<bool> SafetyPLCManager::SafetyInput() {
  std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
  return m_safety_di;
}

std::vector<bool> SafetyPLCManager::SafetyOutput() {
  std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
  return m_safety_do;
}

// ---------------------------------------------------------------- mini boards

void SafetyPLCManager::InitQTN4MiniBoardList() {
  std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
  for (int k = 0; k < 6; ++k) m_mini_board_list[k] = m_safety_di[kMiniBoardBits[k]];
}

// Compares with the inputs as they were at start, not with the previous cycle, and posts a single
// notice however many bits differ. It reads the image without the lock because the cycle that
// calls it is also what writes the inputs while running.
void SafetyPLCManager::CheckQTN4MiniBoardListStatus() {
  for (int k = 0; k < 6; ++k) {
    if (m_safety_di[kMiniBoardBits[k]] != m_mini_board_list[k]) {
      Notify(kNotifyMiniBoards, 0);
      return;
    }
  }
}

// ---------------------------------------------------------------- small operations

void SafetyPLCManager::Alarm(const char* code, ALARM_SOURCE source, ALARM_LEVEL level, const std::string& arg) {
  m_alarms->ReportLogInfo(code, source, arg, level, false);
}

// The cycle's way to send a notice: it goes through m_notices. NotifyAtOnce sends on the calling
// thread instead and is used by an operation and by the shutdown thread.
void SafetyPLCManager::Notify(unsigned short id, unsigned short argument, const void* payload, int length) {
  m_notices.Post(id, argument, payload, length);
}

void SafetyPLCManager::NotifyAtOnce(unsigned short id, unsigned short argument, const void* payload, int length) {
  m_alarms->Peers().SendCommand(id, argument, static_cast<const char*>(payload), length);
}

void SafetyPLCManager::OutPutControlMode() {
  std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
  // The two can differ: when the key turns to automatic the cycle first sets mode 2 (waiting), so
  // the input reads 1 while the output, set for mode 1 alone, still reads 0.
  LOG(INFO) << "Control Mode InPut[" << (m_safety_di[0] ? 1 : 0) << "]";
  LOG(INFO) << "Control Mode Output[" << (m_safety_do[1] ? 1 : 0) << "]";
}

// Also asks for the reset pulse on output bit 2, which the cycle gives only while the robot is in
// its emergency stop. A type that is neither of the two known ones sends 65535.
void SafetyPLCManager::ClearEmgergencyLogAlarm(int type) {
  m_estop_reset_request = true;
  const unsigned short code = type == EMERGENCY_STOP ? 13013 : type == SAFETY_GUARD ? 13014 : kClearAnyAlarm;
  NotifyAtOnce(kNotifyClearAlarm, code);
}

// Called from the cycle when a circuit has closed again: the notice is posted, and no reset pulse
// is requested.
void SafetyPLCManager::ClearEmgergencyAlarm(EmergencyType type) {
  Notify(kNotifyClearAlarm, type == EMERGENCY_STOP ? 13013 : type == SAFETY_GUARD ? 13014 : 0);
}

void SafetyPLCManager::ManualSetDOSafetySingal() {
  std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
  // Bits 0 and 1 hold until the next output cycle computes them anew; bit 4 is not touched by that
  // cycle.
  for (int bit = 0; bit <= 4; ++bit) m_safety_do[bit] = true;
}

// Answers 2 outside automatic mode, whatever the inputs are; in automatic mode it answers input
// bit 2 as 1 or 0.
int SafetyPLCManager::GetSTOConnetcState() {
  if (m_control_mode.get() != kAutoMode) return 2;
  std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
  return m_safety_di[2] ? 1 : 0;
}

// The cycle reads m_tp_enable anew each time, so the mode key, the enabling switch and output bit
// 6 follow the change from the next cycle on. The alarm is raised for both directions, even when
// the state was already the one asked for.
void SafetyPLCManager::SetTPEnableState(bool enable) {
  m_tp_enable = enable;
  Alarm("13056", ALARM_SOURCE_DRIVE, ALARM_LEVEL_ERROR);
  // With MURO2, bit 5 carries the control mode set by StoreMuro2ControlMode and must not be
  // overwritten here.
  if (GetMURO2Mode()) return;
  if (enable) {
    LOG(INFO) << "Enable TP state to [true]";
  } else {
    LOG(INFO) << "Disable TP state to [false]";
  }
  SetOutputBit(5, !enable);
}

// Both fields are filled in whatever the result; true means that inputs 9 and 10 are both low.
bool SafetyPLCManager::CheckTPButtonState(TPButtonState& state) {
  std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
  state.input9_clear = !m_safety_di[9];
  state.input10_clear = !m_safety_di[10];
  return state.input9_clear && state.input10_clear;
}

// A missing variable counts as not MURO2. The cycle uses the answer kept at construction in
// m_is_muro2, while the operations below read the variable again at each call.
bool SafetyPLCManager::GetMURO2Mode() {
  bool muro2 = false;
  if (!channel::ReadSystemVariable("ISMURO2", muro2)) LOG(ERROR) << "system variable ISMURO2 not found";
  return muro2;
}

bool SafetyPLCManager::StoreMuro2ControlMode(int mode, bool pendant_bit) {
  SymbolRecord* var =
      g_system_variable_table != nullptr ? g_system_variable_table->GetMemberPtr("MURO2_CONTROL_MODE") : nullptr;
  // The type is checked before SetInt writes an integer into the record.
  if (var == nullptr || rc::params::ElementTypeOf(*var) != kTypeInt) {
    LOG(ERROR) << "system variable muro2_control_mode not found";
    return false;
  }
  rc::params::SetInt(*var, mode);
  // The output bit follows only after the value has been saved, so a failed save leaves bit 5 as
  // it was.
  if (m_save_symbol_value_caller(var) != 0) return false;
  SetOutputBit(5, pendant_bit);
  return true;
}

bool SafetyPLCManager::SwitchToAuto() {
  if (m_simu_mode.get()) return true;
  {
    // The lock is confined to this block because StoreMuro2ControlMode takes it again through
    // SetOutputBit, and this mutex is not recursive: holding it on would deadlock.
    std::lock_guard<RTT::os::Mutex> lock(m_image_lock);
    if (!m_safety_di[2]) return false;
  }
  // Without MURO2, true means just that the switch is allowed; the mode itself follows the key in
  // the cycle.
  if (!GetMURO2Mode()) return true;
  return StoreMuro2ControlMode(1, true);
}

// Unlike SwitchToAuto, this does not depend on input bit 2. With MURO2 it stores 0 and clears
// output bit 5, where automatic stores 1 and sets it.
bool SafetyPLCManager::SwitchToManual() {
  if (m_simu_mode.get() || !GetMURO2Mode()) return true;
  LOG(ERROR) << "设置控制模式 switch to manual";
  return StoreMuro2ControlMode(0, false);
}
