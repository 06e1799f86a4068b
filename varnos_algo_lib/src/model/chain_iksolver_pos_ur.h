#pragma once

#include <array>
#include <vector>

#include "model/chain_iksolver_pos_analytical.h"

namespace Model {

// Closed-form inverse kinematics of the UR-type arm (type 2): joints about Z X X X Z X,
// flange turned 90 deg about Y. Geometry: d1 = |L12z|, a2 = |L23z|, a3 = |L34z|,
// d5 = |L56z|, d6 = L67x (signed), lateral offset d4 from L12x, L34x, L45x by the sign of d6.
// Operations taking a "working frame" expect F * RotY(+90 deg)^-1 of the flange frame F.
// Configuration (ConfData): cf1/cf4/cf6 quarter indices of joints 1, 5, 6; cfx bits
// 1 q5 < pi, 2 wrapped q3 in [0, pi], 4 wrist centre on the negative side of link 1's Y axis.
// CartToJntWithConf: 0, -1 no branch with the configuration, -2 no solution at all;
// CartToJntWithConfNew: 1 exact, 2 nearest, 0 none within the tolerance, -1 no candidate,
// -2 unreachable.
class ChainIkSolverPos_UR : public ConfMatchSolverBase<ChainIkSolverPos_UR, 6> {
 public:
  using AnglesData = std::array<double, 6>;  // joints 1..6 [rad]

  ChainIkSolverPos_UR(const RobDimensions& dims, KDL::JntArray q_min, KDL::JntArray q_max);

  // -1 (conf untouched) when |sin q5| < 1e-10.
  int ConfJudge(const KDL::JntArray& q, const KDL::Frame& p, ConfData& conf) override;

  // Flange frame -> working frame (rotation R * RotY(-90 deg)).
  static KDL::Frame WorkingFrame(const KDL::Frame& flange);
  // Appends every branch (at most 8, normalised to [-pi, pi]). The frame is the working
  // frame; in the six-axis build it is the flange frame itself.
  int InverseKinematics(const KDL::Frame& frame, std::vector<AnglesData>& solutions) const;
  // As InverseKinematics with every angle in [0, 2pi].
  int InverseKinematicsNew(const KDL::Frame& work, std::vector<AnglesData>& solutions) const;

  int ConfJudgeNew(const KDL::JntArray& q, const KDL::Frame& p, ConfDataNew& conf) const;

 private:
  friend class AnalyticalSolverBase<ChainIkSolverPos_UR, 6>;
  friend class ConfMatchSolverBase<ChainIkSolverPos_UR, 6>;
  // The nearest solution streams the branches of the working frame and tests the limits
  // with a tolerance of 1e-8.
  static constexpr double kNearestLimitEps = 1e-8;
  void OfferBranches(const KDL::Frame& flange, NearestSink& sink) const;
  // The configuration match: kinds 1, 4 and 6 select cf1 (joint 1), cf4 (joint 5) and cf6
  // (joint 6); a flange frame without any branch gives -2; the seven-field match compares and
  // turns all six joints (an index moves a negative angle up, a non-negative one down a turn)
  // and narrows by joints 1, 5, 6, 3, 2, 4.
  static constexpr ik::ConfKind kConfKinds[] = {{1, 0}, {4, 4}, {6, 5}};
  static constexpr int kNoBranchResult = ik::kIkUnreachable;
  static constexpr int32_t ConfDataNew::*kNewFields[] = {&ConfDataNew::cf1, &ConfDataNew::cf2,
                                                         &ConfDataNew::cf3, &ConfDataNew::cf4,
                                                         &ConfDataNew::cf5, &ConfDataNew::cf6};
  static constexpr int kNewKinds[] = {1, 5, 6, 3, 2, 4};
  static void TurnBranchNew(const ConfDataNew& conf, AnglesData& s);
  int FlangeBranches(const KDL::Frame& flange, std::vector<AnglesData>& list) const;

  int Solve(const KDL::Frame& work, std::vector<AnglesData>& solutions, bool zero_to_two_pi) const;
  template <typename Sink>
  void Branches(const KDL::Frame& work, Sink& sink, bool zero_to_two_pi) const;
  bool Judge(const KDL::JntArray& q, const KDL::Frame& flange, int32_t cf[6], int32_t& cfx) const;

  double m_d1, m_a2, m_a3, m_d4, m_d5, m_d6;  // [m]
};

}  // namespace Model
