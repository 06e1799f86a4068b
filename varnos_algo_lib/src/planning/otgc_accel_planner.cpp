#include "planning/otgc_accel_planner.h"

#include <algorithm>
#include <cmath>

#include "planning/otgc_constants.h"

namespace Planning {
namespace otgc {

namespace {

constexpr double kAccZero = 1e-10;        // acceleration sign band
constexpr double kAccBackToZero = 1e-5;   // the simulated acceleration counts as zero
constexpr double kJerkCreep = 1e-7;
constexpr double kJerkMargin = 1e-5;
constexpr double kVelZero = 1e-10;
constexpr double kVelAzeroTol = 1e-5;     // recovery: the acceleration returns at v = 0
constexpr double kSlopeTol = 1e-8;        // docking target counts as sloped
constexpr double kDockVelZero = 1e-8;
constexpr double kRampEndTol = 1e-7;
constexpr int kBisections = 10;
constexpr double kNoDmin = 10000.0;
constexpr double kRecoveryKeepShare = 0.5;  // of the velocity (or its bound) a recovery keeps

double Clip(double x, double lo, double hi) { return std::max(lo, std::min(x, hi)); }

// One cycle with a profile update result: start jerk j, end (a1, j1), velocity gain dv.
TrajectoryPointAcc StepFrom(const TrajectoryPointAcc& st, double a, double j, double a1,
                            double j1, double dv, double T) {
  TrajectoryPointAcc r;
  r.s = st.s + T * (st.sd + (T / 2.0) * (a + (T / 3.0) * (j + (j1 - j) / 4.0)));
  r.sd = st.sd + dv;
  r.sdd = a1;
  r.jerk = j1;
  r.over_traj = false;
  return r;
}

bool IsRejection(int r) { return r == kCheckOverSdmax || r == kCheckOverTarget; }

// Brings the bounds that a look-ahead test reads (through `lerp`) to path length s of the
// segment: the last point's at or beyond its end, else interpolated between the points
// around s (pv, nx are moved there). True when s is at or beyond the end.
template <class Lerp>
bool BoundsAt(const SegmentIter& seg, PointIter& pv, PointIter& nx, double s, PathConstraints& k,
              double& expected, Lerp lerp) {
  const MgPathPoint& last = seg->m_data.back();
  if (s < last.s) {
    AdvancePoints(seg, pv, nx, s);
    lerp(*pv, *nx, s, k, expected);
    return false;
  }
  k.s = last.s;
  k.sdmax = last.path_constraints.sdmax;
  k.jerk_max = last.path_constraints.jerk_max;
  k.jerk_min = last.path_constraints.jerk_min;
  k.sdd_min_at_rest = last.path_constraints.sdd_min_at_rest;
  expected = last.sd_traj;
  return true;
}

// The crossing step shared by both simulations; 0 when the walk goes on. A walk that runs
// past the points queued so far, the last of them neither an endpoint nor a breakpoint (the
// look-ahead still samples the segment), finds the path unusable and counts it in `short_path`:
// a line logged here allocated in the planner's cycle.
int CrossForCheck(SegmentQueue& segs, SegmentIter& seg, PointIter& pv, PointIter& nx,
                  TrajectoryPointAcc& st, double& d_min, int& short_path) {
  double r = 1.0;
  int passed = 0;
  const CrossResult cr =
      CrossSegment(segs, seg, pv, nx, st.s, st.sd, st.sdd, st.jerk, r, &passed);
  switch (cr) {
    case kCrossed:
      st.over_traj = passed;
      d_min *= r;
      return kCheckOk;
    case kCrossEndpoint:
      return kCheckEndpoint;
    case kCrossEmpty:
    case kCrossNotBreakpoint:
      ++short_path;
      return kCheckPathUnusable;
    default:
      return kCheckPathUnusable;
  }
}

}  // namespace

OtgcAccelInternalPlanner::OtgcAccelInternalPlanner(double cycle_time,
                                                   const std::vector<unsigned int>&)
    : m_cycle_time(cycle_time),
      m_max_check_num(StateListCapacity(cycle_time)),
      m_jerk_ramp_time(JERK_RAMP_TIME) {}

TrajectoryPointAcc OtgcAccelInternalPlanner::ProfileStep(const TrajectoryPointAcc& st, double a,
                                                         double j, double target, int* status) {
  double a1 = 0.0, j1 = 0.0;
  const int code = m_profile.Update(a, j, target, 0.0, a1, j1);
  if (status) *status = code;
  return StepFrom(st, a, j, a1, j1, m_profile.GetIntegral(), m_cycle_time);
}

void OtgcAccelInternalPlanner::Floor(const TrajectoryPointAcc& c, double v_t,
                                     TrajectoryPointAcc& out) const {
  if (out.sd < kMinMovingVel && v_t != 0.0) {
    out.sd = kMinMovingVel;
    out.sdd = out.jerk = 0.0;
    out.s = c.s + (c.sd + kMinMovingVel) * m_cycle_time / 2.0;
  }
}

int OtgcAccelInternalPlanner::Plan(SegmentQueue& segs, SegmentIter& it, PointIter& pv,
                                   PointIter& nx, const TrajectoryPointAcc& c,
                                   const TrajectoryPointAcc& probe, const PathConstraints& K,
                                   double v_t, TrajectoryPointAcc& out) {
  m_called = true;
  const double T = m_cycle_time;
  const double jmax = K.sdddmax, jmin = K.sdddmin, djmax = K.sddddmax, djmin = K.sddddmin;
  const double amax = K.sddmax;
  m_profile.Init(jmax, djmax, jmin, djmin, T);
  const double v0 = c.sd, j0 = c.jerk;
  double a0 = c.sdd;

  if (a0 >= -kAccZero) {
    if (a0 < amax - kAccZero) {
      const double j = std::max(kJerkCreep - std::sqrt(2.0 * djmax * std::max(a0, 0.0)),
                                std::min(j0, std::sqrt(2.0 * std::max(amax - a0, 0.0) * djmax) -
                                                 kJerkMargin));
      double a1 = 0.0, j1 = 0.0;
      m_profile.Update(a0, j, amax, 0.0, a1, j1);
      const double dv = m_profile.GetIntegral();
      if (a1 < 0.0) a1 = j1 = 0.0;
      out = StepFrom(c, a0, j, a1, j1, dv, T);
    } else {
      // Held at the bound, where the state reaches it or the bound has fallen below it (a band
      // that narrows as the speed rises). An acceleration that was falling goes on falling,
      // from its jerk turned by a cycle of the djerk bound, as the band ahead was reckoned
      // with: a jerk of zero here made a braking curve from the next state start its ramp
      // down again from nothing while the band went on falling, and its first cycles passed
      // the band.
      out.s = c.s + v0 * T + amax * T * T / 2.0;
      out.sd = v0 + amax * T;
      out.sdd = amax;
      out.jerk = std::min(0.0, j0 + djmax * T);
      out.over_traj = false;
    }
    double res = 0.0;
    const int r = CheckAccel(segs, it, pv, nx, K, v_t, c, out, res);
    m_outcome = kRaisedTested;
    m_bisect_num = 0;
    m_res_dv = res;
    if (!probe.over_traj && IsRejection(r)) {
      double res_p = 0.0;
      const int rp = CheckAccel(segs, it, pv, nx, K, v_t, c, probe, res_p);
      if (rp != kCheckOk) {
        out = probe;
        m_outcome = kProbeFailedToo;
        return 0;
      }
      if (res_p <= 0.0) {
        out = probe;
        m_outcome = kProbeNoMargin;
        return 0;
      }
      double j_lo = (probe.sdd - a0) / T;
      double j_hi = (out.sdd - a0) / T;
      TrajectoryPointAcc st = c;
      st.over_traj = false;
      UpdateByAssignedJerk(c, j_lo, T, st);
      double res_lo = 0.0;
      if (CheckAccel(segs, it, pv, nx, K, v_t, c, st, res_lo) != kCheckOk) {
        out = probe;
        m_outcome = kProbeLowestFailed;
        m_res_dv = res_lo;
      } else {
        TrajectoryPointAcc best = probe;
        double last_res = res_lo;
        for (int k = 1; k <= kBisections; ++k) {
          const double j = (j_lo + j_hi) / 2.0;
          TrajectoryPointAcc trial = c;
          trial.over_traj = false;
          UpdateByAssignedJerk(c, j, T, trial);
          double rk = 0.0;
          const int code = CheckAccel(segs, it, pv, nx, K, v_t, c, trial, rk);
          m_bisect_num = k;
          last_res = rk;
          if (code == kCheckOk) {
            best = trial;
            j_lo = j;
            if (rk <= 0.0) break;
          } else {
            j_hi = j;
          }
        }
        out = best;
        m_res_dv = last_res;
        m_outcome = kBisected;
        if (out.sdd < 0.0) out.sdd = out.jerk = 0.0;
      }
    }
    Floor(c, v_t, out);
    return 0;
  }

  // Recovering from a deceleration: ramp the acceleration back up, no look-ahead test.
  // Where the joints' band leaves no rising jerk at the state, the deceleration is held for the
  // cycle: the ramp needs some jerk to rise with, and without any it set the acceleration to
  // zero at once (a jump of the joints' acceleration within one cycle).
  if (!(jmax > 0.0)) {
    out = c;
    out.over_traj = false;
    UpdateByAssignedJerk(c, 0.0, T, out);
    Floor(c, v_t, out);
    return 0;
  }
  if (v0 > kVelZero && v0 <= a0 * a0 / (2.0 * jmax)) {
    a0 = -std::sqrt(2.0 * jmax * v0);
    m_jmax_reach_vzero = true;
  }
  m_v_azero = VelAccZeroOfProfileAccUp(v0, a0, j0, jmax, djmax);
  double j = j0;
  // The jerk it starts with is raised (the djerk bound aside, up to the jerk bound) when the
  // acceleration would otherwise be back at zero with less than a share of the velocity: a
  // recovery that ends at rest leaves the robot standing inside its path.
  const double keep = m_keep_moving ? kRecoveryKeepShare * std::min(v0, K.sdmax) : 0.0;
  if (m_v_azero < keep - kVelZero) {
    double lo = j0, hi = jmax;
    for (int k = 1; k <= kBisections; ++k) {
      const double mid = (lo + hi) / 2.0;
      j = mid;
      if (k == kBisections) break;  // the tenth midpoint is taken untested
      const double v = VelAccZeroOfProfileAccUp(v0, a0, mid, jmax, djmax);
      if (std::fabs(v - keep) < kVelAzeroTol) break;
      if (v > keep)
        hi = mid;
      else
        lo = mid;
    }
  }
  double a_star = amax;
  if (j > 0.0) a_star = std::max(amax, a0 + j * j / (2.0 * djmax) + kJerkMargin);
  TrajectoryPointAcc st = c;
  st.sdd = a0;
  int status = 0;
  out = ProfileStep(st, a0, j, a_star, &status);
  if (status != 0) {
    m_lines.Line(LineSink::kStdout) << "acc ramp plan a0 = " << a0 << ", j0 = " << j
                                    << ", amax = " << amax << ", dmax = " << djmax;
  }
  // While the jerk turns under its djerk bound the deceleration still deepens; where the
  // joints' band narrows (the velocity-squared term of a joint's acceleration grows into a
  // corner) it deepened past the band through the cycle. The cycle then lands on the band with
  // the jerk that takes it there.
  if (out.sdd < K.sddmin && a0 >= K.sddmin) {
    out = st;
    UpdateByAssignedJerk(st, (K.sddmin - a0) / T, T, out);
    out.over_traj = false;
  }
  Floor(c, v_t, out);
  return 0;
}

int OtgcAccelInternalPlanner::CheckAccel(SegmentQueue& segs, SegmentIter& it, PointIter& pv,
                                         PointIter& nx, const PathConstraints& K,
                                         const double& v_t, const TrajectoryPointAcc&,
                                         const TrajectoryPointAcc& cand, double& res) {
  const double T = m_cycle_time;
  m_constraints = K;
  double v = v_t;
  double jmax = K.sdddmax, jmin = K.sdddmin, djmax = K.sddddmax, djmin = K.sddddmin;
  res = 0.0;
  double d_min = kNoDmin;
  m_check_count = 0;
  SegmentIter seg = it;
  PointIter p = pv, n = nx;
  TrajectoryPointAcc st = cand;
  if (seg->m_data.empty()) return kCheckPathUnusable;
  while (m_check_count < m_max_check_num) {
    ++m_check_count;
    if (m_check_count > 1) {
      const double a = std::max(st.sdd, 1e-6);
      const double j = std::max(kJerkCreep - std::sqrt(2.0 * djmax * a), Clip(st.jerk, jmin, jmax));
      m_profile.Init(jmax, djmax, jmin, djmin, T);
      st = ProfileStep(st, a, j, 0.0);
    }
    // The state against the bounds at its own path length. The velocity bound is hard; the
    // target keeps its tube.
    const bool beyond = BoundsAt(seg, p, n, st.s, m_constraints, v,
                                 MgPathPoint::LerpConstraintsForAccelCheck);
    const double tube = VEL_TUBE_SCALE * djmax * T * T * T / 6.0;
    if (st.sd > m_constraints.sdmax) return kCheckOverSdmax;
    if (st.sd > v + tube) return kCheckOverTarget;
    d_min = std::min(d_min, std::fabs(st.sd - std::min(m_constraints.sdmax, v)));
    res = d_min - tube;
    if (st.sdd < kAccBackToZero) return kCheckOk;
    if (beyond) {
      const int cr = CrossForCheck(segs, seg, p, n, st, d_min, m_short_path);
      if (cr != kCheckOk) return cr;
      AdvancePoints(seg, p, n, st.s);
      MgPathPoint::LerpConstraintsForAccelCheck(*p, *n, st.s, m_constraints, v);
    }
    jmax = m_constraints.jerk_max;
    jmin = m_constraints.jerk_min;
    djmax = std::min({std::min(std::fabs(jmin), jmax) / m_jerk_ramp_time,
                      DjerkSpeed(*n) /
                          (2.0 * m_jerk_ramp_time * m_jerk_ramp_time * m_jerk_ramp_time),
                      seg->m_path_dmax});
    djmin = -djmax;
  }
  return kCheckOk;
}

OtgcInternalDocker::OtgcInternalDocker(double cycle_time, const std::vector<unsigned int>&)
    : m_cycle_time(cycle_time),
      m_jerk_ramp_time(JERK_RAMP_TIME),
      m_acc_scale_limit(ACC_SCALE_LIMIT),
      m_jerk_scale_limit(JERK_SCALE_LIMIT) {}

bool OtgcInternalDocker::Plan(SegmentQueue& segs, SegmentIter& it, PointIter& pv, PointIter& nx,
                              const TrajectoryPointAcc& c, const TrajectoryPointAcc& probe,
                              const PathConstraints& K, const double& v_t,
                              TrajectoryPointAcc& out) {
  m_called = true;
  const double T = m_cycle_time;
  const double jmax = K.sdddmax, djmax = K.sddddmax;
  const bool expected = v_t <= K.sdmax;
  m_dock_vel = expected ? v_t : K.sdmax;
  m_target_is_expected = expected ? 1 : 0;
  m_tracing_type = m_target_is_expected;
  const double cp = expected ? pv->sd_traj : pv->path_constraints.sdmax;
  const double cn = expected ? nx->sd_traj : nx->path_constraints.sdmax;
  const double ds = nx->s - pv->s;
  m_target_sloped = (ds != 0.0 && std::fabs((cn - cp) / ds * (cp + cn) / 2.0) >= kSlopeTol) ? 1 : 0;

  const double v0 = c.sd, a0 = c.sdd, j0 = c.jerk;
  const double vp = v0 + T * (a0 + T * j0 / 2.0);
  double h;
  if (m_target_sloped) {
    m_docking_type = 1;
    h = 0.4 * jmax * T * T / 3.0;
  } else {
    m_docking_type = 0;
    h = 1.5 * djmax * T * T * T / 6.0;
  }
  m_v_up = vp + h;
  m_v_low = vp - h;
  if (m_dock_vel > m_v_up || m_dock_vel < m_v_low) {
    m_result = kOutOfReach;
    return false;
  }
  auto step_to = [&](double vel) {
    TrajectoryPointAcc st = c;
    UpdateByAssignedJerk(c, 2.0 * (vel - (v0 + a0 * T)) / (T * T), T, st);
    st.over_traj = false;
    return st;
  };
  out = step_to(m_dock_vel);
  // The target where the docked state lands, not where it starts: a falling target is met
  // there (the state then lands a little earlier, where the target is higher still).
  const double target_there = TargetAt(it, pv, nx, out.s, expected);
  if (target_there < m_dock_vel) {
    m_dock_vel = target_there;
    out = step_to(m_dock_vel);
  }
  // Docking must not change the acceleration faster than the jerk bounds allow: a flat
  // dock ends at zero acceleration, a sloped one changes it with the docking jerk. Nor may a
  // sloped one take it beyond its bound: a target that rises faster than the joints' band
  // lets the path accelerate is left to the acceleration planner, which keeps the band.
  const auto jerk_within = [&](double jerk) { return jerk <= jmax && jerk >= K.sdddmin; };
  const auto sloped_within = [&](const TrajectoryPointAcc& st) {
    return jerk_within(st.jerk) && !(st.sdd > K.sddmax);
  };
  const bool within = m_target_sloped ? sloped_within(out) : jerk_within(-a0 / T);
  if (!within || m_dock_vel < m_v_low || out.sd > TargetAt(it, pv, nx, out.s, false)) {
    m_result = kOutOfReach;
    return false;
  }
  if (!m_target_sloped) {
    out.sdd = out.jerk = 0.0;
    m_result = kDockedFlat;
  } else {
    double res = 0.0;
    const int r = CheckDocking(segs, it, pv, nx, K, v_t, c, out, res);
    m_result = kDockedTested;
    m_iteration_num = m_check_count;
    m_res_dv = res * 100000.0;
    if (!probe.over_traj && IsRejection(r)) {
      const TrajectoryPointAcc lowered = step_to(m_dock_vel - h);
      double res_l = 0.0;
      if (IsRejection(CheckDocking(segs, it, pv, nx, K, v_t, c, lowered, res_l))) {
        out = lowered;
        m_result = kLoweredFailed;
        m_res_dv = res_l;
        return false;
      }
      double lo = 2.0 * ((m_dock_vel - h) - (v0 + a0 * T)) / (T * T);
      double hi = 2.0 * (m_dock_vel - (v0 + a0 * T)) / (T * T);
      TrajectoryPointAcc best = lowered;
      double last_res = res_l;
      for (int k = 1; k <= kBisections; ++k) {
        const double mid = (lo + hi) / 2.0;
        TrajectoryPointAcc trial = c;
        UpdateByAssignedJerk(c, mid, T, trial);
        trial.over_traj = false;
        double rk = 0.0;
        const int code = CheckDocking(segs, it, pv, nx, K, v_t, c, trial, rk);
        m_iteration_num = k;
        last_res = rk;
        if (!IsRejection(code)) {
          best = trial;
          lo = mid;
        } else {
          hi = mid;
        }
      }
      out = best;
      m_result = kDockedBisected;
      m_res_dv = last_res;
      if (!sloped_within(out)) {
        m_result = kOutOfReach;
        return false;
      }
    }
  }
  if (out.sd > m_dock_vel) out.sd = m_dock_vel;
  return true;
}

double OtgcInternalDocker::TargetAt(const SegmentIter& it, const PointIter& pv,
                                    const PointIter& nx, double s, bool expected) const {
  const auto value = [expected](const MgPathPoint& q) {
    return expected ? std::min(q.sd_traj, q.path_constraints.sdmax) : q.path_constraints.sdmax;
  };
  const MgPathPoint& last = it->m_data.back();
  if (s >= last.s) return value(last);
  PointIter p = pv, n = nx;
  AdvancePoints(it, p, n, s);
  if (!(n->s > p->s) || s <= p->s) return std::min(value(*p), value(*n));
  const double w = (s - p->s) / (n->s - p->s);
  return value(*p) + w * (value(*n) - value(*p));
}

int OtgcInternalDocker::CheckDocking(SegmentQueue& segs, SegmentIter& it, PointIter& pv,
                                     PointIter& nx, const PathConstraints& K, const double& v_t,
                                     const TrajectoryPointAcc&, const TrajectoryPointAcc& cand,
                                     double& res) {
  const double T = m_cycle_time;
  m_constraints = K;
  double v = v_t;
  double jmax = K.sdddmax, jmin = K.sdddmin, djmax = K.sddddmax, djmin = K.sddddmin;
  double amin = K.sddmin;
  res = 0.0;
  double d_min = kNoDmin;
  m_check_count = 0;
  SegmentIter seg = it;
  PointIter p = pv, n = nx;
  TrajectoryPointAcc st = cand;
  if (seg->m_data.empty()) return kCheckPathUnusable;
  while (m_check_count < m_max_check_num) {
    ++m_check_count;
    if (m_check_count > 1) {
      const double a = st.sdd;
      m_profile.Init(jmax, djmax, jmin, djmin, T);
      if (a > kAccZero) {
        const double j = std::max(kJerkCreep - std::sqrt(2.0 * djmax * a), Clip(st.jerk, jmin, jmax));
        double a1 = 0.0, j1 = 0.0;
        m_profile.Update(a, j, -kAccZero, 0.0, a1, j1);
        const double dv = m_profile.GetIntegral();
        if (a1 < 0.0) a1 = j1 = 0.0;
        st = StepFrom(st, a, j, a1, j1, dv, T);
        if (st.sd <= 0.0) return kCheckReversal;
      } else {
        double a1, j1, dv, j;
        if (a > amin + kAccBackToZero) {
          j = std::max(kJerkMargin - std::sqrt(2.0 * std::fabs(amin - a) * djmax),
                       Clip(st.jerk, jmin, jmax));
          m_profile.Update(a, j, amin, 0.0, a1, j1);
          dv = m_profile.GetIntegral();
        } else {
          j = 0.0;
          a1 = amin;
          j1 = 0.0;
          dv = amin * T;
        }
        st = StepFrom(st, a, j, a1, j1, dv, T);
        if (st.sd <= 0.0) return kCheckReversal;
        if (a1 < 0.0) {
          j1 = std::min(j1, std::sqrt(2.0 * std::fabs(a1) * djmax) - kJerkMargin);
          // Return of the acceleration to zero, one derivative higher: its end value is
          // the velocity at which the acceleration is back at zero.
          if (!m_ramp.Plan(st.sd, a1, j1, jmax, djmax, djmin, 0.0, 0.0)) return kCheckReversal;
          ProfileSPart part;
          if (m_ramp.type == 1)
            part.SetTrap(m_ramp.p, m_ramp.v, m_ramp.a, m_ramp.tj2a, m_ramp.tj2b, m_ramp.td,
                         m_ramp.jmin, m_ramp.jmax);
          else
            part.SetTrig(m_ramp.p, m_ramp.v, m_ramp.a, m_ramp.tj2a, m_ramp.tj2b, m_ramp.td,
                         m_ramp.jmin, m_ramp.jmax);
          if (part.m_end_pos < -kRampEndTol) return kCheckReversal;
        }
      }
    }
    // As in CheckAccel: the bounds at the state's own path length.
    const bool beyond = BoundsAt(seg, p, n, st.s, m_constraints, v,
                                 MgPathPoint::LerpConstraintsForDockCheck);
    const double tube = VEL_TUBE_SCALE * djmax * T * T * T / 6.0;
    if (st.sd > m_constraints.sdmax) return kCheckOverSdmax;
    if (st.sd > v + tube) return kCheckOverTarget;
    d_min = std::min(d_min, std::fabs(st.sd - std::min(m_constraints.sdmax, v)));
    res = d_min - tube;
    if (beyond) {
      const int cr = CrossForCheck(segs, seg, p, n, st, d_min, m_short_path);
      if (cr != kCheckOk) return cr;
      AdvancePoints(seg, p, n, st.s);
    }
    if (st.sd < 0.0 || std::fabs(st.sd) < kDockVelZero) return kCheckReversal;
    if (beyond) MgPathPoint::LerpConstraintsForDockCheck(*p, *n, st.s, m_constraints, v);
    amin = m_constraints.sdd_min_at_rest * m_acc_scale;
    jmax = m_constraints.jerk_max;
    jmin = m_constraints.jerk_min;
    double vc = DjerkSpeed(*n) /
                (2.0 * m_jerk_ramp_time * m_jerk_ramp_time * m_jerk_ramp_time);
    if (st.sdd <= 0.0) {
      jmax = std::min(jmax, seg->m_ahead_jerk.upper);
      jmin = std::max(jmin, seg->m_ahead_jerk.lower);
      vc = std::min(vc, seg->m_ahead_djerk.upper);
    }
    amin = std::min(amin, -m_acc_scale_limit * st.sd);
    jmin = std::min(jmin, -m_acc_scale_limit * m_jerk_scale_limit * st.sd);
    djmax = std::min({std::min(std::fabs(jmin), jmax) / m_jerk_ramp_time, vc, seg->m_path_dmax});
    djmin = -djmax;
  }
  return kCheckOk;
}

}  // namespace otgc
}  // namespace Planning
