#include "model/linear_inverse_dynamic_solver.h"

#include <algorithm>

namespace Model {
namespace {

constexpr unsigned kArmJoints = 6;
constexpr int kSerialType = 1;

// Fixed-size copy of a joint array (zeros where absent), for the regressor.
struct Joints6 {
  double v[kArmJoints] = {};
  explicit Joints6(const KDL::JntArray* a) {
    if (a == nullptr) return;
    for (unsigned i = 0; i < kArmJoints && i < a->rows(); ++i) v[i] = (*a)(i);
  }
};

// Payload folding on raw arrays: b0 the unloaded parameters, c the 20 load coefficients;
// writes only the entries the payload reaches.
void FoldSerial(const double* b0, const double* c, const LoadInertia& l, double* b) {
  b[0] = b0[0] + c[0] * l.mass;
  b[4] = b0[4] + c[1] * l.mass;
  b[8] = b0[8] + c[2] * l.mass;
  b[9] = b0[9] + c[3] * l.mass;
  b[14] = b0[14] + c[4] * l.mass;
  b[17] = b0[17] + c[5] * l.mass;
  b[19] = b0[19] + c[6] * l.mass;
  b[20] = b0[20] + c[7] * l.mass;
  b[34] = b0[34] + c[8] * l.mass + c[11] * l.mz + c[16] * l.iyy;
  b[37] = b0[37] + c[9] * l.mass + c[12] * l.mz + c[17] * l.iyy;
  b[40] = b0[40] + c[10] * l.mass + c[13] * l.mz;
  b[44] = b0[44] + c[18] * l.ixx - c[19] * l.iyy;
  b[48] = b0[48] + c[19] * l.izz;
  b[49] = b0[49] - c[14] * l.mx;
  b[50] = b0[50] - c[15] * l.my;
}

void FoldUr(const double* b0, const double* c, const LoadInertia& l, double* b) {
  b[0] = b0[0] + c[0] * l.mass;
  b[4] = b0[4] + c[1] * l.mass;
  b[6] = b0[6] + c[2] * l.mass;
  b[8] = b0[8] + c[3] * l.mass;
  b[9] = b0[9] + c[4] * l.mass;
  b[14] = b0[14] + c[5] * l.mass;
  b[16] = b0[16] + c[6] * l.mass;
  b[18] = b0[18] + c[7] * l.mass;
  b[19] = b0[19] + c[8] * l.mass;
  b[24] = b0[24] + c[9] * l.mass;
  b[27] = b0[27] + c[10] * l.mass;
  b[30] = b0[30] + c[11] * l.mass;
  b[34] = b0[34] + c[12] * l.mass + c[15] * l.mz + l.ixx;
  b[37] = b0[37] + c[13] * l.mass + c[16] * l.mz + l.ixx;
  b[40] = b0[40] + c[14] * l.mass + c[17] * l.mz;
  b[44] = b0[44] - l.ixx + l.iyy;
  b[48] = b0[48] + l.izz;
  b[49] = b0[49] + c[18] * l.my;
  b[50] = b0[50] - c[19] * l.mx;
}

}  // namespace

LinearInverseDynamicSolver::LinearInverseDynamicSolver(unsigned n,
                                                       const std::vector<double>& dyn_param,
                                                       const std::vector<double>& dh,
                                                       const std::vector<double>& load_coefs,
                                                       double max_load,
                                                       const KDL::Vector& gravity)
    : m_joint_num(n),
      m_gravity{gravity.x(), gravity.y(), gravity.z()},
      m_max_load(max_load),
      m_load_coefs(load_coefs),
      m_trq_a(Eigen::VectorXd::Zero(n)),
      m_trq_b(Eigen::VectorXd::Zero(n)),
      m_beta0(Eigen::Map<const Eigen::VectorXd>(dyn_param.data(), dyn_param.size())),
      m_beta_a(m_beta0),
      m_beta_b(m_beta0) {
  // The first 2n DH values, never more than twelve (a1..a6 then d1..d6 for n = 6).
  const size_t count = std::min<size_t>({dh.size(), size_t(2) * n, size_t(kDhCount)});
  std::copy(dh.begin(), dh.begin() + count, m_dh);
}

bool LinearInverseDynamicSolver::Usable() const { return m_joint_num == kArmJoints && CanFold(); }

bool LinearInverseDynamicSolver::LoadAccepted(const LoadInertia& load) const {
  return load.mass >= 0.0 && load.mass <= m_max_load;  // false for NaN too
}

bool LinearInverseDynamicSolver::CanFold() const {
  return m_beta0.size() == kDynParamCount && m_load_coefs.size() >= size_t(kLoadCoefCount);
}

void LinearInverseDynamicSolver::GetBetaWithLoadSerial(const LoadInertia& load,
                                                       Eigen::VectorXd& beta) const {
  if (beta.size() != kDynParamCount || !CanFold()) return;
  FoldSerial(m_beta0.data(), m_load_coefs.data(), load, beta.data());
}

void LinearInverseDynamicSolver::GetBetaWithLoadSerial(const LoadInertia& load,
                                                       LinearDynParam& beta) const {
  if (!CanFold()) return;
  std::copy(m_beta0.data(), m_beta0.data() + kDynParamCount, beta.beta);
  FoldSerial(m_beta0.data(), m_load_coefs.data(), load, beta.beta);
}

void LinearInverseDynamicSolver::GetBetaWithLoadUR(const LoadInertia& load,
                                                   Eigen::VectorXd& beta) const {
  if (beta.size() != kDynParamCount || !CanFold()) return;
  FoldUr(m_beta0.data(), m_load_coefs.data(), load, beta.data());
}

void LinearInverseDynamicSolver::GetBetaWithLoadUR(const LoadInertia& load,
                                                   LinearDynParam& beta) const {
  if (!CanFold()) return;
  std::copy(m_beta0.data(), m_beta0.data() + kDynParamCount, beta.beta);
  FoldUr(m_beta0.data(), m_load_coefs.data(), load, beta.beta);
}

void LinearInverseDynamicSolver::Fold(const LoadInertia& load, Eigen::VectorXd& beta) const {
  beta = m_beta0;  // every call starts again from the unloaded parameters
  if (m_robot_type == kSerialType)
    GetBetaWithLoadSerial(load, beta);
  else
    GetBetaWithLoadUR(load, beta);
}

void LinearInverseDynamicSolver::Product(const Eigen::VectorXd& beta, const KDL::JntArray& q,
                                         const KDL::JntArray* qd, const KDL::JntArray* qdd,
                                         double* tau) const {
  const Joints6 jq(&q), jqd(qd), jqdd(qdd);
  double y[kRegressorSize];
  const bool standing = m_gravity[2] < 0.0;
  if (m_robot_type == kSerialType) {
    if (standing)
      base_regressor(y, jq.v, jqd.v, jqdd.v, m_dh);
    else
      base_regressor_suspended(y, jq.v, jqd.v, jqdd.v, m_dh);
  } else {
    if (standing)
      base_regressor_ur(y, jq.v, jqd.v, jqdd.v, m_dh);
    else
      base_regressor_ur_suspended(y, jq.v, jqd.v, jqdd.v, m_dh);
  }
  const Eigen::Map<const Eigen::Matrix<double, kRegressorRows, kDynParamCount, Eigen::RowMajor>>
      ym(y);
  Eigen::Map<Eigen::Matrix<double, kRegressorRows, 1>> out(tau);
  out.noalias() = ym * Eigen::Map<const Eigen::Matrix<double, kDynParamCount, 1>>(beta.data());
}

double LinearInverseDynamicSolver::Friction(const Eigen::VectorXd& beta, unsigned k,
                                            double v) const {
  return beta[10 * k + 1] * v + beta[10 * k + 2] * FrictionSign(v) + beta[10 * k + 3];
}

int LinearInverseDynamicSolver::InverseDynamics(const LoadInertia& load, const KDL::JntArray& q,
                                                const KDL::JntArray& qd,
                                                const KDL::JntArray& qdd, KDL::JntArray& total,
                                                KDL::JntArray& inertial,
                                                KDL::JntArray& coriolis,
                                                KDL::JntArray& friction,
                                                KDL::JntArray& gravity,
                                                KDL::JntArray& vis_offset) {
  if (!Usable() || !LoadAccepted(load) || !Sized(q) || !Sized(qd) || !Sized(qdd) ||
      !Sized(total) || !Sized(inertial) || !Sized(coriolis) || !Sized(friction) ||
      !Sized(gravity) || !Sized(vis_offset))
    return kIdRejected;
  Fold(load, m_beta_a);
  m_trq_a.resize(kRegressorRows);
  double t_static[kRegressorRows], t_vel[kRegressorRows];
  Product(m_beta_a, q, &qd, &qdd, m_trq_a.data());
  Product(m_beta_a, q, nullptr, nullptr, t_static);
  Product(m_beta_a, q, &qd, nullptr, t_vel);
  for (unsigned k = 0; k < m_joint_num; ++k) {
    const double fr = Friction(m_beta_a, k, qd(k));
    total(k) = m_trq_a[k];
    friction(k) = fr;
    vis_offset(k) = m_beta_a[10 * k + 1] * qd(k) + m_beta_a[10 * k + 3];
    gravity(k) = t_static[k] - m_beta_a[10 * k + 3];
    coriolis(k) = t_vel[k] - gravity(k) - fr;
    inertial(k) = total(k) - gravity(k) - coriolis(k) - fr;
  }
  return kIdOk;
}

int LinearInverseDynamicSolver::InverseDynamicsAll(const LoadInertia& load,
                                                   const KDL::JntArray& q,
                                                   const KDL::JntArray& qd,
                                                   const KDL::JntArray& qdd,
                                                   KDL::JntArray& total) {
  if (!Usable() || !LoadAccepted(load) || !Sized(q) || !Sized(qd) || !Sized(qdd) ||
      !Sized(total))
    return kIdRejected;
  Fold(load, m_beta_a);
  m_trq_a.resize(kRegressorRows);
  Product(m_beta_a, q, &qd, &qdd, m_trq_a.data());
  for (unsigned k = 0; k < m_joint_num; ++k) total(k) = m_trq_a[k];
  return kIdOk;
}

int LinearInverseDynamicSolver::InverseDynamicsThreadSafe(const LoadInertia& load,
                                                          const KDL::JntArray& q,
                                                          const KDL::JntArray& qd,
                                                          const KDL::JntArray& qdd,
                                                          KDL::JntArray& total) const {
  if (!Usable() || !LoadAccepted(load) || !Sized(q) || !Sized(qd) || !Sized(qdd) ||
      !Sized(total))
    return kIdRejected;
  LinearDynParam folded;
  if (m_robot_type == kSerialType)
    GetBetaWithLoadSerial(load, folded);
  else
    GetBetaWithLoadUR(load, folded);
  const Eigen::Map<const Eigen::VectorXd> beta(folded.beta, kDynParamCount);
  double tau[kRegressorRows];
  Product(beta, q, &qd, &qdd, tau);
  total.resize(kRegressorRows);
  for (unsigned k = 0; k < kRegressorRows; ++k) total(k) = tau[k];
  return kIdOk;
}

int LinearInverseDynamicSolver::InverseDynamicsWithFriciton(const LoadInertia& load,
                                                            const KDL::JntArray& q,
                                                            const KDL::JntArray& qd,
                                                            KDL::JntArray& rigid,
                                                            KDL::JntArray& viscous,
                                                            KDL::JntArray& coulomb_offset) {
  if (!Usable() || !LoadAccepted(load) || !Sized(q) || !Sized(qd) || !Sized(rigid) ||
      !Sized(viscous) || !Sized(coulomb_offset))
    return kIdRejected;
  Fold(load, m_beta_a);
  m_trq_a.resize(kRegressorRows);
  Product(m_beta_a, q, &qd, nullptr, m_trq_a.data());
  for (unsigned k = 0; k < m_joint_num; ++k) {
    rigid(k) = m_trq_a[k] - Friction(m_beta_a, k, qd(k));
    viscous(k) = m_beta_a[10 * k + 1] * qd(k);
    coulomb_offset(k) = m_beta_a[10 * k + 2] * FrictionSign(qd(k)) + m_beta_a[10 * k + 3];
  }
  return kIdOk;
}

int LinearInverseDynamicSolver::PathTerms(const LoadInertia& load, const KDL::JntArray& q,
                                          const KDL::JntArray& v, KDL::JntArray& coriolis,
                                          KDL::JntArray& gravity, KDL::JntArray& coulomb,
                                          KDL::JntArray& viscous, KDL::JntArray& offset) {
  Fold(load, m_beta_b);
  m_trq_b.resize(kRegressorRows);
  double t_static[kRegressorRows];
  Product(m_beta_b, q, nullptr, nullptr, t_static);
  Product(m_beta_b, q, &v, nullptr, m_trq_b.data());
  for (unsigned k = 0; k < m_joint_num; ++k) {
    gravity(k) = t_static[k] - m_beta_b[10 * k + 3];
    coriolis(k) = m_trq_b[k] - gravity(k) - Friction(m_beta_b, k, v(k));
    viscous(k) = m_beta_b[10 * k + 1] * v(k);
    coulomb(k) = m_beta_b[10 * k + 2];
    offset(k) = m_beta_b[10 * k + 3];
  }
  return kIdOk;
}

int LinearInverseDynamicSolver::GetCollisionTrqPrediction(
    const LoadInertia& load, const KDL::JntArray& q, const KDL::JntArray& qd,
    const KDL::JntArray& qdd, KDL::JntArray& coriolis, KDL::JntArray& gravity,
    KDL::JntArray& coulomb, KDL::JntArray& viscous, KDL::JntArray& offset) {
  if (!Usable() || !LoadAccepted(load) || !Sized(q) || !Sized(qd) || !Sized(qdd) ||
      !Sized(coriolis) || !Sized(gravity) || !Sized(coulomb) || !Sized(viscous) ||
      !Sized(offset))
    return kIdRejected;
  return PathTerms(load, q, qd, coriolis, gravity, coulomb, viscous, offset);
}

int LinearInverseDynamicSolver::SolveDynamicConstraints(
    const LoadInertia& load, const KDL::JntArray& q, const KDL::JntArray& qs,
    const KDL::JntArray& qss, KDL::JntArray& /*ms*/, KDL::JntArray& /*cs_inertia*/,
    KDL::JntArray& coriolis, KDL::JntArray& gravity, KDL::JntArray& coulomb,
    KDL::JntArray& viscous, KDL::JntArray& offset) {
  if (!Usable() || !LoadAccepted(load) || !Sized(q) || !Sized(qs) || !Sized(qss) ||
      !Sized(coriolis) || !Sized(gravity) || !Sized(coulomb) || !Sized(viscous) ||
      !Sized(offset))
    return kIdRejected;
  return PathTerms(load, q, qs, coriolis, gravity, coulomb, viscous, offset);
}

}  // namespace Model
