/*
 * Describes, in world coordinates and by path length, a tool that follows a static path on a work
 * object carried along a conveyor's x axis, then rides with it for a wait time. Build times the
 * static path with a velocity profile and integrates the tool's world speed over time into an arc
 * length spline. Look-ups by s invert that spline by bisection, then evaluate the profile and the
 * static path at the time found; beyond m_motion_length they use the straight m_sync_path.
 * ResetPathStart drops the first part of the motion by raising m_duration_skip, which shifts times
 * since the start into profile time, and rebuilds the splines.
 */
#include "planning/path_superposition.h"

#include <algorithm>
#include <cmath>

#include "planning/path_circle.h"

namespace Planning {

namespace {

const KDL::Vector kEx(1.0, 0.0, 0.0);
constexpr double kKnotDistance = 0.005;  // [m] a knot about every 5 mm at the expected speed

}  // namespace

double Path_Superposition::KnotStep(double tcp_speed) {
  const double x = kKnotDistance / tcp_speed;
  if (x <= 0.02) return 0.02;
  if (x <= 0.03) return 0.03;
  if (x <= 0.04) return 0.04;
  return 0.05;
}

Path_Superposition::Path_Superposition(const SlipData& zone, const ConveyorCoordWobj& wobj,
                                       double wait_time, double start_time,
                                       unsigned int mech_unit_index)
    : m_wobj(wobj) {
  m_slip_data = zone;
  m_mech_unit_index = mech_unit_index;
  m_vel_profile.reset(new VelocityProfile_S());
  // Written as "not at least" so that a NaN speed is raised too.
  if (!(m_wobj.conveyor_speed >= kMinConveyorSpeed)) m_wobj.conveyor_speed = kMinConveyorSpeed;
  m_path_start_time = start_time;
  // A wait time of exactly -1 selects kWaitForever; other values are taken as they are.
  m_wait_time = wait_time == -1.0 ? kWaitForever : wait_time;
}

// Needs m_static_path, so the derived constructors create it before calling this. The max_* limits
// apply to the profile along the static path and are angular for a rotation-dominant line, while
// tcp_speed sets the translation limits and the knot step.
void Path_Superposition::Build(double tcp_speed, double max_vel, double max_acc, double max_jerk,
                               bool pure_reorientation) {
  const double ls = m_static_path->m_path_length;
  m_profile_start_pos = 0.0;
  m_profile_end_pos = ls;
  m_trans_start_vel = m_trans_end_vel = 0.0;
  m_trans_max_vel = tcp_speed;
  m_trans_max_acc = 5.0 * tcp_speed;
  m_trans_max_jerk = 50.0 * tcp_speed;
  m_rot_per_length = 1.0;
  m_motion_duration = 0.0;
  m_zero_length = false;
  m_pure_reorientation = false;
  if (ls > -kZeroLength && ls < kZeroLength) {
    m_zero_length = true;
  } else {
    auto* profile = static_cast<VelocityProfile_S*>(m_vel_profile.get());
    profile->SetLimits(max_vel, max_acc, max_jerk);
    if (profile->SetProfileByVelocity(0.0, 0.0, ls, 0.0, max_vel, true) == kProfileOk) {
      m_motion_duration = profile->GetDuration();
      m_pure_reorientation = pure_reorientation;
    } else {
      // No timing for this move: stand on the work object at the start frame.
      m_valid = false;
      m_zero_length = true;
    }
  }
  // The skip, the floors and the knot step are read by ArclengthParameterize and must be set
  // before it runs.
  m_duration_skip = 0.0;
  m_min_rot_rate = m_min_exp_sd = 0.001;
  m_knot_step = KnotStep(tcp_speed);
  const double T = m_motion_duration;
  if (m_zero_length) {
    m_motion_length = 0.0;
  } else if (m_pure_reorientation) {
    // With the tool turning in place, path length is counted as conveyor travel, so s and time are
    // proportional: 2 s at a conveyor speed of 0.1 m/s make 0.2 m.
    m_motion_length = T * Vc();
  } else {
    const double tl = m_static_path->m_trans_length;
    // Angle turned per unit of static translation; 0 marks a path without it, and the orientation
    // then follows the profile position directly.
    m_rot_per_length = tl > 0.0 ? m_static_path->m_rot_angle / tl : 0.0;
    m_motion_length = ArclengthParameterize(Vc(), T, m_knot_step);
  }
  m_end_stop = true;
  m_total_duration = m_end_time_rel = T + m_wait_time;
  m_path_end_time = m_path_start_time + T + m_wait_time;
  m_wait_length = m_wait_time * Vc();
  // Comes after the durations and splines, since the frame at the motion's end is computed from
  // them.
  RebuildSync();
  m_path_length = m_trans_length = m_motion_length + m_wait_length;
  m_rot_dominant = false;
  m_rot_angle = m_static_path->m_rot_angle;
}

void Path_Superposition::RebuildSync() {
  // The full duration is passed even after a restart: GetTcpInWorldByTime clamps it to the motion
  // time left, which is the motion's end either way.
  GetTcpInWorldByTime(m_motion_duration, m_motion_end_frame);
  GetSyncPathEndPos(m_motion_end_frame, m_sync_end_frame);
  m_sync_path.reset(new Path_Line(m_motion_end_frame, m_sync_end_frame, 1.0, m_slip_data, 0));
}

// tau is profile time, counted from the start of the whole move. Callers holding a time since the
// current start add m_duration_skip first.
void Path_Superposition::Profile(double tau, double& p, double& pd, double& pdd) const {
  p = m_vel_profile->GetPos(tau);
  pd = m_vel_profile->GetVel(tau);
  pdd = m_vel_profile->GetAcc(tau);
}

// Adds the conveyor speed to the tool's velocity on the work object before turning the sum into
// world axes. With aligned axes, 0.2 m/s along a conveyor at 0.1 m/s gives 0.3, and against it
// 0.1. The sum can come close to zero, which is why m_min_exp_sd floors the speeds that are
// divided by.
KDL::Vector Path_Superposition::WorldVel(double t) const {
  double p, pd, pdd;
  Profile(t + m_duration_skip, p, pd, pdd);
  const KDL::Vector v = m_static_path->Vel(p, pd).vel;
  return m_wobj.conveyor_in_world.M * (m_wobj.wobj_in_conveyor.M * v + Vc() * kEx);
}

// Integrates the world speed, and alongside it a rotation rate, over the time left, using
// Simpson's rule on each step (start, middle and end weighted 1, 4, 1). Returns the arc length
// reached. Times here count from the current start, so knot 0 is the restart point.
double Path_Superposition::ArclengthParameterize(double start_speed, double duration,
                                                 double step) {
  m_arclength_spline.clear();
  m_rot_progress_spline.clear();
  m_arclength_spline.addPointAndCompute(0.0, 0.0, start_speed);
  m_rot_progress_spline.addPointAndCompute(0.0, 0.0, 0.0);
  const double k = m_rot_per_length;
  const double skip = m_duration_skip;
  auto rate = [&](double t, double n) {
    return k * n * m_vel_profile->GetVel(t + skip);
  };
  double a = 0.0, sa = 0.0, ra = 0.0, na = start_speed, rra = 0.0;
  if (duration > 0.0 && step > 0.0) {
    while (a < duration) {
      const double m = a + step / 2.0, e = a + step;
      const double nm = WorldVel(m).Norm(), ne = WorldVel(e).Norm();
      const double rm = rate(m, nm), re = rate(e, ne);
      // The last interval is left to the block below so that a knot falls exactly on duration.
      // With duration 0.1 and step 0.03, the loop sets knots at 0.03, 0.06 and 0.09, and the rest
      // covers 0.01.
      if (e >= duration) break;
      const double se = sa + step / 6.0 * (na + 4.0 * nm + ne);
      const double rre = ra + step / 6.0 * (rra + 4.0 * rm + re);
      // Only the slope given to the spline is floored; the integral goes on with the unfloored
      // speed.
      m_arclength_spline.addPointAndCompute(e, se, std::max(ne, m_min_exp_sd));
      m_rot_progress_spline.addPointAndCompute(e, rre, std::max(re, m_min_rot_rate));
      a = e;
      sa = se;
      ra = rre;
      na = ne;
      rra = re;
    }
    const double h = duration - a;
    const double m = a + h / 2.0;
    const double nm = WorldVel(m).Norm(), ne = WorldVel(duration).Norm();
    const double se = sa + h / 6.0 * (na + 4.0 * nm + ne);
    const double rre = ra + h / 6.0 * (rra + 4.0 * rate(m, nm) + rate(duration, ne));
    m_arclength_spline.addPointAndCompute(duration, se,
                                          std::max(ne, m_min_exp_sd));
    m_rot_progress_spline.addPointAndCompute(duration, rre,
                                             std::max(rate(duration, ne), m_min_rot_rate));
  }
  const double r_end = m_rot_progress_spline.pos(std::max(duration, 0.0));
  // The orientation still to turn after a restart (all of it otherwise), spread over R.
  const double remaining = m_static_path->m_rot_angle - m_rot_progress_offset * k;
  // Scales progress so that the orientation ends exactly at the static path's angle. With k = 2,
  // angle 1, offset 0.2 and r_end 0.3, the remaining angle is 0.6 and the scale 2; OrientationArg
  // then ends at 0.2 + 0.3 * 2 / 2 = 0.5, where k * 0.5 is the full angle.
  m_rot_progress_scale = (k != 0.0 && r_end > 0.0) ? remaining / r_end : 0.0;
  return m_arclength_spline.pos(std::max(duration, 0.0));
}

double Path_Superposition::ArcAtTime(double t) const {
  if (m_zero_length) return 0.0;
  if (m_pure_reorientation) return Vc() * std::max(t, 0.0);
  return m_arclength_spline.pos(t);
}

// Gives the static path position, with its two time derivatives, from which the orientation is
// taken, separately from the position the profile gives. Divides by m_rot_per_length, so callers
// check that it is not 0.
void Path_Superposition::OrientationArg(double t, double& o, double& od, double& odd) const {
  const double k = m_rot_per_length;
  const double rho = m_rot_progress_scale;
  o = m_rot_progress_offset + m_rot_progress_spline.pos(t) * rho / k;
  od = m_rot_progress_spline.vel(t) * rho / k;
  odd = m_rot_progress_spline.acc(t) * rho / k;
}

// Time since the current start at which arc length s is reached. Bisection relies on the spline
// rising with time; it halves the interval until it is within kTimeBisectionEps. A zero-length
// path has no motion to search, and callers branch off before this.
double Path_Superposition::GetTFromS(double s) {
  s = std::clamp(s, 0.0, m_motion_length);
  if (m_pure_reorientation) return s / Vc();
  double lo = 0.0, hi = m_motion_duration - m_duration_skip;
  double t = hi / 2.0;
  if (hi <= kTimeBisectionEps) return t;
  do {
    const double st = m_arclength_spline.pos(t);
    if (st == s) return t;
    if (st < s) {
      lo = t;
    } else {
      hi = t;
    }
    t = (lo + hi) / 2.0;
  } while (hi - lo > kTimeBisectionEps);
  return t;
}

double Path_Superposition::GetExpectedT(double s) {
  s = std::clamp(s, 0.0, m_path_length);
  const double t0 = m_path_start_time;
  if (m_zero_length) return t0 + s / Vc();
  if (s <= m_motion_length) {
    return m_pure_reorientation ? t0 + s / Vc() : t0 + GetTFromS(s);
  }
  // In the wait the path advances at conveyor speed. Starting at 10 s, with 2 s of motion over 0.5
  // m and a conveyor at 0.1 m/s, s = 0.7 is expected at 10 + 2 + 0.2 / 0.1 = 14 s.
  return t0 + (m_motion_duration - m_duration_skip) + (s - m_motion_length) / Vc();
}

double Path_Superposition::GetExpSd(double s) {
  s = std::clamp(s, 0.0, m_path_length);
  if (m_zero_length || m_pure_reorientation || s > m_motion_length) return Vc();
  return std::max(m_arclength_spline.vel(GetTFromS(s)), m_min_exp_sd);
}

KDL::Twist Path_Superposition::GetStaticVelByTime(double t) {
  double p, pd, pdd;
  Profile(t, p, pd, pdd);
  return m_static_path->Vel(p, pd);
}

void Path_Superposition::GetMovingWobjPos(double t, KDL::Frame& out) {
  t = std::clamp(t, 0.0, std::max(m_total_duration - m_duration_skip, 0.0));
  // The offset grows with absolute time, not time since the start: at 0.1 m/s, a start at 10 s and
  // t = 2 give 1.2 m. Moving m_path_start_time therefore moves the whole world path.
  out = KDL::Frame(m_wobj.wobj_in_conveyor.M,
                   m_wobj.wobj_in_conveyor.p + Vc() * (m_path_start_time + t) * kEx);
}

void Path_Superposition::GetTcpInWobjByTime(double t, KDL::Frame& out) {
  if (m_zero_length) {
    out = m_static_path->Pos(0.0);
    return;
  }
  t = std::clamp(t, 0.0, std::max(m_motion_duration - m_duration_skip, 0.0));
  double p, pd, pdd;
  Profile(t + m_duration_skip, p, pd, pdd);
  out = m_static_path->Pos(p);
  if (!m_pure_reorientation && m_rot_per_length != 0.0) {
    double o, od, odd;
    OrientationArg(t, o, od, odd);
    // The position keeps following the profile; only the orientation is replaced, by the one at
    // the rotation's own progress.
    out.M = m_static_path->Pos(o).M;
  }
}

void Path_Superposition::GetTcpInWorldByTime(double t, KDL::Frame& out) {
  t = std::clamp(t, 0.0, std::max(m_motion_duration - m_duration_skip, 0.0));
  KDL::Frame tool;
  GetTcpInWobjByTime(t, tool);
  t = std::min(t, m_total_duration - m_duration_skip);
  KDL::Frame wobj;
  GetMovingWobjPos(t, wobj);
  // Applied right to left: tool on the work object, work object on the conveyor, conveyor in the
  // world.
  out = m_wobj.conveyor_in_world * wobj * tool;
}

void Path_Superposition::GetSyncPathEndPos(KDL::Frame& from, KDL::Frame& out) {
  // The orientation is kept, since the tool stands still on the work object while both are carried
  // along.
  out = KDL::Frame(from.M,
                   from.p + m_wobj.conveyor_in_world.M * (m_wait_time * Vc() * kEx));
}

// Sets only the position and leaves out.M to the caller. The time since the motion's end is t +
// m_duration_skip - m_motion_duration.
void Path_Superposition::GetSyncPathPosByTime(double t, KDL::Frame& out) {
  out.p = m_motion_end_frame.p + m_wobj.conveyor_in_world.M *
                                     (Vc() * (t + m_duration_skip - m_motion_duration) * kEx);
}

KDL::Frame Path_Superposition::Pos(double s) {
  s = std::clamp(s, 0.0, m_path_length);
  if (m_zero_length) return m_sync_path->Pos(s);
  // The sync path has its own length starting at 0, so the motion's length is taken off. An s of
  // exactly m_motion_length still belongs to the motion.
  if (s > m_motion_length) return m_sync_path->Pos(s - m_motion_length);
  KDL::Frame out;
  GetTcpInWorldByTime(m_pure_reorientation ? s / Vc() : GetTFromS(s), out);
  return out;
}

KDL::Twist Path_Superposition::Vel(double s, double sd) {
  s = std::clamp(s, 0.0, m_path_length);
  if (m_zero_length) return m_sync_path->Vel(s, sd);
  if (s > m_motion_length) return m_sync_path->Vel(s - m_motion_length, sd);
  const KDL::Rotation rcw = Rcw();
  if (m_pure_reorientation) {
    double p, pd, pdd;
    Profile(s / Vc() + m_duration_skip, p, pd, pdd);
    return KDL::Twist(m_wobj.conveyor_in_world.M * kEx * sd,
                      rcw * m_static_path->Vel(p, pd).rot);
  }
  const double t = GetTFromS(s);
  // ts is dt/ds, the inverse of the world speed; multiplied by sd it turns a velocity per time
  // into one along the path.
  const double ts = 1.0 / std::max(m_arclength_spline.vel(t), m_min_exp_sd);
  double p, pd, pdd;
  Profile(t + m_duration_skip, p, pd, pdd);
  KDL::Vector w_rot;
  if (m_rot_per_length != 0.0) {
    double o, od, odd;
    OrientationArg(t, o, od, odd);
    w_rot = m_static_path->Vel(o, od).rot;
  } else {
    w_rot = m_static_path->Vel(p, pd).rot;
  }
  return KDL::Twist(WorldVel(t) * (sd * ts), rcw * w_rot);
}

KDL::Twist Path_Superposition::Acc(double s, double sd, double sdd) {
  s = std::clamp(s, 0.0, m_path_length);
  if (m_zero_length) return m_sync_path->Acc(s, sd, sdd);
  if (s > m_motion_length) return m_sync_path->Acc(s - m_motion_length, sd, sdd);
  const KDL::Rotation rcw = Rcw();
  if (m_pure_reorientation) {
    double p, pd, pdd;
    Profile(s / Vc() + m_duration_skip, p, pd, pdd);
    return KDL::Twist(KDL::Vector::Zero(), rcw * m_static_path->Acc(p, pd, pdd).rot);
  }
  const double t = GetTFromS(s);
  const double u = std::max(m_arclength_spline.vel(t), m_min_exp_sd);
  const double ts = 1.0 / u;
  // Second derivative of time by path length, from inverting s(t): -s'' / s'^3. A speed of 2 and
  // an acceleration of 4 give ts = 0.5 and tss = -0.5.
  const double tss = -m_arclength_spline.acc(t) / (u * u * u);
  double p, pd, pdd;
  Profile(t + m_duration_skip, p, pd, pdd);
  const KDL::Vector w = WorldVel(t);
  // The conveyor adds no term here because its speed is constant.
  const KDL::Vector aw = rcw * m_static_path->Acc(p, pd, pdd).vel;
  KDL::Vector alpha;
  if (m_rot_per_length != 0.0) {
    double o, od, odd;
    OrientationArg(t, o, od, odd);
    alpha = m_static_path->Acc(o, od, odd).rot;
  } else {
    alpha = m_static_path->Acc(p, pd, pdd).rot;
  }
  return KDL::Twist((w * tss + aw * (ts * ts)) * (sd * sd) + w * (sdd * ts), rcw * alpha);
}

// First and second derivatives of the world pose by path length, independent of the speed along
// the path. They follow from the chain rule with t(s): d1 = w * ts, d2 = a * ts^2 + w * tss.
int32_t Path_Superposition::GetPathMappings(double s, KDL::Frame& frame, KDL::Twist& d1,
                                            KDL::Twist& d2) {
  s = std::clamp(s, 0.0, m_path_length);
  if (m_zero_length) return m_sync_path->GetPathMappings(s, frame, d1, d2);
  if (s > m_motion_length) return m_sync_path->GetPathMappings(s - m_motion_length, frame, d1, d2);
  const KDL::Rotation rcw = Rcw();
  if (m_pure_reorientation) {
    const double vc = Vc();
    const double t = s / vc;
    double p, pd, pdd;
    Profile(t + m_duration_skip, p, pd, pdd);
    GetTcpInWorldByTime(t, frame);
    d1 = KDL::Twist(m_wobj.conveyor_in_world.M * kEx, rcw * m_static_path->Vel(p, pd).rot / vc);
    // With s = vc * t, each derivative by s costs one division by vc. The translation is a
    // straight line at unit rate, so its second derivative is zero.
    d2 = KDL::Twist(KDL::Vector::Zero(), rcw * m_static_path->Acc(p, pd, pdd).rot / (vc * vc));
    return 0;
  }
  const double t = GetTFromS(s);
  const double u = std::max(m_arclength_spline.vel(t), m_min_exp_sd);
  const double ts = 1.0 / u;
  const double tss = -m_arclength_spline.acc(t) / (u * u * u);
  double p, pd, pdd;
  Profile(t + m_duration_skip, p, pd, pdd);
  GetTcpInWorldByTime(t, frame);
  const KDL::Vector w = WorldVel(t);
  const KDL::Vector aw = rcw * m_static_path->Acc(p, pd, pdd).vel;
  KDL::Vector omega, alpha;
  if (m_rot_per_length != 0.0) {
    double o, od, odd;
    OrientationArg(t, o, od, odd);
    omega = m_static_path->Vel(o, od).rot;
    alpha = m_static_path->Acc(o, od, odd).rot;
  } else {
    omega = m_static_path->Vel(p, pd).rot;
    alpha = m_static_path->Acc(p, pd, pdd).rot;
  }
  d1 = KDL::Twist(w * ts, rcw * (omega * ts));
  d2 = KDL::Twist(aw * (ts * ts) + w * tss, rcw * (alpha * (ts * ts) + omega * tss));
  return 0;
}

// Cuts the path at a fraction of the static length: the profile gives the time of that point, the
// spline its arc length. Subtracting the skip turns profile time into time since the current
// start. The clamps on m_path_length then hold later look-ups at the cut.
void Path_Superposition::SetPathEndBySIn(double fraction) {
  const double tau = m_vel_profile->GetTime(fraction * m_static_path->m_path_length);
  m_end_time_rel = tau - m_duration_skip;
  m_path_end_time = m_path_start_time + tau - m_duration_skip;
  m_path_length = ArcAtTime(tau - m_duration_skip);
}

// Moves the start in time and drops the part of the motion before the given fraction of the static
// path. Each step reads state that an earlier one must have set, so the order matters.
void Path_Superposition::ResetPathStart(double new_start, double fraction) {
  m_path_start_time = new_start;
  if (m_zero_length) {
    // Nothing to re-time: the tool only rides with the work object, from the new start.
    m_end_time_rel = m_total_duration;
    m_path_end_time = m_path_start_time + m_end_time_rel;
    RebuildSync();
    return;
  }
  const double old_skip = m_duration_skip;
  // Never beyond the motion's end, so the time left cannot go below zero.
  const double skip = std::min(m_vel_profile->GetTime(fraction * m_static_path->m_path_length),
                               m_motion_duration);
  if (!m_pure_reorientation && m_rot_per_length != 0.0) {
    // The orientation already turned at the restart point, so that it goes on from there.
    double o, od, odd;
    // Must run before the skip and the splines change: the old spline, scale and offset still
    // describe the current orientation. The old spline counts from the old skip, hence the
    // difference.
    OrientationArg(skip - old_skip, o, od, odd);
    m_rot_progress_offset = o;
  }
  m_duration_skip = skip;
  if (m_pure_reorientation) {
    m_motion_length = (m_motion_duration - skip) * Vc();
  } else {
    double p, pd, pdd;
    Profile(skip, p, pd, pdd);
    const KDL::Vector v = m_static_path->Vel(p, pd).vel;
    // The world speed at the restart point, usually not that of a standing tool, becomes the slope
    // of the new spline at 0.
    const double w0 =
        (m_wobj.conveyor_in_world.M * (m_wobj.wobj_in_conveyor.M * v + Vc() * kEx)).Norm();
    m_motion_length = ArclengthParameterize(w0, m_motion_duration - skip, m_knot_step);
  }
  m_path_length = m_motion_length + m_wait_length;
  // The wait starts from a new place once the start time has moved. Without a wait, s never passes
  // m_motion_length and the sync path is not reached.
  if (m_wait_time != 0.0) RebuildSync();
  // Only the newly skipped time comes off, so repeated restarts do not subtract it twice: 5 s left
  // with the skip going from 0.5 to 0.8 leaves 4.7 s.
  m_end_time_rel = m_end_time_rel - (skip - old_skip);
  m_path_end_time = m_path_start_time + m_end_time_rel;
}

// Converts a distance along the static path into world arc length by way of time: when the profile
// reaches d, then how far the tool has gone by then.
double Path_Superposition::GetDynamicSFromStaticS_start(double d) {
  return ArcAtTime(m_vel_profile->GetTime(d));
}

// Here d is measured back from the static end, and the result back from m_path_length. With a
// static length of 0.5, d = 0.1 and a path length of 1.0, a point at 0.4 that maps to 0.7 gives
// 0.3.
double Path_Superposition::GetDynamicSFromStaticS_end(double d) {
  return m_path_length - GetDynamicSFromStaticS_start(m_static_path->m_path_length - d);
}

// ---------------------------------------------------------------- line and circle

Path_Line_Superposition::Path_Line_Superposition(const KDL::Frame& start, const KDL::Frame& end,
                                                 double eq_radius, SlipData zone,
                                                 ConveyorCoordWobj wobj,
                                                 TrajectoryDescription& desc, double wait_time,
                                                 double start_time, unsigned int mech_unit_index)
    : Path_Superposition(zone, wobj, wait_time, start_time, mech_unit_index),
      m_start_frame(start),
      m_end_frame(end) {
  m_path_type = PATH_LINE_SUPERPOSITION;
  m_static_path.reset(new Path_Line(start, end, eq_radius, zone, 0));
  const double v = desc.expected_speed.tcp_speed;
  const double omega = desc.expected_speed.ori_speed;
  m_rot_max_vel = omega;
  m_rot_max_acc = 10.0 * omega;
  m_rot_max_jerk = 100.0 * omega;
  // When rotation dominates, the profile runs under the angular limits: an ori_speed of 1 gives 1,
  // 10 and 100 for velocity, acceleration and jerk. The knot step still comes from tcp_speed.
  if (m_static_path->m_rot_dominant) {
    Build(v, m_rot_max_vel, m_rot_max_acc, m_rot_max_jerk, true);
  } else {
    Build(v, v, 5.0 * v, 50.0 * v, false);
  }
}

// The caller owns the returned object.
Path* Path_Line_Superposition::Clone() { return new Path_Line_Superposition(*this); }

Path_Circle_Superposition::Path_Circle_Superposition(
    const KDL::Frame& start, const KDL::Frame& end, const KDL::Vector& center, double eq_radius,
    const SlipData& zone, const KDL::Vector& normal, ConveyorCoordWobj wobj,
    TrajectoryDescription& desc, double wait_time, double start_time, unsigned int mech_unit_index)
    : Path_Superposition(zone, wobj, wait_time, start_time, mech_unit_index) {
  m_path_type = PATH_CIRCLE_SUPERPOSITION;
  m_static_path.reset(new Path_Circle(start, end, center, eq_radius, zone, normal, 0));
  const double v = desc.expected_speed.tcp_speed;
  // An arc too short to measure by its length turns the tool in place: timed like a
  // reorientation instead of dividing the angle by a vanishing arc.
  const bool turn_in_place = m_static_path->m_trans_length < kZeroLength;
  Build(v, v, 5.0 * v, 50.0 * v, turn_in_place);
}

Path* Path_Circle_Superposition::Clone() { return new Path_Circle_Superposition(*this); }

}  // namespace Planning
