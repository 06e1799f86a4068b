/*
 * Turns raw six-component sensor readings into wrenches in sensor, flange, tool, world or
 * work-object axes. The GetMeasure methods remove the bias, scale and rotate; the GetContact
 * methods build on ContactInFlange, which can also subtract the tool load's weight. Filtering is a
 * separate step that no getter performs, so a caller wanting smoothed values runs SensorDataFilter
 * on the reading first.
 */
#include "control/ft_sensor.h"

#include <iostream>

#include "model/robot_model.h"

namespace Control {

FtSensor::FtSensor(Model::MechUnitModel* model, const SensorConfig& config)
    : m_model(model), m_fk(model->m_chain) {
  SetSensorConfig(config);
  m_filterSampleFreq = config.m_sampleFreq;
  m_filterCutoffFreq = config.m_cutoffFreq;
  // Built after both frequencies are stored, because the filter design takes them.
  for (auto& f : m_filters) f.reset(new Filter(LPF, m_filterTaps, m_filterSampleFreq, m_filterCutoffFreq));
}

void FtSensor::SetSensorConfig(const SensorConfig& c) {
  m_sensorType = c.m_sensorType;
  m_capacity = c.m_capacity;
  m_bias = c.m_bias;
  m_resolution = c.m_resolution;
  m_optoForceSamplePara = c.m_optoForceSamplePara;
  m_atiSamplePara1 = c.m_atiSamplePara1;
  m_atiSamplePara2 = c.m_atiSamplePara2;
  m_sensorInFlange = c.m_sensorInFlange;
  m_setupPos = c.m_setupPos;
  m_setupRot = c.m_setupRot;
  m_sampleFreq = c.m_sampleFreq;
  m_cutoffFreq = c.m_cutoffFreq;
}

void FtSensor::SetCalibType(int type) {
  if (type == SENSOR_CALIB_SOFT_BIAS || type == SENSOR_CALIB_SCALE_ONLY) {
    m_calibType = type;
  } else {
    std::cout << "Error calibrate type!!!!!!!!!!!!!!" << std::endl;
  }
}

int FtSensor::SetLPFilter(double cutoff) {
  m_filterCutoffFreq = cutoff;
  for (auto& f : m_filters) f->SetLPFParams(cutoff);
  return GetFilterStatus();
}

int FtSensor::GetFilterStatus() const {
  for (const auto& f : m_filters) {
    if (f->GetStatus() != FILTER_READY) return f->GetStatus();
  }
  return FILTER_READY;
}

void FtSensor::SensorDataFilter(KDL::Wrench& w) {
  // The filters carry history between samples, so each reading goes through once; a second pass
  // would advance all six by a further step.
  for (int i = 0; i < 6; ++i) w(i) = m_filters[i]->do_sample(w(i));
}

void FtSensor::Calibrated(const KDL::Wrench& raw, KDL::Wrench& c) const {
  // The bias is in raw units and so comes off before scaling: raw 1200, bias 200 and resolution
  // 0.01 give 10 N.
  for (int i = 0; i < 6; ++i) c(i) = (raw(i) - m_bias[i]) * m_resolution[i];
}

void FtSensor::ToFlange(const KDL::Wrench& c, KDL::Wrench& f) const {
  f = m_sensorInFlange.M * c;
}

KDL::Rotation FtSensor::WorldRotFlange(const KDL::JntArray& q) {
  KDL::Frame base_T_flange;
  // The -1 runs the solver over the whole chain. This call is non-const, which is why the methods
  // taking q are not const either.
  m_fk.JntToCart(q, base_T_flange, -1);
  return m_worldToBase.M * base_T_flange.M;
}

void FtSensor::GetMeasureInSensor(const KDL::Wrench& raw, KDL::Wrench& out) const { Calibrated(raw, out); }

void FtSensor::GetMeasureInFlange(const KDL::Wrench& raw, KDL::Wrench& out) const {
  KDL::Wrench c;
  Calibrated(raw, c);
  ToFlange(c, out);
}

void FtSensor::GetMeasureInTcp(const KDL::Wrench& raw, KDL::Wrench& out) const {
  KDL::Wrench f;
  GetMeasureInFlange(raw, f);
  out = m_toolFrame.M.Inverse() * f;
}

void FtSensor::GetMeasureInWorld(const KDL::Wrench& raw, const KDL::JntArray& q, KDL::Wrench& out) {
  KDL::Wrench f;
  GetMeasureInFlange(raw, f);
  const KDL::Rotation r = WorldRotFlange(q);
  out = r * f;
}

void FtSensor::GetMeasureInWobj(const KDL::Wrench& raw, const KDL::JntArray& q, KDL::Wrench& out) {
  KDL::Wrench f;
  GetMeasureInFlange(raw, f);
  const KDL::Rotation r = m_wobjFrame.M.Inverse() * WorldRotFlange(q);
  out = r * f;
}

void FtSensor::ContactInFlange(const KDL::Wrench& raw, const KDL::JntArray& q, KDL::Wrench& f,
                               KDL::Rotation& world_R_flange) {
  KDL::Wrench c;
  if (m_calibType == SENSOR_CALIB_SOFT_BIAS) {
    Calibrated(raw, c);
  } else {
    // The bias stays in for this type: raw 1200 at resolution 0.01 gives 12 N.
    for (int i = 0; i < 6; ++i) c(i) = raw(i) * m_resolution[i];
  }
  ToFlange(c, f);
  world_R_flange = WorldRotFlange(q);
  if (m_calibType == SENSOR_CALIB_SOFT_BIAS) {
    // Gravity is given in world axes, so the inverse rotation brings it into flange axes first.
    // With both aligned, 0.11 kg weighs (0, 0, -1.079) N.
    const KDL::Vector weight = m_loadMass * (world_R_flange.Inverse() * m_gravity);
    f.force -= weight;
    // Vector times vector is KDL's cross product: a centre of gravity at (0.1, 0, 0) m gives (0,
    // 0.108, 0) Nm for that weight.
    f.torque -= m_loadCog * weight;
  }
}

void FtSensor::GetContactFtInFlange(const KDL::Wrench& raw, const KDL::JntArray& q, KDL::Wrench& out) {
  KDL::Rotation r;
  ContactInFlange(raw, q, out, r);
}

void FtSensor::GetContactFtInTcp(const KDL::Wrench& raw, const KDL::JntArray& q, KDL::Wrench& out) {
  KDL::Wrench f;
  KDL::Rotation r;
  ContactInFlange(raw, q, f, r);
  out = m_toolFrame.M.Inverse() * f;
}

void FtSensor::GetContactFtInInWorld(const KDL::Wrench& raw, const KDL::JntArray& q, KDL::Wrench& out) {
  KDL::Wrench f;
  KDL::Rotation r;
  ContactInFlange(raw, q, f, r);
  out = r * f;
}

void FtSensor::GetContactFtInWobj(const KDL::Wrench& raw, const KDL::JntArray& q, KDL::Wrench& out) {
  KDL::Wrench f;
  KDL::Rotation r;
  ContactInFlange(raw, q, f, r);
  const KDL::Rotation wr = m_wobjFrame.M.Inverse() * r;
  out = wr * f;
  // m_sensorError is held in work-object axes, so it comes off only after the rotation; the other
  // getters leave it in.
  if (m_calibType == SENSOR_CALIB_SOFT_BIAS && m_constBiasOn) out = out - m_sensorError;
}

void FtSensor::CalibSensorError(const KDL::Wrench& raw, const KDL::JntArray& q) {
  if (!m_constBiasOn) return;
  KDL::Wrench w;
  GetContactFtInWobj(raw, q, w);
  m_sensorError = w;
}

}  // namespace Control
