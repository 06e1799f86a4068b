#pragma once

// The controller's own simple_message messages, types 6001 to 6008, and the message of
// the standard joint trajectory (type 12, at most 200 points).

#include "ros_interface/messages/records.h"
#include "simple_message/simple_message.h"
#include "simple_message/standard_records.h"
#include "simple_message/typed_message.h"

namespace industrial {

// Type numbers of the own messages.
enum DovraMsgType : int {
  DOVRA_ROBOT_STATUS = 6001,
  DOVRA_MOTION_STATUS = 6002,
  DOVRA_SET_SIGNAL = 6003,
  DOVRA_JOINT_PTP = 6004,
  DOVRA_CARTESIAN_OFFSET = 6005,
  DOVRA_ERROR_INFO = 6006,
  DOVRA_CONNECT_STATE = 6007,
  DOVRA_INSTRUCTION = 6008,
};

namespace dovra_robot_status_message {
typedef typed_message::RecordMessage<dovra_robot_status::DovraRobotStatus, DOVRA_ROBOT_STATUS>
    DovraRobotStatusMessage;
}  // namespace dovra_robot_status_message

namespace motion_status_message {
typedef typed_message::RecordMessage<motion_status::MotionStatus, DOVRA_MOTION_STATUS> MotionStatusMessage;
}  // namespace motion_status_message

namespace set_signal_message {
typedef typed_message::RecordMessage<io_signal::IOSignal, DOVRA_SET_SIGNAL> SetSignalMessage;
}  // namespace set_signal_message

namespace cartesian_offset_message {
typedef typed_message::RecordMessage<cartesian_offset::CartesianOffset, DOVRA_CARTESIAN_OFFSET>
    CartesianOffsetMessage;
}  // namespace cartesian_offset_message

namespace error_info_message {
typedef typed_message::RecordMessage<error_info::ErrorInfo, DOVRA_ERROR_INFO> ErrorInfoMessage;
}  // namespace error_info_message

namespace connect_state_message {
typedef typed_message::RecordMessage<connect_state::ConnectState, DOVRA_CONNECT_STATE> ConnectStateMessage;
}  // namespace connect_state_message

namespace instruction_message {
typedef typed_message::RecordMessage<instruction::Instruction, DOVRA_INSTRUCTION> InstructionMessage;
}  // namespace instruction_message

namespace joint_traj_message {
typedef typed_message::RecordMessage<joint_traj::JointTraj, simple_message::StandardMsgTypes::JOINT_TRAJ>
    JointTrajMessage;
}  // namespace joint_traj_message

namespace joint_ptp_message {

// A point-to-point request (344 bytes): the target kind, then both targets. Kind 0 selects
// the joint target (its velocity is the speed ratio), 1 the Cartesian target; any other
// kind is carried unchanged.
class JointPTPMessage : public typed_message::TypedMessage {
 public:
  static constexpr int kType = DOVRA_JOINT_PTP;
  enum TargetKind : int { kJointTarget = 0, kCartesianTarget = 1 };
  static constexpr unsigned int kSize = 4 + joint_traj_pt::JointTrajPt::kSize + cartesian_traj_pt::CartesianTrajPt::kSize;

  JointPTPMessage() { init(); }
  bool init(simple_message::SimpleMessage& msg) override { return unloadFrom(msg); }
  void init() override;
  void init(const joint_traj_pt::JointTrajPt& joint_target);
  void init(const cartesian_traj_pt::CartesianTrajPt& cartesian_target);

  shared_types::shared_int targetKind() const { return m_kind; }
  void setTargetKind(shared_types::shared_int kind) { m_kind = kind; }
  const joint_traj_pt::JointTrajPt& jointTarget() const { return m_joint; }
  const cartesian_traj_pt::CartesianTrajPt& cartesianTarget() const { return m_cartesian; }

  bool load(byte_array::ByteArray* buffer) override;
  bool unload(byte_array::ByteArray* buffer) override;
  unsigned int byteLength() override { return kSize; }

 private:
  shared_types::shared_int m_kind;
  joint_traj_pt::JointTrajPt m_joint;
  cartesian_traj_pt::CartesianTrajPt m_cartesian;
};

}  // namespace joint_ptp_message

}  // namespace industrial
