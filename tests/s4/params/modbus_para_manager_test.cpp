/*
 * Follows the Modbus settings from the rows of global_variables_t through the loaded system
 * variables into the record of a ModbusParaManager, and on to one of two fake endpoints. Changed
 * rows count only after Reload, because the manager works on the variables that
 * g_system_variable_table holds. With the settings enabled, Init hands the record to the master or
 * the slave side, so SetEndpoints comes before it. ConnectStoredLink starts the link if
 * auto-connect is set, and the end of the manager stops the side in use.
 */
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "database/logic/modbus_para_manager.h"
#include "database/logic/param_set.h"
#include "s4/params/params_fixture.h"
#include "support/fake_modbus_endpoint.h"

namespace s4 {
namespace {

using varnos::test::FakeModbusEndpoint;

const char kTable[] = "global_variables_t";

// Compares every byte, unused ones included, so records built by hand have to be zeroed before
// they are filled.
bool Same(const ModbusInfo& a, const ModbusInfo& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

class ModbusTest : public ParamsTest {
 protected:
  void SetUp() override {
    ParamsTest::SetUp();
    LoadSystemVariables();
  }
  // The global pointer would carry over into the next test, so it is cleared here.
  void TearDown() override { g_system_variable_table = nullptr; }
  // SetStored changes a row but not the variable already loaded from it, so both steps are needed
  // before a new manager can see the change.
  void Reload() {
    Forget(0);
    LoadSystemVariables();
  }
  ModbusInfo Settings() {
    ModbusInfo info;
    // Bytes behind the end of the ip text would otherwise be random and make Same fail on equal
    // settings.
    std::memset(&info, 0, sizeof(info));
    info.port = 1502;
    info.slave_id = 7;
    info.coil = 32;
    info.input_status = 16;
    // This is the one value equal to the stored default, 8. The others differ from theirs, so a
    // field that was not saved shows up after a reload.
    info.keep_register = 8;
    info.input_register = 4;
    std::strcpy(info.ip, "10.0.0.200");
    info.enable = 1;
    info.master = 1;
    info.auto_connect = 1;
    return info;
  }
  // The test shares ownership of both sides, so their counters can still be read after the manager
  // has gone.
  std::shared_ptr<FakeModbusEndpoint> m_master = std::make_shared<FakeModbusEndpoint>();
  std::shared_ptr<FakeModbusEndpoint> m_slave = std::make_shared<FakeModbusEndpoint>();
};

TEST_F(ModbusTest, DisabledSettingsLoadAndCallNoSide) {
  ModbusParaManager m;
  m.SetEndpoints(m_master, m_slave);
  m.Init();
  const ModbusInfo info = m.GetModbusInfo();
  EXPECT_EQ(502, info.port);
  EXPECT_EQ(1, info.slave_id);
  EXPECT_EQ(64, info.coil);
  EXPECT_EQ(64, info.input_status);
  EXPECT_EQ(8, info.keep_register);
  EXPECT_EQ(8, info.input_register);
  EXPECT_STREQ("192.168.1.100", info.ip);
  EXPECT_EQ(0, info.enable);
  EXPECT_EQ(0, info.master);
  EXPECT_EQ(0, info.auto_connect);
  EXPECT_EQ(0, m_master->m_con_info_calls + m_slave->m_con_info_calls);
}

TEST_F(ModbusTest, ChangesAreStoredAndReadBackEqual) {
  ModbusParaManager m;
  const ModbusInfo info = Settings();
  // No Init has run on this manager: the variables loaded in SetUp are enough for a save.
  ASSERT_TRUE(m.SetModbusInfo(info));
  EXPECT_TRUE(Same(info, m.GetModbusInfo()));
  // The record already has auto_connect at 1 while the row still says false. Without the
  // SetModbusCon call below, the reloaded record would differ from info.
  EXPECT_EQ("[ false ]\n", Stored(kTable, "MODBUS_INFO_AUTOCON")) << "the flag is stored only on its own";
  ASSERT_TRUE(m.SetModbusCon(true));

  Reload();
  ModbusParaManager reloaded;
  reloaded.Init();  // no sides registered: loads only
  EXPECT_TRUE(Same(info, reloaded.GetModbusInfo()));
  EveryFailureReported([&] { return m.SetModbusInfo(info); });
  EveryFailureReported([&] { return m.SetModbusCon(false); });
}

TEST_F(ModbusTest, AFailedSaveKeepsTheOldRecord) {
  ModbusParaManager m;
  m.Init();
  const ModbusInfo before = m.GetModbusInfo();
  boost::shared_ptr<SymbolManager> globals = SymbolManagerFactory::GetParmasManager(0);
  // This refers to the variable in use, not to a copy, so reading it after the failed save shows
  // whether its value was put back.
  SymbolRecord& port = *g_system_variable_table->GetMemberPtr("MODBUS_INFO_PORT");
  // The number of statements in one save is measured, not assumed. One statement opens the
  // transaction, so with 2 per save the failure would hit statement 4, the first for the slave id,
  // when the port is already written and has to be undone.
  const int per_save = StatementsPerSave(*globals, port);
  const std::string stored_port = Stored(kTable, "MODBUS_INFO_PORT");
  // In one transaction: "MODBUS_INFO_PORT" is saved first, "MODBUS_INFO_SLAVEID" second.
  m_db->FailAt(1 + per_save + 1);
  EXPECT_FALSE(m.SetModbusInfo(Settings()));
  EXPECT_TRUE(m_db->Fired());
  EXPECT_TRUE(Same(before, m.GetModbusInfo()));
  EXPECT_EQ(stored_port, Stored(kTable, "MODBUS_INFO_PORT")) << "none of them stored";
  EXPECT_EQ("[ 64 ]\n", Stored(kTable, "MODBUS_INFO_COIL"));
  EXPECT_EQ(rc::params::IntOf(port), before.port) << "nor changed in use";

  m_db->FailAt(1);
  EXPECT_FALSE(m.SetModbusCon(true));
  EXPECT_EQ(0, m.GetModbusInfo().auto_connect);
}

// The port and the table sizes are what the Modbus side sizes and addresses its tables
// with: stored values outside their ranges reach the record, and the side, clamped, with
// one line naming the variable and its value; the variables keep what is stored.
TEST_F(ModbusTest, StoredPortAndTableSizesOutOfRangeAreClampedAndLogged) {
  struct Case {
    const char* name;
    int32_t ModbusInfo::*field;
    int32_t stored, want;
  } cases[] = {
      {"MODBUS_INFO_PORT", &ModbusInfo::port, 0, 1},
      {"MODBUS_INFO_PORT", &ModbusInfo::port, -502, 1},
      {"MODBUS_INFO_PORT", &ModbusInfo::port, 65536, 65535},
      {"MODBUS_INFO_PORT", &ModbusInfo::port, INT32_MAX, 65535},
      {"MODBUS_INFO_PORT", &ModbusInfo::port, 1, 1},
      {"MODBUS_INFO_PORT", &ModbusInfo::port, 65535, 65535},
      {"MODBUS_INFO_COIL", &ModbusInfo::coil, -1, 0},
      {"MODBUS_INFO_COIL", &ModbusInfo::coil, 65, 64},
      {"MODBUS_INFO_COIL", &ModbusInfo::coil, INT32_MAX, 64},
      {"MODBUS_INFO_COIL", &ModbusInfo::coil, 0, 0},
      {"MODBUS_INFO_INPUTSTATUS", &ModbusInfo::input_status, INT32_MIN, 0},
      {"MODBUS_INFO_INPUTSTATUS", &ModbusInfo::input_status, 65, 64},
      {"MODBUS_INFO_INPUTSTATUS", &ModbusInfo::input_status, 17, 17},
      {"MODBUS_INFO_KEEPREGISTER", &ModbusInfo::keep_register, -3, 0},
      {"MODBUS_INFO_KEEPREGISTER", &ModbusInfo::keep_register, 9, 8},
      {"MODBUS_INFO_KEEPREGISTER", &ModbusInfo::keep_register, 64, 8},
      {"MODBUS_INFO_KEEPREGISTER", &ModbusInfo::keep_register, 0, 0},
      {"MODBUS_INFO_INPUTREGISTER", &ModbusInfo::input_register, -1, 0},
      {"MODBUS_INFO_INPUTREGISTER", &ModbusInfo::input_register, 1000000, 8},
      {"MODBUS_INFO_INPUTREGISTER", &ModbusInfo::input_register, 3, 3},
  };
  ModbusParaManager defaults;
  defaults.Init();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.stored));
    SetStored(kTable, c.name, "[ " + std::to_string(c.stored) + " ]");
    // Only enabled settings reach a side. The row stays true for the later cases, while defaults
    // was loaded before and has enable at 0, hence the 1 put into want below.
    SetStored(kTable, "MODBUS_INFO_ENABLE", "[ true ]");  // slave, no auto-connect
    Reload();
    m_log.Clear();
    // A new slave for each case starts its call count at 0, so exactly one call is expected every
    // time.
    auto slave = std::make_shared<FakeModbusEndpoint>();
    ModbusParaManager m;
    m.SetEndpoints(m_master, slave);
    m.Init();
    ModbusInfo want = defaults.GetModbusInfo();
    want.enable = 1;
    want.*c.field = c.want;
    EXPECT_TRUE(Same(want, m.GetModbusInfo())) << "only this value changes";
    ASSERT_EQ(1, slave->m_con_info_calls);
    EXPECT_EQ(c.want, slave->m_info.*c.field) << "the side gets the clamped value";
    const int lines = c.stored != c.want ? 1 : 0;
    EXPECT_EQ(lines, m_log.Count(google::GLOG_INFO, std::string("Set value ") + std::to_string(c.want) + " to " +
                                                        c.name + " (stored " + std::to_string(c.stored) + ","));
    EXPECT_EQ(lines, m_log.Count(google::GLOG_INFO, "out of limit"));
    EXPECT_EQ(c.stored, rc::params::IntOf(*g_system_variable_table->GetMemberPtr(c.name)))
        << "the variable keeps its value";
    SetStored(kTable, c.name, "[ " + std::to_string(defaults.GetModbusInfo().*c.field) + " ]");
  }
}

TEST_F(ModbusTest, IpTextsAreCutToFifteenCharacters) {
  // The text has 19 characters; the first 15 make 123.123.123.123.
  SetStored(kTable, "MODBUS_INFO_IP", "[ \"123.123.123.1234567\" ]");
  Reload();
  ModbusParaManager m;
  m.Init();
  EXPECT_STREQ("123.123.123.123", m.GetModbusInfo().ip);

  ModbusInfo info = Settings();
  // The text fills the field to its last byte, so a copy that looks for a zero would read past it.
  // The length has to be limited by the field.
  std::memset(info.ip, '9', sizeof(info.ip));  // no terminating zero
  ASSERT_TRUE(m.SetModbusInfo(info));
  EXPECT_EQ(std::string(15, '9'), m.GetModbusInfo().ip);
  EXPECT_EQ("[ \"" + std::string(15, '9') + "\" ]\n", Stored(kTable, "MODBUS_INFO_IP"));
}

// The link comes up only when the controller asks for it once its start-up is through,
// not with the settings' load.
TEST_F(ModbusTest, MasterWithAutoConnectTriesThreeTimesAndDisconnectsAtTheEnd) {
  SetStored(kTable, "MODBUS_INFO_ENABLE", "[ true ]");
  SetStored(kTable, "MODBUS_INFO_MASTER", "[ true ]");
  SetStored(kTable, "MODBUS_INFO_AUTOCON", "[ true ]");
  Reload();
  {
    // The inner block ends the manager's life before the stops are counted.
    ModbusParaManager m;
    m.SetEndpoints(m_master, m_slave);
    m.Init();
    EXPECT_EQ(1, m_master->m_con_info_calls);
    EXPECT_TRUE(Same(m_master->m_info, m.GetModbusInfo()));
    // Nothing signals that a start did not happen, so the test waits a moment for a wrong one to
    // show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0, m_master->Starts()) << "the load alone connects nothing";
    m.ConnectStoredLink();
    ASSERT_TRUE(m_master->WaitForStarts(3));
    // WaitForStarts returns once three are reached; this pause leaves time for a fourth attempt,
    // which must not come.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(3, m_master->Starts());
    EXPECT_EQ(0, m_slave->m_con_info_calls + m_slave->Starts());
  }
  EXPECT_EQ(1, m_master->m_stops);
  EXPECT_EQ(0, m_slave->m_stops);
}

TEST_F(ModbusTest, SlaveWithoutAutoConnectIsConfiguredOnly) {
  SetStored(kTable, "MODBUS_INFO_ENABLE", "[ true ]");
  Reload();
  {
    ModbusParaManager m;
    m.SetEndpoints(m_master, m_slave);
    m.Init();
    // With auto-connect off this call starts nothing.
    m.ConnectStoredLink();
    EXPECT_EQ(1, m_slave->m_con_info_calls);
    EXPECT_EQ(0, m_slave->Starts());
    EXPECT_EQ(0, m_master->m_con_info_calls);
  }
  // A side that was configured is stopped at the end even though it never started.
  EXPECT_EQ(1, m_slave->m_stops);
  EXPECT_EQ(0, m_master->m_stops);
}

TEST_F(ModbusTest, AMissingVariableIsNamedAndNeverUsed) {
  Remove(kTable, "MODBUS_INFO_SLAVEID");
  Reload();
  ModbusParaManager m;
  m.Init();
  EXPECT_EQ(502, m.GetModbusInfo().port);
  // One missing variable does not stop the others from loading: its field stays 0 while the port
  // is read as usual.
  EXPECT_EQ(0, m.GetModbusInfo().slave_id);
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "MODBUS_INFO_SLAVEID"));
  // The statement count begins anew here, so Calls covers the refused save alone.
  m_db->FailAt(0);
  EXPECT_FALSE(m.SetModbusInfo(Settings()));
  EXPECT_EQ(0, m_db->Calls()) << "nothing is written";
  EXPECT_EQ("[ 502 ]\n", Stored(kTable, "MODBUS_INFO_PORT"));
}

}  // namespace
}  // namespace s4
