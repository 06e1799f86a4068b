/*
 * Computes one torque command per cycle from joint positions, velocities and the payload.
 * ComputeTrqCmd first applies queued setters, then derives a filtered acceleration and the
 * friction factors, adds the model torques, limits the sum and converts it to drive units. The
 * steps share member arrays and the flags in m_status, which SetWarningCode finally reduces to one
 * code. The filter keeps the previous velocity and acceleration, so the cycle must run once per
 * m_dt.
 */
#include "control/model_based_trq_control_lt.h"

#include <algorithm>
#include <cmath>

#include <kdl/rigidbodyinertia.hpp>
#include <kdl/rotationalinertia.hpp>

#include "model/robot_model.h"

namespace Control {

namespace {

void Zeroed(KDL::JntArray& a, unsigned n) {
  a.resize(n);
  KDL::SetToZero(a);
}

}  // namespace

ModelBasedTrqControlLT::ModelBasedTrqControlLT(Model::MechUnitModel* model, double dt)
    : m_model(model),
      m_inertiaMatrix(model->GetJointNum()),
      m_dt(dt),
      m_jointNum(model->GetJointNum()),
      m_jointState(model->GetJointNum()) {
#ifdef VARNOS_SIX_AXIS
  // The six-axis solver takes the robot type at construction and picks its family by it.
  m_solver.reset(new Model::LinearInverseDynamicSolver(m_jointNum, model->GetLinearDynParam(),
                                                       model->GetDhParam(), model->GetLoadCoefs(),
                                                       model->GetMaxLoad(), model->GetGravity(),
                                                       model->m_mech_unit_type));
#else
  m_solver.reset(new Model::LinearInverseDynamicSolver(m_jointNum, model->GetLinearDynParam(),
                                                       model->GetDhParam(), model->GetLoadCoefs(),
                                                       model->GetMaxLoad(), model->GetGravity()));
  m_solver->SetRobotType(model->m_mech_unit_type);
#endif
  m_dynParam.reset(new Model::ChainDynParamLoad(model->m_chain, model->GetGravity()));
  m_fkVel.reset(new KDL::ChainFkSolverVel_recursive(model->m_chain));
  const std::vector<Model::JointModel>& joints = model->GetMechUnitJoints();
  const unsigned n = m_jointNum;
  // Joints missing from the model's list keep these defaults; a rated torque of 0 makes both their
  // torque bound and their output 0.
  m_ratedTrq.assign(n, 0.0);
  m_direction.assign(n, 1.0);
  m_posLower.assign(n, 0.0);
  m_posUpper.assign(n, 0.0);
  m_fadeSpeed.assign(n, 0.0);
  m_accLimit.assign(n, 0.0);
  m_ratedSpeed.assign(n, 0.0);
  m_accMax.assign(n, 0.0);
  m_correction.assign(n, 1.0);
  for (unsigned i = 0; i < n && i < joints.size(); ++i) {
    const Model::JointModel& j = joints[i];
    m_ratedTrq[i] = j.effort.out_rated_torque;
    m_direction[i] = j.effort.direction < 0 ? -1.0 : 1.0;
    // The soft range ends 20 degrees inside each hard limit: -170 to 170 degrees becomes -150 to
    // 150.
    m_posLower[i] = j.limits.pos_min + kPosMargin;
    m_posUpper[i] = j.limits.pos_max - kPosMargin;
    m_ratedSpeed[i] = j.effort.out_rated_speed;
    m_accMax[i] = j.limits.acc_max;
  }
  // Must follow the loop above, since it scales the rated speeds and acceleration limits just
  // read.
  SetTuning(m_tuning);
  for (KDL::JntArray* a : {&m_velPrev, &m_velCur, &m_accPrev, &m_accCur, &m_viscousCoef,
                           &m_coulombCoef, &m_rigidTrq, &m_viscousTrq, &m_coulombTrq, &m_trq,
                           &m_inertialTrq}) {
    Zeroed(*a, n);
  }
  m_inertiaMatrix.data.setZero();
}

ModelBasedTrqControlLT::~ModelBasedTrqControlLT() = default;

int ModelBasedTrqControlLT::SetSaturationFactor(double factor) {
  m_saturation = factor;
  return 0;
}

void ModelBasedTrqControlLT::SetTuning(const Tuning& tuning) {
  m_tuning = tuning;
  for (unsigned i = 0; i < m_jointNum; ++i) {
    // With a scale of 0.5, a joint rated at 3 rad/s starts to fade at 1.5 rad/s.
    m_fadeSpeed[i] = m_tuning.limit_scale * m_ratedSpeed[i];
    m_accLimit[i] = m_tuning.limit_scale * m_accMax[i];
  }
}

int ModelBasedTrqControlLT::SetCorrectionFactor(const std::vector<double>& factors) {
  // A shorter list leaves the remaining joints' factors as they were; surplus values are ignored.
  for (unsigned i = 0; i < m_jointNum && i < factors.size(); ++i) {
    m_correction[i] = std::min(kMaxCorrection, std::max(0.0, factors[i]));
  }
  return 0;
}

// Several flags can be down at once but only one code is kept, in this order of priority;
// GetStatus still shows them all.
int ModelBasedTrqControlLT::SetWarningCode(MoveStatus s) {
  if (!s.cart_speed_ok) {
    m_warningCode = LT_WARNING_CART_SPEED;
  } else if (!s.jnt_speed_ok) {
    m_warningCode = LT_WARNING_JNT_SPEED;
  } else if (!s.jnt_pos_ok) {
    m_warningCode = LT_WARNING_JNT_POS;
  } else if (!s.dynamics_ok) {
    m_warningCode = LT_WARNING_DYNAMICS;
  } else {
    m_warningCode = LT_WARNING_NONE;
  }
  return m_warningCode == LT_WARNING_NONE ? 0 : -1;
}

void ModelBasedTrqControlLT::LowPassFilter(const KDL::JntArray& qd, KDL::JntArray& acc) {
  for (unsigned i = 0; i < m_jointNum; ++i) {
    const double alpha = m_tuning.filter_alpha;
    // With alpha 0.9, dt 0.001 s, a velocity step of 0.01 rad/s and a previous value of 2, this
    // gives 0.1 * 10 + 0.9 * 2 = 2.8 rad/s^2.
    double a = (1.0 - alpha) * (qd(i) - m_velPrev(i)) / m_dt + alpha * m_accPrev(i);
    if (std::fabs(a) > m_accLimit[i]) a = m_accPrev(i);  // hold the last accepted value
    acc(i) = a;
  }
  for (unsigned i = 0; i < m_jointNum; ++i) {
    // The velocity moves on even when the acceleration was rejected, so the next difference again
    // spans a single cycle.
    m_velPrev(i) = qd(i);
    m_accPrev(i) = acc(i);
  }
}

void ModelBasedTrqControlLT::SetFrictionCoefs(const KDL::JntArray& q, const KDL::JntArray& qd) {
  for (unsigned i = 0; i < m_jointNum; ++i) {
    double visc = 1.0, coul = 1.0;
    if (q(i) < m_posLower[i]) {
      m_status.jnt_pos_ok = false;
      // Moving further out loses friction compensation, moving back keeps it. The second test
      // covers ranges under 40 degrees, where the margins cross: limits of -10 and 10 degrees give
      // a lower bound of 10 and an upper one of -10, so at 0 both directions lead outward.
      if (qd(i) < 0.0 || (q(i) > m_posUpper[i] && qd(i) > 0.0)) visc = coul = 0.0;
    } else if (q(i) > m_posUpper[i]) {
      m_status.jnt_pos_ok = false;
      if (qd(i) > 0.0) visc = coul = 0.0;
    } else {
      const double v = std::fabs(qd(i));
      if (v < m_tuning.coulomb_off) {
        coul = 0.0;
      } else if (v <= m_tuning.coulomb_full) {
        // Linear ramp that avoids a torque jump when motion starts: with 0.05 and 0.15 rad/s, a
        // speed of 0.10 gives 0.5. The viscous factor stays 1.
        coul = (v - m_tuning.coulomb_off) / (m_tuning.coulomb_full - m_tuning.coulomb_off);
      } else if (v > m_fadeSpeed[i]) {
        // For a fade speed of 1.5 rad/s and width 0.5, 1.875 rad/s gives 0.5, and both factors
        // reach 0 at 2.25.
        visc = coul = std::max(0.0, 1.0 - (v - m_fadeSpeed[i]) / (m_tuning.fade_width * m_fadeSpeed[i]));
        m_status.jnt_speed_ok = false;
      }
    }
    m_viscousCoef(i) = visc;
    m_coulombCoef(i) = coul;
  }
  m_jointState.q = q;
  m_jointState.qdot = qd;
  m_fkVel->JntToCart(m_jointState, m_flangeVel, static_cast<int>(m_jointNum));
  const double v = m_flangeVel.p.v.Norm();
  const double limit = m_tuning.cart_speed_limit;
  if (v > limit) {
    // The flange fade multiplies every joint's own factor: with a limit of 1 m/s and width 0.5,
    // 1.25 m/s halves them and 1.5 m/s clears them.
    const double f = std::max(0.0, 1.0 - (v - limit) / (m_tuning.fade_width * limit));
    for (unsigned i = 0; i < m_jointNum; ++i) {
      m_viscousCoef(i) *= f;
      m_coulombCoef(i) *= f;
    }
    m_status.cart_speed_ok = false;
  }
  for (unsigned i = 0; i < m_jointNum; ++i) {
    m_viscousCoef(i) *= m_correction[i];
    m_coulombCoef(i) *= m_correction[i];
  }
}

int ModelBasedTrqControlLT::GetJntInerita(Model::MechUnitModel* /*model*/, Model::LoadInertia& load,
                                          const KDL::JntArray& q, KDL::JntSpaceInertiaMatrix& m) {
  const double mass = load.mass > 0.0 ? load.mass : 0.0;  // a negative mass adds nothing
  // The load holds mass times centre of gravity, so 0.2 kg m at 2 kg means 0.1 m. Tiny masses skip
  // the division, which would otherwise blow up or divide by zero.
  const KDL::Vector com = mass > kMinComMass ? KDL::Vector(load.mx, load.my, load.mz) / mass
                                             : KDL::Vector::Zero();
  const KDL::RigidBodyInertia payload(
      mass, com, KDL::RotationalInertia(load.ixx, load.iyy, load.izz, load.ixy, load.ixz, load.iyz));
  m_dynParam->JntToMass(q, payload, m);
  return 0;
}

void ModelBasedTrqControlLT::LimitTrqCommand(KDL::JntArray& trq) {
  for (unsigned i = 0; i < m_jointNum; ++i) {
    // With factor 0.8 and 50 Nm rated torque the bound is 40 Nm, so -55 becomes -40.
    const double bound = m_saturation * m_ratedTrq[i];
    if (std::fabs(trq(i)) > bound) trq(i) = trq(i) < 0 ? -bound : bound;
  }
}

int ModelBasedTrqControlLT::ComputeTrqCmd(const KDL::JntArray& q, const KDL::JntArray& qd,
                                          Model::LoadInertia& load, KDL::JntArray& out) {
  // Runs before the length check, so queued settings take effect even in a cycle that is then
  // refused.
  m_commands.Apply(*this);
  if (q.rows() != m_jointNum || qd.rows() != m_jointNum || out.rows() != m_jointNum) {
    m_warningCode = LT_WARNING_DYNAMICS;
    return -1;
  }
  // The steps below only ever clear flags, so a warning would stick without this reset.
  m_status = MoveStatus{};
  LowPassFilter(qd, m_accCur);
  SetFrictionCoefs(q, qd);
  if (m_solver->InverseDynamicsWithFriciton(load, q, qd, m_rigidTrq, m_viscousTrq, m_coulombTrq) != 0) {
    m_status.dynamics_ok = false;
  }
  GetJntInerita(m_model, load, q, m_inertiaMatrix);
  m_inertialTrq.data.noalias() = m_inertiaMatrix.data * m_accCur.data;
  for (unsigned i = 0; i < m_jointNum; ++i) {
    m_trq(i) = m_viscousCoef(i) * m_viscousTrq(i) + m_rigidTrq(i) + m_coulombCoef(i) * m_coulombTrq(i) +
               m_tuning.inertia_gain * m_inertialTrq(i);
  }
  LimitTrqCommand(m_trq);
  for (unsigned i = 0; i < m_jointNum; ++i) {
    // 25 Nm at 50 Nm rated torque and direction -1 gives -500; the test also keeps a zero rating
    // out of the division.
    out(i) = m_ratedTrq[i] > 0.0 ? m_trq(i) / m_ratedTrq[i] * 1000.0 * m_direction[i] : 0.0;
  }
  return SetWarningCode(m_status);
}

}  // namespace Control
