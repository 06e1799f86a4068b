#pragma once

// The robot's axes in joint order: where joint space (rad, m for a ballscrew or track
// joint, N·m) meets motor space (counts, counts/s, thousandths of rated torque). Each
// Axis converts its own values; the group adds the coupling between joints of the robot
// type and runs the drive sequences with their time limits.
//
// Threads: the data operations run on the hardware cycle. The sequences (MotorOn,
// WaitForMotorOn, MotorOff, QuickStop, ClearAlarm, SetControlMode, InitControlMode) run
// on the callers' threads while the cycle keeps exchanging the images; they take the
// group's image lock around each image access and never hold it while they sleep. The
// drives' lines of the cyclic steps go out on the thread "drive_log" (see ServoInstance).

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <rtt/os/Mutex.hpp>

#include "alarm/cycle_log.h"
#include "dev/ethercat/acontis/servo_instance.h"

// The drives' torque objects are 16 bits wide: values beyond saturate, never wrap.
inline int16_t SaturateToInt16(int64_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

struct Transmission {
  double reduction_ratio = 1.0;  // |configured ratio|
  double ratio_divisor = 1.0;
  double direction = 1.0;  // sign of the configured ratio
  double Effective() const { return reduction_ratio / ratio_divisor * direction; }
};

struct MotorInfo {
  double rated_torque = 1.0;       // N·m
  int32_t encoder_resolution = 0;  // counts per motor revolution
  std::string model;
};

enum AxisType : int { kArmJoint = 0, kTrackAxis = 1 };

class Axis {
 public:
  Axis(const ServoInstance& servo, const Transmission& transmission, const MotorInfo& motor, const std::string& name,
       AxisType type);
  virtual ~Axis() = default;

  int GetPosMotorAbsolute(int32_t& counts);
  int SetPosMotorAbsolute(int32_t counts);
  int GetPosMotorRelative(int32_t& counts);
  int SetPosMotorRelative(int32_t counts, int32_t& absolute);
  int GetPosJnt(double& q);
  int SetPosJnt(double q, int32_t& counts);
  int GetVelMotor(int32_t& v);
  int SetVelMotor(int32_t v);
  int SetVelOffsetMotor(int32_t v);
  int GetVelJnt(double& v);
  int SetVelJnt(double v);
  int SetVelOffsetJnt(double v);
  int GetTrqMotor(int32_t& t);
  int SetTrqMotor(int32_t t);
  int SetTrqOffsetMotor(int32_t t);
  int GetTrqJnt(double& t);
  int SetTrqJnt(double t);
  int SetTrqOffsetJnt(double t);
  int GetFollowingErrMotor(int32_t& e);
  int GetFollowingErrJnt(double& e);
  int MotorOn() { return m_servo.MotorOn(); }
  int MotorOff() { return m_servo.MotorOff(); }
  int CommandOff() { return m_servo.CommandOff(); }
  int QuickStop() { return m_servo.QuickStop(); }
  bool IsMotorOn() { return m_servo.IsMotorOn(); }
  int SetControlMode(uint8_t mode) { return m_servo.SetOperationMode(mode); }
  int GetControlMode(uint8_t& mode) { return m_servo.GetOperationMode(mode); }
  // The encoder offset of the axis's zero where it stands (its count, less its home angle
  // in counts when `use_angle`), or -1 when the count cannot be read. MeasureZero only
  // measures it; CalibrateZero also makes it the axis's offset.
  int MeasureZero(bool use_angle);
  int CalibrateZero(bool use_angle);

  ServoInstance& Servo() { return m_servo; }
  const std::string& Name() const { return m_name; }
  AxisType Type() const { return m_axis_type; }
  int32_t EncoderOffset() const { return m_encoder_offset; }
  void SetEncoderOffset(int32_t offset) { m_encoder_offset = offset; }
  double CalibrateAngle() const { return m_calibrate_angle; }
  void SetCalibrateAngle(double degrees) { m_calibrate_angle = degrees; }
  double GetTransHelicalPitch() const { return m_trans_helical_pitch; }
  void SetTransHelicalPitch(double pitch) { m_trans_helical_pitch = pitch; }
  double GetTransMaxSpeed() const { return m_trans_max_speed; }
  void SetTransMaxSpeed(double speed) { m_trans_max_speed = speed; }
  double PosFactor() const { return m_pos_factor; }
  double TrqFactor() const { return m_trq_factor; }

 private:
  bool ZeroOffset(bool use_angle, int32_t& offset);

  ServoInstance m_servo;
  Transmission m_transmission;
  MotorInfo m_motor_info;
  AxisType m_axis_type;
  int32_t m_encoder_offset = 0;
  double m_pos_factor = 0.0;
  double m_pos_factor_inv = 0.0;
  double m_trq_factor = 0.0;
  double m_trq_factor_inv = 0.0;
  std::string m_name;
  double m_calibrate_angle = 0.0;
  double m_trans_helical_pitch = -1.0;
  double m_trans_max_speed = -1.0;
};

struct CouplingFactor {
  double cf45 = 0.0;
  double cf46 = 0.0;
  double cf56 = 0.0;
};

class AxisGroup {
 public:
  AxisGroup() = default;
  virtual ~AxisGroup() = default;
  AxisGroup(const AxisGroup&) = delete;
  AxisGroup& operator=(const AxisGroup&) = delete;

  // Data (hardware cycle). 0, or -1 for a vector whose length differs from Size().
  int AddAxis(const Axis& axis);
  std::size_t Size() const { return m_group.size(); }
  Axis& At(std::size_t i) { return m_group[i]; }
  int InitCommunication(uint32_t& failed);
  int SetJntPosCmd(const std::vector<double>& q, std::vector<int32_t>& counts);
  int GetJntPos(std::vector<double>& q);
  int GetJntVel(std::vector<double>& v);
  int GetJntTrq(std::vector<double>& t);
  int GetJntFollowingErr(std::vector<double>& e);
  int GetMotorPos(std::vector<int32_t>& counts);
  int GetMotorVel(std::vector<int32_t>& v);
  int GetMotorTrq(std::vector<int32_t>& t);
  int GetMotorFollowingErr(std::vector<int32_t>& e);
  int SetMotorPos(const std::vector<int32_t>& counts);
  int SetJntVelCmd(const std::vector<double>& v);
  int SetJntTrqCmd(const std::vector<double>& t);
  int SetJntFeedforwardTrq(const std::vector<double>& t);
  int SetMotorTrq(const std::vector<double>& t);
  int SetMotorFeedforwardTrq(const std::vector<int32_t>& t);
  int ZeroMotorFeedForwardTrq();
  int GetErrorCode(int index, uint16_t& code);
  int GetEncoderOffsets(std::vector<int32_t>& offsets);
  int SetEncoderOffsets(const std::vector<int32_t>& offsets);

  // Configuration: true, or false (logged) for a length other than Size().
  bool SetTransBallscrewHelicalPitch(const std::vector<double>& pitch);
  bool SetTransBallscrewMaxSpeed(const std::vector<double>& speed);
  bool SetEncoderResolution(const std::vector<int32_t>& counts);
  bool SetMotorMaxValue(const std::vector<int32_t>& rpm);
  bool SetJointCalibrateAngle(const std::vector<double>& degrees);
  void SetAxisControlPeriod(double seconds);
  CouplingFactor m_coupling_factor;
  int m_track_enabled = 0;
  // Robot type code of the active unit's model; the hardware component keeps it current.
  void SetRobotType(int type) { m_robot_type = type; }
  int RobotType() const { return m_robot_type; }
  uint32_t ControlPeriodUs() const { return m_control_period_us; }

  // Drive state.
  bool IsMotorOn();
  bool IsReadyMotorOn();
  bool IsServoCtrlCmdOk();
  bool IsServoSTOTrigged();
  bool IsTargetRegValid() const { return true; }
  bool IsTargetFinished(const std::vector<int32_t>& tolerances);
  int CheckPosition();
  int HoldPosition();
  int CalibrateZero(bool use_angle);
  int CalibrateZero(int index, bool use_angle);
  int MeasureZero(int index, bool use_angle);
  int MotorOn();
  bool WaitForMotorOn();
  int MotorOff();
  // Every drive commanded off at once, for the same exchange, none waited for (a real-time
  // cycle's stop; the drives read as off at once and follow within a few cycles): the
  // first failure, as MotorOff answers; a drive in fault counts as off.
  int CommandMotorOff();
  int QuickStop();
  int ClearAlarm();
  int SetControlMode(uint8_t mode);
  int InitControlMode();
  int GetControlMode(int& mode);

  // The lock shared by the cycle and the callers' threads around image accesses. It
  // inherits priority: the cycle waits for a caller's access, never for the load that keeps
  // a caller off its CPU.
  RTT::os::MutexRecursive& ImageLock() { return m_image_lock; }

  // Result codes of the sequences.
  static constexpr int kMotorOnTimeout = 1014;
  // A motors-off or stop came while the drives were being enabled (safety::OperatorStops).
  static constexpr int kMotorOnOvertaken = 1018;
  static constexpr int kClearAlarmTimeout = 1017;
  static constexpr int kModeNotTaken = -1023;
  static constexpr int kSequenceTimeLimitMs = 1200;

 private:
  int SetControlModeOf(const std::vector<std::size_t>& axes, uint8_t mode);
  double BallscrewFactor() const;  // 2π ÷ pitch of axis 2, 1 without a pitch
  bool WristCoupled() const;
  template <class F>
  bool SetEach(std::size_t n, const char* error, F f);
  void SleepUs(uint32_t us) const;

  std::vector<Axis> m_group;
  uint32_t m_control_period_us = 2000;
  int m_robot_type = 0;
  RTT::os::MutexRecursive m_image_lock;
  // The drives' lines: of each of at most 16 drives, three kinds that wait for their last
  // and the rare status line.
  static constexpr std::size_t kDriveLines = 4 * 16;
  CycleLog m_cycle_log{"drive_log", "HardwareComponent", nullptr, kDriveLines};
};
