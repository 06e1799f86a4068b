#pragma once

#include <array>
#include <vector>

#include "model/chain_iksolver_pos_analytical.h"

namespace Model {

// Closed-form inverse kinematics of the six-axis serial arm (type 1): joints about
// Z Y Y X Y X, wrist axes 4-6 meeting in the wrist centre, flange turned +90 deg about Y.
// Geometry read from the dimensions: a = L12x, h = L12z, L2 = L23z, Lx = L34x + L45x,
// Lz = L34z, d = L56x; every other component is taken as zero.
// Configuration (ConfData): cf1/cf4/cf6 quarter indices of joints 1, 4, 6; cfx bits
// 4 wrist centre behind the joint-1 axis, 2 elbow down, 1 q5 < 0. CartToJntWithConfNew:
// 1 exact, 2 nearest, 0 none within the tolerance, -1 no candidate, -2 unreachable.
class ChainIkSolverPos_6s : public ConfMatchSolverBase<ChainIkSolverPos_6s, 6> {
 public:
  using AnglesData = std::array<double, 6>;  // joints 1..6 [rad]
  // Configuration kinds: 1, 4 and 6 select cf1, cf4 and cf6 and turn joints 1, 4 and 6.
  static constexpr ik::ConfKind kConfKinds[] = {{1, 0}, {4, 3}, {6, 5}};

  ChainIkSolverPos_6s(const RobDimensions& dims, const KDL::JntArray& q_min,
                      const KDL::JntArray& q_max);

  int ConfJudge(const KDL::JntArray& q, const KDL::Frame& p, ConfData& conf) override;

  // Flange frame -> wrist frame: rotation R * Ry(-pi/2), position p - d * (its x column).
  KDL::Frame WristFrame(const KDL::Frame& flange) const;
  // Appends every branch (at most 8, normalised, in shoulder / elbow / wrist order); returns
  // the list size. Degenerate geometry (L2 = 0) gives no branch. The frame is the wrist
  // frame (WristFrame of the flange); in the six-axis build it is the flange frame itself.
  int InverseKinematics(const KDL::Frame& frame, std::vector<AnglesData>& solutions) const;
  // Wrist joints for given arm joints; reads only the rotation of the wrist frame.
  void Angle_Jnt456(double q1, double q2, double q3, double& q4, double& q5, double& q6,
                    const KDL::Frame& wrist) const;
  int ConfJudgeNew(const KDL::JntArray& q, const KDL::Frame& p, ConfDataNew& conf) const;

 private:
  friend class AnalyticalSolverBase<ChainIkSolverPos_6s, 6>;
  friend class ConfMatchSolverBase<ChainIkSolverPos_6s, 6>;
  // The branches of the wrist frame of the flange frame, streamed for the nearest solution.
  int FlangeBranches(const KDL::Frame& flange, std::vector<AnglesData>& list) const;
  void OfferBranches(const KDL::Frame& flange, NearestSink& sink) const;
  // Wrist singular (sin q5 = 0): joints 4 and 6 of the reference.
  static void KeepAtSingularity(const KDL::JntArray& q_ref, KDL::JntArray& q_out);
#ifdef VARNOS_SIX_AXIS
  // The configuration match also wraps joint 3 once into its range.
  void TurnBranch(const ConfData& conf, AnglesData& s) const;
#endif

  // Configuration of q given its wrist centre; false where undefined (|q5| < 1e-10).
  bool Judge(const KDL::JntArray& q, const KDL::Vector& wrist_centre, int32_t& cf1, int32_t& cf4,
             int32_t& cf6, int32_t& cfx) const;
  int SolveWrist(const KDL::Frame& wrist, std::vector<AnglesData>& solutions) const;
  template <typename Sink>
  void Branches(const KDL::Frame& wrist, Sink& sink) const;
  static void WristAngles(double c1, double s1, double C, double S, const KDL::Rotation& r,
                          double& q4, double& q5, double& q6);

  double m_a, m_h, m_l2, m_lx, m_lz, m_d;  // geometry symbols [m]
  double m_elbow_straight;                  // atan2(Lx, Lz): q3 of the stretched elbow
  double m_phi, m_rho, m_cphi, m_sphi;       // atan2(Lz, Lx), hypot(Lx, Lz), cos and sin of phi
};

}  // namespace Model
