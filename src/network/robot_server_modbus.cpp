// Pendant commands of the Modbus TCP link: its settings, a trial of new settings before
// they are stored, and connecting or disconnecting the side of the stored role (the
// controller as master of an outside slave, or as a slave serving an outside master).

#include <arpa/inet.h>
#include <glog/logging.h>

#include <cstring>
#include <string>

#include "database/logic/modbus_para_manager.h"
#include "modbus/mbmmanager.h"
#include "modbus/mbsmanager.h"
#include "network/hmi_handler_util.h"

namespace hmi {
namespace {

constexpr uint8_t kMasterRole = 1;

void Flush() {
  if (Host().sync) Host().sync();
}

// Whether the address and port of `info` can name a link at all (a dotted IPv4 address
// and a TCP port); anything else is refused before a trial is made.
bool UsableEndpoint(const ModbusInfo& info) {
  in_addr address;
  return info.port >= 1 && info.port <= ModbusParaManager::kMaxPort && inet_pton(AF_INET, info.ip, &address) == 1;
}

bool GetModbusConfig(RobotServerSocket& s, const HMICmd& cmd, int) {
  return ReplyValue(s, cmd, 265, 0, ModbusParaManager::Instance()->GetModbusInfo());
}

bool SetModbusConfig(RobotServerSocket& s, const HMICmd& cmd, int) {
  ModbusInfo info;
  std::memcpy(&info, cmd.data, sizeof(info));
  info.ip[sizeof(info.ip) - 1] = '\0';
  // The role is stored as a flag: any other value would be read back as the master.
  if (info.master > kMasterRole) {
    LOG(ERROR) << "Invalid Modbus role[" << static_cast<int>(info.master) << "]";
    return s.Err(cmd), false;
  }
  if (info.enable != 0) {
    if (!UsableEndpoint(info)) {
      LOG(ERROR) << "Invalid Modbus address[" << info.ip << "] or port[" << info.port << "]";
      return s.Err(cmd), false;
    }
    // A trial link with the new settings (closed again); refused while the link is up.
    const bool passed = info.master == kMasterRole
                            ? ModbusMasterManager::Instance()->TestServiceON(info.ip, info.port, info.slave_id)
                            : ModbusSlaveManager::Instance()->TestServiceON(info.ip, info.port, info.slave_id);
    if (!passed) {
      LOG(ERROR) << "Modbus trial connection failed";
      s.Err(cmd);
      Flush();
      return false;
    }
  }
  const bool stored = ModbusParaManager::Instance()->SetModbusInfo(info);
  if (stored) {
    s.Ack(cmd);
  } else {
    s.Err(cmd);
  }
  Flush();
  return stored;
}

// Connects (or disconnects) the side of the stored role as a link change (on the link's
// own thread, after the change under way; the controller's stop waits for it) and stores
// the auto-connect flag when that succeeded; the pendant learns the outcome through id 268.
// A connect hands the side its settings there too: the side holds them locked while a
// connect waits for its slave (up to the slave time-out), and the pendant's request thread
// is not to wait for that.
void ChangeConnection(ModbusInfo info, bool connect, RTT::OperationCaller<bool()> reset_io) {
  const bool master = info.master == kMasterRole;
  bool done;
  if (connect) {
    if (master) {
      ModbusMasterManager::Instance()->SetConInfo(info);
    } else {
      ModbusSlaveManager::Instance()->SetConInfo(info);
    }
    done = master ? ModbusMasterManager::Instance()->Connect2Slave() : ModbusSlaveManager::Instance()->ServiceON();
  } else {
    done = master ? ModbusMasterManager::Instance()->Disconnect2Slave() : ModbusSlaveManager::Instance()->ServiceOFF();
  }
  if (!done) return;
  ModbusParaManager::Instance()->SetModbusCon(connect);
  if (connect && reset_io.ready()) reset_io.send();
}

bool SetModbusConnection(RobotServerSocket& s, const HMICmd& cmd, int) {
  ModbusInfo info = ModbusParaManager::Instance()->GetModbusInfo();
  if (cmd.arg == 0) {
    if (UsableEndpoint(info)) {
      RTT::OperationCaller<bool()> reset_io = s.Peers().m_reset_io_module_caller;
      ModbusParaManager::Instance()->ChangeLink([info, reset_io] { ChangeConnection(info, true, reset_io); });
    } else {
      LOG(ERROR) << "Stored Modbus address[" << info.ip << "] or port[" << info.port << "] cannot be connected";
    }
  } else if (cmd.arg == 1) {
    RTT::OperationCaller<bool()> reset_io = s.Peers().m_reset_io_module_caller;
    ModbusParaManager::Instance()->ChangeLink([info, reset_io] { ChangeConnection(info, false, reset_io); });
  }
  return s.Ack(cmd), true;
}

bool GetModbusConnection(RobotServerSocket& s, const HMICmd& cmd, int) {
  ModbusInfo info = ModbusParaManager::Instance()->GetModbusInfo();
  const bool up = info.master == kMasterRole ? ModbusMasterManager::Instance()->GetConnectState()
                                             : ModbusSlaveManager::Instance()->GetConnectState();
  info.auto_connect = up ? 1 : 0;
  return ReplyValue(s, cmd, 268, 0, info);
}

}  // namespace

void RegisterModbusHandlers() {
  RegisterHandler(265, GetModbusConfig);
  RegisterHandler(266, SetModbusConfig, sizeof(ModbusInfo));
  RegisterHandler(267, SetModbusConnection);
  RegisterHandler(268, GetModbusConnection);
}

}  // namespace hmi
