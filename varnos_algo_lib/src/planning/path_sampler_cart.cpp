// Path sampler: the Cartesian forms. Inverse kinematics from the previous sample's joints,
// joint path mappings through the Jacobian, singularity tests, then the shared steps.
#include <algorithm>
#include <cmath>
#include <iostream>

#include <Eigen/Dense>

#include "planning/path_sampler.h"

namespace Planning {

namespace {

// Rows of the Jacobian that the reduced arms control, and their joint count.
constexpr int kRowsXyzRz[4] = {0, 1, 2, 5};  // types 9, 10: x, y, z, rotation about z
constexpr int kRowsXzRy[3] = {0, 2, 4};      // types 11, 12: x, z, rotation about y

// Uses the row order of a KDL Jacobian: rows 0 to 2 are linear, rows 3 to 5 angular, so row 5
// reads rot(2), the rotation about z.
double TwistAt(const KDL::Twist& t, int row) { return row < 3 ? t.vel(row) : t.rot(row - 3); }

// x = A^-1 b on the selected rows and the first n columns; false when A is singular.
template <int N>
bool SolveReduced(const KDL::Jacobian& jac, const int (&rows)[N], const KDL::Twist& rhs,
                  KDL::JntArray& x) {
  // Columns past N are ignored, and entries of x past N keep their old value.
  if (jac.columns() < static_cast<unsigned>(N) || x.rows() < static_cast<unsigned>(N)) return false;
  Eigen::Matrix<double, N, N> a;
  Eigen::Matrix<double, N, 1> b;
  for (int i = 0; i < N; ++i) {
    for (int k = 0; k < N; ++k) a(i, k) = jac(rows[i], k);
    b(i) = TwistAt(rhs, rows[i]);
  }
  // Full pivoting reveals the rank, so isInvertible() also turns down a matrix that is singular
  // only to within rounding.
  Eigen::FullPivLU<Eigen::Matrix<double, N, N>> lu(a);
  if (!lu.isInvertible()) return false;
  const Eigen::Matrix<double, N, 1> sol = lu.solve(b);
  for (int i = 0; i < N; ++i) x(i) = sol(i);
  return true;
}

using Matrix6 = Eigen::Matrix<double, 6, 6>;
// Up to 6 x 6 without touching the heap.
using SmallMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, 6, 6>;

// x = A^-1 b by LU decomposition with partial pivoting; false when A is singular.
bool SolveGeneral(const Matrix6& a, const KDL::Twist& rhs, KDL::JntArray& x) {
  if (x.rows() != 6) return false;
  Eigen::Matrix<double, 6, 1> b;
  for (int i = 0; i < 6; ++i) b(i) = TwistAt(rhs, i);
  Eigen::PartialPivLU<Matrix6> lu(a);
  // Partial pivoting does not reveal the rank, so only a zero or NaN determinant is refused here;
  // the negated comparison is what catches NaN. A nearly singular matrix still passes and is left
  // to the manipulability test of the caller.
  if (!(std::fabs(lu.determinant()) > 0.0)) return false;
  const Eigen::Matrix<double, 6, 1> sol = lu.solve(b);
  for (int i = 0; i < 6; ++i) x(i) = sol(i);
  return true;
}

}  // namespace

// Works in passes over all orders because later steps read what earlier ones left in members: step
// 1 fills m_unit_joints, step 2 builds the combined joint vector from it, step 3 derives qds and
// qdds. Within steps 1 and 3 a track order has to come before the arm it carries, since the arm's
// base lookup and combined Jacobian use the track's results of this sample. On failure it returns
// -1 with pp.error set, and pp may be partly filled.
int PathSamplerNew::SamplePath(std::vector<Path*>& paths, std::vector<TrackPath*>& tracks,
                               const std::vector<PathSampleOrder>& orders,
                               const TrajectoryDescription& desc, const MgPathPoint& last,
                               bool first, MgPathPoint& pp) {
  if (m_group_model->m_models.empty() || !UnitValid(0, pp)) return Fail(pp, kSingular);
  // Kept as a member so that clear() retains its storage between samples. It runs parallel to
  // orders: units[i] is the unit of orders[i].
  std::vector<unsigned>& units = m_order_units;
  units.clear();
  unsigned prev = 0;
  for (const PathSampleOrder& o : orders) {
    const unsigned u = OrderUnit(o, paths, tracks, prev);
    if (!UnitValid(u, pp)) return Fail(pp, kSingular);
    if (o.path_kind == 0 && (u >= last.mu_points.size() ||
                             last.mu_points[u].jnt_angle.rows() != pp.mu_points[u].jnt_angle.rows()))
      return Fail(pp, kSingular);  // no seed for the inverse kinematics
    units.push_back(u);
    prev = u;
  }

  // 1. Joint positions.
  for (size_t i = 0; i < orders.size(); ++i) {
    const PathSampleOrder& o = orders[i];
    const unsigned u = units[i];
    MuPathPoint& mu = pp.mu_points[u];
    // Cleared before the tests that can return early, so a flag from an earlier sample does not
    // linger for this unit.
    m_near_singular[u] = false;
    if (o.path_kind == 1) {
      mu.jnt_angle(0) = tracks[o.path_index]->Pos(pp.s);
      m_unit_joints[u] = mu.jnt_angle;
      unsigned index = 0;
      if (!Unit(u)->IsJntPosWithinLimits(m_unit_joints[u], index, kJointLimitTol) &&
          m_check_joint_limits)
        return Fail(pp, kOverRange);
    } else if (o.path_kind == 0) {
      KDL::Frame base = KDL::Frame::Identity();
      if (m_group_coord->GetMechUnitBaseInWorld(u, m_unit_joints, base) != 0)
        return Fail(pp, kSingular);
      // Brings the flange from the world into the unit's own base for the inverse kinematics. With
      // an unrotated base at x = 1.0 and a flange at x = 1.5, the target is x = 0.5.
      const KDL::Frame target = base.Inverse() * mu.frame;
      // The box test reports through pp.error rather than a return value, hence the check after
      // it.
      XYZLim(u, pp);
      if (pp.error == kOutOfBox) return -1;
      Model::ChainIkSolverPosAnalytical* ik = Unit(u)->m_ik_pos_solver.get();
      if (!ik) return Fail(pp, kSingular);
      const int r = ik->CartToJnt(last.mu_points[u].jnt_angle, target, mu.jnt_angle);
      if (r == -2) {
        // With the limit check switched off, the sample goes on with the joints in mu.jnt_angle
        // although the solver reported them beyond the limits.
        if (m_check_joint_limits) return Fail(pp, kOverRange);
      } else if (r == -1) {
        return Fail(pp, kSingular);
      }
#ifdef VARNOS_SIX_AXIS
      else if (r == -10 && UnitType(u) == 9) {
        return Fail(pp, kTiltedTool);
      }
#endif
      // Published for the later base lookups, the combined chain and the Jacobians, which read
      // m_unit_joints and not pp.
      m_unit_joints[u] = mu.jnt_angle;
      mu.is_cartesian = true;
    }
  }

  // 2. Combined chain of a track and the arm it carries.
  int first_path = -1, first_track = -1;
  for (size_t i = 0; i < orders.size(); ++i) {
    if (orders[i].path_kind == 0 && first_path < 0) first_path = static_cast<int>(i);
    if (orders[i].path_kind == 1 && first_track < 0) first_track = static_cast<int>(i);
  }
  const bool combined = orders.size() >= 2 && first_path >= 0 && first_track >= 0;
  if (combined) {
    const KDL::JntArray& arm = m_unit_joints[units[first_path]];
    // Slot 0 holds the track and slots 1 to n the arm, so a six-joint arm gives 7 entries.
    // Resizing only on a change of size avoids allocating per sample.
    if (m_group_jnt_vel.q.rows() != arm.rows() + 1) m_group_jnt_vel.resize(arm.rows() + 1);
    m_group_jnt_vel.q(0) = m_unit_joints[units[first_track]](0);
    for (unsigned k = 0; k < arm.rows(); ++k) m_group_jnt_vel.q(k + 1) = arm(k);
  }

  // 3. Joint path derivatives and singularity tests.
  for (size_t i = 0; i < orders.size(); ++i) {
    const PathSampleOrder& o = orders[i];
    const unsigned u = units[i];
    MuPathPoint& mu = pp.mu_points[u];
    if (o.path_kind == 1) {
      Model::MechUnitSolvers& s = *m_unit_solvers[u].solvers;
      KDL::Jacobian& jac = m_jacobians[std::min<size_t>(u, m_jacobians.size() - 1)];
      if (jac.columns() != m_group_jnt_vel.q.rows()) jac.resize(m_group_jnt_vel.q.rows());
      // Evaluated at the combined joint vector; the carried arm reads this Jacobian further down
      // through its father index.
      if (s.jac.JntToJac(m_group_jnt_vel.q, jac) < 0) return Fail(pp, kSingular);
      const double v = tracks[first_track >= 0 ? orders[first_track].path_index : 0]->Vel(pp.s);
      mu.qds(0) = v;
      // The arm's Jacobian derivative term needs the track speed in slot 0, so it must be set
      // before the arm's order is handled.
      m_group_jnt_vel.qdot(0) = v;
      mu.qdds(0) = 0.0;
      continue;
    }
    if (o.path_kind != 0) continue;
    Model::MechUnitSolvers& s = *m_unit_solvers[u].solvers;
    const unsigned n = mu.jnt_angle.rows();
    KDL::Jacobian& jac = m_jacobians[std::min<size_t>(u, m_jacobians.size() - 1)];
    if (jac.columns() != n) jac.resize(n);
    if (s.jac.JntToJac(m_unit_joints[u], jac) < 0) return Fail(pp, kSingular);
    KDL::Twist jdot_qdot = KDL::Twist::Zero();
    if (!combined) {
      const int type = UnitType(u);
      bool ok = true;
      // From vt = J * qds follows vn = J * qdds + Jdot * qds, so qdds solves J * qdds = vn - Jdot
      // * qds. The lambda reads mu.qds and may therefore run only after the first solve. In one
      // dimension, with J = 3, vn = 5 and Jdot * qds = 2, qdds is 1.
      auto jac_dot = [&]() {
        m_group_jnt_vel.q = mu.jnt_angle;
        m_group_jnt_vel.qdot = mu.qds;
        s.jac_dot.JntToJacDot(m_group_jnt_vel, jdot_qdot);
      };
      if (type == 9 || type == 10) {
        ok = SolveReduced(jac, kRowsXyzRz, mu.vt, mu.qds);
        if (ok) {
          jac_dot();
          ok = SolveReduced(jac, kRowsXyzRz, mu.vn - jdot_qdot, mu.qdds);
        }
#ifdef VARNOS_SIX_AXIS
      } else if (type == 11) {
#else
      } else if (type == 11 || type == 12) {
#endif
        ok = SolveReduced(jac, kRowsXzRy, mu.vt, mu.qds);
        if (ok) {
          jac_dot();
          ok = SolveReduced(jac, kRowsXzRy, mu.vn - jdot_qdot, mu.qdds);
        }
      } else {
        for (int r = 0; r < 6; ++r) m_flange_twist[r] = TwistAt(mu.vt, r);
        // The fixed-size copy below needs exactly six columns; any other count ends as singular
        // without touching the data.
        ok = jac.columns() == 6;
        Matrix6 j6 = Matrix6::Zero();
        if (ok) j6 = jac.data.leftCols<6>();
        ok = ok && SolveGeneral(j6, mu.vt, mu.qds);
        if (ok) {
          jac_dot();
          const KDL::Twist rhs = mu.vn - jdot_qdot;
          for (int r = 0; r < 6; ++r) m_flange_twist[r] = TwistAt(rhs, r);
          ok = SolveGeneral(j6, rhs, mu.qdds);
        }
      }
      if (!ok) return Fail(pp, kSingular);
    } else {
      // Carried by a track: the combined chain's Jacobian without the track column.
      const unsigned f = m_group_coord->GetFatherIndexOfMechUnit(u);
      if (f >= m_jacobians.size() || f >= m_unit_solvers.size()) return Fail(pp, kSingular);
      const KDL::Jacobian& comb = m_jacobians[f];
      if (comb.columns() < 7 || n != 6) return Fail(pp, kSingular);
      // Skips column 0, the track, and keeps columns 1 to 6 for the arm, which is why at least 7
      // columns are required above.
      const Matrix6 k = comb.data.block<6, 6>(0, 1);
      KDL::Twist vt = mu.vt;
      // The track contributes along x only, and the arm has to supply the rest: at a flange
      // derivative of 1.0 and a track derivative of 0.4, the arm makes 0.6.
      vt.vel(0) -= tracks[orders[first_track].path_index]->Vel(pp.s);
      for (int r = 0; r < 6; ++r) m_flange_twist[r] = TwistAt(vt, r);
      if (!SolveGeneral(k, vt, mu.qds)) return Fail(pp, kSingular);
      // The arm's slots must be filled before JntToJacDot, which takes positions and velocities of
      // the whole chain.
      for (unsigned j = 0; j < 6; ++j) m_group_jnt_vel.qdot(j + 1) = mu.qds(j);
      m_unit_solvers[f].solvers->jac_dot.JntToJacDot(m_group_jnt_vel, jdot_qdot);
      if (!SolveGeneral(k, mu.vn - jdot_qdot, mu.qdds)) return Fail(pp, kSingular);
    }
    // Singularity tests.
    const KDL::Jacobian& ju = m_jacobians[std::min<size_t>(u, m_jacobians.size() - 1)];
    if (ju.columns() == 0) {
      mu.manipulability = 1.0;
    } else {
      // For a square Jacobian this equals |det J|, and it stays defined for the reduced arms with
      // fewer columns than rows. The fixed storage limits it to 6 columns. A carried arm is judged
      // by its own Jacobian, not the combined one.
      SmallMatrix jtj(ju.columns(), ju.columns());
      jtj.noalias() = ju.data.transpose() * ju.data;
      mu.manipulability = std::sqrt(std::fabs(jtj.determinant()));
    }
    if (mu.manipulability < kMinManipulability) return Fail(pp, kSingular);
#ifdef VARNOS_SIX_AXIS
    constexpr int kNearSingularError = kSingular;
#else
    constexpr int kNearSingularError = kOverRange;
#endif
    // Line number -1 takes the wider jog band and records the rejection for
    // IsJogNearSingularity(); positive numbers take the program band and leave the flag false.
    // Zero and other negative numbers skip this test and rely on manipulability alone.
    if (desc.line_number == -1) {
      if (Unit(u)->IsNearSingularity(mu.jnt_angle, kJogSingularBand)) {
        m_near_singular[u] = true;
        return Fail(pp, kNearSingularError);
      }
    } else if (desc.line_number > 0) {
      if (Unit(u)->IsNearSingularity(mu.jnt_angle, kProgramSingularBand))
        return Fail(pp, kNearSingularError);
    }
  }

  // 4. Third derivative, dynamic terms and bounds; the TCP bound for path orders.
  for (size_t i = 0; i < orders.size(); ++i) {
    const unsigned u = units[i];
    const MuPathPoint& mu = pp.mu_points[u];
    KDL::Twist tcp = KDL::Twist::Zero();
    const bool path_order = orders[i].path_kind == 0;
    if (path_order) {
      KDL::Frame base = KDL::Frame::Identity();
      m_group_coord->GetMechUnitBaseInWorld(u, m_unit_joints, base);
      const KDL::Vector o = desc.rob_hold ? desc.tool_frame.p : desc.wobj_frame.p;
      const KDL::Vector w = base.M * mu.vt.rot;
      // Moves the reference point from the flange origin by the offset o: KDL's product of two
      // vectors is the cross product. A rotation of 2 about z with an offset of 0.1 along x adds
      // 0.2 along y.
      tcp = KDL::Twist(base.M * mu.vt.vel + w * (mu.frame.M * o), w);
    }
    if (UnitTerms(u, path_order, true, tcp, desc, last, first, pp) != 0) return -1;
  }
  // 5. Group bounds.
  GroupBounds(units, pp);
  // Written as a negation so that a NaN bound is refused as well.
  if (!(pp.path_constraints.sdmax > 0.0)) return Fail(pp, kSingular);
  return 0;
}

#ifndef VARNOS_SIX_AXIS
// The arm is sampled first, so after a failure there the ext_axis fields of pp are left as they
// were. The same holds when unit 0 is not of type 12.
int PathSamplerNew::SamplePath(std::vector<Path*>& paths, std::vector<TrackPath*>& tracks,
                               ExternalAxisPath* ext, const std::vector<PathSampleOrder>& orders,
                               const TrajectoryDescription& desc, const MgPathPoint& last,
                               bool first, MgPathPoint& pp) {
  if (SamplePath(paths, tracks, orders, desc, last, first, pp) != 0) return -1;
  if (UnitType(0) != 12) return 0;
  Model::JointModel& joint = Unit(0)->GetExternalJoint();
  double L = 0.0, s0 = 0.0, s1 = 0.0;
  if (ext) {
    L = ext->m_length;
    s0 = ext->m_s_start;
    s1 = ext->m_s_end;
    // Maps s linearly from [s0, s1] to a length on the axis path: with L = 0.3, s0 = 0.2, s1 = 0.6
    // and s = 0.3 the position is taken at 0.075. Requiring s1 > s0 prevents a division by zero;
    // outside the window no position is tested.
    if (s0 <= pp.s && pp.s <= s1 && s1 > s0) {
      const double x = ext->Pos(L * (pp.s - s0) / (s1 - s0));
      const bool outside = !(x > joint.limits.pos_min + kJointLimitTol &&
                             x < joint.limits.pos_max - kJointLimitTol);
      if (outside && m_check_joint_limits) return Fail(pp, kOverRange);
    }
  }
  // Without an axis path these three stay zero, while the inertia and drive limits below are still
  // filled in.
  pp.ext_axis_length = L;
  pp.ext_axis_start_s = s0;
  pp.ext_axis_end_s = s1;
  pp.ext_axis_inertia = pp.mu_points[0].load.izz + 0.06639423;
  pp.ext_axis_peak_torque = joint.effort.out_peak_torque;
  pp.ext_axis_peak_turn_speed = joint.effort.out_turn_speed;
  pp.ext_axis_peak_slope = std::fabs(joint.effort.peak_slope);
  pp.ext_axis_jerk_max = joint.limits.jerk_max;
  pp.ext_axis_only = false;
  return 0;
}
#endif

}  // namespace Planning
