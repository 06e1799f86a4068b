#pragma once

// The component "DigitalIOManager": the images of every digital input and output of the
// control box and the EtherCAT I/O boards. Every control period it takes the input images
// "HardwareComponent" wrote since the last (each bus cycle's, also where this cycle ran
// late), latches rising and falling edges (each held until an edge operation takes it,
// also after the input changed back) and hands the output image
// back. Without a safety PLC ("SAFE_PLC_ENABLE" false) it also evaluates the control
// box's own safety inputs (emergency stop, stop circuits, enabling device) and switches
// motor power in place of the safety PLC manager: each opening of a circuit stops the
// programs and the motors once (an emergency stop raises "13013" once, a stop circuit
// "10091"), also in the fault state, which keeps its state. A control mode change
// switches off the motors that were on when it came.
//
// Signal n of an image is signal n of the boards (board word k holds signals 16k to
// 16k + 15, signal 16k in bit 0). A range value packs the range's first signal into bit
// 0; a range holds at most 32 signals.
//
// Threads: the cycle runs on "DigitalIOThread" (real time, highest - 6, control period,
// first CPU); the operations run in their callers' threads. The images are guarded by
// one lock, held by an operation for one range and by the cycle while it stores the
// input sample and builds the output sample, never across a peer call. It inherits
// priority: an ordinary caller that holds it while other real-time load takes its CPU
// runs at the cycle's priority once the cycle waits, so the cycle waits for no more
// than one range. The cycle's motors-off commands the drives off and waits for none of them;
// its lines and alarms go out on the thread "digital_log", and what waits for other
// components is handed on (safety::HandOff).

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/os/Mutex.hpp>

#include "alarm/alarm_manager.h"
#include "alarm/cycle_log.h"
#include "database/logic/io_para_manager.h"

class DigitalManager : public RTT::TaskContext {
 public:
  // Inner safety inputs (without a safety PLC), signals of the input image.
  static constexpr int kEStopSignal = 1;           // 1 emergency-stop circuit closed
  static constexpr int kEnableSignals[2] = {2, 3};  // enabling device, both channels
  static constexpr int kStopSignals[2] = {4, 5};    // stop circuits closed

  // `alarms`: the alarm intake (the process-wide one when null).
  DigitalManager(const std::string& name, boost::shared_ptr<IOConfigPara> config, double period,
                 AlarmManager* alarms = nullptr);
  ~DigitalManager() override;

  // Connects "DO_port" and "DI_port" to "HardwareComponent", binds the peers and sets the
  // activity; the first failure logs its text and fails.
  bool configureHook() override;
  void updateHook() override;

  // --- callers' threads ------------------------------------------------------------
  // Signals first..last packed from bit 0; -1 unless 0 <= first <= last < the image size
  // and the range holds at most 32 signals.
  int GetDigitInputState(int first, int last);
  int GetDigitOutputState(int first, int last);
  // Outputs first..last := bits 0.. of value (sent with the next cycle); false for a bad
  // range, nothing changed.
  bool SetDigitOutputState(int value, int first, int last);
  // Test-and-clear of the input's rising-edge latch.
  bool StealingInputTrigger(int index);
  // Test-and-clear of the rising-edge latch, else of the falling-edge latch.
  bool isDigitInputChanged(int index);
  // Without a safety PLC: robot state 1 with both stop circuits closed, else 3, and the
  // emergency-stop input taken as closed until the next input sample; true. In the fault
  // state nothing is reset: false.
  bool EmergencyStopResetRespone();

  int InputCount() const { return m_di_num; }
  // Until the lines and alarms the cycle posted so far are out; false after `timeout`.
  bool WaitCycleReported(std::chrono::milliseconds timeout) const { return m_cycle_log.WaitHandled(timeout); }
  int OutputCount() const { return m_do_num; }

  // --- one cycle, in order ---------------------------------------------------------
  void UpdateExecuter();
  void DisposeMotorState();
  void JudgeRisingEdgeTrigger();
  void DisposeInnerDISignal();
  // Handed on (safety::HandOff), as they wait for other components: the program stop of all
  // tasks, and the enabling device's motors-on (false where the hand-off is full).
  void HandProgramStop();
  bool HandMotorOn();
  void DisposeDOSignal();

 private:
  bool BindPeers();
  bool HasZeroForceController() const;
  bool InputBit(int index);

  RTT::OutputPort<std::vector<bool>> m_DO_port;
  RTT::InputPort<std::vector<bool>> m_DI_port;
  RTT::OperationCaller<int()> m_motor_on_caller;
  RTT::OperationCaller<bool()> m_wait_motor_on_caller;
  RTT::OperationCaller<int()> m_motor_off_caller;          // waits for the drives: not in the cycle
  RTT::OperationCaller<int()> m_command_motor_off_caller;  // the cycle's
  RTT::OperationCaller<bool()> m_is_motor_on_caller;
  RTT::OperationCaller<void()> m_prog_stop_caller;
  RTT::OperationCaller<bool()> m_mu_busy_caller;
  RTT::OperationCaller<bool()> m_recover_position_control_mode;
  RTT::Attribute<int> m_rob_state;
  RTT::Attribute<int> m_mech_type;
  RTT::Attribute<int> m_control_mode;
  RTT::Attribute<bool> m_simu_mode;
  RTT::Attribute<std::string> m_active_robot_name;
  double m_period;
  boost::shared_ptr<IOConfigPara> m_io_config;
  int m_di_num;
  int m_do_num;
  std::vector<bool> m_di_state;
  std::vector<bool> m_do_state;
  std::vector<bool> m_di_level;
  std::vector<bool> m_di_rising_edge;
  std::vector<bool> m_di_falling_edge;
  bool m_bat_low_alarm = false;
  // The control mode of the cycle before; kModeUnseen until the first cycle has read it.
  static constexpr int kModeUnseen = -1;
  int m_pre_control_mode = kModeUnseen;
  int m_pre_rob_state = 1;  // the robot state at the end of the previous cycle
  bool m_stop_issued = false;
  std::atomic<bool> m_program_stop_handed{false};  // under way on the hand-off
  std::atomic<bool> m_motor_on_handed{false};
  // The present opening of the emergency-stop circuit, of a stop circuit, has been acted on.
  bool m_estop_taken = false;
  bool m_stops_taken = false;
  bool m_splc_enable;

  AlarmManager* m_alarms;
  CycleLog m_cycle_log;
  RTT::os::Mutex m_image_lock;
  std::vector<bool> m_di_sample;  // the port's sample; signals beyond the image are dropped
  std::vector<bool> m_do_sample;  // the output image as written
  bool m_new_input = false;       // the last port read delivered data
};
