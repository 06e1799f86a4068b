#pragma once

#include <Eigen/Core>
#include <Eigen/SVD>
#include <kdl/chain.hpp>
#include <kdl/chainjnttojacdotsolver.hpp>
#include <kdl/chainjnttojacsolver.hpp>
#include <kdl/frames.hpp>
#include <kdl/jacobian.hpp>
#include <kdl/jntarray.hpp>
#include <kdl/jntarrayvel.hpp>

namespace KDL {

// Acceleration inverse kinematics: qdd = J+ (a - Jdot qdot), the least-squares joint
// acceleration of smallest norm. The desired acceleration is a twist of the chain end
// (linear, then angular) in the base frame, as JntToJac's reference. Singular values below
// 1e-12 of the largest count as zero: those directions receive no acceleration.
// The decomposition is a complete Jacobi SVD on every solve. KDL's incremental Givens SVD
// (svd_eigen_Macie, used by its velocity solver) is not used: it never returns for
// Jacobians with zero rows, which every arm with fewer than six joints has (three-axis,
// HN and TQ types), and it needs several solves to settle after a jump.
// Not reentrant: every solve changes the object's work matrices and toggle; one object
// serves one thread. Work storage is sized at construction.
class ChainIkSolverAcc_pinv_givens {
 public:
  explicit ChainIkSolverAcc_pinv_givens(const Chain& chain);

  // Returns 1; a joint array whose size differs from the chain's joint count gives
  // SolverI::E_SIZE_MISMATCH (-4) and leaves qdd_out unchanged.
  int CartToJnt(const JntArrayVel& q_in, Twist a_in, JntArray& qdd_out);

  bool Toggle() const { return m_toggle; }
  bool Transposed() const { return m_transpose; }

 private:
  Chain m_chain;
  ChainJntToJacSolver m_jac_solver;
  ChainJntToJacDotSolver m_jac_dot_solver;
  Jacobian m_jac;
  bool m_transpose;
  bool m_toggle;
  unsigned m_rows;  // max(6, nj)
  unsigned m_cols;  // min(6, nj)
  Eigen::MatrixXd m_jac_matrix;
  Eigen::MatrixXd m_U;
  Eigen::MatrixXd m_V;
  Eigen::VectorXd m_S;
  Eigen::VectorXd m_a_svd;
  Eigen::VectorXd m_a_scaled;
  Eigen::VectorXd m_qdd;
  Eigen::VectorXd m_a_corrected;
  Eigen::JacobiSVD<Eigen::MatrixXd> m_svd;
};

}  // namespace KDL
