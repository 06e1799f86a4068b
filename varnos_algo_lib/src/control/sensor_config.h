#pragma once

#include <cstdint>

#include <kdl/frames.hpp>

namespace Control {

// Configuration of the force/torque sensor model, copied by value. Forces in N,
// torques in Nm, lengths in m; raw readings and the bias in the sensor's own units.
struct SensorConfig {
  uint32_t m_sensorType = 0;
  double m_capacity[6] = {0, 0, 0, 0, 0, 0};    // measuring range per component
  double m_bias[6] = {0, 0, 0, 0, 0, 0};        // zero offset per component, raw units
  double m_resolution[6] = {0, 0, 0, 0, 0, 0};  // N or Nm per raw unit
  int16_t m_optoForceSamplePara = 0;
  uint32_t m_atiSamplePara1 = 0;
  uint32_t m_atiSamplePara2 = 0;
  KDL::Frame m_sensorInFlange;                  // sensor frame in the flange frame
  double m_setupPos[3] = {0, 0, 0};             // [m], the position of m_sensorInFlange
  double m_setupRot[3] = {0, 0, 0};             // [deg], RotX(a)*RotY(b)*RotZ(c)
  double m_sampleFreq = 0.0;                    // [Hz]
  double m_cutoffFreq = 0.0;                    // [Hz], low-pass cut-off
};

}  // namespace Control
