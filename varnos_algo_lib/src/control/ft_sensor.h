#pragma once

// Model of the six-axis force/torque sensor between flange and tool: low-pass filtering of
// the raw readings, zero-offset removal and scaling, rotation into sensor, flange, tool,
// world or work-object axes and, for the contact wrench, compensation of the tool load's
// weight and of a constant residual error. Only rotations enter: frame offsets never turn
// into torque. Owned by the force-control facade; used on its thread only, no allocation
// after construction.

#include <array>
#include <cstdint>
#include <memory>

#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include "control/filter.h"
#include "control/sensor_config.h"

namespace Model {
class MechUnitModel;
}

namespace Control {

// Calibration types.
enum SensorCalibType : int32_t {
  SENSOR_CALIB_SOFT_BIAS = 1,  // bias removed in software, tool load compensated
  SENSOR_CALIB_SCALE_ONLY = 2, // readings only scaled
};

class FtSensor {
 public:
  static constexpr int kFilterTaps = 50;

  FtSensor(Model::MechUnitModel* model, const SensorConfig& config);
  FtSensor(const FtSensor&) = delete;
  FtSensor& operator=(const FtSensor&) = delete;

  // Copies every configuration field again; the filters keep their design.
  void SetSensorConfig(const SensorConfig& config);
  // 1 or 2; anything else prints a message and keeps the type.
  void SetCalibType(int type);
  // New cut-off [Hz] for all six filters (delay lines cleared). Returns 0 when every filter
  // is ready, else the first filter's error status.
  int SetLPFilter(double cutoff);
  // First non-zero filter status, 0 when all six filters are ready.
  int GetFilterStatus() const;
  // Steps filter i with component i, in place.
  void SensorDataFilter(KDL::Wrench& w);

  void GetMeasureInSensor(const KDL::Wrench& raw, KDL::Wrench& out) const;
  void GetMeasureInFlange(const KDL::Wrench& raw, KDL::Wrench& out) const;
  void GetMeasureInTcp(const KDL::Wrench& raw, KDL::Wrench& out) const;
  void GetMeasureInWorld(const KDL::Wrench& raw, const KDL::JntArray& q, KDL::Wrench& out);
  void GetMeasureInWobj(const KDL::Wrench& raw, const KDL::JntArray& q, KDL::Wrench& out);
  void GetContactFtInFlange(const KDL::Wrench& raw, const KDL::JntArray& q, KDL::Wrench& out);
  void GetContactFtInTcp(const KDL::Wrench& raw, const KDL::JntArray& q, KDL::Wrench& out);
  void GetContactFtInInWorld(const KDL::Wrench& raw, const KDL::JntArray& q, KDL::Wrench& out);
  void GetContactFtInWobj(const KDL::Wrench& raw, const KDL::JntArray& q, KDL::Wrench& out);
  // With the constant-bias compensation on: the residual contact wrench in work-object axes
  // becomes the constant error. Nothing otherwise.
  void CalibSensorError(const KDL::Wrench& raw, const KDL::JntArray& q);

  // Configuration copy (same names as SensorConfig).
  uint32_t m_sensorType = 0;
  std::array<double, 6> m_capacity{};
  std::array<double, 6> m_bias{};
  std::array<double, 6> m_resolution{};
  int16_t m_optoForceSamplePara = 0;
  uint32_t m_atiSamplePara1 = 0;
  uint32_t m_atiSamplePara2 = 0;
  KDL::Frame m_sensorInFlange;
  std::array<double, 3> m_setupPos{};
  std::array<double, 3> m_setupRot{};
  double m_sampleFreq = 0.0;
  double m_cutoffFreq = 0.0;

  KDL::Frame m_worldToBase;  // robot base in the world
  KDL::Frame m_toolFrame;    // TCP in the flange
  KDL::Frame m_wobjFrame;    // work object in the world
  double m_loadMass = 0.11;  // [kg]
  KDL::Vector m_loadCog{0.1, 0.0, 0.0};       // [m], flange axes
  KDL::Vector m_gravity{0.0, 0.0, -9.81};     // [m/s^2], world axes
  bool m_constBiasOn = false;
  KDL::Wrench m_sensorError = KDL::Wrench::Zero();
  int32_t m_calibType = SENSOR_CALIB_SOFT_BIAS;

  int32_t GetFilterTaps() const { return m_filterTaps; }
  double GetFilterCutoffFreq() const { return m_filterCutoffFreq; }

 private:
  void Calibrated(const KDL::Wrench& raw, KDL::Wrench& c) const;
  void ToFlange(const KDL::Wrench& c, KDL::Wrench& f) const;
  // Contact wrench in flange axes by the calibration type, load compensated for type 1;
  // also returns the flange rotation in the world.
  void ContactInFlange(const KDL::Wrench& raw, const KDL::JntArray& q, KDL::Wrench& f,
                       KDL::Rotation& world_R_flange);
  KDL::Rotation WorldRotFlange(const KDL::JntArray& q);

  Model::MechUnitModel* m_model;
  KDL::ChainFkSolverPos_recursive m_fk;  // own solver: no sharing with other threads
  std::unique_ptr<Filter> m_filters[6];
  int32_t m_filterTaps = kFilterTaps;
  double m_filterSampleFreq = 0.0;
  double m_filterCutoffFreq = 0.0;
};

}  // namespace Control
