/*
 * Computes arm joint torques as a regressor matrix, built from the joint state and geometry, times
 * a parameter vector. A torque call checks its input, folds the payload into a copy of the
 * unloaded parameters and lets Product multiply; separate terms come from products with velocity
 * or acceleration left at zero. The robot type picks a family, which decides regressor, folding
 * and friction layout. InverseDynamics, InverseDynamicsAll and InverseDynamicsWithFriciton share
 * m_beta_a and m_trq_a, while PathTerms uses m_beta_b and m_trq_b, so calls sharing a pair must
 * not overlap on one object.
 */
#include "model/linear_inverse_dynamic_solver.h"

#include <algorithm>

#include "model/rob_dimensions.h"

namespace Model {
namespace {

constexpr unsigned kArmJoints = 6;
#ifndef VARNOS_SIX_AXIS
constexpr int kSerialType = 1;
#endif

constexpr int kArmLoadCoefs = 20;
#ifdef VARNOS_SIX_AXIS
constexpr int kHnLoadCoefs = 7;
#endif

// Fixed-size copy of a joint array (zeros where absent), for the regressor.
struct Joints6 {
  double v[kArmJoints] = {};
  // A null array is how Product asks for zero velocity or acceleration.
  explicit Joints6(const KDL::JntArray* a) {
    if (a == nullptr) return;
    for (unsigned i = 0; i < kArmJoints && i < a->rows(); ++i) v[i] = (*a)(i);
  }
};

// Payload folding on raw arrays: b0 the unloaded parameters, c the 20 load coefficients;
// writes only the entries the payload reaches.
void FoldSerial(const double* b0, const double* c, const LoadInertia& l, double* b) {
  // Sums start from b0, not b, so folding twice does not add the payload twice: b0 5, coefficient
  // 2 and mass 3 give 11 each time. Entries not listed, the friction ones among them, must already
  // hold their unloaded values in b.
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
  // Coefficients follow their own order, not that of the entries: c[19] is used twice, negative
  // for iyy here and positive for izz in entry 48, and c[14] and c[15] come last.
  b[44] = b0[44] + c[18] * l.ixx - c[19] * l.iyy;
  b[48] = b0[48] + c[19] * l.izz;
  b[49] = b0[49] - c[14] * l.mx;
  b[50] = b0[50] - c[15] * l.my;
}

// Same contract as FoldSerial, with its own entries and coefficient order. Inertia enters
// unscaled, and the last two entries take my and mx where the serial fold takes mx and my, so the
// coefficient sets of the two families cannot be exchanged.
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

#ifdef VARNOS_SIX_AXIS
// Reads only mass, izz, mx and my of the load; a change in mz, ixx or iyy alone leaves the result
// as it was.
void FoldHn(const double* b0, const double* c, const LoadInertia& l, double* b) {
  b[0] = c[0] * l.mass + b0[0];
  b[4] = c[1] * l.mass + b0[4];
  b[8] = c[2] * l.mass + b0[8];
  b[9] = c[3] * l.mass + b0[9];
  b[14] = c[4] * l.izz + b0[14];
  b[15] = c[5] * l.mx + b0[15];
  b[16] = c[6] * l.my + b0[16];
}
#endif

}  // namespace

// Parameter or coefficient counts that do not fit are not reported here; they make Usable() false,
// and the torque methods then return kIdRejected. m_beta0 has to be declared ahead of m_beta_a and
// m_beta_b in the class, because members initialise in declaration order and both copies read it.
LinearInverseDynamicSolver::LinearInverseDynamicSolver(unsigned n,
                                                       const std::vector<double>& dyn_param,
                                                       const std::vector<double>& dh,
                                                       const std::vector<double>& load_coefs,
                                                       double max_load,
                                                       const KDL::Vector& gravity
#ifdef VARNOS_SIX_AXIS
                                                       , int type
#endif
                                                       )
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
#ifdef VARNOS_SIX_AXIS
  m_robot_type = type;
  // Stays 0 for an unlisted type. GetBetaWithLoad compares a vector's length with this count
  // before it folds.
  m_param_count = type == MECH_UNIT_SIX_AXIS || type == MECH_UNIT_UR
                      ? kDynParamCount
                      : (type == MECH_UNIT_HN ? kHnParamCount : 0);
#endif
}

// Without VARNOS_SIX_AXIS, a type other than kSerialType counts as UR. With it, an unlisted type
// gives kNone, which CanFold and therefore Usable refuse.
LinearInverseDynamicSolver::Family LinearInverseDynamicSolver::GetFamily() const {
#ifdef VARNOS_SIX_AXIS
  switch (m_robot_type) {
    case MECH_UNIT_SIX_AXIS: return Family::kSerial;
    case MECH_UNIT_UR: return Family::kUr;
    case MECH_UNIT_HN: return Family::kHn;
    default: return Family::kNone;
  }
#else
  return m_robot_type == kSerialType ? Family::kSerial : Family::kUr;
#endif
}

// The parameter count must match exactly, because the folds write to fixed indices and Product
// maps a fixed number of columns. The coefficient count is a minimum: the folds read up to c[19],
// or c[6] for HN, and ignore further values.
bool LinearInverseDynamicSolver::CanFold(Family f) const {
  switch (f) {
    case Family::kSerial:
    case Family::kUr:
      return m_beta0.size() == kDynParamCount && m_load_coefs.size() >= size_t(kArmLoadCoefs);
#ifdef VARNOS_SIX_AXIS
    case Family::kHn:
      return m_beta0.size() == kHnParamCount && m_load_coefs.size() >= size_t(kHnLoadCoefs);
#endif
    default:
      return false;
  }
}

// Gate for the torque methods. Besides the counts, the joint number must suit the family, since
// the loops over m_joint_num read local arrays that Product fills for a fixed number of joints.
bool LinearInverseDynamicSolver::Usable() const {
  const Family f = GetFamily();
#ifdef VARNOS_SIX_AXIS
  const unsigned joints = f == Family::kHn ? unsigned(kHnJoints) : kArmJoints;
#else
  const unsigned joints = kArmJoints;
#endif
  return m_joint_num == joints && CanFold(f);
}

// Both ends are included: mass 0 and a mass of exactly m_max_load pass. The mass alone decides.
bool LinearInverseDynamicSolver::LoadAccepted(const LoadInertia& load) const {
  return load.mass >= 0.0 && load.mass <= m_max_load;  // false for NaN too
}

// On entry beta must hold the unloaded values, as the fold functions replace selected entries
// only. When the counts do not fit, beta stays unchanged and the caller gets no signal.
void LinearInverseDynamicSolver::FoldInto(Family f, const LoadInertia& load, double* beta) const {
  if (!CanFold(f)) return;
  switch (f) {
    case Family::kSerial: FoldSerial(m_beta0.data(), m_load_coefs.data(), load, beta); break;
    case Family::kUr: FoldUr(m_beta0.data(), m_load_coefs.data(), load, beta); break;
#ifdef VARNOS_SIX_AXIS
    case Family::kHn: FoldHn(m_beta0.data(), m_load_coefs.data(), load, beta); break;
#endif
    default: break;
  }
}

// The entries the payload does not reach keep the caller's values, so the vector has to start as a
// full parameter set. A vector of another length is left alone.
void LinearInverseDynamicSolver::GetBetaWithLoadSerial(const LoadInertia& load,
                                                       Eigen::VectorXd& beta) const {
  if (beta.size() == kDynParamCount) FoldInto(Family::kSerial, load, beta.data());
}

// Unlike the vector overload, this fills the whole record from the unloaded parameters before
// folding, so its former content does not matter. CanFold comes first because the copy reads
// kDynParamCount values from m_beta0.
void LinearInverseDynamicSolver::GetBetaWithLoadSerial(const LoadInertia& load,
                                                       ArmDynParamRecord& beta) const {
  if (!CanFold(Family::kSerial)) return;
  std::copy(m_beta0.data(), m_beta0.data() + kDynParamCount, beta.beta);
  FoldInto(Family::kSerial, load, beta.beta);
}

// Folds by the UR rules whatever the robot type is, since the family is named here and not taken
// from GetFamily().
void LinearInverseDynamicSolver::GetBetaWithLoadUR(const LoadInertia& load,
                                                   Eigen::VectorXd& beta) const {
  if (beta.size() == kDynParamCount) FoldInto(Family::kUr, load, beta.data());
}

void LinearInverseDynamicSolver::GetBetaWithLoadUR(const LoadInertia& load,
                                                   ArmDynParamRecord& beta) const {
  if (!CanFold(Family::kUr)) return;
  std::copy(m_beta0.data(), m_beta0.data() + kDynParamCount, beta.beta);
  FoldInto(Family::kUr, load, beta.beta);
}

#ifdef VARNOS_SIX_AXIS
void LinearInverseDynamicSolver::GetBetaWithLoadHN(const LoadInertia& load,
                                                   Eigen::VectorXd& beta) const {
  if (beta.size() == kHnParamCount) FoldInto(Family::kHn, load, beta.data());
}

// Entries the payload does not reach keep the caller's values, as in the vector overload.
void LinearInverseDynamicSolver::GetBetaWithLoadHN(const LoadInertia& load,
                                                   LinearDynParamHN& beta) const {
  if (!CanFold(Family::kHn)) return;
  FoldInto(Family::kHn, load, beta.beta);
}

void LinearInverseDynamicSolver::GetBetaWithLoad(const LoadInertia& load,
                                                 Eigen::VectorXd& beta) const {
  const Family f = GetFamily();
  if (f != Family::kNone && beta.size() == m_param_count) FoldInto(f, load, beta.data());
}

// Acts for the serial and UR families only; for another type the record stays as passed in.
void LinearInverseDynamicSolver::GetBetaWithLoad(const LoadInertia& load,
                                                 LinearDynParam6Axis& beta) const {
  const Family f = GetFamily();
  if (f == Family::kSerial) GetBetaWithLoadSerial(load, beta);
  if (f == Family::kUr) GetBetaWithLoadUR(load, beta);
}

// The caller's k replaces the stored m_dh as geometry, but the choice between standing and
// suspended still follows m_gravity. For an unlisted type Y is not written.
void LinearInverseDynamicSolver::base_regressor_compute(double* Y, const double* q,
                                                        const double* qd, const double* qdd,
                                                        const double* k) const {
  Regressor(GetFamily(), Y, q, qd, qdd, k);
}
#endif

void LinearInverseDynamicSolver::Fold(const LoadInertia& load, Eigen::VectorXd& beta) const {
  beta = m_beta0;  // every call starts again from the unloaded parameters
  FoldInto(GetFamily(), load, beta.data());
}

void LinearInverseDynamicSolver::Regressor(Family f, double* y, const double* q,
                                           const double* qd, const double* qdd,
                                           const double* k) const {
  // Only the sign of gravity's z component counts: -9.81 selects the standing regressors, +9.81
  // and also 0 the suspended ones. The HN family has a single regressor and ignores it.
  const bool standing = m_gravity[2] < 0.0;
  switch (f) {
    case Family::kSerial:
      (standing ? base_regressor : base_regressor_suspended)(y, q, qd, qdd, k);
      break;
    case Family::kUr:
      (standing ? base_regressor_ur : base_regressor_ur_suspended)(y, q, qd, qdd, k);
      break;
#ifdef VARNOS_SIX_AXIS
    case Family::kHn:
      base_regressor_hn(y, q, qd, qdd, k);
      break;
#endif
    default:
      break;
  }
}

// Multiplies the regressor at the given state by beta. tau needs room for kRegressorRows values
// (kHnJoints for HN) and must not overlap beta, because noalias writes the result in place without
// a temporary. Callers check Usable() first, as an unlisted type would leave y unset.
void LinearInverseDynamicSolver::Product(const double* beta, const KDL::JntArray& q,
                                         const KDL::JntArray* qd, const KDL::JntArray* qdd,
                                         double* tau) const {
  const Joints6 jq(&q), jqd(qd), jqdd(qdd);
  const Family f = GetFamily();
  double y[kRegressorSize];
  Regressor(f, y, jq.v, jqd.v, jqdd.v, m_dh);
#ifdef VARNOS_SIX_AXIS
  // HN rows are kHnParamCount wide, so the buffer needs its own mapping; read with kDynParamCount
  // columns, values of different joints would mix.
  if (f == Family::kHn) {
    const Eigen::Map<const Eigen::Matrix<double, kHnJoints, kHnParamCount, Eigen::RowMajor>> ym(y);
    Eigen::Map<Eigen::Matrix<double, kHnJoints, 1>> out(tau);
    out.noalias() = ym * Eigen::Map<const Eigen::Matrix<double, kHnParamCount, 1>>(beta);
    return;
  }
#endif
  const Eigen::Map<const Eigen::Matrix<double, kRegressorRows, kDynParamCount, Eigen::RowMajor>>
      ym(y);
  Eigen::Map<Eigen::Matrix<double, kRegressorRows, 1>> out(tau);
  out.noalias() = ym * Eigen::Map<const Eigen::Matrix<double, kDynParamCount, 1>>(beta);
}

// Gives the first of three neighbouring entries: viscous, Coulomb, offset. Joint 2 has 21 to 23.
// For HN, joint 0 has 1 to 3, joint 1 has 5 to 7, and joint 3 ends at 19, the last of the 20
// parameters.
unsigned LinearInverseDynamicSolver::FrictionIndex(unsigned k) const {
#ifdef VARNOS_SIX_AXIS
  if (GetFamily() == Family::kHn) return k == 0 ? 1 : 6 * k - 1;
#endif
  return 10 * k + 1;
}

// Parameters 2, 5 and 1 with v = 0.5 and a FrictionSign of 1 give 1 + 5 + 1 = 7. The regressor
// product already contains this friction, so callers subtract it to reach the other terms.
double LinearInverseDynamicSolver::Friction(const Eigen::VectorXd& beta, unsigned k,
                                            double v) const {
  const unsigned i = FrictionIndex(k);
  return beta[i] * v + beta[i + 1] * FrictionSign(v) + beta[i + 2];
}

// Gets the terms by difference from three products: full state, standstill, and velocity without
// acceleration. total equals inertial + coriolis + friction + gravity; vis_offset repeats a part
// of friction and must not be added again. The outputs must be distinct from each other and from
// qd, because the loop reads them back and still needs qd after its first writes. On kIdRejected
// no output has been written.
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
  m_trq_a.resize(m_joint_num);
  double t_all[kRegressorRows], t_static[kRegressorRows], t_vel[kRegressorRows];
  Product(m_beta_a.data(), q, &qd, &qdd, t_all);
  Product(m_beta_a.data(), q, nullptr, nullptr, t_static);
  Product(m_beta_a.data(), q, &qd, nullptr, t_vel);
  for (unsigned k = 0; k < m_joint_num; ++k) {
    const unsigned fi = FrictionIndex(k);
    const double fr = Friction(m_beta_a, k, qd(k));
    m_trq_a[k] = t_all[k];
    total(k) = t_all[k];
    friction(k) = fr;
    vis_offset(k) = m_beta_a[fi] * qd(k) + m_beta_a[fi + 2];
    // The standstill product still contains the friction offset, so it is taken out to leave
    // gravity alone.
    gravity(k) = t_static[k] - m_beta_a[fi + 2];
    // Needs gravity(k) from the line above. Products of 30 (full), 12 (standstill) and 20
    // (velocity) with offset 2 and friction 5 give gravity 10, coriolis 20 - 10 - 5 = 5 and
    // inertial 30 - 10 - 5 - 5 = 10.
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
  m_trq_a.resize(m_joint_num);
  double t[kRegressorRows];
  Product(m_beta_a.data(), q, &qd, &qdd, t);
  // The product is complete in t before total is written, so total may be the same array as one of
  // the inputs.
  for (unsigned k = 0; k < m_joint_num; ++k) total(k) = m_trq_a[k] = t[k];
  return kIdOk;
}

// Same calculation as InverseDynamicsAll, but the folded parameters and torques live on the stack
// and no member is written. Calls on one object can therefore overlap, also with the methods that
// use m_beta_a; keep the member buffers out of this method.
int LinearInverseDynamicSolver::InverseDynamicsThreadSafe(const LoadInertia& load,
                                                          const KDL::JntArray& q,
                                                          const KDL::JntArray& qd,
                                                          const KDL::JntArray& qdd,
                                                          KDL::JntArray& total) const {
  if (!Usable() || !LoadAccepted(load) || !Sized(q) || !Sized(qd) || !Sized(qdd) ||
      !Sized(total))
    return kIdRejected;
  // Call-local copy of the folded parameters (the largest family's size).
  double folded[kDynParamCount];
  // Usable() has already limited m_beta0 to kDynParamCount or kHnParamCount entries.
  std::copy(m_beta0.data(), m_beta0.data() + m_beta0.size(), folded);
  FoldInto(GetFamily(), load, folded);
  double tau[kRegressorRows];
  Product(folded, q, &qd, &qdd, tau);
  total.resize(m_joint_num);
  for (unsigned k = 0; k < m_joint_num; ++k) total(k) = tau[k];
  return kIdOk;
}

// Acceleration is zero, so rigid is gravity plus Coriolis. The three outputs add up to the
// product: 20 with friction parameters 2, 5 and 1 at speed 0.5 and sign 1 splits into rigid 13,
// viscous 1 and coulomb_offset 6.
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
  m_trq_a.resize(m_joint_num);
  double t[kRegressorRows];
  Product(m_beta_a.data(), q, &qd, nullptr, t);
  for (unsigned k = 0; k < m_joint_num; ++k) {
    const unsigned fi = FrictionIndex(k);
    m_trq_a[k] = t[k];
    rigid(k) = t[k] - Friction(m_beta_a, k, qd(k));
    viscous(k) = m_beta_a[fi] * qd(k);
    coulomb_offset(k) = m_beta_a[fi + 1] * FrictionSign(qd(k)) + m_beta_a[fi + 2];
  }
  return kIdOk;
}

// Uses the second buffer pair, which leaves m_beta_a and m_trq_a as the other methods set them. It
// makes no checks itself; both callers run them first.
int LinearInverseDynamicSolver::PathTerms(const LoadInertia& load, const KDL::JntArray& q,
                                          const KDL::JntArray& v, KDL::JntArray& coriolis,
                                          KDL::JntArray& gravity, KDL::JntArray& coulomb,
                                          KDL::JntArray& viscous, KDL::JntArray& offset) {
  Fold(load, m_beta_b);
  m_trq_b.resize(m_joint_num);
  double t_static[kRegressorRows], t_vel[kRegressorRows];
  Product(m_beta_b.data(), q, nullptr, nullptr, t_static);
  Product(m_beta_b.data(), q, &v, nullptr, t_vel);
  for (unsigned k = 0; k < m_joint_num; ++k) {
    const unsigned fi = FrictionIndex(k);
    m_trq_b[k] = t_vel[k];
    gravity(k) = t_static[k] - m_beta_b[fi + 2];
    coriolis(k) = t_vel[k] - gravity(k) - Friction(m_beta_b, k, v(k));
    viscous(k) = m_beta_b[fi] * v(k);
    // This is the bare coefficient, without FrictionSign, so whoever sums the terms has to apply
    // the sign of motion. The friction removed from coriolis above did include the sign.
    coulomb(k) = m_beta_b[fi + 1];
    offset(k) = m_beta_b[fi + 2];
  }
  return kIdOk;
}

// qdd must pass the size check but does not enter the result, since no output depends on
// acceleration.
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

// qs takes the place of the velocity: doubling it doubles viscous, while gravity, coulomb and
// offset stay the same. qss is checked for size only.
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
