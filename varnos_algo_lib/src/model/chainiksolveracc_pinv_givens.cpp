/*
 * Turns a desired end-point acceleration into joint accelerations: the part that the joint
 * velocities already produce is subtracted, and the remainder goes through the pseudo-inverse of
 * the Jacobian. One call runs Jacobian, bias term, decomposition and back-substitution in that
 * order, each step reading the work matrices filled by the step before.
 */
#include "model/chainiksolveracc_pinv_givens.h"

#include <algorithm>

#include <kdl/solveri.hpp>

namespace KDL {

namespace {
constexpr double kRelSingularEps = 1e-12;  // singular values below this x the largest: zero
}

// The initialisers build on each other (m_chain before the solvers, m_rows and m_cols before the
// matrices), so the declaration order in the class matters.
ChainIkSolverAcc_pinv_givens::ChainIkSolverAcc_pinv_givens(const Chain& chain)
    : m_chain(chain),
      m_jac_solver(m_chain),
      m_jac_dot_solver(m_chain),
      m_jac(m_chain.getNrOfJoints()),
      m_transpose(m_chain.getNrOfJoints() > 6),
      m_toggle(true),
      m_rows(std::max(6u, m_chain.getNrOfJoints())),
      m_cols(std::min(6u, m_chain.getNrOfJoints())),
      m_jac_matrix(Eigen::MatrixXd::Zero(m_rows, m_cols)),
      m_U(Eigen::MatrixXd::Identity(m_rows, m_rows)),
      m_V(Eigen::MatrixXd::Identity(m_cols, m_cols)),
      m_S(Eigen::VectorXd::Zero(m_cols)),
      m_a_svd(Eigen::VectorXd::Zero(6)),
      m_a_scaled(Eigen::VectorXd::Zero(m_chain.getNrOfJoints())),
      m_qdd(Eigen::VectorXd::Zero(m_chain.getNrOfJoints())),
      m_a_corrected(Eigen::VectorXd::Zero(6)),
      m_svd(m_rows, m_cols, Eigen::ComputeFullU | Eigen::ComputeFullV) {}

int ChainIkSolverAcc_pinv_givens::CartToJnt(const JntArrayVel& q_in, Twist a_in, JntArray& qdd_out) {
  const unsigned nj = m_chain.getNrOfJoints();
  if (q_in.q.rows() != nj || q_in.qdot.rows() != nj || qdd_out.rows() != nj) {
    return SolverI::E_SIZE_MISMATCH;
  }
  m_toggle = !m_toggle;
  m_jac_solver.JntToJac(q_in.q, m_jac);
  Twist jdot_qdot;
  m_jac_dot_solver.JntToJacDot(q_in, jdot_qdot);
  for (int i = 0; i < 6; ++i) m_a_corrected(i) = a_in(i) - jdot_qdot(i);

  for (unsigned i = 0; i < m_rows; ++i) {
    for (unsigned j = 0; j < m_cols; ++j) {
      // A chain of seven joints has a 6 x 7 Jacobian; it is stored transposed as 7 x 6, so the
      // decomposed matrix is never wider than tall.
      m_jac_matrix(i, j) = m_transpose ? m_jac(j, i) : m_jac(i, j);
    }
  }
  m_svd.compute(m_jac_matrix);
  m_U = m_svd.matrixU();
  m_V = m_svd.matrixV();
  m_S = m_svd.singularValues();
  const double s_min = m_cols > 0 ? kRelSingularEps * m_S(0) : 0.0;

  if (m_transpose) {
    // For the transposed matrix J^T = U S V^T, hence J+ = U S+ V^T: U and V swap roles against the
    // other branch.
    m_a_svd.noalias() = m_V.transpose() * m_a_corrected;
  } else {
    m_a_svd.noalias() = m_U.transpose() * m_a_corrected;
  }
  for (unsigned i = 0; i < m_cols; ++i) {
    // Zeroing the reciprocal avoids huge accelerations near a singularity. With seven joints,
    // entry 6 of m_a_scaled is not written here and keeps its zero from construction.
    m_a_scaled(i) = m_a_svd(i) * (m_S(i) <= s_min || m_S(i) == 0.0 ? 0.0 : 1.0 / m_S(i));
  }
  if (m_transpose) {
    m_qdd.noalias() = m_U * m_a_scaled;
  } else {
    m_qdd.noalias() = m_V * m_a_scaled;
  }
  for (unsigned i = 0; i < nj; ++i) qdd_out(i) = m_qdd(i);
  return 1;
}

}  // namespace KDL
