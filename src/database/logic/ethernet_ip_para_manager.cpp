#include "database/logic/ethernet_ip_para_manager.h"

using namespace rc::params;

namespace {
const char kManager[] = "EthernetIpParaManager";
const int kTableIndex = 6;  // "ethernet_ip_io_params_t"
const VarSpec kVars[] = {
    {"ETHERNET_IP_IO_ENABLE", kTypeBool, false},
    {"ETHERNET_IP_IO_RECV_BYTE_NUM", kTypeInt, false},
    {"ETHERNET_IP_IO_SEND_BYTE_NUM", kTypeInt, false},
    {"ETHERNET_IP_IO_SWAP_PERIOD", kTypeDouble, false},
    {"ETHERNET_IP_IO_DEV_NAME", kTypeString, false},
};
}  // namespace

EthernetIpParaManager* EthernetIpParaManager::Instance() {
  static EthernetIpParaManager instance;
  return &instance;
}

EthernetIpParaManager::EthernetIpParaManager()
    : m_symbols(SymbolManagerFactory::GetParmasManager(kTableIndex)), m_params(new EthernetIpIOPara()) {}

EthernetIpParaManager::~EthernetIpParaManager() {}

bool EthernetIpParaManager::Init() {
  static_assert(sizeof(kVars) / sizeof(kVars[0]) == kVarCount, "one spec per slot");
  if (!LoadTable(*m_symbols, kManager) || !BindVariables(*m_symbols, kVars, kVarCount, m_vars, kManager))
    return false;
  SetupParams();
  m_bound = true;
  return true;
}

void EthernetIpParaManager::SetupParams() {
  m_params->enable = BoolOf(*m_vars[kEnable]) ? 1 : 0;
  m_params->recv_byte_num = IntOf(*m_vars[kRecvByteNum]);
  m_params->send_byte_num = IntOf(*m_vars[kSendByteNum]);
  m_params->swap_period = DoubleOf(*m_vars[kSwapPeriod]);
  CopyText(m_params->dev_name, sizeof(m_params->dev_name), StringOf(*m_vars[kDevName]));
}

bool EthernetIpParaManager::UpdateParams(const EthernetIpIOPara& params) {
  if (!m_bound) return false;
  SetBool(*m_vars[kEnable], params.enable != 0);
  m_params->enable = params.enable != 0 ? 1 : 0;
  SetInt(*m_vars[kRecvByteNum], params.recv_byte_num);
  m_params->recv_byte_num = params.recv_byte_num;
  SetInt(*m_vars[kSendByteNum], params.send_byte_num);
  m_params->send_byte_num = params.send_byte_num;
  return FlushAll(*m_symbols);
}
