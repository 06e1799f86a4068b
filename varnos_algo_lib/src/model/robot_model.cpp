#include "model/robot_model.h"

#include <atomic>
#include <cmath>

#include "model/chain_iksolver_pos_3axis.h"
#include "model/chain_iksolver_pos_6s.h"
#include "model/chain_iksolver_pos_hn.h"
#include "model/chain_iksolver_pos_tq.h"
#include "model/chain_iksolver_pos_ur.h"

namespace Model {

namespace {

constexpr double kElbowOffsetMin = 0.001;       // [m] |L34z| below this: no elbow offset
constexpr double kShoulderEps = 0.0001;         // [m] wrist centre this close to the axis
constexpr double kSingularSixAxis = M_PI / 10000;  // [rad] IsSingular band, type 1
constexpr double kSingularOther = M_PI / 2000;     // [rad] IsSingular band, types 2 and 9
constexpr int kWristSegment = 4;                // end of segment 4: the wrist centre
#ifdef VARNOS_SIX_AXIS
constexpr unsigned kHnLiftSegments = 4;         // segments whose weight the HN lift holds
constexpr double kGravityAcc = 9.81;            // [m/s^2]
#endif

std::atomic<uint64_t> g_next_model_serial{1};

// Per-thread cache of the last few (model, solver set) pairs, so that a thread's own set is
// found without the model's lock. Serials are never reused: a stale entry never matches.
struct SolverCacheEntry {
  uint64_t serial = 0;
  MechUnitSolvers* solvers = nullptr;
};
constexpr int kSolverCacheSize = 4;
thread_local SolverCacheEntry t_solver_cache[kSolverCacheSize];
thread_local int t_solver_cache_next = 0;

bool InOpenBand(double v, double t) { return -t < v && v < t; }

}  // namespace

MechUnitModel::MechUnitModel() : m_serial(g_next_model_serial.fetch_add(1)) {}

MechUnitModel::~MechUnitModel() = default;

void MechUnitModel::InitSolvers(const KDL::Vector& gravity) {
  m_solver_gravity = gravity;
  MechUnitSolvers& own = GetThreadSolvers();
  m_fk_pos_solver = &own.fk_pos;
  m_fk_vel_solver = &own.fk_vel;
  m_fk_acc_solver = &own.fk_acc;
  m_jac_solver = &own.jac;
  m_jac_dot_solver = &own.jac_dot;
}

MechUnitSolvers& MechUnitModel::GetThreadSolvers() {
  for (const SolverCacheEntry& e : t_solver_cache) {
    if (e.serial == m_serial) return *e.solvers;
  }
  MechUnitSolvers* solvers;
  {
    std::lock_guard<std::mutex> lock(m_solver_sets_mutex);
    std::unique_ptr<MechUnitSolvers>& slot = m_solver_sets[std::this_thread::get_id()];
    if (!slot) slot.reset(new MechUnitSolvers(m_chain, m_solver_gravity));
    solvers = slot.get();
  }
  t_solver_cache[t_solver_cache_next] = SolverCacheEntry{m_serial, solvers};
  t_solver_cache_next = (t_solver_cache_next + 1) % kSolverCacheSize;
  return *solvers;
}

void MechUnitModel::SetDynamicsEnable(bool enable) {
  if (!enable) {
    m_dynamics_enabled = false;
  } else if (m_mech_unit_type == MECH_UNIT_SIX_AXIS || m_mech_unit_type == MECH_UNIT_UR) {
    m_dynamics_enabled = true;
  }
}

#ifdef VARNOS_SIX_AXIS
RobotModelNew::RobotModelNew(const RobDimensions& dims, const KDL::Vector& gravity,
                             const std::vector<double>& dh_param,
                             const std::vector<double>& linear_dyn_param,
                             const std::vector<double>& load_coefs, double max_load,
                             const KDL::Chain& chain, const std::vector<JointModel>& joints,
                             const std::vector<double>& coupling_factors, MechUnitType type,
                             bool dynamics_enabled)
#else
RobotModelNew::RobotModelNew(const RobDimensions& dims, const KDL::Vector& gravity,
                             const std::vector<double>& dh_param,
                             const std::vector<double>& linear_dyn_param,
                             const std::vector<double>& load_coefs, double max_load,
                             const KDL::Chain& chain, const std::vector<JointModel>& joints,
                             MechUnitType type, bool dynamics_enabled,
                             const JointModel& external_joint)
#endif
    : m_dimensions(dims),
      m_gravity(gravity),
      m_mech_unit_joints(joints),
      m_dh_param(dh_param),
      m_linear_dyn_param(linear_dyn_param),
      m_load_coefs(load_coefs),
#ifdef VARNOS_SIX_AXIS
      m_max_load(max_load) {
  m_coupling_factors = coupling_factors;
#else
      m_max_load(max_load),
      m_external_joint(external_joint) {
#endif
  m_chain = chain;
  m_mech_unit_type = type;
  m_dynamics_enabled = dynamics_enabled;

  const unsigned n = static_cast<unsigned>(joints.size());
  m_lower_limits.resize(n);
  m_upper_limits.resize(n);
  m_trq_limits.resize(n);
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

  switch (type) {
    case MECH_UNIT_SIX_AXIS:
      m_ik_pos_solver.reset(new ChainIkSolverPos_6s(dims, m_lower_limits.q, m_upper_limits.q));
      break;
    case MECH_UNIT_UR:
      m_ik_pos_solver.reset(new ChainIkSolverPos_UR(dims, m_lower_limits.q, m_upper_limits.q));
      break;
    case MECH_UNIT_HN:
      m_ik_pos_solver.reset(new ChainIkSolverPos_HN(dims, m_lower_limits.q, m_upper_limits.q));
      break;
    case MECH_UNIT_TQ:
      m_ik_pos_solver.reset(new ChainIkSolverPos_TQ(dims, m_lower_limits.q, m_upper_limits.q));
      break;
    case MECH_UNIT_THREE_AXIS:
#ifndef VARNOS_SIX_AXIS
    case MECH_UNIT_FOUR_AXIS:  // the six-axis build has no four-axis robot
#endif
      m_ik_pos_solver.reset(new ChainIkSolverPos_3AXIS(dims, m_lower_limits.q, m_upper_limits.q));
      break;
    default:
      break;
  }
  m_joint_num = m_chain.getNrOfJoints();

  // The building thread's set doubles as the model's public solvers.
  InitSolvers(m_gravity);
  MechUnitSolvers& own = GetThreadSolvers();
  m_ik_vel_solver = &own.ik_vel;
  m_ik_acc_solver = &own.ik_acc;
  m_id_solver = &own.id;
  m_id_solver_no_gravity = &own.id_no_gravity;
  m_dyn_param = &own.dyn_param;
  m_id_solver_linear = MakeLinearSolver(linear_dyn_param);
  m_id_solver_linear_self = MakeLinearSolver(linear_dyn_param);

  if (std::fabs(dims.L34z) < kElbowOffsetMin) {
    m_elbow_angle = 0.0;
#ifndef VARNOS_SIX_AXIS
  } else if (type == MECH_UNIT_THREE_AXIS) {  // the six-axis build uses one rule for all
    m_elbow_angle = -std::atan2(dims.L34x, dims.L34z);
#endif
  } else {
    m_elbow_angle = std::atan2(dims.L34x + dims.L45x, dims.L34z);
  }
}

RobotModelNew::~RobotModelNew() = default;

std::unique_ptr<LinearInverseDynamicSolver> RobotModelNew::MakeLinearSolver(
    const std::vector<double>& params) const {
  std::unique_ptr<LinearInverseDynamicSolver> solver(new LinearInverseDynamicSolver(
      static_cast<unsigned>(m_mech_unit_joints.size()), params, m_dh_param, m_load_coefs,
      m_max_load, m_gravity
#ifdef VARNOS_SIX_AXIS
      , static_cast<int>(m_mech_unit_type)
#endif
      ));
  solver->SetRobotType(static_cast<int>(m_mech_unit_type));
  return solver;
}

LinearInverseDynamicSolver* RobotModelNew::GetIdSolverLinear() {
  LinearInverseDynamicSolver* average = m_id_solver_linear_average.load();
  return m_use_average_dyn_param.load() && average != nullptr ? average
                                                              : m_id_solver_linear.get();
}

void RobotModelNew::SetAverageDynParamEnable(const std::vector<double>& params) {
  std::unique_ptr<LinearInverseDynamicSolver> solver = MakeLinearSolver(params);
  std::lock_guard<std::mutex> lock(m_average_mutex);
  m_id_solver_linear_average.store(solver.get());
  m_average_solvers.push_back(std::move(solver));
  m_use_average_dyn_param.store(true);
}

int RobotModelNew::GetGravityTrq(const KDL::JntArray& q, std::vector<int>& trq,
                                 const LoadInertia& load) {
  const unsigned n = static_cast<unsigned>(m_mech_unit_joints.size());
  if (q.rows() != n || trq.size() != n) return -1;
  KDL::JntArray zero(n), tau(n);
  if (m_id_solver_linear->InverseDynamicsThreadSafe(load, q, zero, zero, tau) != 0) return -1;
#ifdef VARNOS_SIX_AXIS
  if (m_mech_unit_type == MECH_UNIT_HN && n >= kHnLiftSegments) {
    // The lift carries the payload and the first four segments; the three vertical
    // revolute joints bear no gravity.
    double mass = load.mass;
    for (unsigned i = 0; i < kHnLiftSegments && i < m_chain.getNrOfSegments(); ++i)
      mass += m_chain.getSegment(i).getInertia().getMass();
    tau(0) = mass * kGravityAcc;
    for (unsigned i = 1; i < kHnLiftSegments; ++i) tau(i) = 0.0;
  }
#endif
  constexpr double kPerMille = 1000.0;
  for (unsigned i = 0; i < n; ++i) {
    const JointModel& j = m_mech_unit_joints[i];
    double v = tau(i) / j.effort.out_rated_torque * kPerMille * j.effort.direction;
    if (!(std::fabs(v) <= kPerMille)) v = std::isnan(v) ? 0.0 : std::copysign(kPerMille, v);
    trq[i] = static_cast<int>(v);  // truncation towards zero
  }
  return 0;
}

int RobotModelNew::GetFlanInBase(const KDL::JntArray& q, KDL::Frame& flange) {
  if (q.rows() != m_mech_unit_joints.size() || q.rows() != m_joint_num) return -1;
  return GetThreadSolvers().fk_pos.JntToCart(q, flange);
}

bool RobotModelNew::SetJointJerk(unsigned index, double jerk) {
  if (index >= m_mech_unit_joints.size()) return false;
  m_mech_unit_joints[index].limits.jerk_max = jerk;
  return true;
}

bool RobotModelNew::WithinLimits(const KDL::JntArray& v, LimitKind kind, unsigned& index,
                                 double tol) const {
  // A model whose joint models do not match its chain accepts nothing.
  if (v.rows() != m_joint_num || m_mech_unit_joints.size() != m_joint_num) return false;
  for (unsigned i = 0; i < m_joint_num; ++i) {
    double lo = 0.0, hi = 0.0;
    switch (kind) {
      case LimitKind::kPos: lo = m_lower_limits.q(i); hi = m_upper_limits.q(i); break;
      case LimitKind::kVel: lo = m_lower_limits.qdot(i); hi = m_upper_limits.qdot(i); break;
      case LimitKind::kAcc: lo = m_lower_limits.qdotdot(i); hi = m_upper_limits.qdotdot(i); break;
      case LimitKind::kTrq: lo = -m_trq_limits(i); hi = m_trq_limits(i); break;
    }
    // Written as "not inside" so that NaN counts as outside.
    if (!(v(i) > lo + tol && v(i) < hi - tol)) {
      index = i;
      return false;
    }
  }
  return true;
}

bool RobotModelNew::IsJntPosWithinLimits(const KDL::JntArray& q, unsigned& index, double tol) {
  return WithinLimits(q, LimitKind::kPos, index, tol);
}
bool RobotModelNew::IsJntVelWithinLimits(const KDL::JntArray& qd, unsigned& index, double tol) {
  return WithinLimits(qd, LimitKind::kVel, index, tol);
}
bool RobotModelNew::IsJntAccWithinLimits(const KDL::JntArray& qdd, unsigned& index, double tol) {
  return WithinLimits(qdd, LimitKind::kAcc, index, tol);
}
bool RobotModelNew::IsJntTrqWithinLimits(const KDL::JntArray& trq, unsigned& index, double tol) {
  return WithinLimits(trq, LimitKind::kTrq, index, tol);
}

bool RobotModelNew::WristCentreOnAxis(const KDL::JntArray& q) {
  if (m_chain.getNrOfSegments() < static_cast<unsigned>(kWristSegment)) return false;
  KDL::Frame wrist;
  if (GetThreadSolvers().fk_pos.JntToCart(q, wrist, kWristSegment) < 0) return false;
  return std::fabs(wrist.p.x()) < kShoulderEps && std::fabs(wrist.p.y()) < kShoulderEps;
}

bool RobotModelNew::IsNearSingularity(const KDL::JntArray& q, double t) {
  if (q.rows() != m_joint_num) return true;
  switch (m_mech_unit_type) {
    case MECH_UNIT_SIX_AXIS:
      return InOpenBand(q(4), t) || InOpenBand(q(2) + m_elbow_angle, t) || WristCentreOnAxis(q);
    case MECH_UNIT_UR:
      return InOpenBand(q(4), t) || InOpenBand(q(2), t);
    case MECH_UNIT_HN:
      return InOpenBand(q(2), t);
    case MECH_UNIT_TQ:
      return InOpenBand(q(1), t);
    case MECH_UNIT_THREE_AXIS:
      return InOpenBand(q(1) - m_elbow_angle, t);
    default:
      return false;
  }
}

bool RobotModelNew::IsSingular(const KDL::JntArray& q) {
  if (q.rows() != m_joint_num) return true;
  switch (m_mech_unit_type) {
    case MECH_UNIT_SIX_AXIS:
      return InOpenBand(q(4), kSingularSixAxis) || InOpenBand(q(2) + M_PI / 2, kSingularSixAxis) ||
             WristCentreOnAxis(q);
    case MECH_UNIT_UR:
      return InOpenBand(q(4), kSingularOther) || InOpenBand(q(2), kSingularOther);
    case MECH_UNIT_HN:
#ifdef VARNOS_SIX_AXIS
      return InOpenBand(q(2), kSingularOther) || InOpenBand(std::fabs(q(2)) - M_PI, kSingularOther);
    case MECH_UNIT_TQ:
      return InOpenBand(q(1), kSingularOther);
    case MECH_UNIT_THREE_AXIS:
      return InOpenBand(q(1) - m_elbow_angle, kSingularOther);
#else
      return InOpenBand(q(2), kSingularOther);
#endif
    default:
      return false;
  }
}

int RobotModelNew::SpeedMonitorTools(const KDL::JntArray& q, const KDL::JntArray& qdot,
                                     const KDL::Frame& tool, KDL::FrameVel& tcp,
                                     KDL::FrameVel& flange, KDL::FrameVel& elbow) {
  if (q.rows() != m_joint_num || qdot.rows() != m_joint_num) return -1;
  MechUnitSolvers& s = GetThreadSolvers();
  // Copied into the thread's work joints: the call allocates nothing once they have q's size.
  KDL::JntArrayVel& qv = s.qv;
  if (qv.q.rows() != q.rows()) qv.resize(q.rows());
  qv.q.data = q.data;
  qv.qdot.data = qdot.data;
  s.fk_vel.JntToCart(qv, flange);
  const KDL::Frame f = flange.GetFrame();
  const KDL::Twist t = flange.GetTwist();  // (v, w) of the flange origin, base frame
  const KDL::Vector r = f.M * tool.p;
  tcp = KDL::FrameVel(f * tool, KDL::Twist(t.vel + t.rot * r, t.rot));
  if (m_chain.getNrOfSegments() >= 2) {
    s.fk_vel.JntToCart(qv, elbow, 2);
  } else {
    elbow = flange;
  }
  return 0;
}

}  // namespace Model
