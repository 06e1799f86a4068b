/*
 * Binds the variables of one parameter table to slots and mirrors them in a shared settings image.
 * Init must succeed before UpdateParams accepts anything; an update is saved to the table first
 * and copied into the image afterwards.
 */
#include "database/logic/ethernet_ip_para_manager.h"

#include "database/logic/fieldbus_link_para.h"

using namespace rc::params;

namespace {
const char kManager[] = "EthernetIpParaManager";
const int kTableIndex = 6;  // "ethernet_ip_io_params_t"
// Entries follow the order of enum Var, as the position ties a name to its slot. The static_assert
// in Init compares only the counts, so two swapped entries would still compile.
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
  if (!LoadTable(*m_symbols, kManager) || !BindVariables(*m_symbols, kVars, kVarCount, m_vars))
    return false;
  SetupParams();
  m_bound = true;
  return true;
}

void EthernetIpParaManager::SetupParams() {
  ReadLinkSettings(m_vars, {kEnable, kRecvByteNum, kSendByteNum, kSwapPeriod, kDevName}, *m_params);
}

bool EthernetIpParaManager::UpdateParams(const EthernetIpIOPara& params) {
  if (!m_bound) return false;
  VariableChange change;
  if (!EditLinkUpdate(change, m_vars, {kEnable, kRecvByteNum, kSendByteNum, kSwapPeriod, kDevName}, params)) {
    return false;
  }
  // On a failed save the held image keeps its old values.
  if (!change.Save(*m_symbols)) return false;
  TakeLinkUpdate(params, *m_params);
  return true;
}
