#pragma once

// "HardwareComponent": the real-time device component. It owns the EtherCAT master link,
// the axis group and the I/O, gateway, encoder, safety PLC and force-sensor slaves, and
// runs the hardware cycle on its periodic activity "hardware": exchange the process image,
// step the cycle-bound components (planner, identification, zero-force, force control),
// publish the joint feedback and I/O, apply one set-point.
//
// Threads: the cycle and CalibrateZero run on "hardware". Every other operation runs on
// its caller's thread and reaches the axis group and the slaves under the axis group's
// image lock, which the cycle holds while it works on the images; the drive sequences
// release it while they sleep.

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <rtt/Attribute.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>
#include <string>
#include <vector>

#include "dev/axis_group.h"
#include "dev/ethercat/acontis/force_sensor_instance.h"
#include "dev/ethercat/acontis/gateway_io_instance.h"
#include "dev/ethercat/acontis/io_board_instance.h"
#include "dev/ethercat/acontis/safety_plc_instance.h"
#include "dev/hardware_communication.h"
#include "dev/hardware_ports.h"
#include "dev/hardware_records.h"
#include "dev/reference_keep.h"
#include "planning/trigger.h"

class SymbolTable;
class SymbolRecord;
struct ProfinetIOPara;
struct EthernetIpIOPara;
namespace util {
namespace helper {
struct RobotModelConfiguration;
}
}  // namespace util

// Bus settings filled at configuration and handed to the master link at start-up.
struct BusConfiguration {
  unsigned cycle_us = 0;
  NET_ADAPTER adapter = kAdapterI8254x;
  unsigned adapter_instance = 2;
  unsigned link_mode = 1;
  int log_level = 3;
  EC_T_CNF_TYPE config_kind = eCnfType_Filename;
  std::string eni_file;
  unsigned name_limit = 256;
  EC_T_DCM_MODE dcm_mode = eDcmMode_BusShift;
  int axis_count = 0;
  int io_board_count = 0;
  bool timing = false;
};

// EtherCAT analog board settings ("ANALOG_*" system variables) and derived scaling.
struct EctAIOPara {
  int output_channels = 0;
  int input_channels = 0;
  bool outputs_enabled = false;
  bool inputs_enabled = false;
  int board_type = 0;
  double output_min = 0.0, output_max = 10.0, output_step = 10.0 / 4095.0;
  int output_bits = 12;
  double input_min = -10.0, input_max = 10.0, input_step = 20.0 / 65535.0;
  int input_bits = 16;
};

// Error codes of the drive families that are reported only once per start-up.
struct ErrorCodeTrigger {
  int32_t vendor;
  uint16_t code;
  bool armed;
};

// Pauses of the start-up (ms); the defaults are the real bus's, tests shorten them.
struct HardwareStartPauses {
  int start_wait_ms = 5000;
  BusStartPauses bus;
};

class HardwareComponent : public RTT::TaskContext {
 public:
  HardwareComponent(const std::string& name, SymbolTable* system_variables, SymbolTable* second, double period);
  ~HardwareComponent() override;

  // The robot parameter file's values of channel 0 (joint calibration angles, encoder
  // resolutions, rated torques, maximum speeds, coupling factors, ballscrew data); the
  // top-level controller gives them before configuring. Kept by pointer.
  void SetRobotModelConfig(const util::helper::RobotModelConfiguration* config) { m_model_config = config; }
  void SetStartPauses(const HardwareStartPauses& pauses) { m_pauses = pauses; }

  // Operations (see the registration in the constructor for names and texts).
  void CalibrateZero(bool use_angle);
  int SetOperationMode(uint8_t mode);
  void InitOperationMode();
  int ClearAlarm();
  int MotorOn();
  int MotorOff();
  // MotorOff without waiting for the drives (the safety PLC cycle's stops): every drive is
  // commanded off for the next exchange and reads as off at once; the same result codes
  // and the same stop counted.
  int CommandMotorOff();
  bool IsTargetRegValid();
  bool IsTargetFinished();
  bool WaitForMotorOn();
  bool IsMotorOn();
  bool IsServoCtrlCmdOk();
  int CalibrateAxis(int axis, bool use_angle);
  // What CalibrateAxis would make the axis's offset, without making it: -1 when it cannot.
  int MeasureAxisOffset(int axis, bool use_angle);
  int RestartEthercatBus();
  int SendCommand(unsigned int command);
  bool IsDevSysNormal();
  std::string GetAlarmInfo();
  int GetAlarmListInfo(std::map<std::string, std::string>& alarms);
  bool AllDevsOperational();
  int InitHardware();
  int GetMotorPos(int* counts);
  bool IsReadyMotorOn();
  int GetDevSysState(unsigned int& state);
  int ResetEncoderCounter();
  void CheckPosWhenMotorOn();
  int GetSlaveBridgeDI();
  void SetSlaveBridgeDO(int value);
  bool ShouldResetEncoder();
  std::vector<double>& GetJointPosThreshold() { return m_joint_pos_threshold; }
  void OutputOperationMode();
  void OutputFSInfo();
  void ShowAlarmInfo();
  void OutputRSPLCData();
  int SetEncoderoffset(const std::vector<int>& offsets);
  bool ManualSetSafetyOutput(unsigned int word);
  void testSetPos(double position);
  std::vector<int> GetActivatedIOBoard();
  void OpenEcDiagMode();
  void SetQTN4MiniAIOSignalType(int* types);
  unsigned short GetSafetyPlcVersion();

  // Members without an operation.
  int MotorOnSingle(int axis);
  int QuickStop();
  bool IsServoSTOTrigged();
  int CheckPos();
  int SetMotorPos(int* counts);
  int SetVelocity(int* values);
  int SetVelocityOffset(int* values);
  int SetTorque(int* values);
  int SetTorqueOffset(int* values);
  int GetCurVelocity(int* values);
  int GetCurTorque(int* values);
  int GetOperationMode(uint8_t& mode);
  int GetSlaveAlarmCode(int axis, uint16_t& code);
  bool CheckErrorCodeMapTrigList(unsigned vendor, uint16_t code);
  std::vector<int> GetActivatedDIOBoard();
  std::vector<int> GetActivatedAIOBoard();
  int AddIOBoard(uint16_t station);
  void InitErrorCodeMapTableWithFlag();
  void OnPreOPHandler();

  // I/O exchange steps of the cycle.
  bool ReadSafetyInput();
  bool WriteSafetyOutput();
  bool ReadDigitalInput();
  bool WriteDigitalOutput();
  bool WriteAnalogOutput();
  bool ReadAnalogInput();
  bool UpdateQTN4MiniAISignal();
  bool UpdateQTN4MiniAOSignal();
  bool UpdateEctAISignal();
  bool UpdateEctAOSignal();
  void GetMiniAIOParaFromDB();
  void GetEctAIOParaFromDB();
  void SetEctAIOPara();
  int SetPDOData(unsigned char* bytes);
  int SetEDOData(unsigned char* bytes);
  int GetPDIData(unsigned char* bytes);
  int GetEDIData(unsigned char* bytes);
  bool UpdateQTN4MiniDOSignal(uint16_t* words, int& position, int last);
  bool UpdateQTN4MiniDISignal(uint16_t* words, int& position, int last);
  // Unit conversions of the analog boards (board 0 the mini board, 1 the EtherCAT board).
  double Voltage2Analogvalue(double volts, uint16_t& count, int board);
  double Analogvalue2Voltage(int16_t& count, int board);
  double Electricity2Analogvalue(double milliamperes, uint16_t& count);
  double Analogvalue2Electricity(int16_t& count);

  // Read-only views for tests and peers.
  AxisGroup& Axes() { return m_axis_group; }
  const BusConfiguration& BusConfig() const { return m_bus; }
  HardwareCommunication* Link() const { return m_link.get(); }
  const std::vector<int32_t>& InPositionTolerance() const { return m_in_position_tolerance; }
  const EctAIOPara& AnalogPara() const { return m_ect_aio; }
  bool HardwareInitialised() const { return m_hardware_inited; }
  const std::vector<bool>& SafetyInputs() const { return m_safety_in; }
  const std::vector<ErrorCodeTrigger>& ErrorCodeTriggers() const { return m_error_code_triggers; }
  int ConsecutiveMisses() const { return m_miss_count; }

  // Result codes of the component.
  static constexpr int kBadArgument = -1008;
  static constexpr int kServoCommFailed = -1010;
  static constexpr int kIoBoardFailed = -1011;

 protected:
  bool configureHook() override;
  bool startHook() override;
  void updateHook() override;

 private:
  bool BindPeers();
  bool ReadSystemVariables(int n);
  bool BuildAxes(int n);
  void SizeBuffers(int n);
  bool InitSlaveActivity();
  // GetAlarmListInfo's work under the image lock; the axes with a low battery go into
  // `low_batteries`, to be logged once the lock is let go.
  int AlarmListLocked(std::map<std::string, std::string>& alarms, std::vector<std::size_t>& low_batteries);
  void ExecuteSlaveActivity();
  void PublishFeedback();
  void ExchangeIo();
  void ApplyCommand();
  void ApplySetPoint();
  bool MechTypeHasWrist() const;
  bool ForceControlOn() const;
  void StoreDevState(unsigned state) { m_dev_sys_state = state; }
  // A motors-off's `result`, the device state stored for it.
  int MotorsOffResult(int result);
  RTT::os::MutexRecursive& ImageLock() { return m_axis_group.ImageLock(); }
  DovraMiniV2SPLCInstance* MiniV2() const;
  void DestroyDevices();

  // Settings and peers.
  SymbolTable* m_symbols;
  SymbolTable* m_second_table;
  double m_period;
  const util::helper::RobotModelConfiguration* m_model_config = nullptr;
  boost::shared_ptr<ProfinetIOPara> m_pio_para;
  boost::shared_ptr<EthernetIpIOPara> m_eip_para;
  RTT::Attribute<bool> m_track_enable_state;
  RTT::Attribute<int> m_mech_type;
  RTT::Attribute<bool> m_force_control_enable;
  RTT::Attribute<bool> m_conveyor_enable_state;
  RTT::Attribute<int> m_rob_state;
  RTT::Attribute<bool> m_hardware_receive_torque_cmd;
  bool m_track_enable = false;
  bool m_conveyor_enable = false;
  HardwareStartPauses m_pauses;

  // Devices.
  AxisGroup m_axis_group;
  std::unique_ptr<HardwareCommunication> m_link;
  std::vector<std::unique_ptr<IOBoardInstance>> m_io_boards;
  std::unique_ptr<AOBoardInstance> m_ao_board;
  std::unique_ptr<AIBoardInstance> m_ai_board;
  std::unique_ptr<ProfinetIOInstance> m_pio;
  std::unique_ptr<EthernetIpIOInstance> m_eip;
  std::vector<boost::shared_ptr<OuterEncoderInstance>> m_encoders;
  std::unique_ptr<SafetyPLCInstance> m_safety_plc;
  std::unique_ptr<ForceSensorInstance> m_force_sensor;
  std::unique_ptr<SlaveBridgeInstance> m_slave_bridge;

  // Slave activities stepped by the cycle: planner, load and dynamic identification,
  // zero-force controller, force control.
  RTT::base::ActivityInterface* m_slave_activities[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  RTT::base::ActivityInterface* m_interpolator_activity = nullptr;  // stepped after the planner

  HardwarePorts m_hw_ports;

  // Attributes.
  bool m_rcv_pos_cmd_flag = false;
  MotorControlMode m_motor_control_mode = MOTOR_CONTROL_POSITION;
  std::string m_error_code;
  std::string m_error_arg_list;
  unsigned int m_motor_num = 0;
  bool m_is_hardware_idle = false;
  bool m_pio_inited = false;
  bool m_eio_inited = false;
  HardwareTimeRing m_hardware_update_time;
  bool m_is_switching_mode = false;
  bool m_is_qtn4 = false;

  // Configuration results.
  BusConfiguration m_bus;
  std::vector<int32_t> m_in_position_tolerance;
  std::vector<double> m_joint_pos_threshold;
  std::vector<int> m_servo_slave_map;
  int m_first_board_index = 0;
  EctAIOPara m_ect_aio;
  bool m_mini_channel_current[16] = {};
  boost::shared_ptr<SymbolRecord> m_mini_signal_type;  // "QTN4_MINI_AIO_CHANEL_SIGNALTYPE", held from configuration

  // Cycle buffers (sized at configuration).
  JntPosCmd m_set_point;
  dev::ReferenceKeep<Planning::Trigger> m_trigger_keep;  // the set-points' triggers, let go outside the cycle
  JntPosControlInfo m_control_info;
  hw_update_time_nodes m_time_nodes;
  std::vector<int32_t> m_motor_pos;
  std::vector<double> m_jnt_pos;
  std::vector<double> m_jnt_vel;
  std::vector<double> m_jnt_trq;
  std::vector<double> m_jnt_trq_cmd;
  std::vector<double> m_jnt_following_err;
  std::vector<int32_t> m_motor_trq;
  std::vector<int32_t> m_motor_following_err;
  std::vector<double> m_cmd_pos;
  std::vector<int32_t> m_ff_trq;
  std::vector<int32_t> m_motor_cmd;
  std::vector<bool> m_safety_in;
  std::vector<bool> m_safety_out;
  std::vector<bool> m_digital_in;
  std::vector<bool> m_digital_out;
  std::vector<uint16_t> m_digital_words;
  std::vector<double> m_analog_in;
  std::vector<double> m_analog_out;
  std::vector<unsigned char> m_pio_in, m_pio_out, m_pio_received;
  std::vector<unsigned char> m_eip_in, m_eip_out, m_eip_received;
  std::vector<int> m_conveyor_pos;
  ForceSensorInfo m_force_info;
  ForceSensorConf m_force_conf;
  int m_digital_in_bits = 16;
  int m_digital_out_bits = 16;
  int m_miss_count = 0;
  std::atomic<bool> m_hardware_inited{false};

  // Device state and alarms.
  unsigned m_dev_sys_state = 1000;
  bool m_report_once = true;
  std::vector<ErrorCodeTrigger> m_error_code_triggers;
};
