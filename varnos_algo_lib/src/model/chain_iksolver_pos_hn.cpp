#include "model/chain_iksolver_pos_hn.h"

#include <algorithm>
#include <cmath>

namespace Model {

using namespace ik;

namespace {
constexpr double kReachEps = 1e-10;  // [m^2] tolerance on r^2
constexpr double kAxisEps = 1e-10;   // [m] target on the shoulder axis
// Joints 2 to 4 turn; joint 1 is the lift [m].
constexpr unsigned kAngleJoints = 0b1110;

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
    : AnalyticalSolverBase(dims, q_min, q_max) {}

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

void ChainIkSolverPos_HN::InitConfAngleProcess(const ConfData& conf, int kind, AnglesData& angles) {
  if (kind == 2) TurnByConf(conf.cf1, angles[1]);
  if (kind == 3) TurnByConf(conf.cf4, angles[2]);
  if (kind == 4) TurnByConf(conf.cf6, angles[3]);
}

int ChainIkSolverPos_HN::ExpandConfSolver(const std::vector<int>& candidates,
                                          const std::vector<ConfData>& confs, const ConfData& want,
                                          int kind, std::vector<int>& out) {
  return ExpandConf(candidates, confs, want, ConfFieldOfKind(kind, 2, 3, 4), out);
}

int ChainIkSolverPos_HN::ExpandConfSolverNew(const std::vector<int>& candidates,
                                             const std::vector<ConfDataNew>& confs,
                                             const ConfDataNew& want, int kind,
                                             std::vector<int>& out) {
  return ExpandConf(candidates, confs, want, ConfFieldOfKind(kind), out);
}

int ChainIkSolverPos_HN::NearestSolution(const KDL::JntArray& q_ref, const KDL::Frame& p_in,
                                         KDL::JntArray& q_out) {
#ifdef VARNOS_SIX_AXIS
  if (Tilted(p_in)) return kIkToolTilted;
#endif
  if (q_ref.rows() != kJoints || !AllFinite(q_ref)) return kIkNoSolution;
  std::vector<AnglesData>& solutions = BranchList<ChainIkSolverPos_HN>();
  if (InverseKinematics(p_in, solutions) == 0) return kIkNoSolution;
  // The lift is the same in both branches: left out of the distance, copied.
  if (PlaceNearest<kAngleJoints, kAngleJoints>(solutions, q_ref, m_jump_window, q_out) != kIkSuccess) {
    return kIkNoSolution;
  }
  if (ElbowSingular(q_out(2))) q_out(2) = q_ref(2);
  return WithinLimits(q_out, m_q_min, m_q_max, kJoints, kLimitEps) ? kIkSuccess : kIkOutOfLimits;
}

#ifndef VARNOS_SIX_AXIS
namespace {
// Narrowing orders of the configuration matches.
constexpr int kNarrowKinds[] = {2, 3, 4};
constexpr int kNarrowKindsNew[] = {1, 4, 6};

// A singular elbow in any branch fails the whole match.
bool AnyElbowSingular(const std::vector<ChainIkSolverPos_HN::AnglesData>& branches) {
  for (const ChainIkSolverPos_HN::AnglesData& s : branches) {
    if (ElbowSingular(s[2])) return true;
  }
  return false;
}
}  // namespace

int ChainIkSolverPos_HN::CartToJntWithConf(const KDL::Frame& p_in, const ConfData& conf,
                                           KDL::JntArray& q_out) {
  std::vector<AnglesData>& solutions = BranchList<ChainIkSolverPos_HN>();
  if (InverseKinematics(p_in, solutions) == 0) return kIkNoSolution;
  for (AnglesData& s : solutions) {
    InitConfAngleProcess(conf, 2, s);
    InitConfAngleProcess(conf, 3, s);
    InitConfAngleProcess(conf, 4, s);
  }
  if (AnyElbowSingular(solutions)) return kIkNoSolution;
  size_t chosen = 0;
  const ConfMatch m = MatchConf(
      solutions, conf, m_q_min, m_q_max, m_conf_tolerance, ConfFields<ConfData>::kThree, kNarrowKinds,
      [&](const KDL::JntArray& q, ConfData& c) { return ConfJudge(q, p_in, c) == kIkSuccess; },
      ExpandConfSolver, chosen);
  if (!Matched(m)) return kIkNoSolution;
  q_out = ToJnt(solutions[chosen]);
  return kIkSuccess;
}

int ChainIkSolverPos_HN::CartToJntWithConfNew(const KDL::Frame& p_in, const ConfDataNew& conf,
                                              KDL::JntArray& q_out) {
  std::vector<AnglesData>& solutions = BranchList<ChainIkSolverPos_HN>();
  if (InverseKinematics(p_in, solutions) == 0) return kConfNewUnreachable;
  for (AnglesData& s : solutions) {
    TurnBySign(conf.cf1, s[1]);
    TurnBySign(conf.cf4, s[2]);
    TurnBySign(conf.cf6, s[3]);
  }
  if (AnyElbowSingular(solutions)) return kConfNewNoCandidate;
  size_t chosen = 0;
  const ConfMatch m = MatchConf(
      solutions, conf, m_q_min, m_q_max, m_conf_tolerance, ConfFields<ConfDataNew>::kThree,
      kNarrowKindsNew,
      [&](const KDL::JntArray& q, ConfDataNew& c) { return ConfJudgeNew(q, p_in, c) == kIkSuccess; },
      ExpandConfSolverNew, chosen);
  if (Matched(m)) q_out = ToJnt(solutions[chosen]);
  return ConfNewResult(m);
}

#else
// Six-axis build: the records are walked in order; the first one inside the limits with the
// requested flag decides (exact or within the tolerance: taken; farther: failure), except
// that an exact match further on is preferred to a near first one, so that a near record
// of the other elbow configuration is never taken while the requested one exists.
template <typename Conf, typename Judge, typename Shift>
int ChainIkSolverPos_HN::FirstFit(const KDL::Frame& p_in, const Conf& conf, KDL::JntArray& q_out,
                                  int unreachable, Judge judge, Shift shift) {
  if (Tilted(p_in)) return kIkToolTilted;
  std::vector<AnglesData>& solutions = BranchList<ChainIkSolverPos_HN>();
  if (InverseKinematics(p_in, solutions) == 0) return unreachable;
  for (AnglesData& s : solutions) shift(s);
  int near_index = -1;
  for (size_t i = 0; i < solutions.size(); ++i) {
    if (ElbowSingular(solutions[i][2])) {
      if (near_index >= 0) break;  // the near record came first
      return kIkNoSolution;
    }
    const KDL::JntArray q = ToJnt(solutions[i]);
    Conf judged;
    if (!judge(q, judged)) continue;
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
  return FirstFit(
      p_in, conf, q_out, kIkNoSolution,
      [&](const KDL::JntArray& q, ConfData& c) { return ConfJudge(q, p_in, c) == kIkSuccess; },
      [&](AnglesData& s) {
        InitConfAngleProcess(conf, 2, s);
        InitConfAngleProcess(conf, 3, s);
        InitConfAngleProcess(conf, 4, s);
      });
}

int ChainIkSolverPos_HN::CartToJntWithConfNew(const KDL::Frame& p_in, const ConfDataNew& conf,
                                              KDL::JntArray& q_out) {
  return FirstFit(
      p_in, conf, q_out, kConfNewUnreachable,
      [&](const KDL::JntArray& q, ConfDataNew& c) { return ConfJudgeNew(q, p_in, c) == kIkSuccess; },
      [&](AnglesData& s) {
        TurnBySign(conf.cf1, s[1]);
        TurnBySign(conf.cf4, s[2]);
        TurnBySign(conf.cf6, s[3]);
      });
}

#endif

}  // namespace Model
