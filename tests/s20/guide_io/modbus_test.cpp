// Modbus link commands with the real Modbus managers against a pymodbus TCP server on
// the loopback interface: settings tried before they are stored, the master connected
// and reading the server's coils, the connection state reported live.

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "compiler/symbol_table.h"
#include "database/logic/modbus_para_manager.h"
#include "database/manager/symbol_manager.h"
#include "modbus/mbmmanager.h"
#include "modbus/mbsmanager.h"
#include "platform/modbus/modbus_test_util.h"
#include "support/hmi_rig.h"
#include "support/log_capture.h"
#include "support/peer_process.h"
#include "support/silent_listener.h"
#include "support/teach_db_fixture.h"
#include "support/wait.h"

namespace varnos {
namespace test {
namespace {

constexpr USHORT kPatientTimeoutMs = 10000;

ModbusInfo Settings(int port, uint8_t enable, uint8_t master, const char* ip = "127.0.0.1") {
  ModbusInfo info{};
  info.port = port;
  info.slave_id = 1;
  info.coil = info.input_status = 8;
  info.keep_register = info.input_register = 4;
  std::snprintf(info.ip, sizeof(info.ip), "%s", ip);
  info.enable = enable;
  info.master = master;
  return info;
}

class ModbusCommandTest : public TeachDbTest {
 protected:
  void SetUp() override {
    TeachDbTest::SetUp();
    const std::string missing = MissingPythonModule("pymodbus.server", "python3-pymodbus");
    ASSERT_TRUE(missing.empty()) << missing;
    rig.reset(new HmiRig);
    m_globals = SymbolManagerFactory::GetParmasManager(0);
    ASSERT_TRUE(m_globals->InitSymbolTable());
    g_system_variable_table = m_globals->GetSymbolTable();  // the rig puts its own back
    ModbusParaManager::Instance()->Init();
    // A server slowed down by a loaded machine is no lost link.
    Master().SetSlaveTimeout(kPatientTimeoutMs);
    m_port = modbus_test::FreePort();
  }
  void TearDown() override {
    Master().Disconnect2Slave();
    Slave().ServiceOFF();
    Master().SetSlaveTimeout(ModbusMasterManager::kSlaveTimeoutMs);
    m_peer.Stop();
    rig.reset();
  }
  static ModbusMasterManager& Master() { return *ModbusMasterManager::Instance(); }
  static ModbusSlaveManager& Slave() { return *ModbusSlaveManager::Instance(); }

  void StartServer() {
    ASSERT_TRUE(m_peer.Start({kSystemPython, PeerScript("modbus_server.py"), std::to_string(m_port)}));
    ASSERT_TRUE(m_peer.WaitLine("ready", nullptr)) << m_peer.Output();
  }
  std::string Stored(const std::string& name) {
    return Text("select value from global_variables_t where name = '" + name + "';");
  }
  ModbusInfo Reported(uint16_t id) { return rig->Send(id)[0].As<ModbusInfo>(); }
  bool LinkReported(uint8_t up) {
    return WaitUntil([&] { return Reported(268).auto_connect == up; }, 20);
  }

  std::unique_ptr<HmiRig> rig;
  boost::shared_ptr<SymbolManager> m_globals;
  PeerProcess m_peer;
  int m_port = 0;
};

TEST_F(ModbusCommandTest, SettingsAreStoredOnlyAfterATrialConnection) {
  const ModbusInfo before = Reported(265);
  // No server yet: the trial fails and nothing is stored.
  EXPECT_EQ(rig->Send(266, 0, Bytes(Settings(m_port, 1, 1)))[0].id, hmi::HMI_ERR);
  EXPECT_EQ(rig->Send(265)[0].data, Bytes(before));
  // Settings that can name no link are refused before any trial.
  for (const ModbusInfo& bad : {Settings(m_port, 1, 1, "300.0.0.1"), Settings(m_port, 1, 1, "127.0.0.1\n"),
                                Settings(0, 1, 0), Settings(70000, 1, 1), Settings(m_port, 0, 2)}) {
    SCOPED_TRACE(std::string(bad.ip) + ":" + std::to_string(bad.port));
    EXPECT_EQ(rig->Send(266, 0, Bytes(bad))[0].id, hmi::HMI_ERR);
    EXPECT_FALSE(Slave().GetConnectState());
  }
  EXPECT_EQ(rig->Send(265)[0].data, Bytes(before));

  StartServer();
  ModbusInfo good = Settings(m_port, 1, 1);
  std::memset(good.ip + 10, 'x', sizeof(good.ip) - 10);  // no terminator after the address
  good.ip[9] = '\0';
  ASSERT_EQ(rig->Send(266, 0, Bytes(good))[0].id, hmi::HMI_ACK) << m_peer.Output();
  const ModbusInfo stored = Reported(265);
  EXPECT_STREQ(stored.ip, "127.0.0.1");
  EXPECT_EQ(stored.port, m_port);
  EXPECT_EQ(stored.master, 1);
  EXPECT_EQ(Stored("MODBUS_INFO_PORT"), "[ " + std::to_string(m_port) + " ]\n");
  EXPECT_EQ(Stored("MODBUS_INFO_MASTER"), "[ true ]\n");
  EXPECT_FALSE(Master().GetConnectState()) << "the trial link is closed again";

  // Disabled settings are stored without a trial.
  m_peer.Stop();
  const int elsewhere = modbus_test::FreePort();
  ASSERT_EQ(rig->Send(266, 0, Bytes(Settings(elsewhere, 0, 0)))[0].id, hmi::HMI_ACK);
  EXPECT_EQ(Reported(265).port, elsewhere);
  EXPECT_EQ(Stored("MODBUS_INFO_ENABLE"), "[ false ]\n");
  EXPECT_EQ(rig->Send(266, 0, Bytes(good).substr(0, 43))[0].id, hmi::HMI_ERR) << "short payload";
}

TEST_F(ModbusCommandTest, TheMasterConnectsReadsCoilsAndDisconnects) {
  StartServer();
  ASSERT_EQ(rig->Send(266, 0, Bytes(Settings(m_port, 1, 1)))[0].id, hmi::HMI_ACK) << m_peer.Output();
  ASSERT_TRUE(ModbusParaManager::Instance()->SetModbusCon(true));
  EXPECT_EQ(Reported(268).auto_connect, 0) << "no link is up, whatever the stored flag";
  ASSERT_TRUE(ModbusParaManager::Instance()->SetModbusCon(false));

  EXPECT_EQ(rig->Send(267, 0)[0].id, hmi::HMI_ACK);
  ASSERT_TRUE(LinkReported(1)) << m_peer.Output();
  const ModbusInfo up = Reported(268);
  EXPECT_EQ(up.port, m_port);
  EXPECT_TRUE(WaitUntil([&] { return Stored("MODBUS_INFO_AUTOCON") == "[ true ]\n"; }));
  EXPECT_TRUE(WaitUntil([&] { return rig->kit.Op<bool()>("IOSignalMonitor", "ResetIOModule").calls == 1; }));
  ASSERT_EQ(m_peer.Ask("coils 0 1 0 1", "ok"), "");
  EXPECT_TRUE(WaitUntil([] { return Master().ReadCoil(0, 2) == 5; }, 10)) << "the master polls the server's coils";

  EXPECT_EQ(rig->Send(267, 5)[0].id, hmi::HMI_ACK) << "an unknown argument does nothing";
  EXPECT_EQ(Reported(268).auto_connect, 1);
  EXPECT_EQ(rig->Send(267, 1)[0].id, hmi::HMI_ACK);
  ASSERT_TRUE(LinkReported(0));
  EXPECT_TRUE(WaitUntil([&] { return Stored("MODBUS_INFO_AUTOCON") == "[ false ]\n"; }));
}

TEST_F(ModbusCommandTest, TheSlaveServesAnOutsideMaster) {
  ASSERT_EQ(rig->Send(266, 0, Bytes(Settings(m_port, 1, 0)))[0].id, hmi::HMI_ACK);
  EXPECT_FALSE(Slave().GetConnectState()) << "the trial server is closed again";
  EXPECT_EQ(rig->Send(267, 0)[0].id, hmi::HMI_ACK);
  ASSERT_TRUE(LinkReported(1));
  PeerProcess master;
  ASSERT_TRUE(master.Start({kSystemPython, PeerScript("modbus_client.py"), "127.0.0.1", std::to_string(m_port), "1"}));
  ASSERT_TRUE(master.WaitLine("ready", nullptr)) << master.Output();
  EXPECT_EQ(master.Ask("write_coil 2 1", ""), "ok");
  EXPECT_EQ(Slave().ReadCoil(2, 2), 1);
  master.Stop();
  // A second trial while the server runs is refused, and nothing is stored.
  EXPECT_EQ(rig->Send(266, 0, Bytes(Settings(modbus_test::FreePort(), 1, 0)))[0].id, hmi::HMI_ERR);
  EXPECT_EQ(Reported(265).port, m_port);
  EXPECT_EQ(rig->Send(267, 1)[0].id, hmi::HMI_ACK);
  ASSERT_TRUE(LinkReported(0));
}

// Threads of this process.
int Threads() {
  int n = 0;
  for (boost::filesystem::directory_iterator it("/proc/self/task"), end; it != end; ++it) ++n;
  return n;
}

// Connects to `port` on 127.0.0.1 that wait for their answer (SYN_SENT). The kernel's table
// is the network namespace's, so the silent listener's own fillers are counted too.
int ConnectsUnderWay(int port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  char remote[16];
  std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
  std::getline(tcp, line);  // the heading
  int n = 0;
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, rem, state;
    if (fields >> slot >> local >> rem >> state && rem == remote && state == "02") ++n;
  }
  return n;
}

// A connect the pendant asks for again and again while the first waits for an outside
// slave that lets no link come up takes no thread per request, and no request waits for the
// connect under way: the link changes have one thread, which takes the settings too, and of
// the requests that came meanwhile only the latest is carried out. Each request's handler
// took the master's settings lock, which a connect holds until it gives up: every request
// waited for the connect before it, and none was left to give way to a newer one.
TEST_F(ModbusCommandTest, RepeatedLinkRequestsTakeOneThreadAndWaitForNoConnect) {
  SilentListener silent;
  ASSERT_TRUE(silent.Open());
  const int port = silent.Port();
  // A connect never gives up by itself while the requests come, however slowly they do:
  // it ends when the slave goes away (its next try is refused).
  Master().SetSlaveTimeout(60000);
  ASSERT_TRUE(ModbusParaManager::Instance()->SetModbusInfo(Settings(port, 1, 1)));
  LogCapture log;
  const std::string gave_up = "eMBMTCPConnect :127.0.0.1:" + std::to_string(port) + " failed";
  const int before = Threads();
  // The listener's fillers wait as well: the first request's connect is one more. Taken as
  // under way before the link thread began it, the next request would replace the first.
  const int fillers = ConnectsUnderWay(port);
  constexpr int kRequests = 20;
  ASSERT_EQ(rig->Send(267, 0)[0].id, hmi::HMI_ACK);
  ASSERT_TRUE(WaitUntil([&] { return ConnectsUnderWay(port) > fillers; })) << "the first request's connect";
  for (int i = 1; i < kRequests; ++i) ASSERT_EQ(rig->Send(267, 0)[0].id, hmi::HMI_ACK);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, gave_up), 0) << "a request waited for the connect under way";
  EXPECT_EQ(ConnectsUnderWay(port), fillers + 1) << "the first request's connect is still the one under way";
  EXPECT_LE(Threads() - before, 1) << "a thread for each request";
  silent.Close();
  ModbusParaManager::Instance()->WaitForLinkChanges();
  // The first request's connect, then the latest's alone, refused at once.
  EXPECT_EQ(log.Count(google::GLOG_ERROR, gave_up), 2);
  EXPECT_FALSE(Master().GetConnectState());
  EXPECT_EQ(Stored("MODBUS_INFO_AUTOCON"), "[ false ]\n");
}

}  // namespace
}  // namespace test
}  // namespace varnos
