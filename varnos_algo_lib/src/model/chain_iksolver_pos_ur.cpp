/*
 * Solves the six-joint arm in closed form, up to eight branches per pose, and judges
 * configurations. Branches nests the shoulder, wrist and elbow choices and hands results to a
 * sink: a list in Solve, the nearest-solution sink in OfferBranches. The formulas expect a working
 * frame whose x axis is the tool axis, so a flange frame has to pass through WorkingFrame exactly
 * once. Judge serves both configuration records.
 */
#include "model/chain_iksolver_pos_ur.h"

#include <algorithm>
#include <cmath>

namespace Model {

using namespace ik;

namespace {

constexpr double kRatioEps = 1.0000000001;  // ratios up to this count as within [-1, 1]
constexpr double kUnitEps = 1e-10;          // |c| this close to 1: wrist singular
constexpr double kElbowEps = 4e-9;          // |c3| this close to 1: stretched / folded
// q6 reported as exactly 0 below this [rad]. Kept at the singular tolerance: a wider band
// (1e-5) would move the solved flange off the target by up to that angle.
constexpr double kQ6Zero = 1e-10;

// Adds at most one turn, enough for inputs above -2pi: -0.5 becomes 5.783. Tiny values become 0,
// so a rounding error just below 0 does not jump to nearly 2pi.
double ZeroOrPositive(double v) {
  if (std::fabs(v) < kSingularEps) return 0.0;
  return v < 0.0 ? v + kTwoPi : v;
}

// Wraps into [0, 2pi] (2pi itself stays).
double WrapPositive(double v) {
  if (v >= kTwoPi) return v - kTwoPi * std::ceil((v - kTwoPi) / kTwoPi);
  if (v < 0.0) return v - kTwoPi * std::floor(v / kTwoPi);
  return v;
}

}  // namespace

ChainIkSolverPos_UR::ChainIkSolverPos_UR(const RobDimensions& dims, KDL::JntArray q_min,
                                         KDL::JntArray q_max)
    : ConfMatchSolverBase(dims, q_min, q_max),
      m_d1(std::fabs(dims.L12z)),
      m_a2(std::fabs(dims.L23z)),
      m_a3(std::fabs(dims.L34z)),
      m_d5(std::fabs(dims.L56z)),
      m_d6(dims.L67x) {
  // m_d6 keeps its sign because it decides here which of L12x and L34x is subtracted, and in
  // Branches which shoulder formula applies.
  m_d4 = m_d6 >= 0.0 ? std::fabs(dims.L45x) + std::fabs(dims.L12x) - std::fabs(dims.L34x)
                     : std::fabs(dims.L45x) + std::fabs(dims.L34x) - std::fabs(dims.L12x);
}

// The turn makes the new x axis the flange z axis and the new z axis the negative flange x axis;
// the origin stays.
KDL::Frame ChainIkSolverPos_UR::WorkingFrame(const KDL::Frame& flange) {
  return KDL::Frame(flange.M * KDL::Rotation::RotY(-M_PI / 2), flange.p);
}

int ChainIkSolverPos_UR::Solve(const KDL::Frame& T, std::vector<AnglesData>& solutions,
                               bool zero_to_two_pi) const {
  BranchListSink<AnglesData> sink{solutions};
  Branches(T, sink, zero_to_two_pi);
  // Size of the whole list, so a caller that reads 0 as unreachable has to pass an empty one.
  return static_cast<int>(solutions.size());
}

// Every branch into `sink`, finished (normalised, or ZeroOrPositive on joints 2 and 4), with
// its list position (shoulder, wrist, elbow: 4k + 2w + e). Later<joints>(a, b) true visits the
// shoulder, wrist or elbow b before a; Wanted<joints>(finished angles so far, first position)
// false skips the rest of the branches that share those joints (both normalised only).
template <typename Sink>
void ChainIkSolverPos_UR::Branches(const KDL::Frame& T, Sink& sink, bool zero_to_two_pi) const {
  // Zero lengths that the closed form divides by: no solution instead of inf/NaN.
  if (std::fabs(m_d6) < kLengthEps || m_a2 < kLengthEps || m_a3 < kLengthEps || !FrameFinite(T)) {
    return;
  }
  const KDL::Vector n = T.M.UnitX(), o = T.M.UnitY(), a = T.M.UnitZ();
  const double px = T.p.x(), py = T.p.y(), pz = T.p.z();
  // Steps back m_d6 along the tool axis. The projection of this point on (cos q1, sin q1) must be
  // m_d4, or -m_d4 for negative m_d6, which the q1 formulas below solve.
  const double X = px - m_d6 * n.x(), Y = py - m_d6 * n.y();
  const double r = std::sqrt(X * X + Y * Y);
  if (!(r > 0.0) || std::fabs(m_d4 / r) >= kRatioEps) return;
  const double alpha = std::fabs(r - m_d4) < 1e-16 ? 0.0 : std::acos(std::min(m_d4 / r, 1.0));
  const double theta = std::atan2(Y, X);
  double q1c[2];
  // With m_d4 = 0.1, r = 0.2 and theta = 90 deg, alpha is 60 deg and q1 is 150 or 30 deg; for
  // negative m_d6 it is 210 or -30 deg, the latter raised to 330 below.
  if (m_d6 > 0.0) {
    q1c[0] = theta + alpha;
    q1c[1] = theta - alpha;
  } else {
    q1c[0] = theta - alpha + M_PI;
    q1c[1] = theta + alpha - M_PI;
  }
  bool has_wrist[2];
  double c5c[2], c1c[2], s1c[2];
  for (int k = 0; k < 2; ++k) {
    q1c[k] = ZeroOrPositive(q1c[k]);
    const double c1 = c1c[k] = std::cos(q1c[k]), s1 = s1c[k] = std::sin(q1c[k]);
    // m / m_d6 is cos q5. A shoulder is dropped when that cosine is out of range, and also when it
    // is almost 1 or -1, where q6 has no unique value.
    const double m = m_d6 > 0.0 ? px * c1 + py * s1 - m_d4 : px * c1 + py * s1 + m_d4;
    double c = m / m_d6;
    has_wrist[k] = !(std::fabs(c) > kRatioEps || std::fabs(std::fabs(c) - 1.0) <= kUnitEps);
    if (has_wrist[k] && (std::fabs(std::fabs(m) - std::fabs(m_d6)) < 1e-13 || std::fabs(c) > 1.0)) {
      c = ((m >= 0.0) == (m_d6 >= 0.0)) ? 1.0 : -1.0;
    }
    c5c[k] = c;
  }
  if (!has_wrist[0] && !has_wrist[1]) return;

  // Each angle is normalised once, as soon as it is known.
  const auto finish = [zero_to_two_pi](double v) { return zero_to_two_pi ? v : NormalizeAngle(v); };
  const double shoulder[2][kJoints] = {{finish(q1c[0])}, {finish(q1c[1])}};
  // The masks name the joints already filled in, bit j for index j; 0b110111u is all but the
  // fourth. The XOR below changes the visiting order alone, not the data or list position k stands
  // for.
  const int k_first = sink.template Later<1u>(shoulder[0], shoulder[1]) ? 1 : 0;
  for (int ki = 0; ki < 2; ++ki) {
    const int k = ki ^ k_first;
    if (!has_wrist[k]) continue;
    // Equal shoulders would list the same branches twice. The second is dropped whatever the
    // visiting order, so the survivor keeps positions 0 to 3.
    if (k == 1 && has_wrist[0] && q1c[1] == q1c[0]) continue;
    const double q1 = q1c[k];
    double known[kJoints] = {shoulder[k][0]};
    if (!sink.template Wanted<1u>(known, 4 * k)) continue;
    const double c1 = c1c[k], s1 = s1c[k];
    const double acos_c = std::acos(c5c[k]);
    // Cosine and sine of the wrist values acos(c) and 2pi - acos(c), without trigonometry.
    const double sin_acos = std::sqrt(std::max(0.0, 1.0 - c5c[k] * c5c[k]));
    const double wrist_values[2] = {acos_c, kTwoPi - acos_c};
    const int n_wrist = wrist_values[0] == wrist_values[1] ? 1 : 2;
    const double wrist[2][kJoints] = {{known[0], 0.0, 0.0, 0.0, finish(wrist_values[0])},
                                      {known[0], 0.0, 0.0, 0.0, finish(wrist_values[1])}};
    const int w_first = n_wrist == 2 && sink.template Later<0b10001u>(wrist[0], wrist[1]) ? 1 : 0;
    for (int wi = 0; wi < n_wrist; ++wi) {
      const int w = wi ^ w_first;
      const unsigned rank = 4 * k + 2 * w;
      const double q5 = wrist_values[w];
      const double c5 = c5c[k], s5 = w == 0 ? sin_acos : -sin_acos;
      if (std::fabs(s5) < kSingularEps) continue;
      known[4] = wrist[w][4];
      if (!sink.template Wanted<0b10001u>(known, rank)) continue;
      const double sigma = s5 >= 0.0 ? 1.0 : -1.0;
      // With u = (cos q1, sin q1, 0), u*o is -s5*cos q6 and u*a is s5*sin q6. The sign of s5 is
      // enough, since atan2 and the division by n6 remove its magnitude.
      const double y6 = sigma * (c1 * a.x() + s1 * a.y()), x6 = -sigma * (c1 * o.x() + s1 * o.y());
      double q6 = std::atan2(y6, x6);
      const double n6 = std::hypot(y6, x6);
      double c6 = n6 > 0.0 ? x6 / n6 : 1.0, s6 = n6 > 0.0 ? y6 / n6 : 0.0;
      if (std::fabs(q6) < kQ6Zero) {
        // Cosine and sine are reset with the angle, so that joints 2 to 4 are solved for the q6
        // that is reported.
        q6 = 0.0;
        c6 = 1.0;
        s6 = 0.0;
      } else if (q6 < 0.0) {
        q6 += kTwoPi;
      }
      known[5] = finish(q6);
      if (!sink.template Wanted<0b110001u>(known, rank)) continue;

      // A and B locate the end of the two-link chain in the arm's vertical plane: A horizontally,
      // at right angles to u, and B above the height m_d1.
      const double A = c1 * (Y - m_d5 * (a.y() * c6 + o.y() * s6)) +
                       s1 * (m_d6 * n.x() - px + m_d5 * (a.x() * c6 + o.x() * s6));
      const double B = pz - m_d1 - m_d6 * n.z() - m_d5 * (a.z() * c6 + o.z() * s6);
      // Law of cosines: m_a2 = m_a3 = 0.4 and A = B = 0.4 give c3 = 0, gamma = 90 deg. The snap
      // below is wider than the reach tolerance, so acos never sees a value outside [-1, 1].
      double c3 = (A * A + B * B - m_a2 * m_a2 - m_a3 * m_a3) / (2 * m_a2 * m_a3);
      if (std::fabs(std::fabs(c3) - 1.0) < kElbowEps) {
        c3 = c3 < 0.0 ? -1.0 : 1.0;
      } else if (std::fabs(c3) > kRatioEps) {
        continue;  // out of reach
      }
      const double gamma = std::acos(c3);
      const double sg = std::sqrt(std::max(0.0, 1.0 - c3 * c3));  // sine of gamma
      const double ab = std::sqrt(A * A + B * B);
      if (!(ab > 0.0)) continue;
      // Law of sines for the angle beta at the shoulder. Same example: v = 0.707, beta = 45 deg,
      // phi = -45 deg, so q2 is -90 deg with q3 = 90 deg, or 0 with q3 = -90 deg.
      double v = (m_a3 / ab) * sg;
      if (std::fabs(v) >= kRatioEps) continue;
      if (std::fabs(std::fabs(v) - 1.0) < kUnitEps) v = 1.0;  // sin(gamma) >= 0
      v = std::clamp(v, -1.0, 1.0);
      double beta = std::asin(v), phi = std::atan2(-A, B);
      // Cosines and sines of beta and phi from their arguments (1, 0 where zeroed).
      double cb = std::sqrt(std::max(0.0, 1.0 - v * v)), sb = v;
      double cphi = B / ab, sphi = -A / ab;
      if (std::fabs(beta) < kSingularEps) {
        beta = 0.0;
        cb = 1.0;
        sb = 0.0;
      }
      if (std::fabs(phi) < kSingularEps) {
        phi = 0.0;
        cphi = 1.0;
        sphi = 0.0;
      }

      double q2[2], q3[2];
      int n_elbow;
      // Both forms describe the same elbows, 90 and -90 deg against 90 and 270 deg; each drops the
      // second when its two q3 values are equal.
      if (!zero_to_two_pi) {
        q3[0] = gamma;
        q3[1] = -gamma;
        q2[0] = WrapAngle(phi - beta);
        q2[1] = WrapAngle(phi + beta);
        n_elbow = gamma == 0.0 ? 1 : 2;
      } else {
        q3[0] = gamma;
        q3[1] = kTwoPi - gamma;
        q2[0] = phi - beta;
        q2[1] = phi + beta;
        n_elbow = gamma == M_PI ? 1 : 2;
      }
      // U and V are the cosine and sine of q2 + q3 + q4, taken from the target orientation once
      // joints 1, 5 and 6 are known, so both elbows share them. Rotating by -(q2 + q3) leaves q4.
      const double U = s1 * (c5 * s6 * a.x() - s5 * n.x() - c5 * c6 * o.x()) +
                       c1 * (c5 * c6 * o.y() + s5 * n.y() - c5 * s6 * a.y());
      const double V = c5 * c6 * o.z() + s5 * n.z() - c5 * s6 * a.z();
      double y4[2], x4[2];
      AnglesData elbow[2];
      for (int e = 0; e < n_elbow; ++e) {
        // psi = q2 + q3 = phi -+ beta +- gamma (whole turns do not matter).
        const double sgn = e == 0 ? 1.0 : -1.0;
        const double c2 = cphi * cb + sgn * sphi * sb, s2 = sphi * cb - sgn * cphi * sb;
        const double s3 = sgn * sg;
        const double cpsi = c2 * c3 - s2 * s3, spsi = s2 * c3 + c2 * s3;
        y4[e] = cpsi * V - spsi * U;
        x4[e] = spsi * V + cpsi * U;
        if (zero_to_two_pi) {
          elbow[e] = {q1, ZeroOrPositive(q2[e]), q3[e], 0.0, q5, q6};
        } else {
          elbow[e] = {known[0], NormalizeAngle(q2[e]), NormalizeAngle(q3[e]), 0.0, known[4], known[5]};
        }
      }
      // The rotation by psi keeps the length of (U, V), so testing the first elbow covers both.
      if (std::fabs(y4[0]) < kSingularEps && std::fabs(x4[0]) < kSingularEps) continue;  // degenerate
      const int e_first =
          n_elbow == 2 && sink.template Later<0b110111u>(elbow[0].data(), elbow[1].data()) ? 1 : 0;
      for (int ei = 0; ei < n_elbow; ++ei) {
        const int e = ei ^ e_first;
        AnglesData& s = elbow[e];
        if (!sink.template Wanted<0b110111u>(s.data(), rank + e)) continue;
        // Joint 4 comes last so that its atan2 is spent on wanted branches only; until here s[3]
        // is a placeholder 0 outside the mask.
        const double q4 = std::atan2(y4[e], x4[e]);
        s[3] = zero_to_two_pi ? ZeroOrPositive(q4) : NormalizeAngle(q4);
        sink.Take(s, rank + e);
      }
    }
  }
}

// The build decides what the argument is: a flange frame in the six-axis build, otherwise a frame
// already in working orientation.
int ChainIkSolverPos_UR::InverseKinematics(const KDL::Frame& frame,
                                           std::vector<AnglesData>& solutions) const {
#ifdef VARNOS_SIX_AXIS
  return Solve(WorkingFrame(frame), solutions, false);
#else
  return Solve(frame, solutions, false);
#endif
}

int ChainIkSolverPos_UR::InverseKinematicsNew(const KDL::Frame& work,
                                              std::vector<AnglesData>& solutions) const {
  return Solve(work, solutions, true);
}

bool ChainIkSolverPos_UR::Judge(const KDL::JntArray& q, const KDL::Frame& flange, int32_t cf[6],
                                int32_t& cfx) const {
  if (std::fabs(std::sin(q(4))) < kSingularEps) return false;
  double s[kJoints];
  for (unsigned j = 0; j < kJoints; ++j) {
    s[j] = SnapAngle(q(j));
    cf[j] = QuarterIndex(s[j]);
  }
  const double q1w = WrapPositive(s[0]), q3w = WrapPositive(s[2]);
  const KDL::Frame T = WorkingFrame(flange);
  const KDL::Vector n = T.M.UnitX();
  cfx = 0;
  // Example: q5 = 1, q3 = -0.5 (wrapped 5.78) and a positive shoulder term give 1 + 0 + 4 = 5. q5
  // is compared as given, so its turn counts; q3 is wrapped first.
  if (q(4) < M_PI) cfx += 1;
  if (q3w >= 0.0 && q3w <= M_PI) cfx += 2;
  // In the symbols of Branches this is r*sin(q1 - theta): positive for the first shoulder,
  // negative for the second.
  if ((T.p.x() - m_d6 * n.x()) * std::sin(q1w) - (T.p.y() - m_d6 * n.y()) * std::cos(q1w) > 0.0) {
    cfx += 4;
  }
  return true;
}

int ChainIkSolverPos_UR::ConfJudge(const KDL::JntArray& q, const KDL::Frame& p, ConfData& conf) {
  if (q.rows() != kJoints || !AllFinite(q)) return kIkNoSolution;
  int32_t cf[6], cfx;
  if (!Judge(q, p, cf, cfx)) return kIkNoSolution;
  conf.cf1 = cf[0];
  // In this record cf4 holds the fifth joint; ConfJudgeNew stores the fourth joint there and the
  // fifth in cf5.
  conf.cf4 = cf[4];
  conf.cf6 = cf[5];
  conf.cfx = cfx;
  return kIkSuccess;
}

int ChainIkSolverPos_UR::ConfJudgeNew(const KDL::JntArray& q, const KDL::Frame& p,
                                      ConfDataNew& conf) const {
  if (q.rows() != kJoints || !AllFinite(q)) return kIkNoSolution;
  int32_t cf[6], cfx;
  if (!Judge(q, p, cf, cfx)) return kIkNoSolution;
  conf.cfx = cfx;
  conf.cf1 = cf[0];
  conf.cf2 = cf[1];
  conf.cf3 = cf[2];
  conf.cf4 = cf[3];
  conf.cf5 = cf[4];
  conf.cf6 = cf[5];
  return kIkSuccess;
}

// Hides the inherited rule, which turns only the joints of kConfKinds; here every joint is turned
// by the field at its index.
void ChainIkSolverPos_UR::TurnBranchNew(const ConfDataNew& conf, AnglesData& s) {
  for (unsigned j = 0; j < kJoints; ++j) TurnBySign(conf.*kNewFields[j], s[j], true);
}

// The angles are finite here (finite working frame and reference; the cosines are clamped
// before acos and asin), so the nearest-first visiting order does not change the choice.
void ChainIkSolverPos_UR::OfferBranches(const KDL::Frame& flange, NearestSink& sink) const {
  Branches(WorkingFrame(flange), sink, false);
}

// MatchFlange passes a flange frame in both builds, so the conversion is unconditional, unlike in
// InverseKinematics.
int ChainIkSolverPos_UR::FlangeBranches(const KDL::Frame& flange, std::vector<AnglesData>& list) const {
  return Solve(WorkingFrame(flange), list, false);
}

}  // namespace Model
