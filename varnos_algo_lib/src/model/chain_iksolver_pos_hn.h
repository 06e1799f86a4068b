#pragma once

#include <array>
#include <vector>

#include "model/chain_iksolver_pos_analytical.h"

namespace Model {

// Analytic inverse kinematics of the HN-type arm (type 9): lift along Z, then shoulder,
// elbow and tool rotation about Z. Geometry: a2 = L23x, a3 = L34x, heights L12z + L23z +
// L34z; the rest is taken as zero. Configuration: cf1/cf4/cf6 quarter indices of joints
// 2/3/4, cfx = 1 when the wrapped shoulder angle is negative.
// Six-axis build: NearestSolution and the configuration solves refuse a tool axis more than
// 1 deg off the base z axis (-10); the configuration solves take the first fitting record
// (an exact match preferred) and return 0 on success, -2 (New) or -1 for an unreachable
// target.
class ChainIkSolverPos_HN : public AnalyticalSolverBase<ChainIkSolverPos_HN, 4> {
 public:
  using AnglesData = std::array<double, 4>;  // q1 [m], q2..q4 [rad]

  ChainIkSolverPos_HN(const RobDimensions& dims, const KDL::JntArray& q_min,
                      const KDL::JntArray& q_max);

  int CartToJntWithConf(const KDL::Frame& p_in, const ConfData& conf, KDL::JntArray& q_out) override;
  int NearestSolution(const KDL::JntArray& q_ref, const KDL::Frame& p_in,
                      KDL::JntArray& q_out) override;
  // -1 (conf untouched) at an elbow singularity (q3 stretched or folded).
  int ConfJudge(const KDL::JntArray& q, const KDL::Frame& p, ConfData& conf) override;

  // Appends the 0 or 2 branches (elbow +theta, then -theta); returns the list size. Zero
  // link lengths give no branch.
  int InverseKinematics(const KDL::Frame& p_in, std::vector<AnglesData>& solutions) const;
  // Kind 2: q2 by cf1; 3: q3 by cf4; 4: q4 by cf6.
  static void InitConfAngleProcess(const ConfData& conf, int kind, AnglesData& angles);
  int ConfJudgeNew(const KDL::JntArray& q, const KDL::Frame& p, ConfDataNew& conf) const;
  // 1 exact, 2 nearest, 0 none within the tolerance, -1 elbow singular / no candidate,
  // -2 unreachable.
  int CartToJntWithConfNew(const KDL::Frame& p_in, const ConfDataNew& conf, KDL::JntArray& q_out);
  // Kinds 2/3/4 select cf1/cf4/cf6.
  static int ExpandConfSolver(const std::vector<int>& candidates, const std::vector<ConfData>& confs,
                              const ConfData& want, int kind, std::vector<int>& out);
  // Kind k selects cfk.
  static int ExpandConfSolverNew(const std::vector<int>& candidates,
                                 const std::vector<ConfDataNew>& confs, const ConfDataNew& want,
                                 int kind, std::vector<int>& out);

#ifdef VARNOS_SIX_AXIS

 private:
  template <typename Conf, typename Judge, typename Shift>
  int FirstFit(const KDL::Frame& p_in, const Conf& conf, KDL::JntArray& q_out, int unreachable,
               Judge judge, Shift shift);
#endif
};

}  // namespace Model
