// Tuning constants of the online trajectory generator and its planners.
#ifndef VARNOS_PLANNING_OTGC_CONSTANTS_H
#define VARNOS_PLANNING_OTGC_CONSTANTS_H

namespace Planning {

const double VEL_TUBE_SCALE = 0.5;       // velocity tube = scale * djerk * T^3 / 6
const double ACC_SCALE_LIMIT = 2.5;      // deceleration always allowed: 2.5 * sd [1/s]
const double JERK_SCALE_LIMIT = 8.0;     // negative jerk always allowed: 2.5 * 8 * sd
const double MAX_ACC_SCALE_LIMIT = 20.0;
const double MAX_DECEL_NUM = 20;
#ifdef VARNOS_SIX_AXIS
const double MAX_DECEL_SEARCH_NUM = 800;  // also the capacity of every state list
#else
const double MAX_DECEL_SEARCH_NUM = 500;  // also the capacity of every state list
#endif
const double JERK_RAMP_TIME = 0.025;      // [s]
const double ACC_RAMP_TIME = 0.04;        // [s]

// Longest deceleration the generator plans ahead [s]. Its state lists and simulation
// horizons hold this many cycles of the servo period (never fewer than
// MAX_DECEL_SEARCH_NUM), so that a short period plans the same braking as a long one.
const double MAX_DECEL_PLAN_TIME = 4.0;

// States of a precomputed list (and cycles of a simulation horizon) at cycle time dt [s].
inline int StateListCapacity(double dt) {
  const double by_time = dt > 0.0 ? MAX_DECEL_PLAN_TIME / dt : 0.0;
  return static_cast<int>(by_time > MAX_DECEL_SEARCH_NUM ? by_time + 1.0 : MAX_DECEL_SEARCH_NUM);
}

}  // namespace Planning

#endif  // VARNOS_PLANNING_OTGC_CONSTANTS_H
