#pragma once

// Trajectory of a joint move: the robot unit's joints travel on a straight line in joint
// space so that all start and arrive together; a track (and, four-axis, the fourth axis as
// an external axis) travels in proportion. The path parameter is the travel of the leading
// joint (the one needing longest at its velocity limit), of the track when only the track
// moves, or of the external axis when it travels further.

#include <vector>

#include "model/mech_group_model.h"
#include "planning/jnt_path.h"
#include "planning/path_mapping.h"
#include "planning/track_path.h"
#include "planning/trajectory_reversible.h"

namespace Planning {

class Trajectory_JntSpace_New : public ReversibleTrajectory {
 public:
  static constexpr double kZeroTravel = 1e-5;        // [rad] robot joints equal (no track)
  static constexpr double kTrackZeroTravel = 0.0006;  // equal in a group with a track
  static constexpr double kTriggerRotLength = 0.01;  // [m]
  static constexpr double kTriggerRotAngle = 0.5;    // [rad]
  static constexpr double kTriggerEndEps = 1e-10;    // [m]

#ifndef VARNOS_SIX_AXIS
  // q_start[0], q_end[0]: the robot unit's joints; track_*[0]: the track (groups with a
  // track). Takes ownership of `ext` (never null: callers build one per move).
  Trajectory_JntSpace_New(const std::vector<KDL::JntArray>& q_start,
                          const std::vector<KDL::JntArray>& q_end, std::vector<double> track_start,
                          std::vector<double> track_end, ExternalAxisPath* ext,
                          Model::MechGroupModel* group, MechGroupCoord* coord,
                          const TrajectoryDescription& desc);
#else
  Trajectory_JntSpace_New(const std::vector<KDL::JntArray>& q_start,
                          const std::vector<KDL::JntArray>& q_end, std::vector<double> track_start,
                          std::vector<double> track_end, Model::MechGroupModel* group,
                          MechGroupCoord* coord, const TrajectoryDescription& desc);
#endif
  ~Trajectory_JntSpace_New() override;

  int SamplePathPoint(PathSamplerNew* sampler, double s, const MgPathPoint& last, bool first,
                      MgPathPoint& out) override;
  void Reverse(double ratio) override;
  using TrajectoryNew::Reverse;
  bool GetJointAngle(double s, const std::vector<KDL::JntArray>& seed,
                     std::vector<KDL::JntArray>& out) override;
#ifndef VARNOS_SIX_AXIS
  bool GetJointAngle(double s, const std::vector<KDL::JntArray>& seed,
                     std::vector<KDL::JntArray>& out, double default_ext_angle,
                     double& ext_angle) override;
#endif
  bool SearchEndJointAngle(const std::vector<KDL::JntArray>& start,
                           std::vector<KDL::JntArray>& end) override;
  Path* GetPath() override { return m_cart_paths.empty() ? nullptr : m_cart_paths[0]; }
  JntPath* GetJntPath() override { return m_jnt_paths.empty() ? nullptr : m_jnt_paths[0]; }
  bool IsConveyerTrackEnable() override { return false; }
  void CalTrackPathRatio() override;
  // Expected path velocity for a joint speed ratio p (fraction of the velocity limits).
  double ExpectedVel(double p) const;
  // The same for the joint speed ratio of an expected speed.
  double ExpectedPathVel(const ExpectedSpeed& speed) const override;

  std::vector<JntPath*> m_jnt_paths;
  std::vector<JntPath*> m_fwd_jnt_paths;
  std::vector<JntPath*> m_bwd_jnt_paths;
  std::vector<Path_Mapping*> m_cart_paths;
#ifndef VARNOS_SIX_AXIS
  bool m_ext_axis_leads = false;
#endif
  int m_lead = 0;  // leading joint

 private:
  unsigned RobotIndex() const { return static_cast<unsigned>(m_group_model->m_robot_index); }
  unsigned TrackIndex() const { return static_cast<unsigned>(m_group_model->m_track_index); }
  void UseDirection(bool forward) override;
  // Joint path parameter for a trajectory parameter s.
  double JntS(double s) const;

  // The start and end joints fit the robot unit; otherwise the move stands still and has
  // no joint positions to give.
  bool m_fits = true;
};

}  // namespace Planning
