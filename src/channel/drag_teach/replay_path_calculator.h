#pragma once

// The algorithm behind drag teaching: while the operator guides the arm, the drag-teach
// component offers it the measured joints once per control period; it keeps the samples
// that moved at least one resolution step from the last kept one (the recorded points),
// sums how far the joints and the flange travelled and, when the recording ends, turns the
// recorded points into the replay path with one speed level (an index into the drag-teach
// speed table). Always six joints. No thread, no lock: every call comes from the
// drag-teach component's cycle or from its operations, never both at once.

#include <cstdint>
#include <functional>
#include <vector>

#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

namespace Model {
class MechUnitModel;
}

struct RecPathSetting {
  double resolution = 0.06;  // [rad] smallest change of the most-moved joint for a new point
  double aux = 1.0;          // copied into every replay point
  int max_points = 0;        // capacity of a recording
};

struct RecPPInfo {
  uint32_t index = 0;
  int64_t time = 0;  // [ns] of the time service
  std::vector<double> positions;   // 6 [rad]
  std::vector<double> velocities;  // 6 [rad/s]
};

struct ReplayPathInfo {
  uint32_t index = 0;
  std::vector<double> positions;  // 6 [rad]
  double aux = 0.0;
  int speed_level = 0;
};

// Speed level: an index into the drag-teach speed table, 0 to 18.
typedef int RLV;

class ReplayPathCalculator {
 public:
  static constexpr int kJointNum = 6;
  static constexpr double kMinResolution = 0.06;  // [rad], applied by the constructor only
  static constexpr double kMaxResolution = 0.12;
  static constexpr int kMaxLevel = 11;        // a recording is never replayed faster
  static constexpr int kFirstPointLevel = 2;  // level of replay point 0
  static constexpr int kSpeedJoints = 5;      // joints averaged for the mean maximum speed
  // InsertNewRecPP results.
  static constexpr int kTaken = 0;
  static constexpr int kFull = 1;
  // GenerateReplayPath results.
  static constexpr int kGenerated = 0;
  static constexpr int kNothingRecorded = 1;
  // The largest capacity of a recording. A recording holds its list for the capacity from
  // its start (some 150 bytes a point: its entry with two six-value vectors), the replay
  // path some 100 bytes a point here and as many in the drag-teach component's copy:
  // 100,000 points hold some 35 MB, a bounded share of the 32-bit controller PC's memory.
  // The recorder takes at most one sample per control period (2 to 4 ms), and keeps one
  // only after the most-moved joint turned a resolution step (0.06 rad by default): a
  // hand-guided arm at 1 rad/s makes under 20 points a second, so 100,000 is well over an
  // hour of teaching, and even a recording that kept every 4 ms sample would last 400 s.
  static constexpr int kMaxCapacity = 100000;

  // Whether a recording may be made with these settings: a finite resolution above 0
  // and a capacity of 1 to kMaxCapacity points.
  static bool ValidSetting(double resolution, int capacity);

  // `model`: the robot's unit model (flange travel, joint speed limits; not owned);
  // `period` [s] stands in for a recording of zero whole seconds.
  ReplayPathCalculator(RecPathSetting setting, Model::MechUnitModel* model, double period);
  virtual ~ReplayPathCalculator() = default;

  void RecInit();
  // New settings as they are (no clamp; a capacity above kMaxCapacity is held to it). The
  // lists of the recording before are freed, and the recording's list is sized to the
  // capacity, every entry with its six-value vectors: this allocates, so that a recording
  // never does (called outside the recording cycle, before it starts).
  void ResetRecPathSetting(RecPathSetting setting);
  // One sample; kTaken (kept or skipped) or kFull. A capacity below 1 is always full.
  // Allocates nothing.
  int InsertNewRecPP(KDL::JntArray& q, KDL::JntArray& qd, double& buffer_left);
  bool CheckPPUseful(KDL::JntArray& q);
  // Builds the replay path (allocating it: never from the recording cycle).
  int GenerateReplayPath(unsigned& count, RLV& level);
  int GetAverageVel();
  static int GetJntRLV(double ratio);
  static int GetTcpRLV(double speed);
  static bool CheckVecJntArrayEqual(std::vector<double>& v, KDL::JntArray& q);
  // Copies the first six values (fewer when the vector is shorter) into `q`.
  static void VectorToJntArray(std::vector<double>& v, KDL::JntArray& q);
  void PrintRecPP() const;
  void PrintReplayPath() const;

  // The replay path: GetReplayCount() points after GenerateReplayPath.
  const std::vector<ReplayPathInfo>& GetReplayPath() const { return m_replay_points; }
  unsigned GetReplayCount() const { return m_replay_count; }
  unsigned GetRecCount() const { return m_rec_count; }
  // The recorded points, GetRecCount() of them (the list holds an entry for each point of
  // the capacity).
  const std::vector<RecPPInfo>& GetRecPoints() const { return m_rec_points; }
  double GetResolution() const { return m_resolution; }
  unsigned GetMaxPoints() const { return m_max_points; }
  double GetJointTravel() const { return m_joint_travel; }
  double GetTcpTravel() const { return m_tcp_travel; }
  // The sample clock [ns] (the time service by default; tests give their own).
  void SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }

 private:
  // Flange frame of the first model joints of `q`; false (frame untouched) without a model.
  bool Flange(const KDL::JntArray& q, KDL::Frame& frame);
  void Store(unsigned slot, int64_t time, const KDL::JntArray& q, const KDL::JntArray& qd);

  KDL::JntArray m_cur_q, m_cur_qd;
  int64_t m_sample_time = 0;
  KDL::JntArray m_last_rec_q, m_step;
  KDL::Frame m_last_frame = KDL::Frame::Identity();
  KDL::Frame m_cur_frame = KDL::Frame::Identity();
  std::vector<RecPPInfo> m_rec_points;  // one entry per point of the capacity
  double m_resolution = kMinResolution;
  unsigned m_max_points = 0;
  unsigned m_rec_count = 0;
  std::vector<ReplayPathInfo> m_replay_points;
  unsigned m_replay_count = 0;
  double m_joint_travel = 0.0;  // [rad]
  double m_tcp_travel = 0.0;    // [m]
  double m_aux = 1.0;
  Model::MechUnitModel* m_model;
  KDL::JntArray m_model_q;  // the model's joints, for the flange frame
  int m_joint_num = kJointNum;
  double m_period;
  std::function<int64_t()> m_clock;
};
