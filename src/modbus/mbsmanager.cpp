#include "modbus/mbsmanager.h"

#include <cstring>

#include "util/bit_range.h"

ModbusSlaveManager* ModbusSlaveManager::m_pThis = nullptr;

ModbusSlaveManager* ModbusSlaveManager::Instance() {
  // Never destroyed: the settings manager may still stop the server from its own
  // destructor at process exit.
  static ModbusSlaveManager* instance = [] {
    ModbusSlaveManager* created = new ModbusSlaveManager();
    m_pThis = created;
    return created;
  }();
  return instance;
}

void ModbusSlaveManager::SetConInfo(ModbusInfo& info) {
  {
    std::lock_guard<std::mutex> service(m_service_mutex);
    m_ip.assign(info.ip, strnlen(info.ip, sizeof(info.ip)));
    m_port = info.port;
    m_slave_id = info.slave_id;
  }
  std::lock_guard<std::mutex> tables(m_mutex);
  m_tables.SetSizes(info);
}

// ---------------------------------------------------------------- the server

bool ModbusSlaveManager::ServiceON() {
  std::lock_guard<std::mutex> service(m_service_mutex);
  if (m_service_on) return true;
  if (m_poll_thread.joinable()) m_poll_thread.join();
  if (m_port < 1 || m_port > 65535) return false;
  xMBSHandle handle = nullptr;
  if (eMBSTCPInit(&handle, m_ip.c_str(), static_cast<USHORT>(m_port), static_cast<UCHAR>(m_slave_id)) !=
      MB_ENOERR) {
    return false;
  }
  if (eMBSRegisterInputCB(handle, InputRegCB) != MB_ENOERR ||
      eMBSRegisterHoldingCB(handle, HoldingRegCB) != MB_ENOERR || eMBSRegisterCoilCB(handle, CoilCB) != MB_ENOERR ||
      eMBSRegisterDiscreteCB(handle, DiscInputCB) != MB_ENOERR || eMBSPoll(handle) != MB_ENOERR) {
    eMBSClose(handle);
    return false;
  }
  m_handle = handle;
  m_service_on = true;
  m_poll_thread = std::thread(&ModbusSlaveManager::WrapMSPoll, this);
  return true;
}

void ModbusSlaveManager::WrapMSPoll() {
  while (m_service_on) eMBSPoll(m_handle);
}

bool ModbusSlaveManager::ServiceOFF() {
  std::lock_guard<std::mutex> service(m_service_mutex);
  if (!m_service_on) return true;
  // The stack waits for a poll under way; later polls on the closed handle return at
  // once until the thread sees the flag.
  if (eMBSClose(m_handle) != MB_ENOERR) return false;
  m_service_on = false;
  if (m_poll_thread.joinable()) m_poll_thread.join();
  m_handle = nullptr;
  return true;
}

bool ModbusSlaveManager::TestServiceON(std::string ip, int port, int slave_id) {
  if (m_service_on) return false;
  if (port < 1 || port > 65535) return false;
  xMBSHandle handle = nullptr;
  if (eMBSTCPInit(&handle, ip.c_str(), static_cast<USHORT>(port), static_cast<UCHAR>(slave_id)) != MB_ENOERR) {
    return false;
  }
  eMBSClose(handle);
  return true;
}

// ---------------------------------------------------------------- table callbacks

eMBException ModbusSlaveManager::ReadPointsCB(const uint8_t* table, UBYTE* buffer, int first, int count) {
  for (int k = 0; k < count; ++k) {
    if (table[first + k] != 0) util::bits::SetPackedBit(buffer, static_cast<std::size_t>(k));
  }
  return MB_PDU_EX_NONE;
}

eMBException ModbusSlaveManager::ReadRegistersCB(const uint16_t* table, int configured, UBYTE* buffer,
                                                 USHORT address, USHORT count) {
  if (count == 0 || address + count > configured) return MB_PDU_EX_ILLEGAL_DATA_ADDRESS;
  for (int k = 0; k < count; ++k) {
    buffer[2 * k] = static_cast<UBYTE>(table[address + k] >> 8);
    buffer[2 * k + 1] = static_cast<UBYTE>(table[address + k] & 0xFF);
  }
  return MB_PDU_EX_NONE;
}

eMBException ModbusSlaveManager::InputRegCB(UBYTE* buffer, USHORT address, USHORT count) {
  if (m_pThis == nullptr) return MB_PDU_EX_SLAVE_DEVICE_FAILURE;
  std::lock_guard<std::mutex> tables(m_pThis->m_mutex);
  const ModbusTables& t = m_pThis->m_tables;
  return ReadRegistersCB(t.input_regs.data(), t.input_reg_num, buffer, address, count);
}

eMBException ModbusSlaveManager::HoldingRegCB(UBYTE* buffer, USHORT address, USHORT count, eMBSRegisterMode mode) {
  if (m_pThis == nullptr) return MB_PDU_EX_SLAVE_DEVICE_FAILURE;
  std::lock_guard<std::mutex> tables(m_pThis->m_mutex);
  ModbusTables& t = m_pThis->m_tables;
  if (mode == MBS_REGISTER_READ) return ReadRegistersCB(t.holding_regs.data(), t.holding_num, buffer, address, count);
  if (count == 0 || address + count > t.holding_num) return MB_PDU_EX_ILLEGAL_DATA_ADDRESS;
  for (int k = 0; k < count; ++k) {
    t.holding_regs[address + k] = static_cast<uint16_t>(buffer[2 * k] * 256 + buffer[2 * k + 1]);
  }
  return MB_PDU_EX_NONE;
}

eMBException ModbusSlaveManager::CoilCB(UBYTE* buffer, USHORT address, USHORT count, eMBSRegisterMode mode) {
  if (m_pThis == nullptr) return MB_PDU_EX_SLAVE_DEVICE_FAILURE;
  std::lock_guard<std::mutex> tables(m_pThis->m_mutex);
  ModbusTables& t = m_pThis->m_tables;
  if (count == 0 || address + count > t.coil_num) return MB_PDU_EX_ILLEGAL_DATA_ADDRESS;
  if (mode == MBS_REGISTER_READ) return ReadPointsCB(t.coils.data(), buffer, address, count);
  ModbusTables::StorePacked(buffer, count, &t.coils[address], &t.coil_edges[address]);
  return MB_PDU_EX_NONE;
}

eMBException ModbusSlaveManager::DiscInputCB(UBYTE* buffer, USHORT address, USHORT count) {
  if (m_pThis == nullptr) return MB_PDU_EX_SLAVE_DEVICE_FAILURE;
  std::lock_guard<std::mutex> tables(m_pThis->m_mutex);
  const ModbusTables& t = m_pThis->m_tables;
  if (address < kDiscreteInputBase || count == 0 || address - kDiscreteInputBase + count > t.discrete_num) {
    return MB_PDU_EX_ILLEGAL_DATA_ADDRESS;
  }
  return ReadPointsCB(t.discrete_inputs.data(), buffer, address - kDiscreteInputBase, count);
}

// ---------------------------------------------------------------- local operations

int ModbusSlaveManager::ReadCoil(int first, int last) {
  if (!m_service_on) return -1;
  std::lock_guard<std::mutex> tables(m_mutex);
  return m_tables.ReadCoils(first, last);
}

int ModbusSlaveManager::ReadDiscreteInput(int first, int last) {
  if (!m_service_on) return -1;
  std::lock_guard<std::mutex> tables(m_mutex);
  return m_tables.ReadDiscreteInputs(first, last);
}

int ModbusSlaveManager::ReadHoldingRegister(int first_bit, int last_bit) {
  if (!m_service_on) return -1;
  std::lock_guard<std::mutex> tables(m_mutex);
  return m_tables.ReadHolding(first_bit, last_bit);
}

int ModbusSlaveManager::ReadInputRegister(int first_bit, int last_bit) {
  if (!m_service_on) return -1;
  std::lock_guard<std::mutex> tables(m_mutex);
  return m_tables.ReadInputRegisters(first_bit, last_bit);
}

bool ModbusSlaveManager::WriteCoil(int value, int first, int last) {
  if (!m_service_on) return false;
  std::lock_guard<std::mutex> tables(m_mutex);
  if (!ModbusTables::ValidField(first, last, m_tables.coil_num)) return false;
  if (first == last && m_tables.coils[first] == 0 && value == 1) m_tables.coil_edges[first] = 1;
  const uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 0; i <= last - first; ++i) m_tables.coils[first + i] = (bits >> i) & 1u;
  return true;
}

bool ModbusSlaveManager::WriteHoldingRegister(int value, int first_bit, int last_bit) {
  if (!m_service_on) return false;
  std::lock_guard<std::mutex> tables(m_mutex);
  if (!ModbusTables::ValidField(first_bit, last_bit, 16 * m_tables.holding_num)) return false;
  ModbusTables::WriteBits(m_tables.holding_regs, value, first_bit, last_bit);
  return true;
}

bool ModbusSlaveManager::CoilTrigger(int index) {
  std::lock_guard<std::mutex> tables(m_mutex);
  return ModbusTables::TakeLatch(m_tables.coil_edges, m_tables.coil_num, index);
}
