#pragma once

// Field-bus gateways on the EtherCAT bus: raw input and output bytes of a Profinet
// (station 4001) or EtherNet/IP (station 5001) link. The byte counts of the link's
// parameters must match the data sizes of the network description.

#include <cstdint>

#include "dev/ethercat/acontis/slave_link.h"

class GatewayIOInstance {
 public:
  // Copies floor(n / 4) * 4 bytes (n below 4: nothing); kSlaveNoImage before Init.
  int GetInput(int n, unsigned char* bytes);
  int SetOutput(int n, unsigned char* bytes);

 protected:
  GatewayIOInstance(uint16_t station, int size_mismatch_code) : m_link(station), m_size_mismatch(size_mismatch_code) {}
  // Reads the slave record and checks both byte counts; the size mismatch code when they
  // differ from the description. The caller logs.
  int InitLink(int input_bytes, int output_bytes);

 private:
  dev::SlaveLink m_link;
  int m_size_mismatch;
};

class ProfinetIOInstance : public GatewayIOInstance {
 public:
  static constexpr int kSizeMismatch = -3;
  explicit ProfinetIOInstance(uint16_t station = 4001) : GatewayIOInstance(station, kSizeMismatch) {}
  int Init(int input_bytes, int output_bytes);
  int GetPDI(int n, unsigned char* bytes) { return GetInput(n, bytes); }
  int SetPDO(int n, unsigned char* bytes) { return SetOutput(n, bytes); }
};

class EthernetIpIOInstance : public GatewayIOInstance {
 public:
  static constexpr int kSizeMismatch = -4;
  explicit EthernetIpIOInstance(uint16_t station = 5001) : GatewayIOInstance(station, kSizeMismatch) {}
  int Init(int input_bytes, int output_bytes);
  int GetEDI(int n, unsigned char* bytes) { return GetInput(n, bytes); }
  int SetEDO(int n, unsigned char* bytes) { return SetOutput(n, bytes); }
};
