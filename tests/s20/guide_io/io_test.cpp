// I/O commands on the default controller database: board and safety-PLC settings,
// system inputs and outputs, signal contents, signal values through a stand-in
// "IOSignalMonitor", gateway and analog settings and the compact control box.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_array.hpp>

#include "IO/io_signal_monitor/io_signal_types.h"
#include "compiler/symbol_table.h"
#include "database/logic/param_set.h"
#include "database/logic/system_io_manager.h"
#include "support/hmi_rig.h"
#include "support/io_monitor_fixture.h"
#include "support/wait.h"

namespace varnos {
namespace test {
namespace {

const char kMonitor[] = "IOSignalMonitor";

// The I/O settings managers loaded from the default database (see IoMonitorTest), with
// one pendant connection whose "IOSignalMonitor" is a stand-in.
class IoCommandTest : public IoMonitorTest {
 protected:
  // The table pointer set by the base fixture is kept across the construction of the rig and put
  // back afterwards, so the commands work on the variables loaded from the database. Without the
  // last assignment they would see the rig's table.
  void SetUp() override {
    IoMonitorTest::SetUp();
    SymbolTable* globals = g_system_variable_table;
    rig.reset(new HmiRig);
    g_system_variable_table = globals;  // the rig puts its own back
  }
  // Undoes the setup in reverse: the rig goes first, while everything the base fixture set up
  // still exists.
  void TearDown() override {
    rig.reset();
    IoMonitorTest::TearDown();
  }

  // The result is compared as raw column text: a stored parameter reads as "[ 2 ]\n", with
  // brackets, spaces and line break, so expected values must carry all of them.
  std::string Stored(const std::string& table, const std::string& name) {
    return Text("select value from " + table + " where name = '" + name + "';");
  }
  // Waits until the stand-in operation `name` of the monitor was sent `n` times.
  bool Queued(const char* name, int n) {
    // The count runs from the creation of the rig, so `n` is the total for the test, not the
    // number since the last wait. More calls than `n` also pass; tests that care compare `calls`
    // exactly at their end.
    auto& op = rig->kit.Op<bool()>(kMonitor, name);
    return WaitUntil([&] { return op.calls >= n; });
  }

  std::unique_ptr<HmiRig> rig;
};

TEST_F(IoCommandTest, RetiredDigitalCommandsAreAcknowledged) {
  // Each id is sent once with an argument and a payload and once bare, because the acknowledgement
  // must depend on neither.
  for (uint16_t id : {32, 33, 86, 93, 94}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(rig->Send(id, 7, "whatever")[0].id, hmi::HMI_ACK);
    EXPECT_EQ(rig->Send(id)[0].id, hmi::HMI_ACK);
  }
}

TEST_F(IoCommandTest, BoardSettingsSetTheBoardCountsAndThePlcType) {
  IOConfigPara p{};
  p.digital_io_board_num = 2;
  p.di_num_per_board = 99;  // only words 0 and 20 are read
  p.safe_plc_type = 1;
  const IOConfigPara before = Io();
  EXPECT_EQ(rig->Send(102, 0, Bytes(p))[0].id, hmi::HMI_ACK);
  const IOConfigPara after = rig->Send(101)[0].As<IOConfigPara>();
  // The one board count that was sent sets the total as well as the input and output counts, while
  // the 99 sent for the inputs per board leaves that setting as it was.
  EXPECT_EQ(after.digital_io_board_num, 2);
  EXPECT_EQ(after.di_board_num, 2);
  EXPECT_EQ(after.do_board_num, 2);
  EXPECT_EQ(after.safe_plc_type, 1);
  EXPECT_EQ(after.di_num_per_board, before.di_num_per_board);
  EXPECT_EQ(Stored("io_params_t", "DO_BOARD_NUM"), "[ 2 ]\n");
  EXPECT_EQ(Stored("io_params_t", "SAFE_PLC_TYPE"), "[ 1 ]\n");

  const struct {
    int32_t boards, type;
  } refused[] = {{2, 3}, {-1, 0}, {2, -1}, {IOParaManager::kMaxIoBoards + 1, 0}};
  // Comparing the whole reply with the last accepted settings also catches a request that is
  // refused after half of it was applied.
  for (const auto& c : refused) {
    SCOPED_TRACE(std::to_string(c.boards) + "/" + std::to_string(c.type));
    IOConfigPara bad{};
    bad.digital_io_board_num = c.boards;
    bad.safe_plc_type = c.type;
    EXPECT_EQ(rig->Send(102, 0, Bytes(bad))[0].id, hmi::HMI_ERR);
    EXPECT_EQ(rig->Send(101)[0].data, Bytes(after));
  }
  EXPECT_EQ(rig->Send(102, 0, std::string(20, '\0'))[0].id, hmi::HMI_ERR) << "short payload";
  // A failed save is answered HMI_ERR.
  m_db->FailAt(1);
  // The same settings were accepted above, so only the failing database can cause this error.
  EXPECT_EQ(rig->Send(102, 0, Bytes(p))[0].id, hmi::HMI_ERR);
}

TEST_F(IoCommandTest, OccupiedPortsDependOnTheSafetyPlc) {
  // The argument of the reply carries the number of ports and the data one 32-bit number for each:
  // 6 ports, 0 to 5, while the safety PLC is off. Once it is enabled the same request gives an
  // empty list, which is a normal answer and not an error.
  auto r = rig->Send(105, 0);
  EXPECT_EQ(r[0].arg, 6);
  EXPECT_EQ(r[0].data, Bytes<int32_t>(0) + Bytes<int32_t>(1) + Bytes<int32_t>(2) + Bytes<int32_t>(3) +
                           Bytes<int32_t>(4) + Bytes<int32_t>(5));
  EXPECT_EQ(rig->Send(105, 1)[0].arg, 0);
  ASSERT_TRUE(IOParaManager::Instance()->SetSPLCEnableState(true));
  r = rig->Send(105, 0);
  EXPECT_EQ(r[0].arg, 0);
  EXPECT_EQ(r[0].len, 0);
  EXPECT_EQ(rig->Send(105, 2)[0].id, hmi::HMI_ERR);
}

TEST_F(IoCommandTest, SystemIoEntriesAreListedAndConfigured) {
  auto r = rig->Send(103, 0);
  ASSERT_EQ(r[0].arg, 13);
  // The reply is a plain array of 124-byte records, so field f of entry k lies at k * 124 + f. The
  // text at 46 belongs to the first entry.
  ASSERT_EQ(r[0].len, 13 * 124);
  EXPECT_STREQ(r[0].data.c_str() + 46, "Servo connection");
  EXPECT_EQ(rig->Send(103, 1)[0].arg, 12);
  EXPECT_EQ(rig->Send(103, 2)[0].id, hmi::HMI_ERR);

  // Entries are matched by their position in the payload: the second one is filled here, and the
  // second output is the one that changes.
  SysIOSiganlContent entries[2] = {};
  std::strcpy(entries[1].mapped_name, "do_lamp");
  entries[1].enable = 1;
  // Only whole records count: 248 + 4 bytes hold two entries of 124, and the four left over are
  // ignored.
  EXPECT_EQ(rig->Send(104, 1, Bytes(entries) + "tail")[0].id, hmi::HMI_ACK) << "248 bytes: two entries";
  EXPECT_TRUE(Queued("ReloadSystemIO", 1));
  const auto outputs = rig->Send(103, 1)[0];
  // In the second record, which starts at 124, the mapped name is at offset 92 and the enable flag
  // is the last byte, 123.
  EXPECT_STREQ(outputs.data.c_str() + 124 + 92, "do_lamp");
  EXPECT_EQ(outputs.data[124 + 123], 1);
  EXPECT_EQ(rig->Send(104, 0)[0].id, hmi::HMI_ERR) << "no input entries";
  EXPECT_EQ(rig->Send(104, 2, Bytes(entries))[0].id, hmi::HMI_ERR);
  // Still the one reload of the accepted request: the two refused ones must not make the monitor
  // reload.
  EXPECT_EQ(rig->kit.Op<bool()>(kMonitor, "ReloadSystemIO").calls, 1);
}

TEST_F(IoCommandTest, SignalContentsAreInsertedQueriedUpdatedAndRemoved) {
  SignalContent s{};
  s.signalType = IO_TYPE_AI;
  s.physicalBoard = io_board::kAnalogInput;
  s.startMappingAddr = s.endMappingAddr = 1;
  std::strcpy(s.name, "ai_flow");
  auto r = rig->Send(112, 0, Bytes(s));
  ASSERT_EQ(r[0].id, 112);
  // A successful insert answers under the command's own id with the new signal's id as data. The
  // later query, update and removal all address the signal by this number, since its name can
  // change.
  const int32_t id = r[0].As<int32_t>();
  EXPECT_GT(id, 0);
  EXPECT_TRUE(Queued("ResetIOModule", 1));
  EXPECT_EQ(rig->Send(112, 0, Bytes(s))[0].id, hmi::HMI_ERR) << "the name is taken";

  r = rig->Send(111, 4);
  EXPECT_EQ(r[0].arg, 1);
  EXPECT_EQ(r[0].data, Bytes(id));
  // The argument is the number of ids and each id takes four bytes, so the two must agree however
  // many signals the database holds.
  EXPECT_EQ(rig->Send(111, 6)[0].arg, rig->Send(111, 6)[0].len / 4);
  EXPECT_EQ(rig->Send(111, 0)[0].data.find(Bytes(id)), std::string::npos);

  r = rig->Send(112, 3, Bytes(id));
  // The answer to a query carries the subcommand, 3, as its message id and not 112, unlike the
  // answer to an insert.
  ASSERT_EQ(r[0].id, 3);
  EXPECT_EQ(r[0].arg, 3);
  EXPECT_STREQ(r[0].As<SignalContent>().name, "ai_flow");
  s.id = id;
  std::strcpy(s.name, "ai_pressure");
  EXPECT_EQ(rig->Send(112, 2, Bytes(s))[0].id, hmi::HMI_ACK);
  EXPECT_STREQ(rig->Send(112, 3, Bytes(id))[0].As<SignalContent>().name, "ai_pressure");
  EXPECT_EQ(Text("select name from signal_content_t where id = " + std::to_string(id) + ";"), "ai_pressure");
  EXPECT_EQ(rig->Send(112, 1, Bytes(id))[0].id, hmi::HMI_ACK);
  // One reset for each successful change: insert, update and removal make three. The refused
  // duplicate insert and the query add none.
  EXPECT_TRUE(Queued("ResetIOModule", 3));
  for (uint16_t sub : {1, 3}) EXPECT_EQ(rig->Send(112, sub, Bytes(id))[0].id, hmi::HMI_ERR) << sub;
  EXPECT_EQ(rig->Send(112, 2, Bytes(s))[0].id, hmi::HMI_ERR);
  // In order: an unknown subcommand, a signal record cut to 51 bytes, an id of fewer than four
  // bytes and no id at all.
  const struct {
    uint16_t sub;
    std::string payload;
  } refused[] = {{4, Bytes(s)}, {0, Bytes(s).substr(0, 51)}, {3, "ab"}, {1, ""}};
  for (const auto& c : refused) EXPECT_EQ(rig->Send(112, c.sub, c.payload)[0].id, hmi::HMI_ERR) << c.sub;
  EXPECT_EQ(rig->kit.Op<bool()>(kMonitor, "ResetIOModule").calls, 3);
}

TEST_F(IoCommandTest, SignalValuesAndSimulationGoThroughTheMonitor) {
  std::vector<IOValuePOD> given;
  int kind = -1;
  auto& set = rig->kit.Op<bool(int, IOValuePOD*, unsigned int)>(kMonitor, "SetIOSignalsValue");
  set.fn = [&](int k, IOValuePOD* records, unsigned n) {
    kind = k;
    given.assign(records, records + n);
    return k != IO_TYPE_ALL;
  };
  // The ids 7, 3, 9 are deliberately unsorted, so a handler that reordered the records would be
  // noticed. The three stray bytes sent after them are too few for a record and must not raise the
  // count.
  const std::string three = Bytes(IOValuePOD{7, 1}) + Bytes(IOValuePOD{3, 0}) + Bytes(IOValuePOD{9, 1});
  EXPECT_EQ(rig->Send(120, IO_TYPE_DO, three + "xyz")[0].id, hmi::HMI_ACK);
  EXPECT_EQ(kind, IO_TYPE_DO);
  ASSERT_EQ(given.size(), 3u);
  EXPECT_EQ(given[0].id, 7);
  EXPECT_EQ(given[1].id, 3);
  EXPECT_EQ(given[2].value, 1);
  EXPECT_EQ(rig->Send(120, IO_TYPE_ALL, three)[0].id, hmi::HMI_ERR);

  rig->kit.Op<unsigned int(int, boost::shared_array<IOValuePOD>&)>(kMonitor, "GetIOSignalsValue").fn =
      [](int k, boost::shared_array<IOValuePOD>& out) -> unsigned {
    // For other kinds the array stays unset and the count is 0, so the handler has to go by the
    // count. The request for kind 9 below then yields empty data.
    if (k != IO_TYPE_DI) return 0;
    out.reset(new IOValuePOD[2]{{1, 0}, {2, 1}});
    return 2;
  };
  auto r = rig->Send(121, IO_TYPE_DI);
  // Unlike the port and signal id lists, this reply does not put the count in its argument; the
  // number of records follows from the length of the data.
  EXPECT_EQ(r[0].arg, 0);
  EXPECT_EQ(r[0].data, Bytes(IOValuePOD{1, 0}) + Bytes(IOValuePOD{2, 1}));
  EXPECT_EQ(rig->Send(121, 9)[0].len, 0);

  rig->kit.Op<const std::vector<int>&(int)>(kMonitor, "GetSystemIOIDSet").value = {12, 4};
  EXPECT_EQ(rig->Send(155, 1)[0].data, Bytes<int32_t>(12) + Bytes<int32_t>(4));

  bool& simulated = rig->kit.Attr<bool>(kMonitor, "InputSignalSimuMode");
  EXPECT_EQ(rig->Send(119, 0, Bytes<int32_t>(1))[0].id, hmi::HMI_ACK);
  EXPECT_TRUE(simulated);
  EXPECT_EQ(rig->Send(119, 0, Bytes<int32_t>(2))[0].id, hmi::HMI_ERR);
  EXPECT_TRUE(simulated);
  EXPECT_EQ(rig->Send(119, 0, Bytes<int32_t>(0))[0].id, hmi::HMI_ACK);
  EXPECT_FALSE(simulated);
}

TEST_F(IoCommandTest, GatewaySettingsAndStates) {
  // Starting from the reported settings keeps the fields not under test at valid values, so the
  // later refusal can only come from the work mode.
  ProfinetIOPara pn = rig->Send(108)[0].As<ProfinetIOPara>();
  pn.enable = 1;
  pn.recv_byte_num = 12;
  pn.work_mode = 1;
  EXPECT_EQ(rig->Send(109, 0, Bytes(pn))[0].id, hmi::HMI_ACK);
  EXPECT_EQ(rig->Send(108)[0].As<ProfinetIOPara>().recv_byte_num, 12);
  pn.work_mode = 2;
  EXPECT_EQ(rig->Send(109, 0, Bytes(pn))[0].id, hmi::HMI_ERR);
  EXPECT_EQ(rig->Send(108)[0].As<ProfinetIOPara>().work_mode, 1);

  EthernetIpIOPara eip = rig->Send(140)[0].As<EthernetIpIOPara>();
  eip.enable = 1;
  eip.send_byte_num = 6;
  EXPECT_EQ(rig->Send(141, 0, Bytes(eip))[0].id, hmi::HMI_ACK);
  EXPECT_EQ(Stored("ethernet_ip_io_params_t", "ETHERNET_IP_IO_SEND_BYTE_NUM"), "[ 6 ]\n");
  EXPECT_EQ(rig->Send(141, 0, Bytes(eip).substr(0, 99))[0].id, hmi::HMI_ERR);

  // The two states differ, 2 and 1, so that a handler asking the wrong manager would be caught.
  rig->kit.Op<int()>("ProfinetIOManager", "GetProfinetIORunningState").value = 2;
  rig->kit.Op<int()>("EthernetIpManager", "GetEthernetIpIORunningState").value = 1;
  EXPECT_EQ(rig->Send(110)[0].data, Bytes<int32_t>(2));
  EXPECT_EQ(rig->Send(142)[0].data, Bytes<int32_t>(1));
}

TEST_F(IoCommandTest, AnalogSettingsAreWrittenAndSavedInOrder) {
  const AIOPara reported = rig->Send(256)[0].As<AIOPara>();
  AIOPara a{};
  a.enable = 1;
  a.ai_channel_num = 3;
  a.ao_channel_num = 2;
  a.board_type = 1;
  EXPECT_EQ(rig->Send(257, 0, Bytes(a))[0].id, hmi::HMI_ACK);
  EXPECT_EQ(rig->saved, (std::vector<std::string>{"ANALOG_IO_ENABLE", "ANALOG_OUTPUT_CHANNEL_NUM",
                                                   "ANALOG_INPUT_CHANNEL_NUM", "ANALOG_BOARD_TYPE"}));
  // The variable already holds the new value, while command 256 still reports the settings read
  // before the write.
  EXPECT_EQ(rc::params::IntOf(*g_system_variable_table->GetMemberPtr("ANALOG_INPUT_CHANNEL_NUM")), 3);
  EXPECT_EQ(rig->Send(256)[0].data, Bytes(reported)) << "takes effect at the next start";

  rig->saved.clear();
  rig->save_ok = false;
  EXPECT_EQ(rig->Send(257, 0, Bytes(a))[0].id, hmi::HMI_ERR);
  // The failed attempt is recorded too, which is why the size is 1 and not 0.
  EXPECT_EQ(rig->saved.size(), 1u) << "the first failed save stops the saving";
  rig->save_ok = true;

  a.ao_channel_num = 17;
  EXPECT_EQ(rig->Send(257, 0, Bytes(a))[0].id, hmi::HMI_ERR);
  // Clears the entry left by the failed save and restores a valid channel count, so the missing
  // variable is the only reason left for a refusal.
  rig->saved.clear();
  a.ao_channel_num = 2;
  // This variable is the last of the four to be saved. An empty list therefore shows that all of
  // them are looked up before the first is written.
  g_system_variable_table->DelMember("ANALOG_BOARD_TYPE");
  EXPECT_EQ(rig->Send(257, 0, Bytes(a))[0].id, hmi::HMI_ERR);
  EXPECT_TRUE(rig->saved.empty()) << "nothing written while a variable is missing";
}

TEST_F(IoCommandTest, CompactBoxChannelTypesAndBoards) {
  std::vector<int> handed;
  rig->kit.Op<void(int*)>("HardwareComponent", "SetQTN4MiniAIOSignalType").fn = [&](int* v) {
    handed.assign(v, v + 16);
  };
  auto& save = rig->kit.Op<int(SymbolRecord*)>("@controller", "SaveSymbolValue");
  std::string types;
  // Every third channel gets type 1: channels 0, 3, 6, 9, 12 and 15. Neighbours 3 and 4 differ, so
  // a shift by one channel would show in the checks.
  for (int k = 0; k < 16; ++k) types += Bytes<int32_t>(k % 3 == 0 ? 1 : 0);
  EXPECT_EQ(rig->Send(306, 0, types)[0].id, hmi::HMI_ACK);
  ASSERT_EQ(handed.size(), 16u);
  EXPECT_EQ(handed[3], 1);
  EXPECT_EQ(handed[4], 0);
  EXPECT_EQ(save.calls, 1);
  EXPECT_EQ(rig->Send(307)[0].data, types);
  // From here each save fails. The all-zero payload would turn channel 3 from 1 to 0, so the
  // unchanged 1 proves that the types are stored first and handed over only on success.
  save.value = -1;
  EXPECT_EQ(rig->Send(306, 0, std::string(64, '\0'))[0].id, hmi::HMI_ERR);
  EXPECT_EQ(handed[3], 1) << "not stored: not handed to the hardware";
  EXPECT_EQ(rig->Send(307)[0].data, types) << "the types in use are the stored ones";
  EXPECT_EQ(rig->Send(306, 0, std::string(60, '\0'))[0].id, hmi::HMI_ERR) << "short payload";
  // Setting and reporting the types both depend on this variable, so both fail once it is gone.
  g_system_variable_table->DelMember("QTN4_MINI_AIO_CHANEL_SIGNALTYPE");
  EXPECT_EQ(rig->Send(306, 0, types)[0].id, hmi::HMI_ERR);
  EXPECT_EQ(rig->Send(307)[0].id, hmi::HMI_ERR);

  rig->kit.Attr<bool>("HardwareComponent", "is_qtn4") = true;
  EXPECT_EQ(rig->Send(308)[0].data, std::string(1, '\1'));
  auto& boards = rig->kit.Op<std::vector<int>()>("HardwareComponent", "GetMiniIOList");
  boards.value = {5, 6, 7, 8, 9, 10};
  auto r = rig->Send(309);
  EXPECT_EQ(r[0].id, 309);
  // The reply has room for four boards: of the six listed, 5 to 8 are sent and 9 and 10 are left
  // out.
  EXPECT_EQ(r[0].data, Bytes<int32_t>(5) + Bytes<int32_t>(6) + Bytes<int32_t>(7) + Bytes<int32_t>(8));
  boards.value.clear();
  r = rig->Send(309);
  // With no boards the reply comes as HMI_ACK instead of 309 and keeps its 16 bytes, all 0xff,
  // which read as four 32-bit numbers of -1.
  EXPECT_EQ(r[0].id, hmi::HMI_ACK);
  EXPECT_EQ(r[0].data, std::string(16, '\xff'));
}

}  // namespace
}  // namespace test
}  // namespace varnos
