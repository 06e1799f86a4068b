// Deceleration checker of the online trajectory generator: every cycle it proves, by
// simulating a deceleration cycle by cycle along the queued points, that the proposed
// next state can still come to rest without exceeding sdmax (and the expected velocity).
// A deceleration that cannot be proven within its search budget (sized from the braking
// time at the proposed speed) counts as unsafe.
#ifndef VARNOS_PLANNING_OTGC_DECEL_CHECKER_H
#define VARNOS_PLANNING_OTGC_DECEL_CHECKER_H

#include <memory>
#include <string>
#include <vector>

#include "planning/otgc_decel_internal_planner.h"

namespace Planning {

class ConstraintSolverNew;

namespace otgc {

// Results of PlanDecel.
enum DecelResult : int {
  kDecelSafe = 0,          // the curve reaches standstill within the queued points
  kDecelOverSdmax = 1,     // exceeds sdmax, or not proven within the search budget
  kDecelOverExpected = 2,  // exceeds the expected velocity
  kDecelEndpoint = 3,      // reaches a segment ending in an endpoint
  kDecelNoPath = 4,        // the queued points end first (alarm code and text set)
  kDecelOutside = 5,       // the proposed state lies outside its segment
};

class OtgcDecelChecker {
 public:
  OtgcDecelChecker(ConstraintSolverNew* solver, double dt,
                   const std::vector<unsigned int>& joint_counts);
  virtual ~OtgcDecelChecker() = default;

  int PlanDecel(SegmentQueue& segs, SegmentIter& it, const TrajectoryPointAcc& proposed,
                ProfilePointGenerator& curve, ProfilePointGenerator& result_curve);
#ifdef VARNOS_SIX_AXIS
  // The six-axis form also takes the caller's start state (not read).
  int PlanDecel(SegmentQueue& segs, SegmentIter& it, const TrajectoryPointAcc& this_state,
                const TrajectoryPointAcc& proposed, ProfilePointGenerator& curve,
                ProfilePointGenerator& result_curve) {
    return PlanDecel(segs, it, proposed, curve, result_curve);
  }
  int m_totoal_iteration_num = 0;  // printed in the shortage report only
#endif
  void UpdateAheadConstraints(SegmentIter& first, SegmentIter& last);
  int CheckDecelProfile(SegmentQueue& segs, SegmentIter& it, const TrajectoryPointAcc& proposed,
                        ProfilePointGenerator& curve);

  OtgcDecelInternalPlanner& InternalPlanner() { return *m_internal_planner; }

  double m_dt;
  MgPathPoint m_interp_point;
  std::unique_ptr<OtgcDecelInternalPlanner> m_internal_planner;
  double m_min_acc_scale = 1.0;
  double m_jerk_ramp_time;
  double m_acc_scale_limit;
  double m_jerk_scale_limit;
  int m_decel_period_num = 0;
  int m_decel_pathpoint_num = 0;
  int m_max_search_num;  // cycles a search may simulate at most (the lists' capacity)
  std::string m_error_code;
  std::string m_error_msg;
  bool m_has_v_to_vmax = false;
  double m_max_acc_scale_limit;
  bool m_acc_floor = true;
  bool m_expect_vel_check = true;

 private:
  struct Bounds {
    PathConstraints k;
    double expected = 0.0;
    double H = 0.0, B = 0.0, C = 0.0;
  };
  // Bounds handed to the internal planner at state st (see the .cpp).
  void BoundsStep(const TrajectoryPointAcc& st, PathSegmentNew& seg, const MgPathPoint& next,
                  bool bookkeeping, bool full, Bounds& b) const;
  int SearchBudget(const TrajectoryPointAcc& st, const Bounds& b) const;
  int Simulate(SegmentQueue& segs, SegmentIter& it, const TrajectoryPointAcc& proposed,
               ProfilePointGenerator& curve, ProfilePointGenerator& result_curve, bool full);
  // Six-axis: the log report written before a "50085" shortage result.
  void ReportShortage(int which, SegmentQueue& segs, const SegmentIter& start,
                      const SegmentIter& seg, int move_over_num) const;
  void PrintLerpFailure(const char* where, const TrajectoryPointAcc& out, const SegmentIter& seg,
                        const PointIter& next) const;
};

}  // namespace otgc
}  // namespace Planning

#endif  // VARNOS_PLANNING_OTGC_DECEL_CHECKER_H
