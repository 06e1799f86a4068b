/*
 * Splits the problem at the wrist centre: its position fixes joints 1 to 3, the remaining rotation
 * joints 4 to 6. Branches is the single generator and hands each solution to a sink, so the full
 * list and the nearest search share the same arithmetic. It expects a wrist frame; callers that
 * hold a flange frame convert it once with WristFrame. Judge goes the other way and derives the
 * configuration from joint values and the wrist centre.
 */
#include "model/chain_iksolver_pos_6s.h"

#include <cmath>

namespace Model {

using namespace ik;

// The later initialisers read m_lx, m_lz and m_rho, so these must stay declared ahead of them in
// the class. With m_rho = 0, phi is 0 and the fallbacks 1 and 0 are its cosine and sine.
ChainIkSolverPos_6s::ChainIkSolverPos_6s(const RobDimensions& dims, const KDL::JntArray& q_min,
                                         const KDL::JntArray& q_max)
    : ConfMatchSolverBase(dims, q_min, q_max),
      m_a(dims.L12x),
      m_h(dims.L12z),
      m_l2(dims.L23z),
      m_lx(dims.L34x + dims.L45x),
      m_lz(dims.L34z),
      m_d(dims.L56x),
      m_elbow_straight(std::atan2(dims.L34x + dims.L45x, dims.L34z)),
      m_phi(std::atan2(m_lz, m_lx)),
      m_rho(std::hypot(m_lx, m_lz)),
      m_cphi(m_rho > 0.0 ? m_lx / m_rho : 1.0),
      m_sphi(m_rho > 0.0 ? m_lz / m_rho : 0.0) {}

KDL::Frame ChainIkSolverPos_6s::WristFrame(const KDL::Frame& flange) const {
  const KDL::Rotation r = flange.M * KDL::Rotation::RotY(-M_PI / 2);
  // The x column of r is the flange z axis. With an identity flange rotation, p = (1, 0, 0) and d
  // = 0.1, the wrist centre is (1, 0, -0.1).
  return KDL::Frame(r, flange.p - m_d * r.UnitX());
}

void ChainIkSolverPos_6s::Angle_Jnt456(double q1, double q2, double q3, double& q4, double& q5,
                                       double& q6, const KDL::Frame& wrist) const {
  const double c2 = std::cos(q2), s2 = std::sin(q2);
  const double c3 = std::cos(q3), s3 = std::sin(q3);
  WristAngles(std::cos(q1), std::sin(q1), c3 * c2 - s3 * s2, s3 * c2 + c3 * s2, wrist.M, q4, q5, q6);
}

// Wrist joints from the cosine and sine of q1 and of q2 + q3 (C, S): W = (Rz(q1) Ry(q2 + q3))^T R'
// is Rx(q4) Ry(q5) Rx(q6).
void ChainIkSolverPos_6s::WristAngles(double c1, double s1, double C, double S, const KDL::Rotation& r,
                                      double& q4, double& q5, double& q6) {
  double w[3][3];
  for (int j = 0; j < 3; ++j) {
    const double h = c1 * r(0, j) + s1 * r(1, j);
    w[0][j] = C * h - S * r(2, j);
    w[1][j] = c1 * r(1, j) - s1 * r(0, j);
    w[2][j] = S * h + C * r(2, j);
  }
  // The first column of W is (cos q5, sin q4 sin q5, -cos q4 sin q5), so this choice of q4 makes
  // sin q5 >= 0; the flipped wrist is added in Branches. At q5 = 0 it yields q4 = 0 and q6 takes
  // the whole roll.
  q4 = std::atan2(w[1][0], -w[2][0]);
  // Cosine and sine of q4 from its atan2 arguments (atan2(0, 0) = 0: cosine 1, sine 0).
  const double n4 = std::hypot(w[1][0], w[2][0]);
  const double s4 = n4 > 0.0 ? w[1][0] / n4 : 0.0;
  const double c4 = n4 > 0.0 ? -w[2][0] / n4 : 1.0;
  q5 = std::atan2(s4 * w[1][0] - c4 * w[2][0], w[0][0]);
  q6 = std::atan2(-c4 * w[1][2] - s4 * w[2][2], c4 * w[1][1] + s4 * w[2][1]);
}

int ChainIkSolverPos_6s::InverseKinematics(const KDL::Frame& frame,
                                           std::vector<AnglesData>& solutions) const {
#ifdef VARNOS_SIX_AXIS
  return SolveWrist(WristFrame(frame), solutions);
#else
  return SolveWrist(frame, solutions);
#endif
}

int ChainIkSolverPos_6s::SolveWrist(const KDL::Frame& wrist, std::vector<AnglesData>& solutions) const {
  BranchListSink<AnglesData> sink{solutions};
  Branches(wrist, sink);
  return static_cast<int>(solutions.size());
}

// Every branch into `sink` with its list position (shoulder, elbow, wrist flip: 4k + 2e + w).
// Later<joints>(a, b) true visits the shoulder or elbow b before a; Wanted<joints>(angles so
// far, first position) false skips the rest of the branches that share those joints.
template <typename Sink>
void ChainIkSolverPos_6s::Branches(const KDL::Frame& wrist, Sink& sink) const {
  // L2 is a divisor below.
  if (std::fabs(m_l2) < kLengthEps || !FrameFinite(wrist)) return;
  const double wx = wrist.p.x(), wy = wrist.p.y(), wz = wrist.p.z();
  // With the wrist centre on the joint-1 axis, q1 is undetermined, so no branch is given.
  if (std::fabs(wy) < kSingularEps && std::fabs(wx) < kSingularEps) return;

  // Facing the wrist centre, and turned half a turn away from it.
  const double q1_cand[2] = {SnapAngle(std::atan2(wy, wx)), SnapAngle(std::atan2(-wy, -wx))};
  const double base = wx * wx + wy * wy + wz * wz + m_a * m_a + m_h * m_h - m_lx * m_lx -
                      m_lz * m_lz - m_l2 * m_l2 - 2 * m_h * wz;
  // Cosine and sine of q3 = phi - atan2(U, +-sqrt(D)) follow from the arguments, since
  // U^2 + D = Lx^2 + Lz^2; q2 + q3 likewise from its atan2 arguments.
  const double phi = m_phi, rho = m_rho, cphi = m_cphi, sphi = m_sphi;
  const double shoulder[2][kJoints] = {{NormalizeAngle(q1_cand[0])}, {NormalizeAngle(q1_cand[1])}};
  // The template arguments are joint masks: 1 is joint 1, 0b101 joints 1 and 3, 0b111 joints 1 to
  // 3. Only the entries named by the mask have been filled at each call.
  const unsigned k_first = sink.template Later<1u>(shoulder[0], shoulder[1]) ? 1 : 0;
  for (unsigned ki = 0; ki < 2; ++ki) {
    // Swaps the visiting order only. With k_first = 1 the shoulders come as 1, 0, yet the ranks
    // still follow k, so a branch keeps its list position.
    const unsigned k = ki ^ k_first;
    const double q1 = q1_cand[k];
    double n[kJoints] = {shoulder[k][0]};
    if (!sink.template Wanted<1u>(n, 4 * k)) continue;
    const double c1 = std::cos(q1), s1 = std::sin(q1);
    // U = Lz cos q3 - Lx sin q3, from the squared distance between joint 2 and the wrist centre.
    // It differs per shoulder through a: with a = 0.1 and wx = 1, wy = 0, r is 0.9 for one and
    // -1.1 for the other, so one may reach while the other does not.
    const double u = (base - 2 * m_a * (wx * c1 + wy * s1)) / (2 * m_l2);
    const double d = m_lx * m_lx + m_lz * m_lz - u * u;
    if (!(d > 0.0)) continue;  // out of reach (the stretched arm, D = 0, included)
    const double r = wx * c1 + wy * s1 - m_a;
    const double z = wz - m_h;
    const double root = std::sqrt(d);
    const double signs[2] = {1.0, -1.0};
    double q3s[2], elbow[2][kJoints] = {};
    for (unsigned e = 0; e < 2; ++e) {
      q3s[e] = phi - std::atan2(u, signs[e] * root);
      elbow[e][0] = n[0];
      elbow[e][2] = NormalizeAngle(q3s[e]);
    }
    const unsigned e_first = sink.template Later<0b101u>(elbow[0], elbow[1]) ? 1 : 0;
    for (unsigned ei = 0; ei < 2; ++ei) {
      const unsigned e = ei ^ e_first;
      const unsigned rank = 4 * k + 2 * e;
      const double sign = signs[e];
      const double ca = sign * root / rho, sa = u / rho;  // of atan2(U, +-sqrt(D))
      const double q3 = q3s[e];
      n[2] = elbow[e][2];
      if (!sink.template Wanted<0b101u>(n, rank)) continue;
      const double c3 = cphi * ca + sphi * sa, s3 = sphi * ca - cphi * sa;
      // B and A are the x and z components of the vector from joint 2 to the wrist centre in axes
      // turned by q2 + q3. Comparing them with r and z gives that angle. Example with L2 = Lx = 1,
      // Lz = a = h = 0 and r = z = 1: u = 0, and the first elbow has q3 = 0, A = B = 1, hence q2 =
      // 0; the second has q3 = -180 deg, A = -1, B = 1, hence q23 = -90 and q2 = 90 deg.
      const double A = m_l2 * c3 + m_lz;
      const double B = m_lx - m_l2 * s3;
      const double y23 = r * A - B * z, x23 = r * B + A * z;
      const double q23 = std::atan2(y23, x23);
      const double q2 = q23 - q3;
      n[1] = NormalizeAngle(q2);
      if (!sink.template Wanted<0b111u>(n, rank)) continue;
      const double n23 = std::hypot(y23, x23);
      // The fallback matches atan2(0, 0) = 0 in q23, so the wrist joints stay consistent with q2.
      const double S = n23 > 0.0 ? y23 / n23 : 0.0, C = n23 > 0.0 ? x23 / n23 : 1.0;
      double q4, q5, q6;
      WristAngles(c1, s1, C, S, wrist.M, q4, q5, q6);
      sink.Take({n[0], n[1], n[2], NormalizeAngle(q4), NormalizeAngle(q5), NormalizeAngle(q6)}, rank);
      // The same rotation with the wrist flipped: 10, 30, 20 deg and 190, -30, 200 deg are equal
      // before normalising.
      sink.Take({n[0], n[1], n[2], NormalizeAngle(q4 + M_PI), NormalizeAngle(-q5),
                 NormalizeAngle(q6 + M_PI)},
                rank + 1);
    }
  }
}

bool ChainIkSolverPos_6s::Judge(const KDL::JntArray& q_in, const KDL::Vector& w, int32_t& cf1,
                                int32_t& cf4, int32_t& cf6, int32_t& cfx) const {
  double q[kJoints];
  for (unsigned j = 0; j < kJoints; ++j) q[j] = q_in(j);
  // The modulus is a little over one turn, so that exactly 2 pi stays 2 pi instead of becoming 0.
  q[5] = std::fmod(q[5], kTwoPi + kSnapEps);
  if (std::fabs(q[4]) < kSingularEps) return false;
  for (double& v : q) v = SnapAngle(v);
  // The quarter indices see the snapped angles with their turns; the cfx tests use the wrapped
  // ones.
  const double q1w = WrapAngle(q[0]), q3w = WrapAngle(q[2]), q5w = WrapAngle(q[4]);
  cf1 = QuarterIndex(q[0]);
  cf4 = QuarterIndex(q[3]);
  cf6 = QuarterIndex(q[5]);
  cfx = 0;
  // Negative when the wrist centre lies opposite to the direction joint 1 points. Wrist (1, 0)
  // with q1 = pi gives 4; q5 = -0.5 adds 1, making 5 if the elbow bit is clear.
  if (w.x() * std::cos(q1w) + w.y() * std::sin(q1w) < 0.0) cfx += 4;
  // The stretched elbow has atan2(U, 0) = pi/2, so q3 = phi - pi/2 = -atan2(Lx, Lz); for Lx = Lz
  // the threshold is -45 deg.
  if (q3w < -m_elbow_straight) cfx += 2;
  if (q5w < 0.0) cfx += 1;
  return true;
}

int ChainIkSolverPos_6s::ConfJudge(const KDL::JntArray& q, const KDL::Frame& p, ConfData& conf) {
  if (q.rows() != kJoints || !AllFinite(q)) return kIkNoSolution;
  // Starts from the caller's values, so a field Judge does not set is kept, and a failure leaves
  // conf unchanged.
  ConfData c = conf;
  if (!Judge(q, WristFrame(p).p, c.cf1, c.cf4, c.cf6, c.cfx)) return kIkNoSolution;
  conf = c;
  return kIkSuccess;
}

int ChainIkSolverPos_6s::ConfJudgeNew(const KDL::JntArray& q, const KDL::Frame& p,
                                      ConfDataNew& conf) const {
  if (q.rows() != kJoints || !AllFinite(q)) return kIkNoSolution;
  ConfDataNew c = conf;
  if (!Judge(q, WristFrame(p).p, c.cf1, c.cf4, c.cf6, c.cfx)) return kIkNoSolution;
  conf = c;
  return kIkSuccess;
}

// The angles are finite here (finite wrist frame and reference), so the nearest-first
// visiting order does not change the choice.
void ChainIkSolverPos_6s::OfferBranches(const KDL::Frame& flange, NearestSink& sink) const {
  Branches(WristFrame(flange), sink);
}

// Both arrays must hold six entries, as they are read through raw pointers. Testing the sine makes
// q5 near +-pi count as singular as well as q5 near 0.
void ChainIkSolverPos_6s::KeepAtSingularity(const KDL::JntArray& q_ref, KDL::JntArray& q_out) {
  double* out = q_out.data.data();
  const double* ref = q_ref.data.data();
  if (std::fabs(std::sin(out[4])) < kSingularEps) {
    out[3] = ref[3];
    out[5] = ref[5];
  }
}

int ChainIkSolverPos_6s::FlangeBranches(const KDL::Frame& flange, std::vector<AnglesData>& list) const {
  return SolveWrist(WristFrame(flange), list);
}

#ifdef VARNOS_SIX_AXIS
void ChainIkSolverPos_6s::TurnBranch(const ConfData& conf, AnglesData& s) const {
  ConfMatchSolverBase::TurnBranch(conf, s);
  // Runs after the base class has turned the branch, so the limit is compared with the turned
  // value.
  if (s[2] > m_q_max(2)) s[2] -= kTwoPi;  // one wrap of joint 3 into its range
}
#endif

}  // namespace Model
