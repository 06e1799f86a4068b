// Turns joint limits and the expected TCP speed into bounds on the motion along a path:
// the highest path velocity sd, the range of path acceleration sdd and of path jerk.
// The solve operations run when a unit point is sampled and write its constraint form
// (a..h per joint); the get operations evaluate that form every servo cycle. Stateless
// (the six-axis build keeps the unit type and coupling factors); allocation-free.
#ifndef VARNOS_PLANNING_CONSTRAINT_SOLVER_H
#define VARNOS_PLANNING_CONSTRAINT_SOLVER_H

#include "planning/path_point.h"
#include "planning/trajectory_point_acc.h"

namespace Planning {

class ConstraintSolverNew {
 public:
  // Neutral values: no bound from this source.
  static constexpr double kNoVelBound = 200.0;
  static constexpr double kNoMaxSdd = 100000.0;
  static constexpr double kNoMinSdd = -1000.0;
  static constexpr double kNoJerk = 1e7;

  ConstraintSolverNew() = default;
  virtual ~ConstraintSolverNew() = default;

  // Acceleration range at a unit point for path velocity sd.
  double GetMaxSdd(const MuPathPoint& pp, double sd) const;
  double GetMinSdd(const MuPathPoint& pp, double sd) const;
  // Lowest sdd that the joints' jerk limits allow at sd (term 3*qdds*sd*sdd).
  double GetMinSddJerk(const MuPathPoint& pp, double sd) const;
  double GetMaxJerk(const MuPathPoint& pp, double sd, double sdd) const;
  double GetMinJerk(const MuPathPoint& pp, double sd, double sdd) const;

  // Group forms over all units (and, four-axis, the external axis).
#ifndef VARNOS_SIX_AXIS
  double GetMaxSdd(const MgPathPoint& pp, const TrajectoryPointAcc& state) const;
  double GetExternalMaxSdd(const MgPathPoint& pp, const TrajectoryPointAcc& state) const;
#else
  double GetMaxSdd(const MgPathPoint& pp, double sd) const;
#endif
  double GetMinSddJerk(const MgPathPoint& pp, double sd) const;
  double GetMaxJerk(const MgPathPoint& pp, double sd, double sdd) const;
  double GetMinJerk(const MgPathPoint& pp, double sd, double sdd) const;
};

}  // namespace Planning

#endif  // VARNOS_PLANNING_CONSTRAINT_SOLVER_H
