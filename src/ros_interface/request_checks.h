#pragma once

// What a client's request must hold before the simple-message server hands it on: every
// number it uses finite and every kind field one of the values the controller knows. The
// payload length is checked where the request is unpacked (SimpleMessageServer::Unpack).

#include "ros_interface/messages/messages.h"
#include "simple_message/standard_messages.h"

namespace request_checks {

// Positions, velocity and duration finite.
bool WellFormed(const industrial::joint_traj_pt::JointTrajPt& point);
// Time, positions, velocities and accelerations finite.
bool WellFormed(const industrial::joint_traj_pt_full::JointTrajPtFull& point);
// Every point well formed.
bool WellFormed(const industrial::joint_traj::JointTraj& trajectory);
// A known frame (world, base, tool, work object), axis (x, y, z) and offset kind
// (translation, rotation); offset value and speed finite.
bool WellFormed(const industrial::cartesian_offset::CartesianOffset& offset);
// Target kind 0 or 1, and the numbers of the target that kind selects finite.
bool WellFormed(const industrial::joint_ptp_message::JointPTPMessage& request);

}  // namespace request_checks
