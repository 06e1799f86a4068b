#pragma once

// Model-based collision detection of one mechanical unit. Every cycle: the joint torques the
// dynamic model predicts for the planned motion, minus the torques the drives report,
// band-passed per joint and compared with a bound that grows with the joint's planned speed;
// a moving joint out of its bound for five consecutive checks is a collision. Two bound
// sets: motions of no program line (jogging) and program motions. Built, stepped and reset
// by the motion planner on its thread; no allocation in a check. Other threads (operations
// of the planner) hand their changes over through Commands(); the next check applies them.

#include <cstdint>
#include <memory>
#include <vector>

#include "control/fc_command_queue.h"
#include "control/filter.h"
#include "model/trq_component.h"
#include "model/trq_prediction.h"
#include "planning/path_point.h"
#include "planning/path_segment.h"
#include "planning/trajectory_point_acc.h"

namespace Model {
class MechUnitModel;
}

namespace Control {

// Supervision values of one joint [N m].
struct SupValue {
  double jog_min = 0.0;   // bound at low speed, no program line
  double jog_max = 0.0;   // bound at full speed, no program line
  double path_min = 0.0;  // bound at low speed, program motions
  double path_max = 0.0;  // bound at full speed, program motions
};

struct SupLevel {
  double jog_level = 1.0;
  double path_level = 1.0;
};

struct DetectionEnable {
  bool jog_enable = false;
  bool path_enable = false;
};

struct CollisionTestData {
  std::vector<double> measured_trq;
  std::vector<double> predicted_trq;
  std::vector<double> trq_err;
  std::vector<double> filtered_err;
  std::vector<double> err_upper;
  std::vector<double> err_lower;
  std::vector<bool> collision_flags;
};

class CollisionDetection {
 public:
  static constexpr double kVelThreshold = 0.05;   // [rad/s] supervised above this speed
  static constexpr double kMinSpeedShare = 0.1;   // below 10 % of full speed: the low bound
  static constexpr double kLevelMax = 25.0;
  static constexpr double kLevelMin = 0.1;
  static constexpr int kCountLimit = 5;
  static constexpr int kFilterTaps = 5;
  static constexpr double kTwoPi = 6.283185307179586;

  // values: one entry per joint; joint_counts: the joint counts of the motion group's units;
  // unit_index: this unit's index in the group.
  CollisionDetection(Model::MechUnitModel* model, double dt, std::vector<SupValue>& values,
                     std::vector<unsigned int> joint_counts, unsigned int unit_index);
  virtual ~CollisionDetection();

  CycleCommandQueue<CollisionDetection>& Commands() { return m_commands; }

  // One check; true when a joint's collision flag is set. Velocities and torques (drive
  // units: thousandths of the rated torque, motor direction) hold at least one value per
  // joint; shorter sequences or a segment without points skip the check (false, nothing
  // changed).
  bool CheckCollision(DetectionEnable enable, SupLevel level, Planning::PathSegmentNew& segment,
                      const Planning::TrajectoryPointAcc& state, const std::vector<double>& velocities,
                      const std::vector<double>& torques, bool skip);
  // 0, or -1 when the segment gives no point at the state's path length.
  int ModelBasedTrqPrediction(Planning::PathSegmentNew& segment, const Planning::TrajectoryPointAcc& state);
  void TrqErrFilter(const std::vector<double>& torques);
  void SetTrqErrRange(Planning::PathSegmentNew& segment, SupLevel level);

  int SetSupValue(std::vector<SupValue>& values);
  int GetSupValue(std::vector<SupValue>& values) const;
  // Band-pass corners in cycles per second.
  void SetFilterParams(double low, double high);
  void GetFilterParams(double* low, double* high) const;
  int SetTrqCoefs(Model::TrqComponent& coefs);
  int GetTrqCoefs(Model::TrqComponent& coefs) const;
  int OutputTestData(CollisionTestData& data) const;

  int Reset();
  void ResetSupValue();
  void ResetFilterParams();
  void ResetCheckState();

  bool GetResultFlag() const { return m_resultFlag; }
  double GetErrRange(unsigned i) const { return m_errRange[i]; }
  double GetFilteredErr(unsigned i) const { return m_filteredErr[i]; }
  double GetMeasuredTrq(unsigned i) const { return m_measuredTrq[i]; }
  int GetCounter(unsigned i) const { return m_counters[i]; }
  double GetPathLevel() const { return m_pathLevel; }
  double GetJogLevel() const { return m_jogLevel; }
  const Filter& GetFilter(unsigned i) const { return *m_filters[i]; }

 private:
  static int LineNumber(const Planning::PathSegmentNew& segment);

  Model::MechUnitModel* m_model;
  unsigned int m_unitIndex;
  double m_dt;
  int32_t m_jointNum;
  std::unique_ptr<Model::TrqPrediction> m_trqPrediction;
  Planning::MgPathPoint m_groupPoint;
  std::vector<double> m_ratedTrq;
  std::vector<double> m_direction;  // sign of each joint's transmission ratio
  bool m_resultFlag = false;
  std::vector<bool> m_flags;
  std::vector<double> m_measuredTrq;
  Model::TrqComponent m_trqCoefs;
  std::vector<double> m_predictedTrq;
  double m_velThreshold = kVelThreshold;
  std::vector<double> m_trqErr;
  std::vector<double> m_filteredErr;
  std::vector<double> m_errRange;
  std::vector<SupValue> m_supValues;
  double m_jogLevel = 1.0, m_pathLevel = 1.0;
  double m_jogLevelMax = kLevelMax, m_pathLevelMax = kLevelMax;
  double m_jogLevelMin = kLevelMin, m_pathLevelMin = kLevelMin;
  std::vector<int32_t> m_counters;
  int32_t m_countLimit = kCountLimit;
  std::vector<std::unique_ptr<Filter>> m_filters;
  int32_t m_filterTaps = kFilterTaps;
  double m_lowCorner = 0.0, m_highCorner = 0.0;  // [rad/s]
  double m_sampleFreq = 0.0;                     // [rad/s]
  CycleCommandQueue<CollisionDetection> m_commands{16};
};

}  // namespace Control
