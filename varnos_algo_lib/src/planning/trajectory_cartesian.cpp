/*
 * Turns a position s along a Cartesian move into flange frames, path derivatives and joint angles.
 * Construction decides whether the arm's path or the track's defines s, then derives the length,
 * speed, track ratio and trigger positions from that choice. Sampling and joint solving both walk
 * m_sample_orders, where the track comes before the arm because the arm's base depends on where
 * the track stands. A change of direction replaces only the active paths; the forward and backward
 * lists keep the objects alive until destruction.
 */
#include "planning/trajectory_cartesian.h"

#include <algorithm>
#include <cmath>

#include "planning/path_sampler.h"

namespace Planning {

namespace {

constexpr double kTriggerRotLength = 0.01;  // [m] below this a turning path puts ...
constexpr double kTriggerRotAngle = 0.5;    // [rad] ... a distance trigger in its middle
constexpr double kSearchLongPath = 0.25;    // [m]
constexpr double kSearchStep = 0.01;        // [m]
// Equals kSearchLongPath / kSearchStep, so the step count does not jump at 0.25 m; longer paths
// get longer steps instead of more of them.
constexpr int kSearchMaxSteps = 25;
constexpr int kSearchMinSteps = 4;

// Derivatives of the inverse motion P^-1 from those of P (rotation R, position p).
KDL::Twist InverseMotion(const KDL::Frame& p, const KDL::Twist& d) {
  const KDL::Rotation rt = p.M.Inverse();
  // The product of two KDL vectors is the cross product. With R the identity, p = (1,0,0), no
  // velocity and a turn of 1 about z, the inverse moves at (0,1,0) and turns at -1 about z.
  return KDL::Twist(rt * (d.rot * p.p - d.vel), -(rt * d.rot));
}

// Changes only the axes in which the twist is expressed; its reference point stays, and
// SamplePathPoint shifts that separately.
KDL::Twist Rotate(const KDL::Rotation& r, const KDL::Twist& t) {
  return KDL::Twist(r * t.vel, r * t.rot);
}

}  // namespace

#ifndef VARNOS_SIX_AXIS
Trajectory_Cartesian_New::Trajectory_Cartesian_New(
    std::vector<Path*>& paths, std::vector<Path*>& bwd_paths, std::vector<TrackPath*>& tracks,
    std::vector<TrackPath*>& bwd_tracks, ExternalAxisPath* ext, Model::MechGroupModel* group,
    MechGroupCoord* coord, const TrajectoryDescription& desc)
    : ReversibleTrajectory(desc, group, coord, kZeroLength),
      m_paths(paths),
      m_fwd_paths(paths),
      m_bwd_paths(bwd_paths) {
  m_ext_axis_path = ext;
  Init(tracks, bwd_tracks);
}
#else
Trajectory_Cartesian_New::Trajectory_Cartesian_New(
    std::vector<Path*>& paths, std::vector<Path*>& bwd_paths, std::vector<TrackPath*>& tracks,
    std::vector<TrackPath*>& bwd_tracks, Model::MechGroupModel* group, MechGroupCoord* coord,
    const TrajectoryDescription& desc)
    : ReversibleTrajectory(desc, group, coord, kZeroLength),
      m_paths(paths),
      m_fwd_paths(paths),
      m_bwd_paths(bwd_paths) {
  Init(tracks, bwd_tracks);
}
#endif

// Deletes through the forward and backward lists, not m_paths, whose first entry is just another
// pointer to one of them. A backward path shared with the forward one at the same index is deleted
// once; sharing across different indices would delete it twice.
Trajectory_Cartesian_New::~Trajectory_Cartesian_New() {
  for (size_t i = 0; i < m_fwd_paths.size(); ++i) {
    if (i < m_bwd_paths.size() && m_bwd_paths[i] != m_fwd_paths[i]) delete m_bwd_paths[i];
    delete m_fwd_paths[i];
  }
  for (size_t i = m_fwd_paths.size(); i < m_bwd_paths.size(); ++i) delete m_bwd_paths[i];
}

double Trajectory_Cartesian_New::ExpectedPathVel(const ExpectedSpeed& v) const {
  if (m_paths.empty() || m_fwd_paths.empty()) return v.tcp_speed;
  if (m_paths[0]->m_rot_dominant) return v.ori_speed;
  const Path* fwd = m_fwd_paths[0];
  if (std::fabs(fwd->m_rot_angle) > kRotAngleEps && v.tcp_speed != 0.0) {
    // k is the time the translation needs at TCP speed over the time the rotation needs at
    // orientation speed. For 0.1 m and 1 rad at 0.2 m/s and 0.5 rad/s, k = 0.25: the path runs at
    // 0.05 m/s and both take 2 s.
    const double k = std::fabs(v.ori_speed * fwd->m_trans_length / (fwd->m_rot_angle * v.tcp_speed));
    if (k <= 1.0) return k * v.tcp_speed;
  }
  return v.tcp_speed;
}

void Trajectory_Cartesian_New::Init(std::vector<TrackPath*>& tracks,
                                    std::vector<TrackPath*>& bwd_tracks) {
  m_track_paths = tracks;
  m_fwd_track_paths = tracks;
  m_bwd_track_paths = bwd_tracks;
  m_stop_s = 0.0;
  m_forward = true;
  m_reached_end = false;
  m_jnt_space = false;
  m_regain_path = false;
  Path* first = m_fwd_paths.empty() ? nullptr : m_fwd_paths[0];
  // The path's own zone replaces the one in the description, so m_has_zone may only be derived
  // after this.
  if (first) m_desc.zone = first->m_slip_data;
  m_has_zone = m_desc.zone.distance > 0.0;
  m_desc.traj_type = 0;

  const double arm_length = first ? first->m_path_length : 0.0;
  const double track_length = m_fwd_track_paths.empty() ? 0.0 : m_fwd_track_paths[0]->m_length;
  m_sample_orders.clear();
  // Mode 0 has no track, in mode 1 s is arm travel, in mode 2 s is track travel. An arm path of
  // 0.00003 m with 0.5 m of track gives mode 2. If neither travels, mode 1 is kept and
  // m_zero_length makes sampling hold the joints.
  if (m_group_model->m_models.size() > 1) {
    if (std::fabs(arm_length) >= kTrackZeroLength) {
      m_track_mode = 1;
      m_zero_length = false;
    } else if (std::fabs(track_length) >= kTrackZeroLength) {
      m_track_mode = 2;
      m_zero_length = false;
    } else {
      m_track_mode = 1;
      m_zero_length = true;
    }
    m_sample_orders.push_back(PathSampleOrder{1, 0});
    m_sample_orders.push_back(PathSampleOrder{0, 0});
  } else {
    m_track_mode = 0;
    m_zero_length = std::fabs(arm_length) < kZeroLength;
    m_sample_orders.push_back(PathSampleOrder{0, 0});
  }

  if (m_track_mode == 2) {
    m_expected_sd = m_desc.expected_speed.tcp_speed;
    m_start_s = 0.0;
    m_end_s = m_path_length = track_length;
  } else {
    m_expected_sd = ExpectedPathVel(m_desc.expected_speed);
    if (!m_fwd_track_paths.empty() && track_length >= kTrackAdjustLength &&
        m_desc.expected_speed.tcp_speed > 0.0 && arm_length > 0.0 && m_expected_sd > 0.0) {
      // Ratio of the track's travel time to the arm's. With 2 m of track, 1 m of arm path and both
      // speeds at 0.5 m/s, r = 2 and the path speed drops to 0.25 m/s, so that the track needs no
      // more than 0.5 m/s.
      const double r = (track_length / m_desc.expected_speed.tcp_speed) / (arm_length / m_expected_sd);
      if (r > 1.0) m_expected_sd /= r;
    }
    m_start_s = 0.0;
    m_end_s = m_path_length = arm_length;
  }
  // Needs m_track_mode and m_zero_length, so it has to follow their selection above.
  CalTrackPathRatio();

  if (first) {
    AddTriggerMarker([&](const Trigger& t) {
      // Tool travel says little about progress here: a path of 5 mm that turns by 1 rad gets its
      // trigger at half of s, whatever distance was asked for.
      if (first->m_rot_dominant ||
          (first->m_trans_length < kTriggerRotLength && first->m_rot_angle > kTriggerRotAngle)) {
        return (m_start_s + m_end_s) / 2.0;
      }
      if (t.from_start) {
        // A distance reaching beyond the path is pulled back to kEndEps before the end; the branch
        // below likewise keeps a trigger at least kEndEps after the start.
        return std::min(first->GetDynamicSFromStaticS_start(t.dist_from_start),
                        first->m_trans_length - kEndEps);
      }
      return std::max(first->m_trans_length - first->GetDynamicSFromStaticS_end(t.dist_to_end),
                      kEndEps);
    });
  }

  m_conveyor_track = first && first->GetWobj().object_index > 0;
  m_unit_joints.clear();
  for (Model::MechUnitModel* m : m_group_model->m_models) m_unit_joints.emplace_back(m->GetJointNum());
}

// Sets track travel per unit of s: 0.5 m of track over 0.25 m of arm path gives 2. The zero-length
// case is taken out first because the arm's length is the divisor.
void Trajectory_Cartesian_New::CalTrackPathRatio() {
  if (m_track_paths.empty() || m_fwd_paths.empty()) return;
  double ratio;
  if (m_track_mode == 2) {
    ratio = 1.0;
  } else if (m_zero_length) {
    ratio = 0.0;
  } else {
    ratio = m_track_paths[0]->m_length / m_fwd_paths[0]->m_path_length;
  }
  m_track_paths[0]->m_ratio = ratio;
}

KDL::Frame Trajectory_Cartesian_New::FlangeInWorld(const KDL::Frame& p) const {
  const KDL::Frame& t = m_desc.tool_frame;
  const KDL::Frame& w = m_desc.wobj_frame;
  // With the work object on the robot, the tool frame is fixed in the world and the equation is
  // solved for the flange. With pure x offsets of 1.0 for the tool, 0.2 for P and 0.1 for the work
  // object, the flange is at 0.7.
  if (!m_desc.rob_hold) return t * p.Inverse() * w.Inverse();
  // On a conveyor the path's frames are used as world frames, so applying the work object frame
  // again would count it twice.
  if (m_conveyor_track) return p * t.Inverse();
  return w * p * t.Inverse();
}

// Returns 0, or -1 when the point cannot be used; the checks made here also set out.error. The
// path indices are checked before any motion is computed.
int Trajectory_Cartesian_New::SamplePathPoint(PathSamplerNew* sampler, double s,
                                              const MgPathPoint& last, bool first,
                                              MgPathPoint& out) {
  out.SetZero();
  if (m_paths.empty() || !m_paths[0]) {
    out.error = PP_IS_SINGULAR;
    return -1;
  }
  for (const PathSampleOrder& o : m_sample_orders) {
    if (o.path_kind == 1 && m_track_paths.empty()) {
      out.error = PP_IS_SINGULAR;
      return -1;
    }
    if (o.path_kind == 0) {
      const unsigned u = static_cast<unsigned>(m_paths[o.path_index]->GetMechUnitIndex());
      if (u < out.mu_points.size())
        out.mu_points[u].moving_wobj_index = m_paths[o.path_index]->GetWobj().object_index;
    } else if (o.path_kind == 1) {
      const unsigned u = m_track_paths[o.path_index]->m_mech_unit_index;
      if (u < out.mu_points.size()) out.mu_points[u].moving_wobj_index = 0;
    }
  }
  Path* arm = m_paths[0];
  const unsigned u = static_cast<unsigned>(arm->GetMechUnitIndex());
  if (u >= out.mu_points.size()) {
    out.error = PP_IS_SINGULAR;
    return -1;
  }

  // Nothing to travel: the first sample is already the end, and the joints are carried over from
  // the last point without solving. The frame and derivatives stay as SetZero left them.
  if (m_zero_length) {
    out.s = m_end_s;
    m_reached_end = true;
    out.is_endpoint = arm->IsEndStop();
    out.is_breakpoint = false;
    for (const PathSampleOrder& o : m_sample_orders) {
      const unsigned k = o.path_kind == 1 ? m_track_paths[o.path_index]->m_mech_unit_index
                                          : static_cast<unsigned>(m_paths[o.path_index]->GetMechUnitIndex());
      if (k < out.mu_points.size() && k < last.mu_points.size())
        out.mu_points[k].jnt_angle = last.mu_points[k].jnt_angle;
    }
    return 0;
  }

  // The frame and derivatives below are read at out.s, so this has to come before them.
  ClampToEnd(s, arm->IsEndStop(), out);

  const KDL::Frame& T = m_desc.tool_frame;
  const KDL::Frame& W = m_desc.wobj_frame;
  MuPathPoint& mu = out.mu_points[u];
  // s counts track travel here, so the arm's path is held at its start and contributes no
  // derivatives.
  if (m_track_mode == 2) {
    mu.frame = W * arm->Pos(0.0) * T.Inverse();
    mu.vt = KDL::Twist::Zero();
    mu.vn = KDL::Twist::Zero();
  } else {
    KDL::Frame p;
    KDL::Twist d1, d2;
    arm->GetPathMappings(out.s, p, d1, d2);
    KDL::Frame b;
    if (m_track_mode == 1 && !m_track_paths.empty()) {
      b = m_group_coord->GetMechUnitBaseFrame(m_track_paths[0]->m_mech_unit_index);
    } else {
      b = m_group_coord->GetMechUnitBaseFrame(u);
    }
    KDL::Frame f;
    KDL::Rotation rot;
    KDL::Vector offset;  // tool point (or work-object origin) in the flange frame
    if (m_track_mode == 1) {
      f = W * p * T.Inverse();
      rot = b.M.Inverse() * W.M;
      offset = T.p;
    } else if (!m_desc.rob_hold) {
      f = FlangeInWorld(p);
      // The path describes the tool relative to the work object, but here the work object moves
      // and the tool stands still, hence the inverse motion. The point carried along is then the
      // work object's origin.
      d1 = InverseMotion(p, d1);
      d2 = InverseMotion(p, d2);
      rot = b.M.Inverse() * T.M;
      offset = W.p;
    } else {
      f = FlangeInWorld(p);
      rot = m_conveyor_track ? b.M.Inverse() : b.M.Inverse() * W.M;
      offset = T.p;
    }
    const KDL::Twist r1 = Rotate(rot, d1);
    const KDL::Twist r2 = Rotate(rot, d2);
    // Vector from the tool point back to the flange origin, in the axes of base b.
    const KDL::Vector r = -((b.Inverse() * f).M * offset);
    mu.frame = f;
    // Moves the reference point from the tool to the flange: v + w x r. A tool offset of 0.2 along
    // x gives r = (-0.2,0,0), so turning at 1 about z adds (0,-0.2,0).
    mu.vt = KDL::Twist(r1.vel + r1.rot * r, r1.rot);
    mu.vn = KDL::Twist(r2.vel + r2.rot * r, r2.rot);
  }
  mu.load = m_desc.load;

  // Must run before the configuration check, which reads this unit's joint angles from the point.
  if (SamplePaths(sampler, m_paths, last, first, out) != 0) return -1;

  out.sd_traj = out.sd_original_traj = m_conveyor_track ? arm->GetExpSd(s) : m_expected_sd;
  out.desired_t = arm->GetExpectedT(s);
  out.sdd_traj = AccelBound(out);

  // The configuration is compared only at the forward end; a backward run ends at the move's
  // start, to which the description's configuration does not apply.
  if (out.is_endpoint && m_desc.line_number > 0 && m_forward) {
    KDL::Frame flange;
    Model::MechUnitModel* model = m_group_model->m_models[u];
    if (model->GetFlanInBase(mu.jnt_angle, flange) != 0 ||
        !CheckConfData(u, mu.jnt_angle, flange)) {
      out.error = PP_IS_CONFDATA_ERROR;
      return -1;
    }
  }
  return 0;
}

bool Trajectory_Cartesian_New::CheckConfData(unsigned int unit, const KDL::JntArray& q,
                                             const KDL::Frame& flange) {
  if (unit >= m_group_model->m_models.size()) return false;
  Model::ChainIkSolverPosAnalytical* ik = m_group_model->m_models[unit]->m_ik_pos_solver.get();
  if (!ik) return false;
  Model::ConfData judged;
  if (ik->ConfJudge(q, flange, judged) != 0) return false;
  const Model::ConfData& want = m_desc.conf_data;
  // Indices 1 and 3 still match, 1 and 4 do not. A missing solver or a failed judgement counts as
  // a mismatch.
  return std::abs(judged.cf1 - want.cf1) < kConfTolerance &&
         std::abs(judged.cf4 - want.cf4) < kConfTolerance &&
         std::abs(judged.cf6 - want.cf6) < kConfTolerance && judged.cfx == want.cfx;
}

// Both vectors must already hold an entry per unit. On a false return, out may contain units
// solved before the failure, so callers must not use it.
bool Trajectory_Cartesian_New::SolveOrders(double s, const std::vector<KDL::JntArray>& seed,
                                           std::vector<KDL::JntArray>& out) {
  const size_t n_units = m_group_model->m_models.size();
  if (seed.size() < n_units || out.size() < n_units || m_paths.empty()) return false;
  for (const PathSampleOrder& o : m_sample_orders) {
    if (o.path_kind == 1 && m_track_paths.empty()) return false;
  }
  for (const PathSampleOrder& o : m_sample_orders) {
    if (o.path_kind == 1) {
      TrackPath* t = m_track_paths[o.path_index];
      const unsigned g = t->m_mech_unit_index;
      if (g >= n_units || out[g].rows() < 1) return false;
      out[g](0) = t->Pos(s);
      // The arm's base is computed from m_unit_joints, so the track's position at this s must be
      // stored before the arm is solved.
      m_unit_joints[g] = out[g];
    } else if (o.path_kind == 0) {
      Path* path = m_paths[o.path_index];
      const unsigned u = static_cast<unsigned>(path->GetMechUnitIndex());
      if (u >= n_units) return false;
      KDL::Frame b;
      if (m_group_coord->GetMechUnitBaseInWorld(u, m_unit_joints, b) != 0) return false;
      const KDL::Frame target = b.Inverse() * FlangeInWorld(path->Pos(s));
      Model::ChainIkSolverPosAnalytical* ik = m_group_model->m_models[u]->m_ik_pos_solver.get();
      if (!ik || ik->CartToJnt(seed[u], target, out[u]) != 0) return false;
    }
  }
  return true;
}

bool Trajectory_Cartesian_New::GetJointAngle(double s, const std::vector<KDL::JntArray>& seed,
                                             std::vector<KDL::JntArray>& out) {
  // Kept as distance from the forward start in both directions: on a 1.0 m path run backwards, s =
  // 0.3 is stored as 0.7.
  m_stop_s = m_forward ? s : m_path_length - s;
  if (HoldWhereItStands(seed, out)) return true;
  return SolveOrders(s, seed, out);
}

#ifndef VARNOS_SIX_AXIS
bool Trajectory_Cartesian_New::GetJointAngle(double s, const std::vector<KDL::JntArray>& seed,
                                             std::vector<KDL::JntArray>& out,
                                             double default_ext_angle, double& ext_angle) {
  if (!GetJointAngle(s, seed, out)) return false;
  // Set only after the joints were solved; on failure ext_angle keeps the caller's value.
  ext_angle = default_ext_angle;
  if (m_group_model->m_models[0]->m_mech_unit_type == Model::MECH_UNIT_FOUR_AXIS &&
      m_ext_axis_path) {
    ExternalAxisPath* e = m_ext_axis_path;
    // Rejecting an empty window also keeps the division below from dividing by zero. With a window
    // from 0.2 to 0.6 and a length of 1, s = 0.3 reads the path at 0.25.
    if (e->m_length > 0.0005 && e->m_s_end > e->m_s_start && s >= e->m_s_start &&
        s <= e->m_s_end)
      ext_angle = e->Pos(e->m_length * (s - e->m_s_start) / (e->m_s_end - e->m_s_start));
  }
  return true;
}
#endif

// Each solution seeds the next, so the inverse kinematics follows the path instead of jumping from
// start to end. SolveOrders is called directly, which leaves m_stop_s untouched and skips the hold
// check in GetJointAngle.
bool Trajectory_Cartesian_New::SearchEndJointAngle(const std::vector<KDL::JntArray>& start,
                                                   std::vector<KDL::JntArray>& end) {
  const double L = m_path_length;
  int n;
  if (L > kSearchLongPath) {
    n = kSearchMaxSteps;
  } else {
    const int k = static_cast<int>(L / kSearchStep);
    // 0.085 m gives 8 steps, 0.02 m is raised from 2 to 4 steps of 5 mm, and a 1 m path takes 25
    // steps of 4 cm.
    n = k >= kSearchMaxSteps ? kSearchMaxSteps : (k < kSearchMinSteps ? kSearchMinSteps : k);
  }
  const double step = L / n;
  std::vector<KDL::JntArray> seed = start;
  if (end.size() < seed.size()) end = seed;
  if (step > 0.0) {
    // Stops short of L because the end is solved separately at exactly L; a path of zero length
    // goes straight to that solve.
    for (int i = 1; i * step < L; ++i) {
      if (!SolveOrders(i * step, seed, end)) return false;
      seed = end;
    }
  }
  return SolveOrders(L, seed, end);
}

// Replaces entry 0 alone, the entry the sample orders refer to. An empty list leaves the current
// arm path in place.
void Trajectory_Cartesian_New::UseDirection(bool forward) {
  m_forward = forward;
  const std::vector<Path*>& paths = forward ? m_fwd_paths : m_bwd_paths;
  if (!paths.empty()) m_paths[0] = paths[0];
  UseTrackPath(forward ? m_fwd_track_paths : m_bwd_track_paths);
}

void Trajectory_Cartesian_New::Reverse(ExpectedSpeed& speed) {
  m_reached_end = false;
  // Has to precede ExpectedPathVel, which reads the active path. Afterwards s runs from 0 again,
  // now along the backward path.
  UseDirection(false);
  m_expected_sd = ExpectedPathVel(speed);
  m_start_s = 0.0;
  m_end_s = m_path_length;
  m_zero_length = std::fabs(m_path_length) < kZeroLength;
  RenewCreateTime();
}

}  // namespace Planning
