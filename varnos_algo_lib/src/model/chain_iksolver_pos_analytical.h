#pragma once

#include <array>
#include <iterator>
#include <vector>

#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include "model/conf_data.h"
#include "model/ik_common.h"
#include "model/rob_dimensions.h"

namespace Model {

// Analytic position inverse kinematics of one robot type. Results: 0 success, -1 no
// (matching) solution or unusable input, -2 nearest solution beyond a joint limit.
// Solvers hold only constants after construction: concurrent calls on one solver are safe
// as long as callers use distinct output arrays.
class ChainIkSolverPosAnalytical {
 public:
  virtual ~ChainIkSolverPosAnalytical() = default;

  // Same as NearestSolution(q_init, p_in, q_out).
  virtual int CartToJnt(const KDL::JntArray& q_init, const KDL::Frame& p_in,
                        KDL::JntArray& q_out) = 0;
  // The branch with configuration `conf` within the joint limits.
  virtual int CartToJntWithConf(const KDL::Frame& p_in, const ConfData& conf,
                                KDL::JntArray& q_out) = 0;
  // The branch nearest to q_ref, each joint placed in the turn of the reference.
  virtual int NearestSolution(const KDL::JntArray& q_ref, const KDL::Frame& p_in,
                              KDL::JntArray& q_out) = 0;
  // Configuration of q (at flange pose p); -1 and conf untouched where it is undefined.
  virtual int ConfJudge(const KDL::JntArray& q, const KDL::Frame& p, ConfData& conf) = 0;

#ifdef VARNOS_SIX_AXIS
  // Among all analytic solutions that SolveNearestAngle brings inside the joint limits, the
  // one with the smallest summed joint difference to q_init. 0; -1 wrong array length or no
  // solution; -2 none inside the limits (q_out untouched on failure).
  virtual int CartToJntNearest(const KDL::JntArray& q_init, const KDL::Frame& p_in,
                               KDL::JntArray& q_out);
  // Moves each joint of a candidate by at most one turn into the limits, and by one more turn
  // towards q_init where that stays inside; false (joints before the failing one rewritten)
  // when a joint cannot be brought inside or the lengths differ.
  virtual bool SolveNearestAngle(const KDL::JntArray& q_init, KDL::JntArray& q_out);
  // Every raw analytic branch of the flange frame as a joint array (no wrapping, no limit
  // test); the count, or -1 (list untouched) when there is none.
  virtual int GetAllSolution(const KDL::Frame& p_in, std::vector<KDL::JntArray>& solutions) = 0;

 protected:
  // Joint count and limits that the shared operations read.
  virtual int JointCount() const = 0;
  virtual const KDL::JntArray& LowerLimits() const = 0;
  virtual const KDL::JntArray& UpperLimits() const = 0;

  // GetAllSolution of a solver whose branch records are arrays of at least n angles.
  template <typename Angles>
  static int CopyBranches(const std::vector<Angles>& branches, int n,
                          std::vector<KDL::JntArray>& solutions) {
    if (branches.empty()) return -1;
    solutions.clear();
    for (const Angles& b : branches) {
      KDL::JntArray q(static_cast<unsigned>(n));
      for (int j = 0; j < n; ++j) q(j) = b[j];
      solutions.push_back(q);
    }
    return static_cast<int>(branches.size());
  }
#endif
};

// What the analytic solvers hold and do alike: the constants every solver keeps, CartToJnt,
// the common courses of NearestSolution and CartToJntWithConf, the turn rule of
// InitConfAngleProcess and, in the six-axis build, GetAllSolution and the limit accessors.
// Self is the solver, which declares AnglesData, InverseKinematics (frame, list of
// AnglesData appended to) and kConfKinds, its table of configuration kinds (which kind
// selects cf1, cf4 and cf6 and which joint each turns); N is its joint count. Limits shorter
// than N are padded as closed (lower 0, upper -1), so that no joint is read out of bounds
// and no branch passes them.
//
// Self may hide these defaults of the nearest solution (declaring this class a friend):
// - RefuseTarget(frame): a non-zero result refuses the target with that code first; 0;
// - OfferBranches(frame, sink): hands every branch to a NearestBranchSink (Take with its
//   list position); the InverseKinematics list in order;
// - kTurnJoints, kDistJoints: the joints placed in the reference's turn and the joints
//   summed in the distance (bit j: joint j; the others are copied); all joints;
// - KeepAtSingularity(reference, placed result): takes joints the branch leaves undefined
//   from the reference; none;
// - kNearestLimitEps: the tolerance of the limit test; ik::kLimitEps;
// and of the configuration match: TurnBranch, below.
template <typename Self, unsigned N>
class AnalyticalSolverBase : public ChainIkSolverPosAnalytical {
 public:
  static constexpr unsigned kJoints = N;
  using Branch = std::array<double, N>;

  // Through the virtual table, as every solver's CartToJnt is its NearestSolution.
  int CartToJnt(const KDL::JntArray& q_init, const KDL::Frame& p_in, KDL::JntArray& q_out) override {
    return this->NearestSolution(q_init, p_in, q_out);
  }

  // A reference of N finite values; the nearest branch, its angles placed in the turns of
  // the reference (ik::NearestBranch); the limit test. Inline: it runs for every sampled
  // path point.
  int NearestSolution(const KDL::JntArray& q_ref, const KDL::Frame& p_in, KDL::JntArray& q_out) override {
    const Self& self = Me();
    if (const int refused = self.RefuseTarget(p_in)) return refused;
    if (q_ref.rows() != N || !ik::AllFinite(q_ref)) return ik::kIkNoSolution;
    using Pick = ik::NearestBranch<Self::kTurnJoints, Self::kDistJoints, N>;
    Pick pick(q_ref);
    ik::NearestBranchSink<Pick> sink{pick};
    self.OfferBranches(p_in, sink);
    if (pick.Empty() || pick.Place(m_jump_window, q_out) != ik::kIkSuccess) return ik::kIkNoSolution;
    self.KeepAtSingularity(q_ref, q_out);
    return ik::WithinLimits(q_out, m_q_min, m_q_max, N, Self::kNearestLimitEps) ? ik::kIkSuccess
                                                                               : ik::kIkOutOfLimits;
  }

  // The common course of the configuration-matched solution: every branch of p_in, turned
  // by TurnBranch and judged by ConfJudge (through the virtual table); the first inside the
  // limits with the requested cfx decides (FirstFitMatch). 0, or -1.
  int CartToJntWithConf(const KDL::Frame& p_in, const ConfData& conf, KDL::JntArray& q_out) override {
    const auto turned = [&](Branch s) {
      Me().TurnBranch(conf, s);
      return ik::ToJnt(s);
    };
    const auto judge = [&](const KDL::JntArray& q, ConfData& c) {
      return this->ConfJudge(q, p_in, c) == ik::kIkSuccess;
    };
    return FirstFitMatch(p_in, conf, N, turned, judge, q_out) ? ik::kIkSuccess : ik::kIkNoSolution;
  }

  // The turn rule (ik::TurnByConf) with the field that `kind` selects, on its joint; a kind
  // that is not in Self::kConfKinds changes nothing.
  static void InitConfAngleProcess(const ConfData& conf, int kind, Branch& angles) {
    const int i = ik::KindIndex(Self::kConfKinds, kind);
    if (i >= 0) {
      ik::TurnByConf(conf.*ik::ConfFields<ConfData>::kThree[i], angles[Self::kConfKinds[i].joint]);
    }
  }

#ifdef VARNOS_SIX_AXIS
  int GetAllSolution(const KDL::Frame& p_in, std::vector<KDL::JntArray>& solutions) override {
    std::vector<typename Self::AnglesData> branches;
    Me().InverseKinematics(p_in, branches);
    return CopyBranches(branches, static_cast<int>(N), solutions);
  }
#endif

  RobDimensions m_dimensions;
  KDL::JntArray m_q_min;
  KDL::JntArray m_q_max;
  double m_jump_window;     // [rad]
  double m_conf_tolerance;  // quarter indices

 protected:
  AnalyticalSolverBase(const RobDimensions& dims, const KDL::JntArray& q_min,
                       const KDL::JntArray& q_max, double jump_window = ik::kJumpWindow)
      : m_dimensions(dims),
        m_q_min(ik::PadLimits(q_min, N, 0.0)),
        m_q_max(ik::PadLimits(q_max, N, -1.0)),
        m_jump_window(jump_window),
        m_conf_tolerance(ik::kConfTolerance) {}

#ifdef VARNOS_SIX_AXIS
  int JointCount() const override { return static_cast<int>(N); }
  const KDL::JntArray& LowerLimits() const override { return m_q_min; }
  const KDL::JntArray& UpperLimits() const override { return m_q_max; }
#endif

  const Self& Me() const { return static_cast<const Self&>(*this); }

  static constexpr unsigned kTurnJoints = ik::AllJoints<N>();
  static constexpr unsigned kDistJoints = ik::AllJoints<N>();
  // The sink that OfferBranches is handed with these joint sets.
  using NearestSink = ik::NearestBranchSink<ik::NearestBranch<kTurnJoints, kDistJoints, N>>;
  static constexpr double kNearestLimitEps = ik::kLimitEps;
  static int RefuseTarget(const KDL::Frame&) { return 0; }
  template <typename Sink>
  __attribute__((always_inline)) void OfferBranches(const KDL::Frame& p_in, Sink& sink) const {
    std::vector<Branch>& branches = ik::BranchList<Self>();
    Me().InverseKinematics(p_in, branches);
    for (size_t i = 0; i < branches.size(); ++i) sink.Take(branches[i], static_cast<unsigned>(i));
  }
  static void KeepAtSingularity(const KDL::JntArray&, KDL::JntArray&) {}

  // Every kind of Self::kConfKinds applied to a branch, in table order (each turns its own
  // joint): what the configuration matches do to each branch before judging it.
  static void TurnBranch(const ConfData& conf, Branch& s) {
    for (const ik::ConfKind& k : Self::kConfKinds) InitConfAngleProcess(conf, k.kind, s);
  }

  // The configuration match in which the first fitting branch decides (TQ and three-axis
  // solvers): over the branches of p_in in order, the first whose joint vector
  // `joints(branch)` can be judged (`judge(q, conf)`), lies inside the limits on its first n
  // joints and has the wanted cfx is written to q_out when each of cf1, cf4, cf6 is within
  // the tolerance of `want` (true); otherwise the match fails at once. No such branch: false.
  template <typename Conf, typename Joints, typename Judge>
  bool FirstFitMatch(const KDL::Frame& p_in, const Conf& want, unsigned n, Joints joints,
                     Judge judge, KDL::JntArray& q_out) const {
    std::vector<Branch>& branches = ik::BranchList<Self>();
    Me().InverseKinematics(p_in, branches);
    for (const Branch& s : branches) {
      const KDL::JntArray q = joints(s);
      Conf judged;
      if (!judge(q, judged)) continue;  // undefined: never a candidate
      if (!ik::WithinLimits(q, m_q_min, m_q_max, n, ik::kLimitEps) || judged.cfx != want.cfx) continue;
      if (!ik::ConfNearAll(judged, want, ik::ConfFields<Conf>::kThree, m_conf_tolerance)) return false;
      q_out = q;
      return true;
    }
    return false;
  }
};

// The configuration matches of the six-axis, UR and HN solvers and the quarter-index filters
// they narrow with. Each branch of the flange frame is turned into the requested turns and
// matched by ik::MatchConf: the first exact candidate, else the nearest after narrowing.
// CartToJntWithConf narrows over Self::kConfKinds in table order and returns 0, -1, or
// Self::kNoBranchResult for a frame without a branch; CartToJntWithConfNew returns the
// ik::IkConfNewResult codes. Self may hide these defaults (declaring this class a friend):
// - FlangeBranches(flange frame, list): appends the branches; InverseKinematics;
// - kNoBranchResult: -1;
// - MatchableBranches(turned list): false fails the match with no candidate; true;
// - TurnBranch (AnalyticalSolverBase) and TurnBranchNew: the seven-field sign rule
//   (ik::TurnBySign) of cf1, cf4, cf6 on the joints of Self::kConfKinds;
// - kNewFields, kNewKinds: the seven-field fields compared and the narrowing kinds; cf1, cf4,
//   cf6 and 1, 4, 6.
template <typename Self, unsigned N>
class ConfMatchSolverBase : public AnalyticalSolverBase<Self, N> {
  using Base = AnalyticalSolverBase<Self, N>;

 public:
  using Branch = typename Base::Branch;

  int CartToJntWithConf(const KDL::Frame& p_in, const ConfData& conf, KDL::JntArray& q_out) override {
    const ik::ConfMatch m =
        MatchFlange(p_in, conf, ik::ConfFields<ConfData>::kThree, Self::kConfKinds, ExpandConfSolver, q_out);
    if (ik::Matched(m)) return ik::kIkSuccess;
    return m == ik::ConfMatch::kUnreachable ? Self::kNoBranchResult : ik::kIkNoSolution;
  }
  int CartToJntWithConfNew(const KDL::Frame& p_in, const ConfDataNew& conf, KDL::JntArray& q_out) {
    return ik::ConfNewResult(
        MatchFlange(p_in, conf, Self::kNewFields, Self::kNewKinds, ExpandConfSolverNew, q_out));
  }

  // Quarter-index filters: the candidates nearest to `want` in the field of `kind` (ConfData:
  // the kinds of Self::kConfKinds; ConfDataNew: kind k selects cfk), appended to `out`.
  static int ExpandConfSolver(const std::vector<int>& candidates, const std::vector<ConfData>& confs,
                              const ConfData& want, int kind, std::vector<int>& out) {
    return ik::ExpandConf(candidates, confs, want, ik::ConfFieldOfKind(kind, Self::kConfKinds), out);
  }
  static int ExpandConfSolverNew(const std::vector<int>& candidates,
                                 const std::vector<ConfDataNew>& confs, const ConfDataNew& want,
                                 int kind, std::vector<int>& out) {
    return ik::ExpandConf(candidates, confs, want, ik::ConfFieldOfKind(kind), out);
  }

 protected:
  using Base::Base;

  static constexpr int kNoBranchResult = ik::kIkNoSolution;
  static constexpr const auto& kNewFields = ik::ConfFields<ConfDataNew>::kThree;
  static constexpr int kNewKinds[] = {1, 4, 6};

  int FlangeBranches(const KDL::Frame& flange, std::vector<Branch>& list) const {
    return Me().InverseKinematics(flange, list);
  }
  static bool MatchableBranches(const std::vector<Branch>&) { return true; }
  static void TurnBranchNew(const ConfDataNew& conf, Branch& s) {
    for (size_t i = 0; i < std::size(Self::kConfKinds); ++i) {
      ik::TurnBySign(conf.*ik::ConfFields<ConfDataNew>::kThree[i], s[Self::kConfKinds[i].joint]);
    }
  }

  // A branch turned as the match of either record turns it, and judged by the record's own
  // judgement (ConfJudge through the virtual table, or ConfJudgeNew).
  void TurnToConf(const ConfData& conf, Branch& s) const { Me().TurnBranch(conf, s); }
  void TurnToConf(const ConfDataNew& conf, Branch& s) const { Me().TurnBranchNew(conf, s); }
  bool JudgeBranch(const KDL::JntArray& q, const KDL::Frame& p, ConfData& c) {
    return this->ConfJudge(q, p, c) == ik::kIkSuccess;
  }
  bool JudgeBranch(const KDL::JntArray& q, const KDL::Frame& p, ConfDataNew& c) const {
    return Me().ConfJudgeNew(q, p, c) == ik::kIkSuccess;
  }

 private:
  using Base::Me;

  template <typename Conf, size_t F, typename Kinds, typename Expand>
  ik::ConfMatch MatchFlange(const KDL::Frame& p_in, const Conf& want,
                            int32_t Conf::*const (&fields)[F], const Kinds& kinds, Expand expand,
                            KDL::JntArray& q_out) {
    std::vector<Branch>& branches = ik::BranchList<Self>();
    if (Me().FlangeBranches(p_in, branches) == 0) return ik::ConfMatch::kUnreachable;
    for (Branch& s : branches) TurnToConf(want, s);
    if (!Me().MatchableBranches(branches)) return ik::ConfMatch::kNoCandidate;
    size_t chosen = 0;
    const ik::ConfMatch m = ik::MatchConf(
        branches, want, this->m_q_min, this->m_q_max, this->m_conf_tolerance, fields, kinds,
        [&](const KDL::JntArray& q, Conf& c) { return JudgeBranch(q, p_in, c); }, expand, chosen);
    if (ik::Matched(m)) ik::WriteOut(branches[chosen], q_out);
    return m;
  }
};

}  // namespace Model
