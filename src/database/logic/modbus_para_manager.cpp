#include "database/logic/modbus_para_manager.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <glog/logging.h>
#include <mbport.h>

#include "compiler/symbol_table.h"
#include "database/logic/param_set.h"
#include "database/manager/symbol_manager.h"

using namespace rc::params;

namespace {

const int kGlobalTableIndex = 0;  // "global_variables_t"

enum ModbusVar { kPort, kSlaveId, kCoil, kInputStatus, kKeepRegister, kInputRegister, kIp, kEnable, kMaster,
                 kAutoCon, kModbusVarCount };
const VarSpec kVars[kModbusVarCount] = {
    {"MODBUS_INFO_PORT", kTypeInt, false},          {"MODBUS_INFO_SLAVEID", kTypeInt, false},
    {"MODBUS_INFO_COIL", kTypeInt, false},          {"MODBUS_INFO_INPUTSTATUS", kTypeInt, false},
    {"MODBUS_INFO_KEEPREGISTER", kTypeInt, false},  {"MODBUS_INFO_INPUTREGISTER", kTypeInt, false},
    {"MODBUS_INFO_IP", kTypeString, false},         {"MODBUS_INFO_ENABLE", kTypeBool, false},
    {"MODBUS_INFO_MASTER", kTypeBool, false},       {"MODBUS_INFO_AUTOCON", kTypeBool, false},
};

SymbolRecord* Lookup(int v) { return SystemVariable(kVars[v], "ModbusParaManager"); }

int32_t ModbusInfo::* const kIntFields[] = {&ModbusInfo::port,          &ModbusInfo::slave_id,
                                            &ModbusInfo::coil,          &ModbusInfo::input_status,
                                            &ModbusInfo::keep_register, &ModbusInfo::input_register};
// What the Modbus side can use of each integer, in the order of kIntFields; the slave id
// is taken as stored.
struct IntRange {
  int32_t low, high;
};
const IntRange kIntRanges[] = {{1, ModbusParaManager::kMaxPort},
                               {INT32_MIN, INT32_MAX},
                               {0, ModbusParaManager::kMaxCoils},
                               {0, ModbusParaManager::kMaxDiscreteInputs},
                               {0, ModbusParaManager::kMaxRegisters},
                               {0, ModbusParaManager::kMaxRegisters}};
uint8_t ModbusInfo::* const kFlagFields[] = {&ModbusInfo::enable, &ModbusInfo::master, &ModbusInfo::auto_connect};

}  // namespace

ModbusParaManager* ModbusParaManager::Instance() {
  static ModbusParaManager instance(true);
  return &instance;
}

ModbusParaManager::ModbusParaManager() : ModbusParaManager(false) {}

ModbusParaManager::ModbusParaManager(bool owns_port_layer) : m_owns_port_layer(owns_port_layer) {
  std::memset(&m_info, 0, sizeof(m_info));
  if (m_owns_port_layer) vMBPOtherDLLInit();
}

ModbusParaManager::~ModbusParaManager() {
  EndLink();
  // After the link of the role has stopped: ends whatever Modbus instance is still open.
  if (m_owns_port_layer) vMBPOtherDLLClose();
}

std::shared_ptr<ModbusEndpoint> ModbusParaManager::Side() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_info.master != 0 ? m_master : m_slave;
}

void ModbusParaManager::ConnectStoredLink() {
  ModbusInfo info = GetModbusInfo();
  if (info.enable == 0 || info.auto_connect == 0) return;
  const std::shared_ptr<ModbusEndpoint> side = Side();
  if (!side) return;
  LOG(INFO) << "Modbus " << (info.master != 0 ? "master" : "slave") << " link comes up (auto-connect)";
  // A call that finds the link up returns at once: up to three attempts, no delay.
  ChangeLink([side] {
    for (int i = 0; i < kConnectAttempts; ++i) side->Start();
  });
}

bool ModbusParaManager::ChangeLink(std::function<void()> change) {
  if (m_link_changes.Post(std::move(change))) return true;
  LOG(WARNING) << "Modbus link change refused: the controller stops";
  return false;
}

void ModbusParaManager::EndLink() {
  m_link_changes.Finish();
  if (const std::shared_ptr<ModbusEndpoint> side = Side()) side->Stop();
}

void ModbusParaManager::SetEndpoints(std::shared_ptr<ModbusEndpoint> master, std::shared_ptr<ModbusEndpoint> slave) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_master = master;
  m_slave = slave;
}

void ModbusParaManager::Init() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (int v = kPort; v <= kInputRegister; ++v) {
    const IntRange& range = kIntRanges[v - kPort];
    if (SymbolRecord* var = Lookup(v))
      m_info.*kIntFields[v - kPort] = CountInRange(kVars[v].name, IntOf(*var), range.low, range.high);
  }
  if (SymbolRecord* var = Lookup(kIp)) CopyText(m_info.ip, sizeof(m_info.ip), StringOf(*var));
  for (int v = kEnable; v <= kAutoCon; ++v)
    if (SymbolRecord* var = Lookup(v)) m_info.*kFlagFields[v - kEnable] = BoolOf(*var) ? 1 : 0;
  if (m_info.enable == 0) return;

  std::shared_ptr<ModbusEndpoint> side = m_info.master != 0 ? m_master : m_slave;
  if (!side) {
    LOG(WARNING) << "Modbus " << (m_info.master != 0 ? "master" : "slave") << " is not available";
    return;
  }
  ModbusInfo info = m_info;
  lock.unlock();
  side->SetConInfo(info);
}

ModbusInfo ModbusParaManager::GetModbusInfo() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_info;
}

bool ModbusParaManager::SetModbusInfo(const ModbusInfo& info) {
  SymbolRecord* vars[kModbusVarCount] = {};
  for (int v = kPort; v <= kMaster; ++v) {
    vars[v] = Lookup(v);
    if (vars[v] == nullptr) return false;  // nothing written
  }
  VariableChange change;
  for (int v = kPort; v <= kInputRegister; ++v) SetInt(change.Edit(*vars[v]), info.*kIntFields[v - kPort]);
  SetString(change.Edit(*vars[kIp]), TextOf(info.ip, sizeof(info.ip)).substr(0, sizeof(info.ip) - 1));
  SetBool(change.Edit(*vars[kEnable]), info.enable != 0);
  SetBool(change.Edit(*vars[kMaster]), info.master != 0);
  if (!change.Save(*SymbolManagerFactory::GetParmasManager(kGlobalTableIndex))) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_info = info;
  CopyText(m_info.ip, sizeof(m_info.ip), TextOf(info.ip, sizeof(info.ip)));
  return true;
}

bool ModbusParaManager::SetModbusCon(bool auto_connect) {
  SymbolRecord* var = Lookup(kAutoCon);
  if (var == nullptr) return false;
  VariableChange change;
  SetBool(change.Edit(*var), auto_connect);
  if (!change.Save(*SymbolManagerFactory::GetParmasManager(kGlobalTableIndex))) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_info.auto_connect = auto_connect ? 1 : 0;
  return true;
}
