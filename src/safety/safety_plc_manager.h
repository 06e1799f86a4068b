#pragma once

// The component "SafetyPLCManager": the controller's side of the control box's safety
// PLC board. Once per control period it takes the board's 32-bit safety input word from
// "HardwareComponent", turns it into robot states, alarms, program stops and motor power
// changes, and hands a 32-bit safety output word back. It also answers the motor-on and
// motor-off requests of the pendant, the SDK server, user sockets and system inputs,
// switches the operating mode of a MURO2 pendant and enables or disables the pendant.
//
// Safety input word: bit 0 mode key at auto, 1 safe-torque-off path connected, 2
// emergency-stop circuit closed, 3 safety guard closed, 4 / 5 stop-0 / stop-1 inputs
// closed, 8 enabling switch pressed, 9 and 10 pendant buttons, 13 to 18 control-box mini
// boards 0 to 5 present, 21 soft-shutdown request, 22 hot-plug button.
// Safety output word: bit 0 a program runs, 1 automatic mode, 2 emergency-stop reset
// pulse, 3 safe-torque-off connect pulse, 4 set by hand, 5 pendant disabled, 6 virtual
// pendant e-stop, 9 hot-plug shield, 7, 15, 23 and 31 always 1.
//
// Threads: the cycle runs on "safety plc" (real time, highest - 4, control period, first
// CPU). The operations run in their callers' threads; the images are shared with the
// cycle under one lock (priority inheriting, as the cycle shares it with ordinary
// threads) that is never held across a peer call, and output bits set by an
// operation go out with the next output write. The soft shutdown runs on a thread of its
// own, and what waits for another component (the program stop of a stop 1 or a soft
// shutdown, the enabling switch's motors-on, a jog's stop) is handed on (safety::HandOff),
// so that the cycle keeps watching the inputs meanwhile. The cycle's own motors-off commands
// every drive off in the same cycle and waits for none of them; it asks a time-based drag
// replay's stops without waiting, and the replay's own cycle takes them. The cycle's pendant
// notifications go out on the thread "safety_notices" (a stalled pendant never holds it).

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <rtt/Attribute.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/os/Mutex.hpp>

#include "alarm/alarm_manager.h"
#include "alarm/cycle_log.h"
#include "alarm/cycle_notices.h"
#include "compiler/symbol_record.h"
#include "dev/hardware_records.h"

class SafetyPLCManager : public RTT::TaskContext {
 public:
  enum EmergencyType { EMERGENCY_STOP = 0, SAFETY_GUARD = 1 };
  struct TPButtonState {
    bool input9_clear;
    bool input10_clear;
  };
  // Runs a shell command line and returns its status (the foundation's ExecuteSystemCmd
  // by default).
  typedef std::function<int(const char*)> CommandRunner;

  static constexpr int kWordBits = 32;
  static constexpr const char* kShutdownCommand = "sudo init 0";

  // `tp_enable`: the pendant is enabled; `period`: the control period [s]; `alarms`: the
  // intake for alarms and pendant notifications (the process-wide one when null).
  SafetyPLCManager(const std::string& name, bool tp_enable, double period, AlarmManager* alarms = nullptr);
  ~SafetyPLCManager() override;

  // Connects both ports to "HardwareComponent", binds the peers and sets the activity;
  // the first one missing fails it with its text.
  bool configureHook() override;
  // First output word, five periods' wait, input port drained, mini boards taken.
  bool startHook() override;
  // Input word -> robot state -> output word; nothing while a port is disconnected or the
  // robot state is 5.
  void updateHook() override;

  // Before configure (tests): the runner of the soft-shutdown command line.
  void SetCommandRunner(const CommandRunner& runner) { m_command_runner = runner; }
  int EnableHoldCycles() const { return m_enable_hold_cycles; }
  // Waits until the cycle's notifications so far have been sent; false after `timeout`.
  bool WaitNotificationsSent(std::chrono::milliseconds timeout) const { return m_notices.WaitSent(timeout); }

  // --- operations (callers' threads) --------------------------------------------------
  // "MotorOnInstructResponse": false without "sto_state", else MotorOnResponse().
  bool AutoModeMotorOnResponse();
  // "SequenceMotorOnResponse": the same for a sequence that switches the motors on some
  // time after its request (ticket of safety::OperatorStops): nothing when a stop has been
  // counted since, and the motors off again when one is counted while they come on.
  bool SequenceMotorOnResponse(uint64_t ticket);
  // "MotorOffResponse": motors off; the robot state goes to 1 only when that succeeded.
  bool MotorOffResponse();
  void OutPutControlMode();
  void ClearEmgergencyLogAlarm(int type);
  void ShowDOSignalState() {}
  void ShowDISignalState() {}
  void ManualSetDOSafetySingal();
  int GetSTOConnetcState();
  void SetTPEnableState(bool enable);
  bool CheckTPButtonState(TPButtonState& state);
  bool SwitchToAuto();
  bool SwitchToManual();
  // The motor-on sequence (also run by the enabling switch) in the order of the
  // operator's stops (safety::OperatorStops); refused in the emergency-stop and
  // guard-stop states.
  bool MotorOnResponse();
  bool SwitchMotorsOn(uint64_t ticket);
  bool MotorOnSteps();
  // The undo of a motors-on a stop overtook.
  void MotorsOffAgain();

  // --- steps of the cycle ---------------------------------------------------------------
  void DisposeSafetyInput();
  void DisposeMotorState();
  void DisposeSafetyOutput();
  void JudgeRisingEdgeTrigger();

  // Until the lines and alarms the cycle posted so far are out; false after `timeout`.
  bool WaitCycleReported(std::chrono::milliseconds timeout) const { return m_cycle_log.WaitHandled(timeout); }

  // Copies of the images (tests and diagnostics).
  std::vector<bool> SafetyInput();
  std::vector<bool> SafetyOutput();

 private:
  bool ConnectPorts();
  bool BindPeers();
  void InitQTN4MiniBoardList();
  void CheckQTN4MiniBoardListStatus();
  void UpdateSafetyDISignalPreCorrect();
  void ClearEmgergencyAlarm(EmergencyType type);
  bool GetMURO2Mode();
  // Stores MURO2_CONTROL_MODE and sets output bit 5 to `pendant_bit` when stored.
  bool StoreMuro2ControlMode(int mode, bool pendant_bit);
  void SetOutputBit(int bit, bool value);
  bool Input(int bit) const { return m_safety_di[bit]; }
  bool IsMotorOn() { return m_is_motor_on_caller(); }
  // Simulation mode: no board, and drives that always report power.
  bool Simulation() { return m_simu_mode.ready() && m_simu_mode.get(); }
  // Stop of category 0 / 1 (steps 11 and 12 of the input evaluation).
  void Stop0();
  void Stop1();
  bool DragReplayRunning();
  // Robot types 1 and 2 have the time-based drag replay and the zero-force controller.
  static bool IsDragReplayType(int mech_type) { return mech_type == 1 || mech_type == 2; }
  void SoftShutdown();
  // Handed on (safety::HandOff): the program stop of all tasks, and the enabling switch's
  // motors-on (false where the hand-off is full).
  void HandProgramStop();
  bool HandManualMotorOn();
  // The programs' emergency stop (the tasks' stops and their log lines), handed on as a
  // stop, one at a time: a cycle that finds one under way has counted its stop already.
  void HandProgramEStop();
  // The jog's stop waits for the robot's manual-move lock, which a jog's start holds while
  // it plans: handed on as a stop.
  void HandJogStop();
  // The cycle's motors-off: every drive commanded off at once, none waited for (the
  // operations' callers switch them off with the waiting MotorOff).
  void CutPower() { m_command_motor_off_caller(); }
  // An alarm from an ordinary thread (raised at once), and one from the cycle (posted, raised
  // by the thread "safety_log"; its number among the cycle's reports, see CycleLog::Alarm).
  void Alarm(const char* code, ALARM_SOURCE source, ALARM_LEVEL level, const std::string& arg = std::string());
  unsigned long long CycleAlarm(const char* code, ALARM_SOURCE source, ALARM_LEVEL level, const char* arg = "") {
    return m_cycle_log.Alarm(code, source, level, arg);
  }
  // Tells an opening of the stop circuit of input `bit` once (its stop acts in every cycle
  // it stays open); `told` remembers it until the circuit closes.
  void TellStopCircuitOpening(int bit, bool& told, const char* what);
  // A pendant notification from the cycle: posted, sent by the thread "safety_notices".
  void Notify(unsigned short id, unsigned short argument, const void* payload = nullptr, int length = 0);
  // One from an ordinary thread (an operation's caller, the soft shutdown's), sent at once.
  void NotifyAtOnce(unsigned short id, unsigned short argument, const void* payload = nullptr, int length = 0);

  // Ports.
  RTT::OutputPort<std::vector<bool>> m_DO_port;
  RTT::InputPort<std::vector<bool>> m_DI_port;
  // Peer attributes.
  RTT::Attribute<std::string> m_active_robot_name;
  RTT::Attribute<int> m_rob_state;
  RTT::Attribute<int> m_control_mode;
  RTT::Attribute<MotorControlMode> m_motor_control_mode;
  RTT::Attribute<bool> m_simu_mode;
  RTT::Attribute<int> m_mech_type;
  RTT::Attribute<int> m_move_line_num;
  RTT::Attribute<bool> is_switching_mode;
  // Peer operations.
  RTT::OperationCaller<int()> m_motor_on_caller;
  RTT::OperationCaller<bool()> m_wait_motor_on_caller;
  RTT::OperationCaller<int()> m_motor_off_caller;
  RTT::OperationCaller<int()> m_command_motor_off_caller;
  RTT::OperationCaller<bool()> m_is_motor_on_caller;
  RTT::OperationCaller<bool()> m_is_servo_cmd_ok_caller;
  RTT::OperationCaller<bool()> m_is_ready_motor_on_caller;
  RTT::OperationCaller<int()> m_clear_alarm_caller;
  RTT::OperationCaller<void()> m_prog_stop_caller;
  RTT::OperationCaller<void()> m_prog_estop_caller;
  RTT::OperationCaller<bool()> m_mu_busy_caller;
  RTT::OperationCaller<int()> m_get_prog_state_caller;
  RTT::OperationCaller<bool()> m_recover_position_control_mode;
  RTT::OperationCaller<void()> m_stop_collision;
  // The drag replay's stops, asked: its operations' lock is held by ordinary threads.
  RTT::OperationCaller<void()> m_time_based_stop_replay;
  RTT::OperationCaller<void()> m_time_based_estop_replay;
  RTT::OperationCaller<bool()> m_is_running_drag_replay_time_based;
  RTT::OperationCaller<void()> m_jog_stop_caller;
  RTT::OperationCaller<int(SymbolRecord*)> m_save_symbol_value_caller;

  // Own state.
  std::vector<bool> m_safety_di;
  std::vector<bool> m_safety_do;
  std::vector<bool> m_di_level;
  std::vector<bool> m_di_rising_edge;
  std::vector<bool> m_pre_safety_di;
  std::vector<bool> m_mini_board_list;
  int m_enable_hold_cycles;
  std::atomic<bool> m_tp_enable;  // also set by the pendant's operation
  bool m_enable_motor_on_trigger = false;
  bool m_sto_state = false;
  bool m_estop_state = true;
  bool m_safety_guard_state = true;
  bool m_stop1_pending = false;
  bool m_stop0_told = false;
  bool m_stop1_told = false;
  bool m_stops_acting = false;  // a stop 0 or 1 acted in this cycle's input evaluation
  bool m_servo_conn_request = false;
  bool m_estop_reset_request = false;
  bool m_virtual_tp_estop_enable = false;
  bool m_hot_plug_shield_urgend_stop = false;
  double m_period;
  bool m_soft_shutdown_done = false;
  bool m_servo_cmd_illegal_told = false;  // logged once for each spell
  unsigned long long m_servo_cmd_illegal_posted = 0;  // the last "50051" the cycle posted
  bool m_is_muro2;

  int m_estop_open_cycles = 0;
  int m_enable_hold_count = 0;
  int m_estop_reset_cycles = 0;
  int m_servo_conn_cycles = 0;

  AlarmManager* m_alarms;
  CommandRunner m_command_runner;
  RTT::os::Mutex m_image_lock;   // m_safety_di (against the operations) and m_safety_do
  std::vector<bool> m_di_sample;  // the port's sample of this cycle
  std::vector<bool> m_do_sample;  // the output word as written
  std::thread m_shutdown_thread;
  std::atomic<bool> m_shutdown_running{false};
  std::atomic<bool> m_manual_motor_on{false};  // the enabling switch's motors-on, handed on
  std::atomic<bool> m_program_estop_handed{false};  // under way on the hand-off
  // Last, so that they end first: their threads use m_alarms.
  CycleLog m_cycle_log;  // the cycle's lines and alarms
  CycleNotices m_notices;
};
