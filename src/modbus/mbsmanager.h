#pragma once

// The process-wide Modbus TCP slave: serves the controller's coil, discrete-input,
// holding- and input-register tables to an outside master (coils from address 0,
// discrete inputs from address 256, registers from address 0; a request beyond the
// configured sizes gets exception 2), while the controller's own side reads and writes
// the same tables with the master's addressing. The outside master's coil writes latch
// rising edges for CoilTrigger.
//
// Threads: the poll thread serves requests (the table callbacks run on it); the local
// operations run in their callers' threads. The tables are guarded by one lock, held by
// a callback for one request and by an operation for one read or write.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include <mbs.h>

#include "database/logic/modbus_para_manager.h"
#include "modbus/modbus_io_access.h"
#include "modbus/modbus_tables.h"

class ModbusSlaveManager : public ModbusIOAccess, public ModbusEndpoint {
 public:
  static constexpr USHORT kDiscreteInputBase = 256;

  // The one instance; it lives until the process ends.
  static ModbusSlaveManager* Instance();

  // Takes the bind address, port, unit id and table sizes (beyond the tables: clamped).
  void SetConInfo(ModbusInfo& info) override;
  // Starts the server; true also when it runs.
  bool ServiceON();
  // Stops the server; true also when it is stopped.
  bool ServiceOFF();
  // Whether a server can be set up on ip:port; false while the server runs.
  bool TestServiceON(std::string ip, int port, int slave_id);
  bool GetConnectState() const { return m_service_on.load(); }
  bool Start() override { return ServiceON(); }
  bool Stop() override { return ServiceOFF(); }

  // Reads give -1, writes false while the server is stopped or for a bad field.
  int ReadCoil(int first, int last) override;
  int ReadDiscreteInput(int first, int last) override;
  int ReadHoldingRegister(int first_bit, int last_bit) override;
  int ReadInputRegister(int first_bit, int last_bit) override;
  bool WriteCoil(int value, int first, int last) override;
  bool WriteHoldingRegister(int value, int first_bit, int last_bit) override;
  bool CoilTrigger(int index) override;
  // No rising edges of discrete inputs are kept: always false.
  bool DiscreteInputTrigger(int) override { return false; }

 private:
  ModbusSlaveManager() = default;

  static eMBException InputRegCB(UBYTE* buffer, USHORT address, USHORT count);
  static eMBException HoldingRegCB(UBYTE* buffer, USHORT address, USHORT count, eMBSRegisterMode mode);
  static eMBException CoilCB(UBYTE* buffer, USHORT address, USHORT count, eMBSRegisterMode mode);
  static eMBException DiscInputCB(UBYTE* buffer, USHORT address, USHORT count);
  static eMBException ReadPointsCB(const uint8_t* table, UBYTE* buffer, int first, int count);
  static eMBException ReadRegistersCB(const uint16_t* table, int configured, UBYTE* buffer, USHORT address,
                                      USHORT count);
  void WrapMSPoll();

  static ModbusSlaveManager* m_pThis;  // the instance the stack's callbacks use

  std::mutex m_service_mutex;  // one start or stop at a time
  xMBSHandle m_handle = nullptr;
  std::string m_ip;
  int32_t m_port = 0;
  int32_t m_slave_id = 0;
  std::mutex m_mutex;  // m_tables
  ModbusTables m_tables;
  std::atomic<bool> m_service_on{false};
  std::thread m_poll_thread;
};
