/*
 * Converts between the sensors' process data and the reading and configuration records, using bit
 * offsets into the slave's image. Both sensors deliver six signed counts plus status and counter,
 * but ATI uses 32-bit fields in one area while OptoForce uses 16-bit fields and a second input
 * area. Init has to succeed before the data calls can work; until then they return kSlaveNoImage.
 */
#include "dev/ethercat/acontis/force_sensor_instance.h"

#include <cstring>
#include <iostream>

using dev::kSlaveNoImage;
using dev::kSlaveOk;

int ATIForceSensorInstance::GetForceSensorInfo(ForceSensorInfo& info) {
  if (!m_link.HasInput()) return kSlaveNoImage;
  SizeSix(info);
  // The cast to a signed type comes before the one to double: 0xFFFFFFFF has to become -1, not
  // 4294967295. The sixth value starts at bit 160, so status follows at 192.
  for (int k = 0; k < 6; ++k) info.ft[k] = static_cast<double>(static_cast<int32_t>(m_link.In(32u * k, 32)));
  info.status = m_link.In(192, 32);
  info.counter = m_link.In(224, 32);
  return kSlaveOk;
}

int ATIForceSensorInstance::SetConfig(const ForceSensorConf& conf) {
  if (!m_link.HasOutput()) return kSlaveNoImage;
  m_link.Out(0, 32, conf.words[2]);
  m_link.Out(32, 32, conf.words[3]);
  return kSlaveOk;
}

// Makes 14 uploads one after the other, each of which may wait for the slave, so it does not
// belong in the bus cycle.
void ATIForceSensorInstance::CalibrationData() {
  const EC_T_DWORD slave = m_link.Info().dwSlaveId;
  const struct {
    EC_T_BYTE sub;
    const char* label;
  } texts[] = {{1, "serial:"}, {2, "calibration_part_number:"}, {3, "calibration_family:"}, {4, "calibration_date:"}};
  for (const auto& t : texts) {
    // Zeroed and one byte longer than the upload may fill, so the text is terminated even at full
    // length.
    EC_T_BYTE text[257] = {};
    EC_T_DWORD got = 0;
    emCoeSdoUpload(0, slave, 0x2021, t.sub, text, 256, &got, 5000, 0);
    std::cout << t.label << reinterpret_cast<const char*>(text) << std::endl;
  }
  const struct {
    EC_T_BYTE sub;
    EC_T_DWORD size;
    const char* label;
  } values[] = {{47, 1, "Force unit:"},        {48, 1, "Torque unit:"},      {55, 4, "Counts per force:"},
                {56, 4, "Counts per torque:"}, {49, 4, "max_fx_count:"},     {52, 4, "max_tx_count:"},
                {87, 4, "peak_load_pos_fx:"},  {90, 4, "peak_load_pos_tx:"}, {93, 4, "peak_load_neg_fx:"},
                {96, 4, "peak_load_neg_tx:"}};
  for (const auto& v : values) {
    EC_T_BYTE bytes[4] = {};
    EC_T_DWORD got = 0;
    emCoeSdoUpload(0, slave, 0x2021, v.sub, bytes, v.size, &got, 5000, 0);
    uint32_t value = 0;
    // Puts the bytes together lowest first, whatever the host's byte order: 0x10, 0x27, 0, 0 gives
    // 10000. Sizes in the table must not exceed the four bytes of the buffer.
    for (EC_T_DWORD i = 0; i < v.size; ++i) value |= uint32_t(bytes[i]) << (8 * i);
    std::cout << v.label << value << std::endl;
  }
}

int OptoForceSensorInstance::GetForceSensorInfo(ForceSensorInfo& info) {
  if (!m_link.HasInput()) return kSlaveNoImage;
  SizeSix(info);
  // Sign extension from 16 bits: 0xFFFE becomes -2.
  for (int k = 0; k < 6; ++k) info.ft[k] = static_cast<double>(static_cast<int16_t>(m_link.In(16u * k, 16)));
  // Status and counter are read through In2, whose offsets start again at 0.
  info.status = m_link.In2(0, 16);
  info.counter = m_link.In2(16, 16);
  return kSlaveOk;
}

int OptoForceSensorInstance::SetConfig(const ForceSensorConf& conf) {
  if (!m_link.HasOutput()) return kSlaveNoImage;
  // The upper half of the word is dropped: 0x12345 is sent as 0x2345.
  m_link.Out(0, 16, conf.words[1] & 0xFFFFu);
  return kSlaveOk;
}

int OptoForceSensorInstance::Read16(uint32_t offset, short& v) {
  if (!m_link.HasInput()) return kSlaveNoImage;
  v = static_cast<short>(m_link.In(offset, 16));
  return kSlaveOk;
}

int OptoForceSensorInstance::GetStatus(unsigned short& v) {
  if (!m_link.HasInput()) return kSlaveNoImage;
  v = static_cast<unsigned short>(m_link.In2(0, 16));
  return kSlaveOk;
}

int OptoForceSensorInstance::GetCounter(unsigned short& v) {
  if (!m_link.HasInput()) return kSlaveNoImage;
  v = static_cast<unsigned short>(m_link.In2(16, 16));
  return kSlaveOk;
}
