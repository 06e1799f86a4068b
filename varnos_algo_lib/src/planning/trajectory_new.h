#pragma once

// Abstract trajectory: one motion of a mechanical group along a path parameter s running
// from m_start_s to m_end_s. The look-ahead samples it into group path points; program
// execution can interrupt, restart, reverse and query it. Shared as
// boost::shared_ptr<TrajectoryNew>; never copied.

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/jntarray.hpp>

#include "planning/path_point.h"
#include "planning/trajectory_description.h"
#include "planning/trigger.h"

namespace Planning {

class Path;
class JntPath;
class TrackPath;
class PathSamplerNew;
class Trigger;

// Kind of a restart or reset: forward from the recorded stop point, or any other value
// for back along the path to its start.
enum RestartType : int {
  RESTART_FORWARD = 0,
  RESTART_BACKWARD = 1,
};

struct PosTrigMarker {
  double s = 0.0;  // path length at which the trigger fires
  boost::shared_ptr<Trigger> trigger;
  bool fired = false;
};

struct TimeTrigMarker {
  double t = 0.0;  // time [s] at which the trigger fires
  boost::shared_ptr<Trigger> trigger;
  bool fired = false;
};

// One path to sample: kind 0 the path path_index of the trajectory's first path vector
// (Cartesian or joint path), kind 1 the track path path_index.
struct PathSampleOrder {
  int path_kind = 0;
  int path_index = 0;
};

class TrajectoryNew {
 public:
  TrajectoryNew(const TrajectoryNew&) = delete;
  TrajectoryNew& operator=(const TrajectoryNew&) = delete;

  // Fills out for path length s (last: the previous sample, first: true for the first
  // sample of the trajectory). 0, or -1 with the reason in out.error.
  virtual int SamplePathPoint(PathSamplerNew* sampler, double s, const MgPathPoint& last,
                              bool first, MgPathPoint& out) = 0;
  // Prepares a resumption after a stop: forward from m_stop_s, or backward.
  virtual void Restart(RestartType type, ExpectedSpeed& speed) = 0;
  // Prepares a new run over the current range, forward or backward.
  virtual void Reset(const RestartType& type, const ExpectedSpeed& speed) = 0;
  virtual void Reverse(ExpectedSpeed& speed) {}
  virtual void Reverse(double value) {}
  virtual void SetExpectedVel(const ExpectedSpeed& speed) {}
  // Joint positions of every unit at s, solved from the seed (one array per unit).
  virtual bool GetJointAngle(double s, const std::vector<KDL::JntArray>& seed,
                             std::vector<KDL::JntArray>& out) = 0;
#ifndef VARNOS_SIX_AXIS
  // Variant with the external axis; the base writes nothing.
  virtual bool GetJointAngle(double s, const std::vector<KDL::JntArray>& seed,
                             std::vector<KDL::JntArray>& out, double default_ext_angle,
                             double& ext_angle) {
    return true;
  }
#else
  // The six-axis build has no external axis: kept for callers shared with the four-axis
  // build, this is the three-argument form, with ext_angle = default_ext_angle. Not virtual.
  bool GetJointAngle(double s, const std::vector<KDL::JntArray>& seed,
                     std::vector<KDL::JntArray>& out, double default_ext_angle,
                     double& ext_angle) {
    ext_angle = default_ext_angle;
    return GetJointAngle(s, seed, out);
  }
#endif
  // Joint positions of every unit at the end of the path, following it from start.
  virtual bool SearchEndJointAngle(const std::vector<KDL::JntArray>& start,
                                   std::vector<KDL::JntArray>& end) = 0;
  virtual Path* GetPath() { return nullptr; }
  virtual JntPath* GetJntPath() { return nullptr; }
  virtual TrackPath* GetTrackPath() { return nullptr; }
  virtual bool IsConveyerTrackEnable() { return false; }
  // Path length of a point the sampler must not step over (a blend's sharpest turn), or -1.
  virtual double GetTurnS() const { return -1.0; }
  virtual ~TrajectoryNew();

  double GetStartS() const { return m_start_s; }
  double GetEndS() const { return m_end_s; }
  double GetPathLength() const { return m_path_length; }
  int GetLineNum() const { return m_desc.line_number; }

  // Stores the arm configuration that the end of a program move must have.
  void SetConfData(Model::ConfData conf);
  // Trigger queries of the planner. Each appends the triggers found to the caller's vector
  // and marks their markers fired, so a marker is handed out once; true when any was
  // appended. Position window closed on both ends (kTriggerEps); for a trajectory of zero
  // length every unfired position marker is due at the first query. Time window closed at
  // `from`, open at `to`. A reversed window (from > to) changes nothing.
  bool GetPosTriggerInRange(double from, double to,
                            std::vector<boost::shared_ptr<Trigger>>& triggers);
  bool GetTimeTriggerInRange(double from, double to,
                             std::vector<boost::shared_ptr<Trigger>>& triggers);
  // Unfired copies of every time marker not yet fired (the markers stay unfired).
  bool GetLeftTimeTriggers(std::vector<TimeTrigMarker>& markers) const;

  static constexpr double kTriggerEps = 1e-11;
  // [m] or [rad]: what is left of a path with travel counts as none below this. Holding it
  // steps the robot far within its jerk band; the generator does not end a few nanometres
  // reliably.
  static constexpr double kNothingLeft = 1e-7;

  // Whether the range from m_start_s to m_end_s is held in place rather than travelled: a path
  // shorter than `no_travel` never travels, but what is left of a longer one after a stop is
  // travelled however short, or the move after it would begin where the robot never went.
  bool NoTravelLeft(double no_travel) const;
  // A trajectory held in place keeps the set-points where they are (`seed`, the last ones):
  // true with `out` set to them. Its end may lie a little off (up to its no-travel length),
  // and stepping there would move the robot that far in one cycle; the move after it goes on
  // from where the robot stands.
  bool HoldWhereItStands(const std::vector<KDL::JntArray>& seed, std::vector<KDL::JntArray>& out) const;

  double m_start_s = 0.0;
  double m_end_s = 0.0;
  double m_expected_sd = 0.0;  // path length per second
  double m_path_length = 0.0;
  std::int64_t m_create_time = 0;  // time-service ticks; renewed by Reverse, Reset, Restart
  TrajectoryDescription m_desc;
  double m_stop_s = 0.0;  // last s queried through GetJointAngle, along the forward path
  std::vector<PosTrigMarker> m_pos_triggers;
  std::vector<TimeTrigMarker> m_time_triggers;
  bool m_zero_length = false;
  bool m_reached_end = false;
  bool m_forward = true;
  bool m_has_zone = false;
  bool m_jnt_space = false;
  bool m_regain_path = false;
  int m_track_mode = 0;  // 0 no track, 1 the arm's path moves, 2 only the track moves
  std::vector<PathSampleOrder> m_sample_orders;
#ifdef VARNOS_SIX_AXIS
  // Pose and joints at the start and end of the motion, as the motion command fills them
  // after building the trajectory (identity and empty until then); the trajectory itself
  // never reads them, the planner logs the joints.
  KDL::Frame m_start_pose = KDL::Frame::Identity();
  KDL::Frame m_end_pose = KDL::Frame::Identity();
  KDL::JntArray m_start_joints;
  KDL::JntArray m_end_joints;
  // q becomes a copy of the start joints (empty when no command filled them).
  void GetStartAngle(KDL::JntArray& q) const { q = m_start_joints; }
#endif

 protected:
  // Stamps m_create_time, copies the description and derives m_has_zone from its zone.
  explicit TrajectoryNew(const TrajectoryDescription& desc);
  // New time stamp: the planner tells trajectories apart by it.
  void RenewCreateTime();
};

}  // namespace Planning
