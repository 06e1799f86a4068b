#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "database/logic/param_set.h"

#pragma pack(push, 4)
// Profinet I/O link; travels to the teach pendant as its 108-byte image.
struct ProfinetIOPara {
  double swap_period;      // "PROFINET_IO_SWAP_PERIOD"
  int32_t recv_byte_num;   // "PROFINET_IO_RECV_BYTE_NUM"
  int32_t send_byte_num;   // "PROFINET_IO_SEND_BYTE_NUM"
  int32_t baud;            // "PROFINET_IO_BAUD"
  char dev_name[80];       // "PROFINET_IO_DEV_NAME", zero-terminated
  uint8_t enable;          // "PROFINET_IO_ENABLE": 0 or 1
  uint8_t pad[3];
  int32_t work_mode;       // "PROFINET_IO_WOKR_MODE": 0 or 1
};
#pragma pack(pop)
static_assert(sizeof(ProfinetIOPara) == 108, "ProfinetIOPara image is 108 bytes");

// Settings of the Profinet I/O link, parameter table 3 ("profinet_io_params_t").
class ProfinetParaManager {
 public:
  static ProfinetParaManager* Instance();
  ProfinetParaManager();
  virtual ~ProfinetParaManager();

  // Loads the table, binds the variables and fills the record; a stored work mode other
  // than 0 or 1 fails the load, named in the log.
  bool Init();
  boost::shared_ptr<ProfinetIOPara> GetProfinetIOParams() const { return m_params; }
  // Enabled flag, byte counts, baud rate and work mode (refused above 1, nothing
  // changed); the exchange period and the device name stay. Flushes the table.
  bool UpdateParams(const ProfinetIOPara& params);

  static const uint32_t kMaxWorkMode = 1;

 private:
  enum Var { kEnable, kRecvByteNum, kSendByteNum, kSwapPeriod, kBaud, kDevName, kWorkMode, kVarCount };
  void SetupParams();

  boost::shared_ptr<SymbolManager> m_symbols;
  rc::params::VarPtr m_vars[kVarCount];
  boost::shared_ptr<ProfinetIOPara> m_params;
  bool m_bound = false;
};
