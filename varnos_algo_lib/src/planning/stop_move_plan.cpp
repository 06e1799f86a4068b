#include "planning/stop_move_plan.h"

#include <algorithm>
#include <cmath>

namespace Planning {

namespace {
constexpr double kAccPerVel = 10.0;   // acceleration limit = 10 x velocity limit [1/s]
constexpr double kJerkPerAcc = 12.0;  // jerk limit = 12 x acceleration limit [1/s]
// A planned piece may pass the larger of the joint's start speed and its limit by this
// share (rounding), no more.
constexpr double kSpeedCapTol = 1e-9;
}  // namespace

StopMovePlan::StopMovePlan(const std::vector<Model::JointModel>& joints, double dt)
    : m_decel(joints.size()),
      m_accel(joints.size()),
      m_fallback_part(joints.size()),
      m_fallback(joints.size(), false),
      m_joints(joints),
      m_n(static_cast<unsigned>(joints.size())),
      m_dt(dt),
      m_q0(joints.size()),
      m_qd0(joints.size()),
      m_qdd0(joints.size()) {
  for (const Model::JointModel& j : joints) {
    const double V = j.limits.vel_max;
    m_vel_limits.push_back(V);
    m_acc_limits.push_back(kAccPerVel * V);
    m_jerk_limits.push_back(kJerkPerAcc * kAccPerVel * V);
  }
}

void StopMovePlan::SetLines(otgc::LineLog* lines) {
  for (ProfileSDecel& ramp : m_decel) ramp.SetLines(lines);
  for (ProfileSAccel& ramp : m_accel) ramp.SetLines(lines);
}

void StopMovePlan::Init(const KDL::JntArray& q, const KDL::JntArray& qd,
                        const KDL::JntArray& qdd) {
  m_q0 = q;
  m_qd0 = qd;
  m_qdd0 = qdd;
  for (unsigned i = 0; i < m_n; ++i) {
    const double v = qd(i), a = qdd(i), A = m_acc_limits[i];
    double& J = m_jerk_limits[i];
    // Still accelerating, the joint gains a^2 / (2 J) of speed while the acceleration is
    // taken out: never past its limit.
    const double room = m_vel_limits[i] - std::fabs(v);
    if (a * v > 0.0 && room > 0.0 && a * a / (2.0 * room) > J) J = a * a / (2.0 * room);
    bool ok;
    if (v > 0.0) {
      if (v > m_vel_threshold && a * a / (2.0 * v) > J) J = a * a / (2.0 * v);
      ok = m_decel[i].Plan(q(i), v, a, -A, -J, J, 0.0, 0.0);
    } else {
      if (v < -m_vel_threshold && a * a / (2.0 * std::fabs(v)) > J) J = a * a / (2.0 * std::fabs(v));
      ok = m_accel[i].Plan(q(i), v, a, A, J, -J, 0.0, 0.0);
    }
    // A stop that cannot be planned (an acceleration beyond the joint's limit, or no limit
    // at all), or whose piece would not bring the joint to rest within its speed, is never
    // sampled: the joint brakes at constant deceleration instead.
    m_fallback[i] = false;
    if (ok) ok = PieceStopsWithin(i, std::max(std::fabs(v), m_vel_limits[i]));
    m_fallback[i] = !ok;
    if (!ok) {
      const double d = A > 0.0 ? A : std::fabs(v) / m_dt;
      const double T = d > 0.0 ? std::fabs(v) / d : 0.0;
      m_fallback_part[i].SetAcc(q(i), v, v > 0.0 ? -d : d, T);
    }
  }
}

bool StopMovePlan::PieceStopsWithin(unsigned i, double v_cap) const {
  const bool decel = m_qd0(i) > 0.0;
  // The piece's phase 1 and 3 boundaries, the end and, where the phase-1 jerk takes the
  // starting acceleration out, the speed's peak: its speed is largest at one of them.
  const double t1 = decel ? m_decel[i].tj2a : m_accel[i].tj2a;
  const double t3 = decel ? m_decel[i].tj2b : m_accel[i].tj2b;
  const double td = decel ? m_decel[i].td : m_accel[i].td;
  const double j1 = decel ? m_decel[i].jmin : m_accel[i].jmin;
  const double peak = j1 != 0.0 ? -m_qdd0(i) / j1 : 0.0;
  if (!std::isfinite(td)) return false;
  const double cap = v_cap * (1.0 + kSpeedCapTol);
  for (double t : {peak > 0.0 && peak < t1 ? peak : 0.0, t1, td - t3, td}) {
    DecelPInfo info;
    Sample(i, t, info);
    if (!(std::fabs(info.velocity) <= cap)) return false;
    if (t == td && !(std::fabs(info.velocity) < m_vel_threshold)) return false;
  }
  return true;
}

void StopMovePlan::Sample(unsigned i, double t, DecelPInfo& info) const {
  if (m_fallback[i])
    m_fallback_part[i].GetState(t, info.position, info.velocity, info.acceleration, info.jerk);
  else if (m_qd0(i) > 0.0)
    m_decel[i].GetState(t, info.position, info.velocity, info.acceleration, info.jerk);
  else
    m_accel[i].GetState(t, info.position, info.velocity, info.acceleration, info.jerk);
}

int StopMovePlan::DecelBySProfile(int i, DecelPInfo& info) const {
  Sample(static_cast<unsigned>(i), m_time, info);
  return 0;
}

bool StopMovePlan::GetState(const KDL::JntArray& q, const KDL::JntArray& qd,
                            const KDL::JntArray& qdd, KDL::JntArray& q_out,
                            KDL::JntArray& qd_out, KDL::JntArray& qdd_out) {
  if (m_n == 0) {
    m_time = 0.0;
    return true;
  }
  const double before = m_time;
  m_time += m_dt;
  if (before > -m_dt && before < m_dt) Init(q, qd, qdd);
  bool stopped = true;
  for (unsigned i = 0; i < m_n; ++i) {
    DecelPInfo info{q(i), qd(i), qdd(i), 0.0};
    if (std::fabs(qd(i)) >= m_vel_threshold) DecelBySProfile(static_cast<int>(i), info);
    q_out(i) = info.position;
    qd_out(i) = info.velocity;
    qdd_out(i) = info.acceleration;
    if (std::fabs(info.velocity) >= m_vel_threshold) stopped = false;
  }
  if (stopped) m_time = 0.0;
  return stopped;
}

}  // namespace Planning
