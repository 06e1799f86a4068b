#pragma once

// Blend of two consecutive trajectories through the zone of the first: its constructor
// builds a blend path between the two trajectories' paths, cuts the first trajectory's end
// and the second's start back to where the blend begins and ends, takes over the position
// triggers inside the zone and sets the blend's speed from the speeds at the cuts. Two
// joint moves blend in joint space, every other pair in Cartesian space. Runs forwards only.

#include <boost/shared_ptr.hpp>

#include "model/mech_group_model.h"
#include "planning/jnt_path_blending.h"
#include "planning/path_blending.h"
#include "planning/track_path_blending.h"
#include "planning/trajectory_new.h"

namespace Planning {

class TrajectoryBlendingNew : public TrajectoryNew {
 public:
  static constexpr double kTooShort = 1e-6;
  static constexpr double kRotOnlyLength = 0.01;  // [m]
  static constexpr double kRotOnlyAngle = 0.5;    // [rad]

  TrajectoryBlendingNew(boost::shared_ptr<TrajectoryNew> first,
                        boost::shared_ptr<TrajectoryNew> second, Model::MechGroupModel* group,
                        MechGroupCoord* coord, const TrajectoryDescription& desc);
  ~TrajectoryBlendingNew() override;

  int SamplePathPoint(PathSamplerNew* sampler, double s, const MgPathPoint& last, bool first,
                      MgPathPoint& out) override;
  void Restart(RestartType type, ExpectedSpeed& speed) override;
  void Reset(const RestartType& type, const ExpectedSpeed& speed) override;
  bool GetJointAngle(double s, const std::vector<KDL::JntArray>& seed,
                     std::vector<KDL::JntArray>& out) override;
#ifndef VARNOS_SIX_AXIS
  bool GetJointAngle(double s, const std::vector<KDL::JntArray>& seed,
                     std::vector<KDL::JntArray>& out, double default_ext_angle,
                     double& ext_angle) override;
#endif
  // A blend has no end of its own to search for: always false.
  bool SearchEndJointAngle(const std::vector<KDL::JntArray>& start,
                           std::vector<KDL::JntArray>& end) override {
    return false;
  }
  Path* GetPath() override { return m_cart_blend; }
  bool IsConveyerTrackEnable() override { return false; }
  double GetTurnS() const override { return m_cart_blend ? m_cart_blend->TurnS() : -1.0; }
  // Puts back on the two trajectories what the constructor changed (the first one's end and
  // the second one's start, the position triggers it took over): the corner is then run as a
  // stop corner, the first trajectory to its end point, and this blend is not run.
  void Withdraw();

  boost::shared_ptr<TrajectoryNew> m_first_traj;
  boost::shared_ptr<TrajectoryNew> m_second_traj;
  TrajectoryDescription m_first_desc;
  TrajectoryDescription m_second_desc;
  Model::MechGroupModel* m_group_model = nullptr;
  MechGroupCoord* m_group_coord = nullptr;
  JntPathBlendingNew* m_jnt_blend = nullptr;
  PathBlendingNew* m_cart_blend = nullptr;
  TrackPathBlendingNew* m_track_blend = nullptr;
  std::vector<JntPath*> m_jnt_paths;
  std::vector<Path*> m_cart_paths;
  std::vector<TrackPath*> m_track_paths;
  double m_start_speed = 0.0;
  double m_end_speed = 0.0;
  std::vector<KDL::JntArray> m_unit_joints;
  SlipData m_zone;
  // The first trajectory's end and the second one's start before the blend cut them.
  double m_first_end_before = 0.0;
  double m_second_start_before = 0.0;

 private:
  // Speeds at the two cuts, in the unit of the blend's parameter.
  void MeasureSpeeds();
  bool BothRotationOnly() const;

  // The trajectories' position triggers before the blend took some over.
  std::vector<PosTrigMarker> m_first_triggers_before;
  std::vector<PosTrigMarker> m_second_triggers_before;
  KDL::Frame FlangeTarget(const KDL::Frame& base, const KDL::Frame& p) const;
};

}  // namespace Planning
