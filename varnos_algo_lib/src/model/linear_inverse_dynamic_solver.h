#pragma once

#include <vector>

#include <Eigen/Core>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include "model/linear_dyn_param.h"
#include "model/load_inertia.h"

namespace Model {

// Inverse dynamics of a six-joint arm that is linear in its dynamic parameters:
// tau = Y(q, qd, qdd) * beta with the base regressor Y and the 54 parameters beta, the payload
// folded into beta before each evaluation (so one regressor serves every payload).
//
// Robot type 1 uses the serial regressor and folding, every other type the UR ones (six-axis
// build: type 2 the UR ones, type 9 the HN ones with four joints and 20 parameters, any
// other type none); the standing regressor when gravity z < 0, else the suspended one.
//
// Results: kIdOk, or kIdRejected (sizes, payload mass outside [0, maximum payload], or a
// solver whose joint and parameter counts do not fit its family), checked before anything
// is written.
//
// Threads: InverseDynamicsThreadSafe uses call-local storage only. The other operations
// write work set A (InverseDynamics, InverseDynamicsAll, InverseDynamicsWithFriciton) or
// set B (SolveDynamicConstraints, GetCollisionTrqPrediction); calls sharing a set must not
// overlap. Nothing allocates after the first call of an operation.
class LinearInverseDynamicSolver {
 public:
  static constexpr int kIdOk = 0;
  static constexpr int kIdRejected = -1;
  static constexpr int kDhCount = 12;
  static constexpr int kLoadCoefCount = 20;

  // dyn_param: 54 values; dh: a1..a6, d1..d6 [m] (the first 2n are kept); load_coefs: the 20
  // factors with which the payload enters the base parameters; max_load [kg]; gravity in
  // the base frame [m/s^2] (only the sign of z is used).
  LinearInverseDynamicSolver(unsigned n, const std::vector<double>& dyn_param,
                             const std::vector<double>& dh, const std::vector<double>& load_coefs,
                             double max_load, const KDL::Vector& gravity
#ifdef VARNOS_SIX_AXIS
                             , int type
#endif
  );
  virtual ~LinearInverseDynamicSolver() = default;

  void SetRobotType(int type) { m_robot_type = type; }
  int GetRobotType() const { return m_robot_type; }

  // Folding of a payload into the parameters (entries not touched by the payload are left
  // as they are in `beta`; the record overloads start from the solver's own beta).
  void GetBetaWithLoadSerial(const LoadInertia& load, Eigen::VectorXd& beta) const;
  void GetBetaWithLoadSerial(const LoadInertia& load, ArmDynParamRecord& beta) const;
  void GetBetaWithLoadUR(const LoadInertia& load, Eigen::VectorXd& beta) const;
  void GetBetaWithLoadUR(const LoadInertia& load, ArmDynParamRecord& beta) const;
#ifdef VARNOS_SIX_AXIS
  void GetBetaWithLoadHN(const LoadInertia& load, Eigen::VectorXd& beta) const;
  void GetBetaWithLoadHN(const LoadInertia& load, LinearDynParamHN& beta) const;
  // The folding of the solver's type (vector form: types 1, 2, 9; record form: 1 and 2).
  void GetBetaWithLoad(const LoadInertia& load, Eigen::VectorXd& beta) const;
  void GetBetaWithLoad(const LoadInertia& load, LinearDynParam6Axis& beta) const;
  // The n x p regressor of the solver's type (row-major); nothing for another type.
  void base_regressor_compute(double* Y, const double* q, const double* qd, const double* qdd,
                              const double* k) const;
  int GetParamCount() const { return m_param_count; }
#endif

  // Full decomposition: total = inertial + coriolis + friction + gravity; vis_offset is the
  // viscous-plus-offset part of the friction.
  int InverseDynamics(const LoadInertia& load, const KDL::JntArray& q, const KDL::JntArray& qd,
                      const KDL::JntArray& qdd, KDL::JntArray& total, KDL::JntArray& inertial,
                      KDL::JntArray& coriolis, KDL::JntArray& friction, KDL::JntArray& gravity,
                      KDL::JntArray& vis_offset);
  int InverseDynamicsAll(const LoadInertia& load, const KDL::JntArray& q,
                         const KDL::JntArray& qd, const KDL::JntArray& qdd, KDL::JntArray& total);
  // Call-local storage; total is set to one entry per regressor row (six; four for type 9).
  int InverseDynamicsThreadSafe(const LoadInertia& load, const KDL::JntArray& q,
                                const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                KDL::JntArray& total) const;
  // Torques at zero joint acceleration: rigid body (gravity + Coriolis/centrifugal),
  // viscous friction, Coulomb-plus-offset friction.
  int InverseDynamicsWithFriciton(const LoadInertia& load, const KDL::JntArray& q,
                                  const KDL::JntArray& qd, KDL::JntArray& rigid,
                                  KDL::JntArray& viscous, KDL::JntArray& coulomb_offset);
  // Terms of the torque prediction: coriolis = C(q, qd) qd, gravity, the Coulomb
  // coefficient fc, viscous fv * qd and offset fo. qdd is only checked for its size.
  int GetCollisionTrqPrediction(const LoadInertia& load, const KDL::JntArray& q,
                                const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                KDL::JntArray& coriolis, KDL::JntArray& gravity,
                                KDL::JntArray& coulomb, KDL::JntArray& viscous,
                                KDL::JntArray& offset);
  // The same terms along a path with qs = dq/ds; qss = d2q/ds2 is only checked for its size.
  // ms and cs_inertia are left untouched (the path sampler fills them from the mass matrix).
  int SolveDynamicConstraints(const LoadInertia& load, const KDL::JntArray& q,
                              const KDL::JntArray& qs, const KDL::JntArray& qss,
                              KDL::JntArray& ms, KDL::JntArray& cs_inertia,
                              KDL::JntArray& coriolis, KDL::JntArray& gravity,
                              KDL::JntArray& coulomb, KDL::JntArray& viscous,
                              KDL::JntArray& offset);

 private:
  enum class Family { kSerial, kUr, kHn, kNone };
  Family GetFamily() const;
  bool CanFold(Family f) const;
  bool Usable() const;
  bool LoadAccepted(const LoadInertia& load) const;
  bool Sized(const KDL::JntArray& a) const { return a.rows() == m_joint_num; }
  void Fold(const LoadInertia& load, Eigen::VectorXd& beta) const;
  // Folding on raw arrays (beta holds the family's parameter count).
  void FoldInto(Family f, const LoadInertia& load, double* beta) const;
  // tau (one per regressor row) = Y(q, qd, qdd) * beta; null qd / qdd mean zeros.
  void Product(const double* beta, const KDL::JntArray& q, const KDL::JntArray* qd,
               const KDL::JntArray* qdd, double* tau) const;
  void Regressor(Family f, double* y, const double* q, const double* qd, const double* qdd,
                 const double* k) const;
  // Index of joint k's viscous coefficient (Coulomb and offset follow).
  unsigned FrictionIndex(unsigned k) const;
  double Friction(const Eigen::VectorXd& beta, unsigned k, double v) const;
  int PathTerms(const LoadInertia& load, const KDL::JntArray& q, const KDL::JntArray& v,
                KDL::JntArray& coriolis, KDL::JntArray& gravity, KDL::JntArray& coulomb,
                KDL::JntArray& viscous, KDL::JntArray& offset);

  unsigned m_joint_num;
  double m_gravity[3];
  double m_max_load;  // [kg]
  double m_dh[kDhCount] = {};
  std::vector<double> m_load_coefs;
  Eigen::VectorXd m_trq_a;
  Eigen::VectorXd m_trq_b;
  Eigen::VectorXd m_beta0;
  Eigen::VectorXd m_beta_a;
  Eigen::VectorXd m_beta_b;
  int m_robot_type = 1;
#ifdef VARNOS_SIX_AXIS
  int m_param_count = 0;  // 54 for types 1 and 2, 20 for type 9, else 0 (set at construction)
#endif
};

}  // namespace Model
