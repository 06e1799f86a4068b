#pragma once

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
};

}  // namespace Model
