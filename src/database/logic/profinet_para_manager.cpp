/*
 * Keeps the Profinet link record in step with its parameter table. Init loads and binds the
 * variables, checks the work mode and fills the record from them. UpdateParams goes the other way:
 * it edits copies of the variables, saves them, and only then changes the record.
 * GetProfinetIOParams hands out that same shared record, so its holders see later updates in
 * place.
 */
#include "database/logic/profinet_para_manager.h"

#include "database/logic/fieldbus_link_para.h"

using namespace rc::params;

namespace {
const char kManager[] = "ProfinetParaManager";
const int kTableIndex = 3;  // "profinet_io_params_t"
// Slots follow ProfinetParaManager::Var (the baud rate before the device name).
const VarSpec kVars[] = {
    {"PROFINET_IO_ENABLE", kTypeBool, false},       {"PROFINET_IO_RECV_BYTE_NUM", kTypeInt, false},
    {"PROFINET_IO_SEND_BYTE_NUM", kTypeInt, false}, {"PROFINET_IO_SWAP_PERIOD", kTypeDouble, false},
    {"PROFINET_IO_BAUD", kTypeInt, false},          {"PROFINET_IO_DEV_NAME", kTypeString, false},
    {"PROFINET_IO_WOKR_MODE", kTypeInt, false},
};
}  // namespace

ProfinetParaManager* ProfinetParaManager::Instance() {
  static ProfinetParaManager instance;
  return &instance;
}

ProfinetParaManager::ProfinetParaManager()
    : m_symbols(SymbolManagerFactory::GetParmasManager(kTableIndex)), m_params(new ProfinetIOPara()) {}

ProfinetParaManager::~ProfinetParaManager() {}

bool ProfinetParaManager::Init() {
  // This checks the number of entries, not their order: swapping the two byte counts, both plain
  // ints, would still compile and bind.
  static_assert(sizeof(kVars) / sizeof(kVars[0]) == kVarCount, "one spec per slot");
  if (!LoadTable(*m_symbols, kManager) || !BindVariables(*m_symbols, kVars, kVarCount, m_vars))
    return false;
  // Only modes 0 and 1 have an I/O manager; another would stop the deployment later.
  if (!ChoiceInRange(*m_symbols, *m_vars[kWorkMode], 0, static_cast<int32_t>(kMaxWorkMode))) return false;
  // Reached only with all slots bound, which SetupParams needs because it dereferences them
  // untested.
  SetupParams();
  m_bound = true;
  return true;
}

void ProfinetParaManager::SetupParams() {
  ReadLinkSettings(m_vars, {kEnable, kRecvByteNum, kSendByteNum, kSwapPeriod, kDevName}, *m_params);
  m_params->baud = IntOf(*m_vars[kBaud]);
  m_params->work_mode = IntOf(*m_vars[kWorkMode]);
}

bool ProfinetParaManager::UpdateParams(const ProfinetIOPara& params) {
  // The cast folds both bounds into one test: -1 becomes 4294967295 and is refused just as 2 is.
  if (!m_bound || static_cast<uint32_t>(params.work_mode) > kMaxWorkMode) return false;
  VariableChange change;
  if (!EditLinkUpdate(change, m_vars, {kEnable, kRecvByteNum, kSendByteNum, kSwapPeriod, kDevName}, params)) {
    return false;
  }
  // Baud rate and work mode are separate variables, so the change holds at least two edits and
  // Save stores them in one transaction.
  SetInt(change.Edit(*m_vars[kBaud]), params.baud);
  SetInt(change.Edit(*m_vars[kWorkMode]), params.work_mode);
  if (!change.Save(*m_symbols)) return false;
  TakeLinkUpdate(params, *m_params);
  m_params->baud = params.baud;
  m_params->work_mode = params.work_mode;
  return true;
}
