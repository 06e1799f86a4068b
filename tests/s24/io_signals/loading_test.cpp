// Loading the configured signals: the validity rules with their texts, output-port
// clashes, the variables made for the signals, and the failure alarm.

#include <functional>

#include <gtest/gtest.h>

#include "compiler/system_symbol_manager.h"
#include "support/io_monitor_fixture.h"

namespace {

using varnos::test::IoMonitorTest;

// Loads tables of configured signals and checks which become live, which are refused, and what is
// logged and alarmed. Load() swaps the rows held in the static SignalContentManager, runs the
// monitor's loader and returns the live names; the variables made are then looked up in the
// SystemSymbolManager singleton. Each test calls Configure() before its first Load(), and each
// Load() replaces the outcome of the one before. Settings such as the enable flags and the safety
// PLC type are set ahead of the load they are meant for.
struct Row {
  int id;
  const char* name;
  int type, board, start, end;
};

class SignalLoading : public IoMonitorTest {
 protected:
  // Replaces the configured signals by `rows` and loads them; the names that are live.
  std::vector<std::string> Load(const std::vector<Row>& rows) {
    {
      // The lock covers the clear alone and is released at the end of this block, before rows are
      // added.
      std::lock_guard<std::mutex> lock(SignalContentManager::MapMutex());
      SignalContentManager::gSignalContents.clear();
    }
    for (const Row& r : rows) AddSignal(r.id, r.name, r.type, r.board, r.start, r.end);
    // Log lines and alarms left from earlier steps are dropped here, so what the caller reads
    // afterwards belongs to this load.
    m_log.Clear();
    TakeAlarms();
    // Refused rows do not make the load fail: it returns true in the refusing cases too, and the
    // refusals show in the log and the alarm.
    EXPECT_TRUE(Monitor().LoadDefinedSignals());
    std::vector<std::string> live;
    RTT::Attribute<IOSignalMonitor::SignalNameMap> names = Monitor().getAttribute("SignalNameMap");
    // The names come out in name order, not in row or id order, so the expected lists are sorted:
    // rows g and e give {"e", "g"}.
    for (const auto& entry : names.get()) live.push_back(entry.first);
    return live;
  }
};

TEST_F(SignalLoading, EachRuleRefusesWithItsTextAndTheFailuresAreReportedTogether) {
  ASSERT_TRUE(Configure());
  m_peers.hardware.mini_boards = {0, 2, 10};
  // One load and its expected outcome. A null `settings` keeps the defaults that the loop sets,
  // and `errors` lists only the lines that must appear; others may stand between them.
  struct Case {
    const char* what;
    std::function<void()> settings;
    std::vector<Row> rows;
    std::vector<std::string> live;
    std::vector<std::string> errors;  // logged at error level, in this order
    std::string alarm;                // "38101" argument; empty: no alarm
  };
  auto modbus_on = [this] { SetModbus(true, true); };
  // Rows are handled by ascending id, not in the order given, so in the first case a (id 1) keeps
  // port 3 although b is listed first. A refused output must not keep its ports: h can use 0..30
  // after g was refused, and y gets port 5 after the second x. In the mini board case a digital
  // port belongs to board port / 16: 10..37 runs over boards 0 to 2 and fails on board 1, 17 is on
  // board 1, 60 on board 3, while 32..40 stays on the fitted board 2.
  const std::vector<Case> cases = {
      {"two outputs on one port: the later id is refused", nullptr,
       {{2, "b", 1, 1, 3, 3}, {1, "a", 1, 1, 3, 3}}, {"a"},
       {"Output signal[b] mapped port clash", "IO[b] mapped invalid addr"}, "[b]"},
      {"a group output's ports clash with a later output", nullptr,
       {{1, "g", 3, 1, 0, 7}, {2, "d", 1, 1, 7, 7}, {3, "e", 1, 1, 8, 8}}, {"e", "g"},
       {"Output signal[d] mapped port clash"}, "[d]"},
      {"a group of 32 ports", nullptr, {{1, "g", 3, 1, 0, 31}, {2, "h", 3, 1, 0, 30}}, {"h"},
       {"GIO[g] mapped port nums out of limit"}, "[g]"},
      {"a digital signal over two ports", nullptr, {{1, "x", 0, 1, 3, 4}}, {},
       {"DIO[x] not mapped same start and end port"}, "[x]"},
      {"a negative port", nullptr, {{1, "n", 1, 1, -1, -1}, {2, "m", 0, 1, -3, 2}}, {},
       {"Detected incorrect Signal[n] configuration, IO port addr over-limit",
        "Detected incorrect Signal[m] configuration, IO port addr over-limit"}, "[n,m]"},
      {"Profinet off: refused before the capacity check", [this] { Profinet().enable = 0; },
       {{1, "p", 0, -1, 999, 999}}, {}, {"Detected incorrect signal[p] configuration, Profinet IO not enable"}, "[p]"},
      {"EtherNet/IP, analog and Modbus off", [this] { EthernetIp().enable = 0; Aio().enable = 0; },
       {{1, "e", 0, -2, 0, 0}, {2, "a", 4, -7, 0, 0}, {3, "c", 0, -3, 0, 0}}, {},
       {"Detected incorrect signal[e] configuration, EthernetIp IO not enable",
        "Detected incorrect signal[a] configuration, AnalogIO not enable",
        "Detected incorrect signal[c] configuration, MODBUS IO not enable"}, "[e,a,c]"},
      {"board numbers", nullptr,
       {{1, "b3", 0, 3, 0, 0}, {2, "b0", 3, 0, 0, 0}, {3, "bm", 2, -11, 0, 0}, {4, "o3", 3, 3, 0, 0}}, {"o3"},
       {"Detected incorrect IO signal[b3], IO board number invalid",
        "Detected incorrect IO signal[b0], IO board number invalid",
        "Detected incorrect IO signal[bm], IO board number invalid"}, "[b3,b0,bm]"},
      {"kind 6", nullptr, {{1, "k", 6, 1, 0, 0}}, {},
       {"Detected incorrect Signal[k] configuration, Wrong signal type"}, "[k]"},
      {"eight holding registers: bits 0..127", modbus_on,
       {{1, "r1", 3, -5, 120, 127}, {2, "r2", 3, -5, 128, 128}, {3, "r3", 2, -6, 127, 127}}, {"r1", "r3"},
       {"Detected incorrect Signal[r2] configuration, IO port addr over-limit"}, "[r2]"},
      {"EtherCAT capacity: 2 boards of 16 plus the control box", nullptr,
       {{1, "in95", 0, 1, 95, 95}, {2, "in96", 0, 1, 96, 96}}, {"in95"},
       {"Detected incorrect Signal[in96] configuration, IO port addr over-limit"}, "[in96]"},
      {"analog channels: 8 on board plus 4 inputs and 2 outputs", nullptr,
       {{1, "ai3", 4, -7, 3, 3}, {2, "ai4", 4, -7, 4, 4}, {3, "ao1", 5, -8, 1, 1}, {4, "ao2", 5, -8, 2, 2}},
       {"ai3", "ao1"},
       {"Detected incorrect Signal[ai4] configuration, IO port addr over-limit",
        "Detected incorrect Signal[ao2] configuration, IO port addr over-limit"}, "[ai4,ao2]"},
      {"two signals of one name", nullptr, {{1, "d", 0, 1, 0, 0}, {2, "d", 4, -10, 0, 0}}, {"d"},
       {"Duplicate analog signal[d] name", "Init system IO var[d] failed"}, "[d]"},
      {"an output refused after its claim gives its port back", nullptr,
       {{1, "x", 0, 1, 5, 5}, {2, "x", 1, 1, 5, 5}, {3, "y", 1, 1, 5, 5}}, {"x", "y"},
       {"Duplicate signal[x] name"}, "[x]"},
      {"mini boards 0, 2 and 10 fitted", nullptr,
       {{1, "g", 2, -9, 10, 37}, {2, "g2", 2, -9, 32, 40}, {3, "ai", 4, -10, 5, 5}, {4, "ai0", 4, -10, 3, 3},
        {5, "do", 1, -9, 17, 17}, {6, "gx", 3, -9, 60, 63}},
       {"ai0", "g2"},
       {" mid_board_num = 1", " check IO signal in Mini Board failed !", " signal_board_num = 11",
        " signal_board_num = 1", " signal_board_num = 3"}, "[g,ai,do,gx]"},
      {"nothing refused: no alarm", nullptr, {{1, "ok", 0, 1, 0, 0}, {2, "ok2", 1, 2, 0, 0}}, {"ok", "ok2"}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetModbus(false, false);
    // Switched back on each round, because a case may have turned them off. The case's own
    // settings have to come after this.
    Profinet().enable = EthernetIp().enable = Aio().enable = 1;
    if (c.settings) c.settings();
    EXPECT_EQ(c.live, Load(c.rows));
    // The position is kept from one expected error to the next, which is what checks the order. A
    // matched line is used up, so a text listed twice would need two lines. Once an error is
    // missing, the search has reached the end and the errors after it are reported too.
    std::size_t from = 0;
    const auto lines = m_log.Lines();
    for (const std::string& error : c.errors) {
      bool found = false;
      for (; from < lines.size() && !found; ++from)
        found = lines[from].first == google::GLOG_ERROR && lines[from].second == error;
      EXPECT_TRUE(found) << "missing or out of order: " << error;
    }
    const std::vector<AlarmRecord> alarms = TakeAlarms();
    if (c.alarm.empty()) {
      EXPECT_TRUE(alarms.empty()) << Joined(alarms);
      EXPECT_EQ(0, m_log.Count(google::GLOG_ERROR, "configure failed signal:"));
    } else {
      // One alarm carries the names of the whole load, such as [e,a,c], instead of one alarm per
      // signal.
      EXPECT_EQ("38101/1/1/" + c.alarm, Joined(alarms));
      EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "configure failed signal:" + c.alarm));
    }
  }
}

TEST_F(SignalLoading, VariablesGetTheirKindMaximumAndBinding) {
  ASSERT_TRUE(Configure());
  Load({{1, "di", 0, 1, 0, 0}, {2, "do", 1, 1, 1, 1}, {3, "g8", 2, 1, 8, 15}, {4, "g31", 3, 2, 0, 30},
        {5, "ai", 4, -7, 0, 0}, {6, "ao", 5, -8, 0, 0}});
  // The maximum is 2^ports - 1: g8 has 8 ports and gives 255; g31 has 31 and gives 2147483647, the
  // largest 32-bit int, which is why a group of 32 is refused. A max of 0 marks the analog kinds,
  // for which the digital checks are skipped.
  struct Case { const char* name; int type; int max; };
  for (const Case& c : {Case{"di", kTypeDI, 1}, Case{"do", kTypeDO, 1}, Case{"g8", kTypeGI, 255},
                        Case{"g31", kTypeGO, 2147483647}, Case{"ai", kTypeAI, 0}, Case{"ao", kTypeAO, 0}}) {
    SCOPED_TRACE(c.name);
    IOSignalMonitor::VariablePtr v = SystemSymbolManager::Instance()->GetSignalSymbol(c.name);
    ASSERT_TRUE(v);
    EXPECT_EQ(c.type, v->GetType());
    if (c.max) {
      EXPECT_EQ(c.max, *Digital(c.name).m_maxValue);
      EXPECT_TRUE(Digital(c.name).m_bound);
      EXPECT_FALSE(Digital(c.name).m_systemInput);
    }
  }
  EXPECT_TRUE(AnalogIn("ai").m_bound);
  EXPECT_TRUE(AnalogOut("ao").m_bound);
  // Must stop the test when null, since the next line dereferences it.
  ASSERT_TRUE(AnalogOut("ao").m_followEnabled);
  EXPECT_FALSE(*AnalogOut("ao").m_followEnabled);
  // A second load starts from nothing: removed rows disappear with their variables.
  Load({{2, "do", 1, 1, 1, 1}});
  EXPECT_FALSE(SystemSymbolManager::Instance()->GetSignalSymbol("di"));
  EXPECT_EQ(1u, Monitor().GetIOSignalCount(IO_TYPE_ALL));
}

// Board addresses map onto the bus by the safety PLC type; the mapped start is what the
// bus handlers use.
TEST_F(SignalLoading, EtherCatAddressesMapByTheSafetyPlcType) {
  ASSERT_TRUE(Configure());
  struct Case { int plc_type, board, address, port; };
  // With type 0, board 2 starts at 16, so address 3 is port 19. With types 1 and 2 it starts at
  // 64, so the same address is port 67. Type 2 also moves address 20 of board 1 up by 48, to port
  // 68.
  const Case cases[] = {{0, 1, 3, 3}, {0, 2, 3, 19}, {1, 1, 3, 3}, {1, 2, 3, 67}, {2, 1, 20, 68}, {2, 2, 3, 67}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.plc_type) + "/" + std::to_string(c.board));
    Io().safe_plc_type = c.plc_type;
    ASSERT_EQ(std::vector<std::string>{"x"}, Load({{1, "x", 0, c.board, c.address, c.address}}));
    // Ports 3 and 67 occur in more than one case, so a bit left set from an earlier round could
    // make a wrong mapping pass.
    for (int bit = 0; bit < 128; ++bit) m_peers.digital.SetInput(bit, false);
    m_peers.digital.SetInput(c.port, true);
    // The handlers are called directly; the component is not started in this test.
    Monitor().DisposeSignals();
    EXPECT_EQ(1, Value("x"));
  }
}

}  // namespace
