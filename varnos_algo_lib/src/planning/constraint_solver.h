// Turns joint limits and the expected TCP speed into bounds on the motion along a path:
// the highest path velocity sd, the range of path acceleration sdd and of path jerk.
// The solve operations run when a unit point is sampled and write its constraint form
// (a..h per joint); the get operations evaluate that form every servo cycle. Stateless
// (the six-axis build keeps the unit type and coupling factors); allocation-free.
#ifndef VARNOS_PLANNING_CONSTRAINT_SOLVER_H
#define VARNOS_PLANNING_CONSTRAINT_SOLVER_H

#include <algorithm>
#include <cmath>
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
  double GetMaxJerk(const MgPathPoint& pp, double sd, double sdd) const;
  double GetMinJerk(const MgPathPoint& pp, double sd, double sdd) const;
  // The range [lo, hi] of path jerk that keeps every joint of the group within its band (1 +
  // kJerkShareAlwaysLeft times its jerk limit) at the state (sd, sdd): a bound beyond the
  // forms above only where the terms of the path velocity and acceleration take more than a
  // joint's limit, and the share always left to the path jerk would carry it further.
  // Sets pp.jerk_band from its units' derivatives and jerk limits (NaN where a joint's
  // values are not finite or its limit not positive, or no joint moves with the path).
  static void SolveJerkBand(MgPathPoint& pp);
  // True where the band at (sd, sdd) provably takes nothing from [-need, need] (need >= 0):
  // every joint keeps |q_s * sddd| <= 1.5 h - |A| >= h (1.5 - X) with X = vel |sd|^3 + acc
  // |sd| |sdd| >= |A| / h, so GetJerkRangeInBand's range holds (1.5 - X) * room either way.
  // The margin covers the rounding of both sides; NaN scalars never prove it.
  static bool JerkBandCannotBind(const MgPathPoint& pp, double sd, double sdd, double need) {
    constexpr double kMargin = 1e-9;
    const double v = std::fabs(sd);
    const double X = pp.jerk_band.vel * v * v * v + pp.jerk_band.acc * v * std::fabs(sdd);
    const double band = 1.0 + kJerkShareAlwaysLeft;
    return (band - X - kMargin * (band + X)) * pp.jerk_band.room >= need;
  }
  // Inline: the braking curves read it at each of their steps, where a call and its set-up
  // cost more than the few operations a joint takes.
  void GetJerkRangeInBand(const MgPathPoint& pp, double sd, double sdd, double& lo, double& hi) const {
    lo = -kNoJerk;
    hi = kNoJerk;
    const double sd3 = sd * sd * sd, sd_sdd3 = 3.0 * sd * sdd;
    for (const MuPathPoint& mu : pp.mu_points) JerkRangeInBand(mu, sd3, sd_sdd3, lo, hi);
  }

 private:
  // GetJerkRangeInBand for one unit, narrowing [lo, hi]; sd3 = sd^3, sd_sdd3 = 3 sd sdd.
  static void JerkRangeInBand(const MuPathPoint& mu, double sd3, double sd_sdd3, double& lo, double& hi) {
    const double band = 1.0 + kJerkShareAlwaysLeft;
    const Eigen::Index nq = mu.qds.data.size(), nh = mu.h_vect.size();
    const Eigen::Index n2 = mu.qdds.data.size(), n3 = mu.qddds.data.size();
    const Eigen::Index n = std::min(nq, nh);
    const double* qs = mu.qds.data.data();
    const double* qss = mu.qdds.data.data();
    const double* qsss = mu.qddds.data.data();
    const double* h_vect = mu.h_vect.data();
    // The joints that have all three derivatives (every joint of a sampled point) without a
    // test each, the rest as if their missing derivatives were zero.
    const Eigen::Index full = std::min({n, n2, n3});
    for (Eigen::Index i = 0; i < full; ++i) {
      const double q = qs[i];
      if (q == 0.0) continue;
      const double A = qsss[i] * sd3 + qss[i] * sd_sdd3;
      const double h = band * h_vect[i];
      const double a = (h - A) / q, b = (-h - A) / q;
      lo = std::max(lo, std::min(a, b));
      hi = std::min(hi, std::max(a, b));
    }
    for (Eigen::Index i = full; i < n; ++i) {
      const double q = qs[i];
      if (q == 0.0) continue;
      const double A = (i < n3 ? qsss[i] * sd3 : 0.0) + (i < n2 ? qss[i] * sd_sdd3 : 0.0);
      const double h = band * h_vect[i];
      const double a = (h - A) / q, b = (-h - A) / q;
      lo = std::max(lo, std::min(a, b));
      hi = std::min(hi, std::max(a, b));
    }
  }

#ifdef VARNOS_SIX_AXIS
  // The derivative of joint i used against its limit (coupled for type 9, joint 3).
  double Coupled(const KDL::JntArray& d, unsigned i) const;
  int m_unit_type = 0;
  std::vector<double> m_coupling;
#endif
};

}  // namespace Planning

#endif  // VARNOS_PLANNING_CONSTRAINT_SOLVER_H
