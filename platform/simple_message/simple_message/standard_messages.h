#pragma once

// The standard messages the controller sends or receives.

#include "simple_message/simple_message.h"
#include "simple_message/standard_records.h"
#include "simple_message/typed_message.h"

namespace industrial {

namespace joint_message {
// Type 10: joint positions.
typedef typed_message::RecordMessage<JointPosition, simple_message::StandardMsgTypes::JOINT_POSITION> JointMessage;
}  // namespace joint_message

namespace joint_traj_pt_message {
// Type 11: one trajectory point.
typedef typed_message::RecordMessage<joint_traj_pt::JointTrajPt, simple_message::StandardMsgTypes::JOINT_TRAJ_PT>
    JointTrajPtMessage;
}  // namespace joint_traj_pt_message

namespace robot_status_message {
// Type 13: robot status.
typedef typed_message::RecordMessage<robot_status::RobotStatus, simple_message::StandardMsgTypes::STATUS>
    RobotStatusMessage;
}  // namespace robot_status_message

namespace joint_traj_pt_full_message {
// Type 14: one time-based trajectory point.
typedef typed_message::RecordMessage<joint_traj_pt_full::JointTrajPtFull,
                                     simple_message::StandardMsgTypes::JOINT_TRAJ_PT_FULL>
    JointTrajPtFullMessage;
}  // namespace joint_traj_pt_full_message

}  // namespace industrial
