/*
 * Solves the planar arm in closed form: the distance from joint 1 to joint 3 gives joint 2 up to a
 * sign, the direction then gives joint 1, and joint 3 takes up what is left of the flange pitch.
 * The configuration methods judge joint values, or turn the branches by the requested indices
 * before they are matched.
 */
#include "model/chain_iksolver_pos_3axis.h"

#include <cmath>

namespace Model {

using namespace ik;

namespace {
constexpr double kReachEps = 1e-10;  // D below this: out of reach
constexpr double kPlaneEps = 1e-10;  // [m] largest |y| of a target in the arm plane
}  // namespace

ChainIkSolverPos_3AXIS::ChainIkSolverPos_3AXIS(const RobDimensions& dims,
                                               const KDL::JntArray& q_min,
                                               const KDL::JntArray& q_max)
    : AnalyticalSolverBase(dims, q_min, q_max),
      m_elbow_offset(std::atan2(dims.L34x, dims.L34z)) {}

int ChainIkSolverPos_3AXIS::InverseKinematics(const KDL::Frame& p_in,
                                              std::vector<AnglesData>& solutions) const {
  if (!FrameFinite(p_in)) return static_cast<int>(solutions.size());
  const KDL::Rotation& R = p_in.M;
  const double c = m_dimensions.L23z, d = m_dimensions.L34x, e = m_dimensions.L34z;
  const double l4 = m_dimensions.L45x;
  // Total pitch q1 + q2 + q3. The flange is turned a further 90 deg about Y, so R(0,0) = -sin(phi)
  // and R(0,2) = cos(phi).
  const double phi = std::atan2(-R(0, 0), R(0, 2));
  const double wx = p_in.p.x() - m_dimensions.L12x - R(0, 2) * l4;
  // For a rotation about Y, R(0,0) equals R(2,2), so this steps back along the flange z axis just
  // as wx does.
  const double wz = p_in.p.z() - m_dimensions.L12z - R(0, 0) * l4;
  const double h = wx * wx + wz * wz - c * c - e * e - d * d;
  // With h = 2c * hypot(d, e) * cos(q2 + de), D is the square of the matching sine term. The
  // stretched and the folded arm (D = 0) are refused too, and the negated test also catches NaN.
  const double D = 4 * c * c * (d * d + e * e) - h * h;
  if (!(D >= kReachEps)) return static_cast<int>(solutions.size());
  const double m = std::sqrt(D);
  const double de = std::atan2(d, e);
  // Example with c = e = 1, d = 0 and wx = wz = 1: h = 0 and m = 2, so q2 = +-90 deg; the first
  // gives q1 = 0, the second q1 = 90 deg.
  for (double q2 : {std::atan2(m, h) - de, std::atan2(-m, h) - de}) {
    const double s2 = std::sin(q2), c2 = std::cos(q2);
    const double L = c - d * s2 + e * c2;
    const double N = d * c2 + e * s2;
    const double q1 = std::atan2(wx * L - wz * N, wx * N + wz * L);
    const double q3 = phi - q1 - q2;
    solutions.push_back({NormalizeAngle(q1), NormalizeAngle(q2), NormalizeAngle(q3)});
  }
  return static_cast<int>(solutions.size());
}

int ChainIkSolverPos_3AXIS::ConfJudge(const KDL::JntArray& q, const KDL::Frame&, ConfData& conf) {
  if (q.rows() < 2 || !AllFinite(q)) return kIkNoSolution;
  conf.cf1 = conf.cf4 = conf.cf6 = 0;
  // The same offset as de in InverseKinematics, so the sign tested here is that of the root m.
  conf.cfx = WrapAngle(q(1) + m_elbow_offset) < 0.0 ? 1 : 0;
  return kIkSuccess;
}

void ChainIkSolverPos_3AXIS::TurnBranch(const ConfData&, AnglesData& s) const {
#ifdef VARNOS_SIX_AXIS
  // With an upper limit of 2 rad, a branch value of 3 becomes about -3.28.
  if (s[1] > m_q_max(1)) s[1] -= kTwoPi;
#else
  (void)s;
#endif
}

int ChainIkSolverPos_3AXIS::RefuseTarget(const KDL::Frame& p_in) {
  // A NaN y fails the comparison and is refused.
  return std::fabs(p_in.p.y()) <= kPlaneEps ? kIkSuccess : kIkNoSolution;
}

int ChainIkSolverPos_3AXIS::ConfJudgeNew(const KDL::JntArray& q, const KDL::Frame&,
                                         ConfDataNew& conf) const {
  if (q.rows() < 4 || !AllFinite(q)) return kIkNoSolution;
  const double v[4] = {q(0), q(1), q(2), q(3)};
  return JudgeFourJointsNew(v, conf) ? kIkSuccess : kIkNoSolution;
}

int ChainIkSolverPos_3AXIS::CartToJntWithConfNew(const KDL::Frame& p_in, const ConfDataNew& conf,
                                                 KDL::JntArray& q_out) {
  // Read first, because q_out is also where the result goes.
  double fourth = q_out.rows() >= 4 ? q_out(3) : 0.0;
  TurnBySign(conf.cf6, fourth, true);
  const unsigned n_lim = std::min(m_q_min.rows(), m_q_max.rows()) >= 4 ? 4 : kJoints;
  // Takes the branch by value, so turning its joints leaves the caller's entry as it was.
  const auto joints = [&](AnglesData s) {
    TurnBySign(conf.cf1, s[0], true);
    TurnBySign(conf.cf4, s[1], true);
    return ToJnt(std::array<double, 4>{s[0], s[1], s[2], fourth});
  };
  // Judged on the joint values themselves (the fourth axis as the caller left it).
  const auto judge = [](const KDL::JntArray& q, ConfDataNew& c) {
    const double v[4] = {q(0), q(1), q(2), q(3)};
    return JudgeFourJointsNew(v, c);
  };
  return FirstFitMatch(p_in, conf, n_lim, joints, judge, q_out) ? kIkSuccess : kIkNoSolution;
}

}  // namespace Model
