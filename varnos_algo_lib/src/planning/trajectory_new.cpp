/*
 * Stamps trajectories, hands out their trigger markers and decides when a trajectory is held in
 * place. The range queries share each marker's fired flag: they skip markers that have it and set
 * it on those they append, so overlapping windows do not deliver a marker twice.
 */
#include "planning/trajectory_new.h"

#include <atomic>
#include <chrono>
#include <cmath>

namespace Planning {

namespace {

// Strictly increasing stamps: two trajectories built within one clock tick must still
// differ, or the planner would queue their points as one segment.
std::int64_t NextTicks() {
  static std::atomic<std::int64_t> last{0};
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
  std::int64_t prev = last.load(std::memory_order_relaxed);
  std::int64_t next = now > prev ? now : prev + 1;
  // A failed exchange reloads prev, so next must be computed again from it. With last at 100 and
  // now at 100, one caller gets 101 and a competing one 102.
  while (!last.compare_exchange_weak(prev, next, std::memory_order_relaxed)) {
    next = now > prev ? now : prev + 1;
  }
  return next;
}

}  // namespace

TrajectoryNew::TrajectoryNew(const TrajectoryDescription& desc)
    : m_desc(desc), m_has_zone(desc.zone.distance > 0.0) {
  RenewCreateTime();
}

TrajectoryNew::~TrajectoryNew() = default;

void TrajectoryNew::RenewCreateTime() { m_create_time = NextTicks(); }

void TrajectoryNew::SetConfData(Model::ConfData conf) { m_desc.conf_data = conf; }

bool TrajectoryNew::GetPosTriggerInRange(double from, double to,
                                         std::vector<boost::shared_ptr<Trigger>>& triggers) {
  if (from > to || m_pos_triggers.empty()) return false;
  bool any = false;
  for (PosTrigMarker& m : m_pos_triggers) {
    if (m.fired) continue;
    if (m_zero_length || (from - kTriggerEps <= m.s && m.s <= to + kTriggerEps)) {
      triggers.push_back(m.trigger);
      m.fired = true;
      any = true;
    }
  }
  return any;
}

bool TrajectoryNew::GetTimeTriggerInRange(double from, double to,
                                          std::vector<boost::shared_ptr<Trigger>>& triggers) {
  if (from > to) return false;
  bool any = false;
  for (TimeTrigMarker& m : m_time_triggers) {
    if (m.fired) continue;
    // Shifting both bounds by the same epsilon makes adjoining windows share no marker: one at
    // 0.004 is left out of 0 to 0.004 and taken by 0.004 to 0.008.
    if (from <= m.t + kTriggerEps && m.t <= to - kTriggerEps) {
      triggers.push_back(m.trigger);
      m.fired = true;
      any = true;
    }
  }
  return any;
}

bool TrajectoryNew::NoTravelLeft(double no_travel) const {
  if (std::fabs(m_path_length) < no_travel) return true;
  // With no_travel 1e-5, a path of 0.5 with 2e-6 left is still travelled.
  return std::fabs(m_end_s - m_start_s) < kNothingLeft;
}

bool TrajectoryNew::HoldWhereItStands(const std::vector<KDL::JntArray>& seed,
                                      std::vector<KDL::JntArray>& out) const {
  if (!m_zero_length || seed.size() < out.size()) return false;
  // Every size is checked before the first copy, so a false result leaves out untouched.
  for (std::size_t u = 0; u < out.size(); ++u) {
    if (seed[u].rows() != out[u].rows()) return false;
  }
  for (std::size_t u = 0; u < out.size(); ++u) out[u] = seed[u];
  return true;
}

bool TrajectoryNew::GetLeftTimeTriggers(std::vector<TimeTrigMarker>& markers) const {
  bool any = false;
  for (const TimeTrigMarker& m : m_time_triggers) {
    if (m.fired) continue;
    // The copy shares its trigger with the marker, which a later range query can still deliver.
    markers.push_back(TimeTrigMarker{m.t, m.trigger, false});
    any = true;
  }
  return any;
}

}  // namespace Planning
