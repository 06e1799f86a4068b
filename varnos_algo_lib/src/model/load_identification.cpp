/*
 * Turns planned jerk-limited profiles into position commands for one joint at a time and sums the
 * measured torques that belong to them, as the building blocks of a payload identification run.
 * The step clock m_t, advanced by the sequencing class, selects the segment of the running sweep.
 * Profiles must be planned first, then the constant-speed window and the segment times are read
 * from them; the motion, summing and stop methods depend on both. The position command and the
 * sums are shared members that are cleared between steps.
 */
#include "model/load_identification.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace Model {
namespace {

constexpr size_t kLogReserve = 60000;  // rows
constexpr int kWindowSamples = 4;      // the window edge is the fifth sample past the threshold

// Rows go to a temporary file that takes the final name after the writes succeed, so a failed
// write leaves an earlier log as it was. Values have the stream's default six significant digits:
// 0.3490658 is stored as 0.349066.
bool WriteRows(const char* path, const std::vector<std::vector<double>>& rows) {
  const std::string tmp = std::string(path) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return false;
    for (const std::vector<double>& row : rows) {
      for (size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out << '\t';
        out << row[i];
      }
      out << std::endl;
    }
    if (!out) {
      out.close();
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

LoadIdentification::LoadIdentification() : m_stop(new Planning::ProfileTStop) {
  for (auto* log : {&m_pos_log_with, &m_trq_log_with, &m_pos_log_without, &m_trq_log_without})
    if (log->capacity() < kLogReserve) log->reserve(kLogReserve);
}

// Joints count from 1; a joint outside the configured vectors yields 0. A sample of 250 with a
// rated torque of 40 and direction -1 gives -10 N*m.
double LoadIdentification::Torque(int joint, double sample) const {
  const size_t j = static_cast<size_t>(joint - 1);
  if (joint < 1 || j >= m_rated_torques.size() || j >= m_directions.size()) return 0.0;
  return sample / 1000.0 * m_rated_torques[j] * m_directions[j];
}

// k must be 0 to 2. Sweep A belongs in slot 0, where GetTimeOfConstSpeed reads its limits; slot 2
// is reused and shows the profile planned last.
void LoadIdentification::Plan(Planning::VelocityProfile_S& p, int k, double travel, double vel,
                              double acc, double jerk) {
  m_start_pos[k] = 0.0;
  m_start_vel[k] = 0.0;
  m_end_pos[k] = travel;
  m_end_vel[k] = 0.0;
  m_vel_limit[k] = vel;
  m_acc_limit[k] = acc;
  m_jerk_limit[k] = jerk;
  p.SetLimits(vel, acc, jerk);
  p.SetProfileByVelocity(0.0, 0.0, travel, 0.0, vel, true);
}

// The offsets join each segment to the end of the one before. With A at 20 degrees and B at 10,
// the joint goes 0, -10, +10, -10, 0.
void LoadIdentification::SegmentTimes() {
  auto travel = [](Planning::VelocityProfile_S& p) { return p.GetPos(p.GetDuration()); };
  Planning::VelocityProfile_S& a = m_prof_gravity;
  Planning::VelocityProfile_S& b = m_prof_gravity_half;
  Planning::VelocityProfile_S& c = m_prof_inertia;
  Planning::VelocityProfile_S& d = m_prof_inertia_half;
  m_t1 = b.GetDuration();
  m_p1 = -travel(b);
  m_t2 = m_t1 + a.GetDuration();
  m_p2 = m_p1 + travel(a);
  m_t3 = m_t2 + a.GetDuration();
  m_p3 = m_p2 - travel(a);
  m_t4 = m_t3 + b.GetDuration();
  m_ti1 = d.GetDuration();
  m_pi1 = -travel(d);
  m_ti2 = m_ti1 + c.GetDuration();
  m_pi2 = m_pi1 + travel(c);
  m_ti3 = m_ti2 + d.GetDuration();
  m_trot = m_prof_rotate.GetDuration();
}

void LoadIdentification::ResetStop() {
  m_stop_calls = 0;
  m_stop_clock = 0.0;
  m_stop_duration = 0.0;
  m_stop->ClearPlanned();
}

// Outside the segment times the command keeps its last value, so the joint holds its position.
int LoadIdentification::JointMoveForGravityID(double x) {
  const double t = m_t;
  if (t > 0 && t <= m_t1)
    m_pos_cmd = x - m_prof_gravity_half.GetPos(t);
  else if (t > m_t1 && t <= m_t2)
    m_pos_cmd = x + m_p1 + m_prof_gravity.GetPos(t - m_t1);
  else if (t > m_t2 && t <= m_t3)
    m_pos_cmd = x + m_p2 - m_prof_gravity.GetPos(t - m_t2);
  else if (t > m_t3 && t <= m_t4)
    m_pos_cmd = x + m_p3 + m_prof_gravity_half.GetPos(t - m_t3);
  return 0;
}

int LoadIdentification::JointMoveForInertialID(double x) {
  const double t = m_t;
  if (t > 0 && t <= m_ti1)
    m_pos_cmd = x - m_prof_inertia_half.GetPos(t);
  else if (t > m_ti1 && t <= m_ti2)
    m_pos_cmd = x + (m_prof_inertia.GetPos(t - m_ti1) + m_pi1);
  else if (t > m_ti2 && t <= m_ti3)
    m_pos_cmd = x + (m_pi2 - m_prof_inertia_half.GetPos(t - m_ti2));
  return 0;
}

int LoadIdentification::JointRotate90(bool positive, double x) {
  if (m_t > 0 && m_t <= m_trot)
    m_pos_cmd = positive ? x + m_prof_rotate.GetPos(m_t) : x - m_prof_rotate.GetPos(m_t);
  return 0;
}

// Finds the part of sweep A at nearly full speed, where little torque goes into acceleration. The
// threshold allows for one cycle of acceleration: 0.1293 rad/s, 1.293 rad/s^2 and a 1 ms cycle
// give about 0.1280. Once found, nonzero m_ts and m_te are kept by later calls.
void LoadIdentification::GetTimeOfConstSpeed() {
  Planning::VelocityProfile_S& a = m_prof_gravity;
  const double h = m_vel_limit[0] - m_dt * m_acc_limit[0];
  int k1 = 0, k2 = 0;
  double tau = 0.0;
  // A zero cycle time would never advance tau, and the loop would not end.
  if (!(m_dt > 0.0)) return;
  while (a.GetDuration() >= tau) {
    tau += m_dt;
    if (a.GetVel(tau) >= h && m_ts == 0.0 && ++k1 > kWindowSamples) m_ts = tau;
    if (tau >= a.GetDuration() / 2 && a.GetVel(tau) <= h && m_te == 0.0 && ++k2 > kWindowSamples)
      m_te = tau;
  }
  m_tcs = m_te - m_ts;
}

void LoadIdentification::GetPosCommandForSingleJoint(unsigned joint, double position,
                                                     std::vector<double>& positions) const {
  for (unsigned i = 0; i < m_joint_num && i < positions.size(); ++i)
    positions[i] = i + 1 == joint ? position : 0.0;
}

void LoadIdentification::ClearMotionState() {
  m_gravity_sum = m_inertia_sum = m_acc_square_sum = 0.0;
  m_t = 0.0;
  m_pos_cmd = 0.0;
}

// The two full sweeps cross the same angles in opposite directions, so friction that changes sign
// with the direction largely cancels in the average.
void LoadIdentification::SumGravityTrq(int joint, double sample) {
  const double t = m_t;
  if ((t >= m_t1 + m_ts && t <= m_t1 + m_te) || (t >= m_t2 + m_ts && t <= m_t2 + m_te))
    m_gravity_sum += Torque(joint, sample);
}

// Collects the sums of a least-squares fit, inertia = sum(a * torque) / sum(a * a). Sweep C starts
// and ends at rest, so its accelerations sum to about zero and a constant torque hardly affects
// the result.
void LoadIdentification::SumInertialTrqAcc(int joint, double sample) {
  if (m_t >= m_ti1 && m_t <= m_ti2) {
    const double a = m_prof_inertia.GetAcc(m_t - m_ti1);
    m_inertia_sum += a * Torque(joint, sample);
    m_acc_square_sum += a * a;
  }
}

bool LoadIdentification::GetLoadDynParams(LoadInertia& load) const {
  if (!m_identified) return false;
  load = m_load;
  return true;
}

// Kind 1 is the gravity motion here and other values the inertia motion, unlike the numbering in
// SolveStopParam. Positions are relative to the start angle; past the last segment the outputs are
// not written.
void LoadIdentification::GetJntMoveState(unsigned kind, double t, double& pos, double& vel,
                                         double& acc) {
  auto from = [&](Planning::VelocityProfile_S& p, double tt, double offset, double sign) {
    pos = offset + sign * p.GetPos(tt);
    vel = sign * p.GetVel(tt);
    acc = sign * p.GetAcc(tt);
  };
  if (kind == 1) {
    if (t <= m_t1) from(m_prof_gravity_half, t, 0.0, -1.0);
    else if (t <= m_t2) from(m_prof_gravity, t - m_t1, m_p1, 1.0);
    else if (t <= m_t3) from(m_prof_gravity, t - m_t2, m_p2, -1.0);
    else if (t <= m_t4) from(m_prof_gravity_half, t - m_t3, m_p3, 1.0);
  } else {
    if (t <= m_ti1) from(m_prof_inertia_half, t, 0.0, -1.0);
    else if (t <= m_ti2) from(m_prof_inertia, t - m_ti1, m_pi1, 1.0);
    else if (t <= m_ti3) from(m_prof_inertia_half, t - m_ti2, m_pi2, -1.0);
  }
}

// Kind 0 is gravity, 1 inertia, 2 rotation. Callers pass v as 0, because it is set only inside a
// segment.
int LoadIdentification::SolveStopParam(int kind, double& v, double& p, bool positive) {
  const double t = m_t;
  switch (kind) {
    case 0:
      if (t > 0 && t <= m_t1) v = -m_prof_gravity_half.GetVel(t);
      else if (t > m_t1 && t <= m_t2) v = m_prof_gravity.GetVel(t - m_t1);
      else if (t > m_t2 && t <= m_t3) v = -m_prof_gravity.GetVel(t - m_t2);
      else if (t > m_t3 && t <= m_t4) v = m_prof_gravity_half.GetVel(t - m_t3);
      break;
    case 1:
      if (t > 0 && t <= m_ti1) v = -m_prof_inertia_half.GetVel(t);
      else if (t > m_ti1 && t <= m_ti2) v = m_prof_inertia.GetVel(t - m_ti1);
      else if (t > m_ti2 && t <= m_ti3) v = -m_prof_inertia_half.GetVel(t - m_ti2);
      break;
    case 2:
      if (t > 0 && t <= m_trot) v = positive ? m_prof_rotate.GetVel(t) : -m_prof_rotate.GetVel(t);
      break;
    default:
      return kind;
  }
  // The stop target lies as far ahead as the present speed covers in m_stop_dist_time: 0.1293
  // rad/s for 0.05 s adds about 0.0065 rad.
  p = v * m_stop_dist_time + m_pos_cmd;
  return kind;
}

// A call appends one row to both the position and the torque log of the current run, or to
// neither.
void LoadIdentification::DataLogUpdate(const std::vector<double>& positions,
                                       const std::vector<double>& torques) {
  if (!m_logging || positions.size() < m_joint_num || torques.size() < m_joint_num) return;
  std::vector<double> pos(positions.begin(), positions.begin() + m_joint_num), trq(m_joint_num);
  for (unsigned j = 0; j < m_joint_num; ++j) trq[j] = Torque(static_cast<int>(j + 1), torques[j]);
  (m_with_load ? m_pos_log_with : m_pos_log_without).push_back(std::move(pos));
  (m_with_load ? m_trq_log_with : m_trq_log_without).push_back(std::move(trq));
}

bool LoadIdentification::DataLog() {
  bool ok = true;
  struct File { const char* path; std::vector<std::vector<double>>* rows; };
  // The paths are relative, so the files land in the parent of the process's working directory.
  const File files[] = {{"../log_pos_withload.txt", &m_pos_log_with},
                        {"../log_trq_withload.txt", &m_trq_log_with},
                        {"../log_pos_withoutload.txt", &m_pos_log_without},
                        {"../log_trq_withoutload.txt", &m_trq_log_without}};
  for (const File& f : files) {
    if (WriteRows(f.path, *f.rows))
      f.rows->clear();
    else
      ok = false;  // the rows stay for another try
  }
  return ok;
}

}  // namespace Model
