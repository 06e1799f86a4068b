/*
 * Thins a stream of joint samples into recorded points and turns them into a replay path that
 * carries one speed level. Each sample passes through InsertNewRecPP, which stores it only when
 * CheckPPUseful finds enough movement since the last stored point and adds that movement to the
 * travel sums. GenerateReplayPath then closes the path with the latest sample and has
 * GetAverageVel derive the level from the sums and the time stamps. The methods share the counts,
 * the sums and the scratch arrays without a lock, so callers must keep them from overlapping.
 */
#include "channel/drag_teach/replay_path_calculator.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <glog/logging.h>
#include <rtt/os/TimeService.hpp>

#include "model/robot_model.h"

namespace {

constexpr int64_t kNsPerSecond = 1000000000;

// Upper bounds (inclusive) of the joint speed ratio per level, and the level above the last.
constexpr double kJntBounds[] = {0.01, 0.03, 0.05, 0.08, 0.1, 0.15, 0.3, 0.4, 0.5, 0.6, 0.8, 1.0};
// Runs parallel to kJntBounds, so both arrays must keep the same length. Some levels, such as 2
// and 4, are never chosen from the joint ratio.
constexpr int kJntLevels[] = {0, 1, 3, 6, 8, 9, 10, 12, 13, 14, 15, 16};
constexpr int kJntLevelAbove = 17;
// Upper bounds [m/s] of the flange speed per level (level = index), and the level above.
constexpr double kTcpBounds[] = {0.005, 0.01, 0.025, 0.03, 0.04, 0.05, 0.06, 0.08, 0.1, 0.15,
                                 0.2,   0.3,  0.4,   0.5,  0.6,  0.8,  1.0,  1.5,  2.0};
constexpr int kTcpLevelAbove = 16;

}  // namespace

// The model may be null: recording still works, but no flange travel is summed and the joint level
// stays 0.
ReplayPathCalculator::ReplayPathCalculator(RecPathSetting setting, Model::MechUnitModel* model, double period)
    : m_model(model), m_period(period), m_clock([] { return RTT::os::TimeService::Instance()->getNSecs(); }) {
  // Sized once here, because later code writes these arrays element by element up to kJointNum.
  for (KDL::JntArray* a : {&m_cur_q, &m_cur_qd, &m_last_rec_q, &m_step}) {
    a->resize(kJointNum);
    KDL::SetToZero(*a);
  }
  if (m_model != nullptr) {
    m_model_q.resize(m_model->GetJointNum());
    KDL::SetToZero(m_model_q);
  }
  setting.resolution = std::min(kMaxResolution, std::max(kMinResolution, setting.resolution));
  if (!std::isfinite(setting.resolution)) setting.resolution = kMinResolution;
  ResetRecPathSetting(setting);
}

bool ReplayPathCalculator::ValidSetting(double resolution, int capacity) {
  return std::isfinite(resolution) && resolution > 0.0 && capacity >= 1 && capacity <= kMaxCapacity;
}

// Resets only the counts and keeps the buffers. The travel sums restart with the first sample
// inserted afterwards.
void ReplayPathCalculator::RecInit() {
  m_rec_count = 0;
  m_replay_count = 0;
}

void ReplayPathCalculator::ResetRecPathSetting(RecPathSetting setting) {
  m_resolution = setting.resolution;
  m_aux = setting.aux;
  if (setting.max_points > kMaxCapacity) {
    LOG(ERROR) << "drag teaching: a capacity of " << setting.max_points << " points held to " << kMaxCapacity;
    setting.max_points = kMaxCapacity;
  }
  // A capacity of zero or less becomes 0, and InsertNewRecPP then reports full on the first
  // sample.
  m_max_points = setting.max_points > 0 ? static_cast<unsigned>(setting.max_points) : 0;
  // The memory of the recording before goes back first, so that the two are never held at once.
  std::vector<RecPPInfo>().swap(m_rec_points);
  std::vector<ReplayPathInfo>().swap(m_replay_points);
  RecPPInfo blank;
  blank.positions.assign(kJointNum, 0.0);
  blank.velocities.assign(kJointNum, 0.0);
  // Every slot gets its full-size vectors now, so that Store only overwrites numbers and allocates
  // nothing while recording.
  m_rec_points.assign(m_max_points, blank);
  m_rec_count = 0;
  m_replay_count = 0;
  m_joint_travel = 0.0;
  m_tcp_travel = 0.0;
}

// Joints the model has beyond those in q are set to zero. On false the frame must not be used.
bool ReplayPathCalculator::Flange(const KDL::JntArray& q, KDL::Frame& frame) {
  if (m_model == nullptr) return false;
  for (unsigned i = 0; i < m_model_q.rows(); ++i) m_model_q(i) = i < q.rows() ? q(i) : 0.0;
  return m_model->GetFlanInBase(m_model_q, frame) == 0;
}

void ReplayPathCalculator::Store(unsigned slot, int64_t time, const KDL::JntArray& q, const KDL::JntArray& qd) {
  if (slot >= m_rec_points.size()) return;
  RecPPInfo& p = m_rec_points[slot];
  p.index = slot;
  p.time = time;
  for (int i = 0; i < kJointNum; ++i) {
    p.positions[i] = q(i);
    p.velocities[i] = qd(i);
  }
  // The next distance is measured from this stored point, not from the previous sample, so slow
  // motion adds up until it reaches the resolution.
  m_last_rec_q = q;
}

int ReplayPathCalculator::InsertNewRecPP(KDL::JntArray& q, KDL::JntArray& qd, double& buffer_left) {
  if (q.rows() != static_cast<unsigned>(kJointNum) || qd.rows() != static_cast<unsigned>(kJointNum)) return kTaken;
  if (m_rec_count >= m_max_points) {  // also a capacity of 0: no place for any sample
    buffer_left = 0.0;
    return kFull;
  }
  // Kept even when the sample is then rejected, since GenerateReplayPath may need it as the end
  // point.
  m_cur_q = q;
  m_cur_qd = qd;
  m_sample_time = m_clock();
  if (m_rec_count == 0) {
    m_joint_travel = 0.0;
    m_tcp_travel = 0.0;
    Store(0, m_sample_time, q, qd);
    Flange(q, m_last_frame);
    m_rec_count = 1;
  } else if (CheckPPUseful(q)) {
    Store(m_rec_count, m_sample_time, q, qd);
    ++m_rec_count;
  }
  // The free share of the buffer: 2500 points of 10000 leave 0.75.
  buffer_left = 1.0 - static_cast<double>(m_rec_count) / static_cast<double>(m_max_points);
  return kTaken;
}

// Judges a sample by the joint that moved furthest. With a resolution of 0.06, steps of 0.02,
// -0.07 and 0.03 are accepted and add 0.07 to the joint travel; a rejected sample changes neither
// sum.
bool ReplayPathCalculator::CheckPPUseful(KDL::JntArray& q) {
  int joint = 0;
  double largest = -1.0;
  for (int i = 0; i < kJointNum; ++i) {
    m_step(i) = q(i) - m_last_rec_q(i);
    if (std::fabs(m_step(i)) > largest) {  // equal steps: the lower joint stays
      largest = std::fabs(m_step(i));
      joint = i;
    }
  }
  if (std::fabs(m_step(joint)) < m_resolution) return false;
  m_joint_travel += std::fabs(m_step(joint));
  // If the kinematics fail, the last frame stays, so the next success adds the straight distance
  // from that older position.
  if (Flange(q, m_cur_frame)) {
    m_tcp_travel += (m_cur_frame.p - m_last_frame.p).Norm();
    m_last_frame = m_cur_frame;
  }
  return true;
}

// Exact comparison works here because an unmoved end point is a copy of the very sample it is
// compared with.
bool ReplayPathCalculator::CheckVecJntArrayEqual(std::vector<double>& v, KDL::JntArray& q) {
  if (v.size() < static_cast<size_t>(kJointNum) || q.rows() < static_cast<unsigned>(kJointNum)) return false;
  for (int i = 0; i < kJointNum; ++i) {
    if (v[i] != q(i)) return false;
  }
  return true;
}

// Copies as many values as both sides hold, at most kJointNum; the remaining elements of q keep
// their values.
void ReplayPathCalculator::VectorToJntArray(std::vector<double>& v, KDL::JntArray& q) {
  const size_t n = std::min<size_t>({static_cast<size_t>(kJointNum), v.size(), q.rows()});
  for (size_t i = 0; i < n; ++i) q(static_cast<unsigned>(i)) = v[i];
}

int ReplayPathCalculator::GenerateReplayPath(unsigned& count, RLV& level) {
  if (m_rec_count == 0) {
    count = 0;
    level = 0;
    return kNothingRecorded;
  }
  // The path ends where the arm was last sampled, unless the recording filled up.
  if (m_rec_count < m_max_points && !CheckVecJntArrayEqual(m_rec_points[m_rec_count - 1].positions, m_cur_q)) {
    // Bypasses the resolution test and leaves the travel sums alone. A second call finds the
    // points equal and appends nothing more.
    Store(m_rec_count, m_sample_time, m_cur_q, m_cur_qd);
    ++m_rec_count;
  }
  m_replay_count = 0;
  level = GetAverageVel();
  m_replay_points.assign(m_rec_count, ReplayPathInfo());
  for (unsigned i = 0; i < m_rec_count; ++i) {
    ReplayPathInfo& r = m_replay_points[i];
    r.index = i;
    r.positions = m_rec_points[i].positions;
    r.aux = m_aux;
    // No recorded stretch leads to the first point, so it has its own fixed level.
    r.speed_level = i == 0 ? kFirstPointLevel : level;
    ++m_replay_count;
  }
  count = m_replay_count;
  return kGenerated;
}

// Rates the joint travel against the mean velocity limit and the flange travel in m/s, and the
// higher level wins. For example, 6 rad in 10 s with a mean limit of 3 rad/s gives 0.2, level 10;
// 0.9 m gives 0.09 m/s, level 8; the result is 10, subject to kMaxLevel.
int ReplayPathCalculator::GetAverageVel() {
  const unsigned n = m_rec_count;
  if (n == 0) return 0;
  // Five points are timed from the second to the fourth; three or fewer from first to last.
  const int64_t span = n > 3 ? m_rec_points[n - 2].time - m_rec_points[1].time : m_rec_points[n - 1].time -
                                                                                     m_rec_points[0].time;
  double duration = static_cast<double>(span / kNsPerSecond);  // whole seconds, truncated
  if (duration == 0.0) duration = m_period;

  int joint_level = 0;
  if (m_model != nullptr) {
    const std::vector<Model::JointModel>& joints = m_model->GetMechUnitJoints();
    const size_t k = std::min<size_t>(kSpeedJoints, joints.size());
    double sum = 0.0;
    for (size_t i = 0; i < k; ++i) sum += joints[i].limits.vel_max;
    // A model of fewer joints averages those it has; without any there is no joint level.
    if (k > 0 && sum > 0.0) joint_level = GetJntRLV(m_joint_travel / duration / (sum / static_cast<double>(k)));
  }
  const int tcp_level = GetTcpRLV(m_tcp_travel / duration);
  return std::min(std::max(joint_level, tcp_level), kMaxLevel);
}

// Takes the first bound that is not exceeded, so the table must stay ascending.
int ReplayPathCalculator::GetJntRLV(double ratio) {
  for (size_t i = 0; i < sizeof(kJntBounds) / sizeof(kJntBounds[0]); ++i) {
    if (ratio <= kJntBounds[i]) return kJntLevels[i];
  }
  return kJntLevelAbove;
}

int ReplayPathCalculator::GetTcpRLV(double speed) {
  for (size_t i = 0; i < sizeof(kTcpBounds) / sizeof(kTcpBounds[0]); ++i) {
    if (speed <= kTcpBounds[i]) return static_cast<int>(i);
  }
  return kTcpLevelAbove;
}

// Builds a string per point and therefore allocates, which makes it unsuitable for the control
// cycle.
void ReplayPathCalculator::PrintRecPP() const {
  LOG(INFO) << "-------Recorded pp:all" << m_rec_count << " points";
  for (unsigned i = 0; i < m_rec_count && i < m_rec_points.size(); ++i) {
    const RecPPInfo& p = m_rec_points[i];
    std::ostringstream os;
    os << "pp-" << p.index << "\t" << p.time;
    for (double v : p.positions) os << "\t" << v;
    for (double v : p.velocities) os << "\t" << v;
    LOG(INFO) << os.str();
  }
}

// Prints nothing after RecInit, even though the old points are still in memory, because the count
// is zero.
void ReplayPathCalculator::PrintReplayPath() const {
  LOG(INFO) << "-------Replay path info:" << m_replay_count;
  for (unsigned i = 0; i < m_replay_count && i < m_replay_points.size(); ++i) {
    const ReplayPathInfo& p = m_replay_points[i];
    std::ostringstream os;
    os << "path-" << p.index;
    for (double v : p.positions) os << "\t" << v;
    os << "\t" << p.aux << "\t" << p.speed_level;
    LOG(INFO) << os.str();
  }
}
