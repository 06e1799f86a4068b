/*
 * Creates each Modbus manager on the first Instance() call, once even when threads race.
 */
#include "modbus/mbmmanager.h"
#include "modbus/mbsmanager.h"

ModbusMasterManager* ModbusMasterManager::Instance() {
  static ModbusMasterManager s_instance;
  return &s_instance;
}

ModbusSlaveManager* ModbusSlaveManager::Instance() {
  static ModbusSlaveManager s_instance;
  return &s_instance;
}
