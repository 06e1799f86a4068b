// User signals on a digital I/O board of the EtherCAT bus, end to end: the controller
// program runs its real hardware component on the simulated bus of its network
// description (the default cell: four or six drives, a ReeR safety PLC at 3001 and a
// 16/16 board at 2001), and the test plays the cell's wiring through the bus window
// (inputs it sets on the board and the safety PLC, outputs it reads off the board) and
// the operator through the pendant port.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/bus_cell.h"
#include "support/command_trap.h"
#include "support/pendant_client.h"
#include "support/program_rig.h"
#include "support/task_rig.h"
#include "support/wait.h"

namespace {

using std::chrono::milliseconds;
using varnos::test::PendantClient;
using varnos::test::PendantFrame;
using varnos::test::WaitUntil;

using varnos::test::bus_cell::kBoard;
using varnos::test::bus_cell::kCellClosed;
using varnos::test::bus_cell::kKeyAuto;
// Signals of the program, as board ports (with the default SAFE_PLC_TYPE 0, board 1's
// port n is bit n of the board's first word).
constexpr unsigned kLampPort = 8, kDonePort = 9;  // outputs
constexpr unsigned kGoPort = 8, kStartPort = 9;   // inputs
constexpr unsigned kMotorsOnPort = 10, kMotorsOffPort = 11;
constexpr int32_t kStartSignal = 4;
constexpr uint16_t kDigitalInputs = 0;  // signal type of the pendant's value read
constexpr int kMotorsOff = 1, kMotorsOn = 2;
constexpr uint16_t kAck = 29;

class BoardSignalsTest : public varnos::test::BusCellTest {
 protected:
  void SetUp() override {
    BusCellTest::SetUp();
    m_trap.reset(new varnos::test::CommandTrap(m_temp_root.Root() + "/bin", {"ifconfig"}));
  }
  void TearDown() override {
    BusCellTest::TearDown();
    m_trap.reset();
  }

  void Signal(int id, const std::string& name, int kind, unsigned port) {
    Exec("insert into signal_content_t (id, name, signalType, physicalBoard, startMappingAddr, endMappingAddr) "
         "values (" + std::to_string(id) + ", '" + name + "', " + std::to_string(kind) + ", 1, " +
         std::to_string(port) + ", " + std::to_string(port) + ");");
  }

  bool SetInput(unsigned port, bool on) const { return Window().SetInput(kBoard, 1, port, 1, on ? 1 : 0); }
  // The board's output bit; -1 when the window does not answer.
  int Output(unsigned port) const {
    uint32_t value = 0;
    return Window().Output(kBoard, 1, port, 1, &value) ? static_cast<int>(value) : -1;
  }
  // The value of digital input `id` as the controller's signal cycle last read it (what
  // its system inputs see too); -1 without an answer or without that signal.
  int InputSeen(PendantClient& pendant, int32_t id) {
    std::string data;
    if (Ask(pendant, 121, kDigitalInputs, &data) != 121) return -1;
    for (std::size_t at = 0; at + 8 <= data.size(); at += 8) {
      int32_t record[2];
      std::memcpy(record, data.data() + at, sizeof record);
      if (record[0] == id) return record[1];
    }
    return -1;
  }
  // Sets a board input and waits until the controller's signal cycle has read it.
  void SetInputSeen(PendantClient& pendant, unsigned port, int32_t id, bool on) {
    ASSERT_TRUE(SetInput(port, on));
    ASSERT_TRUE(WaitUntil([&] { return InputSeen(pendant, id) == (on ? 1 : 0); }, 10.0)) << m_process->Log();
  }
  // The pendant's answer id to one request (0 when there is none); its data in `data`.
  uint16_t Ask(PendantClient& pendant, uint16_t id, uint16_t arg = 0, std::string* data = nullptr) {
    PendantFrame reply;
    if (!pendant.Request(id, arg) || !pendant.Reply(reply, 5000)) return 0;
    if (data != nullptr) *data = reply.data;
    return reply.id;
  }
  // The robot state the pendant reads (2: motors on); -1 without an answer.
  int RobotState(PendantClient& pendant) { return ReadState(pendant, 0); }
  // The control mode the pendant reads (0 manual, 1 automatic, 2 waiting for the
  // pendant's confirmation); -1 without an answer.
  int ControlMode(PendantClient& pendant) { return ReadState(pendant, 4); }
  int ReadState(PendantClient& pendant, uint16_t which) {
    std::string data;
    int32_t value = -1;
    if (Ask(pendant, 7, which, &data) == 7 && data.size() == sizeof value) std::memcpy(&value, data.data(), sizeof value);
    return value;
  }
  // Key switch to automatic, confirmed on the pendant.
  void SwitchToAutomatic(PendantClient& pendant) {
    ASSERT_TRUE(SetSafety(kCellClosed | kKeyAuto));
    EXPECT_TRUE(WaitUntil([&] { return ControlMode(pendant) == 2; }));
    ASSERT_EQ(Ask(pendant, 38, 1), kAck) << m_process->Log();
    EXPECT_EQ(ControlMode(pendant), 1);
  }

  std::unique_ptr<varnos::test::CommandTrap> m_trap;
};

// Manual mode first: the "Program start" input's event is consumed and starts nothing,
// not even once automatic mode is on. In automatic mode with the motors on the
// next pulse starts the program: its SetDO reaches the board, its WaitDI holds until the
// test sets the board's input.
TEST_F(BoardSignalsTest, ProgramStartInputAndTheProgramsSignalsOnTheBoard) {
  Store("io_params_t", "SAFE_PLC_ENABLE", "true");
  Signal(1, "do_lamp", 1, kLampPort);
  Signal(2, "do_done", 1, kDonePort);
  Signal(3, "di_go", 0, kGoPort);
  Signal(kStartSignal, "di_start", 0, kStartPort);
  // System input 4 of 13: "Program start".
  Store("system_io_params_t", "SYS_INPUT_SIG_ENABLE",
        "false, false, false, true, false, false, false, false, false, false, false, false, false");
  Store("system_io_params_t", "SYS_INPUT_SIG_MAPPED",
        "\"\", \"\", \"\", \"di_start\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\"");
  const std::string dir = varnos::test::WriteProject(
      "board_io", {"  SetDO do_lamp, 1", "  WaitDI di_go : 1", "  SetDO do_done, 1", "  runs = runs + 1"},
      {"  PERS int runs = 0"});
  ASSERT_NO_FATAL_FAILURE(varnos::test::AddStaticMotionTask(32, "board_io", dir));

  ASSERT_TRUE(StartOnTheBus(kCellClosed)) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("Configure failed System Signal"), 0) << m_process->Log();
  EXPECT_EQ(m_trap->Ran(), std::vector<std::string>{}) << "a controller under a test root checked the host's network";
  PendantClient pendant;
  ASSERT_TRUE(pendant.Connect(m_hmi_port));

  // Manual mode (key switch on manual): the start input rises and is consumed. It is
  // still held while the mode changes to automatic, the motors go on and the pointer goes
  // to main, so an event kept from manual mode would start the program then.
  ASSERT_EQ(ControlMode(pendant), 0);
  SetInputSeen(pendant, kStartPort, kStartSignal, true);
  SwitchToAutomatic(pendant);
  if (HasFatalFailure()) return;
  ASSERT_EQ(Ask(pendant, 17), kAck) << m_process->Log();
  ASSERT_TRUE(WaitUntil([&] { return RobotState(pendant) == kMotorsOn; }, 10.0)) << m_process->Log();
  ASSERT_EQ(Ask(pendant, 144), kAck) << m_process->Log();
  // A start kept from manual mode would be taken now, within some signal cycles.
  std::this_thread::sleep_for(milliseconds(500));
  SetInputSeen(pendant, kStartPort, kStartSignal, false);
  EXPECT_EQ(Output(kLampPort), 0) << "the start input of manual mode started the program later";
  EXPECT_EQ(m_process->LogCount("System IO trigger, Start prog"), 0);

  // The press: held until the program has started (its first line lights the lamp).
  ASSERT_TRUE(SetInput(kStartPort, true));
  EXPECT_TRUE(WaitUntil([&] { return Output(kLampPort) == 1; }, 10.0)) << m_process->Log();
  ASSERT_TRUE(SetInput(kStartPort, false));
  EXPECT_EQ(m_process->LogCount("System IO trigger, Start prog"), 1);
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(Output(kDonePort), 0) << "WaitDI went on without its input";
  ASSERT_TRUE(SetInput(kGoPort, true));
  EXPECT_TRUE(WaitUntil([&] { return Output(kDonePort) == 1; }, 10.0)) << m_process->Log();
  // The program ran to its end (and, as programs loop by default, goes on running).
  EXPECT_TRUE(WaitUntil([&] { return varnos::test::StoredInt(dir + "/main.mod", "runs") >= 1; }, 10.0));

  pendant.Close();
  EXPECT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

// A motors-off pulse that comes and goes while the motors-on sequence holds the other
// system inputs back (1.2 s from its input to the motors coming on), the motors-on input
// still held, cancels what is left of the sequence: the motors stay off.
TEST_F(BoardSignalsTest, AMotorsOffPulseDuringTheMotorsOnSequenceCancelsIt) {
  Store("io_params_t", "SAFE_PLC_ENABLE", "true");
  constexpr int32_t kOnSignal = 1, kOffSignal = 2;
  Signal(kOnSignal, "di_motors_on", 0, kMotorsOnPort);
  Signal(kOffSignal, "di_motors_off", 0, kMotorsOffPort);
  // System inputs 2 and 3 of 13: "Motors on" and "Motors off".
  Store("system_io_params_t", "SYS_INPUT_SIG_ENABLE",
        "false, true, true, false, false, false, false, false, false, false, false, false, false");
  Store("system_io_params_t", "SYS_INPUT_SIG_MAPPED",
        "\"\", \"di_motors_on\", \"di_motors_off\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\"");
  ASSERT_TRUE(StartOnTheBus(kCellClosed)) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("Configure failed System Signal"), 0) << m_process->Log();
  PendantClient pendant;
  ASSERT_TRUE(pendant.Connect(m_hmi_port));
  SwitchToAutomatic(pendant);
  if (HasFatalFailure()) return;
  ASSERT_EQ(RobotState(pendant), kMotorsOff);

  // The pulse must have ended before the motors would have come on, which the log shows;
  // an attempt where the machine was too slow for that is made again.
  const char* const cancelled = "System input [1] cancelled: a motors-off or stop came";
  bool inside = false;
  for (int attempt = 0; attempt < 3 && !inside; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const int motor_ons = m_process->LogCount("Motor on for a sequence");
    const int cancels = m_process->LogCount(cancelled);
    SetInputSeen(pendant, kMotorsOnPort, kOnSignal, true);  // the sequence starts
    SetInputSeen(pendant, kMotorsOffPort, kOffSignal, true);
    SetInputSeen(pendant, kMotorsOffPort, kOffSignal, false);
    inside = m_process->LogCount("Motor on for a sequence") == motor_ons;
    SetInputSeen(pendant, kMotorsOnPort, kOnSignal, false);
    if (!inside) {
      ASSERT_EQ(Ask(pendant, 18), kAck);
      continue;
    }
    EXPECT_TRUE(WaitUntil([&] { return m_process->LogCount(cancelled) > cancels; }, 20.0)) << m_process->Log();
    EXPECT_EQ(m_process->LogCount("Motor on for a sequence"), motor_ons) << "the motors came on";
    EXPECT_EQ(RobotState(pendant), kMotorsOff);
  }
  EXPECT_TRUE(inside) << "no pulse ended inside the sequence";

  pendant.Close();
  EXPECT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

}  // namespace
