#pragma once

// The standard payload records the controller uses, each in its own namespace as the
// library names them. Sizes are the wire sizes.

#include <array>
#include <vector>

#include "simple_message/byte_array.h"
#include "simple_message/shared_types.h"
#include "simple_message/simple_serialize.h"

namespace industrial {

namespace joint_data {

// Ten joint values (80 bytes); unused joints 0.
class JointData : public simple_serialize::SimpleSerialize {
 public:
  static constexpr int kMaxNumJoints = 10;
  static constexpr unsigned int kSize = kMaxNumJoints * 8;

  JointData() { init(); }
  void init() { m_joints.fill(0.0); }
  void copyFrom(const JointData& other) { *this = other; }
  // False (nothing written) for an index outside 0..9.
  bool setJoint(int index, shared_types::shared_real value);
  bool getJoint(int index, shared_types::shared_real& value) const;
  shared_types::shared_real getJoint(int index) const;
  int getMaxNumJoints() const { return kMaxNumJoints; }
  bool operator==(const JointData& other) const { return m_joints == other.m_joints; }

  bool load(byte_array::ByteArray* buffer) override;
  bool unload(byte_array::ByteArray* buffer) override;
  unsigned int byteLength() override { return kSize; }

 private:
  std::array<shared_types::shared_real, kMaxNumJoints> m_joints;
};

}  // namespace joint_data

namespace joint_traj_pt {

// A trajectory point: sequence, positions, velocity (a fraction of full speed) and the
// time from the previous point (100 bytes).
class JointTrajPt : public simple_serialize::SimpleSerialize {
 public:
  static constexpr unsigned int kSize = 4 + joint_data::JointData::kSize + 8 + 8;

  JointTrajPt() { init(); }
  void init();
  void init(shared_types::shared_int sequence, const joint_data::JointData& position,
            shared_types::shared_real velocity, shared_types::shared_real duration);
  void copyFrom(const JointTrajPt& other) { *this = other; }

  shared_types::shared_int getSequence() const { return m_sequence; }
  void setSequence(shared_types::shared_int sequence) { m_sequence = sequence; }
  const joint_data::JointData& getJointPosition() const { return m_joint_position; }
  void setJointPosition(const joint_data::JointData& position) { m_joint_position = position; }
  shared_types::shared_real getVelocity() const { return m_velocity; }
  void setVelocity(shared_types::shared_real velocity) { m_velocity = velocity; }
  shared_types::shared_real getDuration() const { return m_duration; }
  void setDuration(shared_types::shared_real duration) { m_duration = duration; }

  bool load(byte_array::ByteArray* buffer) override;
  bool unload(byte_array::ByteArray* buffer) override;
  unsigned int byteLength() override { return kSize; }

 private:
  shared_types::shared_int m_sequence;
  joint_data::JointData m_joint_position;
  shared_types::shared_real m_velocity;
  shared_types::shared_real m_duration;
};

}  // namespace joint_traj_pt

namespace joint_traj_pt_full {

// A time-based trajectory point: robot id, sequence, valid-fields mask, time from the
// trajectory start, positions, velocities and accelerations (260 bytes).
class JointTrajPtFull : public simple_serialize::SimpleSerialize {
 public:
  static constexpr unsigned int kSize = 4 + 4 + 4 + 8 + 3 * joint_data::JointData::kSize;

  JointTrajPtFull() { init(); }
  void init();
  void copyFrom(const JointTrajPtFull& other) { *this = other; }

  shared_types::shared_int getRobotID() const { return m_robot_id; }
  void setRobotID(shared_types::shared_int id) { m_robot_id = id; }
  shared_types::shared_int getSequence() const { return m_sequence; }
  void setSequence(shared_types::shared_int sequence) { m_sequence = sequence; }
  shared_types::shared_int getValidFields() const { return m_valid_fields; }
  void setValidFields(shared_types::shared_int mask) { m_valid_fields = mask; }
  shared_types::shared_real getTime() const { return m_time; }
  void setTime(shared_types::shared_real time) { m_time = time; }
  const joint_data::JointData& getPositions() const { return m_positions; }
  void setPositions(const joint_data::JointData& values) { m_positions = values; }
  const joint_data::JointData& getVelocities() const { return m_velocities; }
  void setVelocities(const joint_data::JointData& values) { m_velocities = values; }
  const joint_data::JointData& getAccelerations() const { return m_accelerations; }
  void setAccelerations(const joint_data::JointData& values) { m_accelerations = values; }

  bool load(byte_array::ByteArray* buffer) override;
  bool unload(byte_array::ByteArray* buffer) override;
  unsigned int byteLength() override { return kSize; }

 private:
  shared_types::shared_int m_robot_id;
  shared_types::shared_int m_sequence;
  shared_types::shared_int m_valid_fields;
  shared_types::shared_real m_time;
  joint_data::JointData m_positions;
  joint_data::JointData m_velocities;
  joint_data::JointData m_accelerations;
};

}  // namespace joint_traj_pt_full

namespace joint_traj {

// A joint trajectory: its points first to last, then the point count (at most 200).
class JointTraj : public simple_serialize::SimpleSerialize {
 public:
  static constexpr int kMaxNumPoints = 200;

  JointTraj() { init(); }
  void init() { m_points.clear(); }
  void copyFrom(const JointTraj& other) { m_points = other.m_points; }
  // False (nothing added) when the trajectory is full.
  bool addPoint(const joint_traj_pt::JointTrajPt& point);
  bool getPoint(int index, joint_traj_pt::JointTrajPt& point) const;
  const joint_traj_pt::JointTrajPt& point(int index) const { return m_points[static_cast<std::size_t>(index)]; }
  int size() const { return static_cast<int>(m_points.size()); }
  int getMaxNumPoints() const { return kMaxNumPoints; }

  bool load(byte_array::ByteArray* buffer) override;
  // Fails without storing a point when the count is below 0 or above 200, or the bytes do
  // not hold that many points.
  bool unload(byte_array::ByteArray* buffer) override;
  unsigned int byteLength() override;

 private:
  std::vector<joint_traj_pt::JointTrajPt> m_points;
};

}  // namespace joint_traj

namespace robot_status {

// Values of the status fields: -1 unknown, 0 off / false, 1 on / true.
namespace TriStates {
enum TriState : int { TS_UNKNOWN = -1, TS_FALSE = 0, TS_TRUE = 1, TS_LOW = 0, TS_HIGH = 1, TS_OFF = 0, TS_ON = 1 };
}  // namespace TriStates
typedef TriStates::TriState TriState;

namespace RobotModes {
enum RobotMode : int { UNKNOWN = -1, MANUAL = 1, AUTO = 2 };
}  // namespace RobotModes
typedef RobotModes::RobotMode RobotMode;

// The standard robot status: seven int32 fields (28 bytes).
class RobotStatus : public simple_serialize::SimpleSerialize {
 public:
  static constexpr unsigned int kSize = 7 * 4;

  RobotStatus() { init(); }
  // Every field unknown, error code 0.
  void init();
  void init(TriState drives_powered, TriState e_stopped, shared_types::shared_int error_code, TriState in_error,
            TriState in_motion, RobotMode mode, TriState motion_possible);
  void copyFrom(const RobotStatus& other) { *this = other; }

  shared_types::shared_int getDrivesPowered() const { return m_drives_powered; }
  shared_types::shared_int getEStopped() const { return m_e_stopped; }
  shared_types::shared_int getErrorCode() const { return m_error_code; }
  shared_types::shared_int getInError() const { return m_in_error; }
  shared_types::shared_int getInMotion() const { return m_in_motion; }
  shared_types::shared_int getMode() const { return m_mode; }
  shared_types::shared_int getMotionPossible() const { return m_motion_possible; }

  bool load(byte_array::ByteArray* buffer) override;
  bool unload(byte_array::ByteArray* buffer) override;
  unsigned int byteLength() override { return kSize; }

 private:
  shared_types::shared_int m_drives_powered;
  shared_types::shared_int m_e_stopped;
  shared_types::shared_int m_error_code;
  shared_types::shared_int m_in_error;
  shared_types::shared_int m_in_motion;
  shared_types::shared_int m_mode;
  shared_types::shared_int m_motion_possible;
};

}  // namespace robot_status

namespace joint_message {

// Payload of the joint position message: a sequence number and the joint data (84 bytes).
class JointPosition : public simple_serialize::SimpleSerialize {
 public:
  static constexpr unsigned int kSize = 4 + joint_data::JointData::kSize;

  JointPosition() { init(); }
  void init() {
    m_sequence = 0;
    m_joints.init();
  }
  void init(shared_types::shared_int sequence, const joint_data::JointData& joints) {
    m_sequence = sequence;
    m_joints = joints;
  }
  void copyFrom(const JointPosition& other) { *this = other; }
  shared_types::shared_int getSequence() const { return m_sequence; }
  const joint_data::JointData& getJoints() const { return m_joints; }

  bool load(byte_array::ByteArray* buffer) override;
  bool unload(byte_array::ByteArray* buffer) override;
  unsigned int byteLength() override { return kSize; }

 private:
  shared_types::shared_int m_sequence;
  joint_data::JointData m_joints;
};

}  // namespace joint_message

}  // namespace industrial
