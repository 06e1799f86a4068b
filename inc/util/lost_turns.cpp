#include "util/lost_turns.h"

#include <algorithm>

#include <rtt/Activity.hpp>

namespace util {

namespace {

constexpr double kNsPerSecond = 1e9;

}  // namespace

long long CycleTurns::PointsUpTo(long long first_ns, long long last_ns) const {
  if (last_ns < first_ns) return 0;
  return (last_ns - first_ns) / m_period_ns + 1;
}

void CycleTurns::Begin(const RTT::base::ActivityInterface* activity) {
  const long long begin_ns = RTT::Activity::MonotonicNs();
  const auto* own = dynamic_cast<const RTT::Activity*>(activity);
  // While a step runs the activity tells when its next step is due: the schedule's first
  // point after this step's due, whether the schedule is the process's grid or its own.
  const long long next_ns = own && own->isPeriodic() ? own->getDeadlineNs() : 0;
  // The same whole nanoseconds as the activity's own schedule.
  const long long period_ns = own ? static_cast<long long>(own->getPeriod() * kNsPerSecond) : 0;
  Begin(next_ns, period_ns, begin_ns);
}

void CycleTurns::Begin(long long next_ns, long long period_ns, long long begin_ns) {
  m_begin_ns = begin_ns;
  if (next_ns <= 0 || period_ns <= 0) {
    m_lines = 1;
    m_old_count = 1;
    m_old_first_ns = m_begin_ns;
    m_skip = 0;
    return;
  }
  if (m_period_ns != period_ns) m_counting = false;  // another schedule
  m_period_ns = period_ns;
  // The step's own point: its due for a step on the schedule; for one run at once after an
  // overrun (due where that one ended), the last point of the schedule before it.
  const long long own_point_ns = next_ns - period_ns;
  // Points after the due that passed before the step began: the turns it came late.
  const long long late = PointsUpTo(next_ns, m_begin_ns);
  const long long uncounted_ns = m_next_ns;
  m_next_ns = next_ns + late * period_ns;
  if (!m_counting) {
    // The first step of a run stands for one turn, its own.
    m_counting = true;
    m_lines = 1;
    m_old_first_ns = own_point_ns;
    m_old_count = 1;
    m_skip = 0;
    return;
  }
  // The points not yet counted up to the own point: that of the step's due and, after a
  // step that ran past its period, those that passed while it ran.
  const long long old = PointsUpTo(uncounted_ns, own_point_ns);
  const long long all = old + late;
  const long long kept = std::min<long long>(all, kMostTurnsOfACycle);
  m_old_first_ns = uncounted_ns;
  m_late_first_ns = next_ns;
  m_old_count = old;
  m_skip = all - kept;  // the oldest go
  m_lines = static_cast<int>(kept);
}

long long CycleTurns::TurnNs(int i) const {
  const long long j = m_skip + std::max(0, std::min(i, m_lines - 1));
  if (j < m_old_count) return m_old_first_ns + j * m_period_ns;
  return m_late_first_ns + (j - m_old_count) * m_period_ns;
}

int CycleTurns::TurnsAfter(long long ns) const {
  int after = 0;
  for (int i = m_lines - 1; i >= 0 && TurnNs(i) > ns; --i) ++after;
  return after;
}

}  // namespace util
