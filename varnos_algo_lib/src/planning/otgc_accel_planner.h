// Acceleration planner of the online trajectory generator (state "Otgc_Accel" when the
// docker declines) and the docking planner tried before it. Both produce the next path
// state and test it with a forward simulation along the queued points. Servo cycle only.
#ifndef VARNOS_PLANNING_OTGC_ACCEL_PLANNER_H
#define VARNOS_PLANNING_OTGC_ACCEL_PLANNER_H

#include <vector>

#include "planning/otgc_message.h"
#include "planning/otgc_util.h"
#include "planning/profile_recursive.h"
#include "planning/profile_s_pieces.h"

namespace Planning {
namespace otgc {

// Results of the look-ahead tests.
enum CheckResult : int {
  kCheckOk = 0,
  kCheckOverSdmax = 1,
  kCheckOverTarget = 2,
  kCheckEndpoint = 3,
  kCheckPathUnusable = 4,
  kCheckReversal = 5,  // docking only: the velocity would reverse or vanish
};

class OtgcAccelInternalPlanner {
 public:
  // Outcome codes of Plan.
  enum Outcome : int {
    kRaisedTested = 1,
    kProbeNoMargin = 2,
    kProbeFailedToo = 3,
    kProbeLowestFailed = 4,
    kBisected = 6,
  };

  OtgcAccelInternalPlanner(double cycle_time, const std::vector<unsigned int>& joint_counts);
  virtual ~OtgcAccelInternalPlanner() = default;

  int Plan(SegmentQueue& segs, SegmentIter& it, PointIter& pv, PointIter& nx,
           const TrajectoryPointAcc& c, const TrajectoryPointAcc& probe,
           const PathConstraints& K, double v_t, TrajectoryPointAcc& out);
  int CheckAccel(SegmentQueue& segs, SegmentIter& it, PointIter& pv, PointIter& nx,
                 const PathConstraints& K, const double& v_t, const TrajectoryPointAcc& c,
                 const TrajectoryPointAcc& cand, double& res);

  ProfileTRecursive m_profile;
  double m_cycle_time;
  PathConstraints m_constraints;
  int m_check_count = 0;
  int m_max_check_num;
  double m_jerk_ramp_time;
  int m_bisect_num = 0;
  int m_outcome = 0;
  double m_res_dv = 0.0;
  bool m_called = false;
  bool m_jmax_reach_vzero = false;
  double m_v_azero = 0.0;
  // Set by the generator: the motion goes on beyond the state (no endpoint stop is under way).
  // A recovery from a deceleration then keeps a share of the velocity.
  bool m_keep_moving = true;
  // Checks that ran past the points queued so far while the look-ahead still sampled their
  // segment (the path found unusable): counted, as the cycle logs nothing.
  int m_short_path = 0;
  LineLog m_lines;

 private:
  // One profile step from (a, j) of state st towards acceleration target.
  TrajectoryPointAcc ProfileStep(const TrajectoryPointAcc& st, double a, double j,
                                 double target, int* status = nullptr);
  void Floor(const TrajectoryPointAcc& c, double v_t, TrajectoryPointAcc& out) const;
};

class OtgcInternalDocker {
 public:
  enum Result : int {
    kOutOfReach = -1,
    kDockedFlat = -2,
    kDockedTested = 1,
    kLoweredFailed = 3,
    kDockedBisected = 6,
  };

  OtgcInternalDocker(double cycle_time, const std::vector<unsigned int>& joint_counts);
  virtual ~OtgcInternalDocker() = default;

  bool Plan(SegmentQueue& segs, SegmentIter& it, PointIter& pv, PointIter& nx,
            const TrajectoryPointAcc& c, const TrajectoryPointAcc& probe,
            const PathConstraints& K, const double& v_t, TrajectoryPointAcc& out);
  int CheckDocking(SegmentQueue& segs, SegmentIter& it, PointIter& pv, PointIter& nx,
                   const PathConstraints& K, const double& v_t, const TrajectoryPointAcc& c,
                   const TrajectoryPointAcc& cand, double& res);

  // The docking target (the expected velocity, capped by sdmax, or sdmax alone) at path
  // length s of segment *it, interpolated between the points from pv, nx on.
  double TargetAt(const SegmentIter& it, const PointIter& pv, const PointIter& nx, double s,
                  bool expected) const;

  int m_target_sloped = 0;
  int m_target_is_expected = 0;
  double m_dock_vel = 0.0;
  double m_cycle_time;
  ProfileTRecursive m_profile;
  PathConstraints m_constraints;
  int m_check_count = 0;
  int m_max_check_num = 5;
  double m_jerk_ramp_time;
  double m_acc_scale_limit;
  double m_jerk_scale_limit;
  double m_acc_scale = 1.0;
  ProfileSAccel m_ramp;
  double m_v_up = 0.0, m_v_low = 0.0;
  int m_result = 0;
  int m_iteration_num = 0;
  double m_res_dv = 0.0;
  bool m_called = false;
  int m_docking_type = 0;
  int m_tracing_type = 0;
  // As OtgcAccelInternalPlanner::m_short_path, of the docking checks.
  int m_short_path = 0;
};

}  // namespace otgc
}  // namespace Planning

#endif  // VARNOS_PLANNING_OTGC_ACCEL_PLANNER_H
