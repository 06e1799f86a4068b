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

// The deceleration [path units] that a generator raising its jerk from zero with the djerk
// bound `djerk` gives up while its path velocity falls by at most `dv`.
double DecelerationGivenUpWithin(double dv, double djerk);

// Lowers the velocity bound (sdmax) of the queued points, from the back of the queue to the
// front, where the slope towards the bound of the point after needs more deceleration than
// the generator, arriving there on that bound, can give up before its velocity is gone, with
// the djerk bound it has at the point (its jerk bound over `jerk_ramp_time`, and the speed of
// DjerkSpeed over twice its cube). Each bound thus depends on the one after it alone, and a walk ends at the
// first point older than the `fresh` ones (those added at the back since the last call) that
// keeps its bound: the cost is that of the new points and of the bounds they lower. Nothing
// is carried back past an endpoint; segments of conveyor tracking and what lies before them
// are left as they are. True when a point older than the fresh ones was lowered.
bool ShapeVelocityBounds(SegmentQueue& segs, std::size_t fresh, double jerk_ramp_time);

}  // namespace Planning

#endif  // VARNOS_PLANNING_VELOCITY_BOUND_SHAPING_H
