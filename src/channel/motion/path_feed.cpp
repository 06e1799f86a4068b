#include "channel/motion/path_feed.h"

#include <algorithm>
#include <cmath>

#include "planning/trajectory_new.h"

namespace {

constexpr double kMinVelocity = 1e-9;  // [path units/s] a point this slow adds no motion time

bool Tracking(const Planning::PathSegmentNew& seg) {
  return seg.m_trajectory && seg.m_trajectory->IsConveyerTrackEnable();
}

}  // namespace

PathFeed::PathFeed(double period)
    : m_period(period),
      m_sample_cycles(std::max(kMinSampleCycles, static_cast<int>(std::lround(kSampleTime / period)))) {}

void PathFeed::Reset() {
  m_next = m_count = 0;
  m_share = 1.0;
  m_capping = false;
  m_cycle_motion = m_motion = 0.0;
  m_cycles = m_free_cycles = 0;
}

void PathFeed::Take(const Planning::PathSegmentNew& seg, Planning::MgPathPoint& point) {
  if (Tracking(seg)) return;
  if (!seg.m_data.empty()) {
    const Planning::MgPathPoint& prev = seg.m_data.back();
    const double v = std::min(point.sd_traj, point.path_constraints.sdmax);
    const double ds = point.s - prev.s;
    if (v > kMinVelocity && ds > 0.0) m_cycle_motion += ds / v;
  }
  if (m_capping) point.path_constraints.sdmax *= m_share;
}

bool PathFeed::StartCapping(Planning::SegmentQueue& queue) {
  // Until the feed is known the points come as they are.
  if (m_capping || m_count < kMinSamples) return false;
  m_capping = true;
  if (!(m_share < 1.0)) return false;
  for (Planning::PathSegmentNew& seg : queue) {
    if (Tracking(seg)) continue;
    for (Planning::MgPathPoint& p : seg.m_data) p.path_constraints.sdmax *= m_share;
  }
  return true;
}

void PathFeed::EndCycle(bool held) {
  // The points that came while the look-ahead was held back by the planner came at the
  // robot's pace, not at the feed's.
  if (!held) {
    m_motion += m_cycle_motion;
    ++m_free_cycles;
  }
  m_cycle_motion = 0.0;
  if (++m_cycles < m_sample_cycles) return;
  // A sample held back throughout: the look-ahead could have brought more than the robot
  // took, so the share may be higher than it is (it is raised a little, the robot then takes
  // a little more). One in which nothing came otherwise tells nothing (the robot is not moved).
  const bool full = m_free_cycles == 0;
  if (full || m_motion > 0.0) {
    m_shares[m_next] = full ? std::min(1.0, kHeldRise * m_share)
                            : std::max(kMinShare, m_motion / (m_free_cycles * m_period));
    m_next = (m_next + 1) % kSamples;
    m_count = std::min(m_count + 1, kSamples);
    if (m_count >= kMinSamples) {
      std::array<double, kSamples> sorted = m_shares;
      std::nth_element(sorted.begin(), sorted.begin() + m_count / 2, sorted.begin() + m_count);
      m_share = std::min(1.0, sorted[m_count / 2]);
    }
  }
  m_motion = 0.0;
  m_cycles = m_free_cycles = 0;
}
