#pragma once

// "HardwareComponent" in simulation mode: the same ports and nearly the same operations
// and attributes as the real component, no bus. Each cycle steps the planner and the
// streaming interpolator (when it runs in this cycle), takes the set-point, fires its
// triggers and reports the commanded positions back as measured, with velocities from
// their differences; digital and analog inputs change only through SimuDI and SimuAI.
// Motors are always on and every device healthy.
//
// Threads: the cycle and CalibrateZero run on the activity "hardware"; SimuDI, SimuAI and
// CalibrateAxis change the images and positions from their callers' threads under a short
// lock that the cycle takes around its copies.

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <mutex>
#include <rtt/Attribute.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/os/Mutex.hpp>
#include <string>
#include <vector>

#include "dev/ethercat/acontis/force_sensor_instance.h"
#include "dev/hardware_ports.h"
#include "dev/hardware_records.h"
#include "dev/reference_keep.h"
#include "planning/trigger.h"
#include "safety/operator_stops.h"

class SymbolTable;
struct ProfinetIOPara;
struct EthernetIpIOPara;

class SimulatedHardware : public RTT::TaskContext {
 public:
  SimulatedHardware(const std::string& name, SymbolTable* system_variables, SymbolTable* second, double period);
  ~SimulatedHardware() override;

  int SetOperationMode(unsigned char) { return 0; }
  void CalibrateZero(bool use_angle);
  int ClearAlarm() { return 0; }
  // Refused in the fault state of the arm, as on the bus.
  int MotorOn();
  // Counts as an operator's stop, as on the bus.
  int MotorOff() {
    safety::OperatorStops::Count();
    return 0;
  }
  bool IsTargetRegValid() { return true; }
  bool IsTargetFinished() { return true; }
  bool WaitForMotorOn() { return true; }
  bool IsMotorOn() { return true; }
  int CalibrateAxis(int axis, bool type);
  // What CalibrateAxis answers, without moving the joint.
  int MeasureAxisOffset(int axis, bool type);
  int SetEncoderoffset(const std::vector<int>&) { return 0; }
  int RestartEthercatBus() { return 0; }
  int SendCommand(unsigned int) { return 0; }
  bool IsDevSysNormal() { return true; }
  std::string GetAlarmInfo() { return "Simulating"; }
  int GetAlarmListInfo(std::map<std::string, std::string>&) { return 0; }
  bool AllDevsOperational() { return true; }
  int InitHardware() { return 0; }
  int GetMotorPos(int*) { return 0; }
  bool IsReadyMotorOn() { return true; }
  bool IsServoCtrlCmdOk() { return true; }
  void InitOperationMode() {}
  void SimuDI(int index, bool value);
  void SimuAI(int index, double value);
  int GetDevSysState(unsigned int&) { return 0; }
  int ResetEncoderCounter() { return 0; }
  void CheckPosWhenMotorOn() {}
  bool ShouldResetEncoder() { return false; }
  std::vector<double>& GetJointPosThreshold() { return m_joint_pos_threshold; }
  std::vector<int> GetActivatedIOBoard() { return {0, 10, 2, 11}; }
  void OpenEcDiagMode() {}
  void SetQTN4MiniAIOSignalType(int*) {}
  unsigned short GetSafetyPlcVersion() { return 0; }

  int AxisCount() const { return m_n; }

 protected:
  bool configureHook() override;
  bool startHook() override { return true; }
  void updateHook() override;
  void stopHook() override {}

 private:
  bool ProfinetUsed() const;
  bool EthernetIpUsed() const;
  bool ForceControlOn() const;

  SymbolTable* m_symbols;
  SymbolTable* m_second_table;
  double m_period;
  boost::shared_ptr<ProfinetIOPara> m_pio_para;
  boost::shared_ptr<EthernetIpIOPara> m_eip_para;
  RTT::Attribute<bool> m_track_enable_signal;
  RTT::Attribute<bool> m_conveyor_enable;
  RTT::Attribute<int> m_mech_type;
  RTT::Attribute<int> m_rob_state;  // of the arm, once one is registered
  RTT::Attribute<bool> m_fc_enable_state;
  bool m_conveyor_tracking = false;
  RTT::base::ActivityInterface* m_planner_activity = nullptr;
  RTT::base::ActivityInterface* m_interpolator_activity = nullptr;
  RTT::base::ActivityInterface* m_fc_activity = nullptr;

  int m_n = 6;
  // SimuDI, SimuAI and calibration against the cycle's copies: held for a few copies only,
  // and inheriting priority, so that the cycle waits for no caller that other load keeps
  // off its CPU.
  RTT::os::Mutex m_lock;
  std::vector<double> m_positions;
  std::vector<double> m_previous;
  std::vector<double> m_velocities;
  std::vector<double> m_torques;
  std::vector<double> m_joint_pos_threshold;
  JntPosCmd m_set_point;
  dev::ReferenceKeep<Planning::Trigger> m_trigger_keep;  // the set-points' triggers, let go outside the cycle
  bool m_have_set_point = false;
  JntPosControlInfo m_control_info;
  std::vector<bool> m_di, m_do;
  std::vector<double> m_ai, m_ao;
  std::vector<bool> m_safety_in, m_safety_out;
  std::vector<unsigned char> m_pio_in, m_pio_out, m_eip_in, m_eip_out;
  std::vector<int> m_conveyor_counts;
  ForceSensorInfo m_force_info;
  hw_update_time_nodes m_time_nodes;

  HardwarePorts m_hw_ports;

  MotorControlMode m_motor_control_mode = MOTOR_CONTROL_POSITION;
  HardwareTimeRing m_hardware_update_time;
  bool m_rcv_pos_cmd_flag = false;
  std::string m_error_code;
  std::string m_error_arg_list;
  bool m_pio_inited = true;
  bool m_eio_inited = true;
  bool m_is_hardware_idle = false;
  bool m_is_switching_mode = false;  // no operation mode change ever runs
  bool m_is_qtn4 = true;
};
