#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "util/latest_request_worker.h"

#pragma pack(push, 4)
// Modbus TCP settings; travels to the teach pendant as its 44-byte image.
struct ModbusInfo {
  int32_t port;            // "MODBUS_INFO_PORT"
  int32_t slave_id;        // "MODBUS_INFO_SLAVEID"
  int32_t coil;            // "MODBUS_INFO_COIL": number of coils
  int32_t input_status;    // "MODBUS_INFO_INPUTSTATUS": number of discrete inputs
  int32_t keep_register;   // "MODBUS_INFO_KEEPREGISTER": number of holding registers
  int32_t input_register;  // "MODBUS_INFO_INPUTREGISTER": number of input registers
  char ip[16];             // "MODBUS_INFO_IP", zero-terminated, at most 15 characters
  uint8_t enable;          // "MODBUS_INFO_ENABLE": 0 or 1
  uint8_t master;          // "MODBUS_INFO_MASTER": 1 master, 0 slave
  uint8_t auto_connect;    // "MODBUS_INFO_AUTOCON": connect automatically at start
  uint8_t pad;
};
#pragma pack(pop)
static_assert(sizeof(ModbusInfo) == 44, "ModbusInfo image is 44 bytes");

// One side of the Modbus TCP link as the settings drive it: the master manager
// (Start = Connect2Slave, Stop = Disconnect2Slave) or the slave manager (Start =
// ServiceON, Stop = ServiceOFF). The I/O layer registers both; each guards its own
// connection, so Start may be called from any thread and returns at once when the
// link is already up.
class ModbusEndpoint {
 public:
  virtual ~ModbusEndpoint() {}
  virtual void SetConInfo(ModbusInfo& info) = 0;
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
};

// The Modbus settings, kept in ten "MODBUS_INFO_" system variables (parameter table 0,
// looked up in g_system_variable_table and saved through the table's SymbolManager).
class ModbusParaManager {
 public:
  // The process-wide manager; the first call also brings up the Modbus stack's port
  // layer, which the manager closes at process exit.
  static ModbusParaManager* Instance();
  ModbusParaManager();
  // Ends the link changes and stops the link of the recorded role: the master
  // disconnects, the slave service ends; the process-wide manager then closes the Modbus
  // port layer.
  virtual ~ModbusParaManager();

  // The master and slave sides; until they are registered Init only loads the settings.
  void SetEndpoints(std::shared_ptr<ModbusEndpoint> master, std::shared_ptr<ModbusEndpoint> slave);

  // Loads the settings; when Modbus is enabled hands them to the side of the role (the
  // link comes up with ConnectStoredLink). A stored port outside 1..kMaxPort or a table
  // size outside 0..its table's capacity is clamped in the record and logged; the
  // variables keep what is stored.
  void Init();
  // With Modbus enabled and auto-connect stored: starts the side of the role as a link
  // change (three attempts). The controller calls it once its start-up is through, so that
  // no outside master reaches the slave, nor the master an outside slave, before what
  // their signals drive runs.
  void ConnectStoredLink();
  // Hands a change of the link (a connect or a disconnect) to the one link thread: changes
  // run one at a time in the order asked, one not yet begun giving way to a newer one.
  // False (nothing handed on) once the link has ended.
  bool ChangeLink(std::function<void()> change);
  // Waits until the link changes asked for so far have run or given way to newer ones.
  void WaitForLinkChanges() { m_link_changes.Wait(); }
  // The controller's orderly stop, before the database closes: waits for the change under
  // way, takes no more and stops the link of the role; the stored auto-connect flag stays.
  void EndLink();
  ModbusInfo GetModbusInfo() const;
  // Saves the settings except the auto-connect flag, then takes all of `info` into the
  // record. On a failed save the record keeps its old values. Does not reconnect.
  bool SetModbusInfo(const ModbusInfo& info);
  // Saves the auto-connect flag; the record changes only when the save succeeded.
  bool SetModbusCon(bool auto_connect);

  static const int kConnectAttempts = 3;
  // A TCP port; the Modbus managers' tables hold 64 coils, 64 discrete inputs and 8
  // registers of each kind.
  static constexpr int32_t kMaxPort = 65535;
  static constexpr int32_t kMaxCoils = 64;
  static constexpr int32_t kMaxDiscreteInputs = 64;
  static constexpr int32_t kMaxRegisters = 8;

 private:
  explicit ModbusParaManager(bool owns_port_layer);

  // The side of the recorded role; null when none is registered.
  std::shared_ptr<ModbusEndpoint> Side() const;

  const bool m_owns_port_layer;  // only the process-wide manager opens and closes it
  util::LatestRequestWorker m_link_changes;
  mutable std::mutex m_mutex;  // guards m_info and the endpoints
  ModbusInfo m_info;
  std::shared_ptr<ModbusEndpoint> m_master;
  std::shared_ptr<ModbusEndpoint> m_slave;
};
