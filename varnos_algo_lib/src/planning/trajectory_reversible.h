#pragma once

// Base of the trajectories that own a forward and a backward version of their paths and of
// their track path and switch between them (the Cartesian and the joint-space move): the
// track paths, on the four-axis robot the external-axis path of its fourth axis, and the
// bookkeeping of running back along the path, resuming after a stop, changing the speed and
// sampling the end of the path.

#include <vector>

#include "model/mech_group_model.h"
#include "planning/track_path.h"
#include "planning/trajectory_new.h"

namespace Planning {

class ReversibleTrajectory : public TrajectoryNew {
 public:
  static constexpr double kEndEps = 1e-10;  // the end of the window is the end of the path

  // Deletes the track paths (a backward one that is also a forward one once) and, four-axis,
  // the external-axis path.
  ~ReversibleTrajectory() override;

  // Both use the paths of the direction `type` names (RESTART_FORWARD, or back along the
  // path) and the path velocity of `speed`, recompute m_zero_length for the new window and
  // renew the time stamp. Restart moves the window's start to the stop point m_stop_s (seen
  // from the end when running back); Reset keeps it. Running back, the window ends at the
  // path's end.
  void Restart(RestartType type, ExpectedSpeed& speed) override;
  void Reset(const RestartType& type, const ExpectedSpeed& speed) override;
  // Stores the speed in the description and takes its path velocity.
  void SetExpectedVel(const ExpectedSpeed& speed) override;
  TrackPath* GetTrackPath() override { return m_track_paths.empty() ? nullptr : m_track_paths[0]; }

  // Path velocity for an expected speed, by the trajectory's own rule.
  virtual double ExpectedPathVel(const ExpectedSpeed& speed) const = 0;
  // Sets the ratio of the track path in use.
  virtual void CalTrackPathRatio() = 0;

  std::vector<TrackPath*> m_track_paths;      // in use: the forward or the backward one
  std::vector<TrackPath*> m_fwd_track_paths;  // owned
  std::vector<TrackPath*> m_bwd_track_paths;  // owned
#ifndef VARNOS_SIX_AXIS
  ExternalAxisPath* m_ext_axis_path = nullptr;  // owned
  // Set by a forward Restart: the first sample after it keeps the external axis's window.
  bool m_resumed = false;
#endif
  Model::MechGroupModel* m_group_model = nullptr;
  MechGroupCoord* m_group_coord = nullptr;

 protected:
  // `no_travel`: the window length below which a restarted or reset run has no travel.
  ReversibleTrajectory(const TrajectoryDescription& desc, Model::MechGroupModel* group,
                       MechGroupCoord* coord, double no_travel);

  // Makes the forward (true) or the backward paths the ones in use, m_forward with them.
  virtual void UseDirection(bool forward) = 0;
  // The first of `tracks` becomes the track path in use, its ratio set, when the track moves
  // with the trajectory (track modes 1 and 2).
  void UseTrackPath(const std::vector<TrackPath*>& tracks);

  // The marker of the description's trigger, if there is one: a position marker at 0 for a
  // trajectory of zero length, a time marker for a time trigger, else a position marker at
  // `distance_s(trigger)`, the trajectory's place for a distance trigger.
  template <typename DistanceS>
  void AddTriggerMarker(DistanceS distance_s) {
    if (!m_desc.trigger) return;
    const Trigger& t = *m_desc.trigger;
    if (m_zero_length) {
      m_pos_triggers.push_back(PosTrigMarker{0.0, m_desc.trigger, false});
    } else if (t.time_based) {
      m_time_triggers.push_back(TimeTrigMarker{t.time, m_desc.trigger, false});
    } else {
      m_pos_triggers.push_back(PosTrigMarker{distance_s(t), m_desc.trigger, false});
    }
  }

  // A sample at s, clamped to the window's end: there, an end point when the window ends at
  // the path's end and `end_stop`, else a break point.
  void ClampToEnd(double s, bool end_stop, MgPathPoint& out);
  // The sampler call on `paths` and the track paths. On the four-axis robot the external
  // axis is sampled with them; the first sample of a run that is not a resumption sets its
  // window to the whole trajectory.
  template <typename PathType>
  int SamplePaths(PathSamplerNew* sampler, std::vector<PathType*>& paths, const MgPathPoint& last,
                  bool first, MgPathPoint& out);
  // The sample's acceleration bound along the path: the smaller of the expected path
  // velocity and the sample's velocity bound, times 10 (times 3 for a move that no program
  // line made).
  double AccelBound(const MgPathPoint& out) const;

 private:
  double m_no_travel;
};

}  // namespace Planning
