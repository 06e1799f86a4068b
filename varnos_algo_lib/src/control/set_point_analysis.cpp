/*
 * Converts a path point and the speed and acceleration along the path into joint motion, torque
 * and power, with the limits beside them. Rates come from differences between m_cur and m_prev
 * divided by m_dt, so Update belongs in every cycle exactly once. Both Update overloads work on
 * the same two records and copy the result to the caller; Reset clears that history.
 */
#include "control/set_point_analysis.h"

#include <array>
#include <cmath>

#include "model/robot_model.h"

namespace Control {

namespace {

// Every joint array of the record, in record order.
std::array<KDL::JntArray*, 16> ArraysOf(SetPointInfo& s) {
  // The constructor and SetZero both work through this list; an array added to the record but not
  // here would be neither sized nor zeroed by them.
  return {&s.jnt_pos, &s.jnt_vel, &s.jnt_acc, &s.jnt_jerk, &s.jnt_trq, &s.jnt_trq_rate,
          &s.jnt_power, &s.jnt_power_rate, &s.jnt_vel_limit, &s.jnt_acc_limit, &s.jnt_jerk_limit,
          &s.jnt_trq_limit_cont, &s.jnt_trq_limit_peak, &s.spare_a, &s.jnt_power_limit, &s.spare_b};
}

// Resizes (zeroed) only when the length differs: no allocation in steady state.
void Fit(KDL::JntArray& a, unsigned int n) {
  if (a.rows() != n) {
    a.resize(n);
    KDL::SetToZero(a);
  }
}

// (cur - prev) / dt over the length of prev (and of cur, whichever is shorter).
void Rate(const KDL::JntArray& cur, const KDL::JntArray& prev, double dt, KDL::JntArray& out) {
  Fit(out, cur.rows());
  // Elements past the shorter length are not written; they are zero if Fit has just resized the
  // output.
  const unsigned n = prev.rows() < cur.rows() ? prev.rows() : cur.rows();
  for (unsigned i = 0; i < n; ++i) out(i) = (cur(i) - prev(i)) / dt;
}

}  // namespace

SetPointInfo::SetPointInfo(unsigned int n) {
  for (KDL::JntArray* a : ArraysOf(*this)) a->resize(n);
  SetZero();
}

void SetPointInfo::SetZero() {
  reserved_0 = reserved_1 = 0;
  for (KDL::JntArray* a : ArraysOf(*this)) KDL::SetToZero(*a);
}

SetPointAnalysis::SetPointAnalysis(Model::MechUnitModel* model, double dt)
    : m_model(model), m_dt(dt), m_prev(model->GetJointNum()), m_cur(model->GetJointNum()) {}

SetPointAnalysis::SetPointAnalysis(Model::MechUnitModel* model, unsigned int n, double dt)
    : m_model(model), m_dt(dt), m_prev(n), m_cur(n) {}

void SetPointAnalysis::Reset() {
  // The lengths stay; the next Update measures its rates from zero.
  m_prev.SetZero();
  m_cur.SetZero();
}

int SetPointAnalysis::Update(const Planning::TrajectoryPointAcc& state,
                             const Planning::MuPathPoint& point, const KDL::JntArray& q,
                             SetPointInfo& out) {
  const double sd = state.sd, sdd = state.sdd;
  SetPointInfo& c = m_cur;
  Fit(c.jnt_pos, q.rows());
  c.jnt_pos = q;
  const unsigned nq = point.qds.rows();
  Fit(c.jnt_vel, nq);
  Fit(c.jnt_acc, nq);
  for (unsigned i = 0; i < nq; ++i) {
    c.jnt_vel(i) = point.qds(i) * sd;
    // Chain rule over the path parameter: qds 2, qdds 1, sd 0.5 and sdd 0.1 give a velocity of 1.0
    // and an acceleration of 0.25 + 0.2 = 0.45.
    c.jnt_acc(i) = point.qdds(i) * sd * sd + point.qds(i) * sdd;
  }
  Rate(c.jnt_acc, m_prev.jnt_acc, m_dt, c.jnt_jerk);

  const std::vector<Model::JointModel>& joints = m_model->GetMechUnitJoints();
  const unsigned nj = c.jnt_pos.rows();
  for (KDL::JntArray* a : {&c.jnt_vel_limit, &c.jnt_acc_limit, &c.jnt_jerk_limit,
                           &c.jnt_trq_limit_cont, &c.jnt_trq_limit_peak, &c.jnt_power_limit}) {
    Fit(*a, nj);
  }
  for (unsigned i = 0; i < nj && i < joints.size(); ++i) {
    const Model::JointModel& j = joints[i];
    const Model::JointEffort& e = j.effort;
    // A joint without a planned velocity gets the limits for standstill.
    const double v = i < c.jnt_vel.rows() ? std::fabs(c.jnt_vel(i)) : 0.0;
    c.jnt_vel_limit(i) = j.limits.vel_max;
    c.jnt_acc_limit(i) = j.limits.acc_max;
    c.jnt_jerk_limit(i) = j.limits.jerk_max;
    // Two straight lines meeting around rated speed. With stall torque 100, rated torque 80, rated
    // speed 2 and slopes 10 and 20, speed 1 allows 90 and speed 3 allows 60.
    c.jnt_trq_limit_cont(i) = v > e.out_rated_speed ? e.out_rated_torque - (v - e.out_rated_speed) * e.cont_slope_high
                                                    : e.out_stall_torque - v * e.cont_slope_low;
    // Flat up to the turn speed, then falling: peak 200, turn speed 2.5 and slope 40 leave 180 at
    // speed 3.
    c.jnt_trq_limit_peak(i) = v > e.out_turn_speed ? e.out_peak_torque - (v - e.out_turn_speed) * e.peak_slope
                                                   : e.out_peak_torque;
    c.jnt_power_limit(i) = e.out_rated_torque * e.out_rated_speed;
  }

  const unsigned nt = point.fos.rows();
  Fit(c.jnt_trq, nt);
  for (unsigned i = 0; i < nt; ++i) {
    // The length of fos sets the joint count here, so the other coefficient arrays must be at
    // least as long.
    c.jnt_trq(i) = point.ms(i) * sdd + point.cs(i) * sd * sd + point.gs(i) + point.fvs(i) * sd + point.fos(i);
  }
  for (unsigned i = 0; i < point.ms.rows() && i < nt; ++i) {
    const double f = point.fvs(i);
    // The sign of the viscous coefficient sets the direction of Coulomb friction: 0.4 adds fcs,
    // -0.4 subtracts it, and values within the band add nothing.
    const double sign = f > kFrictionSignBand ? 1.0 : (f < -kFrictionSignBand ? -1.0 : 0.0);
    c.jnt_trq(i) += point.fcs(i) * sign;
  }
  Rate(c.jnt_trq, m_prev.jnt_trq, m_dt, c.jnt_trq_rate);
  Fit(c.jnt_power, c.jnt_vel.rows());
  for (unsigned i = 0; i < c.jnt_vel.rows(); ++i) {
    // Signed: negative power means the torque opposes the motion. Joints without a torque count as
    // 0.
    c.jnt_power(i) = c.jnt_vel(i) * (i < c.jnt_trq.rows() ? c.jnt_trq(i) : 0.0);
  }
  Rate(c.jnt_power, m_prev.jnt_power, m_dt, c.jnt_power_rate);
  // Has to come after the last Rate call, which still needs the previous cycle's values.
  m_prev = c;
  out = c;
  return 0;
}

#ifndef VARNOS_SIX_AXIS
int SetPointAnalysis::Update(const Planning::TrajectoryPointAcc& /*state*/,
                             const Planning::MuPathPoint& /*point*/, const KDL::JntArray& q,
                             double ext, SetPointInfo& out) {
  SetPointInfo& c = m_cur;
  const unsigned k = q.rows();
  Fit(c.jnt_pos, k + 1);
  for (unsigned i = 0; i < k; ++i) c.jnt_pos(i) = q(i);
  c.jnt_pos(k) = ext;
  // The path point is not used here, so velocity comes from positions: 0.500 to 0.502 in 0.004 s
  // gives 0.5.
  Rate(c.jnt_pos, m_prev.jnt_pos, m_dt, c.jnt_vel);
  const Model::JointModel& e = m_model->GetExternalJoint();
  for (KDL::JntArray* a : {&c.jnt_vel_limit, &c.jnt_acc_limit, &c.jnt_jerk_limit}) {
    // Grows only: Fit zeroes what it resizes, so calling it on a longer array would wipe the joint
    // limits already there.
    if (a->rows() < k + 1) Fit(*a, k + 1);
  }
  c.jnt_vel_limit(k) = e.limits.vel_max;
  c.jnt_acc_limit(k) = e.limits.acc_max;
  c.jnt_jerk_limit(k) = e.limits.jerk_max;
  m_prev = c;
  out = c;
  return 0;
}
#endif

}  // namespace Control
