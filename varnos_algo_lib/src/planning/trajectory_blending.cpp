/*
 * Joins two neighbouring trajectories by a blend, in joint space when both are joint motions with
 * joint paths, otherwise in Cartesian space. Construction shortens the first move's end and the
 * second's start to the limits of the blend and keeps the earlier values, so that Withdraw can put
 * them back. SamplePathPoint fills path points through the sampler, with a speed that passes
 * smoothly from one move to the other. GetJointAngle turns a path length into joint angles and
 * notes it as the place where Restart resumes.
 */
#include "planning/trajectory_blending.h"

#include <algorithm>
#include <cmath>

#include "planning/path_sampler.h"

namespace Planning {

namespace {

constexpr double kProgramSddFactor = 10.0;
constexpr double kJogSddFactor = 3.0;
constexpr int kJointTrajType = 1;
constexpr int kBlendTrajType = 2;

// Used just to choose between the two moves' loads; nothing but the size of the (mx, my, mz)
// vector counts.
double MomentNorm(const Model::LoadInertia& l) {
  return std::sqrt(l.mx * l.mx + l.my * l.my + l.mz * l.mz);
}

// Quintic smooth step: 0 at 0, 1 at 1, zero slope and curvature at both ends.
double SmoothStep(double u) { return u * u * u * (6.0 * u * u - 15.0 * u + 10.0); }

}  // namespace

// Changes both neighbours as a side effect: their ranges and, where a trigger lies in the zone,
// their trigger lists. The copies in the initializer list are therefore taken before the body
// touches either.
TrajectoryBlendingNew::TrajectoryBlendingNew(boost::shared_ptr<TrajectoryNew> first,
                                             boost::shared_ptr<TrajectoryNew> second,
                                             Model::MechGroupModel* group, MechGroupCoord* coord,
                                             const TrajectoryDescription& desc)
    : TrajectoryNew(desc),
      m_first_traj(first),
      m_second_traj(second),
      m_first_desc(first->m_desc),
      m_second_desc(second->m_desc),
      m_group_model(group),
      m_group_coord(coord),
      m_first_end_before(first->m_end_s),
      m_second_start_before(second->m_start_s),
      m_first_triggers_before(first->m_pos_triggers),
      m_second_triggers_before(second->m_pos_triggers) {
  m_desc.traj_type = kBlendTrajType;
  m_sample_orders = first->m_sample_orders;
  m_start_s = 0.0;
  m_has_zone = false;
  m_zone = m_first_desc.zone;
  m_stop_s = 0.0;
  m_desc.line_number = m_first_desc.line_number;
  m_reached_end = false;
  m_regain_path = false;
  const bool track = first->m_track_mode != 0 || second->m_track_mode != 0;

  if (m_first_desc.traj_type == kJointTrajType && m_second_desc.traj_type == kJointTrajType &&
      first->GetJntPath() && second->GetJntPath()) {
    // Owned by this object and deleted in the destructor; the path list holds the same pointer for
    // the sampler.
    m_jnt_blend = new JntPathBlendingNew(first->GetJntPath(), second->GetJntPath(), m_zone);
    m_jnt_paths.push_back(m_jnt_blend);
    // One move with a track mode is enough to ask for a track blend, but both must have a track
    // path; otherwise the blend runs without a track.
    if (track && first->GetTrackPath() && second->GetTrackPath()) {
      m_track_blend = new TrackPathBlendingNew(m_jnt_blend, first->GetTrackPath(),
                                               second->GetTrackPath());
      m_track_paths.push_back(m_track_blend);
      m_track_mode = 3;
    } else {
      m_track_mode = 0;
    }
    // The fractions refer to the whole path: a first path of length 10 with start fraction 0.8 now
    // ends at 8.
    first->m_end_s = m_jnt_blend->m_start_fraction * first->GetPathLength();
    second->m_start_s = m_jnt_blend->m_end_fraction * second->GetPathLength();
    m_path_length = m_jnt_blend->m_path_length;
    m_jnt_space = true;
  } else {
    m_cart_blend = new PathBlendingNew(first->GetPath(), second->GetPath(), m_zone);
    m_cart_paths.push_back(m_cart_blend);
    if (track && first->GetTrackPath() && second->GetTrackPath()) {
      m_track_blend = new TrackPathBlendingNew(m_cart_blend, first->GetTrackPath(),
                                               second->GetTrackPath());
      m_track_paths.push_back(m_track_blend);
      m_track_mode = 3;
    } else {
      m_track_mode = 0;
    }
    m_path_length = m_cart_blend->m_path_length;
    m_jnt_space = false;
    first->m_end_s = m_cart_blend->m_start_fraction * first->GetPathLength();
    second->m_start_s = m_cart_blend->m_end_fraction * second->GetPathLength();
  }
  // Has to follow the shortening above, because the speeds are taken at the first move's new end
  // and the second's new start.
  MeasureSpeeds();
  m_end_s = m_path_length;

  // One load holds for the whole blend, the one with the larger moment; on a tie it is the second
  // move's.
  m_desc.load = MomentNorm(m_first_desc.load) > MomentNorm(m_second_desc.load)
                    ? m_first_desc.load
                    : m_second_desc.load;
  m_zero_length = false;

  // Position triggers inside the zone move into the blend: the first move's into its first
  // half, the second move's into its second half.
  const bool rot_only = !m_jnt_space && BothRotationOnly();
  const double e1 = first->m_end_s;
  if (m_first_desc.trigger && !m_first_desc.trigger->time_based && !first->m_pos_triggers.empty() &&
      first->m_pos_triggers[0].s > e1) {
    if (!rot_only) {
      const double l1 = first->GetPathLength();
      // x is the trigger's share of the cut-off piece. With length 10, new end 8, the trigger at 9
      // and a blend of length 4, x = 0.5 and the marker lands at 1.
      const double x = l1 - e1 > 0.0 ? (first->m_pos_triggers[0].s - e1) / (l1 - e1) : 0.0;
      m_pos_triggers.push_back(
          PosTrigMarker{x * 0.5 * m_path_length, first->m_pos_triggers[0].trigger, false});
      first->m_pos_triggers.clear();
    } else {
      // When both moves only rotate, the trigger stays with its move, at the middle of what is
      // left of it.
      first->m_pos_triggers[0].s = (first->m_start_s + e1) / 2.0;
    }
  }
  const double s2 = second->m_start_s;
  if (m_second_desc.trigger && !m_second_desc.trigger->time_based &&
      !second->m_pos_triggers.empty() && s2 > second->m_pos_triggers[0].s) {
    if (!rot_only) {
      // With the second move now starting at 2, its trigger at 1 and a blend of length 4, x = 0.5
      // and the marker lands at 3. A trigger at the very start lands at 2, the middle of the
      // blend.
      const double x = s2 > 0.0 ? std::fabs(second->m_pos_triggers[0].s) / s2 : 0.0;
      m_pos_triggers.push_back(PosTrigMarker{m_path_length * (0.5 + 0.5 * x),
                                             second->m_pos_triggers[0].trigger, false});
      second->m_pos_triggers.clear();
    } else {
      second->m_pos_triggers[0].s = (s2 + second->m_end_s) / 2.0;
    }
  }
  for (Model::MechUnitModel* m : group->m_models) m_unit_joints.emplace_back(m->GetJointNum());
}

// Gives both neighbours back the ranges and triggers they had before construction. The blend's own
// markers are dropped, since the same triggers are then back with the moves.
void TrajectoryBlendingNew::Withdraw() {
  m_first_traj->m_end_s = m_first_end_before;
  m_second_traj->m_start_s = m_second_start_before;
  m_first_traj->m_pos_triggers = m_first_triggers_before;
  m_second_traj->m_pos_triggers = m_second_triggers_before;
  m_pos_triggers.clear();
}

TrajectoryBlendingNew::~TrajectoryBlendingNew() {
  // The track blend points at the blend it follows without owning it, so it goes first.
  delete m_track_blend;
  delete m_cart_blend;
  delete m_jnt_blend;
}

bool TrajectoryBlendingNew::BothRotationOnly() const {
  const Path* a = m_first_traj->GetPath();
  const Path* b = m_second_traj->GetPath();
  auto rot_only = [](const Path* p) {
    // A missing path counts as not rotating, so both moves need a path that turns but hardly
    // travels.
    return p && p->m_trans_length < kRotOnlyLength && p->m_rot_angle > kRotOnlyAngle;
  };
  return rot_only(a) && rot_only(b);
}

// Takes the speed of each move at its seam with the blend, from the neighbours' present ranges and
// expected speeds; these must be up to date before the call. The joint case sizes both vectors by
// the first path's joint count, so the two paths must have the same number of joints.
void TrajectoryBlendingNew::MeasureSpeeds() {
  TrajectoryNew& a = *m_first_traj;
  TrajectoryNew& b = *m_second_traj;
  if (m_jnt_blend) {
    const unsigned n = a.GetJntPath()->m_joint_count;
    KDL::JntArray v1(n), v2(n);
    a.GetJntPath()->Vel(a.m_end_s, a.m_expected_sd, v1);
    b.GetJntPath()->Vel(b.m_start_s, b.m_expected_sd, v2);
    m_start_speed = v1.data.norm();
    m_end_speed = v2.data.norm();
  } else {
    const KDL::Twist t1 = a.GetPath()->Vel(a.m_end_s, a.m_expected_sd);
    const KDL::Twist t2 = b.GetPath()->Vel(b.m_start_s, b.m_expected_sd);
    const int kind = m_cart_blend->m_blend_mode;
    // The blend mode decides per side whether speed means rotation or translation: mode 0 rotates
    // on both sides, 2 on the first only, 3 on the second only, and other modes use translation on
    // both.
    const bool rot1 = kind == 0 || kind == 2;
    const bool rot2 = kind == 0 || kind == 3;
    m_start_speed = rot1 ? t1.rot.Norm() : t1.vel.Norm();
    m_end_speed = rot2 ? t2.rot.Norm() : t2.vel.Norm();
  }
  m_expected_sd = (m_start_speed + m_end_speed) / 2.0;
}

// In the first case the tool sits on the flange, so world * flange * tool = object * p is solved
// for the flange. In the second the flange carries the work object and the tool frame stands
// still, which is why p enters inverted. The result is in the coordinates of `base`.
KDL::Frame TrajectoryBlendingNew::FlangeTarget(const KDL::Frame& base, const KDL::Frame& p) const {
  const KDL::Frame& t = m_desc.tool_frame;
  const KDL::Frame& w = m_desc.wobj_frame;
  if (m_desc.rob_hold || m_track_mode == 3) return base.Inverse() * w * p * t.Inverse();
  return base.Inverse() * t * p.Inverse() * w.Inverse();
}

int TrajectoryBlendingNew::SamplePathPoint(PathSamplerNew* sampler, double s,
                                           const MgPathPoint& last, bool first,
                                           MgPathPoint& out) {
  out.SetZero();
  // A step past the end is pulled back onto it and ends the blend; s exactly at the end does not
  // yet set the flag.
  if (s > m_end_s) {
    m_reached_end = true;
    out.s = m_end_s;
    out.is_breakpoint = true;
  } else {
    out.s = s;
  }
  // A blend without length counts as finished, so it takes the second move's speed.
  const double u = m_path_length > 0.0 ? std::min(1.0, std::max(0.0, s / m_path_length)) : 1.0;
  const double w = SmoothStep(u);
  // At a quarter of the blend w is about 0.104, so speeds of 1 and 3 give about 1.21. Both this
  // and the speed in m_desc must be set before the sampler is called, which receives m_desc.
  m_expected_sd = (1.0 - w) * m_start_speed + w * m_end_speed;
  m_desc.expected_speed.tcp_speed = (1.0 - w) * m_first_desc.expected_speed.tcp_speed +
                                    w * m_second_desc.expected_speed.tcp_speed;
  out.sd_traj = out.sd_original_traj = m_expected_sd;

  int res;
  if (m_jnt_blend) {
    const unsigned b = static_cast<unsigned>(m_jnt_blend->GetMechUnitIndex());
    if (b >= out.mu_points.size()) {
      out.error = PP_IS_SINGULAR;
      return -1;
    }
    MuPathPoint& mu = out.mu_points[b];
    mu.load = m_desc.load;
    m_jnt_blend->GetPathMappings(out.s, mu.jnt_angle, mu.qds, mu.qdds);
    if (m_track_blend) {
      MuPathPoint& g = out.mu_points[m_track_blend->m_mech_unit_index];
      // The track is joint 0 of its own unit, so its point is filled separately from the robot's.
      g.jnt_angle(0) = m_track_blend->Pos(out.s);
      g.qds(0) = m_track_blend->Vel(out.s);
      g.qdds(0) = m_track_blend->Acc(out.s);
    }
    res = sampler->SamplePath(m_jnt_paths, m_track_paths, m_sample_orders, m_desc, last, first, out);
  } else {
    const unsigned b = static_cast<unsigned>(m_cart_blend->GetMechUnitIndex());
    if (b >= out.mu_points.size()) {
      out.error = PP_IS_SINGULAR;
      return -1;
    }
    MuPathPoint& mu = out.mu_points[b];
    mu.load = m_desc.load;
    KDL::Frame p;
    KDL::Twist d1, d2;
    m_cart_blend->GetPathMappings(out.s, p, d1, d2);
    const KDL::Frame& T = m_desc.tool_frame;
    const KDL::Frame& W = m_desc.wobj_frame;
    const unsigned base_unit = m_track_blend ? m_track_blend->m_mech_unit_index : b;
    const KDL::Frame base = m_group_coord->GetMechUnitBaseFrame(base_unit);
    // The sampler takes the flange in the world and its derivatives in the unit's base,
    // referred to the flange origin.
    KDL::Rotation rot;
    KDL::Vector offset;
    if (m_desc.rob_hold || m_track_blend) {
      mu.frame = W * p * T.Inverse();
      rot = base.M.Inverse() * W.M;
      offset = T.p;
    } else {
      mu.frame = T * p.Inverse() * W.Inverse();
      // The flange follows the inverse of p here. For rotation R, position x, velocity v and
      // angular velocity w, the inverse moves with R^-1 (w x x - v) and turns with -R^-1 w.
      const KDL::Rotation rt = p.M.Inverse();
      d1 = KDL::Twist(rt * (d1.rot * p.p - d1.vel), -(rt * d1.rot));
      d2 = KDL::Twist(rt * (d2.rot * p.p - d2.vel), -(rt * d2.rot));
      rot = base.M.Inverse() * T.M;
      offset = W.p;
    }
    // Points from the moving point, the tool or object origin given by `offset`, back to the
    // flange origin, in the axes of the base. Only rotations enter, so where the base stands does
    // not matter.
    const KDL::Vector r = -((base.Inverse() * mu.frame).M * offset);
    const KDL::Twist r1(rot * d1.vel, rot * d1.rot), r2(rot * d2.vel, rot * d2.rot);
    // The velocity of another point on the same body is v + w x r: turning at 1 about z with r =
    // (-0.2, 0, 0) adds (0, -0.2, 0).
    mu.vt = KDL::Twist(r1.vel + r1.rot * r, r1.rot);
    mu.vn = KDL::Twist(r2.vel + r2.rot * r, r2.rot);
    res = sampler->SamplePath(m_cart_paths, m_track_paths, m_sample_orders, m_desc, last, first,
                              out);
  }
  if (res != 0) return -1;
  // Computed after sampling, from the point's bound as it stands then. A bound of 0.5 and an
  // expected speed of 0.8 give 5, or 1.5 when the line number is negative.
  out.sdd_traj = std::min(out.path_constraints.sdmax, m_expected_sd) *
                 (m_desc.line_number < 0 ? kJogSddFactor : kProgramSddFactor);
  return 0;
}

bool TrajectoryBlendingNew::GetJointAngle(double s, const std::vector<KDL::JntArray>& seed,
                                          std::vector<KDL::JntArray>& out) {
  // Recorded before anything can fail, because Restart starts from the last length asked for here.
  m_stop_s = s;
  if (HoldWhereItStands(seed, out)) return true;
  if (m_jnt_blend) {
    const unsigned b = static_cast<unsigned>(m_jnt_blend->GetMechUnitIndex());
    if (b >= out.size()) return false;
    m_jnt_blend->Pos(s, out[b]);
    if (m_track_blend) {
      const unsigned g = m_track_blend->m_mech_unit_index;
      if (g >= out.size() || out[g].rows() < 1) return false;
      out[g](0) = m_track_blend->Pos(s);
    }
    return true;
  }
  // A track entry must come before the robot's: it stores the track joint in m_unit_joints, from
  // which the robot's base in the world is computed. In the other order the base would belong to
  // the previous call's track position. On a false return, `out` may already hold the new track
  // value.
  for (const PathSampleOrder& o : m_sample_orders) {
    if (o.path_kind == 1 && m_track_blend) {
      const unsigned g = m_track_blend->m_mech_unit_index;
      if (g >= out.size() || out[g].rows() < 1 || g >= m_unit_joints.size()) return false;
      out[g](0) = m_track_blend->Pos(s);
      m_unit_joints[g] = out[g];
    } else if (o.path_kind == 0) {
      const unsigned b = static_cast<unsigned>(m_cart_blend->GetMechUnitIndex());
      if (b >= out.size() || b >= seed.size() || b >= m_group_model->m_models.size()) return false;
      KDL::Frame base;
      if (m_group_coord->GetMechUnitBaseInWorld(b, m_unit_joints, base) != 0) return false;
      Model::ChainIkSolverPosAnalytical* ik = m_group_model->m_models[b]->m_ik_pos_solver.get();
      // The seed is this unit's joint angles as handed in by the caller; a missing solver or a
      // failed solution ends the call.
      if (!ik || ik->CartToJnt(seed[b], FlangeTarget(base, m_cart_blend->Pos(s)), out[b]) != 0)
        return false;
    }
  }
  return true;
}

#ifndef VARNOS_SIX_AXIS
bool TrajectoryBlendingNew::GetJointAngle(double s, const std::vector<KDL::JntArray>& seed,
                                          std::vector<KDL::JntArray>& out,
                                          double default_ext_angle, double& ext_angle) {
  ext_angle = default_ext_angle;  // a blend moves no external axis
  return GetJointAngle(s, seed, out);
}
#endif

// Reads the neighbours again, so they must be brought up to date first. The start length is left
// alone, unlike in Restart.
void TrajectoryBlendingNew::Reset(const RestartType&, const ExpectedSpeed&) {
  m_reached_end = false;
  MeasureSpeeds();
  m_first_desc = m_first_traj->m_desc;
  m_second_desc = m_second_traj->m_desc;
  m_end_s = m_path_length;
  m_zero_length = NoTravelLeft(kTooShort);
  RenewCreateTime();
}

void TrajectoryBlendingNew::Restart(RestartType, ExpectedSpeed&) {
  m_reached_end = false;
  MeasureSpeeds();
  m_first_desc = m_first_traj->m_desc;
  m_second_desc = m_second_traj->m_desc;
  // Resumes at the length last passed to GetJointAngle instead of at the start of the blend.
  m_start_s = m_stop_s;
  m_end_s = m_path_length;
  m_zero_length = NoTravelLeft(kTooShort);
  RenewCreateTime();
}

}  // namespace Planning
