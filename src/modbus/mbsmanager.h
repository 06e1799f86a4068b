#pragma once

#include "modbus/modbus_io_access.h"

// The process-wide Modbus TCP slave: the controller's own tables, served to an outside
// master while the controller's role is slave. Its server is not part of this build yet,
// so it answers as a slave whose service is stopped.
class ModbusSlaveManager : public ModbusLinkDown {
 public:
  static ModbusSlaveManager* Instance();
  bool GetConnectState() const { return false; }

 private:
  ModbusSlaveManager() = default;
};
