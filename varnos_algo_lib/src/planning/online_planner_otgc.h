// Online trajectory generator (OTGC): once per servo cycle it advances the path state over
// the queued segments of sampled points. It accelerates towards the expected velocity under
// the present bounds, proves every cycle that it can still decelerate in time, carries the
// state across breakpoints, stops exactly at endpoints, on command, on error and as a quick
// stop bounded by an arc limit. It raises no alarm itself: it leaves a code and a message
// for its owner (the motion planner), and its report lines go to the owner's line sink (see
// otgc_message.h). Used only inside the owner's servo cycle, where it allocates nothing.
#ifndef VARNOS_PLANNING_ONLINE_PLANNER_OTGC_H
#define VARNOS_PLANNING_ONLINE_PLANNER_OTGC_H

#include <memory>
#include <string>
#include <vector>

#include "planning/constraint_solver.h"
#include "planning/otgc_accel_planner.h"
#include "planning/otgc_constants.h"
#include "planning/otgc_decel_checker.h"
#include "planning/otgc_records.h"
#include "planning/otgc_util.h"
#include "planning/profile_point_generator.h"
#include "planning/profile_stop.h"

namespace Planning {

enum OtgcState : int {
  Otgc_Stopped = 0,
  Otgc_Stopping_Endpoint = 1,
  Otgc_Stopping_Commanded = 2,
  Otgc_Stopping_Error = 3,
  Otgc_Accel = 4,
  Otgc_Decel = 5,
  Otgc_Cruise = 6,  // named only; never entered
};

// Results of Plan and of the stop plans.
enum OtgcPlanResult : int {
  kOtgcMoving = 0,
  kOtgcNothing = 1,
  kOtgcStopped = 2,
  kOtgcProfileExhausted = 3,  // six-axis: the saved deceleration holds no further state
};

// acc_state codes published in OtgcPlanState.
enum OtgcAccState : int {
  kAccStateStart = 0,
  kAccStateDocked = 1,
  kAccStateAccel = 2,
  kAccStateDecelProfile = 3,
  kAccStateSegmentEnd = 4,
  kAccStateSwitchDecel = 5,
  kAccStateDecelPlayed = 14,
};

// Alarm codes left for the owner.
constexpr const char* kAlarmTooShortNext = "50078";
constexpr const char* kAlarmNotEnoughPath = "50085";
constexpr const char* kAlarmOutsideSegment = "50084";
constexpr const char* kAlarmStoppedOffEnd = "50032";  // six-axis: error stop off the end

class OnlinePlannerOTGCNew {
 public:
  struct QuickStopPara {
    double arc_limit = 0.0;
    int step = 0;
  };

  OnlinePlannerOTGCNew(ConstraintSolverNew* solver, double cycle_time,
                       std::vector<unsigned int> joint_counts);
  virtual ~OnlinePlannerOTGCNew() = default;

  int Plan(SegmentQueue& segments, const TrajectoryPointAcc& cur, TrajectoryPointAcc& next,
           double time_feedback);
  void Reset();
  bool SetInternalExpectVelCheck(bool on);
  std::string GetOtgcStateString() const;
  // The owner's acceleration settings. Each writes every copy of its value (the generator's
  // and those of its internal planners) at once; the owner calls them between cycles.
  // Jerk ramp time [s]: generator, deceleration checker and its internal planner,
  // acceleration planner, docker.
  void SetJerkRampTime(double seconds);
  // Scale of the highest admissible path acceleration: generator, deceleration checker,
  // docker.
  void SetAccScale(double scale);
  static const char* StateName(int state);
  // Where the report lines of the generator and its internal planners go from now on (null:
  // written at once); the owner sets it before the cycles, the sink outlives the generator.
  void SetLineSink(otgc::LineSink* sink);

  // Stop planning (endpoint blend, S-curve and arc-limited stops).
  int BlendEndpointProfiles(const TrajectoryPointAcc& c, const TrajectoryPointAcc& next,
                            const double& s_end);
  int PlanStoppingS(SegmentQueue& segments, const TrajectoryPointAcc& c, TrajectoryPointAcc& next);
#ifndef VARNOS_SIX_AXIS
  int PlanQsp_ArcLimit(const double& amin, const double& jmin, const TrajectoryPointAcc& cur,
                       TrajectoryPointAcc& next);
#else
  int PlanQsp_ArcLimit(const SegmentQueue& segments, const double& amin, const double& jmin,
                       const TrajectoryPointAcc& cur, TrajectoryPointAcc& next);
#endif
  int PlanStoppingT(SegmentQueue& segments, const TrajectoryPointAcc& c, TrajectoryPointAcc& next);
  int PlanStoppingBlend(SegmentIter it, const TrajectoryPointAcc& c, TrajectoryPointAcc& next);
  bool VelocityDockable(const TrajectoryPointAcc& state, double v, double jerk, double amax,
                        double amin) const;

  // Owned internal planners.
  std::unique_ptr<otgc::OtgcDecelChecker> m_decel_checker;
  std::unique_ptr<otgc::OtgcAccelInternalPlanner> m_accel_planner;
  std::unique_ptr<otgc::OtgcInternalDocker> m_docker;
  ConstraintSolverNew* m_solver;  // not owned
  int m_otgc_state = Otgc_Stopped;
  double m_cycle_time;
  MgPathPoint m_interp_point;
  double m_cycle_max_vel = 0.0, m_cycle_max_acc = 0.0, m_cycle_min_acc = 0.0,
         m_cycle_max_jerk = 0.0;
  double m_jerk_ramp_time;
  double m_acc_scale = 1.0;
  double m_acc_ramp_time = ACC_RAMP_TIME;  // [s] the owner's ramp time; held here only
  double m_acc_scale_limit;
  double m_jerk_scale_limit;
  int m_max_decel_num;
  double m_track_vel_ratio = 0.9;
  // Segments the output state has moved past this cycle (several where short segments follow
  // each other); the owner then drops as many from the front.
  int m_segment_passed = 0;
  bool m_stop_request = false;
  bool m_error_flag = false;
  bool m_endpoint_stop = false;
  bool m_stop_active = false;
  double m_stop_decel = 0.0;
  double m_stop_duration = 0.0;
  double m_stop_cycle = 0.0;
  bool m_stop_on_profile = true;
  ProfileTStop m_t_stop;
  ProfileSStop m_s_stop;
  ProfileSStopWithArcLimit m_arc_limit_stop;
  ProfilePointGenerator m_candidate_profile;
  ProfilePointGenerator m_current_profile;
  ProfilePointGenerator m_decel_profile;
  ProfilePointGenerator m_blend_profile;
  ProfilePointGenerator m_overshoot_profile;
  ProfilePointGenerator m_undershoot_profile;
  bool m_decel_profile_active = false;
  int m_decel_period_num = 0;
  int m_decel_result = 0;
  // Share of the djerk bound a start from rest keeps until its acceleration is given up: below
  // 1 once a start had to be planned with less djerk than the bound to be proven.
  double m_start_djerk_share = 1.0;
  OtgcPlanState m_plan_state;
  otgc::OtgcInternalInfo m_internal_info;
  std::string m_alarm_code;
  // Error texts: their room is reserved at construction and the cycle sets them within it
  // (see otgc_message.h).
  std::string m_error_msg;
  std::string m_decel_msg;
  otgc::LineLog m_lines;
  bool m_time_tracking = false;
  otgc::OtgcSimpleTimeCompensator m_time_compensator;
  double m_vel_compensation = 0.0;
  double m_time_feedback = 0.0;
  otgc::OtgcSimpleVelocityTracker m_vel_tracker;
  bool m_quick_stop_request = false;
  QuickStopPara m_quick_stop_para;
  // Set by the owner before each Plan: more points are to come behind the queued ones. The
  // generator then slows down, or stands, before the end of the queued points instead of
  // failing there ("50085"); it fails there as before when nothing more is to come.
  bool m_path_growing = false;
#ifdef VARNOS_SIX_AXIS
  // The six-axis owner's names of the same flags.
  bool& m_must_error_stop{m_error_flag};
  bool& m_must_normal_stop{m_endpoint_stop};
  bool& m_commanded_stop{m_stop_request};
#endif

 private:
  void ComputePathDmax(SegmentQueue& segments);
  void DisablePathExpectedVelBySdmax(SegmentQueue& segments);
  int PlanNormal(SegmentQueue& segments, const TrajectoryPointAcc& cur, TrajectoryPointAcc& next);
  int Tail(TrajectoryPointAcc& next);
  // Next state of a precomputed list; a sound braking step when the list holds none.
  void PlayProfile(ProfilePointGenerator& profile, const TrajectoryPointAcc& c,
                   TrajectoryPointAcc& next);
  int PlayBlendedStop(const TrajectoryPointAcc& c, TrajectoryPointAcc& next);
  // Six-axis: marker lines and the generator's state on the error log.
  void LogFailure(const char* banner, const char* marker, bool dump, const TrajectoryPointAcc& cur,
                  const TrajectoryPointAcc& next, const SegmentQueue& segments,
                  const SegmentIter& it);

  std::vector<unsigned int> m_joint_counts;
  double m_cycle_min_jerk = 0.0, m_cycle_djmax = 0.0, m_cycle_delta_v = 0.0;
  int m_blend_counter = 0;
  double m_blend_end = 0.0;  // the endpoint the blended stop comes to rest on
  const PathSegmentNew* m_front_seen = nullptr;  // the front segment of the last cycle
};

}  // namespace Planning

#endif  // VARNOS_PLANNING_ONLINE_PLANNER_OTGC_H
