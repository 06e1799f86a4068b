#pragma once

// What every EtherCAT slave object holds: its station address, the configured slave
// record of the master and the two process image pointers, with bit-wise access at
// offsets from the slave's data areas. Accessors touch only image memory: no kit call,
// no lock, no allocation after Init.

#include <cstdint>
#include <cstring>

#include "ec_master.h"

namespace dev {

// Result codes shared by the slave objects.
constexpr int kSlaveOk = 0;
constexpr int kSlaveBadArgument = -1008;    // unknown object, null buffer
constexpr int kSlaveNotConfigured = -1009;  // station absent from the network description
constexpr int kSlaveNoImage = -1022;        // Init has not succeeded

class SlaveLink {
 public:
  explicit SlaveLink(uint16_t station) : m_station(station) { std::memset(&m_info, 0, sizeof m_info); }

  // Reads the configured record of the station and takes the image pointers;
  // kSlaveNotConfigured when the description lacks the station.
  int Init() {
    if (emGetCfgSlaveInfo(0, EC_TRUE, m_station, &m_info) != EC_E_NOERROR) return kSlaveNotConfigured;
    m_in = emGetProcessImageInputPtr(0);
    m_out = emGetProcessImageOutputPtr(0);
    return kSlaveOk;
  }

  uint16_t Station() const { return m_station; }
  const EC_T_CFG_SLAVE_INFO& Info() const { return m_info; }
  bool HasInput() const { return m_in != nullptr; }
  bool HasOutput() const { return m_out != nullptr; }

  // `bits` bits (at most 32) at `offset` bits after the slave's first input / output area.
  uint32_t In(uint32_t offset, uint32_t bits) const { return ecatGetBits(m_in, m_info.dwPdOffsIn + offset, bits); }
  uint32_t In2(uint32_t offset, uint32_t bits) const { return ecatGetBits(m_in, m_info.dwPdOffsIn2 + offset, bits); }
  uint32_t OutValue(uint32_t offset, uint32_t bits) const {
    return ecatGetBits(m_out, m_info.dwPdOffsOut + offset, bits);
  }
  void Out(uint32_t offset, uint32_t bits, uint32_t value) {
    ecatSetBits(m_out, m_info.dwPdOffsOut + offset, bits, value);
  }

  // Byte copies in 32-bit pieces: value bytes 4i..4i+3 at bits offset + 32i onward.
  void CopyIn(int bytes, unsigned char* to) const {
    for (int i = 0; i + 4 <= bytes; i += 4) {
      const uint32_t piece = In(8u * i, 32);
      for (int b = 0; b < 4; ++b) to[i + b] = static_cast<unsigned char>(piece >> (8 * b));
    }
  }
  void CopyOut(int bytes, const unsigned char* from) {
    for (int i = 0; i + 4 <= bytes; i += 4) {
      uint32_t piece = 0;
      for (int b = 0; b < 4; ++b) piece |= uint32_t(from[i + b]) << (8 * b);
      Out(8u * i, 32, piece);
    }
  }

 private:
  uint16_t m_station;
  EC_T_CFG_SLAVE_INFO m_info;
  EC_T_BYTE* m_in = nullptr;
  EC_T_BYTE* m_out = nullptr;
};

}  // namespace dev
