#include "database/logic/system_io_manager.h"

#include <algorithm>

#include <glog/logging.h>

#include "database/logic/signal_content_manager.h"

using namespace rc::params;

namespace {
const char kManager[] = "SystemIOManager";
// Signal kinds of the signal table that system I/O can map.
const int kDigitalInputKind = 0;
const int kDigitalOutputKind = 1;
const int kTableIndex = 4;  // "system_io_params_t"
// Binding order: the slots follow SystemIOManager::Var.
const VarSpec kVars[] = {
    {"SYS_INPUT_SIG_NAME", kTypeString, true},    {"SYS_OUTPUT_SIG_NAME", kTypeString, true},
    {"SYS_INPUT_SIG_NAME_EN", kTypeString, true}, {"SYS_OUTPUT_SIG_NAME_EN", kTypeString, true},
    {"SYS_INPUT_SIG_ENABLE", kTypeBool, true},    {"SYS_OUTPUT_SIG_ENABLE", kTypeBool, true},
    {"SYS_INPUT_SIG_MAPPED", kTypeString, true},  {"SYS_OUTPUT_SIG_MAPPED", kTypeString, true},
};

// Entry k from element k of each variable; elements the variable lacks leave the
// entry's field as it was.
void Fill(SysIOSiganlContent& entry, int k, const SymbolRecord& name, const SymbolRecord& name_en,
          const SymbolRecord& enable, const SymbolRecord& mapped) {
  if (k < ElementCount(enable)) entry.enable = BoolOf(enable, k) ? 1 : 0;
  if (k < ElementCount(name)) CopyText(entry.name, sizeof(entry.name), StringOf(name, k));
  if (k < ElementCount(name_en)) CopyText(entry.name_en, sizeof(entry.name_en), StringOf(name_en, k));
  if (k < ElementCount(mapped)) CopyText(entry.mapped_name, sizeof(entry.mapped_name), StringOf(mapped, k));
}
}  // namespace

SystemIOManager* SystemIOManager::Instance() {
  static SystemIOManager instance;
  return &instance;
}

SystemIOManager::SystemIOManager()
    : m_symbols(SymbolManagerFactory::GetParmasManager(kTableIndex)),
      m_inputs(kSysInputNum, SysIOSiganlContent()),
      m_outputs(kSysOutputNum, SysIOSiganlContent()) {}

SystemIOManager::~SystemIOManager() {}

bool SystemIOManager::Init() {
  if (!LoadTable(*m_symbols, kManager) || !InitParamsVar()) return false;
  SyncSysIOContents();
  m_bound = true;
  return true;
}

bool SystemIOManager::InitParamsVar() {
  static_assert(sizeof(kVars) / sizeof(kVars[0]) == kVarCount, "one spec per slot");
  if (!BindVariables(*m_symbols, kVars, kVarCount, m_vars)) return false;
  // Shorter arrays are read as far as they go; the entries beyond keep their values.
  for (int slot : {kInputName, kInputNameEn, kInputEnable, kInputMapped}) {
    if (ElementCount(*m_vars[slot]) < static_cast<int>(kSysInputNum))
      LOG(WARNING) << kManager << ": variable [" << m_vars[slot]->GetName() << "] holds "
                   << ElementCount(*m_vars[slot]) << " elements, " << kSysInputNum << " expected";
  }
  for (int slot : {kOutputName, kOutputNameEn, kOutputEnable, kOutputMapped}) {
    if (ElementCount(*m_vars[slot]) < static_cast<int>(kSysOutputNum))
      LOG(WARNING) << kManager << ": variable [" << m_vars[slot]->GetName() << "] holds "
                   << ElementCount(*m_vars[slot]) << " elements, " << kSysOutputNum << " expected";
  }
  return true;
}

void SystemIOManager::SyncSysIOContents() {
  for (unsigned k = 0; k < kSysInputNum; ++k)
    Fill(m_inputs[k], static_cast<int>(k), *m_vars[kInputName], *m_vars[kInputNameEn], *m_vars[kInputEnable],
         *m_vars[kInputMapped]);
  for (unsigned k = 0; k < kSysOutputNum; ++k)
    Fill(m_outputs[k], static_cast<int>(k), *m_vars[kOutputName], *m_vars[kOutputNameEn], *m_vars[kOutputEnable],
         *m_vars[kOutputMapped]);
}

void SystemIOManager::Configure(const SysIOSiganlContent* entries, unsigned count,
                                std::vector<SysIOSiganlContent>& list, SymbolRecord& enable, SymbolRecord& mapped) {
  for (unsigned j = 0; j < count; ++j) {
    SysIOSiganlContent& entry = list[j];
    entry.enable = entries[j].enable != 0 ? 1 : 0;
    SetBool(enable, entry.enable != 0, static_cast<int>(j));
    // The caller's field need not be terminated: read at most its size.
    CopyText(entry.mapped_name, sizeof(entry.mapped_name),
             TextOf(entries[j].mapped_name, sizeof(entries[j].mapped_name)));
    SetString(mapped, TextOf(entry.mapped_name, sizeof(entry.mapped_name)), static_cast<int>(j));
  }
}

bool SystemIOManager::ConfigureStored(const SysIOSiganlContent* entries, unsigned count,
                                      std::vector<SysIOSiganlContent>& list, int enable, int mapped) {
  // The list and the variables take the entries once they are stored.
  std::vector<SysIOSiganlContent> changed = list;
  VariableChange change;
  Configure(entries, count, changed, change.Edit(*m_vars[enable]), change.Edit(*m_vars[mapped]));
  if (!change.Save(*m_symbols)) return false;
  std::copy(changed.begin(), changed.begin() + count, list.begin());
  return true;
}

bool SystemIOManager::ConfigureSysInput(const SysIOSiganlContent* entries, unsigned count) {
  if (!m_bound || count == 0 || entries == nullptr || count > kSysInputNum) return false;
  return ConfigureStored(entries, count, m_inputs, kInputEnable, kInputMapped);
}

bool SystemIOManager::ConfigureSysOutput(const SysIOSiganlContent* entries, unsigned count) {
  if (!m_bound || entries == nullptr || count > kSysOutputNum) return false;
  return ConfigureStored(entries, count, m_outputs, kOutputEnable, kOutputMapped);
}

bool SystemIOManager::ISSystemSignalValid(const SysIOSiganlContent* entries, unsigned count, int direction) const {
  SignalContentManager* signals = SignalContentManager::Instance();
  if (!signals->Loaded()) return false;
  if (entries == nullptr && count > 0) return false;
  const int kind = direction == 0 ? kDigitalInputKind : kDigitalOutputKind;
  for (unsigned j = 0; j < count; ++j) {
    if (entries[j].enable == 0) continue;
    if (!signals->ExistSignal(TextOf(entries[j].mapped_name, sizeof(entries[j].mapped_name)), kind)) return false;
  }
  return true;
}

bool SystemIOManager::FlushSysInputContents() {
  return m_bound && SaveEach(*m_symbols, {m_vars[kInputEnable].get(), m_vars[kInputMapped].get()});
}

bool SystemIOManager::FlushSysOutputContents() {
  return m_bound && SaveEach(*m_symbols, {m_vars[kOutputEnable].get(), m_vars[kOutputMapped].get()});
}
