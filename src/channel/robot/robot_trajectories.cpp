// Builders of the robot unit's own trajectories (jogs, quick tune, return to zero, offset
// moves). They only build; the callers write the result on "traj_cmd" and start the planner.
//
// The track position is the last group joint. In the four-axis build every trajectory
// carries an external-axis path; it moves only the fourth axis of a type-12 arm (the
// entry behind its three chain joints) and holds still for every other arm.

#include <boost/make_shared.hpp>

#include "channel/robot/robot.h"
#include "database/logic/tool_manager.h"
#include "database/logic/userframe_manager.h"
#include "database/logic/wobj_manager.h"
#include "model/mech_group_model.h"
#include "model/robot_model.h"
#include "planning/path_line.h"
#include "planning/track_path.h"
#include "planning/trajectory_cartesian.h"
#include "planning/trajectory_jnt_space.h"

namespace {

const Planning::ExpectedSpeed kCartesianMoveSpeed{0.25, 0.3490658503988659, 0.0};
const Planning::ExpectedSpeed kJointMoveSpeed{0.25, 0.3490658503988659, 0.1};

// KDL zeroes a new array, so if q is shorter than n the remaining entries are 0.
KDL::JntArray Head(const KDL::JntArray& q, unsigned n) {
  KDL::JntArray out(n);
  for (unsigned i = 0; i < n && i < q.rows(); ++i) out(i) = q(i);
  return out;
}

double EntryOr(const KDL::JntArray& q, unsigned i, double fallback) { return i < q.rows() ? q(i) : fallback; }

}  // namespace

// Fills the parts every generated move shares, then those of the chosen kind. On false the
// description may be partly filled, so callers drop it and build no trajectory.
bool Robot::FillDescription(bool cartesian, Planning::TrajectoryDescription& desc) {
  Tool tool;
  if (!ToolManager::ReadTool(m_tool_id, tool)) return false;
  // The outcome is only kept here, because a joint move is built even without a tool frame. The
  // Cartesian part below insists on it.
  const bool tool_frame_found = ToolManager::GetToolFrame(m_tool_id, desc.tool_frame);
  desc.rob_hold = tool.rob_hold;
  desc.load.mass = tool.load.mass;
  // The load carries mass times centre of gravity, with the centre converted from millimetres: 2
  // kg at x = 50 mm gives mx = 0.1 kg m.
  desc.load.mx = tool.load.mass * tool.load.cog.x / kMmPerM;
  desc.load.my = tool.load.mass * tool.load.cog.y / kMmPerM;
  desc.load.mz = tool.load.mass * tool.load.cog.z / kMmPerM;
  desc.load.ixx = tool.load.ix;
  desc.load.iyy = tool.load.iy;
  desc.load.izz = tool.load.iz;
  desc.line_number = kLineGenerated;
  desc.zone = Planning::SlipData();
  desc.module_name.clear();
  desc.routine_name.clear();
  if (!cartesian) {
    desc.wobj_frame = KDL::Frame::Identity();
    desc.expected_speed = kJointMoveSpeed;
    desc.traj_type = 1;
    return true;
  }
  Wobj wobj;
  KDL::Frame user;
  if (!tool_frame_found || !WobjManager::GetWobjFrame(m_wobj_id, desc.wobj_frame) ||
      !WobjManager::ReadWobj(m_wobj_id, wobj) || !UserFrameManager::GetUserFrame(wobj.wb_id, user)) {
    return false;
  }
  // A fixed work object is lifted into the world through its user frame; a robot-held one stays in
  // the flange. The lookup above requires the user frame in both cases.
  if (!wobj.rob_hold) desc.wobj_frame = user * desc.wobj_frame;
  desc.expected_speed = kCartesianMoveSpeed;
  desc.traj_type = 0;
  return true;
}

// Builds a joint move for the arm, with the track as a separate pair of positions. `traj` is
// assigned only after the description is complete, so a false return leaves the caller's pointer
// alone.
bool Robot::GetJntTrajectory(KDL::JntArray& from, KDL::JntArray& to, boost::shared_ptr<Planning::TrajectoryNew>& traj,
                             RobotToSpecifiedGestureType gesture) {
  Planning::TrajectoryDescription desc;
  if (!FillDescription(false, desc)) return false;
  // Must come after FillDescription, which sets the line number for generated moves and would
  // overwrite this one.
  if (gesture == ROBOT_GESTURE_HOME) desc.line_number = kLineHomeSequence;
  std::vector<double> track_from, track_to;
  if (m_has_track) {
    // An array without a track entry counts as track position 0.0, not as the present position. A
    // caller that wants the track to stay put has to give its position in both arrays.
    track_from.push_back(EntryOr(from, TrackEntry(), 0.0));
    track_to.push_back(EntryOr(to, TrackEntry(), 0.0));
  }
#ifndef VARNOS_SIX_AXIS
  const unsigned arm = static_cast<unsigned>(m_axis_num);
  const std::vector<KDL::JntArray> start{Head(from, arm)}, end{Head(to, arm)};
  const bool fourth_axis = RobotType() == Model::MECH_UNIT_FOUR_AXIS;
  const double ext_from = fourth_axis ? EntryOr(from, arm, 0.0) : 0.0;
  // If the goal lacks the fourth axis, it stays at its start value: from 0.3 with a three-entry
  // goal the path runs from 0.3 to 0.3. For other arms both ends are 0.0.
  const double ext_to = fourth_axis ? EntryOr(to, arm, ext_from) : ext_from;
  traj = boost::make_shared<Planning::Trajectory_JntSpace_New>(
      start, end, track_from, track_to, new Planning::ExternalAxisPath(ext_from, ext_to, 0.0, 1.0),
      m_mech_group_model, m_mech_group_coord, desc);
#else
  // Without a track the joint arrays are taken whole, as given.
  const unsigned arm = static_cast<unsigned>(m_axis_num);
  const std::vector<KDL::JntArray> start{m_has_track ? Head(from, arm) : from};
  const std::vector<KDL::JntArray> end{m_has_track ? Head(to, arm) : to};
  traj = boost::make_shared<Planning::Trajectory_JntSpace_New>(start, end, track_from, track_to, m_mech_group_model,
                                                               m_mech_group_coord, desc);
#endif
  return true;
}

namespace {

// A Cartesian trajectory of the TCP from `start` to `dest` (in the work object) with the
// track moving from `track_from` to `track_to` when the group has one.
boost::shared_ptr<Planning::TrajectoryNew> CartesianMove(const KDL::Frame& start, const KDL::Frame& dest,
                                                         bool has_track, double track_from, double track_to,
                                                         double ext_hold, unsigned robot_index,
                                                         unsigned track_index, Model::MechGroupModel* group,
                                                         MechGroupCoord* coord,
                                                         const Planning::TrajectoryDescription& desc) {
  std::vector<Planning::Path*> fwd{new Planning::Path_Line(start, dest, 1.0, Planning::SlipData(), robot_index)};
  // The backward path is the same line with its ends exchanged. Both directions must describe the
  // same geometry, and the same holds for the track paths below, so any change to one belongs in
  // the other.
  std::vector<Planning::Path*> bwd{new Planning::Path_Line(dest, start, 1.0, Planning::SlipData(), robot_index)};
  std::vector<Planning::TrackPath*> fwd_track, bwd_track;
  if (has_track) {
    fwd_track.push_back(new Planning::TrackPath(track_from, track_to, track_index));
    bwd_track.push_back(new Planning::TrackPath(track_to, track_from, track_index));
  }
#ifndef VARNOS_SIX_AXIS
  // Start and end of the external axis are equal, so it holds still during a Cartesian move.
  return boost::make_shared<Planning::Trajectory_Cartesian_New>(
      fwd, bwd, fwd_track, bwd_track, new Planning::ExternalAxisPath(ext_hold, ext_hold, 0.0, 1.0), group, coord,
      desc);
#else
  return boost::make_shared<Planning::Trajectory_Cartesian_New>(fwd, bwd, fwd_track, bwd_track, group, coord, desc);
#endif
}

}  // namespace

// Moves the TCP in a straight line while the track stands: the track entry of q is used as both
// start and end. The move is refused when the measured joints cannot be read or the description
// cannot be filled.
bool Robot::GetCatesianTrajectory(KDL::JntArray& q, KDL::Frame& start, KDL::Frame& dest,
                                  boost::shared_ptr<Planning::TrajectoryNew>& traj) {
  KDL::JntArray now;
  Planning::TrajectoryDescription desc;
  if (!ReadJoints(now) || !FillDescription(true, desc)) return false;
  const double track = EntryOr(q, TrackEntry(), 0.0);
  traj = CartesianMove(start, dest, m_has_track, track, track, EntryOr(q, static_cast<unsigned>(m_axis_num), 0.0),
                       static_cast<unsigned>(m_robot_index), static_cast<unsigned>(m_track_index),
                       m_mech_group_model, m_mech_group_coord, desc);
  return true;
}

// Gives the same TCP frame as start and goal, so only the track travels and the arm has to make up
// for its motion. A track is taken for granted without a look at m_has_track, so callers may use
// this only for a group that has one.
bool Robot::GetTrackCatesianTrajectory(KDL::JntArray& q, KDL::Frame& tcp, double track_target,
                                       boost::shared_ptr<Planning::TrajectoryNew>& traj) {
  Planning::TrajectoryDescription desc;
  if (!FillDescription(true, desc)) return false;
  // The track starts from its entry in q, or from 0.0 if q is too short, so q must be a full group
  // array matching where the robot stands.
  traj = CartesianMove(tcp, tcp, true, EntryOr(q, TrackEntry(), 0.0), track_target,
                       EntryOr(q, static_cast<unsigned>(m_axis_num), 0.0), static_cast<unsigned>(m_robot_index),
                       static_cast<unsigned>(m_track_index), m_mech_group_model, m_mech_group_coord, desc);
  return true;
}
