#pragma once

// Joint-space point-to-point moves that components other than the robot unit send to the
// look-ahead's "traj_cmd" on their own: the drag replay, the lead-through approach to a
// recorded segment, the collision roll-back and the joint PTP messages of the
// simple-message server. One builder and the descriptions of those places, so that they
// all make the same kind of move.

#include <boost/shared_ptr.hpp>
#include <kdl/jntarray.hpp>

#include "model/mech_group_model.h"
#include "planning/trajectory_new.h"

namespace joint_space_move {

// Line numbers of these moves (a drag replay move carries the number of its replay point).
constexpr int kLineRollBack = -4;
constexpr int kLineLeadThroughApproach = -5;
constexpr int kLineJointPtp = -10;
constexpr double kMaxJointPtpRatio = 1.0;
constexpr double kManualJointPtpRatio = 0.1;  // while the controller is in manual mode

// A default description with only the line number and the expected speed set.
Planning::TrajectoryDescription Description(int line_number, const Planning::ExpectedSpeed& speed);
// Lead-through approach: (1.0, 0, 1.0) with control mode 1, otherwise (0.25, 0, 0.1).
Planning::ExpectedSpeed LeadThroughApproachSpeed(int control_mode);
// Collision roll-back: (0.25, 0, 0.1).
Planning::ExpectedSpeed RollBackSpeed();
// Joint PTP message: (0.25, 0, ratio) with the message's ratio limited to 1, and to 0.1
// while the control mode is 0 (manual).
Planning::ExpectedSpeed JointPtpSpeed(double ratio, int control_mode);

// The move of the robot unit of `group` from `start` to `target`. The arrays hold the
// arm's joints first; a group with a track takes the entry behind them as the track
// position (absent: the track stays at 0), and the four-axis build's type-12 arm its
// fourth axis there. Entries beyond those are ignored. An empty pointer when an array is
// shorter than the arm or holds a value that is not finite, and (logged) when making the
// move throws.
boost::shared_ptr<Planning::TrajectoryNew> Build(const KDL::JntArray& start, const KDL::JntArray& target,
                                                 Model::MechGroupModel* group, MechGroupCoord* coord,
                                                 const Planning::TrajectoryDescription& desc);

}  // namespace joint_space_move
