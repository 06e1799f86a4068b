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
// Robot type 1 uses the serial regressor and folding, every other type the UR ones; the
// standing regressor when gravity z < 0, else the suspended one.
//
// Results: kIdOk, or kIdRejected (sizes, payload mass outside [0, maximum payload], or a
// solver not built for six joints and 54 parameters), checked before anything is written.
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
                             double max_load, const KDL::Vector& gravity);
  virtual ~LinearInverseDynamicSolver() = default;

  void SetRobotType(int type) { m_robot_type = type; }
  int GetRobotType() const { return m_robot_type; }

  // Folding of a payload into the parameters (entries not touched by the payload are left
  // as they are in `beta`; the LinearDynParam overloads start from the solver's own beta).
  void GetBetaWithLoadSerial(const LoadInertia& load, Eigen::VectorXd& beta) const;
  void GetBetaWithLoadSerial(const LoadInertia& load, LinearDynParam& beta) const;
  void GetBetaWithLoadUR(const LoadInertia& load, Eigen::VectorXd& beta) const;
  void GetBetaWithLoadUR(const LoadInertia& load, LinearDynParam& beta) const;

  // Full decomposition: total = inertial + coriolis + friction + gravity; vis_offset is the
  // viscous-plus-offset part of the friction.
  int InverseDynamics(const LoadInertia& load, const KDL::JntArray& q, const KDL::JntArray& qd,
                      const KDL::JntArray& qdd, KDL::JntArray& total, KDL::JntArray& inertial,
                      KDL::JntArray& coriolis, KDL::JntArray& friction, KDL::JntArray& gravity,
                      KDL::JntArray& vis_offset);
  int InverseDynamicsAll(const LoadInertia& load, const KDL::JntArray& q,
                         const KDL::JntArray& qd, const KDL::JntArray& qdd, KDL::JntArray& total);
  // Call-local storage; total is set to six entries.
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
  bool CanFold() const;
  bool Usable() const;
  bool LoadAccepted(const LoadInertia& load) const;
  bool Sized(const KDL::JntArray& a) const { return a.rows() == m_joint_num; }
  void Fold(const LoadInertia& load, Eigen::VectorXd& beta) const;
  // tau (6) = Y(q, qd, qdd) * beta; null qd / qdd mean zeros.
  void Product(const Eigen::VectorXd& beta, const KDL::JntArray& q, const KDL::JntArray* qd,
               const KDL::JntArray* qdd, double* tau) const;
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
};

}  // namespace Model
