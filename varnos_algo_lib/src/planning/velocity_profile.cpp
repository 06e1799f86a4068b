/*
 * Plans a one-dimensional move as a chain of constant-jerk phases and answers queries on it.
 * Record 0 is the start; record k holds the state at the end of phase k together with the jerk
 * used during it. Phases 1 to 3 bring the start velocity to the cruise velocity, phase 4 cruises,
 * and phases 5 to 7 lead to the end velocity, while m_expected_vel carries the signed cruise
 * velocity between the planning steps. Queries find the phase by time or position and integrate
 * from the record before it. A stop overwrites the records from its instant on, whereas time
 * scaling leaves them alone and converts the time instead.
 */
#include "planning/velocity_profile.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace Planning {

namespace {

constexpr double kEps = 1e-7;          // equality/zero/sign tests on p, v, a, j and t
constexpr double kSignBand = 1e-10;    // dead band of Sigma()
constexpr double kZeroDistance = 1e-6; // SetProfileByVelocity: start and end coincide
constexpr double kSearchTol = 1e-8;    // distance tolerance of the cruise-velocity search
// Thirty halvings shrink a bracket about a billion times: one of width 2 ends below 2e-9.
constexpr int kSearchSteps = 30;

// The dead band is narrower than kEps, so a jerk that has passed a kEps test gets a sign of 1 or
// -1 and not 0.
double Sigma(double x) {
  if (x > kSignBand) return 1.0;
  if (x < -kSignBand) return -1.0;
  return 0.0;
}

double SignedCbrt(double x) { return x < 0.0 ? -std::cbrt(-x) : std::cbrt(x); }

// Constant jerk j for dt from `from`; terms with a factor below kEps are left out.
void Derive(const MotionStatus_S& from, double j, double dt, MotionStatus_S& to) {
  // The sum is built in a local record, so `to` may be the same object as `from`.
  const bool use_j = std::fabs(j) >= kEps;
  const bool use_a = std::fabs(from.acceleration) >= kEps;
  const double a = from.acceleration;
  MotionStatus_S r;
  r.jerk = j;
  r.acceleration = a + (use_j ? j * dt : 0.0);
  r.velocity = from.velocity + (use_a ? a * dt : 0.0) + (use_j ? j * dt * dt / 2.0 : 0.0);
  r.position = from.position + from.velocity * dt + (use_a ? a * dt * dt / 2.0 : 0.0) +
               (use_j ? j * dt * dt * dt / 6.0 : 0.0);
  r.phase_time = dt;
  r.profile_time = from.profile_time + dt;
  to = r;
}

// A phase of no length: the profile time stays that of `s`, so a lookup by time steps over it.
MotionStatus_S Held(const MotionStatus_S& s) {
  MotionStatus_S r = s;
  r.phase_time = 0.0;
  return r;
}

}  // namespace

// Changes the velocity in three phases, jerk j, no jerk, jerk -j, and ends with zero acceleration.
// The results are written only at the very end, so a failure leaves r1 to r3 untouched and `from`
// may be one of them.
int PlanVelocityChange(const MotionStatus_S& from, double target_vel, double max_acc,
                       double max_jerk, MotionStatus_S& r1, MotionStatus_S& r2,
                       MotionStatus_S& r3) {
  const double a = from.acceleration;
  if (max_acc < kEps || std::fabs(a) > max_acc + kEps) return kProfileFailed;
  if (max_jerk < kEps) return kProfileFailed;  // a zero jerk limit cannot change anything
  const double dv = target_vel - from.velocity;
  const double j = dv >= 0.0 ? max_jerk : -max_jerk;
  if (dv * j < -kEps) return kProfileFailed;
  const double sj = Sigma(j);
  // Peak acceleration without a constant part: rising from a to ap and falling to zero gains (2
  // ap² - a²) / (2 j), which is set equal to dv. From rest with dv = 2 and j = 8 the peak is 4,
  // and both ramps take 0.5 s.
  const double ap = sj * std::sqrt(std::max(0.0, j * dv + a * a / 2.0));
  double t1, t2 = 0.0, t3;
  if (std::fabs(ap) <= max_acc) {
    t1 = (ap - a) / j;
    t3 = ap / j;
    if (t1 < 0.0) {
      // The present acceleration already carries the velocity past the target: the
      // fastest admissible answer is to ramp it down at once (slight overshoot).
      t1 = 0.0;
      // With a = 4, j = 8 and dv = 0.5 the peak would be 3.46, below the present 4. Ramping down
      // at once takes 0.5 s and gains 1 instead of 0.5.
      t3 = a / j;
    }
  } else {
    // The peak is cut at the limit and a constant part supplies the velocity the two ramps lack.
    // With dv = 2, j = 8 and a limit of 2, each ramp takes 0.25 s and gains 0.25; the remaining
    // 1.5 needs 0.75 s.
    const double as = sj * max_acc;
    t1 = (as - a) / j;
    t3 = as / j;
    t2 = (dv - (a * t1 + j * t1 * t1 / 2.0) - (as * t3 - j * t3 * t3 / 2.0)) / (sj * max_acc);
  }
  MotionStatus_S s1, s2, s3;
  Derive(from, j, t1, s1);
  Derive(s1, 0.0, t2, s2);
  Derive(s2, -j, t3, s3);
  r1 = s1;
  r2 = s2;
  r3 = s3;
  return kProfileOk;
}

// Holds the acceleration of `state` constant and returns a time on the profile's clock, not a
// span: from velocity 0 at 1 s, an acceleration of 2 reaches 3 at 2.5 s. Callers that need the
// span subtract the state's profile time.
int TimeToReachVelocity(const MotionStatus_S& state, double v_target, double& t) {
  if (std::fabs(state.acceleration) < kEps) return kProfileFailed;
  t = (v_target - state.velocity) / state.acceleration + state.profile_time;
  return kProfileOk;
}

VelocityProfile_S::VelocityProfile_S() { ClearAllStatus(); }

VelocityProfile_S::VelocityProfile_S(double max_vel, double max_acc, double max_jerk) {
  SetLimits(max_vel, max_acc, max_jerk);
}

void VelocityProfile_S::SetLimits(double max_vel, double max_acc, double max_jerk) {
  m_max_vel = max_vel;
  m_max_acc = max_acc;
  m_max_jerk = max_jerk;
  m_expected_vel = max_vel;
  ClearAllStatus();
  m_scale_peak = 1.0;
  m_scale_half_time = 0.0;
  m_scale_slope = 0.0;
  m_time_scale = 1.0;
  m_time_scaled = false;
  m_unscaled_duration = 0.0;
}

// Also drops the time scaling, which belongs to the records being wiped. The scale's peak and
// slope may keep old values, since they are read only while m_time_scaled is set.
void VelocityProfile_S::ClearAllStatus() {
  for (auto& s : m_status) s = MotionStatus_S();
  m_time_scaled = false;
  m_time_scale = 1.0;
}

VelocityProfile* VelocityProfile_S::Clone() const { return new VelocityProfile_S(*this); }

double VelocityProfile_S::DeriveAcc(const MotionStatus_S& from, double jerk, double dt) const {
  MotionStatus_S r;
  Derive(from, jerk, dt, r);
  return r.acceleration;
}

double VelocityProfile_S::DeriveVelocity(const MotionStatus_S& from, double jerk,
                                         double dt) const {
  MotionStatus_S r;
  Derive(from, jerk, dt, r);
  return r.velocity;
}

double VelocityProfile_S::DerivePosition(const MotionStatus_S& from, double jerk,
                                         double dt) const {
  MotionStatus_S r;
  Derive(from, jerk, dt, r);
  return r.position;
}

void VelocityProfile_S::DeriveMotion(const MotionStatus_S& from, double jerk, double dt,
                                     MotionStatus_S& to) const {
  Derive(from, jerk, dt, to);
}

// Times of the two ramps a0 to the limit and the limit to ae, and the velocity they gain together
// in dv13. The caller fills what is missing from its velocity change with constant acceleration
// between the ramps.
int VelocityProfile_S::PlanTriangleAccByAcc(double j, double a0, double ae, double max_acc,
                                            double& t1, double& t3, double& dv13) {
  if (std::fabs(j) < kEps) return kProfileFailed;
  const double as = Sigma(j) * std::fabs(max_acc);
  t1 = (as - a0) / j;
  t3 = -(ae - as) / j;
  dv13 = j * t1 * t1 / 2.0 + a0 * t1 + as * t3 - j * t3 * t3 / 2.0;
  return kProfileOk;
}

// Counterpart for a given velocity change: finds the peak between a0 and ae at which the two ramps
// alone gain dv. The peak is not compared with an acceleration limit here; that is left to the
// caller.
int VelocityProfile_S::PlanTriangleAccByVelocity(double j, double a0, double ae, double dv,
                                                 double& t1, double& t3, double& peak) {
  if (j * dv < -kEps || std::fabs(j) < kEps) return kProfileFailed;
  peak = Sigma(j) * std::sqrt(std::max(0.0, j * dv + (a0 * a0 + ae * ae) / 2.0));
  t1 = (peak - a0) / j;
  t3 = -(ae - peak) / j;
  return kProfileOk;
}

// Like PlanVelocityChange, but the last ramp ends at end_acc instead of zero, which adds its
// square to the peak formula. The jerk is the profile's own limit.
int VelocityProfile_S::Plan3Phases(const MotionStatus_S& from, double target_vel,
                                   double end_acc, double max_acc, MotionStatus_S& r1,
                                   MotionStatus_S& r2, MotionStatus_S& r3) {
  const double a = from.acceleration;
  if (max_acc < kEps || std::fabs(a) > max_acc + kEps) return kProfileFailed;
  if (std::fabs(end_acc) > max_acc + kEps || m_max_jerk < kEps) return kProfileFailed;
  const double dv = target_vel - from.velocity;
  const double j = dv >= 0.0 ? m_max_jerk : -m_max_jerk;
  if (dv * j < -kEps) return kProfileFailed;
  const double ap = Sigma(j) * std::sqrt(std::max(0.0, j * dv + (a * a + end_acc * end_acc) / 2.0));
  double t1 = (ap - a) / j;
  double t3 = (end_acc - ap) / (-j);
  double t2 = 0.0;
  if (max_acc < std::fabs(ap)) {
    double dv13 = 0.0;
    PlanTriangleAccByAcc(j, a, end_acc, max_acc, t1, t3, dv13);
    t2 = (target_vel - from.velocity - dv13) / (max_acc * Sigma(j));
  }
  MotionStatus_S s1, s2, s3;
  Derive(from, j, t1, s1);
  Derive(s1, 0.0, t2, s2);
  Derive(s2, -j, t3, s3);
  r1 = s1;
  r2 = s2;
  r3 = s3;
  return kProfileOk;
}

// One phase of constant acceleration, without jerk ramps. On success `from` is changed too: it
// takes over `acc` and a zero jerk, so the record in front of the phase agrees with it.
int VelocityProfile_S::PlanNextPhaseTypeT(double acc, double target_vel, MotionStatus_S& from,
                                          MotionStatus_S& to) {
  if (acc * (target_vel - from.velocity) < kEps) return kProfileFailed;
  from.jerk = 0.0;
  from.acceleration = acc;
  // A tiny velocity change still gets here when the acceleration is large: 5 times 5e-8 passes the
  // test above. The phase then has no length.
  if (std::fabs(target_vel - from.velocity) < kEps) {
    Derive(from, 0.0, 0.0, to);
    return kProfileOk;
  }
  double t = 0.0;
  if (TimeToReachVelocity(from, target_vel, t) != kProfileOk) return kProfileFailed;
  Derive(from, 0.0, t - from.profile_time, to);
  return kProfileOk;
}

// Plans start to cruise and cruise to end back to back, with phase 4 empty. The position of record
// 7 thus tells how much distance the velocity changes need by themselves; less than the move's
// length leaves room for cruising.
int VelocityProfile_S::PlanWithoutUniSpeedPhase(double cruise_vel, double max_acc,
                                                double end_vel) {
  if (PlanVelocityChange(m_status[0], cruise_vel, max_acc, m_max_jerk, m_status[1], m_status[2],
                         m_status[3]) != kProfileOk)
    return kProfileFailed;
  m_status[4] = Held(m_status[3]);
  return PlanVelocityChange(m_status[4], end_vel, max_acc, m_max_jerk, m_status[5], m_status[6],
                            m_status[7]);
}

// Tests whether the distance suffices to go straight from the start to the end velocity. Records 1
// to 3 serve as scratch space and are planned anew afterwards; `start` is a copy, so record 0
// keeps its acceleration.
int VelocityProfile_S::CheckForBoundaryCondition(MotionStatus_S start, double end_pos,
                                                 double end_vel, bool allow_const_acc) {
  double reach = 0.0;
  if (!allow_const_acc) {
    if (PlanVelocityChange(start, end_vel, m_max_acc, m_max_jerk, m_status[1], m_status[2],
                           m_status[3]) != kProfileOk)
      return kProfileFailed;
    reach = std::fabs(m_status[3].position - start.position);
  } else {
    // Without jerk ramps the change needs less room. From 0 to 2 with acceleration 2 and jerk 8 it
    // takes 1 s and a distance of 1, with ramps 1.25 s and 1.25, so a move of length 1.1 passes
    // only here.
    start.acceleration = end_vel >= start.velocity ? m_max_acc : -m_max_acc;
    double dt = 0.0;
    if (std::fabs(end_vel - start.velocity) >= kEps) {
      double t = 0.0;
      if (TimeToReachVelocity(start, end_vel, t) != kProfileOk) return kProfileFailed;
      dt = t - start.profile_time;
    }
    Derive(start, 0.0, dt, m_status[1]);
    reach = std::fabs(m_status[1].position - start.position);
  }
  return reach <= std::fabs(end_pos - start.position) ? kProfileOk : kProfileFailed;
}

int VelocityProfile_S::CalculateMaxExpectedVelocity(double end_pos, double end_vel,
                                                    double max_acc) {
  // Only the sign of m_expected_vel is used, as the direction of the move; its size is replaced by
  // the velocity limit.
  return SearchCruiseVelocity(m_expected_vel > 0.0 ? m_max_vel : -m_max_vel, end_pos, end_vel,
                              max_acc);
}

// Finds the fastest cruise velocity, up to `top`, whose velocity changes fit into the distance. On
// success m_expected_vel holds the velocity and the records the matching plan without cruise
// phase; the caller adds that phase if distance is left.
int VelocityProfile_S::SearchCruiseVelocity(double top, double end_pos, double end_vel,
                                            double max_acc) {
  const double dir = top > 0.0 ? 1.0 : -1.0;
  m_expected_vel = top;
  if (PlanWithoutUniSpeedPhase(m_expected_vel, max_acc, end_vel) != kProfileOk)
    return kProfileFailed;
  const double p0 = m_status[0].position;
  auto over_of = [&]() {
    // Positive when the plan is longer than the move. Both lengths are absolute, so the test is
    // the same in either direction.
    return std::fabs(m_status[7].position - p0) - std::fabs(end_pos - p0);
  };
  double over = over_of();
  if (over < -kEps) return kProfileOk;
  // The search starts at the velocity of the direct change (the larger speed of start and
  // end): above it a higher cruise velocity needs more distance, so the largest one that
  // does not pass the end is the fastest plan. Below it lie only slower plans (slow down,
  // creep, speed up again), which is why a search from the lower speed could settle there.
  double lo = dir * std::max(dir * m_status[0].velocity, dir * end_vel);
  double hi = m_expected_vel;
  m_expected_vel = lo;
  if (PlanWithoutUniSpeedPhase(lo, max_acc, end_vel) != kProfileOk) return kProfileFailed;
  over = over_of();
  if (over >= kSearchTol) return kProfileFailed;  // not even the direct change fits
  if (over > -kSearchTol) return kProfileOk;
  // Bisection between a velocity whose plan ends short of the end (lo, a valid answer) and
  // one whose plan passes it (hi). When the bracket closes, lo stands.
  bool records_hold_lo = true;
  // The bracket may close before a plan meets the distance tolerance. A bracket of width 2 falls
  // below kEps after 25 halvings.
  for (int i = 0; i < kSearchSteps && std::fabs(hi - lo) >= kEps; ++i) {
    const double mid = (lo + hi) / 2.0;
    m_expected_vel = mid;
    if (PlanWithoutUniSpeedPhase(mid, max_acc, end_vel) != kProfileOk) return kProfileFailed;
    over = over_of();
    if (over >= kSearchTol) {
      hi = mid;
      records_hold_lo = false;
    } else if (over <= -kSearchTol) {
      lo = mid;
      records_hold_lo = true;
    } else {
      return kProfileOk;
    }
  }
  m_expected_vel = lo;
  // If the last velocity tried was too high, the records still describe that plan, so the one for
  // lo is built again.
  if (!records_hold_lo && PlanWithoutUniSpeedPhase(lo, max_acc, end_vel) != kProfileOk)
    return kProfileFailed;
  return kProfileOk;
}

// Speeds and positions come in as non-negative values, and the direction follows from the
// positions alone. Internally the velocities are signed, so a move from 10 to 4 at speed 2 is
// planned with -2.
int VelocityProfile_S::SetProfileByVelocity(double start_pos, double start_vel, double end_pos,
                                            double end_vel, double cruise_vel,
                                            bool allow_const_acc) {
  m_end_pos = end_pos;
  if (start_pos < 0.0 || start_vel < 0.0 || end_pos < 0.0 || end_vel < 0.0) return kProfileFailed;
  if (!(cruise_vel >= kEps)) return kProfileFailed;  // also rejects NaN
  if (cruise_vel > m_max_vel + kEps || start_vel > m_max_vel + kEps ||
      end_vel > m_max_vel + kEps)
    return kProfileFailed;
  if (std::fabs(start_pos - end_pos) < kZeroDistance) {
    for (auto& s : m_status) s = MotionStatus_S{start_pos, start_vel, 0.0, 0.0, 0.0, 0.0};
    return kProfileOk;
  }
  double vc = cruise_vel, v0 = start_vel, ve = end_vel;
  if (start_pos - end_pos > kEps) {
    vc = -vc;
    v0 = -v0;
    ve = -ve;
  }
  m_expected_vel = vc;
  m_status[0].position = start_pos;
  m_status[0].velocity = v0;
  m_status[0].acceleration = 0.0;
  m_status[0].jerk = 0.0;
  if (CheckForBoundaryCondition(m_status[0], end_pos, ve, allow_const_acc) != kProfileOk)
    return kProfileFailed;
  if (PlanWithoutUniSpeedPhase(m_expected_vel, m_max_acc, ve) != kProfileOk)
    return kProfileFailed;
  // The velocity changes alone overrun the end, so the cruise velocity asked for is out of reach
  // and a lower one is searched.
  if (std::fabs(m_status[7].position - start_pos) > std::fabs(end_pos - start_pos)) {
    // The search never goes above the cruise velocity asked for, nor above the start or end
    // speed when those are higher.
    const double dir = vc > 0.0 ? 1.0 : -1.0;
    const double top = dir * std::max(std::fabs(vc), std::max(dir * v0, dir * ve));
    if (SearchCruiseVelocity(top, end_pos, ve, m_max_acc) != kProfileOk) {
      if (!allow_const_acc) return kProfileFailed;
      // One steady acceleration over the whole distance, from ve² = v0² + 2 a d: from 1 to 2 over
      // 1.5 it is 1. It stays within m_max_acc, because the boundary check with constant
      // acceleration has already found room for the change at that limit.
      const double acc = (ve * ve - v0 * v0) / (2.0 * (end_pos - start_pos));
      if (PlanNextPhaseTypeT(acc, ve, m_status[0], m_status[1]) != kProfileOk)
        return kProfileFailed;
      for (int k = 2; k < kRecordNum; ++k) m_status[k] = Held(m_status[1]);
      return kProfileOk;
    }
    if (PlanWithoutUniSpeedPhase(m_expected_vel, m_max_acc, ve) != kProfileOk)
      return kProfileFailed;
  }
  // The distance the plan leaves over is covered at cruise velocity: reaching 4 of 10 at velocity
  // 2 gives 3 s. In a backward move both numbers are negative and the time is positive again. A
  // plan that overruns within the tolerance gives a time below zero and hence an empty phase.
  const double cruise_time =
      std::fabs(m_expected_vel) < kEps ? 0.0 : (end_pos - m_status[7].position) / m_expected_vel;
  if (cruise_time > 0.0)
    Derive(m_status[3], 0.0, cruise_time, m_status[4]);
  else
    m_status[4] = Held(m_status[3]);
  // The last three phases are planned again from the new record 4, since the cruise phase has
  // shifted their positions and times.
  return PlanVelocityChange(m_status[4], ve, m_max_acc, m_max_jerk, m_status[5], m_status[6],
                            m_status[7]);
}

// Plans at the highest speed first; if even that takes longer than `duration`, the request fails.
// Otherwise the cruise velocity is lowered until the time fits. The ceiling is the size of
// m_expected_vel on entry, which SetLimits sets to the velocity limit and later planning changes.
int VelocityProfile_S::SetProfileByDuration(double start_pos, double start_vel, double end_pos,
                                            double end_vel, double duration) {
  m_end_pos = end_pos;
  if (start_pos < 0.0 || start_vel < 0.0 || end_pos < 0.0 || end_vel < 0.0) return kProfileFailed;
  if (start_vel > m_max_vel || end_vel > m_max_vel || duration < -kEps) return kProfileFailed;
  if (duration < kEps) {
    if (std::fabs(start_pos - end_pos) < kEps && std::fabs(start_vel - end_vel) < kEps) {
      ClearAllStatus();
      for (auto& s : m_status) s = MotionStatus_S{start_pos, start_vel, 0.0, 0.0, 0.0, 0.0};
      return kProfileOk;
    }
    return kProfileFailed;
  }
  double V = std::fabs(m_expected_vel), v0 = start_vel, ve = end_vel;
  if (start_pos - end_pos > kEps) {
    V = -V;
    v0 = -v0;
    ve = -ve;
  }
  m_status[0] = MotionStatus_S{start_pos, v0, 0.0, 0.0, 0.0, 0.0};
  if (std::fabs(start_pos - end_pos) < kEps) {
    if (std::fabs(v0 - ve) > kEps) return kProfileFailed;
    for (int k = 1; k < kRecordNum; ++k) m_status[k] = m_status[0];
    // With no distance to cover, the last record alone carries the time: a dwell of 2 s has
    // records 0 to 6 at 0 s and record 7 at 2 s.
    m_status[7].profile_time = duration;
    m_status[7].phase_time = duration;
    return kProfileOk;
  }
  m_expected_vel = V;
  if (CalculateMaxExpectedVelocity(end_pos, ve, m_max_acc) != kProfileOk) return kProfileFailed;
  if (SetProfileByVelocity(start_pos, std::fabs(start_vel), end_pos, std::fabs(end_vel),
                           std::fabs(V), false) != kProfileOk)
    return kProfileFailed;
  double D = m_status[7].profile_time;
  if (D - duration > kEps) return kProfileFailed;
  if (std::fabs(D - duration) <= kEps) return kProfileOk;
  // A lower cruise velocity makes the move longer, so a plan that takes too long raises the lower
  // bound and one that is too short lowers the upper one. Each trial plans the whole move again.
  double lo = 0.0, hi = std::fabs(V);
  for (int i = 0; i < kSearchSteps; ++i) {
    const double mid = (lo + hi) / 2.0;
    m_expected_vel = mid;
    if (SetProfileByVelocity(start_pos, std::fabs(start_vel), end_pos, std::fabs(end_vel),
                             std::fabs(mid), false) != kProfileOk)
      return kProfileFailed;
    D = m_status[7].profile_time;
    if (D - duration > kEps)
      lo = mid;
    else if (D - duration < -kEps)
      hi = mid;
    else
      return kProfileOk;
  }
  return kProfileOk;
}

int VelocityProfile_S::SetDuration(double duration) { return TimeScaling(duration); }

double VelocityProfile_S::GetDuration() const { return m_status[7].profile_time * m_time_scale; }

// Takes a time on the profile's own clock, so a caller with a scaled time converts it first. A
// time on a phase boundary counts to the following phase. Before the start and from the end on,
// the first or last record is returned as it stands.
void VelocityProfile_S::StateAt(double tau, MotionStatus_S& out) const {
  if (tau < m_status[0].profile_time) {
    out = m_status[0];
    return;
  }
  for (int k = 1; k < kRecordNum; ++k) {
    if (tau < m_status[k].profile_time) {
      Derive(m_status[k - 1], m_status[k].jerk, tau - m_status[k - 1].profile_time, out);
      return;
    }
  }
  out = m_status[7];
}

double VelocityProfile_S::GetPos(double t) {
  const double tau = m_time_scaled ? GetProfileTime(t) : t;
  MotionStatus_S s;
  StateAt(tau, s);
  // Snaps to the commanded end, so that rounding summed over the phases does not show in the final
  // position.
  if (std::fabs(s.position - m_end_pos) < kEps) return m_end_pos;
  return s.position;
}

double VelocityProfile_S::GetVel(double t) {
  const double tau = m_time_scaled ? GetProfileTime(t) : t;
  MotionStatus_S s;
  StateAt(tau, s);
  // Chain rule: the velocity on the profile's clock times the rate at which that clock runs. Where
  // the scale is 0.6, a planned velocity of 1 is returned as 0.6.
  return s.velocity * GetVelScale(t);
}

double VelocityProfile_S::GetAcc(double t) {
  MotionStatus_S s;
  StateAt(t, s);
  return s.acceleration;
}

// The jerk of a phase stands in the record at its end, so it can be read without integrating.
double VelocityProfile_S::GetJerk(double t) const {
  if (t < m_status[0].profile_time) return m_status[0].jerk;
  for (int k = 1; k < kRecordNum; ++k)
    if (t < m_status[k].profile_time) return m_status[k].jerk;
  return 0.0;
}

double VelocityProfile_S::GetPlannedMaxVel() {
  double v = 0.0;
  for (const auto& s : m_status) v = std::max(v, s.velocity);
  return v;
}

// Solves pos = p + v dt + a dt²/2 + j dt³/6 for dt and returns the time on the profile's clock.
// Terms below kEps are dropped, which leads to the linear, square or cubic case. It fails when the
// motion leads away from `pos` or the square case has no real solution.
int VelocityProfile_S::GetTimeByPosition(const MotionStatus_S& state, double j, double pos,
                                         double phase_end_time, double& t) const {
  const double p = state.position, v = state.velocity, a = state.acceleration;
  const double e = pos - p;
  if (std::fabs(e) < kEps) {
    t = state.profile_time;
    return kProfileOk;
  }
  if (e * v < -kEps) return kProfileFailed;
  double dt = 0.0;
  if (std::fabs(v) < kEps) {
    if (e * a < -kEps) return kProfileFailed;
    // From rest without acceleration only the jerk moves the axis: a distance of 1 with jerk 6
    // takes 1 s.
    if (std::fabs(a) < kEps) {
      if (j * e < -kEps || std::fabs(j) < kEps) return kProfileFailed;
      t = SignedCbrt(6.0 * e / j) + state.profile_time;
      return kProfileOk;
    }
  }
  if (std::fabs(j) < kEps && std::fabs(a) < kEps) {
    t = e / v + state.profile_time;
    return kProfileOk;
  }
  // An equation with several solutions is decided by the middle of the phase, as the wanted time
  // lies inside it. With v = 3, a = -2 and a distance of 2 the solutions are 1 s and 2 s; in a
  // phase of 1.2 s, the one nearest 0.6 is 1 s.
  const double mid = (phase_end_time - state.profile_time) / 2.0;
  auto nearer = [mid](double x, double y) { return std::fabs(y - mid) < std::fabs(x - mid) ? y : x; };
  if (std::fabs(j / 6.0) < kEps) {
    const double disc = v * v + 2.0 * a * e;
    if (disc < 0.0) return kProfileFailed;
    const double r1 = (-v - std::sqrt(disc)) / a;
    const double r2 = (std::sqrt(disc) - v) / a;
    dt = std::fabs(r1 - mid) >= std::fabs(r2 - mid) ? r2 : r1;
  } else {
    // Cardano's method: with dt = x + x0 the cubic becomes x³ + 3 P x - 2 q = 0, and the sign of
    // delta tells how many real solutions it has. Above zero there is one, below zero three, and
    // near zero solutions coincide.
    const double m = j / 6.0, b = a / 2.0, u = p - pos;
    const double q = v * b / (6.0 * m * m) - b * b * b / (27.0 * m * m * m) - u / (2.0 * m);
    const double P = v / (3.0 * m) - b * b / (9.0 * m * m);
    const double delta = q * q + P * P * P;
    const double x0 = -b / (3.0 * m);
    if (delta > kEps) {
      dt = x0 + SignedCbrt(q + std::sqrt(delta)) + SignedCbrt(q - std::sqrt(delta));
    } else if (delta < -kEps) {
      const double r = std::sqrt(q * q - delta);
      const double G = SignedCbrt(r);
      const double c = q / r;
      // Rounding can push c slightly past 1 or -1, where acos would return NaN.
      const double theta = c > 1.0 ? 0.0 : (c < -1.0 ? M_PI : std::acos(c));
      const double H = std::cos(theta / 3.0);
      const double I = std::sqrt(std::max(0.0, 1.0 - H * H));
      const double x1 = x0 + 2.0 * G * H;
      const double x2 = x0 - G * H + std::sqrt(3.0) * G * I;
      const double x3 = x0 - G * H - std::sqrt(3.0) * G * I;
      dt = nearer(nearer(x1, x2), x3);
    } else if (std::fabs(q) > kEps) {
      const double G = SignedCbrt(q);
      dt = nearer(x0 + 2.0 * G, x0 - G);
    } else {
      dt = x0;
    }
  }
  t = dt + state.profile_time;
  return kProfileOk;
}

int VelocityProfile_S::GetTimeByVelocity(const MotionStatus_S& state, double j, double vel,
                                         double& t) const {
  const double dv = vel - state.velocity, a = state.acceleration;
  if (std::fabs(dv) < kEps) {
    t = state.profile_time;
    return kProfileOk;
  }
  if (dv * a < -kEps) return kProfileFailed;
  double dt = 0.0;
  if (std::fabs(a) < kEps) {
    if (j * dv < -kEps || std::fabs(j) < kEps) return kProfileFailed;
  } else if (std::fabs(j) < kEps) {
    t = dv / a + state.profile_time;
    return kProfileOk;
  }
  // Solutions of a dt + j dt²/2 = dv. With a = 2, j = 2 and dv = 3 they are -3 and 1, and the
  // smaller in size, 1 s, is taken.
  const double disc = a * a + 2.0 * j * dv;
  if (disc < 0.0) return kProfileFailed;
  const double r1 = (-a - std::sqrt(disc)) / j;
  const double r2 = (std::sqrt(disc) - a) / j;
  dt = std::fabs(r1) < std::fabs(r2) ? r1 : r2;
  t = dt + state.profile_time;
  return kProfileOk;
}

int VelocityProfile_S::GetTimeByAcc(const MotionStatus_S& state, double j, double acc,
                                    double& t) const {
  const double da = acc - state.acceleration;
  if (std::fabs(da) < kEps) {
    t = state.profile_time;
    return kProfileOk;
  }
  // The jerk must lead towards the wanted acceleration; without jerk it is never reached.
  if (j * da < -kEps || std::fabs(j) < kEps) return kProfileFailed;
  t = da / j + state.profile_time;
  return kProfileOk;
}

// Inverse of position over time, on the profile's clock. It takes the first phase whose end lies
// beyond `pos`, which needs record positions that run in one direction. Positions before the start
// or past the end give the start or end time.
double VelocityProfile_S::GetTime(double pos) const {
  const bool forward = m_status[7].position > m_status[0].position;
  if (forward ? pos <= m_status[0].position : pos >= m_status[0].position)
    return m_status[0].profile_time;
  for (int k = 1; k < kRecordNum; ++k) {
    const bool inside = forward ? pos < m_status[k].position : m_status[k].position < pos;
    if (inside) {
      double t = 0.0;
      if (GetTimeByPosition(m_status[k - 1], m_status[k].jerk, pos, m_status[k].profile_time,
                            t) != kProfileOk)
        return m_status[k - 1].profile_time;  // outside the phase's range: its start time
      return t;
    }
  }
  return m_status[7].profile_time;
}

// Replaces the rest of the move by a jerk-limited ramp to zero velocity, beginning with the
// velocity and acceleration of the instant `t`. From then on record 0 is the stop instant, and all
// queries answer for the stopping motion. The return value is the time at which it ends.
double VelocityProfile_S::Stop(double t) {
  const double tau = m_time_scaled ? GetProfileTime(t) : t;
  if (tau < m_status[0].profile_time) {
    ClearAllStatus();
    return m_status[7].profile_time;
  }
  if (tau >= m_status[7].profile_time) return m_status[7].profile_time;
  MotionStatus_S now;
  StateAt(tau, now);
  now.profile_time = tau;
  m_status[0] = now;
  if (PlanVelocityChange(m_status[0], 0.0, m_max_acc, m_max_jerk, m_status[1], m_status[2],
                         m_status[3]) != kProfileOk) {
    // Unusable limits: hold the stop instant rather than evaluate stale records.
    for (int k = 1; k <= 3; ++k) m_status[k] = Held(m_status[0]);
  }
  // The unused phases repeat the standstill with no length, so record 7 is still the end of the
  // profile.
  for (int k = 4; k < kRecordNum; ++k) m_status[k] = Held(m_status[3]);
  return GetRealTime(m_status[7].profile_time);
}

// Brakes with one constant deceleration that sets in at once, without jerk ramps. A negative
// `decel` is refused with -1 and leaves the records as they are.
double VelocityProfile_S::EmergencyStop(double t, double decel) {
  if (decel < 0.0) return -1.0;
  const double v = GetVel(t);
  // The deceleration is never weaker than the profile's own acceleration limit; a smaller request
  // is raised to it.
  double d = std::max(decel, m_max_acc);
  if (v < -kEps) {
    // moving backwards: decelerate with a positive acceleration
  } else if (v > kEps) {
    d = -d;
  } else {
    ClearAllStatus();
    return 0.0;
  }
  if (t < m_status[0].profile_time) {
    ClearAllStatus();
    return 0.0;
  }
  if (t >= m_status[6].profile_time && t - m_status[7].profile_time >= kEps)
    return m_status[7].profile_time;
  MotionStatus_S now;
  // StateAt would return the finished record 7 from its time on. Integrating from record 6 also
  // covers an instant that lies less than kEps past the end.
  if (t >= m_status[6].profile_time)
    Derive(m_status[6], m_status[7].jerk, t - m_status[6].profile_time, now);
  else
    StateAt(t, now);
  now.profile_time = t;
  m_status[0] = now;
  // From velocity 2 with d = -4 the stop takes 0.5 s and a distance of 0.5. When the velocity is
  // too small for a phase to be planned, the motion ends on the spot with zero velocity.
  if (PlanNextPhaseTypeT(d, 0.0, m_status[0], m_status[1]) != kProfileOk) {
    m_status[1] = Held(m_status[0]);
    m_status[1].velocity = 0.0;
  }
  for (int k = 2; k < kRecordNum; ++k) {
    m_status[k] = Held(m_status[1]);
    // Record 1 still carries the braking value; clearing it in the later ones makes the
    // acceleration read zero once the motion stands.
    m_status[k].acceleration = 0.0;
  }
  return m_status[7].profile_time;
}

int VelocityProfile_S::TimeScaling(double duration) {
  const double D = GetDuration();
  // A zero duration on either side has no scale; refuse instead of dividing by zero.
  if (!(duration > kEps) || !(D > kEps)) return kProfileFailed;
  m_unscaled_duration = D;
  m_time_scaled = true;
  const double k = D / duration;
  m_scale_peak = 2.0 * k - 1.0;
  m_scale_half_time = duration / 2.0;
  m_scale_slope = 4.0 * (k - 1.0) / duration;
  m_time_scale = duration / D;
  return kProfileOk;
}

// Rate of the profile's clock at real time t. In the example of 4 s stretched to 5 s it falls from
// 1 to 0.6 at 2.5 s and is back at 1 at 5 s.
double VelocityProfile_S::GetVelScale(double t) {
  if (!m_time_scaled) return 1.0;
  const double h = m_scale_half_time;
  if (t < h) return 1.0 + m_scale_slope * t;
  if (t < 2.0 * h) return m_scale_peak - m_scale_slope * (t - h);
  return 1.0;
}

// Integral of GetVelScale. In the same example 2.5 s maps to 2 s, half of the plan, and 5 s to 4
// s; later times stay at the plan's end.
double VelocityProfile_S::GetProfileTime(double t) {
  if (!m_time_scaled) return t;
  const double h = m_scale_half_time, D = m_unscaled_duration;
  if (t < h) return t + m_scale_slope * t * t / 2.0;
  if (t < 2.0 * h) return D / 2.0 + m_scale_peak * (t - h) - m_scale_slope * (t - h) * (t - h) / 2.0;
  return D;
}

// Maps profile time to real time by two parabolas that meet at half of the plan. For 4 s stretched
// to 5 s, q is 0.125, so 2 s gives 2.5 s and 4 s gives 5 s. Nothing beyond the scaled duration is
// returned.
double VelocityProfile_S::GetRealTime(double tau) {
  if (!m_time_scaled) return tau;
  const double D = m_unscaled_duration, c = m_time_scale, h = m_scale_half_time;
  const double q = 2.0 * (c - 1.0) / D;
  if (tau < D / 2.0) return tau + q * tau * tau;
  if (tau < D) return (2.0 * c - 1.0) * (tau - D / 2.0) + h - q * (tau - D / 2.0) * (tau - D / 2.0);
  return 2.0 * h;
}

// Prints the records twice, first as labelled text and then as a braced list in C++ initializer
// form, with two decimals for the limits and ten for the records.
void VelocityProfile_S::Output() {
  std::ostream& os = std::cout;
  for (int k = 0; k < kRecordNum; ++k) {
    const MotionStatus_S& s = m_status[k];
    os << "motion status " << k << ":" << std::endl;
    os << " position:" << s.position << " velocity:" << s.velocity
       << " acceleration:" << s.acceleration << " jerk:" << s.jerk
       << " phase time:" << s.phase_time << " profile time:" << s.profile_time << std::endl;
  }
  os << std::endl << "= {" << std::endl;
  os.setf(std::ios::fixed, std::ios::floatfield);
  os.precision(2);
  os << m_max_vel << ",\t" << m_max_acc << ",\t" << m_max_jerk << ",\t" << m_status[0].position
     << ",\t" << m_status[0].velocity << ",\t" << m_status[7].position << ",\t"
     << m_status[7].velocity << ",\t" << m_expected_vel << ",\t"
     << "false" << ",\t" << -1 << ",\t" << -1 << ",\t" << -1 << "," << std::endl;
  os.precision(10);
  os << "true" << ",{  // time,   position,    velocity,      acceleration,      jerk" << std::endl;
  for (int k = 0; k < kRecordNum; ++k) {
    const MotionStatus_S& s = m_status[k];
    os << "{" << s.profile_time << ",\t" << s.position << ",\t" << s.velocity << ",\t"
       << s.acceleration << ",\t" << s.jerk;
    if (k < kRecordNum - 1)
      os << "},  \t//" << k << std::endl;
    else
      os << "}  \t//" << k << std::endl;
  }
  os << "}" << std::endl << "};" << std::endl;
  os.unsetf(std::ios::floatfield);
  os << std::endl;
}

}  // namespace Planning
