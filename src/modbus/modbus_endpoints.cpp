#include "modbus/modbus_endpoints.h"

#include <memory>

#include "database/logic/modbus_para_manager.h"
#include "modbus/mbmmanager.h"
#include "modbus/mbsmanager.h"

void RegisterModbusEndpoints(ModbusParaManager* settings) {
  // The managers live for the whole process: the shared pointers do not own them.
  const auto keep = [](ModbusEndpoint*) {};
  settings->SetEndpoints(std::shared_ptr<ModbusEndpoint>(ModbusMasterManager::Instance(), keep),
                         std::shared_ptr<ModbusEndpoint>(ModbusSlaveManager::Instance(), keep));
}
