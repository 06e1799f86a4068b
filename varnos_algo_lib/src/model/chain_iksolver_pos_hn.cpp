#include "model/chain_iksolver_pos_hn.h"

#include <algorithm>
#include <cmath>

#include "model/chain_iksolver_pos_6s.h"

namespace Model {

using namespace ik;

namespace {
constexpr double kReachEps = 1e-10;  // [m^2] tolerance on r^2
constexpr double kAxisEps = 1e-10;   // [m] target on the shoulder axis

KDL::JntArray PadLimits(const KDL::JntArray& in, unsigned n, double fill) {
  if (in.rows() >= n) return in;
  KDL::JntArray out(n);
  for (unsigned j = 0; j < n; ++j) out(j) = j < in.rows() ? in(j) : fill;
  return out;
}

KDL::JntArray ToJnt(const ChainIkSolverPos_HN::AnglesData& s) {
  KDL::JntArray q(ChainIkSolverPos_HN::kJoints);
  for (unsigned j = 0; j < ChainIkSolverPos_HN::kJoints; ++j) q(j) = s[j];
  return q;
}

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

bool NearAll(const ConfData& a, const ConfData& b, double tol) {
  return ConfNear(a.cf1, b.cf1, tol) && ConfNear(a.cf4, b.cf4, tol) && ConfNear(a.cf6, b.cf6, tol);
}
bool NearAll(const ConfDataNew& a, const ConfDataNew& b, double tol) {
  return ConfNear(a.cf1, b.cf1, tol) && ConfNear(a.cf4, b.cf4, tol) && ConfNear(a.cf6, b.cf6, tol);
}
}  // namespace

ChainIkSolverPos_HN::ChainIkSolverPos_HN(const RobDimensions& dims, const KDL::JntArray& q_min,
                                         const KDL::JntArray& q_max)
    : m_dimensions(dims),
      m_q_min(PadLimits(q_min, kJoints, 0.0)),
      m_q_max(PadLimits(q_max, kJoints, -1.0)),
      m_jump_window(kJumpWindow),
      m_conf_tolerance(kConfTolerance) {}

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

int ChainIkSolverPos_HN::CartToJnt(const KDL::JntArray& q_init, const KDL::Frame& p_in,
                                   KDL::JntArray& q_out) {
  return NearestSolution(q_init, p_in, q_out);
}

int ChainIkSolverPos_HN::ConfJudge(const KDL::JntArray& q, const KDL::Frame&, ConfData& conf) {
  if (q.rows() != kJoints || !AllFinite(q) || ElbowSingular(q(2))) return kIkNoSolution;
  const double q2 = SnapAngle(q(1)), q3 = SnapAngle(q(2)), q4 = SnapAngle(q(3));
  conf.cf1 = QuarterIndex(q2);
  conf.cf4 = QuarterIndex(q3);
  conf.cf6 = QuarterIndex(q4);
  conf.cfx = WrapAngle(q2) < 0.0 ? 1 : 0;
  return kIkSuccess;
}

int ChainIkSolverPos_HN::ConfJudgeNew(const KDL::JntArray& q, const KDL::Frame&,
                                      ConfDataNew& conf) const {
  if (q.rows() != kJoints || !AllFinite(q) || ElbowSingular(q(2))) return kIkNoSolution;
  const double q2 = SnapAngle(q(1)), q3 = SnapAngle(q(2)), q4 = SnapAngle(q(3));
  conf.cf1 = QuarterIndex(q2);
  conf.cf4 = QuarterIndex(q3);
  conf.cf6 = QuarterIndex(q4);
  conf.cfx = q2 < 0.0 ? 1 : 0;  // unwrapped, unlike ConfJudge
  return kIkSuccess;
}

void ChainIkSolverPos_HN::InitConfAngleProcess(const ConfData& conf, int kind, AnglesData& angles) {
  if (kind == 2) TurnByConf(conf.cf1, angles[1]);
  if (kind == 3) TurnByConf(conf.cf4, angles[2]);
  if (kind == 4) TurnByConf(conf.cf6, angles[3]);
}

int ChainIkSolverPos_HN::ExpandConfSolver(const std::vector<int>& candidates,
                                          const std::vector<ConfData>& confs, const ConfData& want,
                                          int kind, std::vector<int>& out) {
  int32_t ConfData::*field = nullptr;
  if (kind == 2) field = &ConfData::cf1;
  if (kind == 3) field = &ConfData::cf4;
  if (kind == 4) field = &ConfData::cf6;
  return ExpandConf(candidates, confs, want, field, out);
}

int ChainIkSolverPos_HN::ExpandConfSolverNew(const std::vector<int>& candidates,
                                             const std::vector<ConfDataNew>& confs,
                                             const ConfDataNew& want, int kind,
                                             std::vector<int>& out) {
  return ChainIkSolverPos_6s::ExpandConfSolverNew(candidates, confs, want, kind, out);
}

int ChainIkSolverPos_HN::NearestSolution(const KDL::JntArray& q_ref, const KDL::Frame& p_in,
                                         KDL::JntArray& q_out) {
#ifdef VARNOS_SIX_AXIS
  if (Tilted(p_in)) return kIkToolTilted;
#endif
  if (q_ref.rows() != kJoints || !AllFinite(q_ref)) return kIkNoSolution;
  double turns[kJoints] = {0, 0, 0, 0}, ref[kJoints] = {0, 0, 0, 0};
  for (unsigned j = 1; j < kJoints; ++j) ref[j] = WrapAngle(q_ref(j), &turns[j]);
  // Per-thread branch list, reused: no allocation per call once it has grown.
  static thread_local std::vector<AnglesData> t_solutions;
  std::vector<AnglesData>& solutions = t_solutions;
  solutions.clear();
  if (InverseKinematics(p_in, solutions) == 0) return kIkNoSolution;
  size_t best = 0;
  double best_dist = 0.0;
  for (size_t i = 0; i < solutions.size(); ++i) {
    double dist = 0.0;
    for (unsigned j = 1; j < kJoints; ++j) dist += CircularDistance(solutions[i][j], ref[j]);
    if (i == 0 || dist < best_dist) {
      best = i;
      best_dist = dist;
    }
  }
  if (q_out.rows() != kJoints) q_out.resize(kJoints);
  for (unsigned j = 1; j < kJoints; ++j) {
    double placed;
    if (!PlaceInTurn(solutions[best][j], ref[j], turns[j], m_jump_window, placed)) return kIkNoSolution;
    q_out(j) = placed;
  }
  q_out(0) = solutions[0][0];
  if (ElbowSingular(q_out(2))) q_out(2) = q_ref(2);
  return WithinLimits(q_out, m_q_min, m_q_max, kJoints, kLimitEps) ? kIkSuccess : kIkOutOfLimits;
}

#ifndef VARNOS_SIX_AXIS
int ChainIkSolverPos_HN::CartToJntWithConf(const KDL::Frame& p_in, const ConfData& conf,
                                           KDL::JntArray& q_out) {
  // Per-thread branch list, reused: no allocation per call once it has grown.
  static thread_local std::vector<AnglesData> t_solutions;
  std::vector<AnglesData>& solutions = t_solutions;
  solutions.clear();
  if (InverseKinematics(p_in, solutions) == 0) return kIkNoSolution;
  for (AnglesData& s : solutions) {
    InitConfAngleProcess(conf, 2, s);
    InitConfAngleProcess(conf, 3, s);
    InitConfAngleProcess(conf, 4, s);
  }
  std::vector<ConfData> confs(solutions.size());
  std::vector<int> valid;
  for (size_t i = 0; i < solutions.size(); ++i) {
    if (ElbowSingular(solutions[i][2])) return kIkNoSolution;
    const KDL::JntArray q = ToJnt(solutions[i]);
    if (ConfJudge(q, p_in, confs[i]) != kIkSuccess) continue;
    if (WithinLimits(q, m_q_min, m_q_max, kJoints, kLimitEps) && confs[i].cfx == conf.cfx) {
      valid.push_back(static_cast<int>(i));
    }
  }
  if (valid.empty()) return kIkNoSolution;
  for (int i : valid) {
    if (confs[i].cf1 == conf.cf1 && confs[i].cf4 == conf.cf4 && confs[i].cf6 == conf.cf6) {
      q_out = ToJnt(solutions[i]);
      return kIkSuccess;
    }
  }
  std::vector<int> near;
  for (int i : valid) {
    if (NearAll(confs[i], conf, m_conf_tolerance)) near.push_back(i);
  }
  if (near.empty()) return kIkNoSolution;
  for (int kind : {2, 3, 4}) {
    std::vector<int> kept;
    ExpandConfSolver(near, confs, conf, kind, kept);
    near.swap(kept);
    if (near.size() == 1) break;
  }
  q_out = ToJnt(solutions[near.front()]);
  return kIkSuccess;
}

int ChainIkSolverPos_HN::CartToJntWithConfNew(const KDL::Frame& p_in, const ConfDataNew& conf,
                                              KDL::JntArray& q_out) {
  // Per-thread branch list, reused: no allocation per call once it has grown.
  static thread_local std::vector<AnglesData> t_solutions;
  std::vector<AnglesData>& solutions = t_solutions;
  solutions.clear();
  if (InverseKinematics(p_in, solutions) == 0) return kConfNewUnreachable;
  for (AnglesData& s : solutions) {
    TurnBySign(conf.cf1, s[1]);
    TurnBySign(conf.cf4, s[2]);
    TurnBySign(conf.cf6, s[3]);
  }
  std::vector<ConfDataNew> confs(solutions.size());
  std::vector<int> valid;
  for (size_t i = 0; i < solutions.size(); ++i) {
    if (ElbowSingular(solutions[i][2])) return kConfNewNoCandidate;
    const KDL::JntArray q = ToJnt(solutions[i]);
    if (ConfJudgeNew(q, p_in, confs[i]) != kIkSuccess) continue;
    if (WithinLimits(q, m_q_min, m_q_max, kJoints, kLimitEps) && confs[i].cfx == conf.cfx) {
      valid.push_back(static_cast<int>(i));
    }
  }
  if (valid.empty()) return kConfNewNoCandidate;
  for (int i : valid) {
    if (confs[i].cf1 == conf.cf1 && confs[i].cf4 == conf.cf4 && confs[i].cf6 == conf.cf6) {
      q_out = ToJnt(solutions[i]);
      return kConfNewExact;
    }
  }
  std::vector<int> near;
  for (int i : valid) {
    if (NearAll(confs[i], conf, m_conf_tolerance)) near.push_back(i);
  }
  if (near.empty()) return kConfNewNoneNear;
  for (int kind : {1, 4, 6}) {
    std::vector<int> kept;
    ExpandConfSolverNew(near, confs, conf, kind, kept);
    near.swap(kept);
    if (near.size() == 1) break;
  }
  q_out = ToJnt(solutions[near.front()]);
  return kConfNewNearest;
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
  static thread_local std::vector<AnglesData> t_solutions;
  std::vector<AnglesData>& solutions = t_solutions;
  solutions.clear();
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
    if (judged.cf1 == conf.cf1 && judged.cf4 == conf.cf4 && judged.cf6 == conf.cf6) {
      WriteFour(solutions[i], q_out);
      return kIkSuccess;
    }
    if (near_index < 0) {
      if (!NearAll(judged, conf, m_conf_tolerance)) return kIkNoSolution;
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

#ifdef VARNOS_SIX_AXIS
namespace Model {
int ChainIkSolverPos_HN::GetAllSolution(const KDL::Frame& p_in, std::vector<KDL::JntArray>& solutions) {
  std::vector<AnglesData> branches;
  InverseKinematics(p_in, branches);
  return CopyBranches(branches, kJoints, solutions);
}
}  // namespace Model
#endif
