#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "database/logic/param_set.h"

#pragma pack(push, 4)
// EtherNet/IP I/O link; travels to the teach pendant as its 100-byte image.
struct EthernetIpIOPara {
  double swap_period;      // "ETHERNET_IP_IO_SWAP_PERIOD"
  int32_t recv_byte_num;   // "ETHERNET_IP_IO_RECV_BYTE_NUM"
  int32_t send_byte_num;   // "ETHERNET_IP_IO_SEND_BYTE_NUM"
  char dev_name[80];       // "ETHERNET_IP_IO_DEV_NAME", zero-terminated
  uint8_t enable;          // "ETHERNET_IP_IO_ENABLE": 0 or 1
  uint8_t pad[3];
};
#pragma pack(pop)
static_assert(sizeof(EthernetIpIOPara) == 100, "EthernetIpIOPara image is 100 bytes");

// Settings of the EtherNet/IP I/O link, parameter table 6 ("ethernet_ip_io_params_t").
class EthernetIpParaManager {
 public:
  static EthernetIpParaManager* Instance();
  EthernetIpParaManager();
  virtual ~EthernetIpParaManager();

  bool Init();
  boost::shared_ptr<EthernetIpIOPara> GetEthernetIpIOParams() const { return m_params; }
  // Enabled flag and byte counts; the exchange period and device name stay. Flushes
  // the table.
  bool UpdateParams(const EthernetIpIOPara& params);

 private:
  enum Var { kEnable, kRecvByteNum, kSendByteNum, kSwapPeriod, kDevName, kVarCount };
  void SetupParams();

  boost::shared_ptr<SymbolManager> m_symbols;
  rc::params::VarPtr m_vars[kVarCount];
  boost::shared_ptr<EthernetIpIOPara> m_params;
  bool m_bound = false;
};
