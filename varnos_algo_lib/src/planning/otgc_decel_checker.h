// Deceleration checker of the online trajectory generator: every cycle it proves, by
// simulating a deceleration cycle by cycle along the queued points, that the proposed
// next state can still come to rest without exceeding sdmax (and the expected velocity).
// A deceleration that cannot be proven within its search budget (sized from the braking
// time at the proposed speed) counts as unsafe.
#ifndef VARNOS_PLANNING_OTGC_DECEL_CHECKER_H
#define VARNOS_PLANNING_OTGC_DECEL_CHECKER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "planning/otgc_decel_internal_planner.h"
#include "planning/otgc_message.h"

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
  // The queued points end before the curve comes to rest while the owner expects more of
  // them (m_path_growing): not proven for now, the generator brakes on its last proven plan.
  kDecelPathAhead = 6,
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
  // Forgets the curve kept to be carried forward (see CarryForward); the owner calls it when
  // the queue or its points change other than by points added behind or dropped in front.
  void ForgetProvenCurve() {
    m_proven.valid = false;
    m_proven.run_known = false;
  }
  // Whether the last PlanDecel carried the curve forward instead of searching.
  bool CarriedForward() const { return m_carried; }

  double m_dt;
  const ConstraintSolverNew* m_solver;  // not owned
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
  std::string m_error_msg;  // room reserved at construction (see otgc_message.h)
  bool m_has_v_to_vmax = false;
  double m_max_acc_scale_limit;
  bool m_acc_floor = true;
  bool m_expect_vel_check = true;
  // Set by the generator from its owner: points are still to come behind the queued ones
  // (the look-ahead is sampling). The end of the queued points is then a place to come to
  // rest before, not a failure.
  bool m_path_growing = false;
  // Set by the generator every cycle: the path acceleration bound of the curve the check
  // proves (the generator's band at the speed the acceleration reaches while it is given
  // up). A curve that begins while the acceleration still rises gives it up without passing
  // that bound, as the acceleration planner does.
  double m_acc_max = kOpenAccBound;
  static constexpr double kOpenAccBound = 1e10;
  // The shortage report's lines (written from the const report functions too).
  mutable LineLog m_lines;

 private:
  // The last curve a full search proved safe, kept to be carried forward: a later search from
  // the same state (velocity, acceleration, jerk) further along a stretch of points with
  // equal bounds makes the same decisions step by step, the path lengths aside, as long as
  // the segment's own bounds and the deceleration planner's walk record are those the kept
  // search began with (steady) and it reads no bounds beyond the stretch or the segment.
  struct ProvenCurve {
    bool valid = false;
    const PathSegmentNew* seg = nullptr;
    // The segment's trajectory and its creation stamp: the queue may reuse the segment's
    // slot, and a new trajectory the old one's memory.
    const TrajectoryNew* traj = nullptr;
    std::int64_t traj_stamp = 0;
    TrajectoryPointAcc proposed;
    double reach = 0.0;          // largest path length the search read bounds at
    double advance_step = 0.0;   // the last state's step as the point search saw it
    PathConstraints bounds;      // the equal bounds of the stretch (s aside) ...
    double sd_traj = 0.0;        // ... and its expected velocity
    double checked_to = 0.0;     // the points from the start up to here hold them
    // The run of points of one segment last found, one after the other, to hold `bounds`
    // (run_first to run_last). It outlasts the searches while the bounds stay and the points
    // do not change (ForgetProvenCurve), so that a search whose stretch lies on the same
    // points does not check them again.
    bool run_known = false;
    const PathSegmentNew* run_seg = nullptr;
    const TrajectoryNew* run_traj = nullptr;
    std::int64_t run_stamp = 0;
    PathSegmentNew::PointQueue::const_iterator run_first, run_last;
    PathSegmentNew::BoundPair ahead_jerk, ahead_djerk;
    double path_dmax = 0.0;
    int probe_result = 0;        // the planner's walk record when the search began
    int period_num = 0;
    static constexpr int kSettings = 15;
    double settings[kSettings] = {};
    int count = 0;
    std::vector<TrajectoryPointAcc> states;  // the curve, its path lengths aside
    std::vector<double> steps;               // the change of s to each state
  };
  void Settings(double (&out)[ProvenCurve::kSettings]) const;
  // Carries the kept curve forward to `proposed` when allowed; true when it did (the result
  // is then kDecelSafe and all a search leaves is as the search would leave it).
  bool CarryForward(SegmentIter& it, const TrajectoryPointAcc& proposed,
                    ProfilePointGenerator& curve, ProfilePointGenerator& result_curve);
  // Whether the points of the segment from the one at or before s_from up to the second point
  // beyond s_to hold the kept bounds, checking only those beyond m_proven.checked_to and
  // beyond the run found to hold them.
  bool StretchHolds(const PathSegmentNew& seg, double s_from, double s_to);
  // Whether point i of the segment holds the kept bounds; the run grows by it, or ends.
  bool PointHolds(const PathSegmentNew& seg, std::size_t i);
  // The index past the run when point i lies in it, else i.
  std::size_t PastRun(const PathSegmentNew& seg, std::size_t i) const;
  // The search keeps its states and steps (Begin before it, Add per state, Commit at a rest
  // exit of a curve that stayed in its segment).
  void BeginProven(const SegmentIter& it, const TrajectoryPointAcc& proposed);
  void AddProven(const TrajectoryPointAcc& st, double step);
  void CommitProven(const SegmentIter& it, const TrajectoryPointAcc& proposed, double reach,
                    double advance_step);

  struct Bounds {
    PathConstraints k;
    double expected = 0.0;
    double H = 0.0, B = 0.0, C = 0.0;
    bool in_band = false;  // B or C held to the joints' band at the state
  };
  // Bounds handed to the internal planner at state st (see the .cpp); `held` is the
  // deceleration the curve may hold beyond the point's own bound (the state's before it).
  void BoundsStep(const TrajectoryPointAcc& st, PathSegmentNew& seg, const PointIter& next,
                  bool bookkeeping, bool full, double held, Bounds& b) const;
  int SearchBudget(const TrajectoryPointAcc& st, const Bounds& b) const;
  int Simulate(SegmentQueue& segs, SegmentIter& it, const TrajectoryPointAcc& proposed,
               ProfilePointGenerator& curve, ProfilePointGenerator& result_curve, bool full);
  // Six-axis: the log report written before a "50085" shortage result.
  void ReportShortage(int which, SegmentQueue& segs, const SegmentIter& start,
                      const SegmentIter& seg, int move_over_num) const;
  void PrintLerpFailure(const char* where, const TrajectoryPointAcc& out, const SegmentIter& seg,
                        const PointIter& next) const;

  ProvenCurve m_proven;
  bool m_recording = false;  // the present search keeps its states in m_proven
  bool m_carried = false;
};

}  // namespace otgc
}  // namespace Planning

#endif  // VARNOS_PLANNING_OTGC_DECEL_CHECKER_H
