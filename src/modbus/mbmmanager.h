#pragma once

#include "modbus/modbus_io_access.h"

// The process-wide Modbus TCP master: a copy of the remote slave's tables, reached by the
// I/O signals of the Modbus boards while the controller's role is master. Its link
// (connection, 200 ms polling, restore) is not part of this build yet, so it answers as
// a master whose link is down.
class ModbusMasterManager : public ModbusLinkDown {
 public:
  static ModbusMasterManager* Instance();
  bool GetConnectState() const { return false; }

 private:
  ModbusMasterManager() = default;
};
