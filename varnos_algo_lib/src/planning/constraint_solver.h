// Turns joint limits and the expected TCP speed into bounds on the motion along a path:
// the highest path velocity sd, the range of path acceleration sdd and of path jerk.
// The solve operations run when a unit point is sampled and write its constraint form
// (a..h per joint); the get operations evaluate that form every servo cycle. Stateless
// (the six-axis build keeps the unit type and coupling factors); allocation-free.
#ifndef VARNOS_PLANNING_CONSTRAINT_SOLVER_H
#define VARNOS_PLANNING_CONSTRAINT_SOLVER_H

#include <vector>

#include <kdl/frames.hpp>

#include "model/joint_model.h"
#include "planning/path_point.h"
#include "planning/trajectory_description.h"
#include "planning/trajectory_point_acc.h"

namespace Planning {

class ConstraintSolverNew {
 public:
  // Neutral values: no bound from this source.
  static constexpr double kNoVelBound = 200.0;
  static constexpr double kNoMaxSdd = 100000.0;
  static constexpr double kNoMinSdd = -1000.0;
  static constexpr double kNoJerk = 1e7;
  // Share of a joint's jerk limit that the path-velocity bound by its third path derivative
  // leaves to that term (SolveJntJerk), and the share that the path jerk is always allowed
  // either way (GetMaxJerk, GetMinJerk); see the joint jerk form in constraint_solver.cpp.
  static constexpr double kJerkShareOfVelocity = 0.85;
  static constexpr double kJerkShareAlwaysLeft = 0.5;

  // SolveJntTrq failures.
  enum TrqResult : int {
    kTrqOk = 0,
    kTrqStatic = -1,          // static torque already reaches the stall torque
    kTrqNoRootLow = -2,       // forward, growing torque: no crossing below the knee
    kTrqNoRootHigh = -3,      // ... above the knee
    kTrqNoRootLowNeg = -4,    // the mirror case
    kTrqNoRootHighNeg = -5,
  };

  ConstraintSolverNew() = default;
#ifdef VARNOS_SIX_AXIS
  // The unit's robot type and transmission coupling factors: for type 9 the fourth
  // joint moves relative to the third by the first factor.
  ConstraintSolverNew(int unit_type, std::vector<double> coupling)
      : m_unit_type(unit_type), m_coupling(std::move(coupling)) {}
#endif
  virtual ~ConstraintSolverNew() = default;

  // Path-velocity bounds of a unit point; each returns 0 (SolveJntTrq: 0 or a TrqResult).
  // SolveJntTrq and SolveJntAcc also write the point's constraint form a..h. A candidate
  // that is not a finite number bounds nothing.
  int SolveJntTrq(const std::vector<Model::JointModel>& joints, MuPathPoint& pp,
                  double& sdmax) const;
  int SolveJntVel(const std::vector<Model::JointModel>& joints, const MuPathPoint& pp,
                  double& sdmax) const;
  // The joints' velocity bound at a sample `step` from the one before, kept so far below
  // each joint's own bound that the line the generator reads between samples stays under it.
  // With a control `period` (> 0), each joint's limit also holds for its mean speed over a
  // cycle, which a set-point gives the drive (JointSpeedOverCycle).
  int SolveJntVelOverStep(const std::vector<Model::JointModel>& joints, const MuPathPoint& pp,
                          double step, double period, double& sdmax) const;
  // The speed a joint's state may keep at the ends of a control cycle so that its mean speed
  // over the cycle keeps `limits.vel_max`.
  static double JointSpeedOverCycle(const Model::JointKinematicLimits& limits, double period);
  int SolveJntAcc(const std::vector<Model::JointModel>& joints, MuPathPoint& pp,
                  double& sdmax) const;
  int SolveJntJerk(const std::vector<Model::JointModel>& joints, const MuPathPoint& pp,
                   double& sdmax) const;
  // Expected linear TCP speed over the linear part of the TCP's derivative by s;
  // -1 (bound untouched) when that part is zero.
  int SolveTcpVel(const ExpectedSpeed& speed, const KDL::Twist& tcp_ds, double& sdmax) const;

  // Acceleration range at a unit point for path velocity sd.
  double GetMaxSdd(const MuPathPoint& pp, double sd) const;
  double GetMinSdd(const MuPathPoint& pp, double sd) const;
  // Lowest sdd that the joints' jerk limits allow at sd (term 3*qdds*sd*sdd).
  double GetMinSddJerk(const MuPathPoint& pp, double sd) const;
  // The range [lo, hi] of path jerk the joint jerk form allows at (sd, sdd): GetMinJerk and
  // GetMaxJerk in one pass over the joints.
  void GetJerkRange(const MuPathPoint& pp, double sd, double sdd, double& lo, double& hi) const;
  // Highest / lowest path jerk that keeps every joint within its jerk limit at the state
  // (sd, sdd); see the joint jerk form in constraint_solver.cpp.
  double GetMaxJerk(const MuPathPoint& pp, double sd, double sdd) const;
  double GetMinJerk(const MuPathPoint& pp, double sd, double sdd) const;

  // Group forms over all units (and, four-axis, the external axis).
#ifndef VARNOS_SIX_AXIS
  double GetMaxSdd(const MgPathPoint& pp, const TrajectoryPointAcc& state) const;
  double GetExternalMaxSdd(const MgPathPoint& pp, const TrajectoryPointAcc& state) const;
  // Highest path jerk that the external axis allows at the point's path length: its jerk
  // limit over its travel per path length while it moves there (also when the arm moves
  // with it), else no bound.
  double GetExternalMaxJerk(const MgPathPoint& pp) const;
#else
  double GetMaxSdd(const MgPathPoint& pp, double sd) const;
#endif
  double GetMinSddJerk(const MgPathPoint& pp, double sd) const;
  void GetJerkRange(const MgPathPoint& pp, double sd, double sdd, double& lo, double& hi) const;
  double GetMaxJerk(const MgPathPoint& pp, double sd, double sdd) const;
  double GetMinJerk(const MgPathPoint& pp, double sd, double sdd) const;
  // The range [lo, hi] of path jerk that keeps every joint of the group within its band (1 +
  // kJerkShareAlwaysLeft times its jerk limit) at the state (sd, sdd): a bound beyond the
  // forms above only where the terms of the path velocity and acceleration take more than a
  // joint's limit, and the share always left to the path jerk would carry it further.
  void GetJerkRangeInBand(const MgPathPoint& pp, double sd, double sdd, double& lo, double& hi) const;
  // The deceleration bound of a point for a state braking from path velocity sd. The point's
  // own bound holds at rest and at its velocity bound alike; braking, the speed only falls
  // from sd, so the band at rest and at sd holds as well (it is linear in the squared speed),
  // and is wider where the velocity-squared terms narrow the band at speed. An external axis
  // moving with the arm keeps the point's own bound, which holds its band too.
  double GetMinSddBraking(const MgPathPoint& pp, double sd) const;

#ifdef VARNOS_SIX_AXIS
 private:
  // The derivative of joint i used against its limit (coupled for type 9, joint 3).
  double Coupled(const KDL::JntArray& d, unsigned i) const;
  int m_unit_type = 0;
  std::vector<double> m_coupling;
#endif
};

}  // namespace Planning

#endif  // VARNOS_PLANNING_CONSTRAINT_SOLVER_H
