// Building blocks shared by the online trajectory generator and its internal planners:
// one-cycle integrators of the path state, reachability ("dockable") tests under a bound
// on the derivative of jerk (djerk), velocity saturation, a minimum-jerk braking step,
// the segment of a new trajectory and the hand-over of a state across a breakpoint, and the
// conveyor-tracking controllers.
// All run inside the planner's servo cycle; T is the cycle time [s] and must be > 0.
#ifndef VARNOS_PLANNING_OTGC_UTIL_H
#define VARNOS_PLANNING_OTGC_UTIL_H

#include <algorithm>
#include <memory>

#include "planning/path_segment.h"
#include "planning/trajectory_point_acc.h"

namespace Planning {

using SegmentQueue = RecyclingDeque<PathSegmentNew>;
using SegmentIter = SegmentQueue::iterator;
using PointIter = PathSegmentNew::Iterator;

// Opens the segment of a new trajectory at the back of the queue, its points taken from
// `pool`; `first` is the trajectory's first point. Where the segment before ends in a
// breakpoint the path velocity goes over in the ratio of the joint path derivatives at the
// junction (that segment's m_vel_ratio), and the new segment's m_path_dmax is that ratio
// times the one before; a zero norm forms no ratio (it would carry inf or NaN into the
// generator's bound and the feed-forward).
void OpenSegment(SegmentQueue& segs, const MgPathPoint& first,
                 const std::shared_ptr<PathSegmentNew::PointQueue::Pool>& pool);

namespace otgc {

// Codes of SaturateVelocity.
enum SaturateCode : int { kSatByLimitB = 5, kSatByLimitA = 6, kSatFloor = 7 };

// Smallest path velocity kept while moving (the generator never stops by rounding).
constexpr double kMinMovingVel = 1e-9;

// The path velocity that scales the djerk bound at point p (djerk <= it / (2 R^3), R the
// jerk ramp time): the expected velocity, within the joints' speed bound. The bounds that
// the path's curvature puts on the velocity (the corner of a zone) and the shaping ahead of
// low points do not scale it: taken at such a bound, the djerk a corner is approached and
// left with would be a small share of the one at a fine point of the same moves, and a
// zoned chain slower than the same moves stopping at every corner. A sampled point's joint
// speed bound is never below its velocity bound; where a point carries none (0) the
// velocity bound stands in for it.
inline double DjerkSpeed(const MgPathPoint& p) {
  const PathConstraints& k = p.path_constraints;
  return std::min(p.sd_traj, std::max(k.sdmax, k.sdmax_by_qd));
}

bool UpdateByAssignedVel(const TrajectoryPointAcc& p, double v, double T, TrajectoryPointAcc& out);
bool UpdateByAssignedAcc(const TrajectoryPointAcc& p, double a, double T, TrajectoryPointAcc& out);
bool UpdateByAssignedJerk(const TrajectoryPointAcc& p, double j, double T,
                          TrajectoryPointAcc& out);
bool UpdateByAssignedDjerk(const TrajectoryPointAcc& p, double d, double T,
                           TrajectoryPointAcc& out);

bool VelocityDockableByDjerk(const TrajectoryPointAcc& p, double v, double amax, double amin,
                             double jmax, double jmin, double dj, double T);
double UpperVelDjerk(const TrajectoryPointAcc& p, double v, double amax, double amin,
                     double jmax, double jmin, double dj, double T);
double LowerVelDjerk(const TrajectoryPointAcc& p, double v, double amax, double amin,
                     double jmax, double jmin, double dj, double T);
bool AccelerationDockableByDjerk(const TrajectoryPointAcc& p, double a, double jmax, double jmin,
                                 double dj, double T);
bool AccDockableByDjerk(const double& acc, const double& jerk, double a, double jmax,
                        double jmin, double dj, double T);

bool SaturateVelocity(const TrajectoryPointAcc& p, const double& vlim_a, const double& vlim_b,
                      const double& T, TrajectoryPointAcc& out, int& code);
// One braking step towards amin < 0 with jerk magnitude |jmin|. When the velocity would
// cross zero inside the step it ends at zero velocity with a finite jerk (sdd - a0)/T.
bool DecelerateByMinJerk(const TrajectoryPointAcc& p, double amin, double jmin, double T,
                         TrajectoryPointAcc& out);

// Hands `out` (planned on segment *it, past its last point) over to the next segment
// it + 1: s, sd, sdd and jerk are scaled by the segment's m_vel_ratio and s is shifted to the
// next segment's first point; sd is left above that point's sdmax where it is (the caller's
// check of the state against the bounds where it lands sees it). Returns the ratio. The
// caller guarantees that both segments hold points and that it + 1 exists.
double HandleBreakpoint(const SegmentIter& it, const TrajectoryPointAcc& p,
                        TrajectoryPointAcc& out);
double HandleBreakpoint(const SegmentIter& it, double& s, double& sd, double& sdd, double& jerk);

// Crossing of a simulated state from segment *it into the next one, shared by the
// look-ahead simulations. The reasons are told apart because the callers report them
// differently.
enum CrossResult : int {
  kCrossed = 0,         // handed over; it, pv, nx now designate the next segment
  kCrossEmpty,          // the segment holds no points
  kCrossEndpoint,       // its last point is an endpoint
  kCrossNotBreakpoint,  // its last point is neither endpoint nor breakpoint
  kCrossLastSegment,    // no segment follows
  kCrossNextEmpty,      // the next segment holds no points
  kCrossNextTooFew,     // the next segment holds fewer than two points
  kCrossBeyondNext,     // the mapped state lies beyond the next segment's last point
};
// A state mapped beyond the next segment's last point too is handed on while that point is a
// breakpoint followed by queued points: short segments may be passed several in one cycle
// (kCrossBeyondNext then names the segment the state lies beyond, as far as it went). On
// kCrossed and on the last two results the state has been scaled by the ratio r (the product
// over the segments passed) and it has moved on by `passed` segments (when given); pv/nx are
// set only on kCrossed. The other results leave the state and it as they were.
CrossResult CrossSegment(SegmentQueue& queue, SegmentIter& it, PointIter& pv, PointIter& nx,
                         double& s, double& sd, double& sdd, double& jerk, double& r,
                         int* passed = nullptr);
// Moves pv and nx forward together while nx.s < s and nx is not the segment's last point.
// Returns the number of steps.
int AdvancePoints(const SegmentIter& it, PointIter& pv, PointIter& nx, double s);
// Index of the first point with point.s > s (the number of points when none).
std::size_t UpperPointIndex(const PathSegmentNew::PointQueue& data, double s);
// Points around s in segment *it: nx the first with point.s > s (the last point when s is at
// the end), pv the one before (nx itself on a single-point segment). False when empty.
bool FindPoints(const SegmentIter& it, double s, PointIter& pv, PointIter& nx);

// PI controller that corrects the expected velocity to keep a time schedule.
class OtgcSimpleTimeCompensator {
 public:
  virtual ~OtgcSimpleTimeCompensator() = default;
  int Compute(double time_feedback, double desired_time, double vel_ref, double& out);
  void Reset();

  double m_max_ratio = 1.0;
  double m_error = 0.0;
  double m_kp = 0.5;
  double m_ki = 0.01;
  double m_integral = 0.0;
  double m_integral_limit = 0.5;
  double m_filter_coeff = 0.1;
  double m_output = 0.0;
  double m_last_output = 0.0;
};

// Cascaded velocity/acceleration controller producing the next state from a target velocity.
class OtgcSimpleVelocityTracker {
 public:
  virtual ~OtgcSimpleVelocityTracker() = default;
  int Compute(const TrajectoryPointAcc& p, double v_target, TrajectoryPointAcc& out);

  int m_iterations = 1;
  double m_dt = 0.002;
  double m_max_acc = 1.0, m_min_acc = -1.0;
  double m_max_jerk = 10.0, m_min_jerk = -10.0;
  TrajectoryPointAcc m_state;
  double m_acc_gain = 100.0;
  double m_vel_gain = 60.0;
};

}  // namespace otgc
}  // namespace Planning

#endif  // VARNOS_PLANNING_OTGC_UTIL_H
