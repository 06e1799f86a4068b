/*
 * Fills and serialises the point-to-point request; unload mirrors load in reverse because
 * simple_message's ByteArray unloads from the end of the buffer.
 */
#include "ros_interface/messages/messages.h"

namespace industrial {
namespace joint_ptp_message {

void JointPTPMessage::init() {
  setMessageType(kType);
  m_kind = kJointTarget;
  m_joint.init();
  m_cartesian.init();
}

void JointPTPMessage::init(const joint_traj_pt::JointTrajPt& joint_target) {
  init();
  m_joint.copyFrom(joint_target);
}

// The kind is set after init(), which resets it to the joint target and clears both targets.
void JointPTPMessage::init(const cartesian_traj_pt::CartesianTrajPt& cartesian_target) {
  init();
  m_kind = kCartesianTarget;
  m_cartesian.copyFrom(cartesian_target);
}

bool JointPTPMessage::load(byte_array::ByteArray* buffer) {
  return buffer->load(m_kind) && m_joint.load(buffer) && m_cartesian.load(buffer);
}

bool JointPTPMessage::unload(byte_array::ByteArray* buffer) {
  return m_cartesian.unload(buffer) && m_joint.unload(buffer) && buffer->unload(m_kind);
}

}  // namespace joint_ptp_message
}  // namespace industrial
