// A circuit of the control box open while the robot is in its fault state, on a controller
// without a safety PLC (the default): the digital I/O manager watches the emergency-stop
// circuit on input 1 and the stop circuits on inputs 4 and 5 of the cell's digital board.
// The controller program runs its real hardware component on the simulated bus; a circuit
// opens, then a drive leaves the bus ("38016") and the robot goes to its fault state with
// the circuit still open. The opening was acted on once: one program stop, and for the
// emergency stop one "13013", which the pendant received; in the fault state nothing more
// is done for it and no state is written against the fault state. And the fault state
// first, the circuits opening in it: each opening is acted on once.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/bus_cell.h"
#include "support/pendant_client.h"
#include "support/wait.h"

namespace {

using varnos::test::PendantFrame;
using varnos::test::WaitUntil;
using varnos::test::bus_cell::kBoard;

constexpr uint16_t kAck = 29;
constexpr int kMotorsOff = 1, kGuardStop = 3, kEStop = 4, kFault = 5;
constexpr uint16_t kSystemStateNotification = 8, kAlarmText = 2;
// Board inputs of the circuits: emergency stop 1, stop circuits 4 and 5.
constexpr uint16_t kCircuitsClosed = (1u << 1) | (1u << 4) | (1u << 5);
const char kProgramStop[] = "Task manager, Program Stop";
// The inputs of the emergency-stop circuit and stop circuit 4, read as signals 301 and 304.
constexpr unsigned kWatched[] = {1, 4};
constexpr int32_t kFirstWatch = 300;

struct CircuitCase {
  const char* name;
  unsigned input;    // the board input that opens
  int stopped_state;  // the robot state the opening gives before the fault
  int estop_alarms;   // "13013" raised for it
};

void PrintTo(const CircuitCase& c, std::ostream* out) { *out << c.name; }

const CircuitCase kCircuits[] = {
    {"EmergencyStop", 1, kEStop, 1},
    {"StopCircuit4", 4, kGuardStop, 0},
    {"StopCircuit5", 5, kGuardStop, 0},
};

class OpenCircuitTest : public varnos::test::BusCellTest {
 protected:
  // Signals on the circuits' inputs, so that the test sees what the controller reads.
  void SetUp() override {
    BusCellTest::SetUp();
    for (unsigned input : kWatched) {
      Exec("insert into signal_content_t (id, name, signalType, physicalBoard, startMappingAddr, endMappingAddr) "
           "values (" + std::to_string(kFirstWatch + input) + ", 'di_circuit_" + std::to_string(input) + "', 0, 1, " +
           std::to_string(input) + ", " + std::to_string(input) + ");");
    }
  }
  // Whether the controller reads the watched circuits' inputs as `closed` gives them.
  bool Reads(uint16_t closed) {
    PendantFrame reply;
    if (!m_pendant.Request(121, 0) || !m_pendant.Reply(reply, 20000) || reply.id != 121) return false;
    int matching = 0;
    for (std::size_t at = 0; at + 8 <= reply.data.size(); at += 8) {
      int32_t record[2];
      std::memcpy(record, reply.data.data() + at, sizeof record);
      for (unsigned input : kWatched) {
        if (record[0] == kFirstWatch + static_cast<int32_t>(input)) {
          matching += record[1] == static_cast<int32_t>((closed >> input) & 1u);
        }
      }
    }
    return matching == 2;
  }
  // Started on the bus with the circuits closed, the pendant taking the alarms; false
  // when the robot does not come to motors off.
  bool StartClosed() {
    if (!StartOnTheBus(varnos::test::bus_cell::kCellClosed, kCircuitsClosed) || !m_pendant.Connect(m_hmi_port)) {
      return false;
    }
    PendantFrame reply;
    return m_pendant.Request(156) && m_pendant.Reply(reply, 20000) && reply.id == kAck &&  // alarms to the pendant
           WaitUntil([&] { return RobotState() == kMotorsOff; }, 30.0);
  }
  bool LeaveTheBus() {
    return Window().SetMissing(varnos::test::bus_cell::kFirstDrive, true) &&
           WaitUntil([&] { return RobotState() == kFault; }, 30.0);
  }

  int RobotState() {
    PendantFrame reply;
    int32_t value = -1;
    if (m_pendant.Request(7, 0) && m_pendant.Reply(reply, 20000) && reply.id == 7 && reply.data.size() == 4) {
      std::memcpy(&value, reply.data.data(), sizeof value);
    }
    return value;
  }
  bool SetCircuits(uint16_t closed) const { return Window().SetInput(kBoard, 1, 0, 16, closed); }
  // The "13013" alarms the pendant received so far. Notifications are kept aside by the
  // replies read meanwhile; the rest is taken for at most a second (a controller that
  // notifies every cycle never pauses).
  int EStopAlarmsSeen() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    PendantFrame f;
    while (std::chrono::steady_clock::now() < end && m_pendant.Receive(f, 100)) {
      if (f.kind == 1) m_pendant.notifications.push_back(f);
    }
    int n = 0;
    for (const PendantFrame& f : m_pendant.notifications) {
      if (f.id == kSystemStateNotification && f.arg == kAlarmText && f.data.find("$13013$") != std::string::npos) ++n;
    }
    return n;
  }
};

class OpenCircuitInFaultTest : public OpenCircuitTest, public ::testing::WithParamInterface<CircuitCase> {};

TEST_P(OpenCircuitInFaultTest, TheOpeningIsActedOnOnceAndTheFaultStateHolds) {
  const CircuitCase& c = GetParam();
  ASSERT_TRUE(StartClosed()) << m_process->Log();
  const int stops_before = m_process->LogCount(kProgramStop), alarms_before = EStopAlarmsSeen();
  EXPECT_EQ(stops_before, 0);
  EXPECT_EQ(alarms_before, 0);

  ASSERT_TRUE(SetCircuits(static_cast<uint16_t>(kCircuitsClosed & ~(1u << c.input))));
  ASSERT_TRUE(WaitUntil([&] { return RobotState() == c.stopped_state; }, 30.0)) << m_process->Log();
  ASSERT_TRUE(LeaveTheBus()) << m_process->Log();

  // What the opening does, however late the controller's threads get to it.
  EXPECT_TRUE(WaitUntil([&] { return m_process->LogCount(kProgramStop) - stops_before >= 1; }, 30.0))
      << m_process->Log();
  EXPECT_TRUE(WaitUntil([&] { return EStopAlarmsSeen() - alarms_before >= c.estop_alarms; }, 30.0));
  // The digital I/O manager runs every control period: what it did for the opening in
  // the fault state it would have done hundreds of times a second later.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(m_process->LogCount(kProgramStop) - stops_before, 1) << "the programs stopped once for the opening";
  EXPECT_EQ(RobotState(), kFault);
  EXPECT_EQ(m_process->LogCount("refused: the fault state ends only with a restart"), 0)
      << "a state written against the fault state";
  EXPECT_EQ(EStopAlarmsSeen() - alarms_before, c.estop_alarms) << "the pendant sees each emergency stop once";
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

// The fault state first (a drive left the bus), then the circuits open: the boards still
// on the bus are read there too, and each opening is acted on once: the emergency stop,
// closed and opened again, and then stop circuit 4, one program stop each, a "13013" to the
// pendant for each emergency stop, and the fault state holds.
TEST_F(OpenCircuitTest, InTheFaultStateEachOpeningIsActedOnOnce) {
  ASSERT_TRUE(StartClosed()) << m_process->Log();
  ASSERT_TRUE(LeaveTheBus()) << m_process->Log();
  const int stops_before = m_process->LogCount(kProgramStop), alarms_before = EStopAlarmsSeen();
  struct Opening {
    uint16_t closed;
    int stops, estop_alarms;  // since the fault state began
  };
  const Opening openings[] = {
      {static_cast<uint16_t>(kCircuitsClosed & ~(1u << 1)), 1, 1},
      {kCircuitsClosed, 1, 1},
      {static_cast<uint16_t>(kCircuitsClosed & ~(1u << 1)), 2, 2},
      {kCircuitsClosed, 2, 2},
      {static_cast<uint16_t>(kCircuitsClosed & ~(1u << 4)), 3, 2},
  };
  for (const Opening& o : openings) {
    SCOPED_TRACE("board inputs " + std::to_string(o.closed));
    ASSERT_TRUE(SetCircuits(o.closed));
    EXPECT_TRUE(WaitUntil([&] { return Reads(o.closed); }, 20.0)) << "the board's inputs do not reach the controller";
    EXPECT_TRUE(WaitUntil([&] { return m_process->LogCount(kProgramStop) - stops_before >= o.stops; }, 20.0))
        << "the opening was not acted on\n"
        << m_process->Log();
    // The digital I/O manager runs every control period: what it did for an opening it
    // would have done hundreds of times by now.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(m_process->LogCount(kProgramStop) - stops_before, o.stops) << "the programs stopped once an opening";
    EXPECT_EQ(EStopAlarmsSeen() - alarms_before, o.estop_alarms) << "the pendant sees each emergency stop once";
    EXPECT_EQ(RobotState(), kFault);
  }
  EXPECT_EQ(m_process->LogCount("refused: the fault state ends only with a restart"), 0)
      << "a state written against the fault state";
}

INSTANTIATE_TEST_SUITE_P(Circuits, OpenCircuitInFaultTest, ::testing::ValuesIn(kCircuits),
                         [](const ::testing::TestParamInfo<CircuitCase>& info) { return info.param.name; });

}  // namespace
