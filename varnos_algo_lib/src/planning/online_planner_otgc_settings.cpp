/*
 * Hands the jerk ramp time and acceleration scale down to the planner's parts, which hold their
 * own copies.
 */
#include <iostream>

#include "planning/online_planner_otgc.h"

namespace Planning {

void OnlinePlannerOTGCNew::SetJerkRampTime(double seconds) {
  m_jerk_ramp_time = seconds;
#ifdef VARNOS_SIX_AXIS
  // The six-axis generator checks for each part before it writes into it; a missing part
  // never stops the others.
  if (m_decel_checker) {
    m_decel_checker->m_jerk_ramp_time = seconds;
    if (m_decel_checker->m_internal_planner) {
      m_decel_checker->m_internal_planner->m_jerk_ramp_time = seconds;
    } else {
      std::cout << "m_decel_internal_planner is nullptr" << std::endl;
    }
  } else {
    std::cout << "m_decel_checker is nullptr ;" << std::endl;
  }
  if (m_accel_planner) {
    // CheckAccel divides the smaller jerk bound by this time to cap the djerk, so it must be above
    // zero: 10 over 0.05 s gives 200.
    m_accel_planner->m_jerk_ramp_time = seconds;
  } else {
    std::cout << "m_accel_planner is nullptr ;" << std::endl;
  }
  if (m_docker) m_docker->m_jerk_ramp_time = seconds;
#else
  // Nothing is checked in this build: all four parts must exist before the call.
  m_decel_checker->m_jerk_ramp_time = seconds;
  m_decel_checker->m_internal_planner->m_jerk_ramp_time = seconds;
  m_accel_planner->m_jerk_ramp_time = seconds;
  m_docker->m_jerk_ramp_time = seconds;
#endif
}

void OnlinePlannerOTGCNew::SetAccScale(double scale) {
  m_acc_scale = scale;
  m_decel_checker->m_min_acc_scale = scale;
  // CheckDocking multiplies sdd_min_at_rest by this, so 0.5 halves that deceleration bound before
  // the speed-proportional one can widen it.
  m_docker->m_acc_scale = scale;
}

}  // namespace Planning
