// The solve operations of the constraint solver: path-velocity bounds of a unit point
// from the joints' velocity, acceleration, jerk and torque-speed limits.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "planning/constraint_solver.h"

namespace Planning {

namespace {

constexpr double kSignBand = 1e-10;
constexpr double kMinQdds = 0.001;     // smaller |qdds| bounds nothing
constexpr double kMinQddds = 1.0;      // smaller |qddds| bounds nothing
constexpr double kLinearCs = 0.1;      // |cs| below this: torque linear in sd
constexpr double kMinFvs = 0.01;       // |fvs| at or below this (linear case): no bound
constexpr double kAccBandFactor = 1.5; // kinematic unit: joint acceleration band
constexpr double kNoKnee = 1000.0;     // kinematic unit: the band never falls

double Sign(double x) { return x > kSignBand ? 1.0 : (x < -kSignBand ? -1.0 : 0.0); }

// Keeps the smaller of bound and a candidate; a non-finite candidate is no bound.
void KeepMin(double& bound, double cand) {
  if (std::isfinite(cand)) bound = std::min(bound, cand);
}

// One quadratic c*x^2 + B*x + C = 0 of the torque limits.
struct Quad {
  double B, C;
};

// Upper limit takes the larger root, lower limit the smaller; false without a real root.
bool Root(double c, const Quad& q, bool upper, double& x) {
  const double disc = q.B * q.B - 4.0 * c * q.C;
  if (disc < 0.0) return false;
  const double r = std::sqrt(disc);
  x = upper ? (-q.B + r) / (2.0 * c) : (-q.B - r) / (2.0 * c);
  return true;
}

}  // namespace

#ifdef VARNOS_SIX_AXIS
double ConstraintSolverNew::Coupled(const KDL::JntArray& d, unsigned i) const {
  if (i == 3 && m_unit_type == 9 && !m_coupling.empty() && d.rows() > 3)
    return d(3) - m_coupling[0] * d(2);
  return d(i);
}
#define VARNOS_DERIV(arr, i) Coupled(arr, i)
#else
#define VARNOS_DERIV(arr, i) (arr)(i)
#endif

int ConstraintSolverNew::SolveJntVel(const std::vector<Model::JointModel>& joints,
                                     const MuPathPoint& pp, double& sdmax) const {
  return SolveJntVelOverStep(joints, pp, 0.0, 0.0, sdmax);
}

// Within a cycle the speed bends by the joint's jerk: where it peaks between the cycle's
// ends, its mean over the cycle passes the larger end by up to jerk * T^2 / 12 (the
// trapezoid's error), and never by more than acc * T / 4. Both are taken at the band the
// set-points keep.
double ConstraintSolverNew::JointSpeedOverCycle(const Model::JointKinematicLimits& limits,
                                                double period) {
  if (!(period > 0.0)) return limits.vel_max;
  const double by_jerk = kAccBandFactor * limits.jerk_max * period * period / 12.0;
  const double by_acc = kAccBandFactor * limits.acc_max * period / 4.0;
  return limits.vel_max - std::min(by_jerk, by_acc);
}

// A joint's bound V/|q_s| bends between samples: |q_s| is curved (q_sss) and its inverse
// convex, so the line between the bounds at two samples passes over the bound between them,
// halfway by B'' step^2 / 8 (B'' = V (2 q_ss^2 / |q_s|^3 - d2|q_s|/ds2 / q_s^2)). Each sample
// keeps twice that below its bound, so the line stays under it whichever of its two ends
// keeps less; it never goes below V over the largest |q_s| within a step either way, which
// holds where the joint turns within the step (its bound there is far above the others).
int ConstraintSolverNew::SolveJntVelOverStep(const std::vector<Model::JointModel>& joints,
                                             const MuPathPoint& pp, double step,
                                             double period, double& sdmax) const {
  double bound = kNoVelBound;
  const unsigned n = std::min<unsigned>(joints.size(), pp.qds.rows());
  const bool bends = step > 0.0 && pp.qdds.rows() >= n && pp.qddds.rows() >= n;
  for (unsigned i = 0; i < n; ++i) {
    if (pp.qds(i) == 0.0) continue;
    const double V = JointSpeedOverCycle(joints[i].limits, period);
    const double qs = VARNOS_DERIV(pp.qds, i), q = std::fabs(qs);
    double b = V / q;
    if (bends && q > 0.0) {
      const double qss = VARNOS_DERIV(pp.qdds, i), qsss = VARNOS_DERIV(pp.qddds, i);
      const double curve = qs > 0.0 ? qsss : -qsss;  // d2|q_s|/ds2
      const double bend = V * (2.0 * qss * qss / (q * q * q) - curve / (q * q));
      if (bend > 0.0) {
        const double floor = V / (q + std::fabs(qss) * step + std::fabs(qsss) * step * step / 2.0);
        b = std::max(b - bend * step * step / 4.0, std::min(b, floor));
      }
    }
    KeepMin(bound, b);
  }
  sdmax = bound;
  return 0;
}

int ConstraintSolverNew::SolveJntAcc(const std::vector<Model::JointModel>& joints,
                                     MuPathPoint& pp, double& sdmax) const {
  double bound = kNoVelBound;
  const unsigned n = std::min<unsigned>(joints.size(), pp.qds.rows());
  for (unsigned i = 0; i < n; ++i) {
    if (std::fabs(pp.qdds(i)) > kMinQdds)
      KeepMin(bound, std::sqrt(joints[i].limits.acc_max / std::fabs(VARNOS_DERIV(pp.qdds, i))));
    if (static_cast<Eigen::Index>(i) < pp.a_vect.size()) {
      pp.a_vect(i) = pp.qds(i);
      pp.b_vect(i) = pp.qdds(i);
      pp.c_vect(i) = 0.0;
      pp.d_vect(i) = 0.0;
      pp.e_vect(i) = kAccBandFactor * joints[i].limits.acc_max;
      pp.f_vect(i) = kNoKnee;
      pp.g_vect(i) = 0.0;
      pp.h_vect(i) = joints[i].limits.jerk_max;
    }
  }
  sdmax = bound;
  return 0;
}

int ConstraintSolverNew::SolveJntJerk(const std::vector<Model::JointModel>& joints,
                                      const MuPathPoint& pp, double& sdmax) const {
  double bound = kNoVelBound;
  const unsigned n = std::min<unsigned>(joints.size(), pp.qddds.rows());
  for (unsigned i = 0; i < n; ++i) {
    if (std::fabs(pp.qddds(i)) > kMinQddds)
      KeepMin(bound, std::cbrt(kJerkShareOfVelocity * joints[i].limits.jerk_max /
                               std::fabs(VARNOS_DERIV(pp.qddds, i))));
  }
  sdmax = bound;
  return 0;
}

int ConstraintSolverNew::SolveTcpVel(const ExpectedSpeed& speed, const KDL::Twist& tcp_ds,
                                     double& sdmax) const {
  const double norm = tcp_ds.vel.Norm();
  if (norm == 0.0) return -1;
  sdmax = speed.tcp_speed / norm;
  return 0;
}

int ConstraintSolverNew::SolveJntTrq(const std::vector<Model::JointModel>& joints,
                                     MuPathPoint& pp, double& sdmax) const {
  double bound = kNoVelBound;
  const unsigned n = std::min<unsigned>(joints.size(), pp.qds.rows());
  for (unsigned i = 0; i < n; ++i) {
    const Model::JointEffort& e = joints[i].effort;
    const double T0 = e.out_stall_torque, Tk = e.out_rated_torque, wk = e.out_rated_speed;
    const double k1 = std::fabs(e.cont_slope_low), k2 = std::fabs(e.cont_slope_high);
    const double c = pp.cs(i), v = pp.fvs(i), g = pp.gs(i), f = pp.fcs(i), o = pp.fos(i);
    const double qs = pp.qds(i);
    const double s0 = Sign(v);
    if (std::fabs(g + s0 * f + o) >= T0) {
#ifdef VARNOS_SIX_AXIS
      std::cout << "fabs(pp.gs(i) + utils::sign(pp.fvs(i)) * pp.fcs(i) + pp.fos(i))="
                << std::fabs(g + s0 * f + o) << std::endl
                << "pp.gs(i)=" << g << std::endl
                << "pp.fvs(i)=" << v << std::endl
                << "pp.fcs(i)=" << f << std::endl
                << "pp.fos(i)=" << o << std::endl
                << "stall_trq=" << T0 << std::endl
                << "i=" << i << std::endl;
#endif
      return kTrqStatic;
    }
    auto eqs = [&](double sigma, Quad& u1, Quad& u2, Quad& l1, Quad& l2) {
      const double base = g + sigma * f + o;
      u1 = {v + sigma * k1 * qs, base - T0};
      u2 = {v + sigma * k2 * qs, base - (Tk + k2 * wk)};
      l1 = {v - sigma * k1 * qs, base + T0};
      l2 = {v - sigma * k2 * qs, base + (Tk + k2 * wk)};
    };
    auto past_knee = [&](double sigma, double x) {
      return sigma > 0.0 ? qs * x > wk : std::fabs(qs) * x > wk;
    };
    double x = kNoVelBound;
    Quad u1, u2, l1, l2;
    if (std::fabs(c) < kLinearCs) {
      if (v > kMinFvs) {
        eqs(1.0, u1, u2, l1, l2);
        x = -u1.C / u1.B;
        if (past_knee(1.0, x)) x = -u2.C / u2.B;
      } else if (v < -kMinFvs) {
        eqs(-1.0, u1, u2, l1, l2);
        x = -l1.C / l1.B;
        if (past_knee(-1.0, x)) x = -l2.C / l2.B;
      }
    } else {
      const double sigma = v < 0.0 ? -1.0 : 1.0;
      eqs(sigma, u1, u2, l1, l2);
      // A root of the first (below-knee) equation, replaced past the knee by the second's.
      auto with_knee = [&](const Quad& first, const Quad& second, bool upper, double& r) {
        if (!Root(c, first, upper, r)) return false;
        if (past_knee(sigma, r)) {
          double r2 = 0.0;
          r = Root(c, second, upper, r2) ? r2 : kNoVelBound;
        }
        return true;
      };
      double r = 0.0;
      if (sigma > 0.0 && c > 0.0) {
        if (!Root(c, u1, true, r)) return kTrqNoRootLow;
        if (past_knee(sigma, r) && !Root(c, u2, true, r)) return kTrqNoRootHigh;
        x = r;
      } else if (sigma < 0.0 && c < 0.0) {
        if (!Root(c, l1, false, r)) return kTrqNoRootLowNeg;
        if (past_knee(sigma, r) && !Root(c, l2, false, r)) return kTrqNoRootHighNeg;
        x = r;
      } else if (sigma > 0.0) {  // c < 0
        if (with_knee(u1, u2, true, r) || Root(c, u2, true, r) || with_knee(l1, l2, false, r))
          x = r;
      } else {  // sigma < 0, c > 0
        if (with_knee(l1, l2, false, r) || Root(c, l2, false, r) || with_knee(u1, u2, true, r))
          x = r;
      }
    }
    KeepMin(bound, x);
    if (static_cast<Eigen::Index>(i) < pp.a_vect.size()) {
      pp.a_vect(i) = pp.ms(i);
      pp.b_vect(i) = c;
      pp.c_vect(i) = v;
      pp.d_vect(i) = g + (qs < 0.0 ? -1.0 : 1.0) * f + o;
      pp.e_vect(i) = e.out_peak_torque;
      pp.f_vect(i) = e.out_turn_speed;
      pp.g_vect(i) = std::fabs(e.peak_slope);
      pp.h_vect(i) = joints[i].limits.jerk_max;
    }
  }
  sdmax = bound;
  return kTrqOk;
}

#undef VARNOS_DERIV

}  // namespace Planning
