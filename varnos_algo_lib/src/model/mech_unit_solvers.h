#pragma once

#include <kdl/chain.hpp>
#include <kdl/chaindynparam.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainfksolvervel_recursive.hpp>
#include <kdl/chainidsolver_recursive_newton_euler.hpp>
#include <kdl/chainiksolvervel_pinv.hpp>
#include <kdl/chainjnttojacdotsolver.hpp>
#include <kdl/chainjnttojacsolver.hpp>
#include <kdl/jntarrayvel.hpp>

#include "model/chain_dyn_param_load.h"
#include "model/chain_fk_solver_acc.h"
#include "model/chainiksolveracc_pinv_givens.h"

namespace Model {

// The numeric solvers of one unit model. They keep work storage in the object, so one set
// serves one thread: the model hands every calling thread its own set (GetThreadSolvers).
// Built on the model's chain, which outlives the set.
struct MechUnitSolvers {
  MechUnitSolvers(const KDL::Chain& chain, const KDL::Vector& gravity)
      : fk_pos(chain),
        fk_vel(chain),
        fk_acc(chain),
        jac(chain),
        jac_dot(chain),
        ik_vel(chain),
        ik_acc(chain),
        id(chain, gravity),
        id_no_gravity(chain, KDL::Vector::Zero()),
        dyn_param(chain, gravity),
        qv(chain.getNrOfJoints()) {}

  KDL::ChainFkSolverPos_recursive fk_pos;
  KDL::ChainFkSolverVel_recursive fk_vel;
  KDL::ChainFkSolverAcc_recursive fk_acc;
  KDL::ChainJntToJacSolver jac;
  KDL::ChainJntToJacDotSolver jac_dot;
  // Velocity IK: KDL's Householder-SVD pseudo-inverse. Its Givens variant never returns for
  // arms with fewer than six joints (three-axis, HN, TQ) at ordinary poses.
  KDL::ChainIkSolverVel_pinv ik_vel;
  KDL::ChainIkSolverAcc_pinv_givens ik_acc;
  KDL::ChainIdSolver_RNE id;             // with the model's gravity
  KDL::ChainIdSolver_RNE id_no_gravity;  // zero gravity
  ChainDynParamLoad dyn_param;           // with the model's gravity; payload mass matrix
  KDL::JntArrayVel qv;                   // work joints of the velocity kinematics
};

}  // namespace Model
