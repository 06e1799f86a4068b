// Where the look-ahead samples a trajectory: from one point to the next a control period's
// travel at the point's velocity bound, nearer where the joints turn within a step, the
// sharpest turn of a blend always a point of its own, and a point taken again nearer where the
// bound falls within the step that led to it. The look-ahead's cycle walks so, and so does a
// trial of the generator over trajectories not yet written (CornerTrial). Allocation-free.
#ifndef VARNOS_PLANNING_SAMPLE_WALK_H
#define VARNOS_PLANNING_SAMPLE_WALK_H

#include "planning/path_point.h"
#include "planning/trajectory_new.h"

namespace Planning {

struct SampleWalk {
  // A sample is taken again nearer while the step that led to it is longer than a period's
  // travel at its own bound by more than this share, at most kMaxStepRetreats times in a row.
  static constexpr double kStepSlack = 0.1;
  static constexpr int kMaxStepRetreats = 12;
  // A step is at most this share of the length over which the joints' direction of motion
  // turns by a radian at its point (TurnLength).
  static constexpr double kTurnStepShare = 0.05;
  static constexpr double kBlendFirstStepShare = 0.25;
  static constexpr double kConveyorSlowSdmax = 0.25;

  // The path length over which the joints' direction of motion turns by a radian at the point,
  // |q_s| / |q_ss| of each unit, the least of them.
  static double TurnLength(const MgPathPoint& point);

  // After `now` was sampled on `t` at `s` (`last` the point taken before it, `step` the points
  // of `t` taken so far, `retreats` how often in a row a point was taken again nearer): false
  // when `now` is to be taken again nearer, `s` then where; true when it is taken, `s` then
  // where the next point is sampled. `period` is the control period.
  static bool Next(TrajectoryNew& t, const MgPathPoint& last, const MgPathPoint& now, double period, int step,
                   int& retreats, double& s);
};

}  // namespace Planning

#endif  // VARNOS_PLANNING_SAMPLE_WALK_H
