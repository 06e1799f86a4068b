#include "modbus/mbmmanager.h"

#include <algorithm>
#include <chrono>

#include <glog/logging.h>

ModbusMasterManager* ModbusMasterManager::Instance() {
  // Never destroyed: the settings manager may still stop the link from its own
  // destructor at process exit.
  static ModbusMasterManager* instance = new ModbusMasterManager();
  return instance;
}

void ModbusMasterManager::SetConInfo(ModbusInfo& info) {
  {
    std::lock_guard<std::mutex> stack(m_mutex);
    m_ip.assign(info.ip, strnlen(info.ip, sizeof(info.ip)));
    m_port = info.port;
    m_slave_id = info.slave_id;
  }
  std::lock_guard<std::mutex> tables(m_table_mutex);
  m_tables.SetSizes(info);
}

std::string ModbusMasterManager::Address() const { return m_ip + ":" + std::to_string(m_port); }

void ModbusMasterManager::Notify(unsigned short state) {
  AlarmManager* alarms = m_alarms != nullptr ? m_alarms : AlarmManager::Instance();
  alarms->Peers().SendCommand(kNotifyModbusState, state, nullptr, 0);
}

void ModbusMasterManager::JoinLinkThread() {
  if (m_link_thread.joinable()) m_link_thread.join();
}

// ---------------------------------------------------------------- connection

bool ModbusMasterManager::Connect2Slave() {
  std::lock_guard<std::mutex> link(m_link_mutex);
  if (m_connected) return true;
  JoinLinkThread();  // the thread of an earlier link that could not be restored
  std::lock_guard<std::mutex> stack(m_mutex);
  xMBMHandle handle = nullptr;
  if (eMBMTCPInit(&handle) != MB_ENOERR) {
    LOG(ERROR) << "Error eMBMTCPInit: failed";
    return false;
  }
  eMBMSetSlaveTimeout(handle, m_slave_timeout_ms);
  eMBMTCPDisconnect(handle);
  const bool port_ok = m_port >= 1 && m_port <= 65535;
  if (!port_ok || eMBMTCPConnect(handle, m_ip.c_str(), static_cast<USHORT>(m_port)) != MB_ENOERR) {
    LOG(ERROR) << "eMBMTCPConnect :" << Address() << " failed";
    eMBMTCPDisconnect(handle);
    eMBMClose(handle);
    return false;
  }
  LOG(INFO) << "eMBMTCPConnect :" << Address() << " succeed";
  m_handle = handle;
  m_disconnecting = false;
  m_connection_lost = false;
  m_connected = true;
  m_link_thread = std::thread(&ModbusMasterManager::LinkLoop, this);
  return true;
}

bool ModbusMasterManager::Disconnect2Slave() {
  std::lock_guard<std::mutex> link(m_link_mutex);
  if (!m_connected) {
    JoinLinkThread();
    return true;
  }
  m_disconnecting = true;
  m_connection_lost = true;  // ends the polling loop
  m_wake.notify_all();
  {
    std::lock_guard<std::mutex> stack(m_mutex);
    if (m_connected) {
      if (eMBMTCPDisconnect(m_handle) != MB_ENOERR) {
        LOG(ERROR) << "eMBMTCPDisconnect: failed ";
        return false;
      }
      eMBMClose(m_handle);
      m_handle = nullptr;
      m_connected = false;
      m_connection_lost = false;
      LOG(INFO) << "eMBMTCPDisconnect: succeed ";
    }
  }
  JoinLinkThread();
  m_disconnecting = false;
  return true;
}

bool ModbusMasterManager::TestServiceON(std::string ip, int port, int) {
  if (m_connected) return false;
  xMBMHandle handle = nullptr;
  if (eMBMTCPInit(&handle) != MB_ENOERR) {
    LOG(ERROR) << "TEST:Error eMBSTCPInit: failed";
    return false;
  }
  eMBMSetSlaveTimeout(handle, m_slave_timeout_ms);
  eMBMTCPDisconnect(handle);
  const bool port_ok = port >= 1 && port <= 65535;
  if (port_ok && eMBMTCPConnect(handle, ip.c_str(), static_cast<USHORT>(port)) == MB_ENOERR) {
    eMBMTCPDisconnect(handle);
    eMBMClose(handle);
    LOG(INFO) << "eMBMTCPConnect to" << ip << ":" << port;
    return true;
  }
  LOG(ERROR) << "TEST:Error eMBMTCPConnect: failed";
  eMBMClose(handle);
  return false;
}

// ---------------------------------------------------------------- link thread

void ModbusMasterManager::LinkLoop() {
  while (Keepalive() && RestoreConnect()) {
  }
}

bool ModbusMasterManager::Keepalive() {
  LOG(INFO) << "ModbusMasterManager::Keepalive" << m_connected.load() << m_connection_lost.load();
  for (;;) {
    if (!LinkUsable()) {
      LOG(INFO) << "ModbusMasterManager::Keepalive OUT";
      return false;
    }
    {
      std::unique_lock<std::mutex> wake(m_wake_mutex);
      m_wake.wait_for(wake, std::chrono::milliseconds(kPollPeriodMs), [this] { return !LinkUsable(); });
    }
    std::this_thread::yield();
    // Coils, discrete inputs, input registers, holding registers; the first time-out
    // ends the polling.
    if (PollPoints(true) == MB_ETIMEDOUT || PollPoints(false) == MB_ETIMEDOUT ||
        PollRegisters(false) == MB_ETIMEDOUT || PollRegisters(true) == MB_ETIMEDOUT) {
      m_connection_lost = true;
      return true;
    }
  }
}

eMBErrorCode ModbusMasterManager::PollPoints(bool coils) {
  UBYTE bytes[ModbusTables::kMaxPoints / 8] = {};
  {
    // The request and the copy's update under the stack lock: a write in between would
    // otherwise be undone in the copy by the older answer.
    std::lock_guard<std::mutex> stack(m_mutex);
    if (m_handle == nullptr || !LinkUsable()) return MB_ENOERR;
    int count;
    {
      std::lock_guard<std::mutex> tables(m_table_mutex);
      count = coils ? m_tables.coil_num : m_tables.discrete_num;
    }
    if (count <= 0) return MB_ENOERR;
    const eMBErrorCode result =
        coils ? eMBMReadCoils(m_handle, static_cast<UCHAR>(m_slave_id), 0, static_cast<USHORT>(count), bytes)
              : eMBMReadDiscreteInputs(m_handle, static_cast<UCHAR>(m_slave_id), 0, static_cast<USHORT>(count), bytes);
    if (result != MB_ENOERR) return result;
    std::lock_guard<std::mutex> tables(m_table_mutex);
    auto& table = coils ? m_tables.coils : m_tables.discrete_inputs;
    auto& edges = coils ? m_tables.coil_edges : m_tables.discrete_edges;
    ModbusTables::StorePacked(bytes, std::min(count, ModbusTables::kMaxPoints), table.data(), edges.data());
  }
  std::this_thread::yield();
  if (coils) {
    std::string bits;
    for (int j = 7; j >= 0; --j) bits += ((bytes[0] >> j) & 1u) ? '1' : '0';
    LOG(INFO) << "0:" << bits;
  }
  return MB_ENOERR;
}

eMBErrorCode ModbusMasterManager::PollRegisters(bool holding) {
  eMBErrorCode result = MB_ENOERR;
  {
    std::lock_guard<std::mutex> stack(m_mutex);
    if (m_handle == nullptr || !LinkUsable()) return MB_ENOERR;
    int count;
    {
      std::lock_guard<std::mutex> tables(m_table_mutex);
      count = holding ? m_tables.holding_num : m_tables.input_reg_num;
    }
    if (count <= 0) return MB_ENOERR;
    USHORT registers[ModbusTables::kMaxRegisters] = {};
    result = holding ? eMBMReadHoldingRegisters(m_handle, static_cast<UCHAR>(m_slave_id), 0,
                                                static_cast<USHORT>(count), registers)
                     : eMBMReadInputRegisters(m_handle, static_cast<UCHAR>(m_slave_id), 0,
                                              static_cast<USHORT>(count), registers);
    if (result == MB_ENOERR) {
      std::lock_guard<std::mutex> tables(m_table_mutex);
      auto& table = holding ? m_tables.holding_regs : m_tables.input_regs;
      std::copy_n(registers, std::min(count, ModbusTables::kMaxRegisters), table.begin());
    }
  }
  std::this_thread::yield();
  return result;
}

bool ModbusMasterManager::RestoreConnect() {
  LOG(INFO) << "START ModbusMasterManager::RestoreConnect";
  unsigned short outcome;
  {
    std::lock_guard<std::mutex> stack(m_mutex);
    if (!m_connected || m_disconnecting) return false;  // the link was ended meanwhile
    eMBMTCPDisconnect(m_handle);
    eMBMClose(m_handle);
    m_handle = nullptr;
    if (eMBMTCPInit(&m_handle) != MB_ENOERR) {
      LOG(ERROR) << "RestoreConnect eMBMTCPInit : failed";
      m_handle = nullptr;
      m_connected = false;
      outcome = 0;
    } else {
      eMBMSetSlaveTimeout(m_handle, m_slave_timeout_ms);
      const std::string place = m_ip + " : " + std::to_string(m_port);
      bool restored = false;
      for (int attempt = 0; attempt < kRestoreAttempts && !restored; ++attempt) {
        restored = eMBMTCPConnect(m_handle, m_ip.c_str(), static_cast<USHORT>(m_port)) == MB_ENOERR;
        if (!restored) {
          LOG(ERROR) << "Keepalive eMBMTCPConnect : " << place << " failed";
          eMBMTCPDisconnect(m_handle);
        }
      }
      if (restored) {
        LOG(INFO) << "Keepalive eMBMTCPConnect : " << place << " succeed";
        m_connected = true;
        m_connection_lost = false;
        outcome = 1;
      } else {
        m_connected = false;
        eMBMClose(m_handle);
        m_handle = nullptr;
        LOG(ERROR) << "Keepalive Three : " << place << " failed";
        outcome = 0;
      }
    }
  }
  Notify(outcome);
  return outcome == 1;
}

// ---------------------------------------------------------------- the copy

int ModbusMasterManager::ReadCoil(int first, int last) {
  if (!LinkUsable()) return -1;
  std::lock_guard<std::mutex> tables(m_table_mutex);
  return m_tables.ReadCoils(first, last);
}

int ModbusMasterManager::ReadDiscreteInput(int first, int last) {
  if (!LinkUsable()) return -1;
  std::lock_guard<std::mutex> tables(m_table_mutex);
  return m_tables.ReadDiscreteInputs(first, last);
}

int ModbusMasterManager::ReadHoldingRegister(int first_bit, int last_bit) {
  if (!m_connected) return -1;
  std::lock_guard<std::mutex> tables(m_table_mutex);
  return m_tables.ReadHolding(first_bit, last_bit);
}

int ModbusMasterManager::ReadInputRegister(int first_bit, int last_bit) {
  if (!m_connected) return -1;
  std::lock_guard<std::mutex> tables(m_table_mutex);
  return m_tables.ReadInputRegisters(first_bit, last_bit);
}

// A write holds the stack lock from reading the copy to storing what was sent, so that
// no poll answer older than the write lands in between. A value the copy holds already
// is answered from the copy alone: the signal cycle writes every output every pass and
// must not wait behind a poll that is waiting for the slave.
bool ModbusMasterManager::WriteCoil(int value, int first, int last) {
  if (!LinkUsable()) return false;
  const uint8_t on = value != 0 ? 1 : 0;
  // 1: the copy holds the value, 0: it must be sent, -1: a bad field.
  auto held = [&]() {
    std::lock_guard<std::mutex> tables(m_table_mutex);
    if (!ModbusTables::ValidField(first, last, m_tables.coil_num)) return -1;
    return m_tables.coils[first] == on ? 1 : 0;
  };
  int state = held();
  if (state != 0) return state > 0;
  std::lock_guard<std::mutex> stack(m_mutex);
  state = held();
  if (state != 0) return state > 0;
  if (m_handle == nullptr) return false;
  const eMBErrorCode result =
      eMBMWriteSingleCoil(m_handle, static_cast<UCHAR>(m_slave_id), static_cast<USHORT>(first), on);
  if (result != MB_ENOERR) {
    LOG(INFO) << "eMBMWriteSingleCoil result:" << result;
    return false;
  }
  std::lock_guard<std::mutex> tables(m_table_mutex);
  m_tables.coils[first] = on;
  return true;
}

bool ModbusMasterManager::WriteHoldingRegister(int value, int first_bit, int last_bit) {
  if (!LinkUsable()) return false;
  // Only the registers the field covers are sent, so a neighbour's newer value stays.
  const int first_reg = first_bit / 16;
  const int count = last_bit / 16 - first_reg + 1;
  std::array<uint16_t, ModbusTables::kMaxRegisters> registers;
  std::array<uint16_t, ModbusTables::kMaxRegisters> wanted;
  // The field as it would be written, from the copy as it stands; false for a bad field.
  auto take_copy = [&]() {
    std::lock_guard<std::mutex> tables(m_table_mutex);
    if (!ModbusTables::ValidField(first_bit, last_bit, 16 * m_tables.holding_num)) return false;
    registers = m_tables.holding_regs;
    wanted = registers;
    ModbusTables::WriteBits(wanted, value, first_bit, last_bit);
    return true;
  };
  auto unchanged = [&]() {
    return std::equal(wanted.begin() + first_reg, wanted.begin() + first_reg + count, registers.begin() + first_reg);
  };
  // As for coils: a value the copy holds already needs no stack lock.
  if (!take_copy()) return false;
  if (unchanged()) return true;
  std::lock_guard<std::mutex> stack(m_mutex);
  if (!take_copy()) return false;
  if (unchanged()) return true;
  if (m_handle == nullptr) return false;
  if (eMBMWriteMultipleRegisters(m_handle, static_cast<UCHAR>(m_slave_id), static_cast<USHORT>(first_reg),
                                 static_cast<USHORT>(count), &wanted[first_reg]) != MB_ENOERR) {
    return false;
  }
  std::lock_guard<std::mutex> tables(m_table_mutex);
  std::copy_n(wanted.begin() + first_reg, count, m_tables.holding_regs.begin() + first_reg);
  return true;
}

bool ModbusMasterManager::CoilTrigger(int index) {
  std::lock_guard<std::mutex> tables(m_table_mutex);
  return ModbusTables::TakeLatch(m_tables.coil_edges, m_tables.coil_num, index);
}

bool ModbusMasterManager::DiscreteInputTrigger(int index) {
  std::lock_guard<std::mutex> tables(m_table_mutex);
  return ModbusTables::TakeLatch(m_tables.discrete_edges, m_tables.discrete_num, index);
}
