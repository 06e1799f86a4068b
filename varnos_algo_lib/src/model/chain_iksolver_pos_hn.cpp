#include "model/chain_iksolver_pos_hn.h"

#include <algorithm>
#include <cmath>

namespace Model {

using namespace ik;

namespace {
constexpr double kReachEps = 1e-10;  // [m^2] tolerance on r^2
constexpr double kAxisEps = 1e-10;   // [m] target on the shoulder axis

#ifdef VARNOS_SIX_AXIS
// Writes the four joints; a longer output keeps its other elements.
void WriteFour(const ChainIkSolverPos_HN::AnglesData& s, KDL::JntArray& q_out) {
  if (q_out.rows() < ChainIkSolverPos_HN::kJoints) q_out.resize(ChainIkSolverPos_HN::kJoints);
  for (unsigned j = 0; j < ChainIkSolverPos_HN::kJoints; ++j) q_out(j) = s[j];
}
#endif

bool ElbowSingular(double q3) {
  return std::fabs(q3) < kSingularEps || std::fabs(std::fabs(q3) - M_PI) < kSingularEps;
}

#ifdef VARNOS_SIX_AXIS
constexpr double kTiltCos = 0.9998476951563913;  // cos(1 deg)

// Tool axis more than one degree off the base z axis (NaN passes, as the comparison fails).
bool Tilted(const KDL::Frame& f) { return f.M(2, 2) < kTiltCos; }
#endif

// cf1/cf4/cf6: quarter indices of joints 2 to 4; cfx = 1 for a negative shoulder angle,
// wrapped or as given.
template <typename Conf>
int JudgeArm(const KDL::JntArray& q, bool wrap_shoulder, Conf& conf) {
  if (q.rows() != ChainIkSolverPos_HN::kJoints || !AllFinite(q) || ElbowSingular(q(2))) {
    return kIkNoSolution;
  }
  const double q2 = SnapAngle(q(1)), q3 = SnapAngle(q(2)), q4 = SnapAngle(q(3));
  conf.cf1 = QuarterIndex(q2);
  conf.cf4 = QuarterIndex(q3);
  conf.cf6 = QuarterIndex(q4);
  conf.cfx = (wrap_shoulder ? WrapAngle(q2) : q2) < 0.0 ? 1 : 0;
  return kIkSuccess;
}
}  // namespace

ChainIkSolverPos_HN::ChainIkSolverPos_HN(const RobDimensions& dims, const KDL::JntArray& q_min,
                                         const KDL::JntArray& q_max)
    : ConfMatchSolverBase(dims, q_min, q_max) {}

int ChainIkSolverPos_HN::InverseKinematics(const KDL::Frame& p_in,
                                           std::vector<AnglesData>& solutions) const {
  const int before = static_cast<int>(solutions.size());
  const double a2 = m_dimensions.L23x, a3 = m_dimensions.L34x;
  if (std::fabs(a2) < kLengthEps || std::fabs(a3) < kLengthEps || !FrameFinite(p_in)) return before;
  const double x = p_in.p.x(), y = p_in.p.y();
  const double r2 = x * x + y * y;
  if (r2 - kReachEps > (a2 + a3) * (a2 + a3)) return before;
  if ((a2 - a3) * (a2 - a3) > r2 + kReachEps) return before;
  if (std::fabs(x) < kAxisEps && std::fabs(y) < kAxisEps) return before;
  const double c = std::clamp((r2 - a2 * a2 - a3 * a3) / (2 * a2 * a3), -1.0, 1.0);
  const double theta = std::acos(c);
  const double phi = std::atan2(p_in.M(1, 0), p_in.M(0, 0));
  const double q1 = p_in.p.z() - m_dimensions.L12z - m_dimensions.L23z - m_dimensions.L34z;
  for (double e : {theta, -theta}) {
    const double k1 = a2 + a3 * std::cos(e), k2 = a3 * std::sin(e);
    const double q2 = std::atan2(y * k1 - x * k2, x * k1 + y * k2);
    const double q4 = phi - q2 - e;
    solutions.push_back({q1, NormalizeAngle(q2), NormalizeAngle(e), NormalizeAngle(q4)});
  }
  return static_cast<int>(solutions.size());
}

int ChainIkSolverPos_HN::ConfJudge(const KDL::JntArray& q, const KDL::Frame&, ConfData& conf) {
  return JudgeArm(q, true, conf);
}

int ChainIkSolverPos_HN::ConfJudgeNew(const KDL::JntArray& q, const KDL::Frame&,
                                      ConfDataNew& conf) const {
  return JudgeArm(q, false, conf);  // unwrapped shoulder, unlike ConfJudge
}

void ChainIkSolverPos_HN::KeepAtSingularity(const KDL::JntArray& q_ref, KDL::JntArray& q_out) {
  if (ElbowSingular(q_out(2))) q_out(2) = q_ref(2);
}

#ifndef VARNOS_SIX_AXIS
bool ChainIkSolverPos_HN::MatchableBranches(const std::vector<AnglesData>& branches) {
  for (const AnglesData& s : branches) {
    if (ElbowSingular(s[2])) return false;
  }
  return true;
}

#else
int ChainIkSolverPos_HN::RefuseTarget(const KDL::Frame& p_in) {
  return Tilted(p_in) ? kIkToolTilted : kIkSuccess;
}

// Six-axis build: the records are walked in order; the first one inside the limits with the
// requested flag decides (exact or within the tolerance: taken; farther: failure), except
// that an exact match further on is preferred to a near first one, so that a near record
// of the other elbow configuration is never taken while the requested one exists.
template <typename Conf>
int ChainIkSolverPos_HN::FirstFit(const KDL::Frame& p_in, const Conf& conf, KDL::JntArray& q_out,
                                  int unreachable) {
  if (Tilted(p_in)) return kIkToolTilted;
  std::vector<AnglesData>& solutions = BranchList<ChainIkSolverPos_HN>();
  if (InverseKinematics(p_in, solutions) == 0) return unreachable;
  for (AnglesData& s : solutions) TurnToConf(conf, s);
  int near_index = -1;
  for (size_t i = 0; i < solutions.size(); ++i) {
    if (ElbowSingular(solutions[i][2])) {
      if (near_index >= 0) break;  // the near record came first
      return kIkNoSolution;
    }
    const KDL::JntArray q = ToJnt(solutions[i]);
    Conf judged;
    if (!JudgeBranch(q, p_in, judged)) continue;
    if (!WithinLimits(q, m_q_min, m_q_max, kJoints, kLimitEps) || judged.cfx != conf.cfx) continue;
    if (ConfEqualAll(judged, conf, ConfFields<Conf>::kThree)) {
      WriteFour(solutions[i], q_out);
      return kIkSuccess;
    }
    if (near_index < 0) {
      if (!ConfNearAll(judged, conf, ConfFields<Conf>::kThree, m_conf_tolerance)) return kIkNoSolution;
      near_index = static_cast<int>(i);
    }
  }
  if (near_index < 0) return kIkNoSolution;
  WriteFour(solutions[near_index], q_out);
  return kIkSuccess;
}

int ChainIkSolverPos_HN::CartToJntWithConf(const KDL::Frame& p_in, const ConfData& conf,
                                           KDL::JntArray& q_out) {
  return FirstFit(p_in, conf, q_out, kIkNoSolution);
}

int ChainIkSolverPos_HN::CartToJntWithConfNew(const KDL::Frame& p_in, const ConfDataNew& conf,
                                              KDL::JntArray& q_out) {
  return FirstFit(p_in, conf, q_out, kConfNewUnreachable);
}

#endif

}  // namespace Model
