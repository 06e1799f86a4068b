// The turns of a periodic cycle that passed between two times, for what a cycle counts in
// turns (a wait, a time-out): a cycle whose thread got its CPU late counts the turns it lost,
// as the turns on time would have.
#ifndef VARNOS_UTIL_LOST_TURNS_H
#define VARNOS_UTIL_LOST_TURNS_H

#include <algorithm>
#include <cmath>

#include <rtt/Activity.hpp>

namespace util {

// A cycle counts ten turns at most: a thread stopped much longer (a debugger, a suspended
// machine) does not run out a whole wait in one cycle.
constexpr int kMostTurnsOfACycle = 10;

// The turns of the period of `activity` from `since_ns` to `now_ns` [ns, monotonic]: one, or,
// where more passed, one for each, up to kMostTurnsOfACycle. One where `since_ns` is 0 (no
// cycle before) or the activity is no periodic thread of its own: a slave or sequential
// activity runs when it is stepped, and the time between its steps is no turn lost.
inline int TurnsSince(const RTT::base::ActivityInterface* activity, long long since_ns, long long now_ns) {
  const auto* own = dynamic_cast<const RTT::Activity*>(activity);
  if (since_ns == 0 || !own || !own->isPeriodic()) return 1;
  const long long period_ns = std::llround(own->getPeriod() * 1e9);
  if (period_ns <= 0) return 1;
  const long long turns = (now_ns - since_ns) / period_ns;
  return static_cast<int>(std::max(1LL, std::min<long long>(turns, kMostTurnsOfACycle)));
}

}  // namespace util

#endif  // VARNOS_UTIL_LOST_TURNS_H
