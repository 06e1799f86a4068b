#pragma once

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

// What the analytic solvers hold and do alike: the constants every solver keeps, CartToJnt
// and, in the six-axis build, GetAllSolution and the limit accessors. Self is the solver,
// which declares AnglesData and InverseKinematics (frame, list of AnglesData appended to);
// N is its joint count. Limits shorter than N are padded as closed (lower 0, upper -1), so
// that no joint is read out of bounds and no branch passes them.
template <typename Self, unsigned N>
class AnalyticalSolverBase : public ChainIkSolverPosAnalytical {
 public:
  static constexpr unsigned kJoints = N;

  // Through the virtual table, as every solver's CartToJnt is its NearestSolution.
  int CartToJnt(const KDL::JntArray& q_init, const KDL::Frame& p_in, KDL::JntArray& q_out) override {
    return this->NearestSolution(q_init, p_in, q_out);
  }

#ifdef VARNOS_SIX_AXIS
  int GetAllSolution(const KDL::Frame& p_in, std::vector<KDL::JntArray>& solutions) override {
    std::vector<typename Self::AnglesData> branches;
    static_cast<const Self*>(this)->InverseKinematics(p_in, branches);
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
};

}  // namespace Model
