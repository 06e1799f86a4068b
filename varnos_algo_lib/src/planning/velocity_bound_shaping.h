// Shaping of the path velocity bound ahead of its low points (the sharp corner of a zone,
// say). The generator brakes as late as it may and so reaches the low point of the bound
// still braking; with its jerk and the rate of its jerk bounded it then cannot stop braking
// before the path velocity is gone, and the robot stands inside a blended chain. The bound
// before each low point is lowered to a slope on which the generator can give up its
// deceleration the rest of the way, so that it arrives with little deceleration left. The
// bound is only ever lowered: every limit of the motion stays what it was.
#ifndef VARNOS_PLANNING_VELOCITY_BOUND_SHAPING_H
#define VARNOS_PLANNING_VELOCITY_BOUND_SHAPING_H

#include "planning/otgc_util.h"

namespace Planning {

// The velocity a deceleration may cost until it is given up at a low point of the bound, as
// a share of the bound there, beyond what lies between the bound and the low point. The
// generator raises its jerk at once when it would otherwise lose more (see the acceleration
// planner), so that it stays above zero.
constexpr double kShapingFloorShare = 1.0;

// The deceleration [path units] that a generator raising its jerk from zero with the djerk
// bound `djerk` gives up while its path velocity falls by at most `dv`.
double DecelerationGivenUpWithin(double dv, double djerk);

// Lowers the velocity bound (sdmax) of the queued points, from the back of the queue to the
// front, where the slope towards a lower bound ahead needs more deceleration than the
// generator, whose djerk bound is set by `jerk_ramp_time` (its jerk bound over it, and the
// velocity bound over twice its cube), can give up before the low point. Nothing is carried
// back past an endpoint; segments of conveyor tracking and what lies before them are left as
// they are. `fresh`: the points added at the back since the last call. True when a point
// older than those was lowered.
bool ShapeVelocityBounds(SegmentQueue& segs, std::size_t fresh, double jerk_ramp_time);

}  // namespace Planning

#endif  // VARNOS_PLANNING_VELOCITY_BOUND_SHAPING_H
