#include "model/chain_iksolver_pos_tq.h"

#include <cmath>

namespace Model {

using namespace ik;

namespace {
constexpr double kAxisEps = 1e-10;   // [m] target on the joint-1 axis
constexpr double kReachEps = 1e-10;  // D below this: out of reach
// Joints 1, 2 and 4 turn; joint 3 is the ball screw [m].
constexpr unsigned kAngleJoints = 0b1011;
}  // namespace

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
  const double c = px * px + py * py + l1 * l1 - l2 * l2;
  const double D = (2 * l1 * px) * (2 * l1 * px) + (2 * l1 * py) * (2 * l1 * py) - c * c;
  if (!(D >= kReachEps)) return before;
  const double m = std::sqrt(D);
  const double beta = std::atan2(px, py);
  const double psi = std::atan2(p_in.M(1, 0), p_in.M(0, 0));
  const double q3 = p_in.p.z() - h;
  for (double q1 : {std::atan2(c, m) - beta, std::atan2(c, -m) - beta}) {
    const double C = std::cos(q1), S = std::sin(q1);
    const double q2 = std::atan2((py * C - px * S) / l2, (px * C + py * S - l1) / l2);
    const double q4 = psi - q1 - q2;
    solutions.push_back({NormalizeAngle(q1), NormalizeAngle(q2), q3, NormalizeAngle(q4)});
  }
  return static_cast<int>(solutions.size());
}

int ChainIkSolverPos_TQ::ConfJudge(const KDL::JntArray& q, const KDL::Frame&, ConfData& conf) {
  if (q.rows() != kJoints || !AllFinite(q)) return kIkNoSolution;
  const double v[4] = {q(0), q(1), q(2), q(3)};
  return JudgeFourJointsNew(v, conf) ? kIkSuccess : kIkNoSolution;
}

int ChainIkSolverPos_TQ::ConfJudgeNew(const KDL::JntArray& q, const KDL::Frame&,
                                      ConfDataNew& conf) const {
  if (q.rows() != kJoints || !AllFinite(q)) return kIkNoSolution;
  const double v[4] = {q(0), q(1), q(2), q(3)};
  return JudgeFourJointsNew(v, conf) ? kIkSuccess : kIkNoSolution;
}

void ChainIkSolverPos_TQ::InitConfAngleProcess(const ConfData& conf, int kind, AnglesData& angles) {
  if (kind == 1) TurnByConf(conf.cf1, angles[0]);
  if (kind == 2) TurnByConf(conf.cf4, angles[1]);
  if (kind == 4) TurnByConf(conf.cf6, angles[3]);
}

int ChainIkSolverPos_TQ::CartToJntWithConf(const KDL::Frame& p_in, const ConfData& conf,
                                           KDL::JntArray& q_out) {
  std::vector<AnglesData>& solutions = BranchList<ChainIkSolverPos_TQ>();
  if (InverseKinematics(p_in, solutions) == 0) return kIkNoSolution;
  for (AnglesData& s : solutions) {
    InitConfAngleProcess(conf, 1, s);
    InitConfAngleProcess(conf, 2, s);
    InitConfAngleProcess(conf, 4, s);
  }
  for (const AnglesData& s : solutions) {
    const KDL::JntArray q = ToJnt(s);
    ConfData judged;
    if (ConfJudge(q, p_in, judged) != kIkSuccess) continue;  // undefined: never a candidate
    if (!WithinLimits(q, m_q_min, m_q_max, kJoints, kLimitEps) || judged.cfx != conf.cfx) continue;
    // The first branch that passes decides.
    if (!ConfNearAll(judged, conf, ConfFields<ConfData>::kThree, m_conf_tolerance)) return kIkNoSolution;
    q_out = q;
    return kIkSuccess;
  }
  return kIkNoSolution;
}

int ChainIkSolverPos_TQ::CartToJntWithConfNew(const KDL::Frame& p_in, const ConfDataNew& conf,
                                              KDL::JntArray& q_out) {
  std::vector<AnglesData>& solutions = BranchList<ChainIkSolverPos_TQ>();
  if (InverseKinematics(p_in, solutions) == 0) return kIkNoSolution;
  for (AnglesData s : solutions) {
    TurnBySign(conf.cf1, s[0], true);
    TurnBySign(conf.cf4, s[1], true);
    TurnBySign(conf.cf6, s[3], true);
    const KDL::JntArray q = ToJnt(s);
    ConfDataNew judged;
    if (ConfJudgeNew(q, p_in, judged) != kIkSuccess) continue;
    if (!WithinLimits(q, m_q_min, m_q_max, kJoints, kLimitEps) || judged.cfx != conf.cfx) continue;
    if (!ConfNearAll(judged, conf, ConfFields<ConfDataNew>::kThree, m_conf_tolerance)) {
      return kIkNoSolution;
    }
    q_out = q;
    return kIkSuccess;
  }
  return kIkNoSolution;
}

int ChainIkSolverPos_TQ::NearestSolution(const KDL::JntArray& q_ref, const KDL::Frame& p_in,
                                         KDL::JntArray& q_out) {
  if (q_ref.rows() != kJoints || !AllFinite(q_ref)) return kIkNoSolution;
  std::vector<AnglesData>& solutions = BranchList<ChainIkSolverPos_TQ>();
  if (InverseKinematics(p_in, solutions) == 0) return kIkNoSolution;
  // The screw enters the distance unwrapped and is copied.
  if (PlaceNearest<kAngleJoints, AllJoints<kJoints>()>(solutions, q_ref, m_jump_window, q_out) !=
      kIkSuccess) {
    return kIkNoSolution;
  }
  return WithinLimits(q_out, m_q_min, m_q_max, kJoints, kLimitEps) ? kIkSuccess : kIkOutOfLimits;
}

}  // namespace Model
