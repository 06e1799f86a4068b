#pragma once

#include <atomic>

#include "rtt/os/Time.hpp"

namespace RTT {
namespace os {

// The framework's clock: the system's monotonic clock in nanoseconds. Ticks are nanoseconds
// too, but every getTicks() returns a value strictly greater than any earlier one in the
// process, so that two stamps taken in a row never compare equal.
class TimeService {
 public:
  typedef long long ticks;
  typedef RTT::Seconds Seconds;
  typedef RTT::nsecs nsecs;

  static const ticks InfiniteTicks;
  static const nsecs InfiniteNSecs;
  static const Seconds InfiniteSeconds;

  static TimeService* Instance();
  static void Release() {}

  ticks getTicks() const;
  // Ticks since `relative_time`, which becomes the current ticks.
  ticks getTicks(ticks& relative_time) const;
  ticks ticksSince(ticks relative_time) const;
  Seconds getSeconds(ticks& relative_time) const;
  Seconds secondsSince(ticks relative_time) const;
  nsecs getNSecs() const;
  nsecs getNSecs(nsecs& relative_time) const;

  static ticks nsecs2ticks(const nsecs m) { return m; }
  static nsecs ticks2nsecs(const ticks t) { return t; }

 private:
  TimeService() = default;
  mutable std::atomic<ticks> m_last_ticks{0};
};

}  // namespace os
}  // namespace RTT
