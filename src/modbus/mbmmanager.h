#pragma once

// The process-wide Modbus TCP master: connects to one slave device (address, port, unit
// id and table sizes from the Modbus settings), keeps a copy of its coils, discrete
// inputs, input and holding registers by polling them every 200 ms, latches rising edges
// of coils and discrete inputs, writes single coils and holding-register bit fields on
// request, and restores a lost link, telling the pendant the outcome (notification 269).
//
// Threads: the link thread polls and restores; callers (signal handlers, the pendant
// server, the settings manager) use the operations from their own threads. The stack
// lock serialises the use of the stack handle: each poll request with its update of the
// copy, each write from reading the copy to storing what was sent, a disconnect and the
// whole restore. The table lock (taken inside the stack lock, never the other way)
// guards the copy and is held only to copy values in or out, so a read never waits for
// the network.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <mbm.h>

#include "alarm/alarm_manager.h"
#include "database/logic/modbus_para_manager.h"
#include "modbus/modbus_io_access.h"
#include "modbus/modbus_tables.h"

class ModbusMasterManager : public ModbusIOAccess, public ModbusEndpoint {
 public:
  static constexpr int kPollPeriodMs = 200;
  static constexpr USHORT kSlaveTimeoutMs = 1000;
  static constexpr int kRestoreAttempts = 3;
  static constexpr unsigned short kNotifyModbusState = 269;

  // The one instance; it lives until the process ends.
  static ModbusMasterManager* Instance();

  // Takes address, port, unit id and table sizes (sizes beyond the tables are clamped).
  void SetConInfo(ModbusInfo& info) override;
  // Connects and starts polling; true also when connected already.
  bool Connect2Slave();
  // Ends the link; true also when not connected.
  bool Disconnect2Slave();
  // Whether a connection to ip:port can be made; false while connected.
  bool TestServiceON(std::string ip, int port, int unused);
  bool GetConnectState() const { return m_connected.load(); }
  bool Start() override { return Connect2Slave(); }
  bool Stop() override { return Disconnect2Slave(); }

  // -1 when invalid, not connected or (coils, discrete inputs) the link is lost.
  int ReadCoil(int first, int last) override;
  int ReadDiscreteInput(int first, int last) override;
  int ReadHoldingRegister(int first_bit, int last_bit) override;
  int ReadInputRegister(int first_bit, int last_bit) override;
  // Writes coil `first` only (to value != 0); nothing is sent when the copy holds it.
  bool WriteCoil(int value, int first, int last) override;
  // Writes the registers the field covers, with the rest of their bits as copied.
  bool WriteHoldingRegister(int value, int first_bit, int last_bit) override;
  bool CoilTrigger(int index) override;
  bool DiscreteInputTrigger(int index) override;

  // The intake of the pendant notifications (tests; the process-wide one by default).
  void SetAlarmManager(AlarmManager* alarms) { m_alarms = alarms; }
  // How long a request waits for the slave's answer, from the next connection on
  // (kSlaveTimeoutMs by default; tests on a loaded machine give it longer).
  void SetSlaveTimeout(USHORT timeout_ms) { m_slave_timeout_ms = timeout_ms; }

 private:
  ModbusMasterManager() = default;

  // The link thread: polls until the link is ended or lost; a lost link is restored and
  // polled again, a failed restore ends the thread.
  void LinkLoop();
  // Polls every 200 ms; true when a request timed out (the link is lost).
  bool Keepalive();
  bool RestoreConnect();
  // Reads `count` points (registers) from address 0 into the copy; the stack's result.
  eMBErrorCode PollPoints(bool coils);
  eMBErrorCode PollRegisters(bool holding);
  void JoinLinkThread();
  void Notify(unsigned short state);
  std::string Address() const;
  bool LinkUsable() const { return m_connected.load() && !m_connection_lost.load(); }

  AlarmManager* m_alarms = nullptr;
  std::atomic<USHORT> m_slave_timeout_ms{kSlaveTimeoutMs};
  std::mutex m_mutex;  // the stack handle
  xMBMHandle m_handle = nullptr;
  std::string m_ip;
  int32_t m_port = 0;
  int32_t m_slave_id = 0;
  std::mutex m_table_mutex;  // m_tables
  ModbusTables m_tables;
  std::atomic<bool> m_connected{false};
  std::atomic<bool> m_connection_lost{false};
  std::atomic<bool> m_disconnecting{false};  // a disconnect is under way: no restore

  std::mutex m_link_mutex;  // one connect or disconnect at a time; the link thread object
  std::thread m_link_thread;
  std::mutex m_wake_mutex;
  std::condition_variable m_wake;  // ends a poll pause early on a disconnect
};
