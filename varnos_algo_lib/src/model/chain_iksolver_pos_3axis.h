#pragma once

#include <array>
#include <vector>

#include "model/chain_iksolver_pos_analytical.h"

namespace Model {

// Analytic inverse kinematics of the planar three-joint arm of types 11 and 12 (all joint
// axes parallel to base Y; the fourth axis of type 12 lies outside this arm). Geometry:
// L12x/L12z place joint 1, c = L23z, d = L34x, e = L34z, L45x joint 3 to flange; the target
// must lie in the base plane y = 0. Configuration: cfx = 1 when joint 2 plus the elbow
// offset, wrapped, is negative; the quarter indices are 0.
class ChainIkSolverPos_3AXIS : public AnalyticalSolverBase<ChainIkSolverPos_3AXIS, 3> {
 public:
  using AnglesData = std::array<double, 3>;  // joints 1..3 [rad]
  // Configuration kinds: 1 selects cf1 (joint 1), 2 cf4 (joint 2); kind 4 (cf6) names a
  // fourth angle that the branch does not hold, and changes nothing.
  static constexpr ik::ConfKind kConfKinds[] = {{1, 0}, {2, 1}};

  ChainIkSolverPos_3AXIS(const RobDimensions& dims, const KDL::JntArray& q_min,
                         const KDL::JntArray& q_max);

  int ConfJudge(const KDL::JntArray& q, const KDL::Frame& p, ConfData& conf) override;

  // Appends the 0 or 2 branches of the frame; returns the list size.
  int InverseKinematics(const KDL::Frame& p_in, std::vector<AnglesData>& solutions) const;

  // Seven-field variants on four entries: the three arm joints and the fourth axis. The
  // fourth axis is not part of the arm: CartToJntWithConfNew keeps the value the caller
  // left in q_out(3) (0 when q_out is shorter).
  int ConfJudgeNew(const KDL::JntArray& q, const KDL::Frame& p, ConfDataNew& conf) const;
  int CartToJntWithConfNew(const KDL::Frame& p_in, const ConfDataNew& conf, KDL::JntArray& q_out);

  double m_elbow_offset;  // atan2(L34x, L34z) [rad]

 private:
  friend class AnalyticalSolverBase<ChainIkSolverPos_3AXIS, 3>;
  // The nearest solution refuses a target off the arm's plane (|y| > 1e-10).
  static int RefuseTarget(const KDL::Frame& p_in);
  // The configuration match leaves the arm joints in their turns; the six-axis build wraps
  // joint 2 once into its range.
  void TurnBranch(const ConfData& conf, AnglesData& s) const;
};

}  // namespace Model
