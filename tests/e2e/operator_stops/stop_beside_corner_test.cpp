// A program stop from a system input while program execution works through a sharp zoned
// chain, whose corners the judge tries, with every stop held mid-way for 400 ms on top (the
// test seam): the stop waits until program execution has ended its step, and that for the
// corner under trial. The I/O signal monitor's cycle takes the stop and hands it on, so its
// longest step stays far below the time the stop takes, as the cycle watch counts it (its
// counts are logged when the controller stops), and the program stops. On the simulated bus
// (the input on the cell's board) and in simulation (a coil of the Modbus slave).
#include <cstdlib>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stops_cell.h"
#include "support/foreign_load.h"
#include "support/wait.h"
#include "support/zone_programs.h"

namespace {

using varnos::test::WaitUntil;
using namespace varnos::test::stops;

constexpr int kHeldMs = 400;  // every stop, mid-way
// Far below the stop's own time: some periods of a cycle that another program's load
// delays now and then.
constexpr double kLongestStepMs = kHeldMs / 4.0;

struct CellCase {
  Cell cell;
  const char* name;
};
void PrintTo(const CellCase& c, std::ostream* out) { *out << c.name; }

class StopBesideCornerTest : public StopsCellTest, public ::testing::WithParamInterface<CellCase> {
 protected:
  StopBesideCornerTest() : StopsCellTest(GetParam().cell) {}
  void SetUp() override {
    ::setenv("VARNOS_TEST_HOLD_MID_WAY", ("stop:" + std::to_string(kHeldMs)).c_str(), 1);
    StopsCellTest::SetUp();
  }
  void TearDown() override {
    StopsCellTest::TearDown();
    ::unsetenv("VARNOS_TEST_HOLD_MID_WAY");
  }
};

TEST_P(StopBesideCornerTest, TheIoCycleTakesTheStopWithoutWaitingForIt) {
  const std::string project = varnos::test::WriteZoneProject("corners", {varnos::test::SharpChain(400)}, 0.0, 0.0);
  ASSERT_TRUE(StartInAutomatic(false)) << m_process->Log();
  ASSERT_EQ(m_pendant.Ask(25, 0, project), kAck);
  ASSERT_TRUE(Ready(true, {})) << m_process->Log();
  ASSERT_TRUE(Pulse(kStartInput));
  ASSERT_TRUE(WaitUntil([&] { return m_pendant.SystemState(1) == kProgramRunning; }, 20.0)) << m_process->Log();
  // Well into the chain: its corners keep the judge busy.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(m_pendant.SystemState(1), kProgramRunning) << m_process->Log();
  const varnos::test::ForeignRealTimeLoad foreign({0});
  const int stops = m_process->LogCount(StopTaken(kStopInput));
  ASSERT_TRUE(Pulse(kStopInput));
  ASSERT_TRUE(WaitUntil([&] { return m_pendant.SystemState(1) != kProgramRunning; }, 20.0)) << m_process->Log();
  const double foreign_ms = foreign.Seconds() * 1e3;
  EXPECT_EQ(m_process->LogCount(StopTaken(kStopInput)), stops + 1);
  EXPECT_GE(m_process->LogCount("Test seam: stop held mid-way"), 1) << "the stop waited";
  EXPECT_EQ(m_process->LogCount("Real-time activity 'IO Signal Monitor' got no step"), 0) << m_process->Log();

  m_pendant.Close();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  const std::string log = m_process->Log();
  std::smatch counts;
  ASSERT_TRUE(std::regex_search(
      log, counts, std::regex("IO Signal Monitor: period [0-9.]+ ms, [0-9]+ steps, [0-9]+ overruns, at most ([0-9.]+) ms late")))
      << log;
  const double longest_ms = std::stod(counts[1]);
  RecordProperty("io_cycle_longest_ms", std::to_string(longest_ms));
  // Late beyond that only where other programs' real-time threads took its CPU that long.
  EXPECT_TRUE(longest_ms < kLongestStepMs || foreign_ms >= longest_ms)
      << counts[0] << "; other programs' real-time load on CPU 0 meanwhile: " << foreign_ms << " ms";
}

INSTANTIATE_TEST_SUITE_P(Cells, StopBesideCornerTest,
                         ::testing::Values(CellCase{Cell::kBoard, "BoardOnTheBus"},
                                           CellCase{Cell::kModbusCoils, "ModbusCoilsInSimulation"}),
                         [](const ::testing::TestParamInfo<CellCase>& p) { return p.param.name; });

}  // namespace
