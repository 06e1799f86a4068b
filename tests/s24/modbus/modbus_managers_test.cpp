// The Modbus TCP master against a pymodbus server and the Modbus TCP slave against a
// pymodbus client, both on the loopback interface.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compiler/symbol_table.h"
#include "database/logic/modbus_para_manager.h"
#include "database/logic/param_set.h"
#include "database/manager/symbol_manager.h"
#include "modbus/mbmmanager.h"
#include "modbus/mbsmanager.h"
#include "modbus/modbus_endpoints.h"
#include "platform/modbus/modbus_test_util.h"
#include "support/fake_alarm_peers.h"
#include "support/peer_process.h"
#include "support/process.h"
#include "support/teach_db_fixture.h"

namespace {

using std::chrono::seconds;
using varnos::test::WaitFor;

// SetUp gives this to the master and TearDown puts kSlaveTimeoutMs back, because the master is a
// singleton that outlives the test.
constexpr USHORT kPatientTimeoutMs = 10000;

// Points count single coils or inputs, registers count 16-bit words. The managers' register calls
// address bits, so the default 8 registers span bits 0 to 127.
ModbusInfo Settings(int port, int tables_points = 8, int tables_registers = 8) {
  ModbusInfo info{};
  info.port = port;
  info.slave_id = 1;
  info.coil = info.input_status = tables_points;
  info.keep_register = info.input_register = tables_registers;
  std::strcpy(info.ip, "127.0.0.1");
  return info;
}

class ModbusPeerTest : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body, but gtest still runs TearDown, which therefore
  // has to work when nothing was started.
  void SetUp() override {
    const std::string missing = varnos::test::MissingPythonModule("pymodbus.server", "python3-pymodbus");
    ASSERT_TRUE(missing.empty()) << missing;
    m_world.client_valid = true;
    m_alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new varnos::test::FakeAlarmPeers(&m_world))));
    Master().SetAlarmManager(m_alarms.get());
    // A server slowed down by a loaded machine is no lost link.
    Master().SetSlaveTimeout(kPatientTimeoutMs);
    m_port = modbus_test::FreePort();
  }
  // Both links go down before the alarm manager is taken from the master. m_alarms dies with the
  // fixture, so a pointer left in the singleton would dangle in the next test.
  void TearDown() override {
    Master().Disconnect2Slave();
    Slave().ServiceOFF();
    Master().SetAlarmManager(nullptr);
    Master().SetSlaveTimeout(ModbusMasterManager::kSlaveTimeoutMs);
    // The server stops only after the master has disconnected; stopped earlier, it would look like
    // a lost link.
    m_peer.Stop();
  }
  static ModbusMasterManager& Master() { return *ModbusMasterManager::Instance(); }
  static ModbusSlaveManager& Slave() { return *ModbusSlaveManager::Instance(); }

  // A failed ASSERT leaves only this helper, not the calling test. A second call after
  // m_peer.Stop() brings a server up on the same port.
  void StartServer() {
    ASSERT_TRUE(m_peer.Start({varnos::test::kSystemPython, varnos::test::PeerScript("modbus_server.py"),
                              std::to_string(m_port)}));
    ASSERT_TRUE(m_peer.WaitLine("ready", nullptr)) << m_peer.Output();
  }
  // Asked with "ok", the peer's plain "ok" leaves an empty string; asked with "", as in the slave
  // test, the whole answer comes back.
  void Server(const std::string& command) { ASSERT_EQ(m_peer.Ask(command, "ok"), "") << command; }
  // The notifications 269 sent so far, by argument.
  std::vector<int> ModbusStates() {
    std::vector<int> states;
    for (const varnos::test::SentNotification& n : m_world.Sent()) {
      if (n.id == 269) states.push_back(n.argument);
    }
    return states;
  }

  // Declared before m_alarms, whose peers point to it: members are destroyed in reverse order, so
  // the alarm manager goes first.
  varnos::test::FakeAlarmWorld m_world;
  std::unique_ptr<AlarmManager> m_alarms;
  varnos::test::PeerProcess m_peer;
  int m_port = 0;
};

TEST_F(ModbusPeerTest, MasterPollsTheServerAndWritesOnlyWhatAFieldCovers) {
  StartServer();
  Server("coils 3 1 0 1");
  Server("holding 0 0 2736 0 0");  // bits 20..27 (register 1, bits 4..11) hold 0xAB
  ModbusInfo info = Settings(m_port);
  Master().SetConInfo(info);
  ASSERT_TRUE(Master().Connect2Slave());
  EXPECT_TRUE(Master().Connect2Slave()) << "connected already";
  EXPECT_FALSE(Master().TestServiceON("127.0.0.1", m_port, 0)) << "no trial while connected";
  // The tables are filled by polling, so a value set on the server shows up only after a while.
  // 0xAB shifted up 4 bits is the 2736 set above.
  ASSERT_TRUE(WaitFor([] { return Master().ReadHoldingRegister(20, 27) == 0xAB; }, seconds(10)));
  // The first coil of the range is the lowest bit: coils 3, 4, 5 hold 1, 0, 1, which gives 1 + 4 =
  // 5.
  EXPECT_EQ(Master().ReadCoil(3, 5), 5);
  EXPECT_EQ(Master().ReadCoil(3, 3), 1);
  EXPECT_EQ(Master().ReadCoil(0, 8), -1) << "8 coils configured";
  // A rising coil is latched until it is asked for, and asking clears the latch, so the second
  // call answers false.
  EXPECT_TRUE(Master().CoilTrigger(3)) << "the first poll saw it rise";
  EXPECT_FALSE(Master().CoilTrigger(3));

  Server("coils 6 1");
  // The successful call inside the wait already uses up the latch.
  ASSERT_TRUE(WaitFor([] { return Master().CoilTrigger(6); }, seconds(10)));
  EXPECT_FALSE(Master().CoilTrigger(6));

  std::string line;
  // Bits 20 to 27 are bits 4 to 11 of register 1: 0x5A * 16 = 1440 replaces 2736.
  ASSERT_TRUE(Master().WriteHoldingRegister(0x5A, 20, 27));
  ASSERT_TRUE(m_peer.WaitLine("write ", &line));
  EXPECT_EQ(line, "write hr 1 1440") << "register 1 alone, its other bits as polled";
  // The nine ones split at bit 32: four go to the top of register 1 (61440 + 1440 = 62880), five
  // to the bottom of register 2 (31).
  ASSERT_TRUE(Master().WriteHoldingRegister(0x1FF, 28, 36));
  ASSERT_TRUE(m_peer.WaitLine("write ", &line));
  EXPECT_EQ(line, "write hr 1 62880 31") << "a field over two registers writes those two";
  EXPECT_TRUE(Master().WriteHoldingRegister(0x1FF, 28, 36)) << "held already: nothing sent";
  EXPECT_FALSE(Master().WriteHoldingRegister(1, 120, 128)) << "beyond the 8 registers";
  EXPECT_FALSE(Master().WriteCoil(1, 7, 8)) << "8 coils configured";
  // Coils 5 and 6 are set on the server, so writing the value 1 over the whole range would have
  // cleared them.
  ASSERT_TRUE(Master().WriteCoil(1, 4, 7));
  ASSERT_TRUE(m_peer.WaitLine("write ", &line));
  EXPECT_EQ(line, "write co 4 1") << "the first coil only";
  EXPECT_TRUE(Master().WriteCoil(1, 3, 3)) << "held already: nothing sent";
  // Register 7 is the last one configured and holds bits 112 to 127.
  Server("holding 7 7");
  ASSERT_TRUE(WaitFor([] { return Master().ReadHoldingRegister(112, 127) == 7; }, seconds(10)));
  EXPECT_TRUE(ModbusStates().empty());

  // The server goes away: the restore fails and the pendant learns it.
  m_peer.Stop();
  ASSERT_TRUE(WaitFor([this] { return !ModbusStates().empty(); }, seconds(20)));
  EXPECT_EQ(ModbusStates(), std::vector<int>{0});
  EXPECT_FALSE(Master().GetConnectState());
  // The last polled values are not handed out once the link is lost, although coils 3 to 5 were
  // read before.
  EXPECT_EQ(Master().ReadCoil(3, 5), -1);
  EXPECT_FALSE(Master().WriteCoil(0, 3, 3));
  EXPECT_TRUE(Master().Disconnect2Slave());

  // Back again: a new link.
  StartServer();
  // The trial has to come before Connect2Slave, since it is refused while a link is up.
  EXPECT_TRUE(Master().TestServiceON("127.0.0.1", m_port, 0));
  ASSERT_TRUE(Master().Connect2Slave());
  EXPECT_TRUE(Master().Disconnect2Slave());
  EXPECT_FALSE(Master().GetConnectState());
}

TEST_F(ModbusPeerTest, TableSizesBeyondTheTablesAreClamped) {
  StartServer();
  // 100 points are cut to 64 and 20 registers to 8, so coil 63 and bit 127 are the last valid ones
  // and a range reaching one further gives -1.
  ModbusInfo info = Settings(m_port, 100, 20);
  Master().SetConInfo(info);
  ASSERT_TRUE(Master().Connect2Slave());
  Server("coils 63 1");
  ASSERT_TRUE(WaitFor([] { return Master().ReadCoil(63, 63) == 1; }, seconds(10)));
  EXPECT_EQ(Master().ReadCoil(63, 64), -1);
  EXPECT_EQ(Master().ReadHoldingRegister(127, 127), 0);
  EXPECT_EQ(Master().ReadHoldingRegister(127, 128), -1);
}

TEST_F(ModbusPeerTest, SlaveServesItsTablesToAnOutsideMaster) {
  ModbusInfo info = Settings(m_port);
  Slave().SetConInfo(info);
  EXPECT_EQ(Slave().ReadCoil(0, 7), -1) << "stopped";
  EXPECT_FALSE(Slave().WriteCoil(1, 0, 0));
  EXPECT_TRUE(Slave().TestServiceON("127.0.0.1", m_port, 1));
  ASSERT_TRUE(Slave().ServiceON());
  EXPECT_TRUE(Slave().ServiceON()) << "running already";
  EXPECT_FALSE(Slave().TestServiceON("127.0.0.1", m_port, 1));
  // The slave must be listening before this client starts, as the client connects to its port.
  ASSERT_TRUE(m_peer.Start({varnos::test::kSystemPython, varnos::test::PeerScript("modbus_client.py"), "127.0.0.1",
                            std::to_string(m_port), "1"}));
  ASSERT_TRUE(m_peer.WaitLine("ready", nullptr)) << m_peer.Output();

  EXPECT_EQ(m_peer.Ask("write_coil 5 1", ""), "ok");
  EXPECT_TRUE(Slave().CoilTrigger(5));
  EXPECT_FALSE(Slave().CoilTrigger(5));
  EXPECT_EQ(Slave().ReadCoil(0, 7), 0x20) << "coil 5 alone";

  struct Exchange {
    const char* request;
    const char* answer;
  };
  // Bits 16 to 31 are exactly register 1, which the client then reads as 65535.
  Slave().WriteHoldingRegister(0xFFFF, 16, 31);
  Slave().WriteCoil(1, 3, 3);
  // The order matters: register 2 must still read 0 before 4660 is written to it. Discrete inputs
  // start at address 256 and there are 8, so 255 and a read of 260 to 264 both get exception 2,
  // illegal data address.
  for (const Exchange& e : {Exchange{"read_discrete 255 1", "exception 2"},
                            Exchange{"read_discrete 256 8", "bits 0 0 0 0 0 0 0 0"},
                            Exchange{"read_discrete 260 5", "exception 2"},
                            Exchange{"read_holding 7 2", "exception 2"}, Exchange{"read_holding 1 1", "registers 65535"},
                            Exchange{"read_holding 0 3", "registers 0 65535 0"},
                            Exchange{"read_input 0 8", "registers 0 0 0 0 0 0 0 0"},
                            Exchange{"read_coils 0 8", "bits 0 0 0 1 0 1 0 0"}, Exchange{"read_coils 8 1", "exception 2"},
                            Exchange{"write_registers 2 4660", "ok"}, Exchange{"write_registers 7 1 2", "exception 2"}}) {
    EXPECT_EQ(m_peer.Ask(e.request, ""), e.answer) << e.request;
  }
  EXPECT_TRUE(Slave().CoilTrigger(3)) << "a local write of one coil latches too";
  // Bits 32 to 47 are register 2, so the client's write reached the local table.
  EXPECT_EQ(Slave().ReadHoldingRegister(32, 47), 4660);
  EXPECT_EQ(Slave().ReadDiscreteInput(0, 7), 0);
  EXPECT_FALSE(Slave().DiscreteInputTrigger(0));

  EXPECT_TRUE(Slave().ServiceOFF());
  EXPECT_TRUE(Slave().ServiceOFF()) << "stopped already";
  EXPECT_EQ(Slave().ReadHoldingRegister(16, 31), -1);
  EXPECT_FALSE(Slave().WriteHoldingRegister(1, 0, 0));
}

// Settings in the system variables, auto-connect on: the settings manager brings the
// registered master up at start.
class ModbusAutoConnectTest : public varnos::test::TeachDbTest {};

TEST_F(ModbusAutoConnectTest, MasterConnectsAtStartThroughTheSettings) {
  const std::string missing = varnos::test::MissingPythonModule("pymodbus.server", "python3-pymodbus");
  ASSERT_TRUE(missing.empty()) << missing;
  boost::shared_ptr<SymbolManager> globals = SymbolManagerFactory::GetParmasManager(0);
  ASSERT_TRUE(globals->InitSymbolTable());
  // The settings are read through this global, so it is set before the settings manager is used
  // and cleared at the end.
  g_system_variable_table = globals->GetSymbolTable();
  const int port = modbus_test::FreePort();
  varnos::test::PeerProcess server;
  ASSERT_TRUE(server.Start({varnos::test::kSystemPython, varnos::test::PeerScript("modbus_server.py"),
                            std::to_string(port)}));
  ASSERT_TRUE(server.WaitLine("ready", nullptr)) << server.Output();
  // Coils 0 and 1 set read back as 1 + 2 = 3 below.
  ASSERT_EQ(server.Ask("coils 0 1 1", "ok"), "");

  SymbolTable& vars = *g_system_variable_table;
  rc::params::SetInt(*vars.GetMemberPtr("MODBUS_INFO_PORT"), port);
  rc::params::SetString(*vars.GetMemberPtr("MODBUS_INFO_IP"), "127.0.0.1");
  rc::params::SetBool(*vars.GetMemberPtr("MODBUS_INFO_ENABLE"), true);
  // This picks the master, so the slave is expected to stay down.
  rc::params::SetBool(*vars.GetMemberPtr("MODBUS_INFO_MASTER"), true);
  rc::params::SetBool(*vars.GetMemberPtr("MODBUS_INFO_AUTOCON"), true);
  ModbusParaManager settings;
  // The endpoints are registered before ConnectStoredLink, which needs the master to bring up.
  RegisterModbusEndpoints(&settings);
  settings.Init();
  settings.ConnectStoredLink();
  EXPECT_TRUE(WaitFor([] { return ModbusMasterManager::Instance()->GetConnectState(); }, seconds(20)));
  EXPECT_TRUE(WaitFor([] { return ModbusMasterManager::Instance()->ReadCoil(0, 1) == 3; }, seconds(10)));
  EXPECT_FALSE(ModbusSlaveManager::Instance()->GetConnectState());
  // This fixture has no teardown for the master, so the test itself ends the singleton's link
  // while the server still runs.
  EXPECT_TRUE(ModbusMasterManager::Instance()->Disconnect2Slave());
  g_system_variable_table = nullptr;
}

}  // namespace
