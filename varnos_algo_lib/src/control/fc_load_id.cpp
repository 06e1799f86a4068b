/*
 * Identifies the mass and centre of gravity of the tool load, and the sensor bias, from wrench
 * readings in three wrist poses. Init builds the poses and a timetable of alternating moves and
 * dwells in m_phaseEnd; CalibMove, called once per cycle, follows it and sums samples in the
 * dwells. Once that has finished, CalibLoadBias averages the sums, solves for load and bias and
 * cross-checks the result. EmergencyStop takes over from CalibMove to end a move early.
 * SimpleJntMove2 supplies the synchronised joint moves for both.
 */
#include "control/fc_load_id.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "control/ft_sensor.h"
#include "model/robot_model.h"

namespace Control {

namespace {

constexpr double kMinMass = 0.0001;        // [kg] divisor floor of the centre of gravity
constexpr double kStopReached = 0.0001;    // [s] stop move counts as finished
constexpr const char* kPosLogFile = "../fcloadid_log_pos.txt";
constexpr const char* kFtLogFile = "../fcloadid_log_ft_raw.txt";
// Shares of each joint's model limits: calibration moves use at most 30 % of its velocity limit,
// planned with 20 % of its acceleration limit.
constexpr double kMoveVelShare = 0.3;
constexpr double kMoveAccShare = 0.2;
constexpr double kMoveJerk = 1000.0;
constexpr double kMinSpeedRatio = 0.01;

// Whole-file write: a temporary beside the target, renamed over it. Skipped silently when
// the folder cannot be written.
void WriteLog(const char* path, const std::vector<std::vector<double>>& records) {
  std::ostringstream os;
  for (const auto& r : records) {
    for (size_t i = 0; i < r.size() && i < 6; ++i) {
      if (i) os << "\t";
      os << r[i];
    }
    os << "\n";
  }
  const std::string tmp = std::string(path) + ".tmp";
  {
    std::ofstream f(tmp, std::ios::trunc);
    if (!f) return;
    f << os.str();
    f.flush();
    if (!f) {
      f.close();
      std::remove(tmp.c_str());
      return;
    }
  }
  if (std::rename(tmp.c_str(), path) != 0) std::remove(tmp.c_str());
}

std::string Three(const KDL::Vector& v, const char* sep) {
  std::ostringstream os;
  os << v.x() << sep << v.y() << sep << v.z();
  return os.str();
}

}  // namespace

// The limits start at zero, and SetStartEnd refuses every plan until the owner has filled in
// m_vmax.
SimpleJntMove2::SimpleJntMove2(unsigned int n)
    : m_vmax(n, 0.0), m_amax(n, 0.0), m_jmax(n, 0.0), m_jointNum(n),
      m_start(n, 0.0), m_end(n, 0.0), m_scale(n, 0.0) {}

// Plans one profile for the joint that needs longest at its velocity limit and scales the others
// to it, so all start and stop together. Travels of 1.0 at 0.5 rad/s (2 s) and 1.5 at 1.0 rad/s
// (1.5 s) make the first joint lead, with scales 1.0 and 1.5. The second then peaks at no more
// than 0.75 rad/s, within its limit. On false the previous plan stays in force.
bool SimpleJntMove2::SetStartEnd(const std::vector<double>& start, const std::vector<double>& end,
                                 double speed_ratio) {
  if (m_jointNum == 0) return false;
  if (start.size() != m_jointNum || end.size() != m_jointNum) return false;
  bool moves = false;
  for (unsigned j = 0; j < m_jointNum; ++j) moves = moves || std::fabs(start[j] - end[j]) > kMinTravel;
  if (!moves) return false;
  unsigned lead = 0;
  double best = -1.0;
  for (unsigned j = 0; j < m_jointNum; ++j) {
    if (!(m_vmax[j] > 0.0)) continue;  // a joint without a velocity limit cannot lead
    const double t = std::fabs(end[j] - start[j]) / m_vmax[j];
    if (t > best) {
      best = t;
      lead = j;
    }
  }
  if (best < 0.0) return false;
  const double dist = std::fabs(end[lead] - start[lead]);
  if (dist <= kMinTravel) return false;  // joints that move have no velocity limit
  const double v = speed_ratio > 1.0 ? m_vmax[lead] : speed_ratio * m_vmax[lead];
  if (!(v > 0.0)) return false;  // a move that would never arrive: keep the previous plan
  // Worked on as a copy, so a profile that cannot be built leaves the current one usable.
  Planning::VelocityProfile_S profile = m_profile;
  // Only the leading joint's acceleration and jerk limits enter the plan; the other joints' follow
  // from the scaling and are not checked.
  profile.SetLimits(v, m_amax[lead], m_jmax[lead]);
  if (profile.SetProfileByVelocity(0.0, 0.0, dist, 0.0, v, true) != Planning::kProfileOk) return false;
  m_profile = profile;
  m_start = start;
  m_end = end;
  // The scale is signed and relative to the leading joint's distance, so the profile itself runs
  // from 0 to a positive dist.
  for (unsigned j = 0; j < m_jointNum; ++j) m_scale[j] = (end[j] - start[j]) / dist;
  m_duration = m_profile.GetDuration();
  return true;
}

int SimpleJntMove2::GetPos(double t, std::vector<double>& out) {
  if (out.size() < m_jointNum) return -1;
  const double s = m_profile.GetPos(Clamp(t));
  for (unsigned j = 0; j < m_jointNum; ++j) out[j] = m_start[j] + s * m_scale[j];
  return 0;
}

int SimpleJntMove2::GetVel(double t, std::vector<double>& out) {
  if (out.size() < m_jointNum) return -1;
  const double v = m_profile.GetVel(Clamp(t));
  for (unsigned j = 0; j < m_jointNum; ++j) out[j] = v * m_scale[j];
  return 0;
}

int SimpleJntMove2::GetAcc(double t, std::vector<double>& out) {
  if (out.size() < m_jointNum) return -1;
  const double a = m_profile.GetAcc(Clamp(t));
  for (unsigned j = 0; j < m_jointNum; ++j) out[j] = a * m_scale[j];
  return 0;
}

int SimpleJntMove2::GetPosVelAcc(double t, std::vector<double>& pos, std::vector<double>& vel,
                                 std::vector<double>& acc) {
  if (pos.size() != m_jointNum || vel.size() != m_jointNum || acc.size() != m_jointNum) return -1;
  GetPos(t, pos);
  GetVel(t, vel);
  GetAcc(t, acc);
  return 0;
}

// Packs the result by quantity, not by joint: with six joints, positions fill 0 to 5, velocities 6
// to 11 and accelerations 12 to 17.
int SimpleJntMove2::GetPosVelAcc(double t, std::vector<double>& out) {
  if (out.size() < 3 * m_jointNum) return -1;
  const double tc = Clamp(t);
  const double s = m_profile.GetPos(tc), v = m_profile.GetVel(tc), a = m_profile.GetAcc(tc);
  for (unsigned j = 0; j < m_jointNum; ++j) {
    out[j] = m_start[j] + s * m_scale[j];
    out[m_jointNum + j] = v * m_scale[j];
    out[2 * m_jointNum + j] = a * m_scale[j];
  }
  return 0;
}

// The model and sensor pointers are kept, not owned, and must outlive this object. The vectors are
// sized from m_jointNum, so that member has to be declared ahead of them.
FcLoadId::FcLoadId(Model::MechUnitModel* model, FtSensor* sensor, double dt, const KDL::Vector& gravity)
    : m_model(model),
      m_sensor(sensor),
      m_jointNum(model->GetJointNum()),
      m_dt(dt),
      m_gravity(gravity),
      m_startPos(m_jointNum, 0.0), m_pose1(m_jointNum, 0.0), m_pose2(m_jointNum, 0.0),
      m_pose3(m_jointNum, 0.0), m_endPos(m_jointNum, 0.0),
      m_moveVelLimit(m_jointNum, 0.0), m_moveAccLimit(m_jointNum, 0.0), m_moveJerkLimit(m_jointNum, 0.0),
      m_move(m_jointNum),
      m_stopFrom(m_jointNum, 0.0), m_stopTo(m_jointNum, 0.0),
      m_stopMove(m_jointNum) {
  for (auto& w : m_sampleSum) w = KDL::Wrench::Zero();
  for (auto& w : m_rawAverage) w = KDL::Wrench::Zero();
  for (auto& w : m_flangeAverage) w = KDL::Wrench::Zero();
  m_posLog.reserve(kLogReserve);
  m_ftLog.reserve(kLogReserve);
}

// Indices 0 to 2 give the measuring poses; any other index gives the end pose.
const std::vector<double>& FcLoadId::GetPose(int k) const {
  return k == 0 ? m_pose1 : k == 1 ? m_pose2 : k == 2 ? m_pose3 : m_endPos;
}

// Prepares a fresh run. The size and forearm checks come first, so a refusal leaves the earlier
// state untouched.
bool FcLoadId::Init(int type, const std::vector<double>& q, double speed_ratio) {
  if (q.size() != m_jointNum || m_jointNum < 6) return false;
  // The second and third joint angles must cancel within the tolerance; the poses below then make
  // the sum exactly zero.
  if (std::fabs(q[1] + q[2]) > m_forearmTol) {
    std::cout << "机器人小臂偏离水平位置，请调节2/3轴使其水平！！！" << std::endl;
    return false;
  }
  m_startPos = q;
  m_time = 0.0;
  for (double& t : m_phaseEnd) t = 0.0;
  m_stopCalls = 0;
  m_stopDone = false;
  m_stopDuration = m_stopClock = 0.0;
  for (int k = 0; k < kPoseNum; ++k) {
    m_sampleCount[k] = 0;
    m_sampleSum[k] = m_rawAverage[k] = m_flangeAverage[k] = KDL::Wrench::Zero();
  }
  m_done = false;
  // The smallest share the force-control component passes; a non-positive ratio would
  // plan moves that never arrive.
  m_speedRatio = speed_ratio > 0.0 ? speed_ratio : kMinSpeedRatio;
  m_calibType = type;
  const std::vector<Model::JointModel>& joints = m_model->GetMechUnitJoints();
  for (unsigned j = 0; j < m_jointNum && j < joints.size(); ++j) {
    m_moveVelLimit[j] = kMoveVelShare * joints[j].limits.vel_max;
    m_moveAccLimit[j] = kMoveAccShare * joints[j].limits.acc_max;
    m_moveJerkLimit[j] = kMoveJerk;
  }
  for (SimpleJntMove2* m : {&m_move, &m_stopMove}) {
    m->m_vmax = m_moveVelLimit;
    m->m_amax = m_moveAccLimit;
    m->m_jmax = m_moveJerkLimit;
  }
  // Other types plan nothing and keep all phase ends at zero, so CalibMove reports completion on
  // its first call and CalibLoadBias refuses for lack of samples.
  if (type != 1 && type != 2) return true;

  // All poses share the arm position and differ only in the wrist: the first and the end pose have
  // it at zero, the second turns joint index 4 by a quarter turn, the third joint index 5.
  for (std::vector<double>* p : {&m_pose1, &m_pose2, &m_pose3, &m_endPos}) {
    *p = q;
    (*p)[2] = -q[1];
    for (unsigned j = 3; j < m_jointNum; ++j) (*p)[j] = 0.0;
  }
  m_pose2[4] = type == 1 ? kHalfPi : -kHalfPi;
  m_pose3[5] = kHalfPi;

  const double w = m_dwellTime;
  // Even entries end a move, odd ones a dwell. Moves of 2 s and 3 s with a dwell w give 2, 2 + w,
  // 5 + w and so on. A refused move, as when the robot already stands in the pose, takes no time.
  // m_move is only borrowed to get durations here, so each leg is planned again when it starts.
  m_phaseEnd[0] = m_move.SetStartEnd(m_startPos, m_pose1, m_speedRatio) ? m_move.GetDuration() : 0.0;
  m_phaseEnd[1] = m_phaseEnd[0] + w;
  m_phaseEnd[2] = m_phaseEnd[1] + (m_move.SetStartEnd(m_pose1, m_pose2, m_speedRatio) ? m_move.GetDuration() : 0.0);
  m_phaseEnd[3] = m_phaseEnd[2] + w;
  m_phaseEnd[4] = m_phaseEnd[3] + (m_move.SetStartEnd(m_pose2, m_pose3, m_speedRatio) ? m_move.GetDuration() : 0.0);
  m_phaseEnd[5] = m_phaseEnd[4] + w;
  m_phaseEnd[6] = m_phaseEnd[5] + (m_move.SetStartEnd(m_pose3, m_endPos, m_speedRatio) ? m_move.GetDuration() : 0.0);
  return true;
}

// Leg k runs from stop k to stop k + 1, with the start position as stop 0. If the plan is refused,
// m_move keeps the previous leg.
void FcLoadId::PlanMove(int k) {
  const std::vector<double>* from[4] = {&m_startPos, &m_pose1, &m_pose2, &m_pose3};
  const std::vector<double>* to[4] = {&m_pose1, &m_pose2, &m_pose3, &m_endPos};
  m_move.SetStartEnd(*from[k], *to[k], m_speedRatio);
}

// Only the sum and count are stored; CalibLoadBias does the division.
void FcLoadId::SampleData(const KDL::Wrench& w, int slot) {
  if (slot < 0 || slot >= kPoseNum) return;
  m_sampleSum[slot] = m_sampleSum[slot] + w;
  ++m_sampleCount[slot];
}

void FcLoadId::DataLogUpdate(const std::vector<double>& reading, const std::vector<double>& command) {
  if (!m_logOn) return;
  m_posLog.push_back(command);
  m_ftLog.push_back(reading);
}

void FcLoadId::DataLog() {
  WriteLog(kPosLogFile, m_posLog);
  WriteLog(kFtLogFile, m_ftLog);
}

// Advances the clock by one cycle and returns true once the timetable has run out. During a dwell
// and after the end command is not written, so the caller must keep the last target in it.
bool FcLoadId::CalibMove(const std::vector<double>& reading, std::vector<double>& command) {
  if (reading.size() < 6 || command.size() < m_jointNum) return false;
  m_time += m_dt;
  // Logged before command is overwritten, so the reading is paired with the joint values the
  // caller passed in. The first call is not logged.
  if (m_logOn && m_time > m_dt) DataLogUpdate(reading, command);
  const double* T = m_phaseEnd;
  if (m_time <= T[0]) {
    if (m_time <= 2 * m_dt && !m_move.SetStartEnd(m_startPos, m_pose1, m_speedRatio)) {
      for (unsigned j = 0; j < m_jointNum; ++j) command[j] = m_startPos[j];
      return false;
    }
    m_move.GetPos(m_time, command);
    return false;
  }
  for (int k = 0; k < kPoseNum; ++k) {
    const double dwell_start = T[2 * k], dwell_end = T[2 * k + 1];
    if (m_time > dwell_start && m_time <= dwell_end) {
      // Readings early in the dwell are dropped so that vibration from the move does not enter the
      // average. A dwell no longer than the settle time would yield no samples.
      if (m_time - dwell_start > m_settleTime) {
        KDL::Wrench w;
        for (int i = 0; i < 6; ++i) w(i) = reading[i];
        SampleData(w, k);
      }
      m_done = false;
      return false;
    }
    const double move_start = T[2 * k + 1], move_end = T[2 * k + 2];
    if (m_time > move_start && m_time <= move_end) {
      const double tau = m_time - move_start;
      // The first cycle of a leg has a tau of at most one dt, so the window of two cycles catches
      // the start despite rounding. Planning twice is harmless because the end points are the
      // same.
      if (tau <= 2 * m_dt) PlanMove(k + 1);
      m_move.GetPos(tau, command);
      m_done = false;
      return false;
    }
  }
  if (m_logOn) DataLog();
  m_done = true;
  return true;
}

// Works on the averages of the three dwells, all turned into flange axes. The load must not change
// between them, since each pose supplies values the others lack.
bool FcLoadId::CalibLoadBias() {
  // Averages need samples in every pose: refuse before the dwells have produced them.
  for (int k = 0; k < kPoseNum; ++k) {
    if (m_sampleCount[k] <= 0) return false;
  }
  const KDL::Rotation& r = m_sensor->m_sensorInFlange.M;
  KDL::Wrench f[kPoseNum];
  for (int k = 0; k < kPoseNum; ++k) {
    m_rawAverage[k] = m_sampleSum[k] / static_cast<double>(m_sampleCount[k]);
    f[k].force = r * m_rawAverage[k].force;
    f[k].torque = r * m_rawAverage[k].torque;
  }
  // Each offset is read in a pose where the weight does not act on that axis. The weight lies
  // along flange x in the first pose, z in the second and y in the third, so the second gives the
  // x and y forces and the third the z force. A weight along an axis makes no torque about it,
  // which gives the three torque offsets.
  const KDL::Vector force_offset(f[1].force.x(), f[1].force.y(), f[2].force.z());
  const KDL::Vector torque_offset(f[0].torque.x(), f[2].torque.y(), f[1].torque.z());
  // Turned back into sensor axes because the bias is subtracted from raw readings before the
  // resolution is applied.
  m_sensorBias = KDL::Wrench(r.Inverse() * force_offset, r.Inverse() * torque_offset);

  // Calibrated readings with the new bias, as the sensor model would give them once the
  // bias is in place; the sensor's own bias changes only when the check passes.
  double g[18];
  for (int k = 0; k < kPoseNum; ++k) {
    KDL::Wrench c;
    for (int i = 0; i < 6; ++i) c(i) = (m_rawAverage[k](i) - m_sensorBias(i)) * m_sensor->m_resolution[i];
    m_flangeAverage[k] = KDL::Wrench(r * c.force, r * c.torque);
    // Six values per pose, force before torque: g[8] is the z force of the second pose, g[13] the
    // y force of the third.
    for (int i = 0; i < 6; ++i) g[6 * k + i] = m_flangeAverage[k](i);
  }
  const double grav = std::fabs(m_gravity.z());
  if (m_calibType != 1 && m_calibType != 2) {
    std::cout << "Undefined Calibration CASE!!!" << std::endl;
    return false;
  }
  const bool t1 = m_calibType == 1;
  // Averages the weight seen in the three poses, with signs that follow the wrist direction of the
  // type. For type 1, readings of 19.62, 19.62 and -19.62 N at 9.81 give 58.86 / 3 / 9.81 = 2 kg.
  const double mass = t1 ? (g[0] + g[8] - g[13]) / 3 / grav : (g[0] - g[8] - g[13]) / 3 / grav;
  // The floor keeps the divisions below finite when no load is mounted.
  const double mp = mass > kMinMass ? mass : kMinMass;
  KDL::Vector cog;
  // Torque is lever arm times weight, and each coordinate is the mean of two poses. With a weight
  // of 19.62 N and both torques at 1.962 N m, z is 3.924 / 2 / 19.62 = 0.1 m.
  cog.z((g[4] + g[15]) / 2 / mp / grav);
  cog.y(t1 ? (g[9] - g[5]) / 2 / mp / grav : (-g[5] - g[9]) / 2 / mp / grav);
  cog.x(t1 ? (-g[10] - g[17]) / 2 / mp / grav : (g[10] - g[17]) / 2 / mp / grav);
  // The check values come from single poses: mass, x and y from the second, z from the first. They
  // agree with the averages only if the poses are consistent. Weights of 2.2, 1.9 and 1.9 kg
  // average to 2.0 against a check of 1.9, a deviation of 0.1.
  const double check_mass = t1 ? g[8] / grav : -g[8] / grav;
  const KDL::Vector check_cog(t1 ? -g[10] / mp / grav : g[10] / mp / grav,
                              t1 ? g[9] / mp / grav : -g[9] / mp / grav, g[4] / mp / grav);
  // The load is stored before the check below, so after a refusal it holds the rejected result.
  m_load.mass = mass;
  m_load.cog = cog;

  if (m_logOn) {
    std::ostream& o = std::cout;
    const char* dash = "----------------------------------------------------";
    if (t1) {
      o << "--------------------数据打印--------------------" << "\n";
      for (int k = 0; k < kPoseNum; ++k) {
        o << "ft_raw_average[" << k << "].force = " << Three(m_rawAverage[k].force, "; ") << "\n";
        o << "ft_raw_average[" << k << "].torque = " << Three(m_rawAverage[k].torque, "; ") << "\n";
      }
      o << dash << "\n";
      for (int k = 0; k < kPoseNum; ++k) {
        o << "ft_flange_raw[" << k << "].force = " << Three(f[k].force, "; ") << "\n";
        o << "ft_flange_raw[" << k << "].torque = " << Three(f[k].torque, "; ") << "\n";
      }
      o << dash << "\n";
      for (int k = 0; k < kPoseNum; ++k) {
        o << "ft_average[" << k << "].force = " << Three(m_flangeAverage[k].force, "; ") << "\n";
        o << "ft_average[" << k << "].torque = " << Three(m_flangeAverage[k].torque, "; ") << "\n";
      }
      o << dash << "\n";
      o << "mass0 = " << mass << "\n" << "mass1 = " << g[0] / grav << "\n";
      o << "mass2 = " << g[8] / grav << "\n" << "mass3 = " << -g[13] / grav << "\n";
      o << "cogx_y_z_0 = " << Three(cog, ", ") << "\n";
      o << "cogx_y_z_2 = " << Three(check_cog, ", ") << "\n";
      // Each difference takes the same axis in two poses, so a constant bias cancels. The first
      // figure is the sum of the other three, about 6 for a 2 kg load.
      o << "mass_test2_0 = " << ((g[0] - g[6]) + (g[8] - g[2]) - (g[13] - g[7])) / grav << "\n";
      o << "mass_test2_1 = " << (g[0] - g[6]) / grav << "\n";
      o << "mass_test2_2 = " << (g[8] - g[2]) / grav << "\n";
      o << "mass_test2_3 = " << -(g[13] - g[7]) / grav << std::endl;
    } else {
      o << "Fx_0_G = " << g[0] << "\n" << "Tz_0_y = " << g[4] << "\n" << "mass1 = " << mass << "\n";
      o << "cogx_y_z_1 = " << Three(cog, ", ") << "\n" << "mass2 = " << check_mass << "\n";
      o << "cogx_y_z_2 = " << Three(check_cog, ", ") << std::endl;
    }
  }

  const KDL::Vector dc = check_cog - cog;
  if (std::fabs(check_mass - mass) > m_maxMassErr || std::fabs(dc.x()) > m_maxCogErr ||
      std::fabs(dc.y()) > m_maxCogErr || std::fabs(dc.z()) > m_maxCogErr) {
    std::cout << (t1 ? "Calibration Err is too large!!!" : "Calibration Err is tool large!!!") << std::endl;
    return false;
  }
  for (int i = 0; i < 6; ++i) m_sensor->m_bias[i] = m_sensorBias(i);
  return true;
}

// Returns the index of the running leg and the time since its start, or -1 in a dwell or after the
// end, with tau left unchanged.
int FcLoadId::MoveInProgress(double& tau) const {
  const double* T = m_phaseEnd;
  if (m_time < T[0]) {
    tau = m_time;
    return 0;
  }
  for (int k = 1; k <= 3; ++k) {
    if (m_time > T[2 * k - 1] && m_time <= T[2 * k]) {
      tau = m_time - T[2 * k - 1];
      return k;
    }
  }
  return -1;
}

// Called each cycle in place of CalibMove until it returns true. It does not advance m_time, so
// the interrupted leg stays the same from call to call. Outside a move there is nothing to brake:
// the measured position becomes the command and the stop is complete at once.
bool FcLoadId::EmergencyStop(const std::vector<double>& measured, std::vector<double>& command) {
  if (command.size() < m_jointNum) return false;
  double tau = 0.0;
  if (MoveInProgress(tau) >= 0) {
    m_stopDone = StopPlanning(command);
    return m_stopDone;
  }
  for (unsigned j = 0; j < m_jointNum && j < measured.size(); ++j) command[j] = measured[j];
  return true;
}

bool FcLoadId::StopPlanning(std::vector<double>& command) {
  if (command.size() < m_jointNum) return false;
  m_stopClock += m_dt;
  m_stopCalls += 1;
  // The first call fixes the stop: it starts at the planned position of this moment and aims at
  // the point the leg would reach m_stopLookAhead later. m_move must still hold the interrupted
  // leg. Only Init clears the call count, so a new stop needs a new Init.
  if (m_stopCalls == 1) {
    double tau = 0.0;
    MoveInProgress(tau);
    m_move.GetPos(tau, m_stopFrom);
    m_move.GetPos(tau + m_stopLookAhead, m_stopTo);
    if (m_stopMove.SetStartEnd(m_stopFrom, m_stopTo, m_speedRatio)) {
      m_stopDuration = m_stopMove.GetDuration();
      m_stopMove.GetPos(m_stopClock, command);
    } else {  // already at rest where the stop would aim: hold there
      m_stopDuration = 0.0;
      for (unsigned j = 0; j < m_jointNum; ++j) command[j] = m_stopFrom[j];
    }
    // The first call reports unfinished even when holding; the second then finds a duration of 0
    // and returns true.
    return false;
  }
  // Capping the clock makes the last command the exact end point and brings the remaining time
  // below to zero.
  if (m_stopClock > m_stopDuration) m_stopClock = m_stopDuration;
  if (m_stopDuration > 0.0) {
    m_stopMove.GetPos(m_stopClock, command);
  } else {
    for (unsigned j = 0; j < m_jointNum; ++j) command[j] = m_stopFrom[j];
  }
  return std::fabs(m_stopDuration - m_stopClock) < kStopReached;
}

}  // namespace Control
