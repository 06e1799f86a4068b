#pragma once

// Trajectory of a move whose tool follows a Cartesian path (possibly on a moving work
// object), optionally with a robot track and, on the four-axis robot, its fourth axis as
// an external axis. Owns a forward and a backward version of every path and switches
// between them for reversal and restart. Path lengths in metres of tool travel.

#include <vector>

#include "model/mech_group_model.h"
#include "planning/path.h"
#include "planning/track_path.h"
#include "planning/trajectory_new.h"

namespace Planning {

class Trajectory_Cartesian_New : public TrajectoryNew {
 public:
  static constexpr double kZeroLength = 1e-5;        // [m] no travel (no track)
  static constexpr double kTrackZeroLength = 6e-5;   // [m] no travel in a track group
  static constexpr double kTrackAdjustLength = 6e-4; // [m] track travel that slows the TCP
  static constexpr double kEndEps = 1e-10;
  static constexpr double kRotAngleEps = 1e-5;       // [rad]
  static constexpr int kConfTolerance = 3;           // configuration indices differ by less

  // Takes ownership of all paths (a backward path may be the forward object itself).
  // paths[0] is the arm's path; `ext` (four-axis) must be present when unit 0 is of type 12.
#ifndef VARNOS_SIX_AXIS
  Trajectory_Cartesian_New(std::vector<Path*>& paths, std::vector<Path*>& bwd_paths,
                           std::vector<TrackPath*>& tracks, std::vector<TrackPath*>& bwd_tracks,
                           ExternalAxisPath* ext, Model::MechGroupModel* group,
                           MechGroupCoord* coord, const TrajectoryDescription& desc);
#else
  Trajectory_Cartesian_New(std::vector<Path*>& paths, std::vector<Path*>& bwd_paths,
                           std::vector<TrackPath*>& tracks, std::vector<TrackPath*>& bwd_tracks,
                           Model::MechGroupModel* group, MechGroupCoord* coord,
                           const TrajectoryDescription& desc);
#endif
  ~Trajectory_Cartesian_New() override;

  int SamplePathPoint(PathSamplerNew* sampler, double s, const MgPathPoint& last, bool first,
                      MgPathPoint& out) override;
  void Restart(RestartType type, ExpectedSpeed& speed) override;
  void Reset(const RestartType& type, const ExpectedSpeed& speed) override;
  void Reverse(ExpectedSpeed& speed) override;
  void SetExpectedVel(const ExpectedSpeed& speed) override;
  bool GetJointAngle(double s, const std::vector<KDL::JntArray>& seed,
                     std::vector<KDL::JntArray>& out) override;
#ifndef VARNOS_SIX_AXIS
  bool GetJointAngle(double s, const std::vector<KDL::JntArray>& seed,
                     std::vector<KDL::JntArray>& out, double default_ext_angle,
                     double& ext_angle) override;
#endif
  bool SearchEndJointAngle(const std::vector<KDL::JntArray>& start,
                           std::vector<KDL::JntArray>& end) override;
  Path* GetPath() override { return m_paths.empty() ? nullptr : m_paths[0]; }
  TrackPath* GetTrackPath() override {
    return m_track_paths.empty() ? nullptr : m_track_paths[0];
  }
  bool IsConveyerTrackEnable() override { return m_conveyor_track; }

  // The arm configuration of q (flange frame `flange` in the unit's base) matches the
  // description's: the first three indices differ by less than kConfTolerance, the
  // branch bits are equal.
  bool CheckConfData(unsigned int unit, const KDL::JntArray& q, const KDL::Frame& flange);
  void CalTrackPathRatio();

  // Path velocity for an expected speed: orientation speed on a reorientation path, else
  // the TCP speed lowered so that the reorientation keeps to the orientation speed.
  double ExpectedPathVel(const ExpectedSpeed& v) const;

  std::vector<Path*> m_paths;
  std::vector<Path*> m_fwd_paths;
  std::vector<Path*> m_bwd_paths;
  std::vector<TrackPath*> m_track_paths;
  std::vector<TrackPath*> m_fwd_track_paths;
  std::vector<TrackPath*> m_bwd_track_paths;
#ifndef VARNOS_SIX_AXIS
  ExternalAxisPath* m_ext_axis_path = nullptr;
#endif
  Model::MechGroupModel* m_group_model = nullptr;
  MechGroupCoord* m_group_coord = nullptr;
  bool m_conveyor_track = false;
  std::vector<KDL::JntArray> m_unit_joints;
  bool m_resumed = false;

 private:
  void Init();
  // Flange frame in the world for the tool frame P of the arm path.
  KDL::Frame FlangeInWorld(const KDL::Frame& p) const;
  // Solves every order at s into `out` from `seed`; false at the first failing solve.
  bool SolveOrders(double s, const std::vector<KDL::JntArray>& seed,
                   std::vector<KDL::JntArray>& out);
  void UseBackward();
  void UseForward();
};

}  // namespace Planning
