// Records the online trajectory generator fills every cycle for its owner to publish:
// the plan state (on the planner's "otgc_state" port) and the internal planners'
// diagnostics. Plain values, zero after construction.
#ifndef VARNOS_PLANNING_OTGC_RECORDS_H
#define VARNOS_PLANNING_OTGC_RECORDS_H

#include "planning/path_point.h"
#include "planning/trajectory_point_acc.h"

namespace Planning {

struct OtgcPlanState {
  TrajectoryPointAcc last_state;
  TrajectoryPointAcc planned_state;
  TrajectoryPointAcc third_state;  // not written by the generator
  PathConstraints path_constraints;
  double decel_pp_num = 0.0;
  double decel_period_num = 0.0;
  double left_pp_num = 0.0;
  double des_vel = 0.0;
  double max_jerk = 0.0;  // the jerk bound of the cycle
  int status = 0;
  int decel_res = 0;
  int acc_state = 0;
  int just_move_over_a_traj = 0;
};

namespace otgc {

struct OtgcInternalInfo {
  struct AccUpInfo {
    int result = 0;
    int iteration_num = 0;
    double res_dv = 0.0;
    bool called = false;
    bool jmax_reach_vzero = false;
    double v_azero = 0.0;
  } acc_up_info;
  struct DockingInfo {
    double v_up = 0.0;
    double v_low = 0.0;
    int result = 0;
    int iteration_num = 0;
    double res_dv = 0.0;
    bool called = false;
    int docking_type = 0;
    int tracing_type = 0;
  } docking_info;
  struct ProbingInfo {
    int probe_length = 0;
    bool has_v_to_vmax = false;
    double probe_vel_diff = 0.0;
    TrajectoryPointAcc probe_final_state;
  } probing_info;
  struct VelTarget {
    double vmax_tube_up = 0.0;
    double vmax_tube_low = 0.0;
    double vmax_acc_by_time = 0.0;
    double vexp_tube_up = 0.0;
    double vexp_tube_low = 0.0;
    double vexp_acc_by_time = 0.0;
    double reachable_set_vel_up = 0.0;
    double reachable_set_vel_low = 0.0;
  } vel_trgt;
  struct TimeTrackInfo {
    double desred_time = 0.0;
    double vel_compensatd = 0.0;
    double time_feedback = 0.0;
    double vel_original = 0.0;
    double time_error = 0.0;
    double integral = 0.0;
    double position_error = 0.0;
  } time_track_info;
};

}  // namespace otgc
}  // namespace Planning

#endif  // VARNOS_PLANNING_OTGC_RECORDS_H
