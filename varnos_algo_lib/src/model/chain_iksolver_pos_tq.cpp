/*
 * Solves the four-joint arm in closed form and judges joint vectors. The elbow triangle gives two
 * joint-1 angles, each fixing joint 2; height gives joint 3 and tool yaw joint 4. The inherited
 * solves draw their branches from InverseKinematics, and CartToJntWithConfNew runs the inherited
 * FirstFitMatch with its own turn rule.
 */
#include "model/chain_iksolver_pos_tq.h"

#include <cmath>

namespace Model {

using namespace ik;

namespace {
constexpr double kAxisEps = 1e-10;   // [m] target on the joint-1 axis
constexpr double kReachEps = 1e-10;  // D below this: out of reach

// Both records are judged alike, on the four joints.
template <typename Conf>
int JudgeArm(const KDL::JntArray& q, Conf& conf) {
  if (q.rows() != ChainIkSolverPos_TQ::kJoints || !AllFinite(q)) return kIkNoSolution;
  const double v[4] = {q(0), q(1), q(2), q(3)};
  return JudgeFourJointsNew(v, conf) ? kIkSuccess : kIkNoSolution;
}
}  // namespace

// The builds differ only in the jump window, which NearestSolution passes on when it places angles
// in the reference's turns.
ChainIkSolverPos_TQ::ChainIkSolverPos_TQ(const RobDimensions& dims, const KDL::JntArray& q_min,
                                         const KDL::JntArray& q_max)
#ifdef VARNOS_SIX_AXIS
    : AnalyticalSolverBase(dims, q_min, q_max) {}  // TQ jumps limited like every arm
#else
    : AnalyticalSolverBase(dims, q_min, q_max, kTqJumpWindow) {}
#endif

int ChainIkSolverPos_TQ::InverseKinematics(const KDL::Frame& p_in,
                                           std::vector<AnglesData>& solutions) const {
  const int before = static_cast<int>(solutions.size());
  const double l1 = m_dimensions.L12x, l2 = m_dimensions.L23x, h = m_dimensions.L23z;
  if (std::fabs(l1) < kLengthEps || std::fabs(l2) < kLengthEps || !FrameFinite(p_in)) return before;
  const double px = p_in.p.x(), py = p_in.p.y();
  if (std::fabs(px) < kAxisEps && std::fabs(py) < kAxisEps) return before;
  // From |p - l1*(cos q1, sin q1)| = l2 follows 2*l1*(px*cos q1 + py*sin q1) = c. D reaches 0 when
  // the arm is stretched or folded, so those poses give no branch either.
  const double c = px * px + py * py + l1 * l1 - l2 * l2;
  const double D = (2 * l1 * px) * (2 * l1 * px) + (2 * l1 * py) * (2 * l1 * py) - c * c;
  if (!(D >= kReachEps)) return before;
  const double m = std::sqrt(D);
  const double beta = std::atan2(px, py);
  const double psi = std::atan2(p_in.M(1, 0), p_in.M(0, 0));
  const double q3 = p_in.p.z() - h;
  // With l1 = l2 = 1 and p = (1, 1): c = 2, m = 2, beta = 45 deg, hence q1 = 0 with q2 = 90 deg,
  // then q1 = 90 deg with q2 = -90 deg.
  for (double q1 : {std::atan2(c, m) - beta, std::atan2(c, -m) - beta}) {
    const double C = std::cos(q1), S = std::sin(q1);
    const double q2 = std::atan2((py * C - px * S) / l2, (px * C + py * S - l1) / l2);
    const double q4 = psi - q1 - q2;
    solutions.push_back({NormalizeAngle(q1), NormalizeAngle(q2), q3, NormalizeAngle(q4)});
  }
  return static_cast<int>(solutions.size());
}

int ChainIkSolverPos_TQ::ConfJudge(const KDL::JntArray& q, const KDL::Frame&, ConfData& conf) {
  return JudgeArm(q, conf);
}

int ChainIkSolverPos_TQ::ConfJudgeNew(const KDL::JntArray& q, const KDL::Frame&,
                                      ConfDataNew& conf) const {
  return JudgeArm(q, conf);
}

int ChainIkSolverPos_TQ::CartToJntWithConfNew(const KDL::Frame& p_in, const ConfDataNew& conf,
                                              KDL::JntArray& q_out) {
  // The branch is copied, so the list stays as solved; s[2] is left out because it is a length.
  const auto turned = [&](AnglesData s) {
    TurnBySign(conf.cf1, s[0], true);
    TurnBySign(conf.cf4, s[1], true);
    TurnBySign(conf.cf6, s[3], true);
    return ToJnt(s);
  };
  const auto judge = [&](const KDL::JntArray& q, ConfDataNew& c) {
    return ConfJudgeNew(q, p_in, c) == kIkSuccess;
  };
  return FirstFitMatch(p_in, conf, kJoints, turned, judge, q_out) ? kIkSuccess : kIkNoSolution;
}

}  // namespace Model
