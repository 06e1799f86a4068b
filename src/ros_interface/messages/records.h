#pragma once

// The controller's own simple_message records. Each is written field by field in the
// order of its declaration here (load) and read back from the end in the reverse order
// (unload); the sizes are the wire sizes. Texts are fixed fields of w bytes holding at
// most w - 1 characters.

#include <array>
#include <string>
#include <vector>

#include "simple_message/byte_array.h"
#include "simple_message/shared_types.h"
#include "simple_message/simple_serialize.h"
#include "simple_message/standard_records.h"

namespace industrial {

namespace own_record {

// A record of one or more int32 fields, all 0 by default.
template <int kFields>
class Int32Record : public simple_serialize::SimpleSerialize {
 public:
  static constexpr unsigned int kSize = 4 * kFields;

  Int32Record() { init(); }
  void init() { m_fields.fill(0); }
  void copyFrom(const Int32Record& other) { m_fields = other.m_fields; }
  bool load(byte_array::ByteArray* buffer) override {
    for (shared_types::shared_int v : m_fields) {
      if (!buffer->load(v)) return false;
    }
    return true;
  }
  bool unload(byte_array::ByteArray* buffer) override {
    for (int i = kFields - 1; i >= 0; --i) {
      if (!buffer->unload(m_fields[static_cast<std::size_t>(i)])) return false;
    }
    return true;
  }
  unsigned int byteLength() override { return kSize; }

 protected:
  std::array<shared_types::shared_int, kFields> m_fields;
};

}  // namespace own_record

namespace error_info {

// An error report to the client (8 bytes): error type and the code within the type.
class ErrorInfo : public own_record::Int32Record<2> {
 public:
  void init() { own_record::Int32Record<2>::init(); }
  void init(shared_types::shared_int type, shared_types::shared_int info) {
    m_fields = {type, info};
  }
  void SetErrorType(shared_types::shared_int type) { m_fields[0] = type; }
  void SetErrorInfo(shared_types::shared_int info) { m_fields[1] = info; }
  shared_types::shared_int GetErrorType() const { return m_fields[0]; }
  shared_types::shared_int GetErrorInfo() const { return m_fields[1]; }
};

}  // namespace error_info

namespace instruction {

// A request from the client (4 bytes); 1 asks the controller to end the streaming link.
class Instruction : public own_record::Int32Record<1> {
 public:
  void SetInstructionInfo(shared_types::shared_int info) { m_fields[0] = info; }
  shared_types::shared_int GetInstructionInfo() const { return m_fields[0]; }
};

}  // namespace instruction

namespace connect_state {

// State of the streaming link (4 bytes): 1 established, 2 ended by the controller.
class ConnectState : public own_record::Int32Record<1> {
 public:
  void SetConnectStateInfo(shared_types::shared_int info) { m_fields[0] = info; }
  shared_types::shared_int GetConnectStateInfo() const { return m_fields[0]; }
};

}  // namespace connect_state

namespace cartesian_offset {

// A Cartesian offset move (28 bytes), handed unchanged to the robot's offset builder.
class CartesianOffset : public simple_serialize::SimpleSerialize {
 public:
  static constexpr unsigned int kSize = 3 * 4 + 2 * 8;

  CartesianOffset() { init(); }
  void init();
  void copyFrom(const CartesianOffset& other) { *this = other; }
  void SetCoordType(shared_types::shared_int v) { m_coord_type = v; }
  void SetCoordAxis(shared_types::shared_int v) { m_coord_axis = v; }
  void SetOffsetType(shared_types::shared_int v) { m_offset_type = v; }
  void SetOffsetValue(shared_types::shared_real v) { m_offset_value = v; }
  void SetVelocity(shared_types::shared_real v) { m_velocity = v; }
  shared_types::shared_int GetCoordType() const { return m_coord_type; }
  shared_types::shared_int GetCoordAxis() const { return m_coord_axis; }
  shared_types::shared_int GetOffsetType() const { return m_offset_type; }
  shared_types::shared_real GetOffsetValue() const { return m_offset_value; }
  shared_types::shared_real GetVelocity() const { return m_velocity; }

  bool load(byte_array::ByteArray* buffer) override;
  bool unload(byte_array::ByteArray* buffer) override;
  unsigned int byteLength() override { return kSize; }

 private:
  shared_types::shared_int m_coord_type;
  shared_types::shared_int m_coord_axis;
  shared_types::shared_int m_offset_type;
  shared_types::shared_real m_offset_value;
  shared_types::shared_real m_velocity;  // default 0.1
};

}  // namespace cartesian_offset

namespace cartesian_traj_pt {

// A Cartesian target (240 bytes): position, quaternion (in the order of the robot
// target's orientation), arm configuration, velocity ratio, tool and work-object names.
class CartesianTrajPt : public simple_serialize::SimpleSerialize {
 public:
  typedef std::array<shared_types::shared_real, 3> Pos;
  typedef std::array<shared_types::shared_real, 4> Orient;
  typedef std::array<shared_types::shared_int, 4> ConfData;
  static constexpr unsigned int kNameWidth = 80;
  static constexpr unsigned int kSize = 3 * 8 + 4 * 8 + 4 * 4 + 8 + 2 * kNameWidth;

  CartesianTrajPt() { init(); }
  void init();
  void copyFrom(const CartesianTrajPt& other);
  const Pos& GetCartesianPos() const { return m_pos; }
  void SetCartesianPos(const Pos& pos) { m_pos = pos; }
  const Orient& GetOrient() const { return m_orient; }
  void SetOrient(const Orient& orient) { m_orient = orient; }
  const ConfData& GetConfData() const { return m_conf; }
  void SetConfData(const ConfData& conf) { m_conf = conf; }
  shared_types::shared_real GetVelocityRatio() const { return m_velocity_ratio; }
  void SetVelocityRatio(shared_types::shared_real ratio) { m_velocity_ratio = ratio; }
  const std::string& GetToolName() const { return m_tool_name; }
  void SetToolName(const std::string& name);
  const std::string& GetWObjName() const { return m_wobj_name; }
  void SetWObjName(const std::string& name);

  bool load(byte_array::ByteArray* buffer) override;
  bool unload(byte_array::ByteArray* buffer) override;
  unsigned int byteLength() override { return kSize; }

 private:
  Pos m_pos;
  Orient m_orient;
  ConfData m_conf;
  shared_types::shared_real m_velocity_ratio;  // default 0.5
  std::string m_tool_name;
  std::string m_wobj_name;
};

}  // namespace cartesian_traj_pt

namespace io_signal {

// One I/O signal (39 bytes, value first, type last): value, name (31-byte field) and the
// signal kind of the I/O registry.
class IOSignal : public simple_serialize::SimpleSerialize {
 public:
  static constexpr unsigned int kNameWidth = 31;
  static constexpr unsigned int kSize = 4 + kNameWidth + 4;

  IOSignal() { init(); }
  void init();
  void init(shared_types::shared_int type, const std::string& name, shared_types::shared_int value);
  void copyFrom(const IOSignal& other);
  void SetSignalValue(shared_types::shared_int value) { m_value = value; }
  void SetSignalName(const std::string& name);
  void SetSignalType(shared_types::shared_int type) { m_type = type; }
  shared_types::shared_int GetSignalValue() const { return m_value; }
  const std::string& GetSignalName() const { return m_name; }
  shared_types::shared_int GetSignalType() const { return m_type; }
  bool operator==(const IOSignal& other) const {
    return m_name == other.m_name && m_type == other.m_type && m_value == other.m_value;
  }

  bool load(byte_array::ByteArray* buffer) override;
  bool unload(byte_array::ByteArray* buffer) override;
  unsigned int byteLength() override { return kSize; }

 private:
  shared_types::shared_int m_value;
  std::string m_name;
  shared_types::shared_int m_type;
};

}  // namespace io_signal

namespace motion_status {

// Measured motion of the robot (337 bytes): track flag, joint positions, velocities and
// torques, and the flange's Cartesian pose (x, y, z, roll, pitch, yaw) and twist (vx, vy,
// vz, wx, wy, wz).
class MotionStatus : public simple_serialize::SimpleSerialize {
 public:
  typedef std::array<shared_types::shared_real, 6> CartesianData;
  static constexpr unsigned int kSize = 1 + 3 * joint_data::JointData::kSize + 2 * 6 * 8;

  MotionStatus() { init(); }
  void init();
  void copyFrom(const MotionStatus& other) { *this = other; }
  bool GetTrackEnabled() const { return m_track_enabled; }
  void SetTrackEnabled(bool enabled) { m_track_enabled = enabled; }
  const joint_data::JointData& GetJointPositions() const { return m_positions; }
  void SetJointPositions(const joint_data::JointData& v) { m_positions = v; }
  const joint_data::JointData& GetJointVelocities() const { return m_velocities; }
  void SetJointVelocities(const joint_data::JointData& v) { m_velocities = v; }
  const joint_data::JointData& GetJointTorques() const { return m_torques; }
  void SetJointTorques(const joint_data::JointData& v) { m_torques = v; }
  const CartesianData& GetCartesianPositions() const { return m_cart_pos; }
  void SetCartesianPositions(const CartesianData& v) { m_cart_pos = v; }
  const CartesianData& GetCartesianVelocities() const { return m_cart_vel; }
  void SetCartesianVelocities(const CartesianData& v) { m_cart_vel = v; }

  bool load(byte_array::ByteArray* buffer) override;
  bool unload(byte_array::ByteArray* buffer) override;
  unsigned int byteLength() override { return kSize; }

 private:
  bool m_track_enabled;
  joint_data::JointData m_positions;
  joint_data::JointData m_velocities;
  joint_data::JointData m_torques;
  CartesianData m_cart_pos;
  CartesianData m_cart_vel;
};

}  // namespace motion_status

namespace dovra_robot_status {

// The controller's status (13 + 39 n bytes): n signals, their count, robot state,
// control mode and whether a program runs. The count follows the list it counts.
class DovraRobotStatus : public simple_serialize::SimpleSerialize {
 public:
  static constexpr unsigned int kFixedSize = 4 + 4 + 4 + 1;

  DovraRobotStatus() { init(); }
  // No signals, robot state 1, control mode 0, not running.
  void init();
  void init(shared_types::shared_int robot_state, shared_types::shared_int control_mode, bool running,
            const std::vector<io_signal::IOSignal>& signals);
  void copyFrom(const DovraRobotStatus& other) { *this = other; }
  void AddIOSignal(const io_signal::IOSignal& signal) { m_signals.push_back(signal); }
  const std::vector<io_signal::IOSignal>& GetIOSignals() const { return m_signals; }
  void SetRobotState(shared_types::shared_int state) { m_robot_state = state; }
  void SetControlMode(shared_types::shared_int mode) { m_control_mode = mode; }
  void SetRobotRunningState(bool running) { m_running = running; }
  shared_types::shared_int GetRobotState() const { return m_robot_state; }
  shared_types::shared_int GetControlMode() const { return m_control_mode; }
  bool GetRobotRunningState() const { return m_running; }

  bool load(byte_array::ByteArray* buffer) override;
  // Fails without storing a signal when the count is below 0 or more than the remaining
  // bytes can hold.
  bool unload(byte_array::ByteArray* buffer) override;
  unsigned int byteLength() override {
    return kFixedSize + static_cast<unsigned int>(m_signals.size()) * io_signal::IOSignal::kSize;
  }

 private:
  std::vector<io_signal::IOSignal> m_signals;
  shared_types::shared_int m_robot_state;
  shared_types::shared_int m_control_mode;
  bool m_running;
};

}  // namespace dovra_robot_status

}  // namespace industrial
