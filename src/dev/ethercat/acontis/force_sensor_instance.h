#pragma once

// Six-axis force/torque sensors at station 7001: ATI (model 0) and OptoForce (model 1).
// Values are raw sensor counts.

#include <cstdint>
#include <vector>

#include "dev/ethercat/acontis/slave_link.h"

// One reading, published on "force_sensor_info_port".
struct ForceSensorInfo {
  std::vector<double> ft;  // Fx, Fy, Fz, Tx, Ty, Tz
  uint32_t status = 0;
  uint32_t counter = 0;
  uint32_t reserved = 0;
};

// Sensor configuration, received on "force_sensor_config_port": ATI takes words 2 and 3,
// OptoForce the low 16 bits of word 1.
struct ForceSensorConf {
  uint32_t words[4] = {0, 0, 0, 0};
};

class ForceSensorInstance {
 public:
  virtual ~ForceSensorInstance() = default;
  virtual int Init() = 0;
  // Six values, status and counter; kSlaveNoImage (record untouched) before Init. The
  // record's list keeps six elements once sized, so a reading allocates nothing after
  // the first.
  virtual int GetForceSensorInfo(ForceSensorInfo& info) = 0;
  virtual int SetConfig(const ForceSensorConf& conf) = 0;
  virtual void CalibrationData() {}

 protected:
  static void SizeSix(ForceSensorInfo& info) { info.ft.resize(6, 0.0); }
};

class ATIForceSensorInstance : public ForceSensorInstance {
 public:
  explicit ATIForceSensorInstance(uint16_t station = 7001) : m_link(station) {}
  int Init() override { return m_link.Init(); }
  int GetForceSensorInfo(ForceSensorInfo& info) override;
  int SetConfig(const ForceSensorConf& conf) override;
  // Prints the sensor's calibration objects (0x2021) on standard output.
  void CalibrationData() override;

 private:
  dev::SlaveLink m_link;
};

class OptoForceSensorInstance : public ForceSensorInstance {
 public:
  explicit OptoForceSensorInstance(uint16_t station = 7001) : m_link(station) {}
  int Init() override { return m_link.Init(); }
  int GetForceSensorInfo(ForceSensorInfo& info) override;
  int SetConfig(const ForceSensorConf& conf) override;
  int GetFx(short& v) { return Read16(0, v); }
  int GetFy(short& v) { return Read16(16, v); }
  int GetFz(short& v) { return Read16(32, v); }
  int GetTx(short& v) { return Read16(48, v); }
  int GetTy(short& v) { return Read16(64, v); }
  int GetTz(short& v) { return Read16(80, v); }
  int GetStatus(unsigned short& v);
  int GetCounter(unsigned short& v);

 private:
  int Read16(uint32_t offset, short& v);
  dev::SlaveLink m_link;
};
