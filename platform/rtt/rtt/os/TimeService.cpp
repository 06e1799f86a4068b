/*
 * Reads the monotonic clock in nanoseconds and derives ticks and seconds from it. getNSecs returns
 * the plain reading, which may repeat, while getTicks passes it through the shared m_last_ticks to
 * make each value unique. The overloads that take a reference measure an interval and start the
 * next one from the same reading, so no time is lost between them.
 */
#include "rtt/os/TimeService.hpp"

#include <time.h>

#include <limits>

namespace RTT {
namespace os {

const TimeService::ticks TimeService::InfiniteTicks = std::numeric_limits<TimeService::ticks>::max();
const TimeService::nsecs TimeService::InfiniteNSecs = std::numeric_limits<TimeService::nsecs>::max();
const TimeService::Seconds TimeService::InfiniteSeconds = std::numeric_limits<TimeService::Seconds>::max();

namespace {
constexpr long long kNsPerSecond = 1000000000LL;
}

TimeService* TimeService::Instance() {
  static TimeService instance;
  return &instance;
}

TimeService::nsecs TimeService::getNSecs() const {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The cast precedes the multiplication so that the product is 64 bits wide whatever the width of
  // time_t.
  return static_cast<nsecs>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

TimeService::nsecs TimeService::getNSecs(nsecs& relative_time) const {
  const nsecs now = getNSecs();
  const nsecs delta = now - relative_time;
  relative_time = now;
  return delta;
}

TimeService::ticks TimeService::getTicks() const {
  const ticks now = nsecs2ticks(getNSecs());
  ticks last = m_last_ticks.load(std::memory_order_relaxed);
  for (;;) {
    // With last = 500 and a clock still at 500, the result is 501. A failed exchange reloads last,
    // and next is worked out again.
    const ticks next = now > last ? now : last + 1;
    if (m_last_ticks.compare_exchange_weak(last, next, std::memory_order_relaxed)) return next;
  }
}

TimeService::ticks TimeService::getTicks(ticks& relative_time) const {
  const ticks now = getTicks();
  const ticks delta = now - relative_time;
  relative_time = now;
  return delta;
}

TimeService::ticks TimeService::ticksSince(ticks relative_time) const { return getTicks() - relative_time; }

TimeService::Seconds TimeService::getSeconds(ticks& relative_time) const {
  // Converting to double before dividing keeps the fraction: 1500000000 ns gives 1.5.
  return static_cast<Seconds>(ticks2nsecs(getTicks(relative_time))) / kNsPerSecond;
}

TimeService::Seconds TimeService::secondsSince(ticks relative_time) const {
  return static_cast<Seconds>(ticks2nsecs(ticksSince(relative_time))) / kNsPerSecond;
}

}  // namespace os
}  // namespace RTT
