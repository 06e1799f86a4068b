#include "planning/online_planner_otgc.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "planning/otgc_constants.h"
#include "planning/otgc_message.h"
#include "planning/trajectory_new.h"

namespace Planning {

namespace {

constexpr double kVelZero = 1e-10;           // below this the generator is at rest
constexpr double kNoEndpointDmax = 1e11;     // djerk bound with no endpoint queued
constexpr double kStillAccelerating = 0.1;   // endpoint stop waits while sdd is above this
constexpr double kTrackFloorRatio = 0.03;    // tracking velocity floor (share of the original)
constexpr int kMinUndershootStates = 2;
constexpr int kMinOvershootStates = 3;
constexpr int kBandHalvings = 12;  // of the speed a cycle may reach, for the acceleration band
// Below this path velocity a generator that waits for points stands: a played deceleration
// leaves the velocity at kMinMovingVel, never at zero.
constexpr double kStandVel = 1e-8;
// Starts from rest planned again with halved djerk when the first is refused.
constexpr int kStartRetries = 8;
constexpr double kMinStartDjerkShare = 1.0 / (1 << 16);  // the least a start keeps

// Highest sdd the group point allows at path length s and path velocity sd.
double MaxSddAt(const ConstraintSolverNew& solver, const MgPathPoint& p, double s, double sd) {
#ifndef VARNOS_SIX_AXIS
  TrajectoryPointAcc state;
  state.s = s;
  state.sd = sd;
  return solver.GetMaxSdd(p, state);
#else
  (void)s;
  return solver.GetMaxSdd(p, sd);
#endif
}

// The highest acceleration from which the state can stay under the acceleration band ahead.
// Its acceleration can fall at most by Drop(t) within a time t: its jerk, at most the present
// one raised by a cycle of the full djerk (the next state's, from which the drop starts),
// falls by djmax per second (kTurnShare of it) down to jmin. A cycle keeps the
// acceleration it starts with under the band at its end (see the band in PlanNormal); the
// band is taken at the ends of the coming cycles of kFallCycles (while such a drop leaves any
// acceleration), where the state reaches with acceleration amax up to the velocity bound
// there, interpolated between the present point P and the points ahead of it in the segment,
// and the acceleration must lie under the band at the end of each cycle plus the drop by its
// start. A state that rides the band where it falls faster than its jerk can turn to follow
// would pass it.
constexpr int kFallCycles[] = {1, 2, 3, 4, 6, 8, 11, 15, 20, 26, 32};
// Share of the djerk bound the drop is reckoned with: the jerk profiles that turn the jerk
// reach less of it within their first cycles than a ramp at the bound would.
constexpr double kTurnShare = 0.5;

// The band at the ends of the cycles FallingBandAhead looked at (from its state), scaled.
struct BandSamples {
  int n = 0;
  double t[std::size(kFallCycles)];
  double band[std::size(kFallCycles)];
};

// The least an acceleration falls within t once a jerk of zero turns at djmax down to jmin.
double ReleaseDrop(double t, double jmin, double djmax) {
  if (t <= 0.0) return 0.0;
  const double tj = -jmin / djmax;
  const double u = std::min(t, tj);
  return djmax * u * u / 2.0 - jmin * (t - u);
}

double FallingBandAhead(const ConstraintSolverNew& solver, const MgPathPoint& P,
                        const SegmentQueue& segments, const SegmentIter& it, PointIter nx,
                        const TrajectoryPointAcc& c, double T, double amax, double scale,
                        double jmin, double djmax, BandSamples& samples) {
  samples.n = 0;
  if (!(djmax > 0.0) || !(jmin < 0.0) || !(amax > 0.0)) return amax;
  const double j0 = std::min(c.jerk + djmax * T, 0.0);
  djmax *= kTurnShare;
  const double tj = std::max(0.0, (j0 - jmin) / djmax);  // when the jerk reaches jmin
  const auto drop = [&](double t) {
    const double u = std::min(t, tj);
    return -j0 * u + djmax * u * u / 2.0 - jmin * (t - u);
  };
  // A braking curve from the next state raises its acceleration while its jerk turns from
  // this one: the band is taken further on for it (ReleaseCap).
  const double t_rise = std::max(c.jerk, 0.0) / djmax + T;
  // The interpolation runs from `a` (at s_a) to `b`, the next point ahead of the state. Past
  // the end of the segment the samples go on in the segments the state is handed over to:
  // there a path length s of the state's segment lies at to_s + (s - from_s) * ratio, and
  // velocities and accelerations scale by the ratio.
  const MgPathPoint* a = &P;
  double s_a = c.s;
  SegmentIter seg = it;
  auto end = seg->m_data.end();
  double from_s = 0.0, to_s = 0.0, ratio = 1.0;
  while (nx != end && nx->s <= s_a) ++nx;
  double res = amax;
  for (int k : kFallCycles) {
    const double t = k * T;
    const double d = drop(t - T);
    // The whole acceleration given up: the band further on is no bound.
    if (d >= amax && ReleaseDrop(t - T - t_rise, jmin, djmax) >= amax) break;
    const double s_k = c.s + t * (c.sd + amax * t / 2.0);
    double s_here = to_s + (s_k - from_s) * ratio;
    for (;;) {
      while (nx != end && nx->s < s_here) {
        a = &*nx;
        s_a = nx->s;
        ++nx;
      }
      if (nx != end || seg->m_data.empty() || s_here <= seg->m_data.back().s) break;
      const MgPathPoint& last = seg->m_data.back();
      const SegmentIter after = seg + 1;
      if (!last.is_breakpoint || after == segments.end() || after->m_data.size() < 2) break;
      from_s += (last.s - to_s) / ratio;
      to_s = after->m_data.front().s;
      ratio *= seg->m_vel_ratio;
      seg = after;
      end = seg->m_data.end();
      a = &seg->m_data.front();
      s_a = a->s;
      nx = seg->m_data.begin() + 1;
      s_here = to_s + (s_k - from_s) * ratio;
    }
    const MgPathPoint& b = nx != end ? *nx : *a;
    // No faster than the velocity bound there, which the state keeps to on its way.
    const double top = std::max(a->path_constraints.sdmax, b.path_constraints.sdmax) / ratio;
    const double sd_k = std::min(c.sd + amax * t, top) * ratio;
    const double w = nx != end && b.s > s_a ? std::min(1.0, (s_here - s_a) / (b.s - s_a)) : 0.0;
    const double band =
        ((1.0 - w) * MaxSddAt(solver, *a, s_a, sd_k) + w * MaxSddAt(solver, b, b.s, sd_k)) / ratio;
    if (d < amax) res = std::min(res, band * scale + d);
    samples.t[samples.n] = t;
    samples.band[samples.n] = band * scale;
    ++samples.n;
  }
  return res;
}

// The highest acceleration a braking curve from `next` (a cycle after the samples' state)
// may rise to and stay under the band taken at the samples: its acceleration rises while its
// jerk turns to zero, then falls at least by ReleaseDrop.
double ReleaseCap(const BandSamples& samples, const TrajectoryPointAcc& next, double T,
                  double jmin, double djmax, double cap) {
  if (!(djmax > 0.0) || !(jmin < 0.0)) return cap;
  djmax *= kTurnShare;
  const double t_rise = std::max(next.jerk, 0.0) / djmax;
  for (int k = 0; k < samples.n; ++k)
    cap = std::min(cap, samples.band[k] + ReleaseDrop(samples.t[k] - T - t_rise, jmin, djmax));
  return cap;
}

// The deceleration bound through the cycle from c: the state lands where the band may be
// narrower than at its start (ahead of a corner by a tenth of it a cycle), so the bound at
// the points the cycle passes and at its end holds as well. Braking, each point's bound is
// the one for the speed the state brakes from (GetMinSddBraking): the velocity bound jumps
// where a blend hands over to the move after it, and with it the point's own bound, and a
// state braking at the band there would be cut back to the narrower bound in one cycle.
double MinSddThroughCycle(const ConstraintSolverNew& solver, const MgPathPoint& P, const TrajectoryPointAcc& c,
                          const SegmentIter& it, PointIter nx, double T) {
  const bool braking = c.sdd < 0.0;
  auto bound = [&](const MgPathPoint& p) {
    return braking ? solver.GetMinSddBraking(p, c.sd) : p.path_constraints.sdd_min_at_rest;
  };
  const double s_end = c.s + T * (c.sd + T * std::max(c.sdd, 0.0) / 2.0);
  const double at_P = bound(P);
  double lo = at_P, s_a = c.s, last = at_P;
  const auto end = it->m_data.end();
  for (; nx != end && nx->s <= s_end; ++nx) {
    last = bound(*nx);
    lo = std::max(lo, last);
    s_a = nx->s;
  }
  if (nx == end || !(nx->s > s_a)) return lo;
  // Between the last point passed (or the state) and the next one, where the cycle ends.
  const double w = (s_end - s_a) / (nx->s - s_a);
  return std::max(lo, (1.0 - w) * last + w * bound(*nx));
}

TrajectoryPointAcc AtRest(double s) {
  TrajectoryPointAcc r;
  r.s = s;
  return r;
}

}  // namespace

OnlinePlannerOTGCNew::OnlinePlannerOTGCNew(ConstraintSolverNew* solver, double cycle_time,
                                           std::vector<unsigned int> joint_counts)
    : m_decel_checker(new otgc::OtgcDecelChecker(solver, cycle_time, joint_counts)),
      m_accel_planner(new otgc::OtgcAccelInternalPlanner(cycle_time, joint_counts)),
      m_docker(new otgc::OtgcInternalDocker(cycle_time, joint_counts)),
      m_solver(solver),
      m_cycle_time(cycle_time),
      m_interp_point(joint_counts),
      m_jerk_ramp_time(JERK_RAMP_TIME),
      m_acc_scale_limit(ACC_SCALE_LIMIT),
      m_jerk_scale_limit(JERK_SCALE_LIMIT),
      m_max_decel_num(static_cast<int>(MAX_DECEL_NUM)),
      m_arc_limit_stop(cycle_time),
      m_candidate_profile(StateListCapacity(cycle_time)),
      m_current_profile(StateListCapacity(cycle_time)),
      m_decel_profile(StateListCapacity(cycle_time)),
      // The endpoint blend adds the present state and the next one to a plan.
      m_blend_profile(StateListCapacity(cycle_time) + 2),
      m_overshoot_profile(StateListCapacity(cycle_time) + 2),
      m_undershoot_profile(StateListCapacity(cycle_time) + 2),
      m_joint_counts(std::move(joint_counts)) {
  m_vel_tracker.m_dt = cycle_time;
  otgc::ReserveMessage(m_error_msg);
  otgc::ReserveMessage(m_decel_msg);
  // The ramps the cycle plans report a failed self-check as report lines, which go where the
  // generator's own go (through the owner's sink, out of the cycle).
  m_decel_checker->InternalPlanner().m_accel_profile.SetLines(&m_decel_checker->m_lines);
  m_docker->m_ramp.SetLines(&m_lines);
}

const char* OnlinePlannerOTGCNew::StateName(int state) {
  switch (state) {
    case Otgc_Stopped: return "Otgc_Stopped";
    case Otgc_Stopping_Endpoint: return "Otgc_Stopping_Endpoint";
    case Otgc_Stopping_Commanded: return "Otgc_Stopping_Commanded";
    case Otgc_Stopping_Error: return "Otgc_Stopping_Error";
    case Otgc_Accel: return "Otgc_Accel";
    case Otgc_Decel: return "Otgc_Decel";
    case Otgc_Cruise: return "Otgc_Cruise";
    default: return "Otgc_No_Such_State";
  }
}

std::string OnlinePlannerOTGCNew::GetOtgcStateString() const { return StateName(m_otgc_state); }

void OnlinePlannerOTGCNew::SetLineSink(otgc::LineSink* sink) {
  m_lines.SetSink(sink);
  m_decel_checker->m_lines.SetSink(sink);
  m_accel_planner->m_lines.SetSink(sink);
  m_arc_limit_stop.m_lines.SetSink(sink);
}

bool OnlinePlannerOTGCNew::SetInternalExpectVelCheck(bool on) {
  m_decel_checker->m_expect_vel_check = on;
  m_decel_checker->InternalPlanner().m_expect_vel_check = on;
  return on;
}

void OnlinePlannerOTGCNew::Reset() {
  m_start_djerk_share = 1.0;
  m_segment_passed = 0;
  m_stop_request = false;
  m_quick_stop_request = false;
  m_error_flag = false;
  m_endpoint_stop = false;
  m_stop_active = false;
  m_decel_profile_active = false;
  for (ProfilePointGenerator* g : {&m_candidate_profile, &m_current_profile, &m_decel_profile,
                                   &m_blend_profile, &m_overshoot_profile,
                                   &m_undershoot_profile})
    g->Rewind();
  m_arc_limit_stop.Reset();
  m_decel_checker->ForgetProvenCurve();  // the owner may replace the queue
  m_otgc_state = Otgc_Stopped;
  m_decel_period_num = 0;
  m_error_msg.clear();
  // A reported failure is over after a reset; a stale code must not be reported again.
  m_alarm_code.clear();
  m_time_compensator.Reset();
}

void OnlinePlannerOTGCNew::ComputePathDmax(SegmentQueue& segments) {
  double L = 0.0, k = 1.0;
  bool endpoint = false;
  for (PathSegmentNew& seg : segments) {
    if (!seg.m_data.empty()) L += k * (seg.m_data.back().s - seg.m_data.front().s);
    k /= seg.m_vel_ratio;
    if (!seg.m_data.empty() && seg.m_data.back().is_endpoint) {
      endpoint = true;
      break;
    }
  }
  const double R = JERK_RAMP_TIME;
  double D = endpoint ? L / (8.0 * R * R * R * R) : kNoEndpointDmax;
  for (PathSegmentNew& seg : segments) {
    seg.m_path_dmax = D;
    D *= seg.m_vel_ratio;
    if (!seg.m_data.empty() && seg.m_data.back().is_endpoint) break;
  }
}

void OnlinePlannerOTGCNew::DisablePathExpectedVelBySdmax(SegmentQueue& segments) {
  m_decel_checker->ForgetProvenCurve();  // the points' expected velocities change
  for (PathSegmentNew& seg : segments) {
    for (MgPathPoint& p : seg.m_data)
      if (p.sd_traj < p.path_constraints.sdmax) p.sd_traj = p.path_constraints.sdmax;
    if (!seg.m_data.empty() && seg.m_data.back().is_endpoint) break;
  }
}

int OnlinePlannerOTGCNew::Plan(SegmentQueue& segments, const TrajectoryPointAcc& cur,
                               TrajectoryPointAcc& next, double time_feedback) {
  const otgc::StepLinesScope lines(&m_lines);  // the path helpers report through the sink too
  // The count is this cycle's, whatever the way out: the owner drops as many segments, and
  // one left from the cycle before would drop the front again (a zero-length front, at rest
  // on its point, also goes: the owner takes it as an endpoint).
  m_segment_passed = 0;
  if (segments.empty()) {
    next = cur;
    return kOtgcNothing;
  }
  PathSegmentNew& F = segments.front();
  if (&F != m_front_seen) {
    // A segment was dropped: the checker's kept curve may have been in it.
    m_decel_checker->ForgetProvenCurve();
    m_front_seen = &F;
  }
  if (F.m_zero_length) {
    next = AtRest(F.m_data.empty() ? cur.s : F.m_data.back().s);
    m_otgc_state = Otgc_Stopped;
    m_endpoint_stop = true;
#ifdef VARNOS_SIX_AXIS
    m_error_flag = false;
#endif
    return kOtgcStopped;
  }
  if (F.m_data.empty() || cur.s > F.m_data.back().s || cur.s < F.m_data.front().s) {
    m_error_flag = true;
    // A definite code so that the owner never reports an empty or stale alarm.
    m_alarm_code = kAlarmOutsideSegment;
    m_error_msg = "The present path state lies outside the front segment of the queue";
#ifdef VARNOS_SIX_AXIS
    m_endpoint_stop = false;
#endif
    return kOtgcNothing;
  }
  if (cur.sd == 0.0) ComputePathDmax(segments);
  m_time_feedback = time_feedback;
  m_internal_info = otgc::OtgcInternalInfo();
  return PlanNormal(segments, cur, next);
}

void OnlinePlannerOTGCNew::PlayProfile(ProfilePointGenerator& profile,
                                       const TrajectoryPointAcc& c, TrajectoryPointAcc& next) {
  if (profile.GetTotalNum() == 0) {
    // No plan to play yet: brake at the cycle's bounds instead of jumping to a zero state.
    otgc::DecelerateByMinJerk(c, m_cycle_min_acc, -std::fabs(m_cycle_max_jerk), m_cycle_time,
                              next);
    next.over_traj = false;
    return;
  }
  profile.GetNextState(next);
}

int OnlinePlannerOTGCNew::Tail(TrajectoryPointAcc& next) {
  m_plan_state.planned_state = next;
  if (std::fabs(next.sd) < kVelZero) {
    next.sd = next.sdd = next.jerk = 0.0;
    m_otgc_state = Otgc_Stopped;
    return kOtgcStopped;
  }
  return kOtgcMoving;
}

int OnlinePlannerOTGCNew::PlanNormal(SegmentQueue& segments, const TrajectoryPointAcc& cur,
                                     TrajectoryPointAcc& next) {
  const double T = m_cycle_time;
  const double R = m_jerk_ramp_time;
  TrajectoryPointAcc c = cur;
  m_decel_msg.clear();
  SegmentIter it = segments.begin();
  MgPathPoint& P = m_interp_point;
  it->GetInterpPoint(cur.s, P);
  PointIter pv, nx;
  otgc::FindPoints(it, cur.s, pv, nx);

  if (m_time_tracking) {
    if (m_time_feedback <= T) m_time_compensator.Reset();
    m_time_compensator.Compute(m_time_feedback, P.desired_t, P.sd_original_traj,
                               m_vel_compensation);
    DisablePathExpectedVelBySdmax(segments);
    auto& tt = m_internal_info.time_track_info;
    tt.desred_time = P.desired_t;
    tt.vel_compensatd = m_vel_compensation;
    tt.time_feedback = m_time_feedback;
    tt.vel_original = P.sd_original_traj;
    tt.time_error = P.desired_t - m_time_feedback;
    tt.integral = m_time_compensator.m_integral;
    tt.position_error = 0.0;
  }

  const double vmax = P.path_constraints.sdmax;
  // The band at the present speed; a cycle that keeps its speed (cruise) reads it, and the
  // band of the points it passes, once.
  const double amax_now = MaxSddAt(*m_solver, P, c.s, c.sd);
  double amax = amax_now * m_acc_scale;
  double band_sd = c.sd, band_here = amax_now;  // the last band at the point itself
  if (amax > 0.0) {
    // The bound holds through the whole cycle: the velocity-squared term of the joints'
    // accelerations grows with the speed the cycle reaches (at most the velocity bound),
    // and the constraint form changes along the path the cycle covers.
    auto band = [&](double sd_end) {
      const bool keeps = sd_end == c.sd;
      const double s_end = c.s + T * sd_end;
      double a = keeps ? amax_now : MaxSddAt(*m_solver, P, c.s, sd_end);
      band_sd = sd_end;
      band_here = a;
      for (PointIter p = nx; p != it->m_data.end() && p->s <= s_end; ++p) {
        const double at_now = MaxSddAt(*m_solver, *p, p->s, c.sd);
        a = std::min({a, at_now, keeps ? at_now : MaxSddAt(*m_solver, *p, p->s, sd_end)});
      }
      return a;
    };
    double sd_end = std::max(c.sd, std::min(c.sd + T * amax, vmax));
    double a = band(sd_end);
    // Slow, near the low velocity bound of a sharp corner, the band at the bound itself may
    // lie below zero: the speed the cycle may reach is then lowered until an acceleration is
    // left, and the cycle kept to that speed. Else a generator at rest there never starts.
    double reach = amax;
    for (int k = 0; k < kBandHalvings && a <= 0.0 && sd_end > c.sd; ++k) {
      sd_end = c.sd + 0.5 * (sd_end - c.sd);
      a = band(sd_end);
      reach = (sd_end - c.sd) / T;
    }
    amax = std::max(0.0, std::min({amax, a * m_acc_scale, reach}));
  }
#ifndef VARNOS_SIX_AXIS
  double amin = P.ext_axis_only ? -amax : m_acc_scale * MinSddThroughCycle(*m_solver, P, c, it, nx, T);
#else
  double amin = m_acc_scale * MinSddThroughCycle(*m_solver, P, c, it, nx, T);
#endif
  if (amax <= 0.0 || amin >= 0.0) {
    if (amin > 0.0) amin = -std::min(std::fabs(c.sdd), 3.0 * c.sd);
    if (amax < 0.0) amax = std::min(std::fabs(c.sdd), 3.0 * c.sd);
  }
  // The deceleration always allowed at this speed widens the band before the working
  // acceleration is clipped to it: a deceleration planned under that floor must not be cut
  // back to the narrower bound in one cycle (a jump of many times the jerk bound).
  amin = std::min(amin, -m_acc_scale_limit * c.sd);
  c.sdd = std::max(std::min(c.sdd, amax), amin);
  // The jerk form at the state, and, braking, the joints' band over the cycle: at the state
  // and at the point ahead, where the path's derivatives have grown by the cycle's end. The
  // band never takes away a zero jerk, and a start (from rest at a turn that nearly goes back
  // on itself) keeps the form alone.
  double band_lo = -ConstraintSolverNew::kNoJerk, band_hi = ConstraintSolverNew::kNoJerk;
  double ahead_lo = band_lo, ahead_hi = band_hi;
  if (c.sdd < 0.0) {
    m_solver->GetJerkRangeInBand(P, c.sd, c.sdd, band_lo, band_hi);
    m_solver->GetJerkRangeInBand(*nx, c.sd, c.sdd, ahead_lo, ahead_hi);
  }
  double form_lo = 0.0, form_hi = 0.0;
  m_solver->GetJerkRange(P, c.sd, c.sdd, form_lo, form_hi);
  const double jmax = std::min(form_hi, std::max(0.0, std::min(band_hi, ahead_hi)));
  double jmin = std::max(form_lo, std::min(0.0, std::max(band_lo, ahead_lo)));
  jmin = std::min(jmin, -m_acc_scale_limit * m_jerk_scale_limit * c.sd);
  const double delta_v = otgc::DjerkSpeed(*nx);
  const double djmax = std::min({std::min(std::fabs(jmin), jmax) / R,
                                 delta_v / (2.0 * R * R * R), it->m_path_dmax});
  m_cycle_min_jerk = jmin;
  m_cycle_djmax = djmax;
  m_cycle_delta_v = delta_v;
  const double djmin = -djmax;
  c.jerk = std::max(std::min(c.jerk, jmax), jmin);
  // The state's acceleration stays under the band where it falls along the path: the band is
  // lowered to what the coming fall leaves once the jerk has turned to follow it.
  BandSamples band_ahead;
  if (amax > 0.0) {
    double ahead = FallingBandAhead(*m_solver, P, segments, it, nx, c, T, amax, m_acc_scale, jmin, djmax,
                                    band_ahead);
    // Before the turn of a corner that nearly goes back on itself, the band may lie below zero
    // at the speed the full acceleration would carry to the turn: a lower acceleration
    // carries less speed there. It is halved until the band it meets leaves it some; else a
    // generator at rest there never starts. The samples kept are those of the acceleration
    // taken.
    for (double lower = amax; ahead <= 0.0 && lower > amax / (1 << kBandHalvings);) {
      lower *= 0.5;
      ahead = std::min(lower, FallingBandAhead(*m_solver, P, segments, it, nx, c, T, lower, m_acc_scale,
                                               jmin, djmax, band_ahead));
    }
    amax = std::max(0.0, std::min(amax, ahead));
  }
  m_cycle_max_acc = amax;
  m_cycle_min_acc = amin;
  m_cycle_max_vel = vmax;
  m_cycle_max_jerk = jmax;

  m_plan_state.last_state = cur;
#ifdef VARNOS_SIX_AXIS
  m_plan_state.des_vel = P.sd_original_traj + m_vel_compensation;
#else
  m_plan_state.des_vel = P.sd_traj;
#endif
  m_plan_state.path_constraints = P.path_constraints;
  PathConstraints& pc = m_plan_state.path_constraints;
  pc.sdmax = vmax;
  pc.sdmin = 0.0;
  pc.sddmax = amax;
  pc.sddmin = amin;
  pc.sdddmax = jmax;
  pc.sdddmin = jmin;
  pc.sddddmax = djmax;
  pc.sddddmin = djmin;
  pc.sdd_min_by_jerk = m_solver->GetMinSddJerk(P, c.sd);
  m_plan_state.max_jerk = jmax;
  std::size_t points = 0;
  for (const PathSegmentNew& seg : segments) points += seg.m_data.size();
  m_plan_state.left_pp_num = static_cast<double>(points);
  m_plan_state.acc_state = kAccStateStart;

  auto& vt = m_internal_info.vel_trgt;
  const double tube = VEL_TUBE_SCALE * djmax * T * T * T / 6.0;
  vt.vmax_tube_up = vmax + tube;
  vt.vmax_tube_low = vmax - tube;
  vt.vexp_tube_up = P.sd_traj + tube;
  vt.vexp_tube_low = P.sd_traj - tube;
  const double ds = nx->s - pv->s;
  if (ds != 0.0) {
    vt.vmax_acc_by_time = (nx->path_constraints.sdmax - pv->path_constraints.sdmax) / ds *
                          (nx->path_constraints.sdmax + pv->path_constraints.sdmax) / 2.0;
    vt.vexp_acc_by_time = (nx->sd_traj - pv->sd_traj) / ds * (nx->sd_traj + pv->sd_traj) / 2.0;
  }
  const double reach = c.sd + T * (c.sdd + T * c.jerk / 2.0);
  vt.reachable_set_vel_up = reach + T * T * T * djmax / 6.0;
  vt.reachable_set_vel_low = reach - T * T * T * djmax / 6.0;

  if (m_otgc_state == Otgc_Stopped) m_otgc_state = Otgc_Accel;
#ifndef VARNOS_SIX_AXIS
  if (m_quick_stop_request) return PlanQsp_ArcLimit(amin, jmin, cur, next);
#else
  if (m_quick_stop_request) return PlanQsp_ArcLimit(segments, amin, jmin, cur, next);
#endif
  if (m_stop_request) m_otgc_state = Otgc_Stopping_Commanded;
  m_plan_state.status = m_otgc_state;

  switch (m_otgc_state) {
    case Otgc_Stopping_Commanded:
      PlayProfile(m_current_profile, c, next);
      m_segment_passed = next.over_traj;
      return Tail(next);
    case Otgc_Accel:
      break;
    case Otgc_Decel:
    case Otgc_Stopping_Endpoint:
    case Otgc_Stopping_Error:
      goto dispatch;
    default:
      return Tail(next);
  }

  {  // State 4: accelerate, cruise or follow the target.
    double v_t = P.sd_traj;
    if (m_time_tracking) {
      v_t = P.sd_original_traj + m_vel_compensation;
      if (v_t < kTrackFloorRatio * P.sd_original_traj)
        v_t = kTrackFloorRatio * P.sd_original_traj;
      else if (v_t > m_track_vel_ratio * vmax)
        v_t = m_track_vel_ratio * vmax;
    }
    SegmentIter start_it = it;
    PointIter start_pv = pv, start_nx = nx;
    // The last check saw an endpoint ahead: the robot is to come to rest there.
    const bool keep_moving = !m_endpoint_stop && m_decel_result != otgc::kDecelEndpoint;
    TrajectoryPointAcc probe;
    if (m_current_profile.ReachEnd(m_current_profile.GetTotalNum())) {
      probe = c;  // no present plan: the probe must not be used
      probe.over_traj = true;
    } else {
      m_current_profile.GetNextStateWithoutCounting(probe);
    }
    PathConstraints K;
    K.sdmax = vmax;
    K.sdmin = 0.0;
    K.sddmax = amax;
    K.sddmin = amin;
    K.sdddmax = jmax;
    K.sdddmin = jmin;
    K.sddddmax = djmax * m_start_djerk_share;
    K.sddddmin = -K.sddddmax;
    if (m_time_tracking) {
      m_vel_tracker.m_max_acc = amax;
      m_vel_tracker.m_min_acc = amin;
      m_vel_tracker.m_max_jerk = jmax;
      m_vel_tracker.m_min_jerk = jmin;
      m_vel_tracker.Compute(c, v_t, next);
      next.over_traj = false;
      if (next.sd < 0.0) {
        next.sd = otgc::kMinMovingVel;
        next.sdd = next.jerk = 0.0;
        next.s = c.s + (c.sd + otgc::kMinMovingVel) * T / 2.0;
      }
    } else {
      // A start that keeps a lower djerk rises on the acceleration planner alone: docking
      // lets the jerk jump by more than its djerk allows.
      const bool docked = m_start_djerk_share >= 1.0 &&
                          m_docker->Plan(segments, it, pv, nx, c, probe, K, v_t, next);
      auto& di = m_internal_info.docking_info;
      di.v_up = m_docker->m_v_up;
      di.v_low = m_docker->m_v_low;
      di.result = m_docker->m_result;
      di.iteration_num = m_docker->m_iteration_num;
      di.res_dv = m_docker->m_res_dv;
      di.called = m_docker->m_called;
      di.docking_type = m_docker->m_docking_type;
      di.tracing_type = m_docker->m_tracing_type;
      m_plan_state.acc_state = kAccStateDocked;
      if (!docked) {
        m_accel_planner->m_keep_moving = keep_moving;
        m_accel_planner->Plan(segments, it, pv, nx, c, probe, K, v_t, next);
        auto& ai = m_internal_info.acc_up_info;
        ai.result = m_accel_planner->m_bisect_num;
        ai.iteration_num = m_accel_planner->m_outcome;
        ai.res_dv = m_accel_planner->m_res_dv;
        ai.called = m_accel_planner->m_called;
        ai.jmax_reach_vzero = m_accel_planner->m_jmax_reach_vzero;
        ai.v_azero = m_accel_planner->m_v_azero;
        m_plan_state.acc_state = kAccStateAccel;
      }
    }

    const bool start_retry =
        !m_time_tracking && !m_decel_profile_active &&
        (m_plan_state.acc_state == kAccStateAccel || m_plan_state.acc_state == kAccStateDocked) &&
        c.sd <= kStandVel && !it->m_data.empty() && next.s < it->m_data.back().s &&
        it == start_it;
    if (m_decel_profile_active) {
      PlayProfile(m_decel_profile, c, next);
      m_segment_passed = next.over_traj;
      if (m_segment_passed) m_decel_checker->ForgetProvenCurve();
      for (int k = 0; k < m_segment_passed && it + 1 != segments.end(); ++k) ++it;
      m_plan_state.acc_state = kAccStateDecelProfile;
    } else if (!it->m_data.empty() && next.s >= it->m_data.back().s) {
      m_plan_state.acc_state = kAccStateSegmentEnd;
      const MgPathPoint& last = it->m_data.back();
      const bool can_cross =
          last.is_breakpoint && it + 1 != segments.end() && !(it + 1)->m_data.empty();
      if (!can_cross) {
        // No breakpoint (or nothing queued behind it yet): hold at the segment end.
        next = AtRest(last.s);
        m_otgc_state = Otgc_Stopped;
        return kOtgcStopped;
      }
      // Handed over, and on over every short segment that the state passes whole.
      int passed = 0;
      for (;;) {
        otgc::HandleBreakpoint(it, c, next);
        ++it;
        ++passed;
        if (next.s <= it->m_data.back().s) break;
        const MgPathPoint& end = it->m_data.back();
        if (!end.is_breakpoint || it->m_data.size() < 2 || it + 1 == segments.end() ||
            (it + 1)->m_data.empty())
          break;
      }
      next.over_traj = 0;
      m_segment_passed = passed;
      m_decel_checker->ForgetProvenCurve();  // the owner drops the segment the curve was in
      const MgPathPoint& reached = it->m_data.back();
      if (next.s > reached.s && m_path_growing && it + 1 == segments.end() && !reached.is_endpoint) {
        // Beyond the points of the trajectory handed over to, which are still coming (a start
        // from where the generator waited for them): wait at the last of them.
        next = AtRest(reached.s);
        m_otgc_state = Otgc_Stopped;
        m_plan_state.planned_state = next;
        return kOtgcStopped;
      }
      if (next.s > reached.s) {
        m_alarm_code = kAlarmTooShortNext;
        m_error_msg = "  THE TRAJECTORY IS TOO SHORT! OTGC is just over two trajectory in one step!";
        m_otgc_state = Otgc_Stopping_Error;
        m_decel_profile_active = false;
#ifndef VARNOS_SIX_AXIS
        goto dispatch;
#else
        // The six-axis generator logs and goes on with this cycle's deceleration check.
        LogFailure("****50078_2*************************************", "50078_2", true, cur,
                   next, segments, it);
#endif
      }
    }
    if (std::fabs(next.sd) < kVelZero) {
      next.sd = next.sdd = next.jerk = 0.0;
      m_otgc_state = Otgc_Stopped;
      return kOtgcStopped;
    }
    m_decel_checker->m_path_growing = m_path_growing;
    {
      // The acceleration bound of the curve the check proves: the band at the speed the
      // acceleration reaches while it is given up (at most the velocity bound), where the
      // velocity-squared term of the joints' accelerations has grown. A proven curve that
      // becomes the plan must not ride above the band the acceleration planner keeps to.
      const double release = amax > 0.0 && jmin < 0.0 ? amax * amax / (2.0 * -jmin) : 0.0;
      const double sd_top = std::max(c.sd, std::min(vmax, c.sd + T * amax + release));
      double acc_max = amax;
      if (amax > 0.0) {
        const double band_top = sd_top == band_sd ? band_here
                                : sd_top == c.sd  ? amax_now
                                                  : MaxSddAt(*m_solver, P, c.s, sd_top);
        acc_max = std::max(0.0, std::min(amax, band_top * m_acc_scale));
        acc_max = std::max(0.0, ReleaseCap(band_ahead, next, T, jmin, djmax, acc_max));
      }
      m_decel_checker->m_acc_max = acc_max;
    }
    int r = m_decel_checker->PlanDecel(segments, it, next, m_candidate_profile, m_decel_profile);
    // From rest, the first cycle of a start can already carry the state past a low bound just
    // ahead (the turn of a corner that nearly goes back on itself): the braking from the state
    // it reaches overshoots the bound, and the same start would be refused every cycle. The
    // start is planned again with half the djerk, each time, before the generator stands (a
    // refused dock from rest too), and the start keeps the djerk it was proven with until its
    // acceleration is given up: with the full djerk its next cycles would again carry the
    // state past what braking to the bound allows.
    double share = m_start_djerk_share;
    if (start_retry) m_accel_planner->m_keep_moving = keep_moving;
    for (int k = 0; start_retry && k < kStartRetries &&
                    (r == otgc::kDecelOverSdmax || r == otgc::kDecelOverExpected);
         ++k) {
      share *= 0.5;
      K.sddddmax *= 0.5;
      K.sddddmin *= 0.5;
      it = start_it;
      pv = start_pv;
      nx = start_nx;
      m_accel_planner->Plan(segments, it, pv, nx, c, probe, K, v_t, next);
      m_plan_state.acc_state = kAccStateAccel;
      if (it != start_it || next.s >= it->m_data.back().s || std::fabs(next.sd) < kVelZero) break;
      r = m_decel_checker->PlanDecel(segments, it, next, m_candidate_profile, m_decel_profile);
    }
    if (r == otgc::kDecelSafe) {
      // The start's rise is over once it docks or gives its acceleration up.
      if (m_plan_state.acc_state == kAccStateDocked || (c.sdd > 0.0 && next.sdd <= 0.0))
        share = 1.0;
      m_start_djerk_share = std::max(share, kMinStartDjerkShare);
    }
    m_decel_result = r;
    m_plan_state.decel_res = r;
    auto& pi = m_internal_info.probing_info;
    const otgc::OtgcDecelInternalPlanner& ip = m_decel_checker->InternalPlanner();
    pi.probe_length = ip.m_probe_length;
    pi.has_v_to_vmax = ip.m_probe_has_v_to_vmax;
    pi.probe_vel_diff = ip.m_probe_vel_diff;
    pi.probe_final_state = ip.m_probe_final_state;
    m_decel_period_num = m_decel_checker->m_decel_period_num;
    m_plan_state.decel_period_num = m_decel_checker->m_decel_period_num;
    m_plan_state.decel_pp_num = m_decel_checker->m_decel_pathpoint_num;
    if (r == otgc::kDecelSafe) {
      // The proven curve becomes the present plan; the list it leaves is refilled by the
      // next check before anything reads it.
      m_current_profile.Swap(m_candidate_profile);
      m_current_profile.m_read_index = 0;
      m_decel_profile_active = m_decel_checker->m_has_v_to_vmax;
      m_decel_msg = m_decel_checker->m_error_msg;
      return kOtgcMoving;
    }
    m_decel_profile_active = false;
    switch (r) {
      case otgc::kDecelNoPath:
      case otgc::kDecelOutside:
        m_otgc_state = Otgc_Stopping_Error;
        if (r == otgc::kDecelNoPath) {
          m_alarm_code = kAlarmNotEnoughPath;
          LogFailure("*****50085_xx5*************************************", "50085_5", true, cur,
                     next, segments, it);
          if (m_decel_checker->m_error_code == kAlarmTooShortNext) {
            m_alarm_code = kAlarmTooShortNext;
            LogFailure("*****50078_3*************************************", "50078_3", true,
                       cur, next, segments, it);
          }
        } else {
          m_alarm_code = kAlarmOutsideSegment;
          LogFailure("*****50084*************************************", nullptr, false, cur,
                     next, segments, it);
        }
        m_error_msg = m_decel_checker->m_error_msg;
        break;
      case otgc::kDecelEndpoint:
        m_otgc_state = Otgc_Stopping_Endpoint;
        break;
      case otgc::kDecelPathAhead:
        // The points ahead are not there yet. At rest the generator stands and tries again
        // next cycle; moving, it brakes on its last proven plan, one state at a time, and
        // tries again every cycle. Standing, it stays on the segment it stood on: a start
        // at the end of a segment has handed the state over to the next one, and the owner
        // would drop the segment stood on and take the place on it for one on the next.
        if (cur.sd <= kStandVel) {
          next = AtRest(cur.s);
          m_segment_passed = 0;
          m_otgc_state = Otgc_Stopped;
          m_plan_state.planned_state = next;
          return kOtgcStopped;
        }
        m_otgc_state = Otgc_Decel;
        m_decel_period_num = 2;
        m_plan_state.acc_state = kAccStateSwitchDecel;
        break;
      case otgc::kDecelOverSdmax:
      case otgc::kDecelOverExpected:
        m_otgc_state = Otgc_Decel;
        m_plan_state.acc_state = kAccStateSwitchDecel;
        break;
      default:
        return Tail(next);
    }
  }

dispatch:
  switch (m_otgc_state) {
    case Otgc_Decel: {
      m_plan_state.status = Otgc_Decel;
#ifdef VARNOS_SIX_AXIS
      // The owner raises its own alarm and stops; not while braking for points still to come,
      // where the last state of the plan (at rest) is held.
      if (m_current_profile.ReachEnd(m_current_profile.GetTotalNum()) &&
          m_decel_result != otgc::kDecelPathAhead)
        return kOtgcProfileExhausted;
#endif
      PlayProfile(m_current_profile, c, next);
      m_segment_passed = next.over_traj;
      m_plan_state.planned_state = next;
      const int n = std::min(m_decel_period_num / 2, m_max_decel_num);
      if (m_current_profile.ReachEnd(n)) {
        m_plan_state.acc_state = kAccStateDecelPlayed;
        if (next.sd <= kVelZero) next.sd = otgc::kMinMovingVel;
        m_otgc_state = Otgc_Accel;
        return kOtgcMoving;
      }
      if (std::fabs(next.sd) < kVelZero) {
        next.sd = next.sdd = next.jerk = 0.0;
        m_otgc_state = Otgc_Stopped;
        return kOtgcStopped;
      }
      return kOtgcMoving;
    }
    case Otgc_Stopping_Endpoint: {
      m_plan_state.status = Otgc_Stopping_Endpoint;
      PathSegmentNew& F = segments.front();
      if (!F.m_data.empty() && F.m_data.back().is_endpoint) {
        if (c.sdd > kStillAccelerating && !m_endpoint_stop) {
          PlayProfile(m_current_profile, c, next);
          m_segment_passed = next.over_traj;
          m_plan_state.planned_state = next;
          m_otgc_state = Otgc_Accel;
          return kOtgcMoving;
        }
        m_endpoint_stop = true;
#ifdef VARNOS_SIX_AXIS
        m_error_flag = false;
#endif
        if (m_current_profile.GetTotalNum() < kMinUndershootStates ||
            m_candidate_profile.GetTotalNum() < kMinOvershootStates)
          return PlanStoppingS(segments, c, next);
        if (!m_stop_active) {
          m_stop_active = true;
          if (BlendEndpointProfiles(c, next, F.m_data.back().s) != 0) {
            // The blend failed: stop on the present plan as an error stop, this cycle on.
            m_stop_active = false;
            m_otgc_state = Otgc_Stopping_Error;
            m_plan_state.status = Otgc_Stopping_Error;
            PlayProfile(m_current_profile, c, next);
            m_segment_passed = next.over_traj;
            m_plan_state.planned_state = next;
            return kOtgcMoving;
          }
          m_stop_duration = (m_blend_profile.GetTotalNum() - 1) * T;
          m_blend_counter = 0;
        }
        return PlayBlendedStop(c, next);
      }
      PlayProfile(m_current_profile, c, next);
      m_segment_passed = next.over_traj;
      m_plan_state.planned_state = next;
      m_otgc_state = Otgc_Accel;
      return kOtgcMoving;
    }
    case Otgc_Stopping_Error: {
      m_plan_state.status = Otgc_Stopping_Error;
      PlayProfile(m_current_profile, c, next);
      m_segment_passed = next.over_traj;
      m_plan_state.planned_state = next;
      if (std::fabs(next.sd) >= kVelZero) {
        m_error_flag = true;
#ifdef VARNOS_SIX_AXIS
        m_endpoint_stop = false;
#endif
        return kOtgcNothing;
      }
      next.sd = next.sdd = next.jerk = 0.0;
      m_otgc_state = Otgc_Stopped;
#ifdef VARNOS_SIX_AXIS
      {
        // An error stop that rests on the trajectory's end counts as a normal stop.
        const PathSegmentNew& F = segments.front();
        double end_s = F.m_data.empty() ? next.s : F.m_data.back().s;
        if (F.m_trajectory) end_s = F.m_trajectory->GetEndS();
        if (std::fabs(next.s - end_s) <= kVelZero) {
          m_error_flag = false;
          m_endpoint_stop = true;
        } else {
          m_lines.Line(otgc::LineSink::kError) << "50032,未停止到路径终点";
          m_lines.Line(otgc::LineSink::kError) << "next_state.s=" << next.s;
          m_lines.Line(otgc::LineSink::kError) << "EndS=" << end_s;
          m_alarm_code = kAlarmStoppedOffEnd;
        }
      }
#endif
      return kOtgcStopped;
    }
    default:
      return Tail(next);
  }
}

void OnlinePlannerOTGCNew::LogFailure(const char* banner, const char* marker, bool dump,
                                      const TrajectoryPointAcc& cur,
                                      const TrajectoryPointAcc& next,
                                      const SegmentQueue& segments, const SegmentIter& it) {
#ifdef VARNOS_SIX_AXIS
  m_lines.Line(otgc::LineSink::kError) << banner;
  if (marker) m_lines.Line(otgc::LineSink::kError) << marker;
  if (!dump) return;
  const double end_s = it->m_data.empty() ? 0.0 : it->m_data.back().s;
  m_lines.Line(otgc::LineSink::kError) << "In Otgc Planner -- Otgc_Accel after handling, next_state.s  = "
                          << next.s << ", this_path_it->GetEndS() = " << end_s;
  m_lines.Line(otgc::LineSink::kError) << "m_state=" << m_otgc_state;
  m_lines.Line(otgc::LineSink::kError) << "m_decel_pathpoint_num=" << m_decel_checker->m_decel_pathpoint_num;
  m_lines.Line(otgc::LineSink::kError) << "m_stop_pathpoint_num_before_end=" << 0;
  m_lines.Line(otgc::LineSink::kError) << "m_just_over_a_traj=" << m_segment_passed;
  m_lines.Line(otgc::LineSink::kError) << "m_commanded_stop=" << m_stop_request;
  m_lines.Line(otgc::LineSink::kError) << "m_must_error_stop=" << m_error_flag;
  m_lines.Line(otgc::LineSink::kError) << "m_must_normal_stop=" << m_endpoint_stop;
  m_lines.Line(otgc::LineSink::kError) << "m_des_vel=" << m_plan_state.des_vel;
  m_lines.Line(otgc::LineSink::kError) << "m_max_vel=" << m_cycle_max_vel;
  m_lines.Line(otgc::LineSink::kError) << "m_max_acc=" << m_cycle_max_acc;
  m_lines.Line(otgc::LineSink::kError) << "m_min_acc=" << m_cycle_min_acc;
  m_lines.Line(otgc::LineSink::kError) << "m_max_jerk=" << m_cycle_max_jerk;
  m_lines.Line(otgc::LineSink::kError) << "m_acc_ramp_time=" << m_acc_ramp_time;
  m_lines.Line(otgc::LineSink::kError) << "m_jerk_ramp_time=" << m_jerk_ramp_time;
  m_lines.Line(otgc::LineSink::kError) << "m_planned_stopping=" << m_stop_active;
  m_lines.Line(otgc::LineSink::kError) << "m_stopping_acc=" << m_stop_decel;
  m_lines.Line(otgc::LineSink::kError) << "m_stopping_duration=" << m_stop_duration;
  m_lines.Line(otgc::LineSink::kError) << "m_stopping_step=" << m_stop_cycle;
  m_lines.Line(otgc::LineSink::kError) << "m_s_stopping=" << m_stop_on_profile;
  m_lines.Line(otgc::LineSink::kError) << "m_has_v_to_vmax=" << m_decel_profile_active;
  m_lines.Line(otgc::LineSink::kError) << "m_decel_num=" << m_decel_period_num;
  m_lines.Line(otgc::LineSink::kError) << "m_max_decel_num=" << m_max_decel_num;
  m_lines.Line(otgc::LineSink::kError) << "m_decel_res=" << m_decel_result;
  m_lines.Line(otgc::LineSink::kError) << "m_expected_vel=" << m_interp_point.sd_traj;
  m_lines.Line(otgc::LineSink::kError) << "m_jerk_override=" << 1.0;
  m_lines.Line(otgc::LineSink::kError) << "m_acc_override=" << m_acc_scale;
  m_lines.Line(otgc::LineSink::kError) << "m_acc_scale_limit=" << m_acc_scale_limit;
  m_lines.Line(otgc::LineSink::kError) << "m_time_tracking_enable=" << m_time_tracking;
  m_lines.Line(otgc::LineSink::kError) << "m_exp_vel_compensated=" << m_vel_compensation;
  m_lines.Line(otgc::LineSink::kError) << "m_time_now=" << m_time_feedback;
  m_lines.Line(otgc::LineSink::kError) << "m_tracking_vel_safety_sdmax=" << m_track_vel_ratio;
  m_lines.Line(otgc::LineSink::kError) << "  start_state.s=" << cur.s << "  start_state.sd=" << cur.sd
                          << "  start_state.sdd=" << cur.sdd << "  start_state.jerk=" << cur.jerk
                          << "  start_state.just_move_over_a_traj=" << cur.over_traj;
  m_lines.Line(otgc::LineSink::kError) << "  next_state.s=" << next.s << "  next_state.sd=" << next.sd
                          << "  next_state.sdd=" << next.sdd << "  next_state.jerk=" << next.jerk
                          << "  next_state.just_move_over_a_traj=" << next.over_traj;
  m_lines.Line(otgc::LineSink::kError) << "amax=" << m_cycle_max_acc << "  amin=" << m_cycle_min_acc;
  m_lines.Line(otgc::LineSink::kError) << " jmax=" << m_cycle_max_jerk << "  jmin=" << m_cycle_min_jerk;
  m_lines.Line(otgc::LineSink::kError) << " dmax=" << m_cycle_djmax << "  dmin=" << -m_cycle_djmax;
  m_lines.Line(otgc::LineSink::kError) << "delta_v=" << m_cycle_delta_v;
  const double R = m_jerk_ramp_time;
  m_lines.Line(otgc::LineSink::kError) << "dmax_by_period=" << m_cycle_delta_v / (2.0 * R * R * R);
  m_lines.Line(otgc::LineSink::kError) << "m_jerk_ramp_time=" << R;
  m_lines.Line(otgc::LineSink::kError) << "this_path_it-sampled_path.begin()=  " << (it - segments.begin());
  m_lines.Line(otgc::LineSink::kError) << "--------------------------------------";
#else
  (void)banner;
  (void)marker;
  (void)dump;
  (void)cur;
  (void)next;
  (void)segments;
  (void)it;
#endif
}

}  // namespace Planning
