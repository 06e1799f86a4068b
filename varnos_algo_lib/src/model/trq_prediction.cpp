/*
 * Evaluates joint torques at one path point by reducing the dynamics to per-joint terms that
 * depend on the point alone, then scaling them with the path state. Each call copies its inputs
 * into members, refreshes the point's terms through the model's solver, and builds the mass matrix
 * with the payload included. The mass products must follow the solver call, because the
 * velocity-squared term adds the Coriolis result to one of them.
 */
#include "model/trq_prediction.h"

#include <kdl/rigidbodyinertia.hpp>
#include <kdl/rotationalinertia.hpp>

#include "model/base_regressor.h"

namespace Model {
namespace {

constexpr double kMinComMass = 0.001;  // [kg] lighter payloads sit at the flange origin

void SizeAll(TrqComponent& c, unsigned n, double value) {
  for (KDL::JntArray* a : {&c.gravity, &c.coriolis, &c.inertial, &c.viscous, &c.coulomb, &c.offset}) {
    a->resize(n);
    a->data.setConstant(value);
  }
}

}  // namespace

TrqPrediction::TrqPrediction(MechUnitModel* model)
    : m_model(model),
      m_gravity(kJoints),
      m_inertial(kJoints),
      m_coriolis(kJoints),
      m_viscous(kJoints),
      m_coulomb(kJoints),
      m_offset(kJoints),
      m_total(kJoints),
      m_point(kJoints),
      m_mq1(kJoints),
      m_mq2(kJoints),
      m_cor_term(kJoints),
      m_mass(kJoints) {
  SizeAll(m_result, kJoints, 0.0);
  // SizeAll takes the base type and so cannot reach total, which needs its own sizing and zeroing.
  m_result.total.resize(kJoints);
  SetToZero(m_result.total);
  SizeAll(m_coefs, kJoints, 1.0);
}

void TrqPrediction::TrqPredictionByPlanState(const Planning::MuPathPoint& point,
                                             const Planning::TrajectoryPointAcc& state) {
  m_point = point;
  m_state = state;
  Planning::MuPathPoint& p = m_point;
  // On this early return m_point and m_state already hold the new input, while m_result still
  // belongs to an earlier call.
  for (const KDL::JntArray* a : {&p.jnt_angle, &p.qds, &p.qdds, &p.ms, &p.cs, &p.gs, &p.fvs,
                                 &p.fcs, &p.fos}) {
    if (a->rows() != kJoints) return;  // not a six-joint point: keep the last prediction
  }

  // A rejected call leaves the point's own terms and the previous Coriolis term in place.
  m_model->GetIdSolverLinearSelf()->GetCollisionTrqPrediction(
      p.load, p.jnt_angle, p.qds, p.qdds, m_cor_term, p.gs, p.fcs, p.fvs, p.fos);

  const LoadInertia& l = p.load;
  // The load carries mass times offset, so dividing recovers the centre: mx = 0.5 at mass 2 gives
  // 0.25. The threshold also keeps a zero mass out of the division.
  const KDL::Vector com =
      l.mass > kMinComMass ? KDL::Vector(l.mx, l.my, l.mz) / l.mass : KDL::Vector::Zero();
  const KDL::RigidBodyInertia payload(
      l.mass, com, KDL::RotationalInertia(l.ixx, l.iyy, l.izz, l.ixy, l.ixz, l.iyz));
  m_model->GetDynParam()->JntToMass(p.jnt_angle, payload, m_mass);

  m_mq1.data.noalias() = m_mass.data * p.qds.data;
  m_mq2.data.noalias() = m_mass.data * p.qdds.data;
  p.ms = m_mq1;
  // Both parts scale with sd squared: 2 + 1 at sd = 0.5 gives a Coriolis torque of 0.75.
  p.cs.data = m_mq2.data + m_cor_term.data;

  const double sd = m_state.sd, sdd = m_state.sdd;
  for (unsigned i = 0; i < kJoints; ++i) {
    m_inertial(i) = p.ms(i) * sdd;
    m_coriolis(i) = (p.cs(i) * sd) * sd;
    m_gravity(i) = p.gs(i);
    m_viscous(i) = p.fvs(i) * sd;
    // The sign follows the viscous term fv q', not sd.
    m_coulomb(i) = FrictionSign(p.fvs(i)) * p.fcs(i);
    m_offset(i) = p.fos(i);
    m_total(i) = m_coefs.inertial(i) * m_inertial(i) + m_coefs.coriolis(i) * m_coriolis(i) +
                 m_coefs.gravity(i) * m_gravity(i) + m_coefs.viscous(i) * m_viscous(i) +
                 m_coefs.coulomb(i) * m_coulomb(i) + m_coefs.offset(i) * m_offset(i);
  }
  m_result.gravity = m_gravity;
  m_result.coriolis = m_coriolis;
  m_result.inertial = m_inertial;
  m_result.viscous = m_viscous;
  m_result.coulomb = m_coulomb;
  m_result.offset = m_offset;
  m_result.total = m_total;
}

}  // namespace Model
