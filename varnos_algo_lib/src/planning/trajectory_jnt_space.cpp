#include "planning/trajectory_jnt_space.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include <kdl/frames.hpp>

#include "planning/path_sampler.h"

namespace Planning {

namespace {

bool JointsEqual(const KDL::JntArray& a, const KDL::JntArray& b, double eps) {
  if (a.rows() != b.rows()) return false;
  for (unsigned i = 0; i < a.rows(); ++i) {
    if (!KDL::Equal(a(i), b(i), eps)) return false;
  }
  return true;
}

}  // namespace

#ifndef VARNOS_SIX_AXIS
Trajectory_JntSpace_New::Trajectory_JntSpace_New(const std::vector<KDL::JntArray>& q_start,
                                                 const std::vector<KDL::JntArray>& q_end,
                                                 std::vector<double> track_start,
                                                 std::vector<double> track_end,
                                                 ExternalAxisPath* ext,
                                                 Model::MechGroupModel* group,
                                                 MechGroupCoord* coord,
                                                 const TrajectoryDescription& desc)
    : ReversibleTrajectory(desc, group, coord, kZeroTravel) {
  m_ext_axis_path = ext;
#else
Trajectory_JntSpace_New::Trajectory_JntSpace_New(const std::vector<KDL::JntArray>& q_start,
                                                 const std::vector<KDL::JntArray>& q_end,
                                                 std::vector<double> track_start,
                                                 std::vector<double> track_end,
                                                 Model::MechGroupModel* group,
                                                 MechGroupCoord* coord,
                                                 const TrajectoryDescription& desc)
    : ReversibleTrajectory(desc, group, coord, kZeroTravel) {
#endif
  m_has_zone = m_desc.zone.distance > 0.0;
  m_jnt_space = true;
  m_reached_end = false;
  m_forward = true;
  m_desc.traj_type = 1;

  const unsigned robot = RobotIndex();
  Model::MechUnitModel* model = group->m_models[robot];
  const KDL::JntArray& qd_max = model->m_upper_limits.qdot;
  // Joint arrays that do not fit the robot unit make a move without travel that stays
  // where it is (its path evaluates to the previous sample's joints).
  const unsigned nj = model->GetJointNum();
  static const KDL::JntArray kNone;
  const bool fits = !q_start.empty() && !q_end.empty() && q_start[0].rows() == nj &&
                    q_end[0].rows() == nj;
  m_fits = fits;
  const KDL::JntArray& qs = fits ? q_start[0] : kNone;
  const KDL::JntArray& qe = fits ? q_end[0] : kNone;
  // Leading joint: longest time at its velocity limit; the lower index wins ties.
  double t_max = -1.0;
  for (unsigned i = 0; i < qd_max.rows() && i < qs.rows() && i < qe.rows(); ++i) {
    const double t = qd_max(i) > 0.0 ? std::fabs(qs(i) - qe(i)) / qd_max(i) : 0.0;
    if (t > t_max) {
      t_max = t;
      m_lead = static_cast<int>(i);
    }
  }

  const bool has_track = group->m_has_track && !track_start.empty() && !track_end.empty();
  if (has_track) {
    if (!fits || JointsEqual(qs, qe, kTrackZeroTravel)) {
      const bool track_still = std::fabs(track_start[0] - track_end[0]) < kTrackZeroTravel;
      m_zero_length = track_still;
      m_track_mode = track_still ? 1 : 2;
    } else {
      m_zero_length = false;
      m_track_mode = 1;
    }
    m_sample_orders = {PathSampleOrder{1, 0}, PathSampleOrder{0, 0}};
  } else {
    m_track_mode = 0;
#ifndef VARNOS_SIX_AXIS
    m_zero_length = !fits || (JointsEqual(qs, qe, kZeroTravel) && !(ext && ext->m_moving));
#else
    m_zero_length = !fits || JointsEqual(qs, qe, kZeroTravel);
#endif
    m_sample_orders = {PathSampleOrder{0, 0}};
  }

  JntPathLine* fwd = new JntPathLine(nj, robot);
  JntPathLine* bwd = new JntPathLine(nj, robot);
  fwd->SetStartEnd(qs, qe, m_lead);
  bwd->SetStartEnd(qe, qs, m_lead);
  m_fwd_jnt_paths.push_back(fwd);
  m_bwd_jnt_paths.push_back(bwd);
  m_jnt_paths.push_back(fwd);
  m_cart_paths.push_back(new Path_Mapping(fwd, model->m_fk_pos_solver, model->m_fk_vel_solver,
                                          model->m_fk_acc_solver, m_desc.tool_frame,
                                          m_desc.wobj_frame,
                                          coord->GetMechUnitBaseFrame(robot)));
  if (has_track) {
    const unsigned track = TrackIndex();
    m_fwd_track_paths.push_back(new TrackPath(track_start[0], track_end[0], track));
    m_bwd_track_paths.push_back(new TrackPath(track_end[0], track_start[0], track));
    m_track_paths.push_back(m_fwd_track_paths[0]);
  }
#ifndef VARNOS_SIX_AXIS
  if (ext && ext->m_length > fwd->m_path_length) {
    m_ext_axis_leads = true;
    if (ext->m_moving) ext->m_own_travel = true;
  }
  // The window is known from the start, so joint positions can be asked before the first
  // sample (the first sample sets it again).
  if (ext && ext->m_moving) ext->SetSPercent(0.0, m_ext_axis_leads ? ext->m_length : fwd->m_path_length);
#endif
  m_expected_sd = ExpectedVel(m_desc.expected_speed.joint_speed_ratio);
  m_start_s = 0.0;
  m_stop_s = 0.0;
  if (m_track_mode == 2) {
    m_end_s = m_path_length = m_track_paths[0]->m_length;
#ifndef VARNOS_SIX_AXIS
  } else if (m_ext_axis_leads) {
    m_end_s = m_path_length = ext->m_length;
#endif
  } else {
    m_end_s = m_path_length = m_cart_paths[0]->m_path_length;
  }
  CalTrackPathRatio();
#ifndef VARNOS_SIX_AXIS
  if (m_track_mode == 0) {
    std::cout << "only=" << (m_ext_axis_leads ? 1 : 0) << ", exp_vel=" << m_expected_sd
              << ", max_vel=" << model->GetExternalJoint().limits.vel_max
              << ", percent=" << m_desc.expected_speed.joint_speed_ratio << std::endl;
  }
#endif
  m_regain_path = false;

  AddTriggerMarker([&](const Trigger& t) {
    const Path* view = m_cart_paths[0];
    const double L = view->m_trans_length;
    if (L < kTriggerRotLength && view->m_rot_angle > kTriggerRotAngle) return (m_start_s + m_end_s) / 2.0;
    if (!(L > 0.0)) return 0.0;  // a tool point that does not move: the marker stays at the start
    const double d = t.from_start ? std::min(t.dist_from_start, L - kTriggerEndEps)
                                  : std::max(L - t.dist_to_end, kTriggerEndEps);
    return d / L * m_path_length;
  });
}

Trajectory_JntSpace_New::~Trajectory_JntSpace_New() {
  for (size_t i = 0; i < m_fwd_jnt_paths.size(); ++i) {
    delete m_fwd_jnt_paths[i];
    delete m_bwd_jnt_paths[i];
    delete m_cart_paths[i];
  }
}

double Trajectory_JntSpace_New::ExpectedVel(double p) const {
  Model::MechUnitModel* robot = m_group_model->m_models[RobotIndex()];
  const KDL::JntArray& qd_max = robot->m_upper_limits.qdot;
  const double lead_max = static_cast<unsigned>(m_lead) < qd_max.rows() ? qd_max(m_lead) : 0.0;
  if (m_track_mode == 2) {
    return m_group_model->m_models[TrackIndex()]->m_upper_limits.qdot(0) * p;
  }
  if (m_track_mode == 1) {
    double e = lead_max * p;
    const double track_travel = m_fwd_track_paths.empty() ? 0.0 : m_fwd_track_paths[0]->m_length;
    const double lead_travel = m_fwd_jnt_paths[0]->m_path_length;
    const double track_max = m_group_model->m_models[TrackIndex()]->m_upper_limits.qdot(0);
    if (track_travel >= kTrackZeroTravel && p > 0.0 && track_max > 0.0 && e > 0.0 &&
        lead_travel > 0.0) {
      const double r = (track_travel / (p * track_max)) / (lead_travel / e);
      if (r > 1.0) e /= r;
    }
    return e;
  }
#ifndef VARNOS_SIX_AXIS
  if (m_ext_axis_leads) return robot->GetExternalJoint().limits.vel_max * p;
#endif
  return lead_max * p;
}

void Trajectory_JntSpace_New::CalTrackPathRatio() {
  if (m_track_paths.empty()) return;
  double ratio;
  if (m_track_mode == 2) {
    ratio = 1.0;
  } else if (m_zero_length || !(m_fwd_jnt_paths[0]->m_path_length > 0.0)) {
    ratio = 0.0;
  } else {
    ratio = m_track_paths[0]->m_length / m_fwd_jnt_paths[0]->m_path_length;
  }
  m_track_paths[0]->m_ratio = ratio;
}

double Trajectory_JntSpace_New::JntS(double s) const {
#ifndef VARNOS_SIX_AXIS
  if (m_ext_axis_leads && m_ext_axis_path && m_ext_axis_path->m_length > 0.0)
    return s * m_jnt_paths[0]->m_path_length / m_ext_axis_path->m_length;
#endif
  return s;
}

int Trajectory_JntSpace_New::SamplePathPoint(PathSamplerNew* sampler, double s,
                                             const MgPathPoint& last, bool first,
                                             MgPathPoint& out) {
  out.SetZero();
  if (m_zero_length) {
    m_reached_end = true;
    out.s = m_end_s;
    out.is_endpoint = true;
    out.is_breakpoint = false;
    for (size_t i = 0; i < out.mu_points.size() && i < last.mu_points.size(); ++i)
      out.mu_points[i].jnt_angle = last.mu_points[i].jnt_angle;
    return 0;
  }
  ClampToEnd(s, true, out);
  const unsigned robot = RobotIndex();
  if (robot >= out.mu_points.size()) {
    out.error = PP_IS_SINGULAR;
    return -1;
  }
  MuPathPoint& mu = out.mu_points[robot];
  m_jnt_paths[0]->GetPathMappings(JntS(out.s), mu.jnt_angle, mu.qds, mu.qdds);
  mu.load = m_desc.load;
  if (!m_track_paths.empty()) {
    const unsigned g = TrackIndex();
    TrackPath* t = m_track_paths[0];
    if (g < out.mu_points.size() && out.mu_points[g].jnt_angle.rows() > 0) {
      out.mu_points[g].jnt_angle(0) = t->Pos(out.s);
      out.mu_points[g].qds(0) = t->Vel(out.s);
      out.mu_points[g].qdds(0) = t->Acc(out.s);
    }
  }
#ifdef VARNOS_SIX_AXIS
  // Before the sampler: its TCP bound may lower sd_traj; sd_original_traj keeps the request.
  out.sd_traj = out.sd_original_traj = m_expected_sd;
#endif
  if (SamplePaths(sampler, m_jnt_paths, last, first, out) != 0) return -1;
#ifndef VARNOS_SIX_AXIS
  out.sd_traj = out.sd_original_traj = m_expected_sd;
#endif
  out.sdd_traj = AccelBound(out);
  return 0;
}

bool Trajectory_JntSpace_New::GetJointAngle(double s, const std::vector<KDL::JntArray>& seed,
                                            std::vector<KDL::JntArray>& out) {
  m_stop_s = m_forward ? s : m_path_length - s;
  const unsigned robot = RobotIndex();
  if (out.size() <= robot || !m_fits) return false;
  if (HoldWhereItStands(seed, out)) return true;
  JntPath* p = m_jnt_paths[0];
  if (m_zero_length) {
    p->GetEndPos(out[robot]);
  } else {
    p->Pos(s, out[robot]);
  }
  if (m_track_mode != 0 && !m_track_paths.empty()) {
    const unsigned g = TrackIndex();
    if (out.size() <= g || out[g].rows() < 1) return false;
    TrackPath* t = m_track_paths[0];
    out[g](0) = m_zero_length ? t->m_end_value : t->Pos(s);
  }
  return true;
}

#ifndef VARNOS_SIX_AXIS
bool Trajectory_JntSpace_New::GetJointAngle(double s, const std::vector<KDL::JntArray>& seed,
                                            std::vector<KDL::JntArray>& out,
                                            double default_ext_angle, double& ext_angle) {
  if (m_track_mode != 0) return GetJointAngle(s, seed, out);
  m_stop_s = m_forward ? s : m_path_length - s;
  if (out.empty() || !m_fits) return false;
  if (HoldWhereItStands(seed, out)) {
    ext_angle = default_ext_angle;
    return true;
  }
  JntPath* p = m_jnt_paths[0];
  ExternalAxisPath* e = m_ext_axis_path;
  const bool four_axis =
      m_group_model->m_models[0]->m_mech_unit_type == Model::MECH_UNIT_FOUR_AXIS && e;
  if (!four_axis) {
    if (m_zero_length) {
      p->GetEndPos(out[0]);
    } else {
      p->Pos(s, out[0]);
    }
    ext_angle = default_ext_angle;
    return true;
  }
  if (!e->m_moving) {
    if (m_zero_length) {
      p->GetEndPos(out[0]);
      ext_angle = e->m_end_value;
    } else {
      p->Pos(s, out[0]);
      ext_angle = default_ext_angle;
    }
  } else if (m_ext_axis_leads) {
    p->Pos(JntS(s), out[0]);
    ext_angle = e->Pos(s);
  } else {
    p->Pos(s, out[0]);
    const double s0 = e->m_s_start, s1 = e->m_s_end;
    ext_angle = s1 > s0 ? e->Pos((s - s0) / (s1 - s0) * e->m_length) : e->Pos(0.0);
  }
  return true;
}
#endif

bool Trajectory_JntSpace_New::SearchEndJointAngle(const std::vector<KDL::JntArray>& start,
                                                  std::vector<KDL::JntArray>& end) {
  const unsigned robot = RobotIndex();
  if (end.size() <= robot || !m_fits) return false;
  m_jnt_paths[0]->GetEndPos(end[robot]);
  if (m_track_mode != 0 && !m_track_paths.empty()) {
    const unsigned g = TrackIndex();
    if (end.size() <= g || end[g].rows() < 1) return false;
    end[g](0) = m_track_paths[0]->m_end_value;
  }
  return true;
}

void Trajectory_JntSpace_New::UseDirection(bool forward) {
  m_forward = forward;
  m_jnt_paths[0] = forward ? m_fwd_jnt_paths[0] : m_bwd_jnt_paths[0];
  UseTrackPath(forward ? m_fwd_track_paths : m_bwd_track_paths);
}

void Trajectory_JntSpace_New::Reverse(double ratio) {
  m_reached_end = false;
  m_expected_sd = ExpectedVel(ratio);
  UseDirection(false);
  m_start_s = 0.0;
  m_end_s = m_path_length;
  RenewCreateTime();
}

double Trajectory_JntSpace_New::ExpectedPathVel(const ExpectedSpeed& speed) const {
  return ExpectedVel(speed.joint_speed_ratio);
}

}  // namespace Planning
