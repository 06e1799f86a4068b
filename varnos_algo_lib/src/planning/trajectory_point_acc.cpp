/*
 * Writes a path state as comma-separated text; an over_traj of 3 prints 1.
 */
#include "planning/trajectory_point_acc.h"

namespace Planning {

std::ostream& operator<<(std::ostream& os, const TrajectoryPointAcc& p) {
  os << p.s << "," << p.sd << "," << p.sdd << "," << p.jerk << "," << (p.over_traj ? 1 : 0);
  return os;
}

}  // namespace Planning
