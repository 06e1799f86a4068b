#include "planning/constraint_solver.h"

#include <algorithm>
#include <cmath>

namespace Planning {

namespace {
constexpr double kExtAxisMinLength = 1e-9;   // shorter external-axis travel is no bound
constexpr double kExtAxisMinInertia = 1e-8;  // below this the inertia is unknown

// Admissible band half-width L(sd) of joint i: flat below f, falling above. Inline, on the
// vector itself: the generator reads the band several times a cycle.
inline double Band(const MuPathPoint& pp, Eigen::Index i, double sd) {
  const Eigen::VectorXd& qds = pp.qds.data;
  const double q = std::fabs(i < qds.size() ? qds(i) : 0.0) * sd;
  const double e = pp.e_vect(i), f = pp.f_vect(i), g = pp.g_vect(i);
  return q < f ? e : e - (q - f) * g;
}
}  // namespace

double ConstraintSolverNew::GetMaxSdd(const MuPathPoint& pp, double sd) const {
  double res = kNoMaxSdd;
  for (Eigen::Index i = 0; i < pp.a_vect.size(); ++i) {
    const double a = pp.a_vect(i);
    const double L = Band(pp, i, sd);
    const double r = pp.b_vect(i) * sd * sd + pp.c_vect(i) * sd + pp.d_vect(i);
    double cand = kNoMaxSdd;
    if (a > 0.0)
      cand = (L - r) / a;
    else if (a < 0.0)
      cand = (-L - r) / a;
    res = std::min(res, cand);
  }
  return res;
}

double ConstraintSolverNew::GetMinSdd(const MuPathPoint& pp, double sd) const {
  double res = kNoMinSdd;
  for (Eigen::Index i = 0; i < pp.a_vect.size(); ++i) {
    const double a = pp.a_vect(i);
    const double L = Band(pp, i, sd);
    const double r = pp.b_vect(i) * sd * sd + pp.c_vect(i) * sd + pp.d_vect(i);
    double cand = kNoMinSdd;
    if (a > 0.0)
      cand = (-L - r) / a;
    else if (a < 0.0)
      cand = (L - r) / a;
    res = std::max(res, cand);
  }
  return res;
}

double ConstraintSolverNew::GetMinSddJerk(const MuPathPoint& pp, double sd) const {
  double res = kNoMinSdd;
  const unsigned n = pp.qdds.rows();
  for (unsigned i = 0; i < n; ++i) {
    const double p = pp.qdds(i) * sd;
    const double h = static_cast<Eigen::Index>(i) < pp.h_vect.size() ? pp.h_vect(i) : 0.0;
    double cand = kNoMinSdd;
    if (p > 0.0)
      cand = -h / (3.0 * p);
    else if (p < 0.0)
      cand = h / (3.0 * p);
    res = std::max(res, cand);
  }
  return res;
}

// The joint jerk form. Along the path a joint moves with
//   q''' = q_sss * sd^3 + 3 * q_ss * sd * sdd + q_s * sddd
// (q_s, q_ss, q_sss its path derivatives qds, qdds, qddds at the point). The generator
// chooses the path jerk sddd once per cycle from its state (s, sd, sdd), so |q'''| <= h (the
// joint's jerk limit) becomes a bound on sddd given sd and sdd: with A = q_sss sd^3 +
// 3 q_ss sd sdd,
//   q_s * sddd in [-h - A, h - A].
// A feasible sddd exists at a state while |A| <= h for every joint, and the generator needs
// room either way to give up an acceleration. Two bounds see to that:
//  - the path velocity: |q_sss| sd^3 <= kJerkShareOfVelocity * h (SolveJntJerk), so that the
//    path's own third derivative never takes the whole limit;
//  - the path jerk is always allowed kJerkShareAlwaysLeft * h / |q_s| either way. Where A
//    takes more than the rest (a joint that turns over at a tight corner while the path is
//    braked or sped up), that share of the joint's jerk goes to the generator on top of what
//    A takes, rather than a bound on sdd: the generator follows a bound on sdd that narrows
//    along the path only by steps of sdd (as it does with its acceleration band), and such a
//    step is the very joint jerk the bound is to avoid.
// The generator evaluates the form at its state every cycle (the group forms below). Its
// plans ahead (braking curves, the velocity-bound shaping) read the bounds the sampler stores
// with each point: the form at rest and at the velocity bound, braking at its bound or not.
// The share always left takes a joint to at most h + kJerkShareAlwaysLeft * h (its band)
// while |A| <= h. Near a velocity bound that falls steeply, braking hard, A can pass h (the
// velocity term takes up to 0.85 h, the acceleration term adds to it); the share left would
// then carry the joint beyond its band. The generator's cycle and the braking curves' steps
// therefore also keep the band at their own states (GetJerkRangeInBand): there the path jerk
// must give up some of its braking. The stored bounds keep the form without it: at their
// corners (the velocity bound and the braking bound together) A often passes the band, and
// a bound that kept it there would forbid braking at every speed.
namespace {

double Derivative(const KDL::JntArray& d, unsigned i) { return d.rows() > i ? d(i) : 0.0; }

// The range [lo, hi] of sddd that keeps joint i within its jerk limit at (sd, sdd); false for
// a joint that the path jerk does not move.
bool JointJerkRange(const MuPathPoint& pp, unsigned i, double sd, double sdd, double& lo, double& hi) {
  const double q = pp.qds(i);
  if (q == 0.0) return false;
  const double h = static_cast<Eigen::Index>(i) < pp.h_vect.size() ? pp.h_vect(i) : 0.0;
  const double A = Derivative(pp.qddds, i) * sd * sd * sd + 3.0 * Derivative(pp.qdds, i) * sd * sdd;
  const double left = ConstraintSolverNew::kJerkShareAlwaysLeft * h;
  const double up = std::max(h - A, left), down = std::min(-h - A, -left);
  hi = q > 0.0 ? up / q : down / q;
  lo = q > 0.0 ? down / q : up / q;
  return true;
}

// One end of GetJerkRange: the upper one when `upper`.
template <class Point>
double JerkRangeEnd(const ConstraintSolverNew& solver, const Point& pp, double sd, double sdd,
                    bool upper) {
  double lo = 0.0, hi = 0.0;
  solver.GetJerkRange(pp, sd, sdd, lo, hi);
  return upper ? hi : lo;
}

}  // namespace

void ConstraintSolverNew::GetJerkRange(const MuPathPoint& pp, double sd, double sdd, double& lo,
                                       double& hi) const {
  lo = -kNoJerk;
  hi = kNoJerk;
  double jlo = 0.0, jhi = 0.0;
  for (unsigned i = 0; i < pp.qds.rows(); ++i) {
    if (!JointJerkRange(pp, i, sd, sdd, jlo, jhi)) continue;
    lo = std::max(lo, jlo);
    hi = std::min(hi, jhi);
  }
}

double ConstraintSolverNew::GetMaxJerk(const MuPathPoint& pp, double sd, double sdd) const {
  return JerkRangeEnd(*this, pp, sd, sdd, true);
}

double ConstraintSolverNew::GetMinJerk(const MuPathPoint& pp, double sd, double sdd) const {
  return JerkRangeEnd(*this, pp, sd, sdd, false);
}

#ifndef VARNOS_SIX_AXIS
double ConstraintSolverNew::GetExternalMaxSdd(const MgPathPoint& pp,
                                              const TrajectoryPointAcc& state) const {
  if (state.s < pp.ext_axis_start_s || state.s > pp.ext_axis_end_s ||
      pp.ext_axis_length <= kExtAxisMinLength)
    return kNoMaxSdd;
  double k = 1.0, w = state.sd;
  if (!pp.ext_axis_only) {
    const double span = pp.ext_axis_end_s - pp.ext_axis_start_s;
    if (span <= 0.0) return kNoMaxSdd;  // a zero window carries no ratio
    k = pp.ext_axis_length / span;
    w = state.sd * k;
  }
  double T = pp.ext_axis_peak_torque;
  if (w > pp.ext_axis_peak_turn_speed) T -= (w - pp.ext_axis_peak_turn_speed) * pp.ext_axis_peak_slope;
  if (pp.ext_axis_inertia > kExtAxisMinInertia) return T / pp.ext_axis_inertia / k;
  return std::fabs(pp.path_constraints.sdd_min_at_rest);
}

double ConstraintSolverNew::GetExternalMaxJerk(const MgPathPoint& pp) const {
  if (pp.s < pp.ext_axis_start_s || pp.s > pp.ext_axis_end_s || pp.ext_axis_length <= kExtAxisMinLength)
    return kNoJerk;
  if (pp.ext_axis_only) return pp.ext_axis_jerk_max;
  const double span = pp.ext_axis_end_s - pp.ext_axis_start_s;
  if (span <= 0.0) return kNoJerk;
  // The axis moves linearly in s: its jerk is its travel per path length times the path jerk.
  return pp.ext_axis_jerk_max * span / pp.ext_axis_length;
}

double ConstraintSolverNew::GetMaxSdd(const MgPathPoint& pp,
                                      const TrajectoryPointAcc& state) const {
  const double ext = GetExternalMaxSdd(pp, state);
  if (pp.ext_axis_only) return ext;
  double res = ext;
  for (const MuPathPoint& mu : pp.mu_points) res = std::min(res, GetMaxSdd(mu, state.sd));
  return res;
}
#else
double ConstraintSolverNew::GetMaxSdd(const MgPathPoint& pp, double sd) const {
  double res = kNoMaxSdd;
  for (const MuPathPoint& mu : pp.mu_points) res = std::min(res, GetMaxSdd(mu, sd));
  return res;
}
#endif

double ConstraintSolverNew::GetMinSddJerk(const MgPathPoint& pp, double sd) const {
  double res = kNoMinSdd;
  for (const MuPathPoint& mu : pp.mu_points) res = std::max(res, GetMinSddJerk(mu, sd));
  return res;
}

void ConstraintSolverNew::GetJerkRange(const MgPathPoint& pp, double sd, double sdd, double& lo,
                                       double& hi) const {
#ifndef VARNOS_SIX_AXIS
  if (pp.ext_axis_only) {
    lo = -pp.ext_axis_jerk_max;
    hi = pp.ext_axis_jerk_max;
    return;
  }
  hi = GetExternalMaxJerk(pp);
  lo = -hi;
#else
  lo = -kNoJerk;
  hi = kNoJerk;
#endif
  double ulo = 0.0, uhi = 0.0;
  for (const MuPathPoint& mu : pp.mu_points) {
    GetJerkRange(mu, sd, sdd, ulo, uhi);
    lo = std::max(lo, ulo);
    hi = std::min(hi, uhi);
  }
}

double ConstraintSolverNew::GetMaxJerk(const MgPathPoint& pp, double sd, double sdd) const {
  return JerkRangeEnd(*this, pp, sd, sdd, true);
}

double ConstraintSolverNew::GetMinJerk(const MgPathPoint& pp, double sd, double sdd) const {
  return JerkRangeEnd(*this, pp, sd, sdd, false);
}

double ConstraintSolverNew::GetMinSddBraking(const MgPathPoint& pp, double sd) const {
  const double own = pp.path_constraints.sdd_min_at_rest;
#ifndef VARNOS_SIX_AXIS
  if (pp.ext_axis_length != 0.0 || pp.ext_axis_only) return own;
#endif
  double lo = kNoMinSdd;
  for (const MuPathPoint& mu : pp.mu_points)
    lo = std::max({lo, GetMinSdd(mu, 0.0), GetMinSdd(mu, sd)});
  return std::min(own, lo);
}

void ConstraintSolverNew::GetJerkRangeInBand(const MgPathPoint& pp, double sd, double sdd, double& lo,
                                             double& hi) const {
  // The joint jerk form of JointJerkRange held to the band, written out: the braking curves
  // read it at many of their steps.
  lo = -kNoJerk;
  hi = kNoJerk;
  const double sd3 = sd * sd * sd, sd_sdd3 = 3.0 * sd * sdd;
  const double band = 1.0 + kJerkShareAlwaysLeft;
  for (const MuPathPoint& mu : pp.mu_points) {
    const unsigned n = std::min<unsigned>(mu.qds.rows(), static_cast<unsigned>(mu.h_vect.size()));
    const double* qs = mu.qds.data.data();
    const double* qss = mu.qdds.data.data();
    const double* qsss = mu.qddds.data.data();
    const unsigned n2 = mu.qdds.rows(), n3 = mu.qddds.rows();
    for (unsigned i = 0; i < n; ++i) {
      const double q = qs[i];
      if (q == 0.0) continue;
      const double A = (i < n3 ? qsss[i] * sd3 : 0.0) + (i < n2 ? qss[i] * sd_sdd3 : 0.0);
      const double h = band * mu.h_vect(i);
      const double r = 1.0 / q;
      const double a = (h - A) * r, b = (-h - A) * r;
      lo = std::max(lo, std::min(a, b));
      hi = std::min(hi, std::max(a, b));
    }
  }
}

}  // namespace Planning
