/*
 * Copies each joint's limits into the base class's arrays at construction, then answers position,
 * velocity, acceleration and torque checks from them through one shared comparison. The flange
 * pose comes straight from the first joint value, without the chain or a solver.
 */
#include "model/track_model.h"

#ifdef VARNOS_SIX_AXIS

namespace Model {

TrackModel::TrackModel(const std::vector<JointModel>& joints, const KDL::Chain& chain,
                       MechUnitType type, bool dynamics_enabled)
    : m_joints(joints), m_gravity(KDL::Vector::Zero()) {
  m_chain = chain;
  m_mech_unit_type = type;
  m_dynamics_enabled = dynamics_enabled;
  const unsigned n = static_cast<unsigned>(joints.size());
  m_joint_num = n;
  m_lower_limits.resize(n);
  m_upper_limits.resize(n);
  m_trq_limits.resize(n);
  // The limit tests read these copies, so a later change to a joint model's position, velocity,
  // acceleration or torque limits does not reach them.
  for (unsigned i = 0; i < n; ++i) {
    const JointKinematicLimits& l = joints[i].limits;
    m_lower_limits.q(i) = l.pos_min;
    m_lower_limits.qdot(i) = -l.vel_max;
    m_lower_limits.qdotdot(i) = -l.acc_max;
    m_upper_limits.q(i) = l.pos_max;
    m_upper_limits.qdot(i) = l.vel_max;
    m_upper_limits.qdotdot(i) = l.acc_max;
    m_trq_limits(i) = joints[i].effort.out_rated_torque;
  }
  // Must follow the assignment of m_chain, from which the solver set is built.
  InitSolvers(m_gravity);
}

TrackModel::~TrackModel() = default;

int TrackModel::GetFlanInBase(const KDL::JntArray& q, KDL::Frame& flange) {
  // The zero-row test protects the read of q(0) when the track has no joints.
  if (q.rows() != m_joints.size() || q.rows() == 0) return -1;
  flange = KDL::Frame(KDL::Rotation::Identity(), KDL::Vector(q(0), 0.0, 0.0));
  return 0;
}

bool TrackModel::SetJointJerk(unsigned index, double jerk) {
  if (index >= m_joints.size()) return false;
  m_joints[index].limits.jerk_max = jerk;
  return true;
}

bool TrackModel::Within(const KDL::JntArray& v, const KDL::JntArray& lo, const KDL::JntArray& hi,
                        double sign_lo, unsigned& index, double tol) const {
  if (v.rows() != m_joint_num) return false;
  for (unsigned i = 0; i < m_joint_num; ++i) {
    // Phrased as "not inside" so that NaN is rejected.
    if (!(sign_lo * lo(i) + tol < v(i) && v(i) < hi(i) - tol)) {
      index = i;
      return false;
    }
  }
  return true;
}

bool TrackModel::IsJntPosWithinLimits(const KDL::JntArray& q, unsigned& index, double tol) {
  return Within(q, m_lower_limits.q, m_upper_limits.q, 1.0, index, tol);
}
bool TrackModel::IsJntVelWithinLimits(const KDL::JntArray& qd, unsigned& index, double tol) {
  return Within(qd, m_lower_limits.qdot, m_upper_limits.qdot, 1.0, index, tol);
}
bool TrackModel::IsJntAccWithinLimits(const KDL::JntArray& qdd, unsigned& index, double tol) {
  return Within(qdd, m_lower_limits.qdotdot, m_upper_limits.qdotdot, 1.0, index, tol);
}
bool TrackModel::IsJntTrqWithinLimits(const KDL::JntArray& trq, unsigned& index, double tol) {
  // Torque has one symmetric limit, so the same array serves as both bounds and -1 mirrors the
  // lower one: limit 50 with tol 1 accepts -49 < v < 49.
  return Within(trq, m_trq_limits, m_trq_limits, -1.0, index, tol);
}

}  // namespace Model

#endif  // VARNOS_SIX_AXIS
