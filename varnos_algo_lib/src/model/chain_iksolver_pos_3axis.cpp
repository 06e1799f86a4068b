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
  const double phi = std::atan2(-R(0, 0), R(0, 2));
  const double wx = p_in.p.x() - m_dimensions.L12x - R(0, 2) * l4;
  const double wz = p_in.p.z() - m_dimensions.L12z - R(0, 0) * l4;
  const double h = wx * wx + wz * wz - c * c - e * e - d * d;
  const double D = 4 * c * c * (d * d + e * e) - h * h;
  if (!(D >= kReachEps)) return static_cast<int>(solutions.size());
  const double m = std::sqrt(D);
  const double de = std::atan2(d, e);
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
  conf.cfx = WrapAngle(q(1) + m_elbow_offset) < 0.0 ? 1 : 0;
  return kIkSuccess;
}

int ChainIkSolverPos_3AXIS::CartToJntWithConf(const KDL::Frame& p_in, const ConfData& conf,
                                              KDL::JntArray& q_out) {
  std::vector<AnglesData>& solutions = BranchList<ChainIkSolverPos_3AXIS>();
  if (InverseKinematics(p_in, solutions) == 0) return kIkNoSolution;
  for (AnglesData s : solutions) {
#ifdef VARNOS_SIX_AXIS
    if (s[1] > m_q_max(1)) s[1] -= kTwoPi;  // one wrap of joint 2 into its range
#endif
    const KDL::JntArray q = ToJnt(s);
    ConfData judged;
    if (ConfJudge(q, p_in, judged) != kIkSuccess) continue;
    if (!WithinLimits(q, m_q_min, m_q_max, kJoints, kLimitEps) || judged.cfx != conf.cfx) continue;
    // The first branch that passes decides.
    if (!ConfNearAll(judged, conf, ConfFields<ConfData>::kThree, m_conf_tolerance)) return kIkNoSolution;
    WriteOut(s, q_out);
    return kIkSuccess;
  }
  return kIkNoSolution;
}

int ChainIkSolverPos_3AXIS::NearestSolution(const KDL::JntArray& q_ref, const KDL::Frame& p_in,
                                            KDL::JntArray& q_out) {
  if (q_ref.rows() != kJoints || !AllFinite(q_ref) || !(std::fabs(p_in.p.y()) <= kPlaneEps)) {
    return kIkNoSolution;
  }
  std::vector<AnglesData>& solutions = BranchList<ChainIkSolverPos_3AXIS>();
  if (InverseKinematics(p_in, solutions) == 0) return kIkNoSolution;
  constexpr unsigned kAll = AllJoints<kJoints>();
  if (PlaceNearest<kAll, kAll>(solutions, q_ref, m_jump_window, q_out) != kIkSuccess) return kIkNoSolution;
  return WithinLimits(q_out, m_q_min, m_q_max, kJoints, kLimitEps) ? kIkSuccess : kIkOutOfLimits;
}

int ChainIkSolverPos_3AXIS::ConfJudgeNew(const KDL::JntArray& q, const KDL::Frame&,
                                         ConfDataNew& conf) const {
  if (q.rows() < 4 || !AllFinite(q)) return kIkNoSolution;
  const double v[4] = {q(0), q(1), q(2), q(3)};
  return JudgeFourJointsNew(v, conf) ? kIkSuccess : kIkNoSolution;
}

int ChainIkSolverPos_3AXIS::CartToJntWithConfNew(const KDL::Frame& p_in, const ConfDataNew& conf,
                                                 KDL::JntArray& q_out) {
  std::vector<AnglesData>& solutions = BranchList<ChainIkSolverPos_3AXIS>();
  if (InverseKinematics(p_in, solutions) == 0) return kIkNoSolution;
  double fourth = q_out.rows() >= 4 ? q_out(3) : 0.0;
  TurnBySign(conf.cf6, fourth, true);
  const unsigned n_lim = std::min(m_q_min.rows(), m_q_max.rows()) >= 4 ? 4 : kJoints;
  for (AnglesData s : solutions) {
    TurnBySign(conf.cf1, s[0], true);
    TurnBySign(conf.cf4, s[1], true);
    const double v[4] = {s[0], s[1], s[2], fourth};
    ConfDataNew judged;
    if (!JudgeFourJointsNew(v, judged)) continue;
    KDL::JntArray q(4);
    for (unsigned j = 0; j < 4; ++j) q(j) = v[j];
    if (!WithinLimits(q, m_q_min, m_q_max, n_lim, kLimitEps) || judged.cfx != conf.cfx) continue;
    if (!ConfNearAll(judged, conf, ConfFields<ConfDataNew>::kThree, m_conf_tolerance)) return kIkNoSolution;
    q_out = q;
    return kIkSuccess;
  }
  return kIkNoSolution;
}

void ChainIkSolverPos_3AXIS::InitConfAngleProcess(const ConfData& conf, int kind,
                                                  AnglesData& angles) {
  if (kind == 1) TurnByConf(conf.cf1, angles[0]);
  if (kind == 2) TurnByConf(conf.cf4, angles[1]);
}

}  // namespace Model
