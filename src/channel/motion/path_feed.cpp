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
  m_capping = m_behind_rest = m_was_held = m_running_start = m_running_tried = false;
  m_settled = false;
  m_start_share = 1.0;
  m_motion = m_cut_motion = 0.0;
  m_cut = m_begun = m_opening = false;
  m_cycles = m_held_cycles = m_near_full_cycles = 0;
}

void PathFeed::Take(const Planning::PathSegmentNew& seg, Planning::MgPathPoint& point) {
  if (Tracking(seg)) return;
  if (seg.m_data.empty()) {
    // A trajectory begins: a sample long enough ends before it, so that each holds whole
    // trajectories (the rest of this cycle's points count in the next one). The first
    // sample begins with the first trajectory, not with the wait for it.
    if (!m_begun) {
      m_begun = m_opening = true;
    } else if (!m_cut && m_cycles + 1 >= m_sample_cycles) {
      m_cut = true;
      m_cut_motion = m_motion;
    }
  } else {
    const Planning::MgPathPoint& prev = seg.m_data.back();
    const double v = std::min(point.sd_traj, point.path_constraints.sdmax);
    const double ds = point.s - prev.s;
    if (v > kMinVelocity && ds > 0.0) m_motion += ds / v;
  }
  if (m_capping) point.path_constraints.sdmax *= m_share;
}

void PathFeed::FollowsRest(int64_t stamp) {
  if (m_capping) return;
  // The sample under way holds the moves before: let go as the first after a reset.
  m_next = m_count = 0;
  m_opening = true;
  m_behind_rest = true;
  m_running_tried = false;
  m_rest_stamp = stamp;
}

bool PathFeed::PastRest(const Planning::SegmentQueue& queue) const {
  if (queue.empty()) return false;
  const Planning::PathSegmentNew& front = queue.front();
  const bool rests = !front.m_data.empty() && front.m_data.back().is_endpoint;
  return !rests || (front.m_trajectory && front.m_trajectory->m_create_time == m_rest_stamp);
}

bool PathFeed::StartCapping(Planning::SegmentQueue& queue) {
  // Until the feed is known the points come as they are.
  if (m_capping || (m_count < kMinSamples && !m_running_start)) return false;
  m_running_start = false;
  m_capping = true;
  // Program execution's pace while the robot stood need not be the one it keeps while it
  // moves: the samples taken before are let go, the share settles on those taken since.
  m_start_share = m_share;
  m_next = m_count = 0;
  m_settled = false;
  const bool behind_rest = m_behind_rest;
  m_behind_rest = false;
  if (!(m_share < 1.0)) return false;
  // Behind a rest only the points after it (all where the robot has passed it): those
  // before were the moves before.
  auto first_behind = [&](const Planning::PathSegmentNew& seg) {
    return seg.m_trajectory && seg.m_trajectory->m_create_time == m_rest_stamp;
  };
  bool behind = !behind_rest || std::none_of(queue.begin(), queue.end(), first_behind);
  bool lowered = false;
  for (Planning::PathSegmentNew& seg : queue) {
    behind = behind || first_behind(seg);
    if (!behind || Tracking(seg)) continue;
    for (Planning::MgPathPoint& p : seg.m_data) p.path_constraints.sdmax *= m_share;
    lowered = lowered || !seg.m_data.empty();
  }
  return lowered;
}

void PathFeed::EndCycle(bool held, double fill, const Planning::SegmentQueue& queue, double running) {
  if (!m_begun) return;
  if (held) ++m_held_cycles;
  // Near the queue's end the look-ahead is held back in some cycles and brings in the next
  // ones what it held back: the points come faster than program execution brings them.
  if (held || fill >= kFreeFill) ++m_near_full_cycles;
  ++m_cycles;
  if (!m_cut && m_cycles < kMaxSampleShare * m_sample_cycles) return;
  const double time = m_cycles * m_period;
  const double motion = m_cut ? m_cut_motion : m_motion;
  const double carried = m_motion - motion;
  if (m_opening) {
    // The first sample holds the start of the feed (the first move whole, its first point
    // no motion): it tells nothing of the pace.
    m_opening = false;
  } else if ((m_near_full_cycles == 0 || (m_behind_rest && m_held_cycles == 0 && !m_was_held)) && motion > 0.0) {
    // The look-ahead was free throughout, the queue short of full: the points came as program
    // execution brought them. One in which nothing came tells nothing (the robot is not moved).
    m_samples[m_next] = {motion, time};
    m_next = (m_next + 1) % kSamples;
    m_count = std::min(m_count + 1, kSamples);
    if (m_count >= kMinSamples) {
      // Behind a rest there are few samples (the queue soon holds the look-ahead back), of
      // a few lines each: a shorter stretch of them keeps the share below the feed.
      const double feed = Pooled(m_behind_rest && !m_capping ? kRestWindow : kWindow);
      if (!m_capping) {
        m_share = feed;
      } else if (!m_settled) {
        if (m_count >= kSettleSamples) m_share = feed < kSettleDrop * m_start_share ? feed : m_start_share;
        m_settled = m_count == kSamples;
      } else {
        // A lower feed is followed the faster the less of the queue is left, at once where
        // the queue is short.
        double follow = kFollow;
        if (feed < m_share) {
          const double empty = std::min(1.0, std::max(0.0, (kFullFill - fill) / (kFullFill - kLowFill)));
          follow += (1.0 - kFollow) * empty;
        }
        m_share += follow * (feed - m_share);
      }
    }
  } else if (m_behind_rest && !m_running_tried && m_count < kMinSamples && m_held_cycles == 0 && m_was_held &&
             running > 0.0 && PastRest(queue)) {
    // The first sample free of a hold once the robot runs behind the rest, left before the
    // feed was known. Where the robot now takes the points as fast as they come, at about
    // the pace the sample shows, its speed is the feed's, which it is held to. One far
    // faster than the sample is not near the feed's pace; nor is one far slower, which is
    // still getting under way while the points come faster than it takes them. Points that
    // came about as fast as the robot may run through them hold it back at no speed. A
    // sample that no trajectory ended holds a stretch in which no line came (the program's
    // end, a wait) and the robot braking for what it knows ahead: not the pace. Only this
    // sample is tried: later ones free of a hold follow a hold, and their points came as
    // the robot took them (the look-ahead refilling the queue it emptied), so they show
    // its own speed, whatever the feed.
    m_running_tried = true;
    if (m_cut && motion < kSlowerFeed * time && motion >= kRunningAgree * running * time &&
        kRunningAgree * motion <= running * time) {
      m_share = std::max(kMinShare, std::min(1.0, running));
      m_running_start = true;
    }
  } else if (m_held_cycles == m_cycles && m_capping) {
    // Held back throughout: the look-ahead could have brought more than the robot took, so the
    // share may be lower than the feed; the robot takes a little more.
    m_share = std::min(1.0, kHeldRise * m_share);
  }
  if (m_behind_rest && !m_capping && !m_running_start && m_count >= kRestWindow && m_count < kMinSamples &&
      running > 0.0 && PastRest(queue)) {
    // The robot leaves the rest before a share was taken, the queue having held the
    // look-ahead back after a few samples: unbounded, it ran up through the points queued
    // far above the feed and braked below it once the share came. It is held to the slower
    // of the samples there are: the pace of program execution's slower step.
    m_share = Pooled(1);
    m_running_start = true;
  }
  m_was_held = m_held_cycles > 0;
  m_motion = carried;
  m_cut = false;
  m_cut_motion = 0.0;
  m_cycles = m_held_cycles = m_near_full_cycles = 0;
}

double PathFeed::Pooled(std::size_t in_a_row) const {
  std::array<double, kSamples> shares;
  for (std::size_t i = 0; i < m_count; ++i) shares[i] = m_samples[i].motion / m_samples[i].time;
  std::nth_element(shares.begin(), shares.begin() + m_count / 2, shares.begin() + m_count);
  const double median = shares[m_count / 2];
  // The slowest stretch of `in_a_row` samples in a row near the median (all of them while
  // there are fewer), from the oldest sample on.
  const std::size_t oldest = (m_next + kSamples - m_count) % kSamples;
  std::array<Sample, kSamples> near;
  std::size_t n = 0;
  for (std::size_t k = 0; k < m_count; ++k) {
    const Sample& sample = m_samples[(oldest + k) % kSamples];
    const double share = sample.motion / sample.time;
    if (share * kNearMedian < median || share > kNearMedian * median) continue;
    near[n++] = sample;
  }
  const std::size_t window = std::min(in_a_row, n);
  double slowest = 1.0;
  for (std::size_t first = 0; first + window <= n; ++first) {
    double motion = 0.0, time = 0.0;
    for (std::size_t k = first; k < first + window; ++k) {
      motion += near[k].motion;
      time += near[k].time;
    }
    slowest = std::min(slowest, motion / time);
  }
  return std::max(kMinShare, slowest);
}
