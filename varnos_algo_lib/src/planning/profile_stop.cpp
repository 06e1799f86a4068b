/*
 * Plans how the path length s comes to rest or changes speed, and samples the result. The S-curve
 * stop turns a trial jerk into phase durations, lets hybrd1 search for the jerk whose end position
 * meets the target, and stores the state at the phase borders for sampling. The ramp is solved as
 * a mirrored stop. The arc-limited stop picks a mode once and then advances the caller's state one
 * cycle per call, so those calls must follow each other in time.
 */
#include "planning/profile_stop.h"

#include <cminpack-1/cminpack.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Planning {

namespace {

constexpr double kSameTarget = 1e-10;     // start and target positions coincide
constexpr double kPhaseSlack = 1e-5;      // solved phase durations may be this negative
constexpr double kPhaseEdge = 1e-7;       // sampling: phase 3 starts this early
constexpr double kNoJerk = 1e15;          // "none accepted yet" in the start-value sweep
constexpr int kSolverWork = 100;          // hybrd1 work array
constexpr double kDefaultArcJerk = 0.01;  // jerk when the caller gives no negative bound
constexpr double kArcTol = 0.01;          // relative tolerance of the arc limit
constexpr int kArcIterations = 100;

struct StopParams {
  double acc_limit, jerk, neg_jerk, p, v, a, pe, ve, ae;
};

struct StopDurations {
  double t1 = 0.0, t3 = 0.0, td = 0.0;
  int type = 1;
};

// Jerk -J takes a to A and J then brings it to ae; td follows from the speed change. With J = 2, A
// = -2, v = 4 and a, ve, ae zero, t1 = t3 = 1 and td = 0.5 + 2 + 0.5 = 3, which leaves 1 at
// constant A.
StopDurations Durations(double J, double A, double a, double v, double ve, double ae) {
  StopDurations d;
  d.t1 = (A - a) / (-J);
  d.t3 = (ae - A) / J;
  d.td = (A - a) * d.t1 / (2.0 * A) + (ve - v) / A + (A - ae) * d.t3 / (2.0 * A);
  d.type = 1;
  // The speed change is too small to reach A. With v = 1, J = 1, A = -2 and the rest zero, td =
  // 2.5 is below t1 + t3 = 4; R = 2 then gives t1 = t3 = 1 and td = 2.
  if (d.td < d.t1 + d.t3) {
    d.type = 0;
    const double inner = 2.0 * J * ((ae * ae + 2.0 * J * (v - ve)) * J + a * a * J);
    const double R = std::sqrt(std::max(0.0, inner));
    d.t1 = a / J + R / (2.0 * J * J);
    d.t3 = ae / J + R / (2.0 * J * J);
    d.td = d.t1 + d.t3;
  }
  return d;
}

}  // namespace

int stoptrajectoryfunction(void* para, int n, const double* x, double* fvec, int iflag) {
  const StopParams& q = *static_cast<const StopParams*>(para);
  const double J = x[0];
  if (!(std::fabs(J) > 0.0)) {
    fvec[0] = q.p - q.pe;  // no jerk, no motion
    return 0;
  }
  const StopDurations d = Durations(J, q.acc_limit, q.a, q.v, q.ve, q.ae);
  const double td = d.td, t1 = d.t1, t3 = d.t3;
  // Start speed and acceleration act over all of td; the jerk terms add what phase 1 contributes
  // up to the end, and phase 3.
  fvec[0] = q.p + q.v * td + ((3.0 * td * td - 3.0 * td * t1 + t1 * t1) * (-J) * t1 + J * t3 * t3 * t3) / 6.0 +
            q.a * td * td / 2.0 - q.pe;
  if (!std::isfinite(fvec[0])) fvec[0] = 1e30;  // keep the solver away from poles
  return 0;
}

int ProfileSStop::Init(double acc_limit, double jerk) {
  m_acc_limit = acc_limit;
  m_jerk_config = jerk;
  return 0;
}

int ProfileSStop::Plan(const double& p0, const double& v0, const double& a0, const double& pe0,
                       const double& ve0, const double& ae0, double scale, int count) {
  p = p0;
  v = v0;
  a = a0;
  pe = pe0;
  ve = ve0;
  ae = ae0;
  // Only positions are compared, and before the limits are checked, so equal positions give
  // kAtTarget whatever the speeds are.
  if (std::fabs(p - pe) < kSameTarget) return kAtTarget;
  if (count < 0) {
    m_status = -1;
    return kNoSolution;
  }
  if (!(m_acc_limit < 0.0) || !(m_jerk_config > 0.0)) {
    m_status = -1;  // no deceleration or no jerk: nothing to solve for
    return kNoSolution;
  }
  StopParams params{m_acc_limit, m_jerk_config, -m_jerk_config, p, v, a, pe, ve, ae};
  const double tol = std::sqrt(dpmpar(1));
  double work[kSolverWork];
  // Convergence alone is not enough: a root with J <= 0 or a clearly negative phase duration
  // describes no motion. Each run overwrites m_status, so after a sweep it holds the status of the
  // last start, not of the chosen one.
  auto solve = [&](double start, double& J) {
    double x = start, f = 0.0;
    const int info = hybrd1(stoptrajectoryfunction, &params, 1, &x, &f, tol, work, kSolverWork);
    m_status = info;
    J = x;
    if (info != 1 || !(J > 0.0)) return false;
    const StopDurations d = Durations(J, m_acc_limit, a, v, ve, ae);
    return d.t1 + kPhaseSlack > 0.0 && d.t3 + kPhaseSlack > 0.0 && std::isfinite(d.td);
  };
  double best = kNoJerk;
  if (count == 0) {
    double J = 0.0;
    if (!solve(m_jerk_config / 2.0, J)) return kNoSolution;
    m_status = 1;
    best = J;
  } else {
    // Different starts can end in different roots; the smallest accepted jerk wins. With scale 2,
    // m_jerk_config 100 and count 4 the starts are 50, 100, 150 and 200.
    for (int i = 1; i <= count; ++i) {
      double J = 0.0;
      if (solve(i * scale * m_jerk_config / count, J)) best = std::min(best, J);
    }
    if (best >= kNoJerk) return kNoSolution;
  }
  const double J = best;
  const StopDurations d = Durations(J, m_acc_limit, a, v, ve, ae);
  type = d.td > d.t1 + d.t3 ? 1 : 0;
  const double t1 = d.t1;
  a_end_1 = a - J * t1;
  v_end_1 = v + a * t1 - J * t1 * t1 / 2.0;
  s_end_1 = p + v * t1 + a * t1 * t1 / 2.0 - J * t1 * t1 * t1 / 6.0;
  if (type == 1) {
    const double tm = d.td - d.t1 - d.t3;
    a_end_2 = a_end_1;
    v_end_2 = v_end_1 + tm * a_end_1;
    s_end_2 = s_end_1 + v_end_1 * tm + a_end_1 * tm * tm / 2.0;
  } else {
    a_end_2 = a_end_1;
    v_end_2 = v_end_1;
    s_end_2 = s_end_1;
  }
  m_jerk = J;
  tj2a = d.t1;
  tj2b = d.t3;
  td = d.td;
  return kPlanned;
}

double ProfileSStop::GetEndPos() const {
  const double u = tj2b;
  return s_end_2 + v_end_2 * u + a_end_2 * u * u / 2.0 + m_jerk * u * u * u / 6.0;
}

int ProfileSStop::GetState(double t, double& p_out, double& v_out, double& a_out,
                           double& j_out) const {
  const double x = std::min(t, td);
  const double J = m_jerk;
  // With type 0, td - tj2b equals tj2a apart from rounding, so phase 3 follows phase 1 directly.
  if (x <= tj2a - kPhaseEdge) {
    j_out = -J;
    a_out = a - J * x;
    v_out = v + a * x - J * x * x / 2.0;
    p_out = p + v * x + a * x * x / 2.0 - J * x * x * x / 6.0;
  } else if (x <= td - tj2b - kPhaseEdge) {
    const double u = x - tj2a;
    j_out = 0.0;
    a_out = a_end_1;
    v_out = v_end_1 + a_end_1 * u;
    p_out = s_end_1 + v_end_1 * u + a_end_1 * u * u / 2.0;
  } else {
    const double u = x - (td - tj2b - kPhaseEdge);
    j_out = J;
    a_out = a_end_2 + J * u;
    v_out = v_end_2 + a_end_2 * u + J * u * u / 2.0;
    p_out = s_end_2 + v_end_2 * u + a_end_2 * u * u / 2.0 + J * u * u * u / 6.0;
  }
  return 0;
}

// True if the target distance lies between the displacements for the two jerks or equals one of
// them: 5 and 9 bracket 6, as (-1) * 3 <= 0, but not 10.
bool ProfileSStop::Solvable(double k1, double k2, double p0, double v0, double a0, double pe0,
                            double ve0, double ae0) const {
  const double J = m_jerk_config;
  double d1 = 0.0, d2 = 0.0;
  if (!DecelDisp(v0, a0, m_acc_limit, -k1 * J, k1 * J, d1, ve0, ae0)) return false;
  if (!DecelDisp(v0, a0, m_acc_limit, -k2 * J, k2 * J, d2, ve0, ae0)) return false;
  const double target = pe0 - p0;
  return (d1 - target) * (d2 - target) <= 0.0;
}

int ProfileSRamp::Plan(const double& p, const double& v, const double& a, const double& pe,
                       const double& ve, const double& ae, double scale, int count) {
  // m_acc and m_jerk are public and may change between calls, so they belong to the key. A new
  // input of PlanAnew must be added here too.
  const double key[kKeySize] = {p, v, a, pe, ve, ae, scale, static_cast<double>(count),
                                m_acc, m_jerk};
  std::uint64_t hash = 0;
  if (const Planned* known = m_memo.Find(key, hash)) {
    m_stop = known->stop;
    m_part = known->part;
    return ProfileSStop::kPlanned;
  }
  const int r = PlanAnew(p, v, a, pe, ve, ae, scale, count);
  // Only solved ramps are stored, which is why a hit can report kPlanned; a failed plan is solved
  // again next time.
  if (r == ProfileSStop::kPlanned) m_memo.Store(key, hash, Planned{m_stop, m_part});
  return r;
}

int ProfileSRamp::PlanAnew(const double& p, const double& v, const double& a, const double& pe,
                           const double& ve, const double& ae, double scale, int count) {
  // Negating positions, speeds and accelerations turns speeding up into a stop; durations stay and
  // jerks change sign. A ramp from rest to speed 4 with m_acc = 2 is solved as 0 to -4 with limit
  // -2.
  m_stop.Init(-m_acc, m_jerk);
  const int r = m_stop.Plan(-p, -v, -a, -pe, -ve, -ae, scale, count);
  const double J = m_stop.m_jerk;
  const double j1 = J, j3 = -J;
  if (m_stop.type == 1)
    m_part.SetTrap(p, v, a, m_stop.tj2a, m_stop.tj2b, m_stop.td, j1, j3);
  else
    m_part.SetTrig(p, v, a, m_stop.tj2a, m_stop.tj2b, m_stop.td, j1, j3);
  return r;
}

ProfileSStopWithArcLimit::ProfileSStopWithArcLimit(double dt) : m_dt(dt) {}

// Arc covered until speed and acceleration are both zero, with -J for gamma + r and then J for r.
// Needs J > 0. For m_sd0 = 1, m_sdd0 = 0 and J = 4, both r and the arc are 0.5.
double ProfileSStopWithArcLimit::SolvePFromJerk(double J) const {
  const double alpha = m_sd0 / J, gamma = m_sdd0 / J;
  const double r = std::sqrt(std::max(0.0, alpha + gamma * gamma / 2.0));
  return r * r * r * J + m_sdd0 * alpha + m_sdd0 * gamma * gamma / 3.0;
}

// Derivative of SolvePFromJerk with respect to J.
double ProfileSStopWithArcLimit::SolvePdjFromJerk(double J) const {
  const double alpha = m_sd0 / J, gamma = m_sdd0 / J;
  const double r = std::sqrt(std::max(0.0, alpha + gamma * gamma / 2.0));
  return 1.5 * r * (-alpha - gamma * gamma) + r * r * r - (2.0 / 3.0) * gamma * gamma * gamma -
         gamma * alpha;
}

// Whole duration of that two-part stop, gamma + 2r, as the larger root of a quadratic.
double ProfileSStopWithArcLimit::SolveTimeByTriAcc(double J) const {
  const double B = -2.0 * m_sdd0 * J;
  const double disc = B * B - 4.0 * J * J * (-4.0 * m_sd0 * J - m_sdd0 * m_sdd0);
  return (std::sqrt(std::max(0.0, disc)) - B) / (2.0 * J * J);
}

// Inverse of SolveTimeByTriAcc; Tm must not be zero. Speed 1 without acceleration gives J = 4 for
// Tm = 1 and J = 16 for Tm = 0.5.
double ProfileSStopWithArcLimit::SolveJerkByTime(double Tm) const {
  const double C = 4.0 * m_sd0 + 2.0 * m_sdd0 * Tm;
  return (std::sqrt(C * C + 4.0 * Tm * Tm * m_sdd0 * m_sdd0) + C) / (2.0 * Tm * Tm);
}

bool ProfileSStopWithArcLimit::SolveJerkBasedDichotomy(double J0) {
  const double L = m_arc_limit;
  double J = J0;
  double e = SolvePFromJerk(J) - L;
  bool bisected = false;
  bool accepted = e <= kArcTol * L;
  if (!accepted) {
    bisected = true;
    double Tm = SolveTimeByTriAcc(J);
    double hi = Tm;
    int i = 0;
    for (; i < kArcIterations; ++i) {
      if (Tm <= 2.0 * m_dt) return false;
      // hi is the last time that gave too long an arc; too short an arc moves Tm halfway back up
      // to it.
      if (e > kArcTol * L) {
        hi = Tm;
        Tm /= 2.0;
      } else if (e < -kArcTol * L) {
        Tm = (Tm + hi) / 2.0;
      } else {
        accepted = true;
        break;
      }
      J = SolveJerkByTime(Tm);
      e = SolvePFromJerk(J) - L;
    }
    if (!accepted) {
      // When the iterations run out, an arc that is too short is still taken, one that is too long
      // is not.
      if (!(e < kArcTol * L)) return false;
      accepted = true;
    }
  }
  m_mode = kJerkBased;
  m_jerk = J;
  m_stop_time = SolveTimeByTriAcc(J);
  // The loop tests Tm only at the start of a pass, so the value from the final pass is checked
  // here. The mode is already overwritten; the callers set kConstDecel on false.
  if (bisected && m_stop_time < 2.0 * m_dt) return false;
  m_switch_time = (m_sdd0 / J + m_stop_time) / 2.0;
  return true;
}

bool ProfileSStopWithArcLimit::SolveJerkBasedNewtonIteration(double J0) {
  const double L = m_arc_limit;
  double J = J0;
  for (int i = 0; i < kArcIterations; ++i) {
    const double e = SolvePFromJerk(J) - L;
    if (!(e > 0.0 && e > kArcTol * L)) {
      m_mode = kJerkBased;
      m_jerk = J;
      m_stop_time = SolveTimeByTriAcc(J);
      m_switch_time = (m_sdd0 / J + m_stop_time) / 2.0;
      return true;
    }
    const double D = SolvePdjFromJerk(J);
    if (D == 0.0) return true;
    // Newton step: from J = 4 with arc 0.5, limit 0.25 and slope -0.0625, J becomes 8.
    J -= e / D;
    if (J <= 0.0) return true;
  }
  return true;
}

#ifdef VARNOS_SIX_AXIS
bool ProfileSStopWithArcLimit::ReturnInitFalse() {
  m_jerk = 0.0;
  m_mode = kDecelSuffices;
  m_stop_time = 0.0;
  m_initialised = true;
  return false;
}

bool ProfileSStopWithArcLimit::InitWithArc(const TrajectoryPointAcc& state, double min_acc,
                                           double min_jerk, double /*arc_limit*/,
                                           double usable_arc) {
  if (!(usable_arc > 0.0)) return ReturnInitFalse();
  m_arc_limit = usable_arc;
  m_sd0 = state.sd;
  m_sdd0 = state.sdd;
  m_jerk = min_jerk >= 0.0 ? kDefaultArcJerk : -min_jerk;
  if (!(m_sd0 > 0.0)) {
    m_mode = kConstDecel;  // at rest already: nothing to stop
    m_decel = 0.0;
    m_stop_time = 0.0;
  } else if (usable_arc * (-3.0 * m_sdd0) >= 2.0 * m_sd0 * m_sd0) {
    // m_sdd0 is negative here, so the divisions are defined. Letting the present deceleration fade
    // to zero exactly at standstill fits the arc: speed 3 with acceleration -2 takes jerk 2/3,
    // time 3 and arc 3.
    m_mode = kDecelSuffices;
    m_jerk = m_sdd0 * m_sdd0 / (2.0 * m_sd0);
    m_stop_time = -m_sdd0 / m_jerk;
  } else if (!SolveJerkBasedDichotomy(m_jerk)) {
    // Constant deceleration over the usable arc: with less path left than arc_limit, a
    // deceleration sized on arc_limit would run past the end of the sampled path.
    m_mode = kConstDecel;
    m_decel = m_sd0 * m_sd0 / (2.0 * usable_arc);
    if (m_sdd0 < 0.0 && m_decel < -m_sdd0) m_decel = -m_sdd0;
    // min_acc may raise the deceleration, at most fivefold: 2 becomes 6 for min_acc = -6 and 10
    // for min_acc = -20.
    if (min_acc < 0.0 && m_decel < -min_acc) m_decel = std::min(-min_acc, 5.0 * m_decel);
    m_stop_time = m_sd0 / m_decel;
  }
  m_initialised = true;
  return true;
}
#else
int ProfileSStopWithArcLimit::Init(const TrajectoryPointAcc& state, double min_acc,
                                   double min_jerk, double arc_limit) {
  m_arc_limit = arc_limit;
  m_sd0 = state.sd;
  m_sdd0 = state.sdd;
  m_jerk = min_jerk < 0.0 ? -min_jerk : kDefaultArcJerk;
  if (!(m_sd0 > 0.0) || !(arc_limit > 0.0)) {
    // At rest already, or no path left: the stop is the present cycle.
    m_mode = kConstDecel;
    m_decel = 0.0;
    m_stop_time = 0.0;
    m_lines.Line(otgc::LineSink::kStdout) << "state3";
  } else if (2.0 * m_sd0 * m_sd0 <= -3.0 * m_sdd0 * arc_limit) {
    m_mode = kDecelSuffices;
    m_lines.Line(otgc::LineSink::kStdout) << "state1";
    m_jerk = m_sdd0 * m_sdd0 / (2.0 * m_sd0);
    m_stop_time = -m_sdd0 / m_jerk;
  } else if (SolveJerkBasedDichotomy(m_jerk)) {
    m_lines.Line(otgc::LineSink::kStdout) << "state2";
  } else {
    m_mode = kConstDecel;
    m_lines.Line(otgc::LineSink::kStdout) << "state3";
    m_decel = m_sd0 * m_sd0 / (2.0 * arc_limit);
    // A harder deceleration already running is kept: speed 2 over arc 1 needs 2, but a present -3
    // gives 3.
    if (m_sdd0 < 0.0 && m_decel < -m_sdd0) m_decel = -m_sdd0;
    m_stop_time = m_sd0 / m_decel;
  }
  m_initialised = true;
  return 0;
}
#endif

void ProfileSStopWithArcLimit::SolveStateByTriAcc(const TrajectoryPointAcc& state,
                                                  TrajectoryPointAcc& next, double j,
                                                  double tau) {
  TrajectoryPointAcc r;
  r.jerk = j;
  r.sdd = state.sdd + j * tau;
  r.sd = state.sd + state.sdd * tau + j * tau * tau / 2.0;
  r.s = state.s + state.sd * tau + state.sdd * tau * tau / 2.0 + j * tau * tau * tau / 6.0;
  r.over_traj = false;
  next = r;
}

void ProfileSStopWithArcLimit::SolveStateByConstAcc(const TrajectoryPointAcc& state,
                                                    TrajectoryPointAcc& next, double acc,
                                                    double tau) {
  TrajectoryPointAcc r;
  r.jerk = 0.0;
  r.sdd = acc;
  r.sd = state.sd + acc * tau;
  r.s = state.s + state.sd * tau + acc * tau * tau / 2.0;
  r.over_traj = false;
  next = r;
}

// t is the time since the stop began, taken at the end of the cycle; cur is the state one cycle
// earlier.
int ProfileSStopWithArcLimit::GetState(const TrajectoryPointAcc& cur, TrajectoryPointAcc& next,
                                       double t) const {
  const double T = m_stop_time;
  if (t >= m_dt + T) {
    next = cur;
    next.sd = next.sdd = next.jerk = 0.0;
    return 0;
  }
  // In the cycle where the stop ends, only the remainder is integrated: m_dt = 0.004, T = 0.010
  // and t = 0.012 leave 0.002.
  const double tau = t <= T ? m_dt : T - (t - m_dt);
  switch (m_mode) {
    case kDecelSuffices:
      SolveStateByTriAcc(cur, next, m_jerk, tau);
      break;
    case kConstDecel:
      SolveStateByConstAcc(cur, next, -m_decel, tau);
      break;
    default: {
      const double w = m_switch_time;
      if (t < w) {
        SolveStateByTriAcc(cur, next, -m_jerk, tau);
      } else if (t < w + m_dt) {
        TrajectoryPointAcc mid;
        // The jerk changes sign inside this cycle: with m_dt = 0.004, w = 0.010 and t = 0.012,
        // each part lasts 0.002.
        SolveStateByTriAcc(cur, mid, -m_jerk, m_dt - (t - w));
        SolveStateByTriAcc(mid, next, m_jerk, t - w);
      } else {
        SolveStateByTriAcc(cur, next, m_jerk, tau);
      }
    }
  }
  return 0;
}

int ProfileTStop::Plan(const TrajectoryPointAcc& state, double se) {
  if (m_planned) return kAlreadyPlanned;
  m_se = se;
  m_s0 = state.s;
  m_sd0 = state.sd;
  if (std::fabs(m_s0 - m_se) < kSameTarget) return kZeroLength;
  // Constant deceleration that reaches zero speed at m_se: speed 2 over a distance of 4 gives -0.5
  // and a duration of 4.
  m_decel = -m_sd0 * m_sd0 / (2.0 * (m_se - m_s0));
  m_duration = m_decel != 0.0 ? -m_sd0 / m_decel : 0.0;
  m_planned = true;
  return kPlanned;
}

// Past m_duration the end position is held. Only sdd, sd and s are written; out.jerk keeps its
// value.
int ProfileTStop::GetState(double t, TrajectoryPointAcc& out) const {
  const double tau = std::min(t, m_duration);
  out.sdd = m_decel;
  out.sd = m_sd0 + m_decel * tau;
  out.s = m_s0 + m_sd0 * tau + m_decel * tau * tau / 2.0;
  return 0;
}

}  // namespace Planning
