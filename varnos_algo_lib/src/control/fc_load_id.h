#pragma once

// Identification of the tool load on the wrist force/torque sensor and of the sensor's zero
// offset, from the readings in three static wrist poses. Drives the arm itself with four
// synchronised jerk-limited joint moves (start -> pose 1 -> pose 2 -> pose 3 -> end), holds
// each pose, averages the settled readings and solves mass, centre of gravity and bias in
// closed form. Defined for six-joint arms. Runs on the caller's cycle thread; only the data
// logs allocate (room reserved at construction).

#include <cstdint>
#include <vector>

#include <kdl/frames.hpp>

#include "planning/velocity_profile.h"

namespace Model {
class MechUnitModel;
}

namespace Control {

class FtSensor;

struct FcLoadData {
  double mass = 0.0;                     // [kg]
  KDL::Vector cog = KDL::Vector::Zero(); // [m], flange axes
};

// Point-to-point joint move of n joints on one jerk-limited profile of the lead joint.
class SimpleJntMove2 {
 public:
  static constexpr double kMinTravel = 1e-6;  // [rad] below this on every joint: nothing to move

  explicit SimpleJntMove2(unsigned int n);
  virtual ~SimpleJntMove2() = default;

  bool SetStartEnd(const std::vector<double>& start, const std::vector<double>& end, double speed_ratio);
  int GetPos(double t, std::vector<double>& out);
  int GetVel(double t, std::vector<double>& out);
  int GetAcc(double t, std::vector<double>& out);
  int GetPosVelAcc(double t, std::vector<double>& pos, std::vector<double>& vel, std::vector<double>& acc);
  int GetPosVelAcc(double t, std::vector<double>& out);
  double GetDuration() const { return m_duration; }

  std::vector<double> m_vmax, m_amax, m_jmax;  // per joint, set by the owner

 private:
  double Clamp(double t) const { return t < 0 ? 0 : (t > m_duration ? m_duration : t); }

  unsigned int m_jointNum;
  Planning::VelocityProfile_S m_profile;
  std::vector<double> m_start, m_end, m_scale;
  double m_duration = 0.0;
};

class FcLoadId {
 public:
  static constexpr int kPoseNum = 3;
  static constexpr int kPhaseNum = 7;
  static constexpr double kHalfPi = 1.5707963267948966;
  static constexpr size_t kLogReserve = 20000;

  FcLoadId(Model::MechUnitModel* model, FtSensor* sensor, double dt, const KDL::Vector& gravity);

  // Prepares a run from the measured joints q (n values) with trajectory type 1 or 2 and a
  // speed ratio. False when q has the wrong length or the forearm is not horizontal.
  bool Init(int type, const std::vector<double>& q, double speed_ratio);
  // One cycle: raw reading (6 values) in, joint command (n values) out (unchanged in the
  // dwells). False while the schedule runs, true once it has ended.
  bool CalibMove(const std::vector<double>& reading, std::vector<double>& command);
  void SampleData(const KDL::Wrench& w, int slot);
  // Solves bias and load from the samples. True when the poses agree; only then is the
  // identified bias written into the sensor model. False without any change when a pose
  // has no samples yet.
  bool CalibLoadBias();
  void DataLog();
  void DataLogUpdate(const std::vector<double>& reading, const std::vector<double>& command);
  // Brings an interrupted run to rest on its path; true once at rest.
  bool EmergencyStop(const std::vector<double>& measured, std::vector<double>& command);
  bool StopPlanning(std::vector<double>& command);

  FcLoadData m_load;
  KDL::Wrench m_sensorBias = KDL::Wrench::Zero();  // raw units, sensor axes
  bool m_logOn = false;
  double m_maxMassErr = 0.1;   // [kg]
  double m_maxCogErr = 0.05;   // [m]

  bool IsDone() const { return m_done; }
  const double* GetPhaseEnds() const { return m_phaseEnd; }
  int GetSampleCount(int slot) const { return m_sampleCount[slot]; }
  const std::vector<double>& GetPose(int k) const;

 private:
  // The move in progress at m_time: index 0..3 and its relative time; -1 when none.
  int MoveInProgress(double& tau) const;
  void PlanMove(int k);

  Model::MechUnitModel* m_model;
  FtSensor* m_sensor;
  unsigned int m_jointNum;
  double m_dt;
  int32_t m_calibType = 1;
  int32_t m_poseNum = kPoseNum;
  KDL::Vector m_gravity;
  bool m_done = false;
  std::vector<double> m_startPos, m_pose1, m_pose2, m_pose3, m_endPos;
  std::vector<double> m_moveVelLimit, m_moveAccLimit, m_moveJerkLimit;
  double m_time = 0.0;
  double m_phaseEnd[kPhaseNum] = {};
  double m_dwellTime = 3.0;
  double m_settleTime = 1.0;
  double m_speedRatio = 0.01;
  int32_t m_sampleCount[kPoseNum] = {};
  KDL::Wrench m_sampleSum[kPoseNum];
  KDL::Wrench m_rawAverage[kPoseNum];
  KDL::Wrench m_flangeAverage[kPoseNum];
  SimpleJntMove2 m_move;
  std::vector<std::vector<double>> m_posLog, m_ftLog;
  double m_stopLookAhead = 0.05;
  double m_stopDuration = 0.0, m_stopClock = 0.0;
  int32_t m_stopCalls = 0;
  bool m_stopDone = false;
  std::vector<double> m_stopFrom, m_stopTo;
  SimpleJntMove2 m_stopMove;
  double m_forearmTol = 0.08726646259971647;  // 5 deg
};

}  // namespace Control
