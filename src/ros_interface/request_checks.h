#pragma once

// What a client's request must hold before the simple-message server hands it on: every
// number it uses finite and every kind field one of the values the controller knows. The
// payload length is checked where the request is unpacked (SimpleMessageServer::Unpack).

#include "ros_interface/messages/messages.h"
#include "simple_message/standard_messages.h"

namespace Model {
class MechUnitModel;
}  // namespace Model

namespace request_checks {

// Positions, velocity and duration finite, the duration no longer than a segment may last.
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

// Whether the first `joints` values of `target` lie inside their joints' ranges, counted
// as a joint-space program move counts its target (a value on a limit is outside): the
// arm's joints, then (four-axis build) a type-12 arm's fourth axis. False names the first
// one outside in `joint` (from 0).
bool WithinRange(const industrial::joint_data::JointData& target, Model::MechUnitModel& arm, unsigned joints,
                 unsigned& joint);

}  // namespace request_checks
