// The path state of the online trajectory generator: path length s and its first three
// time derivatives, in the units of the sampled points' s.
#ifndef VARNOS_PLANNING_TRAJECTORY_POINT_ACC_H
#define VARNOS_PLANNING_TRAJECTORY_POINT_ACC_H

#include <ostream>

namespace Planning {

struct TrajectoryPointAcc {
  double s = 0.0;
  double sd = 0.0;    // ds/dt
  double sdd = 0.0;   // d2s/dt2
  double jerk = 0.0;  // d3s/dt3
  // Beyond the end of the segment it was planned on: the number of segment ends passed on the
  // way (more than one where short segments follow each other), 0 within the segment.
  int over_traj = 0;
};

// "s,sd,sdd,jerk,flag" with the flag as 0/1, no spaces.
std::ostream& operator<<(std::ostream& os, const TrajectoryPointAcc& p);

}  // namespace Planning

#endif  // VARNOS_PLANNING_TRAJECTORY_POINT_ACC_H
