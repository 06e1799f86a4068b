// The registry's value operations: by name, by id and in bulk, the input-name pattern
// handed to the interpreter, and the operations as peers bind them.

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <rtt/OperationCaller.hpp>

#include "support/held_log.h"
#include "support/io_monitor_fixture.h"

namespace {

using varnos::test::IoMonitorTest;

// Fixture with seven signals, at least one of each kind. The ids are added out of order on
// purpose, so a bulk read that merely kept insertion order would show up. The ranges matter to the
// tests: "go3" spans ports 4 to 6, three bits, so it holds 0 to 7.
class SignalRegistry : public IoMonitorTest {
 protected:
  void SetUp() override {
    IoMonitorTest::SetUp();
    AddSignal(7, "di_b", IO_TYPE_DI, 1, 1, 1);
    AddSignal(3, "di_a", IO_TYPE_DI, 1, 0, 0);
    AddSignal(5, "do", IO_TYPE_DO, 1, 0, 0);
    AddSignal(9, "go3", IO_TYPE_GO, 1, 4, 6);
    AddSignal(2, "gi", IO_TYPE_GI, 1, 8, 11);
    AddSignal(4, "ai", IO_TYPE_AI, -7, 0, 0);
    AddSignal(6, "ao", IO_TYPE_AO, -8, 1, 1);
    Start();
  }
  // The operation takes its name by non-const reference, which a literal cannot bind to; the local
  // copy lets tests pass literals.
  bool SetByName(const std::string& name, int value) {
    std::string n = name;
    return Monitor().SetIOSignalValueByName(n, value);
  }
  double ForSocket(const std::string& name) {
    std::string n = name;
    return Monitor().GetIOSignalValueByNameForSocket(n);
  }
};

// A real-time step (the interrupt poller) reads a value without waiting for a load of the
// signals, which holds the registry while it checks, logs and reports each signal.
TEST_F(SignalRegistry, ATryReadDoesNotWaitForALoadOfTheSignals) {
  std::string name = "di_a";
  // -5 is a value no read here returns, so an untouched output can be told from a written one.
  int value = -5;
  ASSERT_TRUE(Monitor().TryGetIOSignalValueByName(name, value));
  EXPECT_EQ(value, Monitor().GetIOSignalValueByName(name));
  // Added after Start(), so it is the load below that meets this signal and stops at its log line.
  AddSignal(8, "bad", IO_TYPE_DI, 3, 0, 0);  // board 3: refused with a line logged in the load
  varnos::test::HeldLog held("IO signal[bad], IO board number invalid", std::chrono::seconds(3));
  std::thread load([&] { Monitor().LoadDefinedSignals(); });
  // The try-read below proves something only once the load is inside its held log call; without
  // this wait it could run before the load had taken the registry.
  ASSERT_TRUE(held.WaitFor("IO signal[bad]", std::chrono::seconds(2)));
  value = -5;
  EXPECT_FALSE(Monitor().TryGetIOSignalValueByName(name, value)) << "the load holds the registry";
  EXPECT_EQ(value, -5) << "left as it was";
  // Release comes before the join: the load cannot finish while its log line is held.
  held.Release();
  load.join();
  ASSERT_TRUE(Monitor().TryGetIOSignalValueByName(name, value));
  EXPECT_EQ(value, Monitor().GetIOSignalValueByName(name));
}

TEST_F(SignalRegistry, ValuesByNameAndIdKeepTheirLimits) {
  std::vector<double> channels(12, 0.0);
  // Integer reads are in thousandths: 1.2345 reads as 1234, the remaining half lost, and the
  // socket form divides that back to 1.234 rather than returning the raw 1.2345.
  channels[8] = 1.2345;  // the first channel of the analog input board
  m_peers.hardware.ai_out.write(channels);
  m_peers.digital.SetInput(1, true);
  Cycle();
  EXPECT_EQ(1234, Value("ai"));
  EXPECT_DOUBLE_EQ(1.234, ForSocket("ai"));
  // An unknown name reads as -1 in both forms, while a write to it returns false.
  EXPECT_EQ(-1, Value("nothing"));
  EXPECT_EQ(-1.0, ForSocket("nothing"));
  EXPECT_FALSE(SetByName("nothing", 1));

  ASSERT_TRUE(SetByName("do", 1));
  // A single output takes 0 or 1. Both refused writes must leave the earlier 1 in place, which the
  // read after them checks.
  EXPECT_FALSE(SetByName("do", 2));
  EXPECT_FALSE(SetByName("do", -1));
  EXPECT_EQ(1, Value("do"));
  EXPECT_TRUE(SetByName("go3", 7));
  EXPECT_FALSE(SetByName("go3", 8));
  EXPECT_EQ(7, Value("go3"));
  EXPECT_EQ(7.0, ForSocket("go3"));
  // Analog writes use the same thousandths: 2500 becomes 2.5 on the output.
  ASSERT_TRUE(SetByName("ao", 2500));
  EXPECT_DOUBLE_EQ(2.5, *AnalogOut("ao").m_value);

  EXPECT_EQ(1, Monitor().GetDISignalValueById(7));
  EXPECT_EQ(0, Monitor().GetDISignalValueById(3));
  // Id 5 exists, but as an output; the lookup covers inputs only and answers as it does for an id
  // nobody has.
  EXPECT_EQ(-1, Monitor().GetDISignalValueById(5));  // an output's id
  EXPECT_EQ(-1, Monitor().GetDISignalValueById(99));

  const std::map<std::string, double> all = Monitor().GetAllSignalValue();
  EXPECT_EQ(7u, all.size());
  EXPECT_DOUBLE_EQ(1.234, all.at("ai"));
  EXPECT_DOUBLE_EQ(2.5, all.at("ao"));
  EXPECT_DOUBLE_EQ(1.0, all.at("di_b"));
  EXPECT_DOUBLE_EQ(7.0, all.at("go3"));
}

TEST_F(SignalRegistry, BulkReadsListKindsInOrderAndBulkWritesCheckBeforeWriting) {
  EXPECT_EQ(7u, Monitor().GetIOSignalCount(IO_TYPE_ALL));
  EXPECT_EQ(2u, Monitor().GetIOSignalCount(IO_TYPE_DI));
  ASSERT_TRUE(SetByName("go3", 5));
  boost::shared_array<IOValuePOD> values;
  ASSERT_EQ(7u, Monitor().GetIOSignalsValue(IO_TYPE_ALL, values));
  // Signals come grouped by kind (inputs, output, input group, output group, analog input, analog
  // output), and di_a (3) precedes di_b (7) though it was added later. Index 4 is therefore id 9,
  // "go3", holding the 5 written above.
  const int ids[] = {3, 7, 5, 2, 9, 4, 6};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ids[i], values[i].id) << i;
  EXPECT_EQ(5, values[4].value);

  // 7 is no signal kind. The read returns no entries, and the error names GetIOSignalCount because
  // the kind is rejected while counting.
  EXPECT_EQ(0u, Monitor().GetIOSignalsValue(7, values));
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "Unknown IOType[7] in GetIOSignalCount"));

  // Each entry is an id and a value. Both would be valid under their own kind; the write is
  // refused because it asks for all kinds at once.
  IOValuePOD both[] = {{5, 1}, {9, 3}};
  EXPECT_FALSE(Monitor().SetIOSignalsValue(IO_TYPE_ALL, both, 2));
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "Not support set full type signal at the same time"));
  // Two entries exceed the one output loaded, so the batch fails before its first write and "do"
  // stays 0, although each entry alone would succeed.
  IOValuePOD two_entries[] = {{5, 1}, {5, 1}};
  EXPECT_FALSE(Monitor().SetIOSignalsValue(IO_TYPE_DO, two_entries, 2));  // one DO loaded
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "Not exist IO Signal(Type:1)"));
  EXPECT_EQ(0, Value("do"));

  // Entries before a failing one stay applied.
  IOValuePOD groups[] = {{9, 3}};
  EXPECT_TRUE(Monitor().SetIOSignalsValue(IO_TYPE_GO, groups, 1));
  // Two entries pass the count check, as two inputs are loaded. Id 3 is written, then id 8 is not
  // found, so the call fails with di_a already at 1.
  IOValuePOD inputs[] = {{3, 1}, {8, 1}};
  EXPECT_FALSE(Monitor().SetIOSignalsValue(IO_TYPE_DI, inputs, 2));
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "Can't find signal ID[8] with IO Signal Type[0]"));
  EXPECT_EQ(1, Value("di_a"));
  IOValuePOD too_big[] = {{9, 8}};
  EXPECT_FALSE(Monitor().SetIOSignalsValue(IO_TYPE_GO, too_big, 1));
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "Set IO signal value failed:Signal Type[3],Signal ID[9]"));
  EXPECT_EQ(3, Value("go3"));
  // With a count of zero there is nothing to write, so a null array is accepted and the call
  // succeeds.
  EXPECT_TRUE(Monitor().SetIOSignalsValue(IO_TYPE_DO, nullptr, 0));

  // A bulk write of inputs passes edges to their supervision first.
  int calls = 0;
  Digital("di_b").m_triggerLow = Digital("di_b").m_triggerHigh = 2;
  // The comma expression counts the call and then returns true.
  Digital("di_b").m_superviseCallback = [&] { return ++calls, true; };
  IOValuePOD rise[] = {{7, 1}};
  EXPECT_TRUE(Monitor().SetIOSignalsValue(IO_TYPE_DI, rise, 1));
  EXPECT_EQ(1, calls);
}

TEST_F(SignalRegistry, TheOperationsAreOfferedUnderTheirNames) {
  // Peers look operations up by name at run time, so a renamed operation or changed signature
  // still compiles and shows only as a caller that is not ready. Keep these types in step with the
  // registered ones.
  RTT::OperationCaller<int(std::string&)> get = Monitor().getOperation("GetIOSignalValueByName");
  RTT::OperationCaller<bool(std::string&, int)> set = Monitor().getOperation("SetIOSignalValueByName");
  RTT::OperationCaller<int(const int&)> by_id = Monitor().getOperation("GetDISignalValueById");
  RTT::OperationCaller<const std::vector<int>&(int)> ids = Monitor().getOperation("GetSystemIOIDSet");
  RTT::OperationCaller<std::map<std::string, double>()> all = Monitor().getOperation("GetAllSignalValue");
  RTT::OperationCaller<double(std::string&)> socket = Monitor().getOperation("GetIOSignalValueByNameForSocket");
  RTT::OperationCaller<void(int)> speed = Monitor().getOperation("setRobotSpeed");
  RTT::OperationCaller<bool(int, IOValuePOD*, unsigned int)> set_bulk = Monitor().getOperation("SetIOSignalsValue");
  RTT::OperationCaller<unsigned int(int, boost::shared_array<IOValuePOD>&)> get_bulk =
      Monitor().getOperation("GetIOSignalsValue");
  for (bool ready : {get.ready(), set.ready(), by_id.ready(), ids.ready(), all.ready(), socket.ready(), speed.ready(),
                     set_bulk.ready(), get_bulk.ready()})
    EXPECT_TRUE(ready);
  std::string name = "go3";
  EXPECT_TRUE(set(name, 6));
  EXPECT_EQ(6, get(name));
  // No system input is mapped in this fixture, so type 0 is validly empty. Type 2 is empty too,
  // and only the warning tells the two apart.
  EXPECT_TRUE(ids(0).empty());
  EXPECT_TRUE(ids(2).empty());
  EXPECT_EQ(1, m_log.Count(google::GLOG_WARNING, "Get system io set failed, Invalid System IO type[2]"));
  // The speed is given in thousandths of the robot's unit: 1500 arrives as 1.5.
  speed(1500);
  EXPECT_DOUBLE_EQ(1.5, m_peers.robot.tcp_v);
  for (const char* attribute : {"InputSignalSimuMode", "SignalNameMap", "SignalIDNameMap"})
    EXPECT_TRUE(Monitor().getAttribute(attribute)) << attribute;
  EXPECT_TRUE(Monitor().getPort("AO_port"));
}

// Starts with no signals, so each test chooses its own set before Start() builds the pattern.
class InputSignalPattern : public IoMonitorTest {};

TEST_F(InputSignalPattern, NamesWithSyntaxMatchLiterallyAndOutputsAreLeftOut) {
  AddSignal(1, "start", IO_TYPE_DI, 1, 0, 0);
  AddSignal(2, "a+b", IO_TYPE_DI, 1, 1, 1);
  AddSignal(3, "(x", IO_TYPE_GI, 1, 2, 3);
  AddSignal(4, "out", IO_TYPE_DO, 1, 0, 0);
  Start();
  EXPECT_EQ(1, m_peers.motion_task.patterns);
  const boost::regex pattern = m_peers.motion_task.pattern;
  struct Case { const char* line; bool match; };
  // Unescaped, "(x" would make the expression invalid (no pattern at all) and "a+b"
  // would match "aab".
  for (const Case& c : {Case{"WaitDI start, 1;", true}, Case{"IF a+b = 1 THEN", true}, Case{"restart := 1;", false},
                        Case{"aab = 1", false}, Case{"SetDO out, 1;", false}}) {
    SCOPED_TRACE(c.line);
    // regex_match must cover the whole line, so the pattern itself has to allow text around a
    // name. "restart := 1;" contains "start" but must not match: a name counts only when it stands
    // on its own.
    EXPECT_EQ(c.match, boost::regex_match(std::string(c.line), pattern));
  }
}

TEST_F(InputSignalPattern, WithoutInputsThePatternIsEmpty) {
  AddSignal(4, "out", IO_TYPE_DO, 1, 0, 0);
  Start();
  EXPECT_TRUE(m_peers.motion_task.pattern.empty());
  // An empty pattern could also mean that none was ever built; the log line shows the search ran
  // and found no inputs.
  EXPECT_EQ(1, m_log.Count(google::GLOG_INFO, "Not find valid input signal, empty regex pattern return."));
}

}  // namespace
