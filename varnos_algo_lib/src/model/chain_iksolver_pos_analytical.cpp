/*
 * In the six-axis build, picks the solution closest to a reference posture. CartToJntNearest
 * collects all solutions, lets SolveNearestAngle shift each one in place by whole turns, and keeps
 * the one with the smallest sum of absolute joint differences.
 */
#include "model/chain_iksolver_pos_analytical.h"

#ifdef VARNOS_SIX_AXIS

#include <cmath>

#include <rtt/Logger.hpp>

namespace Model {

namespace {
constexpr double kNearestLimitEps = 1e-10;  // margin of the limit bands [rad or m]
constexpr double kNoDistance = 100000.0;    // larger than any summed joint difference
}  // namespace

// q_out is both candidate and result; after a false return its earlier joints may already be
// shifted.
bool ChainIkSolverPosAnalytical::SolveNearestAngle(const KDL::JntArray& q_init, KDL::JntArray& q_out) {
  if (q_init.rows() != q_out.rows()) {
    RTT::Logger::log(RTT::Logger::Error) << "轴数错误，q_init=" << q_init.rows()
                                         << " q_out=" << q_out.rows() << RTT::endlog();
    return false;
  }
  const KDL::JntArray& lo = LowerLimits();
  const KDL::JntArray& hi = UpperLimits();
  const unsigned n = q_init.rows();
  if (lo.rows() < n || hi.rows() < n) return false;  // limits shorter than the joint vector
  for (unsigned i = 0; i < n; ++i) {
    double x = q_out(i);
    // One turn at most is applied, so a value further outside the limits is rejected below, as is
    // NaN.
    if (x > hi(i) + kNearestLimitEps) {
      x -= ik::kTwoPi;
    } else if (x < lo(i) - kNearestLimitEps) {
      x += ik::kTwoPi;
    }
    if (!(x > lo(i) - kNearestLimitEps && x < hi(i) + kNearestLimitEps)) return false;
    q_out(i) = x;
    const double d = x - q_init(i);
    double z;
    if (d > M_PI) {
      z = x - ik::kTwoPi;
    } else if (d < -M_PI) {
      z = x + ik::kTwoPi;
    } else {
      continue;
    }
    // Takes the turn nearer the reference only if it fits. From -3.0 with reference 3.0, limits of
    // +-4 give 3.28, while limits of +-3.1 keep -3.0.
    if (z > lo(i) - kNearestLimitEps && z < hi(i) + kNearestLimitEps) q_out(i) = z;
  }
  return true;
}

int ChainIkSolverPosAnalytical::CartToJntNearest(const KDL::JntArray& q_init, const KDL::Frame& p_in,
                                                 KDL::JntArray& q_out) {
  const unsigned n = static_cast<unsigned>(JointCount());
  if (q_init.rows() != n || q_out.rows() != n) {
    RTT::Logger::log(RTT::Logger::Error) << "轴数错误，InitJointPose=" << q_init.rows()
                                         << " OutJointPose=" << q_out.rows() << RTT::endlog();
    return ik::kIkNoSolution;
  }
  std::vector<KDL::JntArray> solutions;
  GetAllSolution(p_in, solutions);
  if (solutions.empty()) {
    RTT::Logger::log(RTT::Logger::Error) << "逆解无解" << RTT::endlog();
    return ik::kIkNoSolution;
  }
  double best = kNoDistance;
  // Means none chosen, which the size test after the loop detects as long as the list has no more
  // than 100 entries.
  size_t best_index = 100;
  for (size_t i = 0; i < solutions.size(); ++i) {
    if (!SolveNearestAngle(q_init, solutions[i])) continue;
    double dist = 0.0;
    for (unsigned j = 0; j < n; ++j) dist += std::fabs(solutions[i](j) - q_init(j));
    // The strict comparison keeps the earlier solution on a tie.
    if (dist < best) {
      best = dist;
      best_index = i;
    }
  }
  if (best_index < solutions.size()) {
    q_out = solutions[best_index];
    return ik::kIkSuccess;
  }
  RTT::Logger::log(RTT::Logger::Error) << "未获取到最近解" << " index_min=" << best_index
                                       << " Solutions.size=" << solutions.size() << RTT::endlog();
  // Solutions exist but none was chosen, unlike the empty list above, which returns kIkNoSolution.
  return ik::kIkOutOfLimits;
}

}  // namespace Model

#endif  // VARNOS_SIX_AXIS
