#pragma once

// One CiA 402 servo drive on the bus: its cyclic objects in the process images (read and
// written in place, bit-wise), the state machine steps, the speed guard on every target
// position and the maker-specific steps chosen by the drive's vendor id. Exchanging the
// images is the hardware cycle's job: what is written goes out with the next exchange,
// what is read is the value of the last one. A plain value, copied into its Axis.
//
// The lines of the steps that the real-time cycles call (the set-point refused, the checks
// that find it, a status word not understood) go to the group's cycle log, which writes them
// on a thread of its own: they are posted under the group's image lock, which every caller
// of a drive in a group holds, so that one poster at a time posts. A repeated one waits until
// the drive's last of its kind is out. A drive outside a group writes them at once.

#include <cstdint>
#include <mutex>

#include <rtt/os/Mutex.hpp>

#include "ec_master.h"

class CycleLog;

// Drive families by EtherCAT vendor id.
enum class DriveFamily { kGeneric, kAdtech, kTronix, kPanasonic, kTsinoDynatron, kHcfa };
DriveFamily DriveFamilyOf(uint32_t vendor_id);

// CiA 402 profile objects the instance knows, valued by their index.
enum ProfileAreaObjectList : uint16_t {
  kControlWord = 0x6040,
  kStatusWord = 0x6041,
  kModesOfOperation = 0x6060,
  kModesOfOperationDisplay = 0x6061,
  kPositionActualValue = 0x6064,
  kVelocityActualValue = 0x606C,
  kTargetTorque = 0x6071,
  kTorqueActualValue = 0x6077,
  kCurrentActualValue = 0x6078,
  kTargetPosition = 0x607A,
  kVelocityOffset = 0x60B1,
  kTorqueOffset = 0x60B2,
  kFollowingErrorActualValue = 0x60F4,
  kTargetVelocity = 0x60FF,
  kErrorCode = 0x603F,
};

// State codes of GetServoStatus.
enum ServoState : uint16_t {
  kServoNotReady = 1,
  kServoSwitchOnDisabled = 2,
  kServoReadyToSwitchOn = 3,
  kServoSwitchedOn = 4,
  kServoOperationEnabled = 5,
  kServoQuickStopActive = 6,
  kServoFaultReaction = 8,
  kServoFault = 9,
  kServoUnknown = 10,
};

// Result codes of the drive and axis layer.
enum ServoResult : int {
  kServoOk = 0,
  kServoStateUnreadable = -3,
  kServoBadArgument = -1008,
  kServoNoSlaveRecord = -1009,
  kServoUnknownStatus = -1012,
  kServoInFault = -1013,
  kServoMotorOffTimeout = -1016,
  kServoQuickStopTimeout = -1017,
  kServoTargetTooFast = -1021,
  kServoNoImage = -1022,
  kServoModeWriteFailed = -1023,
  kServoModeReadFailed = -1024,
  kServoRatedCurrentFailed = -1025,
  kServoRatedTorqueFailed = -1026,
  kServoEncoderResetFailed = -2013,
};

constexpr uint16_t SERVO_STATUS_MASK = 0x6F;

class ServoInstance {
 public:
  explicit ServoInstance(uint16_t station_address = 0);

  int Init();
  void SetupDataSwapPeriod(uint32_t period_us) { m_data_swap_period_us = period_us; }
  void PreOPHandler();
  int SetPDOOffset(uint16_t object, uint32_t byte_offset);

  // Cyclic data.
  int GetPos(int32_t& value);
  int GetVelocity(int32_t& value);
  int GetTorque(int16_t& value);
  int GetFollowingError(int32_t& value);
  int GetErrorCode(uint16_t& value);
  int ReadStatusWord(uint16_t& value);
  int SetVelocity(int32_t value);
  int SetVelocityOffset(int32_t value);
  int SetTorque(int16_t value);
  int SetTorqueOffset(int16_t value);
  int SetPos(int32_t target);

  // Status.
  int GetServoStatus(uint16_t& state);
  bool IsMotorOn();
  bool IsServoCtrlCmdOk();
  bool IsReadyMotorOn();
  bool IsVoltageEnabled();
  int GetMotorStatus(uint16_t& out);
  static bool IsTargetRegValid() { return true; }
  bool IsTargetFinished(int32_t tolerance);
  bool IsSTOTrigged();
  bool IsBatteryLowVoltage();
  bool ShouldResetEncoder();

  // Mode of operation and parameters.
  int SetOperationMode(uint8_t mode);
  int GetOperationMode(uint8_t& mode);
  int GetRatedCurrent(uint16_t& value);
  int GetRatedTorque(uint16_t& value);

  // State machine (MotorOff, QuickStop and ClearAlarm wait for the cycle's exchanges).
  int MotorOn();
  int MotorOff();
  // The same command as MotorOff's, without waiting for the drive: marked commanded off
  // (it reads as off at once) and the shutdown, from quick stop active the disable
  // voltage, written for the next exchange. kServoInFault for a drive in fault, which
  // MotorOff leaves as it is too.
  int CommandOff();
  int QuickStop();
  // The waits for the drives' exchanges the calling thread has made so far (every servo's).
  static unsigned long WaitsOfThisThread();
  int ClearAlarm();
  int ResetServo();
  int SendCommand(uint16_t command);
  void SleepOneCycle();

  // Position holding and encoder.
  int CheckPos();
  int CheckPosWhenMotorOn();
  int HoldPos();
  int ResetEncoderCounter(uint8_t value);

  // Settings from the axis group.
  void SetEncoderResolution(int32_t counts) { m_encoder_resolution = counts; }
  void SetMotorMaxValue(int32_t rpm) { m_motor_max_value = rpm; }

  // Lock shared with the hardware cycle around image accesses of the blocking steps
  // (never held across their sleeps); null: no locking.
  void SetImageLock(RTT::os::MutexRecursive* lock) { m_image_lock = lock; }
  // The group's cycle log for the lines of the cyclic steps (used under the image lock);
  // null: written at once.
  void SetCycleLog(CycleLog* log) { m_cycle_log = log; }

  uint16_t StationAddress() const { return m_station_address; }
  uint32_t SlaveId() const { return m_slave_info.dwSlaveId; }
  uint32_t VendorId() const { return m_slave_info.dwVendorId; }
  DriveFamily Family() const { return m_family; }
  int32_t LastTarget() const { return m_last_target; }

  // How long QuickStop waits for a drive to leave quick stop active.
  static constexpr int kQuickStopWaitMs = 100;

 private:
  int SdoDownload(uint16_t index, uint8_t sub, uint32_t value, uint32_t size, uint32_t timeout_ms);
  int SdoUpload(uint16_t index, uint8_t sub, uint32_t& value, uint32_t size, uint32_t timeout_ms);
  void WriteControlBits(uint16_t keep_mask, uint16_t bits);
  // Under the image lock: marks the drive commanded off, reads its `state` and writes the
  // command that takes it off from there; the read's failure.
  int SendOffCommand(uint16_t& state);
  static void SleepMicroseconds(uint32_t us);
  // A line of a cyclic step at error level, written by `write` (into a stream): posted to the
  // cycle log, when `last` (the number of this drive's last line of its kind, or null for
  // none kept) is out; without a log, written at once.
  template <class Write>
  void Tell(unsigned long long* last, Write write);
  std::unique_lock<RTT::os::MutexRecursive> Guard() {
    return m_image_lock ? std::unique_lock<RTT::os::MutexRecursive>(*m_image_lock)
                        : std::unique_lock<RTT::os::MutexRecursive>();
  }

  EC_T_CFG_SLAVE_INFO m_slave_info;
  uint16_t m_station_address;
  DriveFamily m_family = DriveFamily::kGeneric;
  EC_T_BYTE* m_output_image = nullptr;
  EC_T_BYTE* m_input_image = nullptr;
  // Bit offsets within the images, in the order of the profile objects.
  uint32_t m_status_word = 0, m_control_word = 0, m_position_actual = 0, m_target_position = 0;
  uint32_t m_velocity_actual = 0, m_target_velocity = 0, m_velocity_offset = 0, m_torque_actual = 0;
  uint32_t m_target_torque = 0, m_torque_offset = 0, m_mode_display = 0, m_mode = 0, m_current_actual = 0;
  uint32_t m_following_error = 0, m_error_code = 0;
  bool m_command_legal = true;
  // A motor-off or quick stop was commanded and no motor-on since: the drive reads as off,
  // also while its status word still shows it enabled for the cycles it takes to follow
  // (under the image lock).
  bool m_commanded_off = false;
  int32_t m_last_target = 0;
  int32_t m_last_target_pos_offset = -1;
  int32_t m_encoder_resolution = 0;
  int32_t m_motor_max_value = 0;
  uint32_t m_data_swap_period_us = 2000;
  RTT::os::MutexRecursive* m_image_lock = nullptr;
  CycleLog* m_cycle_log = nullptr;
  // The numbers of the last lines posted of the refused set-point, and of the two checks that
  // find it.
  unsigned long long m_refused_told = 0, m_not_ok_told = 0, m_illegal_told = 0;
};
