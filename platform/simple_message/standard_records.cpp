/*
 * Turns the payload records into bytes and back. Each load appends its fields in wire order, and
 * each unload takes them off the end in exactly the reverse order, so the two must change
 * together. Larger records delegate to the joint data they hold and pass its failure on. Chains of
 * && stop at the first field that fails, which leaves the record or the buffer partly changed;
 * callers must discard both when false comes back.
 */
#include "simple_message/standard_records.h"

namespace industrial {

using byte_array::ByteArray;
using shared_types::shared_int;
using shared_types::shared_real;

namespace joint_data {

bool JointData::setJoint(int index, shared_real value) {
  if (index < 0 || index >= kMaxNumJoints) return false;
  m_joints[static_cast<std::size_t>(index)] = value;
  return true;
}

bool JointData::getJoint(int index, shared_real& value) const {
  if (index < 0 || index >= kMaxNumJoints) return false;
  value = m_joints[static_cast<std::size_t>(index)];
  return true;
}

// An index outside 0..9 leaves the local value untouched, so the result is 0.0 and cannot be told
// from a joint that really is at 0. Use the two-argument form where that matters.
shared_real JointData::getJoint(int index) const {
  shared_real value = 0.0;
  getJoint(index, value);
  return value;
}

// Unused joints are written too, which keeps the block at 80 bytes whatever the robot's joint
// count.
bool JointData::load(ByteArray* buffer) {
  for (shared_real v : m_joints) {
    if (!buffer->load(v)) return false;
  }
  return true;
}

bool JointData::unload(ByteArray* buffer) {
  // Joint 9 was appended last and therefore comes off first; counting upwards would mirror the
  // joint order.
  for (int i = kMaxNumJoints - 1; i >= 0; --i) {
    if (!buffer->unload(m_joints[static_cast<std::size_t>(i)])) return false;
  }
  return true;
}

}  // namespace joint_data

namespace joint_traj_pt {

void JointTrajPt::init() {
  m_sequence = 0;
  m_joint_position.init();
  m_velocity = 0.0;
  m_duration = 0.0;
}

void JointTrajPt::init(shared_int sequence, const joint_data::JointData& position, shared_real velocity,
                       shared_real duration) {
  m_sequence = sequence;
  m_joint_position = position;
  m_velocity = velocity;
  m_duration = duration;
}

bool JointTrajPt::load(ByteArray* buffer) {
  return buffer->load(m_sequence) && m_joint_position.load(buffer) && buffer->load(m_velocity) &&
         buffer->load(m_duration);
}

// With only 50 bytes left, duration and velocity take 16, joints 9 to 6 take 32, and joint 5 fails
// on the remaining 2. Those fields then hold new values while the others keep their old ones.
bool JointTrajPt::unload(ByteArray* buffer) {
  return buffer->unload(m_duration) && buffer->unload(m_velocity) && m_joint_position.unload(buffer) &&
         buffer->unload(m_sequence);
}

}  // namespace joint_traj_pt

namespace joint_traj_pt_full {

void JointTrajPtFull::init() {
  m_robot_id = 0;
  m_sequence = 0;
  m_valid_fields = 0;
  m_time = 0.0;
  m_positions.init();
  m_velocities.init();
  m_accelerations.init();
}

// Byte offsets in the record: robot id 0, sequence 4, valid fields 8, time 12, positions 20,
// velocities 100, accelerations 180, end 260.
bool JointTrajPtFull::load(ByteArray* buffer) {
  return buffer->load(m_robot_id) && buffer->load(m_sequence) && buffer->load(m_valid_fields) &&
         buffer->load(m_time) && m_positions.load(buffer) && m_velocities.load(buffer) &&
         m_accelerations.load(buffer);
}

bool JointTrajPtFull::unload(ByteArray* buffer) {
  return m_accelerations.unload(buffer) && m_velocities.unload(buffer) && m_positions.unload(buffer) &&
         buffer->unload(m_time) && buffer->unload(m_valid_fields) && buffer->unload(m_sequence) &&
         buffer->unload(m_robot_id);
}

}  // namespace joint_traj_pt_full

namespace joint_traj {

bool JointTraj::addPoint(const joint_traj_pt::JointTrajPt& point) {
  if (size() >= kMaxNumPoints) return false;
  m_points.push_back(point);
  return true;
}

bool JointTraj::getPoint(int index, joint_traj_pt::JointTrajPt& point) const {
  if (index < 0 || index >= size()) return false;
  point = m_points[static_cast<std::size_t>(index)];
  return true;
}

bool JointTraj::load(ByteArray* buffer) {
  for (joint_traj_pt::JointTrajPt& p : m_points) {
    if (!p.load(buffer)) return false;
  }
  // The count goes last because unload reads from the end and must know it before it can take any
  // point. Two points give 2 * 100 + 4 = 204 bytes.
  return buffer->load(static_cast<shared_int>(size()));
}

bool JointTraj::unload(ByteArray* buffer) {
  m_points.clear();
  shared_int count = 0;
  if (!buffer->unload(count)) return false;
  // The sign is tested before the cast, so a negative count never becomes a huge unsigned one.
  // Checking the size before resize means a false count allocates nothing: count 3 with 250 bytes
  // left fails, since 300 are needed.
  if (count < 0 || count > kMaxNumPoints ||
      buffer->getBufferSize() < static_cast<unsigned int>(count) * joint_traj_pt::JointTrajPt::kSize) {
    return false;
  }
  m_points.resize(static_cast<std::size_t>(count));
  // The last point lies nearest the end, so filling from the highest index restores the original
  // order.
  for (int i = count - 1; i >= 0; --i) {
    if (!m_points[static_cast<std::size_t>(i)].unload(buffer)) return false;
  }
  return true;
}

unsigned int JointTraj::byteLength() { return 4 + static_cast<unsigned int>(size()) * joint_traj_pt::JointTrajPt::kSize; }

}  // namespace joint_traj

namespace robot_status {

void RobotStatus::init() {
  init(TriStates::TS_UNKNOWN, TriStates::TS_UNKNOWN, 0, TriStates::TS_UNKNOWN, TriStates::TS_UNKNOWN,
       RobotModes::UNKNOWN, TriStates::TS_UNKNOWN);
}

void RobotStatus::init(TriState drives_powered, TriState e_stopped, shared_int error_code, TriState in_error,
                       TriState in_motion, RobotMode mode, TriState motion_possible) {
  m_drives_powered = drives_powered;
  m_e_stopped = e_stopped;
  m_error_code = error_code;
  m_in_error = in_error;
  m_in_motion = in_motion;
  m_mode = mode;
  m_motion_possible = motion_possible;
}

bool RobotStatus::load(ByteArray* buffer) {
  return buffer->load(m_drives_powered) && buffer->load(m_e_stopped) && buffer->load(m_error_code) &&
         buffer->load(m_in_error) && buffer->load(m_in_motion) && buffer->load(m_mode) &&
         buffer->load(m_motion_possible);
}

// Values are stored as read, without a check against the TriState or RobotMode enumerators.
bool RobotStatus::unload(ByteArray* buffer) {
  return buffer->unload(m_motion_possible) && buffer->unload(m_mode) && buffer->unload(m_in_motion) &&
         buffer->unload(m_in_error) && buffer->unload(m_error_code) && buffer->unload(m_e_stopped) &&
         buffer->unload(m_drives_powered);
}

}  // namespace robot_status

namespace joint_message {

bool JointPosition::load(ByteArray* buffer) { return buffer->load(m_sequence) && m_joints.load(buffer); }

bool JointPosition::unload(ByteArray* buffer) { return m_joints.unload(buffer) && buffer->unload(m_sequence); }

}  // namespace joint_message

}  // namespace industrial
