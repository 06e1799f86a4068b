/*
 * Moves raw bytes between callers and a gateway slave's process image, once the configured sizes
 * have been checked against the slave record. The derived Init methods call InitLink and log its
 * failure; GetInput and SetOutput then copy whole groups of four bytes.
 */
#include "dev/ethercat/acontis/gateway_io_instance.h"

#include <glog/logging.h>

using dev::kSlaveNoImage;
using dev::kSlaveNotConfigured;
using dev::kSlaveOk;

int GatewayIOInstance::InitLink(int input_bytes, int output_bytes) {
  const int result = m_link.Init();
  if (result != kSlaveOk) return result;
  const EC_T_CFG_SLAVE_INFO& info = m_link.Info();
  // The record counts bits, so 64 bits match a parameter of 8. Widening to a signed 64-bit type
  // makes a negative parameter a mismatch instead of a huge unsigned number.
  if (static_cast<int64_t>(info.dwPdSizeOut / 8) != output_bytes ||
      static_cast<int64_t>(info.dwPdSizeIn / 8) != input_bytes) {
    return m_size_mismatch;
  }
  return kSlaveOk;
}

int GatewayIOInstance::GetInput(int n, unsigned char* bytes) {
  if (!m_link.HasInput()) return kSlaveNoImage;
  if (bytes == nullptr) return dev::kSlaveBadArgument;
  // Integer division rounds down first: 10 copies 8 bytes and leaves the last two of the caller's
  // buffer untouched.
  m_link.CopyIn(n / 4 * 4, bytes);
  return kSlaveOk;
}

int GatewayIOInstance::SetOutput(int n, unsigned char* bytes) {
  if (!m_link.HasOutput()) return kSlaveNoImage;
  if (bytes == nullptr) return dev::kSlaveBadArgument;
  m_link.CopyOut(n / 4 * 4, bytes);
  return kSlaveOk;
}

int ProfinetIOInstance::Init(int input_bytes, int output_bytes) {
  const int result = InitLink(input_bytes, output_bytes);
  if (result != kSlaveOk) LOG(ERROR) << "Init ethercat profinet io instance failed!";
  return result;
}

int EthernetIpIOInstance::Init(int input_bytes, int output_bytes) {
  const int result = InitLink(input_bytes, output_bytes);
  // A slave absent from the configuration is logged as information only; other failures count as
  // errors.
  if (result == kSlaveNotConfigured) {
    LOG(INFO) << "Init ethernet_ip IO instance failed!";
  } else if (result != kSlaveOk) {
    LOG(ERROR) << "Init ethercat ethernet/ip io instance failed!";
  }
  return result;
}
