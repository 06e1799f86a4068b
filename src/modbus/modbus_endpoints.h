#pragma once

class ModbusParaManager;

// Registers the process-wide Modbus master and slave managers as the sides that the
// Modbus settings drive (the master connects, the slave serves). The deployment calls it
// before ModbusParaManager::Init, so that an enabled link with auto-connect comes up with
// ModbusParaManager::ConnectStoredLink.
void RegisterModbusEndpoints(ModbusParaManager* settings);
