// Carrying a proven deceleration forward. While the generator cruises along a stretch of
// points whose bounds are equal, every cycle asks the checker about the same state
// (velocity, acceleration, jerk) a little further on. The search from there makes the same
// decisions, step by step, as the one before: every bound it reads is the same value (an
// interpolation between equal values is that value), nothing it decides depends on the path
// length while it stays inside the stretch and the segment, and the state it begins in (the
// segment's ahead bounds, the probe's walk record) is what the last search began in and
// left. Its result is then that search's, and its curve that curve with each path length
// recomputed from the new start by the same additions: kept here, so that the search is not
// made again.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "planning/otgc_decel_checker.h"
#include "planning/trajectory_new.h"

namespace Planning {
namespace otgc {

namespace {

// The bounds of a point, its path length aside, and its expected velocity equal the kept.
bool SameBounds(const MgPathPoint& p, const PathConstraints& k, double sd_traj) {
  constexpr std::size_t kFrom = offsetof(PathConstraints, sdmax);
  return p.sd_traj == sd_traj &&
         std::memcmp(reinterpret_cast<const char*>(&p.path_constraints) + kFrom,
                     reinterpret_cast<const char*>(&k) + kFrom,
                     sizeof(PathConstraints) - kFrom) == 0;
}

bool SamePair(const PathSegmentNew::BoundPair& a, const PathSegmentNew::BoundPair& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameState(const TrajectoryPointAcc& a, const TrajectoryPointAcc& b) {
  return std::memcmp(&a.sd, &b.sd, sizeof a.sd) == 0 &&
         std::memcmp(&a.sdd, &b.sdd, sizeof a.sdd) == 0 &&
         std::memcmp(&a.jerk, &b.jerk, sizeof a.jerk) == 0 && a.over_traj == b.over_traj;
}

std::int64_t TrajectoryStamp(const PathSegmentNew& seg) {
  return seg.m_trajectory ? seg.m_trajectory->m_create_time : 0;
}

}  // namespace

void OtgcDecelChecker::Settings(double (&out)[ProvenCurve::kSettings]) const {
  const OtgcDecelInternalPlanner& p = *m_internal_planner;
  const double v[ProvenCurve::kSettings] = {
      m_dt, m_min_acc_scale, m_jerk_ramp_time, m_acc_scale_limit, m_jerk_scale_limit,
      m_max_acc_scale_limit, m_acc_floor ? 1.0 : 0.0, m_expect_vel_check ? 1.0 : 0.0,
      static_cast<double>(m_max_search_num), p.m_dt, p.m_jerk_ramp_time, p.m_acc_scale_limit,
      p.m_jerk_scale_limit, p.m_expect_vel_check ? 1.0 : 0.0, m_acc_max};
  std::copy(v, v + ProvenCurve::kSettings, out);
}

void OtgcDecelChecker::BeginProven(const SegmentIter& it, const TrajectoryPointAcc& proposed) {
  m_proven.valid = false;
  m_proven.count = 0;
  m_recording = it->m_data.size() >= 2;
  if (!m_recording) return;
  // What the search begins in.
  m_proven.seg = &*it;
  m_proven.traj = it->m_trajectory.get();
  m_proven.traj_stamp = TrajectoryStamp(*it);
  m_proven.proposed = proposed;
  m_proven.ahead_jerk = it->m_ahead_jerk;
  m_proven.ahead_djerk = it->m_ahead_djerk;
  m_proven.path_dmax = it->m_path_dmax;
  m_proven.probe_result = m_internal_planner->m_probe_result;
  Settings(m_proven.settings);
}

void OtgcDecelChecker::AddProven(const TrajectoryPointAcc& st, double step) {
  if (!m_recording) return;
  if (m_proven.count >= static_cast<int>(m_proven.states.size()) || !std::isfinite(step)) {
    m_recording = false;
    return;
  }
  m_proven.states[static_cast<std::size_t>(m_proven.count)] = st;
  m_proven.steps[static_cast<std::size_t>(m_proven.count)] = step;
  ++m_proven.count;
}

void OtgcDecelChecker::CommitProven(const SegmentIter& it, const TrajectoryPointAcc& proposed,
                                    double reach, double advance_step) {
  if (!m_recording || m_has_v_to_vmax || !std::isfinite(reach)) return;
  m_recording = false;
  const PathSegmentNew& seg = *it;
  // The stretch from the point at or before the start: the bounds it holds are the kept ones.
  const std::size_t first = UpperPointIndex(seg.m_data, proposed.s);
  if (first == 0) return;
  const MgPathPoint& p0 = seg.m_data[first - 1];
  // The run found to hold the kept bounds holds these too when the point does.
  if (m_proven.run_known && !SameBounds(p0, m_proven.bounds, m_proven.sd_traj))
    m_proven.run_known = false;
  m_proven.bounds = p0.path_constraints;
  m_proven.sd_traj = p0.sd_traj;
  m_proven.checked_to = p0.s;
  m_proven.reach = reach;
  m_proven.advance_step = advance_step;
  m_proven.period_num = m_decel_period_num;
  if (!StretchHolds(seg, proposed.s, m_proven.reach)) return;
  m_proven.valid = true;
}

bool OtgcDecelChecker::StretchHolds(const PathSegmentNew& seg, double s_from, double s_to) {
  const PathSegmentNew::PointQueue& data = seg.m_data;
  const std::size_t first = UpperPointIndex(data, s_from);
  if (first == 0) return false;
  // Up to the second point beyond s_to: the search reads the point after a state too.
  const std::size_t beyond = UpperPointIndex(data, s_to);
  if (beyond + 1 >= data.size()) return false;  // too near the segment's last point
  if (!PointHolds(seg, first - 1)) return false;
  std::size_t i = std::max(first - 1, UpperPointIndex(data, m_proven.checked_to));
  const std::size_t known = PastRun(seg, i);
  if (known > i) {
    i = std::min(known, beyond + 2);
    m_proven.checked_to = data[i - 1].s;
  }
  for (; i <= beyond + 1; ++i) {
    if (!PointHolds(seg, i)) return false;
    m_proven.checked_to = data[i].s;
  }
  return true;
}

bool OtgcDecelChecker::PointHolds(const PathSegmentNew& seg, std::size_t i) {
  ProvenCurve& k = m_proven;
  const PathSegmentNew::PointQueue::const_iterator p =
      seg.m_data.begin() + static_cast<std::ptrdiff_t>(i);
  if (!SameBounds(*p, k.bounds, k.sd_traj)) {
    k.run_known = false;
    return false;
  }
  if (PastRun(seg, i) > i) return true;
  if (k.run_known && k.run_seg == &seg && k.run_traj == seg.m_trajectory.get() &&
      k.run_stamp == TrajectoryStamp(seg) && p == k.run_last + 1) {
    k.run_last = p;
    return true;
  }
  k.run_known = true;
  k.run_seg = &seg;
  k.run_traj = seg.m_trajectory.get();
  k.run_stamp = TrajectoryStamp(seg);
  k.run_first = k.run_last = p;
  return true;
}

std::size_t OtgcDecelChecker::PastRun(const PathSegmentNew& seg, std::size_t i) const {
  const ProvenCurve& k = m_proven;
  if (!k.run_known || k.run_seg != &seg || k.run_traj != seg.m_trajectory.get() ||
      k.run_stamp != TrajectoryStamp(seg))
    return i;
  const PathSegmentNew::PointQueue::const_iterator begin = seg.m_data.begin();
  const PathSegmentNew::PointQueue::const_iterator p = begin + static_cast<std::ptrdiff_t>(i);
  if (p < k.run_first || k.run_last < p) return i;
  return static_cast<std::size_t>(k.run_last - begin) + 1;
}

bool OtgcDecelChecker::CarryForward(SegmentIter& it, const TrajectoryPointAcc& proposed,
                                    ProfilePointGenerator& curve,
                                    ProfilePointGenerator& result_curve) {
  ProvenCurve& k = m_proven;
  if (!k.valid || &*it != k.seg || it->m_trajectory.get() != k.traj ||
      TrajectoryStamp(*it) != k.traj_stamp || !SameState(proposed, k.proposed))
    return false;
  const double shift = proposed.s - k.proposed.s;
  if (!(shift >= 0.0)) return false;
  OtgcDecelInternalPlanner& planner = *m_internal_planner;
  // Steady: what this search would begin in is what the kept one began in.
  if (!SamePair(it->m_ahead_jerk, k.ahead_jerk) || !SamePair(it->m_ahead_djerk, k.ahead_djerk) ||
      std::memcmp(&it->m_path_dmax, &k.path_dmax, sizeof k.path_dmax) != 0 ||
      planner.m_probe_result != k.probe_result)
    return false;
  double settings[ProvenCurve::kSettings];
  Settings(settings);
  if (std::memcmp(settings, k.settings, sizeof settings) != 0) return false;
  // The stretch covers all the search reads, moved on by the shift (with a margin for the
  // path lengths, which are recomputed and may differ from old + shift in the last bits).
  const double margin = 1e-9 * (1.0 + std::fabs(k.reach) + shift);
  if (!StretchHolds(*it, proposed.s, k.reach + shift + margin)) return false;

  // The search's outcome, as the search would leave it.
  if (k.count > curve.GetCapacity()) return false;
  curve.Rewind();
  result_curve.Rewind();
  double s = proposed.s, advanced = proposed.s;
  for (int i = 0; i < k.count; ++i) {
    TrajectoryPointAcc st = k.states[static_cast<std::size_t>(i)];
    if (i + 1 == k.count) advanced = s + k.advance_step;
    s += k.steps[static_cast<std::size_t>(i)];
    st.s = s;
    curve.AddPoint(st);
  }
  if (k.count == 0) advanced = s;
  // The points passed: from the first beyond the start to the first at or beyond the last
  // point search's path length (as AdvancePoints leaves it).
  const PathSegmentNew::PointQueue& data = it->m_data;
  const std::size_t from = std::min(UpperPointIndex(data, proposed.s), data.size() - 1);
  std::size_t to = from;
  while (to + 1 < data.size() && data[to].s < advanced) ++to;
  m_decel_period_num = k.period_num;
  m_decel_pathpoint_num = 1 + static_cast<int>(to - from);
  m_error_code.clear();
  m_has_v_to_vmax = false;
  k.proposed = proposed;
  k.reach += shift;
  return true;
}

}  // namespace otgc
}  // namespace Planning
