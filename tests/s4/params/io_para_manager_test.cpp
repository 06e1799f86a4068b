/*
 * Runs the managers of the I/O board, PROFINET and EtherNet/IP settings against a parameter
 * database and checks what reaches their records, the tables and the log. Stored rows are changed
 * through SetStored, Remove or Exec, and Init of a new manager turns them into a record. Once a
 * test has loaded a set, Forget comes before the next Init so that the rows are read again: 2 goes
 * with the I/O boards, 3 with PROFINET, 6 with EtherNet/IP. Records are mostly compared byte for
 * byte, so a field that changes unasked fails the test too.
 */
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "database/logic/ethernet_ip_para_manager.h"
#include "database/logic/io_para_manager.h"
#include "database/logic/profinet_para_manager.h"
#include "s4/params/params_fixture.h"

namespace s4 {
namespace {

// Several SQL texts below spell the table names out instead of using these constants, so a renamed
// table has to be changed in both places.
const char kIoTable[] = "io_params_t";
const char kPnTable[] = "profinet_io_params_t";
const char kEipTable[] = "ethernet_ip_io_params_t";

TEST_F(ParamsTest, IoBoardsLoadTheDefaults) {
  IOParaManager m;
  ASSERT_TRUE(m.Init());
  const IOConfigPara& p = *m.GetIOConfigParams();
  EXPECT_EQ(1, p.digital_io_board_num);
  EXPECT_EQ(1, p.di_board_num);
  EXPECT_EQ(16, p.di_num_per_board);
  EXPECT_EQ(1, p.do_board_num);
  EXPECT_EQ(16, p.do_num_per_board);
  EXPECT_EQ(0, p.safe_plc_type);
  EXPECT_EQ(0, p.safe_plc_enable);
  EXPECT_FALSE(m.GetSPLCEnableState());

  // The 42 is there to be dropped: the call replaces what the set holds instead of adding to it.
  // The output query then gets the six input ports and has to leave the set empty.
  std::set<int> ports = {42};
  EXPECT_EQ(6u, m.GetOccupiedDIPorts(ports));
  EXPECT_EQ((std::set<int>{0, 1, 2, 3, 4, 5}), ports);
  EXPECT_EQ(0u, m.GetOccupiedDOPorts(ports));
  EXPECT_TRUE(ports.empty());
}

TEST_F(ParamsTest, IoBoardsWithoutSafePlcTypeMakeItAndStoreItOnTheFirstSave) {
  Remove(kIoTable, "SAFE_PLC_TYPE");
  IOParaManager m;
  ASSERT_TRUE(m.Init());
  EXPECT_EQ(0, m.GetIOConfigParams()->safe_plc_type);
  EXPECT_EQ(1, m_log.Count(google::GLOG_INFO, "SPLC Type:0"));
  EXPECT_EQ("<none>", Stored(kIoTable, "SAFE_PLC_TYPE"));

  // Type 1 differs from the 0 that a load makes up for an absent row, so finding 1 after the
  // reload proves that the row was written.
  IOConfigPara p = *m.GetIOConfigParams();
  p.safe_plc_type = 1;
  ASSERT_TRUE(m.SetIOConfigParams(p));
  Forget(2);
  IOParaManager reloaded;
  ASSERT_TRUE(reloaded.Init());
  EXPECT_EQ(1, reloaded.GetIOConfigParams()->safe_plc_type);
}

TEST_F(ParamsTest, IoBoardsWithAMissingOrBadVariableFailNamingIt) {
  // Each case breaks one variable in one way: sql does the damage and name is what the error log
  // has to contain.
  struct Case {
    const char* what;
    std::string sql;
    const char* name;
  } cases[] = {
      {"missing", "delete from io_params_t where name = 'DO_NUM_PER_BOARD';", "DO_NUM_PER_BOARD"},
      {"a string", "update io_params_t set type = 4, value = '[ \"16\" ]' where name = 'DI_BOARD_NUM';", "DI_BOARD_NUM"},
      {"an array", "update io_params_t set type = 5, mem_type = 1, dimension = 1, indexs = '[ 2 ]', "
                   "value = '[ 1, 2 ]' where name = 'DO_BOARD_NUM';", "DO_BOARD_NUM"},
      {"bad value", "update io_params_t set value = '[ \"x\" ]' where name = 'SAFE_PLC_ENABLE';", "SAFE_PLC_ENABLE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The savepoint confines the damage to one case, so the next one starts from intact rows and
    // can only fail on its own variable.
    Exec("savepoint s;");
    Exec(c.sql);
    Forget(2);
    // The log still holds the lines of the case before, so it is emptied ahead of the load whose
    // errors are counted.
    m_log.Clear();
    IOParaManager m;
    EXPECT_FALSE(m.Init());
    EXPECT_GE(m_log.Count(google::GLOG_ERROR, c.name), 1) << "the failing variable is named";
    // A manager that did not load refuses changes instead of touching null variables.
    EXPECT_FALSE(m.SetIOConfigParams(IOConfigPara()));
    EXPECT_FALSE(m.SetSPLCEnableState(true));
    Exec("rollback to s;");
    // Rolling back to a savepoint leaves it open, so it has to be released as well before the next
    // pass sets it again.
    Exec("release s;");
  }
}

TEST_F(ParamsTest, IoBoardsChangesAreStoredAndReadBackEqual) {
  IOParaManager m;
  ASSERT_TRUE(m.Init());
  IOConfigPara p = {2, 3, 8, 4, 32, 2, 1, {0, 0, 0}};
  ASSERT_TRUE(m.SetIOConfigParams(p));
  // The record in p asks for the flag to be on, yet SetIOConfigParams returns true and leaves it
  // at 0. SetSPLCEnableState is the call that changes it.
  EXPECT_EQ(0, m.GetIOConfigParams()->safe_plc_enable) << "the enabled flag is set only on its own";
  ASSERT_TRUE(m.SetSPLCEnableState(true));
  std::set<int> ports;
  // With type 0 and the flag off six inputs are occupied; with type 2 and the flag on there are
  // none.
  EXPECT_EQ(0u, m.GetOccupiedDIPorts(ports));
  EXPECT_TRUE(ports.empty());

  Forget(2);
  IOParaManager reloaded;
  ASSERT_TRUE(reloaded.Init());
  // The compare covers the whole struct, including bytes that no named check looks at, so both
  // records must have them filled alike.
  EXPECT_EQ(0, std::memcmp(m.GetIOConfigParams().get(), reloaded.GetIOConfigParams().get(), sizeof(IOConfigPara)));
  EXPECT_EQ(2, reloaded.GetIOConfigParams()->digital_io_board_num);
  EXPECT_EQ(32, reloaded.GetIOConfigParams()->do_num_per_board);
  EXPECT_TRUE(reloaded.GetSPLCEnableState());
}

TEST_F(ParamsTest, IoBoardsIgnoreASafePlcTypeOutOfRangeButSaveTheRest) {
  IOParaManager m;
  ASSERT_TRUE(m.Init());
  // These are the nearest values on either side of the range 0 to 2. They also give di_board_num a
  // new value in each pass, 8 and then 4, so a save that dropped the other fields would show.
  for (int type : {3, -1}) {
    SCOPED_TRACE(type);
    IOConfigPara p = *m.GetIOConfigParams();
    p.di_board_num = 5 + type;
    p.safe_plc_type = type;
    // The call succeeds although the type was ignored, so its result does not tell a caller that
    // the type was taken; the record does.
    ASSERT_TRUE(m.SetIOConfigParams(p));
    EXPECT_EQ(0, m.GetIOConfigParams()->safe_plc_type);
    EXPECT_EQ(5 + type, m.GetIOConfigParams()->di_board_num);
    EXPECT_EQ("[ 0 ]\n", Stored(kIoTable, "SAFE_PLC_TYPE"));
  }
}

TEST_F(ParamsTest, IoBoardsReportEveryFailedSave) {
  IOParaManager m;
  ASSERT_TRUE(m.Init());
  IOConfigPara p = *m.GetIOConfigParams();
  // The count goes up at each call and the flag below is inverted, so every attempt asks for a
  // value that differs from the one in the record after a successful save.
  EveryFailureReported([&] { ++p.di_num_per_board; return m.SetIOConfigParams(p); });
  EveryFailureReported([&] { return m.SetSPLCEnableState(!m.GetSPLCEnableState()); });
}

// Stored board and point counts outside their ranges reach the record clamped, with one
// line naming the variable and its stored value; the table keeps what it holds.
TEST_F(ParamsTest, IoBoardsClampStoredCountsOutOfRangeAndLogThem) {
  struct Case {
    const char* name;
    // A pointer to the member lets one loop set the expected value of whichever count the case
    // names.
    int32_t IOConfigPara::*field;
    int32_t stored, want;
  } cases[] = {
      {"DIGITAL_IO_BOARD_NUM", &IOConfigPara::digital_io_board_num, -1, 0},
      {"DIGITAL_IO_BOARD_NUM", &IOConfigPara::digital_io_board_num, 101, 100},
      {"DIGITAL_IO_BOARD_NUM", &IOConfigPara::digital_io_board_num, INT32_MAX, 100},
      {"DIGITAL_IO_BOARD_NUM", &IOConfigPara::digital_io_board_num, 0, 0},
      {"DIGITAL_IO_BOARD_NUM", &IOConfigPara::digital_io_board_num, 100, 100},
      {"DI_BOARD_NUM", &IOConfigPara::di_board_num, INT32_MIN, 0},
      {"DI_BOARD_NUM", &IOConfigPara::di_board_num, 5000, 100},
      {"DI_BOARD_NUM", &IOConfigPara::di_board_num, 7, 7},
      {"DO_BOARD_NUM", &IOConfigPara::do_board_num, -2, 0},
      {"DO_BOARD_NUM", &IOConfigPara::do_board_num, 1000000, 100},
      {"DI_NUM_PER_BOARD", &IOConfigPara::di_num_per_board, 0, 1},
      {"DI_NUM_PER_BOARD", &IOConfigPara::di_num_per_board, -16, 1},
      {"DI_NUM_PER_BOARD", &IOConfigPara::di_num_per_board, 65, 64},
      {"DI_NUM_PER_BOARD", &IOConfigPara::di_num_per_board, 64, 64},
      {"DI_NUM_PER_BOARD", &IOConfigPara::di_num_per_board, 1, 1},
      {"DO_NUM_PER_BOARD", &IOConfigPara::do_num_per_board, 0, 1},
      {"DO_NUM_PER_BOARD", &IOConfigPara::do_num_per_board, INT32_MAX, 64},
      {"DO_NUM_PER_BOARD", &IOConfigPara::do_num_per_board, 32, 32},
  };
  // Loaded before any count is altered, this manager supplies both the expected record and the
  // value to put back. Its record is still read after later Forget calls, so it must stay
  // unaffected by them.
  IOParaManager defaults;
  ASSERT_TRUE(defaults.Init());
  for (const Case& c : cases) {
    const std::string stored = "[ " + std::to_string(c.stored) + " ]";
    SCOPED_TRACE(std::string(c.name) + " = " + stored);
    SetStored(kIoTable, c.name, stored);
    Forget(2);
    m_log.Clear();
    IOParaManager m;
    ASSERT_TRUE(m.Init());
    IOConfigPara want = *defaults.GetIOConfigParams();
    // All other fields keep their defaults. For a stored 101 in DIGITAL_IO_BOARD_NUM the expected
    // record is the default one with 100 in that field.
    want.*c.field = c.want;
    EXPECT_EQ(0, std::memcmp(&want, m.GetIOConfigParams().get(), sizeof(want))) << "only this count changes";
    EXPECT_EQ(c.want, (*m.GetIOConfigParams()).*c.field);
    // A value on the limit must load silently: 101 becomes 100 and gives one line, while a stored
    // 100 gives none.
    const int lines = c.stored != c.want ? 1 : 0;
    EXPECT_EQ(lines, m_log.Count(google::GLOG_INFO, std::string("Set value ") + std::to_string(c.want) + " to " +
                                                        c.name + " (stored " + std::to_string(c.stored) + ","));
    // The check above counts the line for this variable; this one counts clamping lines of any
    // variable, so a second count clamped by mistake is caught.
    EXPECT_EQ(lines, m_log.Count(google::GLOG_INFO, "out of limit"));
    EXPECT_EQ(stored, Stored(kIoTable, c.name)) << "the table keeps its value";
    // The default goes back into the table so that the next case again has a single count out of
    // place.
    SetStored(kIoTable, c.name, "[ " + std::to_string((*defaults.GetIOConfigParams()).*c.field) + " ]");
  }
}

// A stored safety-PLC type has no sensible neighbour: outside 0..2 the set does not load,
// the log names the variable and its value, and the record stays unfilled.
TEST_F(ParamsTest, IoBoardsRefuseAStoredSafePlcTypeOutsideZeroToTwo) {
  // A manager that never ran Init shows what an unfilled record looks like. It is a temporary that
  // ends with this statement, so the record is copied rather than referred to.
  const IOConfigPara unfilled = *IOParaManager().GetIOConfigParams();
  for (int32_t type : {-1, 3, 7, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(type);
    SetStored(kIoTable, "SAFE_PLC_TYPE", "[ " + std::to_string(type) + " ]");
    Forget(2);
    m_log.Clear();
    IOParaManager m;
    EXPECT_FALSE(m.Init());
    EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "io_params_t variable SAFE_PLC_TYPE: holds " +
                                                     std::to_string(type) + ", 0 to 2 expected"));
    // A failed load must not leave some fields filled: the counts in the table are good, yet none
    // of them may appear in the record.
    EXPECT_EQ(0, std::memcmp(&unfilled, m.GetIOConfigParams().get(), sizeof(unfilled)));
    EXPECT_FALSE(m.SetIOConfigParams(IOConfigPara()));
    EXPECT_FALSE(m.SetSPLCEnableState(true));
  }
  // Both ends of the range belong to it. The loop above leaves INT32_MIN in the table, so each
  // pass stores its own type before it loads.
  for (int32_t type : {0, 1, 2}) {
    SCOPED_TRACE(type);
    SetStored(kIoTable, "SAFE_PLC_TYPE", "[ " + std::to_string(type) + " ]");
    Forget(2);
    IOParaManager m;
    ASSERT_TRUE(m.Init());
    EXPECT_EQ(type, m.GetIOConfigParams()->safe_plc_type);
  }
}

TEST_F(ParamsTest, ProfinetLoadsTheDefaults) {
  ProfinetParaManager m;
  ASSERT_TRUE(m.Init());
  const ProfinetIOPara& p = *m.GetProfinetIOParams();
  EXPECT_EQ(0, p.enable);
  EXPECT_EQ(64, p.recv_byte_num);
  EXPECT_EQ(64, p.send_byte_num);
  EXPECT_DOUBLE_EQ(0.004, p.swap_period);
  EXPECT_STREQ("varnos-pn", p.dev_name);
  EXPECT_EQ(115200, p.baud);
  EXPECT_EQ(0, p.work_mode);
}

TEST_F(ParamsTest, ProfinetWithoutItsWorkModeFailsNamingIt) {
  // WOKR is the spelling the table uses, and the name is looked up and logged as stored, so it has
  // to be written the same way here.
  Remove(kPnTable, "PROFINET_IO_WOKR_MODE");
  ProfinetParaManager m;
  EXPECT_FALSE(m.Init());
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "PROFINET_IO_WOKR_MODE"));
  EXPECT_FALSE(m.UpdateParams(ProfinetIOPara()));
}

// Only work modes 0 and 1 have an I/O manager: another stored mode fails the load, named.
TEST_F(ParamsTest, ProfinetRefusesAStoredWorkModeOtherThanZeroOrOne) {
  // This is the record before any load, kept to show that a refused mode leaves nothing half
  // filled.
  const ProfinetIOPara unfilled = *ProfinetParaManager().GetProfinetIOParams();
  for (int32_t mode : {-1, 2, 3, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(mode);
    SetStored(kPnTable, "PROFINET_IO_WOKR_MODE", "[ " + std::to_string(mode) + " ]");
    Forget(3);
    m_log.Clear();
    ProfinetParaManager m;
    EXPECT_FALSE(m.Init());
    EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "profinet_io_params_t variable PROFINET_IO_WOKR_MODE: holds " +
                                                     std::to_string(mode) + ", 0 to 1 expected"));
    EXPECT_EQ(0, std::memcmp(&unfilled, m.GetProfinetIOParams().get(), sizeof(unfilled)));
    // After a failed load even a default-built record is refused, so nothing can be saved over the
    // bad row through this manager.
    EXPECT_FALSE(m.UpdateParams(ProfinetIOPara()));
  }
  // A good mode loads again with a new manager, so an earlier refusal has no lasting effect.
  for (int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    SetStored(kPnTable, "PROFINET_IO_WOKR_MODE", "[ " + std::to_string(mode) + " ]");
    Forget(3);
    ProfinetParaManager m;
    ASSERT_TRUE(m.Init());
    EXPECT_EQ(mode, m.GetProfinetIOParams()->work_mode);
  }
}

TEST_F(ParamsTest, ProfinetCutsALongDeviceName) {
  const std::string name(100, 'n');
  SetStored(kPnTable, "PROFINET_IO_DEV_NAME", "[ \"" + name + "\" ]");
  ProfinetParaManager m;
  ASSERT_TRUE(m.Init());
  // Of the 100 characters the first 79 stay. The compare reads dev_name as C text, so it also
  // depends on a terminating zero after them.
  EXPECT_EQ(name.substr(0, 79), m.GetProfinetIOParams()->dev_name);
}

TEST_F(ParamsTest, ProfinetRefusesWorkModeTwoAndStoresTheRestOtherwise) {
  ProfinetParaManager m;
  ASSERT_TRUE(m.Init());
  const ProfinetIOPara before = *m.GetProfinetIOParams();
  // The rows are kept beside the record because a refusal must leave both alone; a write made
  // before the mode was checked would show up only here.
  const auto rows = Rows(kPnTable);
  ProfinetIOPara p = before;
  p.work_mode = 2;
  // The enable flag is a good change next to a bad mode, which shows that the record is refused as
  // a whole and not field by field.
  p.enable = 1;
  EXPECT_FALSE(m.UpdateParams(p));
  EXPECT_EQ(0, std::memcmp(&before, m.GetProfinetIOParams().get(), sizeof(before)));
  EXPECT_EQ(rows, Rows(kPnTable));

  // The enable flag set above is still 1 in p, so this accepted save is the one that stores it.
  p.work_mode = 1;
  p.recv_byte_num = 128;
  p.send_byte_num = 32;
  p.baud = 9600;
  // The period and the name are asked for although UpdateParams does not take them. It still
  // returns true, and the reload below finds the old values.
  p.swap_period = 0.5;
  std::strcpy(p.dev_name, "renamed");
  ASSERT_TRUE(m.UpdateParams(p));
  Forget(3);
  ProfinetParaManager reloaded;
  ASSERT_TRUE(reloaded.Init());
  const ProfinetIOPara& r = *reloaded.GetProfinetIOParams();
  // The manager that saved must itself hold the old period and name; had it copied p whole, its
  // record would differ from the reloaded one.
  EXPECT_EQ(0, std::memcmp(m.GetProfinetIOParams().get(), &r, sizeof(r)));
  EXPECT_EQ(1, r.enable);
  EXPECT_EQ(1, r.work_mode);
  EXPECT_EQ(128, r.recv_byte_num);
  EXPECT_EQ(32, r.send_byte_num);
  EXPECT_EQ(9600, r.baud);
  EXPECT_DOUBLE_EQ(0.004, r.swap_period) << "the period is not changed here";
  EXPECT_STREQ("varnos-pn", r.dev_name) << "the name is not changed here";
  EveryFailureReported([&] { return m.UpdateParams(p); });
}

TEST_F(ParamsTest, ProfinetFlushKeepsVariablesItDoesNotBind) {
  // The new row copies the columns of the baud row and changes only the number, identifier, name
  // and value, so it is well formed but belongs to no field of the record.
  Exec("insert into profinet_io_params_t select 99, 'uuid-extra', 'PROFINET_IO_EXTRA', type, mem_type, dimension, "
       "indexs, '[ 4242 ]' || char(10), read_level, write_level, effective_type, hmi_write_allowed, "
       "prog_write_allowed, matric_units, imperial_units, comment_zh, comment_en from profinet_io_params_t "
       "where name = 'PROFINET_IO_BAUD';");
  const std::string extra = Rows(kPnTable).back();
  ProfinetParaManager m;
  ASSERT_TRUE(m.Init());
  ProfinetIOPara p = *m.GetProfinetIOParams();
  p.baud = 57600;
  ASSERT_TRUE(m.UpdateParams(p));
  // The extra row must come through a save of its set unchanged and still last. Rewriting the
  // table from the bound variables alone would lose it.
  EXPECT_EQ(extra, Rows(kPnTable).back());
  // This shows that the save did write to the table, without which the check of the extra row
  // would prove nothing.
  EXPECT_EQ("[ 57600 ]\n", Stored(kPnTable, "PROFINET_IO_BAUD"));
}

TEST_F(ParamsTest, EthernetIpLoadsChangesAndReloads) {
  EthernetIpParaManager m;
  ASSERT_TRUE(m.Init());
  const EthernetIpIOPara before = *m.GetEthernetIpIOParams();
  EXPECT_EQ(0, before.enable);
  EXPECT_EQ(64, before.recv_byte_num);
  EXPECT_EQ(64, before.send_byte_num);
  EXPECT_DOUBLE_EQ(0.004, before.swap_period);
  EXPECT_STREQ("varnos-eip", before.dev_name);

  EthernetIpIOPara p = before;
  p.enable = 1;
  // A count of 0 is a valid request and must be stored as such, not taken for a value left out.
  p.recv_byte_num = 0;
  p.send_byte_num = 500;
  // As with PROFINET, the period and the name in the request are ignored without making the call
  // fail.
  p.swap_period = 9.0;
  std::strcpy(p.dev_name, "other");
  ASSERT_TRUE(m.UpdateParams(p));
  Forget(6);
  EthernetIpParaManager reloaded;
  ASSERT_TRUE(reloaded.Init());
  const EthernetIpIOPara& r = *reloaded.GetEthernetIpIOParams();
  EXPECT_EQ(0, std::memcmp(m.GetEthernetIpIOParams().get(), &r, sizeof(r)));
  EXPECT_EQ(1, r.enable);
  EXPECT_EQ(0, r.recv_byte_num);
  EXPECT_EQ(500, r.send_byte_num);
  EXPECT_DOUBLE_EQ(0.004, r.swap_period);
  EXPECT_STREQ("varnos-eip", r.dev_name);
  EveryFailureReported([&] { return m.UpdateParams(p); });
}

// The controller sizes the link images by these counts when it starts: a count outside
// 0 to 2048 bytes (what the signal registry maps of a link) is refused with nothing changed,
// and one found stored is read as 0.
TEST_F(ParamsTest, LinkByteCountsOutsideTheImageBoundAreRefused) {
  ProfinetParaManager profinet;
  EthernetIpParaManager ethernet_ip;
  ASSERT_TRUE(profinet.Init());
  ASSERT_TRUE(ethernet_ip.Init());
  const ProfinetIOPara pn = *profinet.GetProfinetIOParams();
  const EthernetIpIOPara eip = *ethernet_ip.GetEthernetIpIOParams();
  const auto pn_rows = Rows(kPnTable), eip_rows = Rows(kEipTable);
  // Each pair has one bad count beside a good 4, so the receive and the send limit are tested
  // apart. 2049 and -1 are the first values outside the range.
  const struct {
    int32_t recv, send;
  } refused[] = {{2049, 4}, {4, 2049}, {-1, 4}, {4, -1}, {std::numeric_limits<int32_t>::max(), 4}};
  // The record `held` with the counts asked for is refused, and the held one stays.
  auto refuses = [](auto& manager, const auto& held, int32_t recv, int32_t send) {
    auto asked = held;
    asked.recv_byte_num = recv;
    asked.send_byte_num = send;
    // The held records have enable at 0, so a refusal that still took over the other fields would
    // be seen in the compare.
    asked.enable = 1;
    return !manager.UpdateParams(asked);
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(testing::Message() << c.recv << " in, " << c.send << " out");
    EXPECT_TRUE(refuses(profinet, pn, c.recv, c.send));
    EXPECT_EQ(0, std::memcmp(&pn, profinet.GetProfinetIOParams().get(), sizeof(pn)));
    EXPECT_TRUE(refuses(ethernet_ip, eip, c.recv, c.send));
    EXPECT_EQ(0, std::memcmp(&eip, ethernet_ip.GetEthernetIpIOParams().get(), sizeof(eip)));
  }
  EXPECT_EQ(pn_rows, Rows(kPnTable));
  EXPECT_EQ(eip_rows, Rows(kEipTable));
  ProfinetIOPara largest = pn;
  // The limit itself is allowed: 2048 in both directions is accepted, one byte more is not.
  largest.recv_byte_num = largest.send_byte_num = 2048;
  EXPECT_TRUE(profinet.UpdateParams(largest));

  // A stored count is written past UpdateParams and its check. Unlike a board count it is not
  // moved to the nearest limit: 2147483647 loads as 0, not 2048, and the load still succeeds with
  // the send count kept.
  Exec("update ethernet_ip_io_params_t set value = '[ 2147483647 ]' || char(10) "
       "where name = 'ETHERNET_IP_IO_RECV_BYTE_NUM';");
  Forget(6);
  EthernetIpParaManager reloaded;
  ASSERT_TRUE(reloaded.Init());
  EXPECT_EQ(0, reloaded.GetEthernetIpIOParams()->recv_byte_num);
  EXPECT_EQ(eip.send_byte_num, reloaded.GetEthernetIpIOParams()->send_byte_num);
}

TEST_F(ParamsTest, EthernetIpWithAMistypedVariableFailsNamingIt) {
  // The value is changed together with the type, so what is left to refuse is a variable of
  // another type than the swap period needs.
  Exec("update ethernet_ip_io_params_t set type = 1, value = '[ 3 ]' where name = 'ETHERNET_IP_IO_SWAP_PERIOD';");
  EthernetIpParaManager m;
  EXPECT_FALSE(m.Init());
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "ETHERNET_IP_IO_SWAP_PERIOD"));
}

}  // namespace
}  // namespace s4
