#pragma once

#include <array>
#include <vector>

#include "model/chain_iksolver_pos_analytical.h"

namespace Model {

// Analytic inverse kinematics of the TQ-type ball-screw arm (type 10): revolute Z, revolute
// Z, ball screw along Z, revolute Z. Geometry: L1 = L12x, L2 = L23x, h = L23z; every other
// component is taken as zero. Joint 3 is in metres. The nearest solution never changes a
// joint's turn (jump window of 800000 deg).
class ChainIkSolverPos_TQ : public AnalyticalSolverBase<ChainIkSolverPos_TQ, 4> {
 public:
  using AnglesData = std::array<double, 4>;  // q1, q2 [rad], q3 [m], q4 [rad]
  // Configuration kinds: 1 selects cf1 (joint 1), 2 cf4 (joint 2), 4 cf6 (joint 4).
  static constexpr ik::ConfKind kConfKinds[] = {{1, 0}, {2, 1}, {4, 3}};

  ChainIkSolverPos_TQ(const RobDimensions& dims, const KDL::JntArray& q_min,
                      const KDL::JntArray& q_max);
  // The jump window the constructor sets in the four-axis build (800000 deg).
  static constexpr double kTqJumpWindow = 13962.634015954636;  // [rad]

  // -1 (conf untouched) when joint 2 is stretched or folded.
  int ConfJudge(const KDL::JntArray& q, const KDL::Frame& p, ConfData& conf) override;

  // Appends the 0 or 2 branches (a: q2 > 0, then b); returns the list size. Zero link
  // lengths give no branch.
  int InverseKinematics(const KDL::Frame& p_in, std::vector<AnglesData>& solutions) const;
  int ConfJudgeNew(const KDL::JntArray& q, const KDL::Frame& p, ConfDataNew& conf) const;
  int CartToJntWithConfNew(const KDL::Frame& p_in, const ConfDataNew& conf, KDL::JntArray& q_out);

 private:
  friend class AnalyticalSolverBase<ChainIkSolverPos_TQ, 4>;
  // Nearest solution: the ball screw enters the distance unwrapped and is copied.
  static constexpr unsigned kTurnJoints = 0b1011;
};

}  // namespace Model
