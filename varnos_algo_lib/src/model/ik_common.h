#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include "model/conf_data.h"

// Angle rules, tolerances and result codes shared by the analytic inverse-kinematics solvers.
namespace Model {
namespace ik {

// Result codes of the position solvers.
enum IkResult : int {
  kIkSuccess = 0,
  kIkNoSolution = -1,   // unusable input, unreachable, no (matching) branch, jump too large
  kIkOutOfLimits = -2,  // nearest solution beyond a joint limit (q_out holds it)
  kIkUnreachable = -2,  // UR configuration match: the target has no solution at all
  kIkToolTilted = -10,  // HN arm, six-axis build: tool axis more than 1 deg off base z
};
// Results of the seven-field configuration match (CartToJntWithConfNew).
enum IkConfNewResult : int {
  kConfNewExact = 1,         // every compared quarter index equal
  kConfNewNearest = 2,       // nearest candidate taken after narrowing
  kConfNewNoneNear = 0,      // candidates exist, none within the tolerance
  kConfNewNoCandidate = -1,  // no branch within the limits with the wanted cfx
  kConfNewUnreachable = -2,  // the target has no solution at all
};

constexpr double kTwoPi = 2.0 * M_PI;
constexpr double kSnapEps = 1e-8;                        // snap to a multiple of pi/2 [rad]
constexpr double kQuarterDivisor = 1.5707963268948966;  // pi/2 + 1e-10: quarter-turn index divisor
constexpr double kLimitEps = 1e-10;                      // joint-limit tolerance [rad or m]
constexpr double kJumpWindow = 1.3962634015954636;       // 80 deg: nearest-solution jump window
constexpr double kConfTolerance = 3.0;                   // accepted quarter-index difference
constexpr double kSingularEps = 1e-10;                   // singular joint value [rad]
constexpr double kLengthEps = 1e-12;                     // link length counted as zero [m]

// Wraps into [-pi, pi] by whole turns; `turns` (optional) receives the turns removed.
// Within one turn of [-pi, pi] (the usual case) the quotient lies in (0, 1] or [-1, 0), so
// the turn count is +-1 without the division and rounding call.
inline double WrapAngle(double a, double* turns = nullptr) {
  double k = 0.0;
  if (a > M_PI) {
    const double t = a - M_PI;
    k = t <= kTwoPi ? 1.0 : std::ceil(t / kTwoPi);
  } else if (a < -M_PI) {
    const double t = a + M_PI;
    k = t >= -kTwoPi ? -1.0 : std::floor(t / kTwoPi);
  }
  if (turns) *turns = k;
  return a - kTwoPi * k;
}

// Replaces an angle strictly within 1e-8 of a multiple of pi/2 in [-2pi, 2pi] by that value.
inline double SnapAngle(double a) {
  static const double kMarks[] = {-2 * M_PI, -1.5 * M_PI, -M_PI, -0.5 * M_PI, 0.0,
                                  0.5 * M_PI, M_PI,       1.5 * M_PI, 2 * M_PI};
  // Only the nearest mark can lie within 1e-8 (they are pi/2 apart), so how a quotient
  // halfway between two marks rounds does not matter: truncating x + 4.5 picks the mark
  // without a library call.
  const double x = a * (2.0 / M_PI);
  if (!(x > -4.5 && x < 4.5)) return a;  // beyond +-2pi (+ pi/4), or NaN
  const int i = static_cast<int>(x + 4.5);
  if (i > 8) return a;  // x + 4.5 rounded up to 9
  const double v = kMarks[i];
  const double d = a - v;
  return (d > -kSnapEps && d < kSnapEps) ? v : a;
}

inline double NormalizeAngle(double a) { return SnapAngle(WrapAngle(a)); }

// floor(a / (pi/2 + 1e-10)); non-finite or huge angles saturate instead of overflowing.
inline int32_t QuarterIndex(double a) {
  const double q = std::floor(a / kQuarterDivisor);
  if (!(q == q)) return 0;
  if (q > 1e9) return 1000000000;
  if (q < -1e9) return -1000000000;
  return static_cast<int32_t>(q);
}

// Turn rule of InitConfAngleProcess: index 1..3 moves an angle in [-pi, 0] up a turn,
// index -4..-2 moves an angle in [0, pi] down a turn; anything else leaves it.
inline void TurnByConf(int32_t index, double& angle) {
  if (index >= 1 && index <= 3) {
    if (angle >= -M_PI && angle <= 0.0) angle += kTwoPi;
  } else if (index >= -4 && index <= -2) {
    if (angle >= 0.0 && angle <= M_PI) angle -= kTwoPi;
  }
}

// Sign rule of the seven-field match: a positive index moves an angle <= 0 (or < 0 with
// strict set) up a turn, a negative one moves an angle >= 0 down a turn.
inline void TurnBySign(int32_t index, double& angle, bool strict_negative = false) {
  if (index > 0) {
    if (strict_negative ? angle < 0.0 : angle <= 0.0) angle += kTwoPi;
  } else if (index < 0) {
    if (angle >= 0.0) angle -= kTwoPi;
  }
}

// Angular distance on the circle of a branch angle s and a wrapped reference r.
inline double CircularDistance(double s, double r) {
  return std::fabs(M_PI - std::fabs(std::fabs(s - r) - M_PI));
}

// Places branch angle s near the wrapped reference w (turn count k): keeps the reference's
// turn within `window`, moves one turn towards it when more than pi away; false in between.
inline bool PlaceInTurn(double s, double w, double k, double window, double& out) {
  const double d = s - w;
  if (std::fabs(d) < window) {
    out = s + kTwoPi * k;
  } else if (d > M_PI) {
    out = s + kTwoPi * (k - 1.0);
  } else if (d < -M_PI) {
    out = s + kTwoPi * (k + 1.0);
  } else {
    return false;
  }
  return true;
}

// Every entry of q within [q_min - eps, q_max + eps] (first n entries).
inline bool WithinLimits(const KDL::JntArray& q, const KDL::JntArray& q_min,
                         const KDL::JntArray& q_max, unsigned n, double eps) {
  const double *v = q.data.data(), *lo = q_min.data.data(), *hi = q_max.data.data();
  for (unsigned j = 0; j < n; ++j) {
    if (v[j] < lo[j] - eps || v[j] > hi[j] + eps) return false;
  }
  return true;
}

inline bool AllFinite(const KDL::JntArray& q) {
  const double* v = q.data.data();
  for (unsigned j = 0; j < q.rows(); ++j) {
    if (!std::isfinite(v[j])) return false;
  }
  return true;
}

inline bool FrameFinite(const KDL::Frame& f) {
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(f.p(i))) return false;
    for (int j = 0; j < 3; ++j) {
      if (!std::isfinite(f.M(i, j))) return false;
    }
  }
  return true;
}

// Quarter-index filter: appends, in candidate order, every candidate whose selected field
// is nearest to the wanted one; returns the size of `out`.
template <typename Conf>
int ExpandConf(const std::vector<int>& candidates, const std::vector<Conf>& confs, const Conf& want,
               int32_t Conf::*field, std::vector<int>& out) {
  if (candidates.empty() || field == nullptr) return static_cast<int>(out.size());
  int32_t best = INT32_MAX;
  for (int i : candidates) {
    const int64_t d = static_cast<int64_t>(want.*field) - confs[i].*field;
    const int32_t dist = static_cast<int32_t>(d < 0 ? -d : d);
    if (dist < best) best = dist;
  }
  for (int i : candidates) {
    const int64_t d = static_cast<int64_t>(want.*field) - confs[i].*field;
    if ((d < 0 ? -d : d) == best) out.push_back(i);
  }
  return static_cast<int>(out.size());
}

// |a - b| <= tol for three quarter indices.
inline bool ConfNear(int32_t a, int32_t b, double tol) {
  return std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= tol;
}


// Limits of n joints; missing entries take `fill` (lower 0 with upper -1 closes a joint).
inline KDL::JntArray PadLimits(const KDL::JntArray& in, unsigned n, double fill) {
  if (in.rows() >= n) return in;
  KDL::JntArray out(n);
  for (unsigned j = 0; j < n; ++j) out(j) = j < in.rows() ? in(j) : fill;
  return out;
}

template <size_t N>
KDL::JntArray ToJnt(const std::array<double, N>& s) {
  KDL::JntArray q(static_cast<unsigned>(N));
  for (unsigned j = 0; j < N; ++j) q(j) = s[j];
  return q;
}

// Writes a branch into q_out, resized to the branch length when it differs.
template <size_t N>
void WriteOut(const std::array<double, N>& s, KDL::JntArray& q_out) {
  if (q_out.rows() != N) q_out.resize(static_cast<unsigned>(N));
  for (unsigned j = 0; j < N; ++j) q_out(j) = s[j];
}

// The emptied per-thread branch list of one solver class. Reused: a solve call allocates
// nothing for it once it has grown. One list per class and thread serves every operation,
// as no operation holds it while calling another that takes it.
template <typename Solver>
std::vector<typename Solver::AnglesData>& BranchList() {
  static thread_local std::vector<typename Solver::AnglesData> t_branches;
  t_branches.clear();
  return t_branches;
}

// Bit j set: joint j. All joints of an N-joint arm.
template <size_t N>
constexpr unsigned AllJoints() {
  return (1u << N) - 1u;
}

// Steps 2 to 4 of the nearest solution, shared by every solver. The joints in `kTurnJoints`
// are angles: their reference is wrapped into [-pi, pi] and the chosen value placed in the
// turn of q_ref (PlaceInTurn, `window`); the other joints are copied from the chosen branch
// once every angle is placed. The branch chosen is the one with the smallest circular
// distance summed over `kDistJoints` (first on a tie). q_out is resized to N. kIkNoSolution
// when an angle cannot be placed, else kIkSuccess; limits are the caller's.
// The joint sets are template arguments: the unrolled loops test them at compile time. Kept
// inline in the solver's hot path (an out-of-line call cost more than it saves).
//
// Branches are offered one at a time with their list position (rank); the first of the
// nearest in list order is chosen. A solver may ask CanBeat before it computes the rest of a
// branch: the summed distance only grows with each joint added (every term is >= 0 and
// rounded addition is monotonic), so a branch whose known joints already sum to more than the
// best so far (or as much, from a later position) cannot be chosen and need not be finished.
// Offered in list order this is exactly the plain first-strict-minimum scan, NaN included; a
// solver that offers out of order must give finite distances.
template <unsigned kTurnJoints, unsigned kDistJoints, size_t N>
class NearestBranch {
 public:
  using Angles = std::array<double, N>;

  __attribute__((always_inline)) explicit NearestBranch(const KDL::JntArray& q_ref) {
    const double* q = q_ref.data.data();
#pragma GCC unroll 8
    for (unsigned j = 0; j < N; ++j) {
      m_turns[j] = 0.0;
      m_ref[j] = (kTurnJoints >> j & 1u) ? WrapAngle(q[j], &m_turns[j]) : q[j];
    }
  }

  bool Empty() const { return !m_have; }

  // Distance summed over the joints of `kKnown` (the others counted as 0): a lower bound of
  // the distance of any branch with these values. `s` is indexed by joint.
  template <unsigned kKnown>
  __attribute__((always_inline)) double Bound(const double* s) const {
    double dist = 0.0;
#pragma GCC unroll 8
    for (unsigned j = 0; j < N; ++j) {
      if ((kDistJoints & kKnown) >> j & 1u) dist += CircularDistance(s[j], m_ref[j]);
    }
    return dist;
  }

  // False when no branch with these values in the joints of `kKnown`, at list position
  // `rank` or later, can be chosen.
  template <unsigned kKnown>
  __attribute__((always_inline)) bool CanBeat(const double* s, unsigned rank) const {
    return Beats(Bound<kKnown>(s), rank);
  }

  __attribute__((always_inline)) void Offer(const std::array<double, N>& s, unsigned rank) {
    const double dist = Bound<kDistJoints>(s.data());
    if (Beats(dist, rank)) {
      m_have = true;
      m_best = s;
      m_best_dist = dist;
      m_best_rank = rank;
    }
  }

  // Places the chosen branch (at least one offered) into q_out.
  __attribute__((always_inline)) int Place(double window, KDL::JntArray& q_out) const {
    const std::array<double, N>& s = m_best;
    if (q_out.rows() != N) q_out.resize(static_cast<unsigned>(N));
    double* out = q_out.data.data();
#pragma GCC unroll 8
    for (unsigned j = 0; j < N; ++j) {
      if (!(kTurnJoints >> j & 1u)) continue;
      double placed;
      if (!PlaceInTurn(s[j], m_ref[j], m_turns[j], window, placed)) return kIkNoSolution;
      out[j] = placed;
    }
#pragma GCC unroll 8
    for (unsigned j = 0; j < N; ++j) {
      if (!(kTurnJoints >> j & 1u)) out[j] = s[j];
    }
    return kIkSuccess;
  }

 private:
  double m_turns[N], m_ref[N];
  bool Beats(double dist, unsigned rank) const {
    return !m_have || dist < m_best_dist || (dist == m_best_dist && rank < m_best_rank);
  }

  std::array<double, N> m_best{};
  double m_best_dist = 0.0;
  unsigned m_best_rank = 0;
  bool m_have = false;
};

// The nearest of a non-empty list of branches, placed as NearestBranch does.
template <unsigned kTurnJoints, unsigned kDistJoints, size_t N>
__attribute__((always_inline)) inline int PlaceNearest(
    const std::vector<std::array<double, N>>& branches, const KDL::JntArray& q_ref, double window,
    KDL::JntArray& q_out) {
  NearestBranch<kTurnJoints, kDistJoints, N> pick(q_ref);
  for (size_t i = 0; i < branches.size(); ++i) pick.Offer(branches[i], static_cast<unsigned>(i));
  return pick.Place(window, q_out);
}

// Branch sinks of the solvers that offer their branches one at a time (six-axis, UR). The
// solver asks Wanted before it finishes a branch, Later to visit the nearer of two
// alternatives first, and hands each finished branch to Take with its list position.

// Takes every branch into a list, in list order.
template <typename Angles>
struct BranchListSink {
  std::vector<Angles>& list;
  template <unsigned kKnown>
  bool Wanted(const double*, unsigned) const { return true; }
  template <unsigned kKnown>
  bool Later(const double*, const double*) const { return false; }
  void Take(const Angles& s, unsigned) { list.push_back(s); }
};

// Keeps only the branch nearest to a reference (a NearestBranch): visits the nearer
// alternative first and skips the rest of a branch once its known joints rule it out. The
// solver must give finite angles, so that the visiting order does not change the choice.
template <typename Pick>
struct NearestBranchSink {
  Pick& pick;
  template <unsigned kKnown>
  bool Wanted(const double* s, unsigned rank) const { return pick.template CanBeat<kKnown>(s, rank); }
  template <unsigned kKnown>
  bool Later(const double* a, const double* b) const {
    return pick.template Bound<kKnown>(b) < pick.template Bound<kKnown>(a);
  }
  void Take(const typename Pick::Angles& s, unsigned rank) { pick.Offer(s, rank); }
};

// Seven-field configuration of a four-entry joint vector (three- and four-axis arm, TQ arm):
// false where joint 2 (entry 1) is stretched or folded. Entries 0, 1 and 3 are snapped;
// cf1/cf4/cf6 are their quarter indices, cfx = 1 when wrapped entry 1 is negative. Serves
// the four-field record (TQ arm) alike; `conf` is written only on success.
template <typename Conf>
bool JudgeFourJointsNew(const double q_in[4], Conf& conf) {
  if (std::fabs(q_in[1]) < kSingularEps || std::fabs(std::fabs(q_in[1]) - M_PI) < kSingularEps) {
    return false;
  }
  const double q0 = SnapAngle(q_in[0]), q1 = SnapAngle(q_in[1]), q3 = SnapAngle(q_in[3]);
  conf.cf1 = QuarterIndex(q0);
  conf.cf4 = QuarterIndex(q1);
  conf.cf6 = QuarterIndex(q3);
  conf.cfx = WrapAngle(q1) < 0.0 ? 1 : 0;
  return true;
}

// Every quarter index of `fields` within `tol` of the wanted one.
template <typename Conf, size_t F>
bool ConfNearAll(const Conf& a, const Conf& b, int32_t Conf::*const (&fields)[F], double tol) {
  for (int32_t Conf::*f : fields) {
    if (!ConfNear(a.*f, b.*f, tol)) return false;
  }
  return true;
}

template <typename Conf, size_t F>
bool ConfEqualAll(const Conf& a, const Conf& b, int32_t Conf::*const (&fields)[F]) {
  for (int32_t Conf::*f : fields) {
    if (a.*f != b.*f) return false;
  }
  return true;
}

// The three configuration fields of both records.
template <typename Conf>
struct ConfFields {
  static constexpr int32_t Conf::*kThree[3] = {&Conf::cf1, &Conf::cf4, &Conf::cf6};
};

// One ConfData quarter-index field as a solver numbers it: entry i of a solver's table of
// kinds stands for field i of cf1, cf4, cf6; `kind` is the number that selects it
// (InitConfAngleProcess, ExpandConfSolver) and `joint` the branch angle it turns.
struct ConfKind {
  int kind;
  unsigned joint;
};

constexpr int KindNumber(int kind) { return kind; }
constexpr int KindNumber(const ConfKind& k) { return k.kind; }

// Position of `kind` in a table of kinds; -1 when the table has no such kind.
template <size_t K>
int KindIndex(const ConfKind (&kinds)[K], int kind) {
  for (size_t i = 0; i < K; ++i) {
    if (kinds[i].kind == kind) return static_cast<int>(i);
  }
  return -1;
}

// Narrowing field of a ConfData kind in a solver's table; none for a kind it lacks.
template <size_t K>
int32_t ConfData::*ConfFieldOfKind(int kind, const ConfKind (&kinds)[K]) {
  const int i = KindIndex(kinds, kind);
  return i < 0 ? nullptr : ConfFields<ConfData>::kThree[i];
}

// Narrowing field of a ConfDataNew kind: kind k (1..6) selects cfk; others none.
inline int32_t ConfDataNew::*ConfFieldOfKind(int kind) {
  static int32_t ConfDataNew::*const kFields[] = {&ConfDataNew::cf1, &ConfDataNew::cf2,
                                                  &ConfDataNew::cf3, &ConfDataNew::cf4,
                                                  &ConfDataNew::cf5, &ConfDataNew::cf6};
  return (kind >= 1 && kind <= 6) ? kFields[kind - 1] : nullptr;
}

// Outcome of MatchConf, valued as the seven-field match reports it.
enum class ConfMatch : int {
  kUnreachable = kConfNewUnreachable,  // the target has no branch at all
  kNoCandidate = kConfNewNoCandidate,
  kExact = kConfNewExact,
  kNearest = kConfNewNearest,
  kNoneNear = kConfNewNoneNear,
};

inline bool Matched(ConfMatch m) { return m == ConfMatch::kExact || m == ConfMatch::kNearest; }
inline int ConfNewResult(ConfMatch m) { return static_cast<int>(m); }

// Configuration match of the six-axis, UR and HN solvers. Candidates: the branches whose
// configuration `judge(q, conf)` can tell, inside the limits (kLimitEps) and with the wanted
// cfx. The first candidate equal to `want` on every field of `fields` is exact; otherwise
// those within `tol` on every field are narrowed by `expand` (ExpandConfSolver form) over
// `kinds` (kind numbers or ConfKind entries) in order until one is left, and the first left
// is taken. `chosen` receives the branch index on kExact and kNearest.
template <typename Angles, typename Conf, size_t F, typename Kinds, typename Judge, typename Expand>
ConfMatch MatchConf(const std::vector<Angles>& branches, const Conf& want,
                    const KDL::JntArray& q_min, const KDL::JntArray& q_max, double tol,
                    int32_t Conf::*const (&fields)[F], const Kinds& kinds, Judge judge,
                    Expand expand, size_t& chosen) {
  std::vector<Conf> confs(branches.size());
  std::vector<int> candidates;
  for (size_t i = 0; i < branches.size(); ++i) {
    const KDL::JntArray q = ToJnt(branches[i]);
    // A branch whose configuration cannot be judged is never a candidate.
    if (!judge(q, confs[i])) continue;
    if (WithinLimits(q, q_min, q_max, q.rows(), kLimitEps) && confs[i].cfx == want.cfx) {
      candidates.push_back(static_cast<int>(i));
    }
  }
  if (candidates.empty()) return ConfMatch::kNoCandidate;
  for (int i : candidates) {
    if (ConfEqualAll(confs[i], want, fields)) {
      chosen = static_cast<size_t>(i);
      return ConfMatch::kExact;
    }
  }
  std::vector<int> near;
  for (int i : candidates) {
    if (ConfNearAll(confs[i], want, fields, tol)) near.push_back(i);
  }
  if (near.empty()) return ConfMatch::kNoneNear;
  for (const auto& kind : kinds) {
    std::vector<int> kept;
    expand(near, confs, want, KindNumber(kind), kept);
    near.swap(kept);
    if (near.size() == 1) break;
  }
  chosen = static_cast<size_t>(near.front());
  return ConfMatch::kNearest;
}

}  // namespace ik
}  // namespace Model
