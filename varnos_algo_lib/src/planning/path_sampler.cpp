// Path sampler: construction, limit box, the steps shared by all sample forms (third
// derivative, dynamic terms, unit bounds, group merge) and the joint-space forms.
#include "planning/path_sampler.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include <kdl/frames_io.hpp>
#include <kdl/rigidbodyinertia.hpp>

namespace Planning {

namespace {

constexpr double kExtAxisInertiaBase = 0.06639423;  // [kg m^2] of the fourth axis itself
constexpr double kExtAxisNoBound = 200.0;           // path velocity bound of a still axis
constexpr double kExtAxisMinRatio = 1e-10;
#ifdef VARNOS_SIX_AXIS
constexpr double kMinLiftGravity = 1e-9;  // [N] smaller: no gravity load on the HN lift
#endif

bool IsRegressionType(int type) {
#ifdef VARNOS_SIX_AXIS
  return type == 1 || type == 2 || type == 9;
#else
  return type == 1 || type == 2;
#endif
}

bool IsNewtonEulerType(int type) {
#ifdef VARNOS_SIX_AXIS
  return type == 10 || type == 11;
#else
  return type == 9 || type == 10 || type == 11 || type == 12;
#endif
}

// Rigid-body inertia of a payload record: centre of mass from the first moments (the flange
// origin for a payload lighter than kPayloadMinMass); the record's inertia values are about
// the flange origin, KDL wants them about the centre of mass.
KDL::RigidBodyInertia PayloadInertia(const Model::LoadInertia& l) {
  const KDL::Vector c = l.mass > PathSamplerNew::kPayloadMinMass
                            ? KDL::Vector(l.mx, l.my, l.mz) / l.mass
                            : KDL::Vector::Zero();
  const double m = l.mass, c2 = KDL::dot(c, c);
  const KDL::RotationalInertia ic(l.ixx - m * (c2 - c.x() * c.x()), l.iyy - m * (c2 - c.y() * c.y()),
                                  l.izz - m * (c2 - c.z() * c.z()), l.ixy + m * c.x() * c.y(),
                                  l.ixz + m * c.x() * c.z(), l.iyz + m * c.y() * c.z());
  return KDL::RigidBodyInertia(m, c, ic);
}

bool SameLoad(const Model::LoadInertia& a, const Model::LoadInertia& b) {
  return a.mass == b.mass && a.mx == b.mx && a.my == b.my && a.mz == b.mz && a.ixx == b.ixx &&
         a.iyy == b.iyy && a.izz == b.izz && a.ixy == b.ixy && a.ixz == b.ixz && a.iyz == b.iyz;
}

}  // namespace

PathSamplerNew::PathSamplerNew(Model::MechGroupModel* group, ConstraintSolverNew* solver,
                               MechGroupCoord* coord)
    : m_group_model(group), m_constraint_solver(solver), m_group_coord(coord) {
  const unsigned n_units = static_cast<unsigned>(group->m_models.size());
  for (unsigned i = 0; i < n_units; ++i) {
    Model::MechUnitModel* m = group->m_models[i];
    const unsigned nj = m->GetJointNum();
    m_near_singular.push_back(false);
    m_unit_joints.emplace_back(nj);
    m_unit_constraints.push_back(PathConstraints());
    m_third_steps.emplace_back();
    const int type = static_cast<int>(m->m_mech_unit_type);
    if (IsRegressionType(type) || IsNewtonEulerType(type)) {
      m_mass_qds.resize(nj);
      m_mass_qdds.resize(nj);
      m_coriolis.resize(nj);
      m_mass_matrix.resize(nj);
    }
    UnitSolvers us;
    us.chain.reset(new KDL::Chain(m->m_chain));
    us.solvers.reset(new Model::MechUnitSolvers(*us.chain, m->GetGravity()));
    us.has_load = true;  // the chain as built carries no payload
    m_unit_solvers.push_back(std::move(us));
  }
  if (n_units == 1) {
    const unsigned nj = group->m_models[0]->GetJointNum();
    m_group_jnt_vel.resize(nj);
    m_jacobians.emplace_back(nj);
  } else if (n_units >= 2) {
    m_group_jnt_vel.resize(group->m_total_joint_num);
    m_jacobians.emplace_back(group->m_total_joint_num);
    m_jacobians.emplace_back(group->m_models[1]->GetJointNum());
  }
  m_order_units.reserve(kMaxOrders);
  ResetSafeRegion();
  m_check_joint_limits = true;
}

PathSamplerNew::~PathSamplerNew() = default;

void PathSamplerNew::SetDynamicsEnable(bool enable) {
  for (Model::MechUnitModel* m : m_group_model->m_models) {
    const int type = static_cast<int>(m->m_mech_unit_type);
    if (type == 1 || type == 2 || type == 9) m->SetDynamicsEnable(enable);
  }
}

void PathSamplerNew::SetLimitBox(double x_min, double x_max, double y_min, double y_max,
                                 double z_min, double z_max) {
  const double v[6] = {x_min, x_max, y_min, y_max, z_min, z_max};
  std::copy(v, v + 6, m_limit_box);
}

void PathSamplerNew::ResetSafeRegion() { std::fill(m_limit_box, m_limit_box + 6, 0.0); }

void PathSamplerNew::XYZLim(unsigned int unit, MgPathPoint& pp) {
  if (unit >= pp.mu_points.size()) return;
  const KDL::Vector& p = pp.mu_points[unit].frame.p;
  for (int axis = 0; axis < 3; ++axis) {
    double& lo = m_limit_box[2 * axis];
    double& hi = m_limit_box[2 * axis + 1];
    if (lo > hi) hi = lo;
    const double d = hi - lo;
    const double x = p(axis);
    bool violated = false;
    if (d < kBoxEps && std::fabs(hi) > kBoxEps) {
      violated = true;  // a zero-width box away from the origin forbids everything
    } else if (d > kBoxEps) {
      violated = !(x <= hi && x >= lo);
    }
    if (violated) pp.error = kOutOfBox;
  }
}

bool PathSamplerNew::IsJogNearSingularity() const {
  return std::find(m_near_singular.begin(), m_near_singular.end(), true) != m_near_singular.end();
}

template <class P>
unsigned PathSamplerNew::OrderUnit(const PathSampleOrder& o, std::vector<P*>& paths,
                                   std::vector<TrackPath*>& tracks, unsigned prev) const {
  if (o.path_kind == 0) {
    if (o.path_index >= 0 && static_cast<size_t>(o.path_index) < paths.size() &&
        paths[o.path_index])
      return static_cast<unsigned>(paths[o.path_index]->GetMechUnitIndex());
    return ~0u;
  }
  if (o.path_kind == 1) {
    if (o.path_index >= 0 && static_cast<size_t>(o.path_index) < tracks.size() &&
        tracks[o.path_index])
      return tracks[o.path_index]->m_mech_unit_index;
    return ~0u;
  }
  return prev;
}
template unsigned PathSamplerNew::OrderUnit<JntPath>(const PathSampleOrder&,
                                                     std::vector<JntPath*>&,
                                                     std::vector<TrackPath*>&, unsigned) const;
template unsigned PathSamplerNew::OrderUnit<Path>(const PathSampleOrder&, std::vector<Path*>&,
                                                  std::vector<TrackPath*>&, unsigned) const;

bool PathSamplerNew::UnitValid(unsigned u, const MgPathPoint& pp) const {
  return u < m_group_model->m_models.size() && u < pp.mu_points.size() &&
         u < m_unit_solvers.size() &&
         pp.mu_points[u].jnt_angle.rows() == m_group_model->m_models[u]->GetJointNum();
}

Model::MechUnitSolvers& PathSamplerNew::Solvers(unsigned u, const Model::LoadInertia& load) {
  UnitSolvers& us = m_unit_solvers[u];
  if (us.has_load && SameLoad(us.load, load)) return *us.solvers;
  // The payload becomes part of the last segment's inertia (expressed in its tip frame,
  // the flange). Rebuilding allocates: it happens only when the payload changes.
  const KDL::Chain& base = Unit(u)->m_chain;
  std::unique_ptr<KDL::Chain> chain(new KDL::Chain);
  const unsigned ns = base.getNrOfSegments();
  for (unsigned i = 0; i < ns; ++i) {
    KDL::Segment seg = base.getSegment(i);
    if (i + 1 == ns && load.mass > 0.0) seg.setInertia(seg.getInertia() + PayloadInertia(load));
    chain->addSegment(seg);
  }
  us.solvers.reset();
  us.chain = std::move(chain);
  us.solvers.reset(new Model::MechUnitSolvers(*us.chain, Unit(u)->GetGravity()));
  us.load = load;
  us.has_load = true;
  return *us.solvers;
}

int PathSamplerNew::DynamicTerms(unsigned u, MgPathPoint& pp) {
  MuPathPoint& mu = pp.mu_points[u];
  Model::MechUnitModel* model = Unit(u);
  const int type = UnitType(u);
  const unsigned n = mu.jnt_angle.rows();
  if (!model->m_dynamics_enabled || !(IsRegressionType(type) || IsNewtonEulerType(type))) {
    mu.is_dynamic = false;
    return 0;
  }
  if (IsRegressionType(type)) {
    Model::LinearInverseDynamicSolver* linear = LinearSolver(u);
    if (!linear) return Fail(pp, kTorque);
    m_coriolis.resize(n);
    if (linear->SolveDynamicConstraints(mu.load, mu.jnt_angle, mu.qds, mu.qdds, m_mass_qds,
                                        m_mass_qdds, m_coriolis, mu.gs, mu.fcs, mu.fvs,
                                        mu.fos) != Model::LinearInverseDynamicSolver::kIdOk)
      return Fail(pp, kTorque);
    const KDL::RigidBodyInertia payload = PayloadInertia(mu.load);
    m_mass_matrix.resize(n);
    Model::MechUnitSolvers& s = Solvers(u, Model::LoadInertia());
    if (s.dyn_param.JntToMass(mu.jnt_angle, payload, m_mass_matrix) != 0) return Fail(pp, kTorque);
#ifdef VARNOS_SIX_AXIS
    // Type 9: the lift carries the offset friction as extra inertia. Skipped without a
    // gravity torque on the lift, where the quotient is not finite or meaningless.
    if (type == 9 && n > 0 && std::fabs(mu.gs(0)) > kMinLiftGravity) {
      const double extra = std::fabs(mu.fos(0) / mu.gs(0));
      if (std::isfinite(extra)) m_mass_matrix(0, 0) += extra;
    }
#endif
    mu.ms.data = m_mass_matrix.data * mu.qds.data;
    mu.cs.data = m_mass_matrix.data * mu.qdds.data + m_coriolis.data;
    mu.is_dynamic = true;
    return 0;
  }
  Model::MechUnitSolvers& s = Solvers(u, mu.load);
  KDL::JntArray zero(n), tau(n);
  const KDL::Wrenches no_wrench(m_unit_solvers[u].chain->getNrOfSegments(), KDL::Wrench::Zero());
  KDL::Wrenches f = no_wrench;
  if (s.id.CartToJnt(mu.jnt_angle, zero, zero, f, mu.gs) < 0) return Fail(pp, kTorque);
  f = no_wrench;
  if (s.id.CartToJnt(mu.jnt_angle, mu.qds, zero, f, tau) < 0) return Fail(pp, kTorque);
  KDL::JntArray c(n);
  KDL::Subtract(tau, mu.gs, c);
  f = no_wrench;
  if (s.id.CartToJnt(mu.jnt_angle, zero, mu.qds, f, tau) < 0) return Fail(pp, kTorque);
  KDL::Subtract(tau, mu.gs, mu.ms);
  f = no_wrench;
  if (s.id.CartToJnt(mu.jnt_angle, zero, mu.qdds, f, tau) < 0) return Fail(pp, kTorque);
  KDL::Subtract(tau, mu.gs, mu.cs);
  KDL::Add(mu.cs, c, mu.cs);
  const std::vector<double>& p = model->GetLinearDynParam();
  mu.fvs.resize(n);
  mu.fcs.resize(n);
  mu.fos.resize(n);
  for (unsigned k = 0; k < n; ++k) {
    const bool have = p.size() >= 10 * (k + 1);
    mu.fvs(k) = have ? mu.qds(k) * p[10 * k + 1] : 0.0;
    mu.fcs(k) = have ? p[10 * k + 2] : 0.0;
    mu.fos(k) = have ? p[10 * k + 3] : 0.0;
  }
  mu.is_dynamic = true;
  return 0;
}

Model::LinearInverseDynamicSolver* PathSamplerNew::LinearSolver(unsigned u) {
  UnitSolvers& us = m_unit_solvers[u];
  const Model::LinearInverseDynamicSolver* source = Unit(u)->GetIdSolverLinear();
  if (!source) return nullptr;
  // A private copy: the model's solver keeps work storage that other threads use too.
  // Copied again only when the model switches solvers (configuration time).
  if (!us.linear || us.linear_source != source) {
    us.linear.reset(new Model::LinearInverseDynamicSolver(*source));
    us.linear_source = source;
  }
  return us.linear.get();
}

// Third derivative by s from the previous sample of the same unit. The difference of the
// second derivatives holds halfway back; where the third derivative grows steeply (a wrist
// turning over at a corner) that lags by a good share of it, and the bounds read from it let
// the joint's jerk pass its band. Where the step before (the last one sampled, ending at
// `last`) is known, the two differences are extrapolated to this sample, and the larger of
// that and the difference is taken: the difference of second derivatives that are not
// smooth across a sample (the knots of a blend) must not swing the other way.
void PathSamplerNew::ThirdDerivative(unsigned u, const MgPathPoint& last, bool first, MgPathPoint& pp) {
  MuPathPoint& mu = pp.mu_points[u];
  ThirdSteps& steps = m_third_steps[u];
  if (first || u >= last.mu_points.size()) {
    for (unsigned i = 0; i < mu.qddds.rows(); ++i) mu.qddds(i) = 0.0;
    steps.Last().valid = steps.Before().valid = false;
    return;
  }
  const KDL::JntArray& prev = last.mu_points[u].qdds;
  const double ds = pp.s - last.s;
  const unsigned n = std::min(prev.rows(), std::min(mu.qdds.rows(), mu.qddds.rows()));
  // A step before ends where this one starts, on the same second derivatives: the last one,
  // or, where the point that ended it is taken again nearer, the one that one went on from.
  auto ends_here = [&](const ThirdStep& s) {
    return s.valid && s.s_to == last.s && s.rate.rows() == n && s.qdds_to.rows() == prev.rows() &&
           s.qdds_to.data == prev.data;
  };
  if (ends_here(steps.Last())) {
    steps.last = 1 - steps.last;
  } else if (!ends_here(steps.Before())) {
    steps.Before().valid = false;
  }
  const ThirdStep& before = steps.Before();
  ThirdStep& step = steps.Last();
  const bool chained = before.valid && ds > 0.0;
  // Beyond this step's middle by half of it, over the distance between the two middles.
  const double w = chained ? ds / (ds + (before.s_to - before.s_from)) : 0.0;
  if (step.rate.rows() != n) step.rate.resize(n);
  for (unsigned i = 0; i < n; ++i) {
    const double r = (mu.qdds(i) - prev(i)) / ds;
    double d = r;
    if (chained) {
      const double e = r + w * (r - before.rate(i));
      if (e * r > 0.0 && std::fabs(e) > std::fabs(r)) d = e;
    }
    mu.qddds(i) = d;
    step.rate(i) = r;
  }
  step.valid = ds > 0.0;
  step.s_from = last.s;
  step.s_to = pp.s;
  step.qdds_to = mu.qdds;
}

int PathSamplerNew::UnitTerms(unsigned u, bool path_order, bool cartesian,
                              const KDL::Twist& tcp_twist, const TrajectoryDescription& desc,
                              const MgPathPoint& last, bool first, MgPathPoint& pp) {
  MuPathPoint& mu = pp.mu_points[u];
  ThirdDerivative(u, last, first, pp);
  if (DynamicTerms(u, pp) != 0) return -1;

  PathConstraints& c = m_unit_constraints[u];
  const std::vector<Model::JointModel>& joints = Unit(u)->GetMechUnitJoints();
  c.sdmax_by_qd = c.sdmax_by_qdd = c.sdmax_by_torque = c.sdmax_by_tcp = c.sdmax_by_jerk = kNoBound;
  m_constraint_solver->SolveJntVelOverStep(joints, mu, first ? 0.0 : pp.s - last.s, m_control_period,
                                            c.sdmax_by_qd);
  if (mu.is_dynamic) {
    const int r = m_constraint_solver->SolveJntTrq(joints, mu, c.sdmax_by_torque);
    if (r != 0) {
#ifdef VARNOS_SIX_AXIS
      if (cartesian) {
        std::cout << "solver joint trq\u3000result = " << r << std::endl;
      } else {
        std::cout << "solver joint trq\u3000result = " << std::endl;
      }
#endif
      return Fail(pp, kTorque);
    }
    if (!(c.sdmax_by_torque > 0.0)) {
#ifdef VARNOS_SIX_AXIS
      if (cartesian) {
        std::cout << "m_path_constraints[mu_index].sdmax_from_trq <=0" << std::endl
                  << "pos.p=" << mu.frame.p << std::endl
                  << "vt=" << mu.vt.vel << ", vn=" << mu.vn.vel << std::endl;
      }
#endif
      return Fail(pp, kTorque);
    }
  } else {
    m_constraint_solver->SolveJntAcc(joints, mu, c.sdmax_by_qdd);
  }
  if (path_order) m_constraint_solver->SolveTcpVel(desc.expected_speed, tcp_twist, c.sdmax_by_tcp);
  if (mu.moving_wobj_index == 0) m_constraint_solver->SolveJntJerk(joints, mu, c.sdmax_by_jerk);
  c.sdmax = std::min(c.sdmax_by_qd, std::min(c.sdmax_by_torque, c.sdmax_by_qdd));
  if (first) {
    c.sdmax_by_jerk = c.sdmax;
  } else {
    c.sdmax = std::min(c.sdmax, c.sdmax_by_jerk);
  }
  // The Cartesian form lets the TCP speed bound the path velocity itself; the joint form
  // only lowers the trajectory's own velocity.
  if (cartesian) c.sdmax = std::min(c.sdmax, c.sdmax_by_tcp);
  if (pp.sd_traj > c.sdmax_by_tcp) pp.sd_traj = c.sdmax_by_tcp;
  return 0;
}

void PathSamplerNew::GroupBounds(const std::vector<unsigned>& units, MgPathPoint& pp) {
  double sdmax = m_unit_constraints[0].sdmax;
  for (unsigned u : units) sdmax = std::min(sdmax, m_unit_constraints[u].sdmax);
  for (unsigned u : units) {
    PathConstraints& c = m_unit_constraints[u];
    const MuPathPoint& mu = pp.mu_points[u];
    c.sdd_min_at_sdmax = m_constraint_solver->GetMinSdd(mu, sdmax);
    // The generator brakes with this bound at every speed: it is the deceleration allowed
    // at rest and at sdmax alike (a kinematic unit's velocity-squared term can take up to two
    // thirds of its band at sdmax, so the bound at rest alone let braking leave the band).
    c.sdd_min_at_rest = std::max(m_constraint_solver->GetMinSdd(mu, 0.0), c.sdd_min_at_sdmax);
    // The plans ahead (braking curves, the acceleration checks) read these bounds in place of
    // the joint jerk form at their states: they hold at rest and at sdmax, braking at the
    // bound above or not, where the terms of the path velocity and acceleration take their
    // share of the joints' jerk.
    c.jerk_max = ConstraintSolverNew::kNoJerk;
    c.jerk_min = -ConstraintSolverNew::kNoJerk;
    for (double sd : {0.0, sdmax}) {
      for (double sdd : {0.0, c.sdd_min_at_rest}) {
        double lo = 0.0, hi = 0.0;
        m_constraint_solver->GetJerkRange(mu, sd, sdd, lo, hi);
        c.jerk_max = std::min(c.jerk_max, hi);
        c.jerk_min = std::max(c.jerk_min, lo);
      }
    }
    c.sdd_min_by_jerk = m_constraint_solver->GetMinSddJerk(mu, sdmax);
  }
  PathConstraints& g = pp.path_constraints;
  const PathConstraints& c0 = m_unit_constraints[0];
  g.sdmax = c0.sdmax;
  g.jerk_max = c0.jerk_max;
  g.sdmax_by_qd = c0.sdmax_by_qd;
  g.sdmax_by_qdd = c0.sdmax_by_qdd;
  g.sdmax_by_torque = c0.sdmax_by_torque;
  g.sdmax_by_tcp = c0.sdmax_by_tcp;
  g.sdmax_by_jerk = c0.sdmax_by_jerk;
  g.sdd_min_at_rest = c0.sdd_min_at_rest;
  g.sdd_min_at_sdmax = c0.sdd_min_at_sdmax;
  g.sdd_min_by_jerk = c0.sdd_min_by_jerk;
  g.jerk_min = c0.jerk_min;
  for (unsigned u : units) {
    const PathConstraints& c = m_unit_constraints[u];
    g.sdmax = std::min(g.sdmax, c.sdmax);
    g.jerk_max = std::min(g.jerk_max, c.jerk_max);
    g.sdmax_by_qd = std::min(g.sdmax_by_qd, c.sdmax_by_qd);
    g.sdmax_by_qdd = std::min(g.sdmax_by_qdd, c.sdmax_by_qdd);
    g.sdmax_by_torque = std::min(g.sdmax_by_torque, c.sdmax_by_torque);
    g.sdmax_by_tcp = std::min(g.sdmax_by_tcp, c.sdmax_by_tcp);
    g.sdmax_by_jerk = std::min(g.sdmax_by_jerk, c.sdmax_by_jerk);
    g.sdd_min_at_rest = std::max(g.sdd_min_at_rest, c.sdd_min_at_rest);
    g.sdd_min_at_sdmax = std::max(g.sdd_min_at_sdmax, c.sdd_min_at_sdmax);
    g.sdd_min_by_jerk = std::max(g.sdd_min_by_jerk, c.sdd_min_by_jerk);
    g.jerk_min = std::max(g.jerk_min, c.jerk_min);
  }
}

int PathSamplerNew::SamplePath(std::vector<JntPath*>& paths, std::vector<TrackPath*>& tracks,
                               const std::vector<PathSampleOrder>& orders,
                               const TrajectoryDescription& desc, const MgPathPoint& last,
                               bool first, MgPathPoint& pp) {
  if (m_group_model->m_models.empty()) return Fail(pp, kSingular);
  // Units of the orders, checked once.
  std::vector<unsigned>& units = m_order_units;
  units.clear();
  unsigned prev = 0;
  for (const PathSampleOrder& o : orders) {
    const unsigned u = OrderUnit(o, paths, tracks, prev);
    if (!UnitValid(u, pp)) return Fail(pp, kSingular);
    units.push_back(u);
    prev = u;
  }
  if (!UnitValid(0, pp)) return Fail(pp, kSingular);

  // 1. Position limits.
  for (unsigned u : units) {
    m_near_singular[u] = false;
    MuPathPoint& mu = pp.mu_points[u];
    unsigned index = 0;
    if (!Unit(u)->IsJntPosWithinLimits(mu.jnt_angle, index, kJointLimitTol) &&
        m_check_joint_limits)
      return Fail(pp, kOverRange);
    mu.is_cartesian = false;
    mu.manipulability = 1.0;
  }

  // 2. Flange kinematics and the TCP twist.
  int first_jnt = -1, first_track = -1;
  for (size_t i = 0; i < orders.size(); ++i) {
    if (orders[i].path_kind == 0 && first_jnt < 0) first_jnt = static_cast<int>(i);
    if (orders[i].path_kind == 1 && first_track < 0) first_track = static_cast<int>(i);
  }
  KDL::Frame flange = KDL::Frame::Identity();
  KDL::Twist flange_twist = KDL::Twist::Zero();
  if (orders.size() <= 1 && first_jnt >= 0) {
    const unsigned d = units[first_jnt];
    MuPathPoint& mu = pp.mu_points[d];
    Model::MechUnitSolvers& s = *m_unit_solvers[d].solvers;
    KDL::Jacobian& jac = m_jacobians[std::min<size_t>(d, m_jacobians.size() - 1)];
    if (jac.columns() != mu.jnt_angle.rows()) jac.resize(mu.jnt_angle.rows());
    if (s.jac.JntToJac(mu.jnt_angle, jac) < 0) return Fail(pp, kSingular);
    for (unsigned r = 0; r < 6; ++r) {
      double v = 0.0;
      for (unsigned k = 0; k < jac.columns() && k < mu.qds.rows(); ++k) v += jac(r, k) * mu.qds(k);
      m_flange_twist[r] = v;
    }
    flange_twist = KDL::Twist(KDL::Vector(m_flange_twist[0], m_flange_twist[1], m_flange_twist[2]),
                              KDL::Vector(m_flange_twist[3], m_flange_twist[4], m_flange_twist[5]));
    mu.vt = flange_twist;
    if (s.fk_pos.JntToCart(mu.jnt_angle, mu.frame) < 0) return Fail(pp, kSingular);
    flange = mu.frame;
    XYZLim(d, pp);
    if (pp.error == kOutOfBox) return -1;
  } else if (orders.size() >= 2 && first_jnt >= 0 && first_track >= 0) {
    const unsigned w = units[first_jnt];
    const unsigned g = units[first_track];
    MuPathPoint& arm = pp.mu_points[w];
    const MuPathPoint& track = pp.mu_points[g];
    const unsigned n = arm.jnt_angle.rows();
    if (m_group_jnt_vel.q.rows() != n + 1) m_group_jnt_vel.resize(n + 1);
    m_group_jnt_vel.q(0) = track.jnt_angle.rows() > 0 ? track.jnt_angle(0) : 0.0;
    m_group_jnt_vel.qdot(0) = track.qds.rows() > 0 ? track.qds(0) : 0.0;
    for (unsigned k = 0; k < n; ++k) {
      m_group_jnt_vel.q(k + 1) = arm.jnt_angle(k);
      m_group_jnt_vel.qdot(k + 1) = arm.qds(k);
    }
    Model::MechUnitSolvers& s = *m_unit_solvers[g].solvers;
    KDL::Jacobian& jac = m_jacobians[std::min<size_t>(g, m_jacobians.size() - 1)];
    if (s.jac.JntToJac(m_group_jnt_vel.q, jac) < 0) return Fail(pp, kSingular);
    for (unsigned r = 0; r < 6; ++r) {
      double v = 0.0;
      for (unsigned k = 0; k < jac.columns(); ++k) v += jac(r, k) * m_group_jnt_vel.qdot(k);
      m_flange_twist[r] = v;
    }
    flange_twist = KDL::Twist(KDL::Vector(m_flange_twist[0], m_flange_twist[1], m_flange_twist[2]),
                              KDL::Vector(m_flange_twist[3], m_flange_twist[4], m_flange_twist[5]));
    arm.vt = flange_twist;
    if (s.fk_pos.JntToCart(m_group_jnt_vel.q, arm.frame) < 0) return Fail(pp, kSingular);
    flange = arm.frame;
  }
  const KDL::Vector o = desc.rob_hold ? desc.tool_frame.p : desc.wobj_frame.p;
  const KDL::Vector r = flange.M * o;
  const KDL::Twist tcp_twist(flange_twist.vel + flange_twist.rot * r, flange_twist.rot);

  // 3. Third derivative, dynamic terms and bounds per unit.
  for (size_t i = 0; i < orders.size(); ++i) {
    if (UnitTerms(units[i], orders[i].path_kind == 0, false, tcp_twist, desc, last, first, pp) != 0)
      return -1;
  }
  // 4.-6. Group bounds.
  GroupBounds(units, pp);
  if (!(pp.path_constraints.sdmax > 0.0)) {
    std::cout << " pp.path_constraints.sdmax < 0, should not happen " << std::endl;
    return Fail(pp, kSingular);
  }
  return 0;
}

#ifndef VARNOS_SIX_AXIS
int PathSamplerNew::SamplePath(std::vector<JntPath*>& paths, std::vector<TrackPath*>& tracks,
                               ExternalAxisPath* ext, const std::vector<PathSampleOrder>& orders,
                               const TrajectoryDescription& desc, const MgPathPoint& last,
                               bool first, MgPathPoint& pp) {
  if (SamplePath(paths, tracks, orders, desc, last, first, pp) != 0) {
    return -1;
  }
  pp.ext_axis_only = false;
  if (!ext || UnitType(0) != 12 || !ext->m_moving || !(ext->m_length >= kMinAxisTravel)) return 0;
  Model::JointModel& joint = Unit(0)->GetExternalJoint();
  const double vmax = ConstraintSolverNew::JointSpeedOverCycle(joint.limits, m_control_period);
  const double amax = joint.limits.acc_max;
  const double jmax = joint.limits.jerk_max;
  PathConstraints& g = pp.path_constraints;
  const double L = ext->m_length;
  const double s0 = ext->m_s_start, s1 = ext->m_s_end;
  auto outside = [&](double x) {
    return !(x > joint.limits.pos_min + kJointLimitTol && x < joint.limits.pos_max - kJointLimitTol);
  };
  if (ext->m_own_travel) {
    const double x = ext->Pos(pp.s);
    if (outside(x) && m_check_joint_limits) return Fail(pp, kOverRange);
    g.sdmax = std::min(g.sdmax, vmax);
    g.sdmax_by_qd = std::min(g.sdmax_by_qd, vmax);
    // Leading, the axis turns by the path length itself: its jerk limit bounds the path's
    // jerk also while the arm moves with it.
    g.jerk_max = std::min(g.jerk_max, jmax);
    g.jerk_min = std::max(g.jerk_min, -jmax);
    const double arm_length = paths.empty() || !paths[0] ? 0.0 : paths[0]->m_path_length;
    if (arm_length <= kMinAxisTravel) {
      g.sdmax = g.sdmax_by_qd = vmax;
      g.sdd_min_at_rest = g.sdd_min_at_sdmax = g.sdd_min_by_jerk = -amax;
      g.jerk_max = jmax;
      g.jerk_min = -jmax;
      pp.ext_axis_only = true;
    }
  } else if (s0 <= pp.s && pp.s <= s1 && s1 > s0) {
    const double x = ext->Pos(L * (pp.s - s0) / (s1 - s0));
    if (outside(x) && m_check_joint_limits) return Fail(pp, kOverRange);
    const double k = L / (s1 - s0);
    const double bound = std::fabs(k) > kExtAxisMinRatio ? vmax / std::fabs(k) : kExtAxisNoBound;
    g.sdmax = std::min(g.sdmax, bound);
    g.sdmax_by_qd = std::min(g.sdmax_by_qd, bound);
    g.sdd_min_at_rest = std::max(g.sdd_min_at_rest, -amax / std::max(k, 1.0));
    g.jerk_max = std::min(g.jerk_max, jmax / k);
    g.jerk_min = std::max(g.jerk_min, -jmax / k);
  }
  pp.ext_axis_length = L;
  pp.ext_axis_start_s = s0;
  pp.ext_axis_end_s = s1;
  pp.ext_axis_inertia = pp.mu_points[0].load.izz + kExtAxisInertiaBase;
  pp.ext_axis_peak_torque = joint.effort.out_peak_torque;
  pp.ext_axis_peak_turn_speed = joint.effort.out_turn_speed;
  pp.ext_axis_peak_slope = std::fabs(joint.effort.peak_slope);
  pp.ext_axis_jerk_max = jmax;
  return 0;
}
#endif

}  // namespace Planning
