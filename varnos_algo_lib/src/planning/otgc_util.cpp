/*
 * Steps a path state (s, sd, sdd, jerk) through one cycle, tests what it can reach in that cycle,
 * and carries it from segment to segment. OpenSegment stores the velocity ratio in the earlier
 * segment, and HandleBreakpoint later applies it when CrossSegment moves a state over the
 * junction. After a crossing pv and nx stand at the new segment's first two points, and
 * AdvancePoints brings them up to s. The two controllers at the end keep state between calls,
 * while the other functions work on their arguments alone.
 */
#include "planning/otgc_util.h"

#include <algorithm>
#include <cmath>

#include "planning/trajectory_new.h"

namespace Planning {

namespace {
constexpr double kNormEps = 1e-12;  // smaller norms form no junction ratio
}  // namespace

void OpenSegment(SegmentQueue& segs, const MgPathPoint& first,
                 const std::shared_ptr<PathSegmentNew::PointQueue::Pool>& pool) {
  // The default bound stands unless neither trajectory is marked zero-length, the earlier segment
  // ends in a breakpoint and both norms are usable. Norms of 2 before and 4 after give r = 0.5, so
  // the new segment gets half the earlier bound.
  double bound = PathSegmentNew::kDefaultPathDmax;
  const TrajectoryNew* traj = first.traj_ptr.get();
  if (!segs.empty() && traj && !traj->m_zero_length) {
    PathSegmentNew& last = segs.back();
    if (!last.m_data.empty() && last.m_data.back().is_breakpoint && !last.m_zero_length) {
      const double before = last.m_data.back().GetQdsNorm();
      const double after = first.GetQdsNorm();
      if (before > kNormEps && after > kNormEps) {
        const double r = before / after;
        last.m_vel_ratio = r;
        bound = r * last.m_path_dmax;
      }
    }
  }
  segs.push_back(PathSegmentNew(first.traj_ptr));
  segs.back().m_path_dmax = bound;
  segs.back().m_data.UsePool(pool);
}

namespace otgc {

namespace {
constexpr double kDecelAtLimit = 1e-5;  // DecelerateByMinJerk: deceleration counts as at amin
constexpr double kSignBand = 1e-10;

// Values within the band count as zero, so the compensator drops an integral that small.
double Sign(double x) { return x > kSignBand ? 1.0 : (x < -kSignBand ? -1.0 : 0.0); }
double Clip(double x, double lo, double hi) { return std::max(lo, std::min(x, hi)); }
}  // namespace

// Takes the acceleration as constant over the cycle, so s grows by T times the mean velocity. Here
// out must not be p itself, since sd is overwritten before p.sd is read. Going from sd = 1 to v =
// 1.2 in T = 0.1 adds 0.11 to s and gives sdd = 2.
bool UpdateByAssignedVel(const TrajectoryPointAcc& p, double v, double T,
                         TrajectoryPointAcc& out) {
  out.sd = v;
  out.s = p.s + T * (v + p.sd) / 2.0;
  out.sdd = (v - p.sd) / T;
  out.jerk = (out.sdd - p.sdd) / T;
  return true;
}

bool UpdateByAssignedAcc(const TrajectoryPointAcc& p, double a, double T,
                         TrajectoryPointAcc& out) {
  out.sdd = a;
  out.sd = p.sd + a * T;
  out.s = p.s + T * (out.sd + p.sd) / 2.0;
  out.jerk = (a - p.sdd) / T;
  return true;
}

bool UpdateByAssignedJerk(const TrajectoryPointAcc& p, double j, double T,
                          TrajectoryPointAcc& out) {
  const TrajectoryPointAcc in = p;  // out may alias p
  out.jerk = j;
  out.sdd = in.sdd + j * T;
  out.sd = in.sd + T * (out.sdd + in.sdd) / 2.0;
  // Exact integral of a constant jerk, nested: T * sd + T^2 / 2 * sdd + T^3 / 6 * j.
  out.s = in.s + T * (in.sd + (T / 2.0) * (in.sdd + j * T / 3.0));
  return true;
}

bool UpdateByAssignedDjerk(const TrajectoryPointAcc& p, double d, double T,
                           TrajectoryPointAcc& out) {
  const TrajectoryPointAcc in = p;
  out.jerk = in.jerk + d * T;
  out.sdd = in.sdd + T * (out.jerk + in.jerk) / 2.0;
  out.sd = in.sd + T * (in.sdd + (T / 2.0) * (in.jerk + d * T / 3.0));
  out.s = in.s + T * (in.sd + (T / 2.0) * (in.sdd + (T / 3.0) * (in.jerk + d * T / 4.0)));
  return true;
}

// Without djerk the velocity would end the cycle at c; a constant djerk within +/-dj shifts that
// by at most w, the T^3 / 6 term of UpdateByAssignedDjerk. The acceleration and jerk limits play
// no part in this test.
bool VelocityDockableByDjerk(const TrajectoryPointAcc& p, double v, double, double, double,
                             double, double dj, double T) {
  const double c = p.sd + T * p.sdd + T * T * p.jerk / 2.0;
  const double w = T * T * T * dj / 6.0;
  return c - w <= v && v <= c + w;
}

// Uses the mean of the present acceleration and the one that full +dj gives after the cycle, the
// latter capped at amax. LowerVelDjerk mirrors it with -dj and amin.
double UpperVelDjerk(const TrajectoryPointAcc& p, double, double amax, double, double, double,
                     double dj, double T) {
  return p.sd + T * (p.sdd + std::min(p.sdd + T * (p.jerk + dj * T / 2.0), amax)) / 2.0;
}

double LowerVelDjerk(const TrajectoryPointAcc& p, double, double, double amin, double, double,
                     double dj, double T) {
  return p.sd + T * (p.sdd + std::max(amin, p.sdd + T * (p.jerk - dj * T / 2.0))) / 2.0;
}

// The end jerk is clipped before averaging. From rest with dj = 1000, T = 0.01 and jmax = 5, the
// jerk would reach 10 but counts as 5, so hi is 0.025.
bool AccDockableByDjerk(const double& acc, const double& jerk, double a, double jmax,
                        double jmin, double dj, double T) {
  const double lo = acc + T * (jerk + std::max(jmin, jerk - dj * T)) / 2.0;
  const double hi = acc + T * (jerk + std::min(jerk + dj * T, jmax)) / 2.0;
  return lo <= a && a <= hi;
}

bool AccelerationDockableByDjerk(const TrajectoryPointAcc& p, double a, double jmax,
                                 double jmin, double dj, double T) {
  return AccDockableByDjerk(p.sdd, p.jerk, a, jmax, jmin, dj, T);
}

// Limit A is tested on the result of limit B, so the lower one wins and code names the last that
// acted: sd = 1 with B = 0.8 and A = 0.5 ends at 0.5 with kSatByLimitA. When nothing changes, code
// keeps its old value.
bool SaturateVelocity(const TrajectoryPointAcc& p, const double& vlim_a, const double& vlim_b,
                      const double& T, TrajectoryPointAcc& out, int& code) {
  bool changed = false;
  if (out.sd > vlim_b) {
    code = kSatByLimitB;
    UpdateByAssignedVel(p, vlim_b, T, out);
    changed = true;
  }
  if (out.sd > vlim_a) {
    code = kSatByLimitA;
    UpdateByAssignedVel(p, vlim_a, T, out);
    changed = true;
  }
  // A zero vlim_b turns the floor off, which lets the state come to rest.
  if (out.sd < kMinMovingVel && vlim_b != 0.0) {
    code = kSatFloor;
    out.sd = kMinMovingVel;
    out.sdd = out.jerk = 0.0;
    out.s = p.s + (p.sd + kMinMovingVel) * T / 2.0;
    changed = true;
  }
  return changed;
}

bool DecelerateByMinJerk(const TrajectoryPointAcc& p, double amin, double jmin, double T,
                         TrajectoryPointAcc& out) {
  const double v0 = p.sd, a0 = p.sdd, s0 = p.s;
  if (v0 + a0 * T < 0.0) {
    out.sd = 0.0;
    out.sdd = -v0 / T;
    out.s = s0 + T * v0 / 2.0;
    // A finite jerk keeps the next cycle's integrators finite.
    out.jerk = (out.sdd - a0) / T;
    return true;
  }
  double j;
  // While short of amin, the test asks what velocity would remain if the acceleration were ramped
  // back to zero from here, which costs a0^2 / (2 |jmin|). With a0 = -2 and jmin = -10 that is
  // 0.2: at v0 = 1 braking builds up further, at v0 = 0.1 the ramp back begins.
  if (a0 > amin + kDecelAtLimit) {
    j = v0 + (a0 / 2.0) * std::fabs(a0 / jmin) > 0.0 ? jmin : -jmin;
  } else if (v0 + amin * amin / (2.0 * jmin) > 0.0) {
    // Lands the acceleration exactly on amin, also from slightly below it.
    j = (amin - a0) / T;
  } else {
    j = -jmin;
  }
  out.jerk = j;
  out.sdd = a0 + j * T;
  out.sd = v0 + T * (a0 + out.sdd) / 2.0;
  out.s = s0 + T * (v0 + (T / 2.0) * (a0 + j * T / 3.0));
  return true;
}

double HandleBreakpoint(const SegmentIter& it, double& s, double& sd, double& sdd,
                        double& jerk) {
  const PathSegmentNew& seg = *it;
  const PathSegmentNew& next = *(it + 1);
  const double r = seg.m_vel_ratio;
  jerk *= r;
  sdd *= r;
  sd *= r;
  if (!seg.m_data.empty() && !next.m_data.empty()) {
    // Only the overshoot past the last point is scaled: s = 10.2 on a segment ending at 10, with r
    // = 0.5 and a next segment starting at 0, becomes 0.1.
    s = (s - seg.m_data.back().s) * r + next.m_data.front().s;
    // The velocity is not cut to the next segment's first bound: a cut steps the velocity
    // within one cycle (a joint's jerk many times its limit). A state above that bound is over
    // it where it lands, as the callers' checks there find.
  }
  return r;
}

double HandleBreakpoint(const SegmentIter& it, const TrajectoryPointAcc& p,
                        TrajectoryPointAcc& out) {
  return HandleBreakpoint(it, out.s, out.sd, out.sdd, out.jerk);
}

namespace {

// One hand-over of the state from *it to the segment after it (see CrossSegment). Only the
// results after which the state has moved on change anything.
CrossResult CrossOnce(SegmentQueue& queue, SegmentIter& it, double& s, double& sd, double& sdd,
                      double& jerk, double& r) {
  const PathSegmentNew& from = *it;
  if (from.m_data.empty()) return kCrossEmpty;
  const MgPathPoint& last = from.m_data.back();
  if (last.is_endpoint) return kCrossEndpoint;
  if (!last.is_breakpoint) return kCrossNotBreakpoint;
  SegmentIter next = it + 1;
  if (next == queue.end()) return kCrossLastSegment;
  const PathSegmentNew& to = *next;
  if (to.m_data.empty()) return kCrossNextEmpty;
  // The tests above must stay ahead of this call, because their results promise an untouched
  // state. The results below are returned with the state already moved, which is what MovedOn
  // tells apart.
  r *= HandleBreakpoint(it, s, sd, sdd, jerk);
  it = next;
  if (to.m_data.size() < 2) return kCrossNextTooFew;
  if (s > to.m_data.back().s) return kCrossBeyondNext;
  return kCrossed;
}

bool MovedOn(CrossResult cr) {
  return cr == kCrossed || cr == kCrossNextTooFew || cr == kCrossBeyondNext;
}

}  // namespace

CrossResult CrossSegment(SegmentQueue& queue, SegmentIter& it, PointIter& pv, PointIter& nx,
                         double& s, double& sd, double& sdd, double& jerk, double& r,
                         int* passed) {
  r = 1.0;
  CrossResult cr = CrossOnce(queue, it, s, sd, sdd, jerk, r);
  int n = MovedOn(cr) ? 1 : 0;
  // Each repeat moves it one segment on, so the loop ends with the queue at the latest. A failed
  // repeat leaves cr at kCrossBeyondNext, so the caller learns that the state went on but found no
  // segment to hold it.
  while (cr == kCrossBeyondNext) {
    // Beyond the next segment as well: on again where its end is a breakpoint with points
    // behind it; else the state stays beyond it.
    const CrossResult again = CrossOnce(queue, it, s, sd, sdd, jerk, r);
    if (!MovedOn(again)) break;
    ++n;
    cr = again;
  }
  if (passed) *passed = n;
  if (cr != kCrossed) return cr;
  pv = it->m_data.begin();
  nx = pv + 1;
  return kCrossed;
}

// Searches forward only, and a point lying exactly at s stays nx. With points at 0, 1 and 2 and s
// = 1, nx remains at 1, whereas FindPoints returns nx at 2 and pv at 1.
int AdvancePoints(const SegmentIter& it, PointIter& pv, PointIter& nx, double s) {
  PathSegmentNew& seg = *it;
  if (seg.m_data.empty()) return 0;
  const PointIter last = seg.m_data.end() - 1;
  PointIter n = nx;
  int k = 0;
  while (n != last && n->s < s) {
    ++n;
    ++k;
  }
  nx = n;
  pv += k;
  return k;
}

// Bisection, so the points must be in ascending order of s.
std::size_t UpperPointIndex(const PathSegmentNew::PointQueue& data, double s) {
  std::size_t lo = 0, hi = data.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (s < data[mid].s)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

bool FindPoints(const SegmentIter& it, double s, PointIter& pv, PointIter& nx) {
  auto& data = it->m_data;
  if (data.empty()) return false;
  std::size_t lo = UpperPointIndex(data, s);
  if (lo >= data.size()) lo = data.size() - 1;
  nx = data.begin() + static_cast<std::ptrdiff_t>(lo);
  pv = lo > 0 ? nx - 1 : nx;
  return true;
}

int OtgcSimpleTimeCompensator::Compute(double time_feedback, double desired_time,
                                       double vel_ref, double& out) {
  const double e = time_feedback - desired_time;
  m_error = e;
  const double i = e + m_integral;
  // The error is summed per call, not per second, so m_ki depends on how often this runs. The
  // limit keeps a long delay from building up an integral that takes as long to unwind.
  m_integral = Sign(i) * std::min(std::fabs(i), m_integral_limit);
  double y = (1.0 - m_filter_coeff) * m_last_output +
             m_filter_coeff * (m_kp * e + m_ki * m_integral);
  // With m_max_ratio = 1 the lower stop is -0.99 * vel_ref, so adding the correction to vel_ref
  // leaves at least 1% of it. The clipped value is also what the filter continues from.
  y = std::min(y, m_max_ratio * vel_ref);
  y = std::max(y, -0.99 * m_max_ratio * vel_ref);
  m_output = m_last_output = out = y;
  return 0;
}

// The last output is cleared too, otherwise the filter would carry the old correction into the
// next run.
void OtgcSimpleTimeCompensator::Reset() {
  m_error = 0.0;
  m_integral = 0.0;
  m_output = 0.0;
  m_last_output = 0.0;
}

int OtgcSimpleVelocityTracker::Compute(const TrajectoryPointAcc& p, double v,
                                       TrajectoryPointAcc& out) {
  m_state = p;
  for (int i = 0; i < m_iterations; ++i) {
    m_max_jerk = std::min(m_max_jerk, 1000.0 * v);
    m_min_jerk = std::max(m_min_jerk, -1000.0 * v);
    const double sd = m_state.sd, sdd = m_state.sdd, s = m_state.s, dt = m_dt;
    // The velocity error sets a wanted acceleration, whose own error sets the jerk. A velocity
    // error of 0.01 at gain 60 asks for 0.6; from sdd = 0.5 a gain of 100 then gives a jerk of 10.
    const double a_star = Clip(m_vel_gain * (v - sd), m_min_acc, m_max_acc);
    const double j = Clip(m_acc_gain * (a_star - sdd), m_min_jerk, m_max_jerk);
    out.jerk = j;
    out.sdd = Clip(sdd + j * dt, m_min_acc, m_max_acc);
    out.sd = sd + (out.sdd + sdd) * dt / 2.0;
    out.s = s + dt * (sd + (dt / 2.0) * (sdd + j * dt / 3.0));
    // Each iteration starts from the previous result, so the output lies m_iterations cycles ahead
    // of p.
    m_state = out;
  }
  return 0;
}

}  // namespace otgc
}  // namespace Planning
