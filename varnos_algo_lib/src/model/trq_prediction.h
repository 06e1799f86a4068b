#pragma once

#include <kdl/jntarray.hpp>
#include <kdl/jntspaceinertiamatrix.hpp>

#include "model/robot_model.h"
#include "model/trq_component.h"
#include "planning/path_point.h"
#include "planning/trajectory_point_acc.h"

namespace Model {

// Joint torques the planned motion should need at one sampled path point for the current
// path-velocity state (s, sd, sdd):
//   tau = M(q)(q' sdd + q'' sd^2) + C(q, q') q' sd^2 + G(q) + fv q' sd + fc sgn(fv q') + fo,
// each component weighted per joint by the coefficient set; the stored components are
// unweighted, only the total carries the coefficients. Six joints.
// Uses the model's GetIdSolverLinearSelf and the calling thread's dynamics-parameter solver:
// one prediction per thread, and no other user of GetIdSolverLinearSelf's path terms.
class TrqPrediction {
 public:
  static constexpr unsigned kJoints = 6;

  explicit TrqPrediction(MechUnitModel* model);

  void TrqPredictionByPlanState(const Planning::MuPathPoint& point,
                                const Planning::TrajectoryPointAcc& state);

  unsigned m_joint_num = kJoints;
  MechUnitModel* m_model;  // not owned
  AllTrqs m_result;
  TrqComponent m_coefs;    // all 1.0 at construction
  KDL::JntArray m_gravity, m_inertial, m_coriolis, m_viscous, m_coulomb, m_offset, m_total;
  Planning::MuPathPoint m_point;
  Planning::TrajectoryPointAcc m_state;
  KDL::JntArray m_mq1;        // M(q) q'
  KDL::JntArray m_mq2;        // M(q) q''
  KDL::JntArray m_cor_term;   // C(q, q') q'
  KDL::JntSpaceInertiaMatrix m_mass;  // M(q), payload included
};

}  // namespace Model
