#pragma once

#include <array>
#include <vector>

#include "model/chain_iksolver_pos_analytical.h"

namespace Model {

// Analytic inverse kinematics of the HN-type arm (type 9): lift along Z, then shoulder,
// elbow and tool rotation about Z. Geometry: a2 = L23x, a3 = L34x, heights L12z + L23z +
// L34z; the rest is taken as zero. Configuration: cf1/cf4/cf6 quarter indices of joints
// 2/3/4, cfx = 1 when the wrapped shoulder angle is negative.
// Configuration solves: CartToJntWithConf 0 or -1; CartToJntWithConfNew 1 exact, 2 nearest,
// 0 none within the tolerance, -1 elbow singular / no candidate, -2 unreachable.
// Six-axis build: NearestSolution and the configuration solves refuse a tool axis more than
// 1 deg off the base z axis (-10); the configuration solves take the first fitting record
// (an exact match preferred) and return 0 on success, -2 (New) or -1 for an unreachable
// target.
class ChainIkSolverPos_HN : public ConfMatchSolverBase<ChainIkSolverPos_HN, 4> {
 public:
  using AnglesData = std::array<double, 4>;  // q1 [m], q2..q4 [rad]
  // Configuration kinds, numbered by the joint they describe: 2 selects cf1 (q2), 3 cf4
  // (q3), 4 cf6 (q4). The seven-field filter keeps kind k for cfk.
  static constexpr ik::ConfKind kConfKinds[] = {{2, 1}, {3, 2}, {4, 3}};

  ChainIkSolverPos_HN(const RobDimensions& dims, const KDL::JntArray& q_min,
                      const KDL::JntArray& q_max);

  // -1 (conf untouched) at an elbow singularity (q3 stretched or folded).
  int ConfJudge(const KDL::JntArray& q, const KDL::Frame& p, ConfData& conf) override;

  // Appends the 0 or 2 branches (elbow +theta, then -theta); returns the list size. Zero
  // link lengths give no branch.
  int InverseKinematics(const KDL::Frame& p_in, std::vector<AnglesData>& solutions) const;
  int ConfJudgeNew(const KDL::JntArray& q, const KDL::Frame& p, ConfDataNew& conf) const;

#ifdef VARNOS_SIX_AXIS
  int CartToJntWithConf(const KDL::Frame& p_in, const ConfData& conf, KDL::JntArray& q_out) override;
  int CartToJntWithConfNew(const KDL::Frame& p_in, const ConfDataNew& conf, KDL::JntArray& q_out);
#endif

 private:
  friend class AnalyticalSolverBase<ChainIkSolverPos_HN, 4>;
  friend class ConfMatchSolverBase<ChainIkSolverPos_HN, 4>;
  // Nearest solution: the lift is the same in every branch, so it is left out of the
  // distance and copied; at an elbow singularity q3 is the reference's.
  static constexpr unsigned kTurnJoints = 0b1110;
  static constexpr unsigned kDistJoints = 0b1110;
  static void KeepAtSingularity(const KDL::JntArray& q_ref, KDL::JntArray& q_out);
#ifdef VARNOS_SIX_AXIS
  static int RefuseTarget(const KDL::Frame& p_in);
  template <typename Conf>
  int FirstFit(const KDL::Frame& p_in, const Conf& conf, KDL::JntArray& q_out, int unreachable);
#else
  // A singular elbow in any turned branch fails the whole match.
  static bool MatchableBranches(const std::vector<AnglesData>& branches);
#endif
};

}  // namespace Model
