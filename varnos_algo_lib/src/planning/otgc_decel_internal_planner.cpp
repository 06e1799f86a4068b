#include "planning/otgc_decel_internal_planner.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "planning/otgc_constants.h"

namespace Planning {
namespace otgc {

namespace {

constexpr double kAccZero = 1e-10;
constexpr double kAccAtMin = 1e-5;
constexpr double kJerkCreep = 1e-7;
constexpr double kJerkMargin = 1e-5;
constexpr double kStartVelMin = 1.1e-9;   // below this the curve does not start
constexpr double kVelStopped = 1e-8;
constexpr double kVelFloor = 1e-10;
constexpr double kEndVelTol = 1e-7;      // probe end and stop end velocity tolerance
constexpr double kRoomFactor = 0.95;      // share of the jerk bound kept for the final ramp
constexpr double kRampScale = 3.0;
constexpr int kRampStarts = 20;

// The change of s over one step of length dt whose jerk goes linearly from j to j1. Kept
// apart from s so that a deceleration can be carried forward to a later start (the
// checker's record of a proven curve).
double StepInc(double sd, double sdd, double j, double j1, double dt) {
  return dt * (sd + dt / 2.0 * (sdd + dt / 3.0 * (j + (j1 - j) / 4.0)));
}

double StepPos(double s, double sd, double sdd, double j, double j1, double dt) {
  return s + StepInc(sd, sdd, j, j1, dt);
}

TrajectoryPointAcc MakeState(double s, double sd, double sdd, double jerk, bool flag = false) {
  TrajectoryPointAcc r;
  r.s = s;
  r.sd = sd;
  r.sdd = sdd;
  r.jerk = jerk;
  r.over_traj = flag;
  return r;
}

// The segment's own bounds that enter the walk's tube and jerk clamp must not be negative
// (then B >= 0 and the djerk bound H >= 0).
bool SegmentUsable(const PathSegmentNew& sg) {
  return sg.m_data.size() >= 2 && sg.m_ahead_jerk.upper >= 0.0 &&
         sg.m_ahead_djerk.upper >= 0.0 && sg.m_path_dmax >= 0.0;
}

// Range over [u0, u1] of f(u) = c0 + c1 u + c2 u^2 + c3 u^3, given its values at the ends
// and the range of its derivative there: f is monotone when the derivative keeps its sign,
// else its inner extrema are at the zeros of the derivative (taken in the form that does
// not cancel). Not widened for rounding.
void CubicRange(double c0, double c1, double c2, double c3, double u0, double u1, double f0,
                double f1, double d_lo, double d_hi, double& lo, double& hi) {
  lo = std::min(f0, f1);
  hi = std::max(f0, f1);
  if (d_lo >= 0.0 || d_hi <= 0.0) return;
  // A derivative that changes sign by a mere trace (as the acceleration at the end of the
  // curve, zero up to rounding) moves f beyond its ends by at most that trace times the
  // length: f(u) <= f(u0) + d_hi (u - u0) and f(u) >= f(u1) - d_hi (u1 - u), likewise for
  // d_lo.
  const double trace = std::min(d_hi, -d_lo) * (u1 - u0);
  if (trace <= 1e-9 * std::max(std::fabs(lo), std::fabs(hi))) {
    lo -= trace;
    hi += trace;
    return;
  }
  auto take = [&](double u) {
    if (u > u0 && u < u1) {
      const double y = c0 + u * (c1 + u * (c2 + u * c3));
      lo = std::min(lo, y);
      hi = std::max(hi, y);
    }
  };
  if (c3 != 0.0) {
    // 3 c3 u^2 + 2 c2 u + c1 = 0
    const double disc = 4.0 * c2 * c2 - 12.0 * c3 * c1;
    if (disc >= 0.0) {
      const double q = -(2.0 * c2 + std::copysign(std::sqrt(disc), c2)) / 2.0;
      take(q / (3.0 * c3));
      if (q != 0.0) take(c1 / q);
    } else {
      take(-c2 / (3.0 * c3));  // a double zero, the discriminant rounded below zero
    }
  } else if (c2 != 0.0) {
    take(-c1 / (2.0 * c2));
  }
}

// Range over [u0, u1] of the quadratic b0 + b1 u + b2 u^2 (values f0, f1 at the ends).
void QuadRange(double b0, double b1, double b2, double u0, double u1, double f0, double f1,
               double& lo, double& hi) {
  lo = std::min(f0, f1);
  hi = std::max(f0, f1);
  // An inner extremum only where the slope changes sign.
  if (b2 != 0.0 && (b1 + 2.0 * b2 * u0) * (b1 + 2.0 * b2 * u1) <= 0.0) {
    const double u = -b1 / (2.0 * b2);
    if (u > u0 && u < u1) {
      const double y = b0 + u * (b1 + u * b2);
      lo = std::min(lo, y);
      hi = std::max(hi, y);
    }
  }
}

// Adds one phase of the probe curve, velocity c0 + c1 u + c2 u^2 + c3 u^3 for local times u
// in [u0, u1]: the ranges of the velocity, its derivatives and of velocity + dt/2 *
// acceleration, each widened by a share of its terms' magnitude that covers the rounding of
// the curve's evaluation (about 1e-15 of it) many times over.
void AddPhase(double c0, double c1, double c2, double c3, double u0, double u1, double dt,
              bool exact_w, ProbeEnvelope& e) {
  constexpr double kRel = 1e-11;
  const double U = std::max(std::fabs(u0), std::fabs(u1));
  const double m2 = std::fabs(c2), m3 = std::fabs(c3);
  const double mv = kRel * (std::fabs(c0) + U * (std::fabs(c1) + U * (m2 + U * m3)));
  const double ma = kRel * (std::fabs(c1) + U * (2.0 * m2 + U * 3.0 * m3));
  const double mj = kRel * (2.0 * m2 + U * 6.0 * m3);
  const double h = dt / 2.0;
  // The jerk (linear) and the acceleration (quadratic).
  const double j0 = 2.0 * c2 + u0 * 6.0 * c3, j1 = 2.0 * c2 + u1 * 6.0 * c3;
  const double a0 = c1 + u0 * (2.0 * c2 + u0 * 3.0 * c3);
  const double a1 = c1 + u1 * (2.0 * c2 + u1 * 3.0 * c3);
  double al = 0.0, ah = 0.0;
  QuadRange(c1, 2.0 * c2, 3.0 * c3, u0, u1, a0, a1, al, ah);
  // The velocity, and velocity + h * acceleration (whose derivative is a quadratic too).
  const double v0 = c0 + u0 * (c1 + u0 * (c2 + u0 * c3));
  const double v1 = c0 + u1 * (c1 + u1 * (c2 + u1 * c3));
  double vl = 0.0, vh = 0.0;
  CubicRange(c0, c1, c2, c3, u0, u1, v0, v1, al, ah, vl, vh);
  double wl = vl + h * al, wh = vh + h * ah;  // the sum of the ranges holds the sum
  if (exact_w) {
    const double d1 = c1 + h * 2.0 * c2, d2 = 2.0 * c2 + h * 6.0 * c3, d3 = 3.0 * c3;
    double dl = 0.0, dh = 0.0;
    QuadRange(d1, d2, d3, u0, u1, a0 + h * j0, a1 + h * j1, dl, dh);
    CubicRange(c0 + h * c1, d1, c2 + h * 3.0 * c3, c3, u0, u1, v0 + h * a0, v1 + h * a1, dl,
               dh, wl, wh);
  }
  e.v_lo = std::min(e.v_lo, vl - mv);
  e.v_hi = std::max(e.v_hi, vh + mv);
  e.a_lo = std::min(e.a_lo, al - ma);
  e.a_hi = std::max(e.a_hi, ah + ma);
  e.j_lo = std::min(e.j_lo, std::min(j0, j1) - mj);
  e.j_hi = std::max(e.j_hi, std::max(j0, j1) + mj);
  e.w_lo = std::min(e.w_lo, wl - mv - h * ma);
  e.w_hi = std::max(e.w_hi, wh + mv + h * ma);
}

}  // namespace

bool ProbeEnvelopeOf(const ProfileSPart& c, double dt, ProbeEnvelope& e, bool exact_w) {
  const bool trap = c.type == ProfileSPart::kTrap;
  if (!trap && c.type != ProfileSPart::kTrig) return false;
  // All finite (a sum of values with one of them not finite is not finite; a sum that
  // overflows only declines).
  if (!std::isfinite(c.jmin + c.jmax + c.tj2a + c.tj2b + c.td + c.p + c.v + c.a + c.a_end_1 +
                     c.a_end_2 + c.v_end_1 + c.v_end_2 + c.s_end_1 + c.s_end_2))
    return false;
  const double td = c.td, ta = c.tj2a, tb = c.tj2b;
  if (!(td > 0.0)) return false;
  constexpr double inf = std::numeric_limits<double>::infinity();
  e.v_lo = e.a_lo = e.j_lo = e.w_lo = inf;
  e.v_hi = e.a_hi = e.j_hi = e.w_hi = -inf;
  // GetState picks a phase by x = min(t, td) in (0, td], the phase edges moved by E; each
  // phase is bounded over a superset of the local times at which it is picked, widened
  // beyond the rounding of those times.
  const double E = ProfileSPart::kPartPhaseEdge;
  const double w = 1e-9 * (1.0 + td);
  const double t3 = td - tb;  // the start of the last phase, as GetState takes it
  // Phase 1: x <= ta - E.
  const double h1 = std::min(td, ta - E);
  if (h1 > -w) AddPhase(c.p, c.v, c.a / 2.0, c.jmin / 6.0, -w, std::max(h1, 0.0) + w, dt, exact_w, e);
  // Phase 2 (trapezoid): ta - E < x <= td - tb - E, local time x - ta.
  if (trap && t3 - E > ta - E - w && t3 - E > -w)
    AddPhase(c.s_end_1, c.v_end_1, c.a_end_1 / 2.0, 0.0, -E - w, t3 - E - ta + w, dt, exact_w, e);
  // Phase 3: from the end of the phase before, up to td; local time x - (td - tb).
  const double lo3 = (trap ? std::max(ta, t3) : ta) - E;
  if (td > lo3 - w)
    AddPhase(c.s_end_2, c.v_end_2, c.a_end_2 / 2.0, c.jmax / 6.0,
             std::max(lo3, 0.0) - t3 - w, tb + w, dt, exact_w, e);
  return e.v_lo <= e.v_hi && std::isfinite(e.v_lo) && std::isfinite(e.v_hi) &&
         std::isfinite(e.a_lo) && std::isfinite(e.a_hi) && std::isfinite(e.j_lo) &&
         std::isfinite(e.j_hi) && std::isfinite(e.w_lo) && std::isfinite(e.w_hi);
}

OtgcDecelInternalPlanner::OtgcDecelInternalPlanner(ConstraintSolverNew*, double dt,
                                                   const std::vector<unsigned int>&)
    : m_dt(dt),
      m_jerk_ramp_time(JERK_RAMP_TIME),
      m_acc_scale_limit(ACC_SCALE_LIMIT),
      m_jerk_scale_limit(JERK_SCALE_LIMIT),
      m_probe_generator(StateListCapacity(dt)) {}

int OtgcDecelInternalPlanner::Plan(SegmentQueue& segs, SegmentIter& it, PointIter& pv,
                                   PointIter& nx, const TrajectoryPointAcc& in,
                                   const PathConstraints& bounds, const double& expected_vel,
                                   TrajectoryPointAcc& out, const ProfilePointGenerator& curve,
                                   ProfilePointGenerator& result_curve, bool skip_probe) {
  const double dt = m_dt;
  double s = in.s, sd = in.sd, sdd = in.sdd, jerk = in.jerk;
  const double sddmin = bounds.sddmin, jmax = bounds.sdddmax, jmin = bounds.sdddmin;
  const double djmax = bounds.sddddmax, djmin = bounds.sddddmin;

  if (m_state == kIdle) {
    m_stop_cycle = 0;
    if (sdd > kAccZero) {
      m_state = kLowerPositiveAcc;
    } else {
      if (sdd > -kAccZero) sdd = -kAccZero;
      m_state = kDecelerating;
    }
    if (sd < kStartVelMin) return 0;
  }

  if (m_state == kLowerPositiveAcc) {
    m_jerk_profile.Init(jmax, djmax, jmin, djmin, dt);
    // A jerk that still raises the acceleration is brought down in time not to pass the
    // acceleration bound, then far enough not to overshoot zero.
    jerk = std::min(jerk, std::sqrt(2.0 * djmax * std::max(bounds.sddmax - sdd, 0.0)));
    jerk = std::max(jerk, kJerkCreep - std::sqrt(2.0 * djmax * std::fabs(sdd)));
    double a1 = 0.0, j1 = 0.0;
    m_jerk_profile.Update(sdd, jerk, -kAccZero, 0.0, a1, j1);
    const double dv = m_jerk_profile.GetIntegral();
    if (a1 < 0.0) {
      m_state = kDecelerating;
      a1 = j1 = 0.0;
    }
    m_last_step = StepInc(sd, sdd, jerk, j1, dt);
    out = MakeState(s + m_last_step, sd + dv, a1, j1);
    return 0;
  }

  double s1 = s, sd1 = sd, a1 = sdd, j1 = 0.0, step = 0.0;
  if (m_state == kDecelerating) {
    if (sdd > sddmin + kAccAtMin) {
      jerk = std::max(jerk, kJerkMargin - std::sqrt(2.0 * djmax * std::fabs(sddmin - sdd)));
      m_jerk_profile.Init(jmax, djmax, jmin, djmin, dt);
      m_jerk_profile.Update(sdd, jerk, sddmin, 0.0, a1, j1);
      sd1 = sd + m_jerk_profile.GetIntegral();
      step = StepInc(sd, sdd, jerk, j1, dt);
    } else {
      a1 = sddmin;
      j1 = 0.0;
      sd1 = sd + sddmin * dt;
      step = dt * (sd + sddmin * dt / 2.0);
    }
    s1 = s + step;
    bool plan_stop = sd1 < 0.0;
    if (!plan_stop) {
      if (a1 >= 0.0) {
        m_last_step = step;
        if (sd1 >= kVelStopped) {
          out = MakeState(s1, sd1, a1, j1);
        } else {
          out = MakeState(s1, 0.0, 0.0, 0.0);
          m_state = kIdle;
        }
        return 0;
      }
      const double jp = std::min(j1, std::sqrt(2.0 * djmax * std::fabs(a1)) - kJerkMargin);
      ProfileSPart probe;
      const bool probe_ok = m_accel_profile.Plan(sd1, a1, jp, jmax, djmax, djmin, 0.0, 0.0);
      if (probe_ok) {
        if (m_accel_profile.type == 1)
          probe.SetTrap(m_accel_profile.p, m_accel_profile.v, m_accel_profile.a,
                        m_accel_profile.tj2a, m_accel_profile.tj2b, m_accel_profile.td,
                        m_accel_profile.jmin, m_accel_profile.jmax);
        else
          probe.SetTrig(m_accel_profile.p, m_accel_profile.v, m_accel_profile.a,
                        m_accel_profile.tj2a, m_accel_profile.tj2b, m_accel_profile.td,
                        m_accel_profile.jmin, m_accel_profile.jmax);
      }
      if (probe_ok && sdd < -kEndVelTol && probe.m_end_pos < -kEndVelTol) {
        plan_stop = true;
      } else {
        m_last_step = step;
        out = MakeState(s1, sd1, a1, j1);
        if (skip_probe) {
          m_has_v_to_vmax = false;
        } else if (probe_ok) {
          // A walk proven to end within the bounds (result 0 or 5) after a walk that did not
          // exceed them cannot set the flag or fill the result curve, nor clear the flag, and
          // 0 and 5 act alike on the next walk: its samples are only needed for the record of
          // the curve's last walk, so it is replayed in full only if it turns out to be the
          // last one.
          const bool after_exceed =
              m_probe_result == kProbeOverSdmax || m_probe_result == kProbeOverExpected;
          const int proven = after_exceed || &*it == m_proof_reached_end
                                 ? -1
                                 : ProvenProbeOutcome(segs, it, pv, nx, out, probe);
          if (proven >= 0) {
            m_pending.segs = &segs;
            m_pending.it = it;
            m_pending.pv = pv;
            m_pending.nx = nx;
            m_pending.bounds = bounds;
            m_pending.expected_vel = expected_vel;
            m_pending.first = out;
            m_pending.probe = probe;
            m_pending.active = true;
            // The record as the walk leaves it (a walk that reaches the endpoint clears the
            // flag); set exactly by the replay when it is the last.
            m_probe_result = proven;
            if (proven == kProbeEndpoint) m_has_v_to_vmax = false;
            m_probe_has_v_to_vmax = m_has_v_to_vmax;
            m_probe_length = 0;
            m_probe_final_state = TrajectoryPointAcc();
            return 0;
          }
          m_pending.active = false;  // this walk overwrites all that walk would have left
          bool leave = false;
          const int result =
              CheckProbe(segs, it, pv, nx, bounds, expected_vel, in, out, probe, m_probe_generator, leave);
          if (result == kProbeOk || result == kProbeNegative) {
            if (m_probe_result == kProbeOverSdmax || (m_probe_result == kProbeOverExpected && leave)) {
              m_has_v_to_vmax = true;
              result_curve.Copy(curve);
              result_curve.AddPart(m_probe_generator);
              ++m_result_fills;
            }
          }
          m_probe_result = result;
          m_probe_has_v_to_vmax = m_has_v_to_vmax;
          if (m_has_v_to_vmax) {
            m_probe_length = m_probe_generator.GetTotalNum();
            m_probe_final_state =
                m_probe_length >= 2 ? m_probe_generator.Last() : TrajectoryPointAcc();
          } else {
            m_probe_length = 0;
            m_probe_final_state = TrajectoryPointAcc();
          }
        }
        return 0;
      }
    }
    // The velocity reaches zero before the acceleration can: plan the final stop.
    m_state = kPlanningStop;
  }

  if (m_state == kPlanningStop) {
    m_ramp_profile.m_acc = jmax;
    m_ramp_profile.m_jerk = djmax;
    sd = std::max(sd, kVelFloor);
    if (sdd < 0.0 && std::fabs(sdd * sdd / (2.0 * jmax * kRoomFactor)) > sd) {
      const double J = sdd * sdd / (2.0 * sd);
      m_stop_profile.SetAcc(sd, sdd, J, std::fabs(sdd / J));
      m_state = kFollowingStop;
      m_stop_cycle = 0;
    } else if (jerk <= kAccZero || sd <= std::fabs(sdd * sdd / (2.0 * jerk))) {
      if (m_ramp_profile.Plan(sd, sdd, jerk, 0.0, 0.0, 0.0, kRampScale, kRampStarts) == 0) {
        m_ramp_profile.GetProfileSPart(m_stop_profile);
        if (std::fabs(m_stop_profile.m_end_pos) <= kEndVelTol) {
          m_state = kFollowingStop;
          m_stop_cycle = 0;
        }
      }
    }
    if (m_state != kFollowingStop) {
      m_last_step = step;
      out = MakeState(s1, sd1, a1, j1);
      m_state = kDecelerating;
      return 0;
    }
  }

  if (m_state == kFollowingStop) {
    ++m_stop_cycle;
    const double t = m_stop_cycle * dt;
    double sdp = 0.0, sddp = 0.0, jp = 0.0;
    double dj = 0.0;
    m_stop_profile.GetState(t, sdp, sddp, jp, dj);
    const double td = m_stop_profile.td;
    const double d = t > td ? dt - (t - td) : dt;
    m_last_step = StepInc(sd, sdd, jerk, jp, d);
    out = MakeState(s + m_last_step, sdp, sddp, jp);
    if (t > td || std::fabs(sdp) < kVelStopped) {
      m_stop_cycle = 0;
      out.sd = out.sdd = out.jerk = 0.0;
      m_state = kIdle;
    }
  }
  return 0;
}

int OtgcDecelInternalPlanner::CheckProbe(SegmentQueue& segs, SegmentIter& it, PointIter& pv,
                                         PointIter& nx, const PathConstraints& bounds,
                                         const double& expected_vel,
                                         const TrajectoryPointAcc&,
                                         const TrajectoryPointAcc& first,
                                         const ProfileSPart& probe,
                                         ProfilePointGenerator& samples, bool& leave) {
  m_probe_constraints = bounds;
  LerpAt last;
  const int result = WalkProbe(segs, it, pv, nx, expected_vel, first, probe, samples, leave, last);
  // The walk interpolates only the bounds it reads; the whole set is brought to the last
  // interpolated sample here, as it would stand had every field been interpolated each time.
  if (last.valid) {
    double ve = 0.0;
    MgPathPoint::LerpConstraints(*last.p, *last.n, last.s, m_probe_constraints, ve);
  }
  return result;
}

int OtgcDecelInternalPlanner::WalkProbe(SegmentQueue& segs, const SegmentIter& it,
                                        const PointIter& pv, const PointIter& nx,
                                        const double& expected_vel,
                                        const TrajectoryPointAcc& first, const ProfileSPart& probe,
                                        ProfilePointGenerator& samples, bool& leave,
                                        LerpAt& last) {
  const double dt = m_dt, T = m_jerk_ramp_time;
  const double dd_den = 2.0 * T * T * T;
  const double c_scale = m_acc_scale_limit * m_jerk_scale_limit;
  PathConstraints& pc = m_probe_constraints;
  SegmentIter seg = it;
  PointIter p = pv, n = nx;
  double H = pc.sddddmax;
  double ve = expected_vel;
  double ratio = 1.0;
  bool decrease = false;
  leave = false;
  samples.Rewind();
  const int steps = static_cast<int>(probe.td / dt) + 1;
  TrajectoryPointAcc prev = first;
  double jc = first.jerk;
  // The current segment, its last point and the points around the sample, looked up once
  // per segment or point rather than per sample (the queue's elements stay where they are
  // while the walk reads them).
  PointIter seg_last;
  double last_s = 0.0;
  PathSegmentNew* sg = nullptr;
  const MgPathPoint *pp = nullptr, *np = nullptr;
  double dd_n = 0.0;    // the djerk bound at *np
  bool fresh = false;  // pp, np and dd_n are those of p and n
  auto at_points = [&]() {
    pp = &*p;
    np = &*n;
    dd_n = DjerkSpeed(*np) / dd_den;
    fresh = true;
  };
  auto enter = [&]() {
    sg = &*seg;
    if (!sg->m_data.empty()) {
      seg_last = sg->m_data.end() - 1;
      last_s = seg_last->s;
    }
  };
  enter();
  for (int i = 0; i <= steps; ++i) {
    TrajectoryPointAcc smp = first;
    smp.over_traj = false;
    if (i > 0) {
      double sdp = 0.0, sddp = 0.0, jp = 0.0;
      double dj = 0.0;
      probe.GetState(i * dt, sdp, sddp, jp, dj);
      smp.s = StepPos(prev.s, prev.sd, prev.sdd, jc, jp, dt);
      smp.sd = ratio * sdp;
      smp.sdd = ratio * sddp;
      smp.jerk = ratio * jp;
    }
    m_reach = std::max(m_reach, smp.s);
    // Each sample is checked against the bounds at its own path length (the last point's
    // at or beyond the segment's end); the velocity bound is hard, the expected velocity
    // keeps its tube.
    auto over = [&](double sdmax, double expected) {
      m_probe_vel_diff = std::min(sdmax, expected) - smp.sd;
      if (smp.sd > sdmax) return kProbeOverSdmax;
      if (!m_expect_vel_check) return kProbeOk;
      const double tol = H * VEL_TUBE_SCALE / 6.0 * dt * dt * dt;
      return smp.sd > expected + tol ? kProbeOverExpected : kProbeOk;
    };
    if (smp.sd < 0.0) {
      m_probe_vel_diff = std::min(pc.sdmax, ve) - smp.sd;
      return kProbeNegative;
    }
    int result = kProbeOk;
    double ve_junction = -1.0;  // the expected velocity where a junction was just crossed
    if (sg->m_data.empty()) {
      result = kProbeNoPoints;
    } else if (smp.s >= last_s) {
      const MgPathPoint& end = *seg_last;
      result = over(end.path_constraints.sdmax, end.sd_traj);
      if (result == kProbeOk) {
        double r = 1.0;
        int passed = 0;
        const double ve_end = end.sd_traj;
        const CrossResult cr =
            CrossSegment(segs, seg, p, n, smp.s, smp.sd, smp.sdd, smp.jerk, r, &passed);
        if (cr == kCrossed) {
          smp.over_traj = passed;
          ratio *= r;
          ve_junction = r * ve_end;
          m_reach = std::numeric_limits<double>::infinity();
          enter();
          fresh = false;
        } else {
          result = cr == kCrossEndpoint ? kProbeEndpoint : kProbeNoPoints;
        }
      }
    }
    if (result != kProbeOk) {
      m_has_v_to_vmax = false;
      return result;
    }
    // The points around the sample (as AdvancePoints; the segment is not empty here).
    if (!fresh) at_points();
    if (n != seg_last && np->s < smp.s) {
      do {
        ++n;
        ++p;
      } while (n != seg_last && n->s < smp.s);
      at_points();
    }
    if (MgPathPoint::LerpProbeBounds(*pp, *np, smp.s, pc.sdmax, pc.jerk_max, pc.jerk_min, ve)) {
      last.p = p;
      last.n = n;
      last.s = smp.s;
      last.valid = true;
    }
    result = over(pc.sdmax, ve);
    if (result != kProbeOk) {
      m_has_v_to_vmax = false;
      return result;
    }
    // The expected velocity falls along the points, or steps down at a junction.
    if (ve < ve_junction) decrease = true;
    if (pp->sd_traj > ve)
      decrease = true;
    else if (decrease)
      leave = true;
    double B = pc.jerk_max, C = pc.jerk_min;
    double Dd = dd_n;
    if (smp.sdd <= 0.0) {
      B = std::min(B, sg->m_ahead_jerk.upper);
      C = std::max(C, sg->m_ahead_jerk.lower);
      Dd = std::min(Dd, sg->m_ahead_djerk.upper);
    }
    C = std::min(C, -c_scale * smp.sd);
    H = std::min({std::min(B, std::fabs(C)) / T, Dd, sg->m_path_dmax});
    jc = std::max(C, std::min(smp.jerk, B));
    samples.AddPoint(smp);
    prev = smp;
  }
  return kProbeOk;
}

void OtgcDecelInternalPlanner::FlushProbe() {
  if (!m_pending.active) return;
  m_pending.active = false;
  bool leave = false;
  const TrajectoryPointAcc before;
  m_probe_result = CheckProbe(*m_pending.segs, m_pending.it, m_pending.pv, m_pending.nx,
                              m_pending.bounds, m_pending.expected_vel, before, m_pending.first,
                              m_pending.probe, m_probe_generator, leave);
  // A walk proven within the bounds leaves the flag as it was; with the flag set, the record
  // holds the walk's samples.
  if (m_has_v_to_vmax) {
    m_probe_length = m_probe_generator.GetTotalNum();
    m_probe_final_state = m_probe_length >= 2 ? m_probe_generator.Last() : TrajectoryPointAcc();
  }
}

int OtgcDecelInternalPlanner::ProbeProofStart(const SegmentIter& it, const PointIter& pv,
                                              const PointIter& nx,
                                              const TrajectoryPointAcc& first) const {
  const double dt = m_dt;
  const double c_scale = m_acc_scale_limit * m_jerk_scale_limit;
  if (!(m_jerk_ramp_time > 0.0) || !(dt > 0.0) || !(c_scale > 0.0)) return -1;
  if (!SegmentUsable(*it) || nx != pv + 1) return -1;
  if (std::isnan(first.sd) || std::isnan(first.s) || std::isnan(first.sdd) ||
      std::isnan(first.jerk))
    return -1;
  // Sample 0 ends the walk when negative; otherwise it is checked against the bounds at its
  // own path length, which the proofs cover with the samples after it.
  if (first.sd < 0.0) return 1;
  if (!(first.s < it->m_data.back().s) || !(pv->s <= first.s)) return -1;
  return 0;
}

// The points interpolated in a segment (from `from` to the first point at or beyond s_top)
// bound the velocities checked against them. Their minima are kept for the curve, per
// segment, and only extended: a minimum over more points is still a lower bound.
bool OtgcDecelInternalPlanner::PointsBound(const PathSegmentNew& sg, const PointIter& from,
                                           const PointIter& last, double s_top,
                                           double vel_top) {
  constexpr double kLerpMargin = 1e-12;  // relative; interpolation rounding is ~4e-16
  PointMinima* m = nullptr;
  for (PointMinima& c : m_minima)
    if (c.seg == &sg) m = &c;
  if (m == nullptr || !(m->from <= from)) {
    m = &m_minima[m_minima_next];
    m_minima_next = (m_minima_next + 1) % kMinimaSlots;
    *m = PointMinima();
    m->seg = &sg;
    m->from = m->to = from;
    if (!m->Take(*from)) {
      *m = PointMinima();
      return false;
    }
  }
  while (!(m->to == last || (from < m->to && m->to->s >= s_top))) {
    ++m->to;
    if (!m->Take(*m->to)) {
      *m = PointMinima();  // the minima cover only what they took
      return false;
    }
  }
  if (!(m->sdmax_lo >= 0.0) || !(m->traj_lo >= 0.0) || !(m->jmax_lo >= 0.0)) return false;
  const double lerp_low = 1.0 - kLerpMargin;
  if (!(vel_top <= m->sdmax_lo * lerp_low)) return false;
  return !m_expect_vel_check || vel_top <= m->traj_lo * lerp_low;
}

bool OtgcDecelInternalPlanner::ProbeProvenWithinBounds(
    SegmentQueue& segs, const SegmentIter& it, const PointIter& pv, const PointIter& nx,
    const TrajectoryPointAcc& first, const ProfileSPart& probe, bool samples) {
  return ProvenProbeOutcome(segs, it, pv, nx, first, probe, samples) == kProbeOk;
}

int OtgcDecelInternalPlanner::ProvenProbeOutcome(SegmentQueue& segs, const SegmentIter& it,
                                                 const PointIter& pv, const PointIter& nx,
                                                 const TrajectoryPointAcc& first,
                                                 const ProfileSPart& probe, bool samples) {
  const int start = ProbeProofStart(it, pv, nx, first);
  if (start != 0) return start > 0 ? kProbeOk : -1;
  m_proven_outcome = kProbeOk;
  if (ProbeProvenByRanges(segs, it, pv, first, probe) ||
      (samples && ProbeProvenBySamples(segs, it, pv, first, probe)))
    return m_proven_outcome;
  return -1;
}

// Proof without sampling, for a walk that crosses at most one breakpoint. With B >= 0 and
// C <= -c_scale * sd <= 0 the clamped jerk of a sample with jerk j lies in
// [min(j, 0), max(j, 0)] whatever the bounds, so the ranges of the probe curve bound every
// step of s from below and above. If every step is provably positive (the velocity not
// negative) and their sum stays short of the segment's last point, s never decreases and no
// sample reaches the end (the crossing is below): every interpolation lies between the two
// points around its sample, and a velocity at or below the smallest sdmax / expected
// velocity of the points passed, less a relative margin that covers the rounding of the
// interpolation, cannot exceed the interpolated bound. ProbeProofStart must have passed.
// The ranges are tried first with the bound of velocity + dt/2 * acceleration taken from
// the velocity's and acceleration's own ranges, and only if that does not suffice with
// its exact range.
bool OtgcDecelInternalPlanner::ProbeProvenByRanges(SegmentQueue& segs, const SegmentIter& it,
                                                   const PointIter& pv,
                                                   const TrajectoryPointAcc& first,
                                                   const ProfileSPart& probe) {
  return ProbeProvenByRanges(segs, it, pv, first, probe, false) ||
         ProbeProvenByRanges(segs, it, pv, first, probe, true);
}

bool OtgcDecelInternalPlanner::EnvelopeOf(const ProfileSPart& c, bool exact_w,
                                          ProbeEnvelope& env) {
  // Every field ProbeEnvelopeOf reads, bit for bit.
  const double key[kEnvelopeKey] = {static_cast<double>(c.type), exact_w ? 1.0 : 0.0, m_dt,
                                    c.jmin, c.jmax, c.tj2a, c.tj2b, c.td, c.p, c.v, c.a,
                                    c.a_end_1, c.a_end_2, c.v_end_1, c.v_end_2, c.s_end_1,
                                    c.s_end_2};
  std::uint64_t hash = 0;
  if (const KnownEnvelope* known = m_envelopes.Find(key, hash)) {
    env = known->env;
    return known->ok;
  }
  KnownEnvelope k;
  k.ok = ProbeEnvelopeOf(c, m_dt, k.env, exact_w);
  m_envelopes.Store(key, hash, k);
  env = k.env;
  return k.ok;
}

bool OtgcDecelInternalPlanner::ProbeProvenByRanges(SegmentQueue& segs, const SegmentIter& it,
                                                   const PointIter& pv,
                                                   const TrajectoryPointAcc& first,
                                                   const ProfileSPart& probe, bool exact_w) {
  constexpr double kStepMargin = 1e-11;  // relative; rounding of one step is ~1e-15
  const double dt = m_dt;
  const double steps_real = probe.td / dt;
  if (!(steps_real < 1e6) || !std::isfinite(first.s)) return false;
  ProbeEnvelope e;
  if (!EnvelopeOf(probe, exact_w, e)) return false;
  if (!(e.v_lo >= 0.0)) return false;  // sd >= 0 keeps C <= 0 (and the walk from 5)
  const int steps = static_cast<int>(steps_real) + 1;
  const double k = dt * dt / 6.0;
  // Step 0 starts from `first` (jerk clamped from first.jerk), the others from a sample.
  const double j0_lo = std::min(first.jerk, 0.0), j0_hi = std::max(first.jerk, 0.0);
  const double step0_lo =
      dt * (first.sd + dt / 2.0 * first.sdd + k * (0.75 * j0_lo + 0.25 * e.j_lo));
  const double step0_hi =
      dt * (first.sd + dt / 2.0 * first.sdd + k * (0.75 * j0_hi + 0.25 * e.j_hi));
  const double mag0 = dt * (std::fabs(first.sd) + dt * std::fabs(first.sdd) +
                            dt * dt * (std::fabs(first.jerk) + std::fabs(e.j_lo) +
                                       std::fabs(e.j_hi)));
  const double step_lo = dt * (e.w_lo + k * (0.75 * std::min(e.j_lo, 0.0) + 0.25 * e.j_lo));
  const double step_hi = dt * (e.w_hi + k * (0.75 * std::max(e.j_hi, 0.0) + 0.25 * e.j_hi));
  const double mag = dt * (std::fabs(e.v_lo) + std::fabs(e.v_hi) +
                           dt * (std::fabs(e.a_lo) + std::fabs(e.a_hi)) +
                           dt * dt * (std::fabs(e.j_lo) + std::fabs(e.j_hi)));
  if (!(step0_lo > kStepMargin * mag0) || !(step_lo > kStepMargin * mag)) return false;
  // The sum of the steps, each sum rounded to a relative 1.2e-16 of s at most.
  const double rise = step0_hi + (steps - 1) * step_hi;
  const double s_top = first.s + rise + kStepMargin * (mag0 + (steps - 1) * mag) +
                       (steps + 1) * 1e-15 * (std::fabs(first.s) + std::fabs(rise));
  const PointIter seg_last = it->m_data.end() - 1;
  const double last_s = seg_last->s;
  const double v_top = std::max(e.v_hi, first.sd);  // sample 0 too
  if (s_top < last_s) {
    if (!PointsBound(*it, pv, seg_last, s_top, v_top)) return false;
    m_reach = std::max(m_reach, s_top);
    return true;
  }

  // The walk may cross into the next segment, at a sample c not known. Samples up to c are
  // checked against this segment's bounds (all its points from pv on); at c the hand-over
  // scales the state by r, caps its velocity, and maps s to the next segment, where the
  // later samples are the probe's times r, checked against its bounds. No second crossing:
  // every step after c is bounded as above, and their sum stays short of its last point.
  const MgPathPoint& last = *seg_last;
  if (last.is_endpoint) {
    // The walk ends with kProbeEndpoint when a sample certainly reaches the endpoint: every
    // step is at least its lower bound (positive here), so the last sample lies at or beyond
    // s_bottom. The samples up to the first that reaches it, that one included, are checked
    // against the bounds of the points up to the last.
    const double fall = step0_lo + (steps - 1) * step_lo;
    const double s_bottom = first.s + fall - kStepMargin * (mag0 + (steps - 1) * mag) -
                            (steps + 1) * 1e-15 * (std::fabs(first.s) + std::fabs(fall));
    if (!(s_bottom >= last_s) || !PointsBound(*it, pv, seg_last, last_s, v_top)) return false;
    m_reach = std::max(m_reach, last_s);
    m_proven_outcome = kProbeEndpoint;
    return true;
  }
  const SegmentIter next = it + 1;
  if (!last.is_breakpoint || next == segs.end() || !SegmentUsable(*next)) return false;
  const double r = it->m_vel_ratio;
  if (!(r > 0.0) || !std::isfinite(r)) return false;
  const double first_s = next->m_data.front().s;
  const double cap = next->m_data.front().path_constraints.sdmax;
  if (!(cap >= 0.0) || !std::isfinite(first_s)) return false;
  // The step that crosses ends at most one step beyond the last point.
  const double over = std::max(step0_hi, step_hi) + kStepMargin * std::max(mag0, mag) +
                      1e-15 * (1.0 + std::fabs(first.s) + std::fabs(last_s));
  const double lo_b = std::min(r * e.w_lo, cap + dt / 2.0 * r * e.a_lo);
  const double step_lo_b =
      dt * (lo_b + k * (0.75 * std::min(r * e.j_lo, 0.0) + 0.25 * e.j_lo));
  const double step_hi_b =
      dt * (r * e.w_hi + k * (0.75 * std::max(r * e.j_hi, 0.0) + 0.25 * e.j_hi));
  const double mag_b = dt * (r * (std::fabs(e.v_lo) + std::fabs(e.v_hi)) + cap +
                             dt * r * (std::fabs(e.a_lo) + std::fabs(e.a_hi)) +
                             dt * dt * (r + 1.0) * (std::fabs(e.j_lo) + std::fabs(e.j_hi)));
  if (!(step_lo_b > kStepMargin * mag_b)) return false;
  const double rise_b = r * over + (steps - 1) * step_hi_b;
  const double s_top_b = first_s + rise_b + kStepMargin * steps * mag_b +
                         (steps + 2) * 1e-15 * (1.0 + std::fabs(first_s) + std::fabs(rise_b));
  const PointIter next_last = next->m_data.end() - 1;
  if (!(s_top_b < next_last->s)) return false;
  if (!PointsBound(*it, pv, seg_last, last_s, v_top) ||
      !PointsBound(*next, next->m_data.begin(), next_last, s_top_b, r * e.v_hi))
    return false;
  m_reach = std::numeric_limits<double>::infinity();  // the walk may cross
  return true;
}

// Proof by sampling the probe curve, for walks that may cross one breakpoint. It holds only
// when s provably never decreases and the walk crosses at most one breakpoint, at a sample
// known for certain: then the velocities are exactly the probe's times the junction ratio,
// every interpolation lies between the two points around its sample (weights in [0, 1], no
// range failure), the velocity tube is not negative, and the velocities checked against a
// segment are bounded as in the proof above. Any case outside these conditions returns
// false and the walk is made in full. ProbeProofStart must have passed.
bool OtgcDecelInternalPlanner::ProbeProvenBySamples(SegmentQueue& segs, const SegmentIter& it,
                                                    const PointIter& pv,
                                                    const TrajectoryPointAcc& first,
                                                    const ProfileSPart& probe) {
  constexpr double kStepMargin = 1e-12;  // relative; rounding of one step is ~1e-15
  const double dt = m_dt;
  SegmentIter seg = it;
  PointIter from = pv;
  PointIter seg_last = seg->m_data.end() - 1;
  double last_s = seg_last->s;

  // The walk integrates s with the jerk clamped to the interpolated bounds [C, B]. With
  // B >= 0 and C <= -c_scale * sd <= 0, the clamped jerk of a sample with jerk j lies in
  // [min(j, 0), max(j, 0)] whatever the bounds; s is therefore carried as an interval,
  // widened by far more than the rounding of one step.
  const int steps = static_cast<int>(probe.td / dt) + 1;
  double s_lo = first.s, s_hi = first.s;
  double sd = first.sd, sdd = first.sdd, j = first.jerk;
  double ratio = 1.0;
  double vel_hi = first.sd;  // largest velocity checked against this segment's bounds
  bool crossed = false;
  for (int i = 1; i <= steps; ++i) {
    double sdp = 0.0, sddp = 0.0, jp = 0.0;
    double dj = 0.0;
    probe.GetState(i * dt, sdp, sddp, jp, dj);
    const double sd_i = ratio * sdp, sdd_i = ratio * sddp, j_i = ratio * jp;
    if (std::isnan(sd_i) || std::isnan(sdd_i) || std::isnan(j_i)) return false;
    if (sd_i > vel_hi) vel_hi = sd_i;
    if (sd_i < 0.0) break;  // the walk ends here with kProbeNegative
    const double a = StepPos(s_lo, sd, sdd, std::min(j, 0.0), jp, dt);
    const double b = StepPos(s_hi, sd, sdd, std::max(j, 0.0), jp, dt);
    const double eps =
        kStepMargin * (1.0 + std::fabs(s_hi) + dt * std::fabs(sd) + dt * dt * std::fabs(sdd) +
                       dt * dt * dt * (std::fabs(j) + std::fabs(jp)));
    double lo = std::min(a, b) - eps, hi = std::max(a, b) + eps;
    if (!(lo >= s_hi)) return false;  // s might decrease
    double sd_next = sd_i, sdd_next = sdd_i, j_next = j_i;
    if (!(hi < last_s)) {
      if (!(lo >= last_s)) return false;  // the crossing sample is not certain
      const MgPathPoint& last = *seg_last;
      const SegmentIter next = seg + 1;
      if (crossed || last.is_endpoint || !last.is_breakpoint || next == segs.end() ||
          !SegmentUsable(*next)) {
        // Later probes of this curve start further on: no proof is tried for them while the
        // curve stays in this segment (speed only; they are walked in full).
        m_proof_reached_end = &*it;
        return false;
      }
      // Samples up to this one were checked against this segment's bounds.
      if (!PointsBound(*seg, from, seg_last, s_hi, vel_hi)) return false;
      // The hand-over, as the walk makes it.
      const double r = seg->m_vel_ratio;
      if (!(r > 0.0) || !std::isfinite(r)) return false;
      j_next *= r;
      sdd_next *= r;
      sd_next *= r;
      const double first_s = next->m_data.front().s;
      const double cap = next->m_data.front().path_constraints.sdmax;
      if (sd_next > cap) sd_next = cap;
      lo = (lo - last_s) * r + first_s;
      hi = (hi - last_s) * r + first_s;
      ratio *= r;
      crossed = true;
      seg = next;
      from = seg->m_data.begin();
      seg_last = seg->m_data.end() - 1;
      last_s = seg_last->s;
      if (!(from->s <= lo) || !(hi < last_s)) return false;
      vel_hi = sd_next;  // the crossing sample is checked in the new segment as well
    }
    s_lo = lo;
    s_hi = hi;
    sd = sd_next;
    sdd = sdd_next;
    j = j_next;
  }
  if (!PointsBound(*seg, from, seg_last, s_hi, vel_hi)) return false;
  m_reach = crossed ? std::numeric_limits<double>::infinity() : std::max(m_reach, s_hi);
  return true;
}

int OtgcDecelInternalPlanner::CheckPosition(double& s, double& sd, double& sdd, double& jerk,
                                            SegmentQueue& segs, SegmentIter& it, double& x1,
                                            double& x2, double& x3, double& x4, double& x5,
                                            PointIter& pv, PointIter& nx,
                                            TrajectoryPointAcc& state) {
  if (it->m_data.empty()) return kProbeNoPoints;
  if (s < it->m_data.back().s) return 0;
  const MgPathPoint& last = it->m_data.back();
  if (last.is_endpoint) return kProbeEndpoint;
  if (!last.is_breakpoint) return kProbeNoPoints;
  SegmentIter next = it + 1;
  if (next == segs.end() || next->m_data.empty()) return kProbeNoPoints;
  const double r = HandleBreakpoint(it, s, sd, sdd, jerk);
  x1 *= r;
  x2 *= r;
  x3 *= r;
  x4 *= r;
  x5 *= r;
  it = next;
  state = MakeState(s, sd, sdd, jerk, true);
  if (it->m_data.size() < 2 || s > it->m_data.back().s) return kProbeNoPoints;
  pv = it->m_data.begin();
  nx = pv + 1;
  return 0;
}

}  // namespace otgc
}  // namespace Planning
