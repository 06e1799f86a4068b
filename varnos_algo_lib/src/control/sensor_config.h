#pragma once

#include <array>
#include <cstdint>

#include <kdl/frames.hpp>

namespace Control {

// Configuration of the force/torque sensor model, copied by value and filled from the
// stored force-sensor parameters. Forces in N, torques in Nm, lengths in m; raw readings
// and the bias in the sensor's own units.
struct SensorConfig {
  uint32_t m_sensorType = 0;
  std::array<double, 6> m_capacity{};    // measuring range per component
  std::array<double, 6> m_bias{};        // zero offset per component, raw units
  std::array<double, 6> m_resolution{};  // N or Nm per raw unit
  int16_t m_optoForceSamplePara = 0;
  uint32_t m_atiSamplePara1 = 0;
  uint32_t m_atiSamplePara2 = 0;
  KDL::Frame m_sensorInFlange;           // sensor frame in the flange frame
  std::array<double, 3> m_setupPos{};    // [m], the position of m_sensorInFlange
  std::array<double, 3> m_setupRot{};    // [deg], RotX(a)*RotY(b)*RotZ(c)
  double m_sampleFreq = 0.0;             // [Hz]
  double m_cutoffFreq = 0.0;             // [Hz], low-pass cut-off
};

}  // namespace Control
