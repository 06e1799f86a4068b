#pragma once

// Trajectory of a move whose tool follows a Cartesian path (possibly on a moving work
// object), optionally with a robot track and, on the four-axis robot, its fourth axis as
// an external axis. Owns a forward and a backward version of every path and switches
// between them for reversal and restart. Path lengths in metres of tool travel.

#include <vector>

#include "model/mech_group_model.h"
#include "planning/path.h"
#include "planning/track_path.h"
#include "planning/trajectory_reversible.h"

namespace Planning {

class Trajectory_Cartesian_New : public ReversibleTrajectory {
 public:
  static constexpr double kZeroLength = 1e-5;        // [m] no travel (no track)
  static constexpr double kTrackZeroLength = 6e-5;   // [m] no travel in a track group
  static constexpr double kTrackAdjustLength = 6e-4; // [m] track travel that slows the TCP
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
  void Reverse(ExpectedSpeed& speed) override;
  // Joint positions of every unit at s, and at the end of the path following it from start
  // in steps of about 1 cm (4 to 25 of them): each arm unit solved from its seed by its
  // analytic inverse kinematics (nearest solution).
  bool GetJointAngle(double s, const std::vector<KDL::JntArray>& seed,
                     std::vector<KDL::JntArray>& out) override;
  bool SearchEndJointAngle(const std::vector<KDL::JntArray>& start,
                           std::vector<KDL::JntArray>& end) override;
#ifndef VARNOS_SIX_AXIS
  // Also the external axis's angle at s, inside its window (else the default).
  bool GetJointAngle(double s, const std::vector<KDL::JntArray>& seed,
                     std::vector<KDL::JntArray>& out, double default_ext_angle,
                     double& ext_angle) override;
#endif
  Path* GetPath() override { return m_paths.empty() ? nullptr : m_paths[0]; }
  bool IsConveyerTrackEnable() override { return m_conveyor_track; }

  // The arm configuration of q (flange frame `flange` in the unit's base) matches the
  // description's: the first three indices differ by less than kConfTolerance, the
  // branch bits are equal.
  bool CheckConfData(unsigned int unit, const KDL::JntArray& q, const KDL::Frame& flange);
  void CalTrackPathRatio() override;

  // Path velocity for an expected speed: orientation speed on a reorientation path, else
  // the TCP speed lowered so that the reorientation keeps to the orientation speed.
  double ExpectedPathVel(const ExpectedSpeed& v) const override;

  std::vector<Path*> m_paths;
  std::vector<Path*> m_fwd_paths;
  std::vector<Path*> m_bwd_paths;
  bool m_conveyor_track = false;
  std::vector<KDL::JntArray> m_unit_joints;

 private:
  void Init(std::vector<TrackPath*>& tracks, std::vector<TrackPath*>& bwd_tracks);
  // Flange frame in the world for the tool frame P of the arm path.
  KDL::Frame FlangeInWorld(const KDL::Frame& p) const;
  // Solves every order at s into `out` from `seed`; false at the first failing solve.
  bool SolveOrders(double s, const std::vector<KDL::JntArray>& seed,
                   std::vector<KDL::JntArray>& out);
  void UseDirection(bool forward) override;
};

}  // namespace Planning
