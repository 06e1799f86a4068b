// Endpoint and stop planning of the online trajectory generator: the blended endpoint
// stop, the S-curve (or constant-deceleration) endpoint stop, the arc-limited quick stop.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "planning/online_planner_otgc.h"

namespace Planning {

namespace {

constexpr double kVelZero = 1e-10;
constexpr double kStopScale = 5.0;
constexpr int kStopStarts = 20;
constexpr double kStopEndTol = 1e-5;  // the S-curve stop must end this close to s_end
constexpr double kBlendEndTol = 1e-9;  // relative; the blended stop ends on the endpoint

// Numbers the quick-stop debug lines across the process; never reset.
std::atomic<long> g_quick_stop_lines{0};

#ifdef VARNOS_SIX_AXIS
TrajectoryPointAcc AtRestHere(const TrajectoryPointAcc& c) {
  TrajectoryPointAcc r;
  r.s = c.s;
  return r;
}
#endif

TrajectoryPointAcc Mix(const TrajectoryPointAcc& a, const TrajectoryPointAcc& b, double B) {
  TrajectoryPointAcc r;
  r.s = (1.0 - B) * a.s + B * b.s;
  r.sd = (1.0 - B) * a.sd + B * b.sd;
  r.sdd = (1.0 - B) * a.sdd + B * b.sdd;
  r.jerk = (1.0 - B) * a.jerk + B * b.jerk;
  r.over_traj = false;
  return r;
}

// The rest state a stop list ends in, for the list that ends first.
TrajectoryPointAcc RestOf(const TrajectoryPointAcc& last) {
  TrajectoryPointAcc r;
  r.s = last.s;
  return r;
}

}  // namespace

// The endpoint stop blends, cycle by cycle, the stop of the present plan (it comes to rest
// short of the endpoint) with the checker's newest plan (which passes it), weighted so that
// the blend comes to rest on the endpoint. Both are jerk-limited state sequences one cycle
// apart, and a state's one-cycle integration is linear in its values, so the blend of
// states at the same time is a consistent sequence whose acceleration and jerk lie between
// those of the two plans; the list that ends first is continued by its rest state.
int OnlinePlannerOTGCNew::BlendEndpointProfiles(const TrajectoryPointAcc& c,
                                                const TrajectoryPointAcc& next,
                                                const double& s_end) {
  m_blend_profile.Rewind();
  m_overshoot_profile.Rewind();
  m_undershoot_profile.Rewind();
  m_overshoot_profile.AddPoint(c);
  m_overshoot_profile.AddPoint(next);
  m_overshoot_profile.AddPart(m_candidate_profile);
  m_undershoot_profile.AddPoint(c);
  m_undershoot_profile.AddPart(m_current_profile);
  const int nu = m_undershoot_profile.GetTotalNum();
  const int no = m_overshoot_profile.GetTotalNum();
  if (nu < 3) return -1;
  const TrajectoryPointAcc& last_u = m_undershoot_profile.Last();
  const TrajectoryPointAcc& last_o = m_overshoot_profile.Last();
  const double e_u = last_u.s, e_o = last_o.s;
  double B = 0.0;
  if (e_o != e_u) B = std::max(0.0, std::min(1.0, (s_end - e_u) / (e_o - e_u)));
  const int n = std::max(nu, no);
  if (n > m_blend_profile.GetCapacity()) {
    // The stop would not fit the list: refuse rather than play a truncated stop.
    m_lines.Line(otgc::LineSink::kError) << "m_endpoint_profile.GetTotalNum() >= MAX_DECEL_SEARCH_NUM";
    return -4;
  }
  const TrajectoryPointAcc rest_u = RestOf(last_u), rest_o = RestOf(last_o);
  for (int i = 0; i < n; ++i) {
    const TrajectoryPointAcc& u = i < nu ? m_undershoot_profile.At(i) : rest_u;
    const TrajectoryPointAcc& o = i < no ? m_overshoot_profile.At(i) : rest_o;
    m_blend_profile.AddPoint(i == 0 ? c : Mix(u, o, B));
  }
  m_blend_end = s_end;
  TrajectoryPointAcc skip;
  m_blend_profile.GetNextState(skip);  // its first state is c itself
  return 0;
}

int OnlinePlannerOTGCNew::PlayBlendedStop(const TrajectoryPointAcc&, TrajectoryPointAcc& next) {
  m_stop_cycle = m_blend_counter + 1;
  ++m_blend_counter;
  const bool exhausted = m_blend_profile.ReachEnd(m_blend_profile.GetTotalNum());
  m_blend_profile.GetNextState(next);
  if (std::fabs(next.sd) < kVelZero || exhausted) {
    // At rest: on the endpoint itself when the blend ends there up to rounding.
    if (std::fabs(next.s - m_blend_end) <= kBlendEndTol * (1.0 + std::fabs(m_blend_end)))
      next.s = m_blend_end;
    next.sd = next.sdd = next.jerk = 0.0;
    m_otgc_state = Otgc_Stopped;
    m_stop_duration = 0.0;
    m_stop_active = false;
    m_stop_cycle = 0.0;
    return kOtgcStopped;
  }
  return kOtgcMoving;
}

int OnlinePlannerOTGCNew::PlanStoppingBlend(SegmentIter it, const TrajectoryPointAcc& c,
                                            TrajectoryPointAcc& next) {
  if (!m_stop_active) {
    m_stop_active = true;
    if (it->m_data.empty() || BlendEndpointProfiles(c, next, it->m_data.back().s) != 0) {
      m_stop_active = false;
      return 1;
    }
    m_stop_duration = (m_blend_profile.GetTotalNum() - 1) * m_cycle_time;
    m_blend_counter = 0;
  }
  return PlayBlendedStop(c, next);
}

int OnlinePlannerOTGCNew::PlanStoppingS(SegmentQueue& segments, const TrajectoryPointAcc& c,
                                        TrajectoryPointAcc& next) {
  const double T = m_cycle_time;
  const PathSegmentNew& F = segments.front();
  const double s_end = F.m_data.back().s;
  if (!m_stop_active) {
    m_stop_active = true;
#ifdef VARNOS_SIX_AXIS
    const bool done = std::fabs(c.sd) < kVelZero && std::fabs(s_end - c.s) < kVelZero;
#else
    const bool done = std::fabs(c.sd) < kVelZero || std::fabs(s_end - c.s) < kVelZero;
#endif
    if (done) {
      // Already there: report rest on the present path length (never leave next unset).
      next = c;
      next.sd = next.sdd = next.jerk = 0.0;
      next.over_traj = false;
      m_otgc_state = Otgc_Stopped;
      m_stop_active = false;
      return kOtgcStopped;
    }
    m_s_stop.Init(m_cycle_min_acc, m_cycle_max_jerk);
    const int r = m_s_stop.Plan(c.s, c.sd, c.sdd, s_end, 0.0, 0.0, kStopScale, kStopStarts);
    if (r == ProfileSStop::kPlanned && std::fabs(m_s_stop.GetEndPos() - s_end) < kStopEndTol) {
      m_stop_duration = m_s_stop.GetDuration();
      m_stop_on_profile = true;
    } else {
      m_stop_on_profile = false;
      m_stop_decel = -c.sd * c.sd / (2.0 * (s_end - c.s));
      m_stop_duration = m_stop_decel != 0.0 ? -c.sd / m_stop_decel : 0.0;
#ifdef VARNOS_SIX_AXIS
      if (!(std::isfinite(m_stop_decel) && m_stop_decel < 0.0)) {
        // No deceleration reaches the end from here (at rest short of it, or no path left
        // to brake on): the stop ends where the state is instead of jumping onto the end.
        next = AtRestHere(c);
        m_otgc_state = Otgc_Stopped;
        m_stop_active = false;
        m_stop_duration = m_stop_cycle = 0.0;
        return kOtgcStopped;
      }
#endif
    }
  }
  m_stop_cycle += 1.0;
  const double k = m_stop_cycle;
  if (m_stop_on_profile) {
    m_s_stop.GetState(std::min(k * T, m_stop_duration), next.s, next.sd, next.sdd, next.jerk);
  } else {
    next.sdd = m_stop_decel;
    next.sd = c.sd + m_stop_decel * T;
    next.s = c.s + T * (next.sd + c.sd) / 2.0;
  }
  next.over_traj = false;
  if (m_stop_duration < k * T) {
    next.s = s_end;
    next.sd = 0.0;
#ifdef VARNOS_SIX_AXIS
    next.sdd = next.jerk = 0.0;  // at rest
#endif
    m_stop_active = false;
    m_stop_duration = m_stop_cycle = 0.0;
    m_otgc_state = Otgc_Stopped;
#ifndef VARNOS_SIX_AXIS
    m_endpoint_stop = false;
#endif
    return kOtgcStopped;
  }
  if (next.s <= s_end) return kOtgcMoving;
  next.s = s_end;
  next.sd = 0.0;
#ifdef VARNOS_SIX_AXIS
  next.sdd = next.jerk = 0.0;
#endif
  m_stop_active = false;
  m_stop_duration = m_stop_cycle = 0.0;
  m_otgc_state = Otgc_Stopped;
  return kOtgcStopped;
}

#ifdef VARNOS_SIX_AXIS
int OnlinePlannerOTGCNew::PlanQsp_ArcLimit(const SegmentQueue& segments, const double& amin,
                                           const double& jmin, const TrajectoryPointAcc& cur,
                                           TrajectoryPointAcc& next) {
  const double T = m_cycle_time;
  int step = 1;
  if (m_arc_limit_stop.IsInitialised()) {
    step = m_quick_stop_para.step + 1;
  } else if (!m_arc_limit_stop.Init(cur, amin, jmin, m_quick_stop_para.arc_limit, segments)) {
    // No room left on the path: the stop is immediate.
    next = AtRestHere(cur);
    m_otgc_state = Otgc_Stopped;
    return kOtgcStopped;
  }
  m_quick_stop_para.step = step;
  m_arc_limit_stop.GetState(cur, next, step * T);
  m_segment_passed = 0;
  if (next.sd >= kVelZero) return kOtgcMoving;
  if (next.sd < 0.0) next.s = cur.s + cur.sd * 0.5 * T;
  next.sd = next.sdd = next.jerk = 0.0;
  m_otgc_state = Otgc_Stopped;
  return kOtgcStopped;
}
#else
int OnlinePlannerOTGCNew::PlanQsp_ArcLimit(const double& amin, const double& jmin,
                                           const TrajectoryPointAcc& cur,
                                           TrajectoryPointAcc& next) {
  const double T = m_cycle_time;
  m_lines.Line(otgc::LineSink::kStdout) << "";
  m_lines.Line(otgc::LineSink::kStdout) << "init_state=" << cur << " min_acc=" << amin
                                        << " min_jerk=" << jmin
                                        << " arc_limit=" << m_quick_stop_para.arc_limit;
  if (!m_arc_limit_stop.IsInitialised()) {
    m_arc_limit_stop.Init(cur, amin, jmin, m_quick_stop_para.arc_limit);
    m_quick_stop_para.step = 1;
  } else {
    m_quick_stop_para.step += 1;
  }
  m_lines.Line(otgc::LineSink::kStdout) << "m_quick_stop_para.step=" << m_quick_stop_para.step;
  const double t = m_quick_stop_para.step * T;
  m_arc_limit_stop.GetState(cur, next, t);
  m_segment_passed = 0;
  const long n = ++g_quick_stop_lines;
  m_lines.Line(otgc::LineSink::kStdout) << "in_num=" << n << " OTGC,next_state=" << next
                                        << " step=" << m_quick_stop_para.step << " t=" << t;
  if (next.sd < kVelZero) {
    if (next.sd < 0.0) next.s = cur.s + cur.sd * T / 2.0;
    next.sd = next.sdd = next.jerk = 0.0;
    m_otgc_state = Otgc_Stopped;
    return kOtgcStopped;
  }
  return kOtgcMoving;
}

#endif

int OnlinePlannerOTGCNew::PlanStoppingT(SegmentQueue& segments, const TrajectoryPointAcc& c,
                                        TrajectoryPointAcc& next) {
  const double T = m_cycle_time;
  if (segments.empty() || segments.front().m_data.empty()) {
    next = c;
    next.sd = next.sdd = next.jerk = 0.0;
    m_otgc_state = Otgc_Stopped;
    return kOtgcStopped;
  }
  const double s_end = segments.front().m_data.back().s;
  const int r = m_t_stop.Plan(c, s_end);
  m_stop_duration = m_t_stop.GetDuration();
  m_t_stop.GetState(m_stop_cycle * T, next);
  m_stop_cycle += 1.0;
  if (r < 0 || m_stop_cycle * T > m_stop_duration || next.s > s_end ||
      std::fabs(c.sd) < kVelZero) {
    next = TrajectoryPointAcc();
    next.s = s_end;
    m_stop_active = false;
    m_stop_duration = 0.0;
    m_t_stop.ClearPlanned();
    m_stop_cycle = 0.0;
    m_otgc_state = Otgc_Stopped;
    return kOtgcStopped;
  }
  return kOtgcMoving;
}

bool OnlinePlannerOTGCNew::VelocityDockable(const TrajectoryPointAcc& state, double v,
                                            double jerk, double amax, double amin) const {
  const double T = m_cycle_time;
  const double hi = state.sd + T * (state.sdd + std::min(state.sdd + T * jerk, amax)) / 2.0;
  const double lo = state.sd + T * (state.sdd + std::max(amin, state.sdd - T * jerk)) / 2.0;
  return hi > v && v > lo;
}

}  // namespace Planning
