// A program of the static motion task runs on the simulated bus when a drive leaves it
// ("38016"): the robot goes to its fault state, the hardware component ends its cycle and
// nothing moves any more, so the program's motion has ended with it. The task reports its
// program as not running (the program state the pendant reads leaves 1) and the robot
// stays in its fault state; with the safety PLC watching the cell and with the control
// box's own circuits (the digital I/O manager) alike.
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bus_cell.h"
#include "support/controller_process.h"
#include "support/pendant_client.h"
#include "support/program_rig.h"
#include "support/wait.h"

namespace {

using varnos::test::PendantFrame;
using varnos::test::WaitUntil;

constexpr uint16_t kAck = 29;
constexpr int kMotorsOn = 2, kFault = 5;
constexpr int kProgramRunning = 1;
constexpr int kManual = 0, kAutomatic = 1, kWaitingForConfirmation = 2;  // control modes
// The control box's emergency-stop and stop circuits, closed (inputs 1, 4 and 5 of the
// board), and its enabling device, both channels held (2 and 3).
constexpr uint16_t kBoxCircuitsClosed = (1u << 1) | (1u << 4) | (1u << 5);
constexpr uint16_t kEnablingHeld = (1u << 2) | (1u << 3);

struct CellCase {
  const char* name;
  bool safety_plc;
};
void PrintTo(const CellCase& c, std::ostream* out) { *out << c.name; }

class BusLostProgramTest : public varnos::test::BusCellTest, public ::testing::WithParamInterface<CellCase> {
 protected:
  PendantFrame Request(uint16_t id, uint16_t arg = 0) {
    PendantFrame reply;
    if (!m_pendant.Request(id, arg) || !m_pendant.Reply(reply, 20000)) reply.id = 0;
    return reply;
  }
  int SystemState(uint16_t which) {
    const PendantFrame reply = Request(7, which);
    int32_t value = -1;
    if (reply.id == 7 && reply.data.size() == sizeof value) std::memcpy(&value, reply.data.data(), sizeof value);
    return value;
  }
  int RobotState() { return SystemState(0); }
  int ProgramState() { return SystemState(1); }
  int ControlMode() { return SystemState(4); }
  // The measured robot joints of the pendant's position record.
  std::vector<double> Joints() {
    const PendantFrame reply = Request(9);
    std::vector<double> joints(6, -1.0e9);
    if (reply.id == 9 && reply.data.size() == 196) std::memcpy(joints.data(), reply.data.data(), 6 * sizeof(double));
    return joints;
  }
};

TEST_P(BusLostProgramTest, TheProgramOfTheStaticMotionTaskEndsWithTheFaultState) {
  const bool plc = GetParam().safety_plc;
  Store("io_params_t", "SAFE_PLC_ENABLE", plc ? "true" : "false");
  // Slow moves back and forth, for as long as the program runs (programs loop).
  const std::string dir = varnos::test::WriteProject(
      "swinging", {"  MoveAbsJ far, vslow, zfine, tool0", "  MoveAbsJ near, vslow, zfine, tool0"},
      {"  CONST jointtarget far = j:{30,-20,20,0,40,0}", "  CONST jointtarget near = j:{0,0,0,0,60,0}",
       "  speed vslow = v:{5,50,10,5,5}", "  zone zfine = s:{0,0}"});
  ASSERT_NO_FATAL_FAILURE(varnos::test::AddStaticMotionTask(33, "swinging", dir));
  ASSERT_TRUE(StartOnTheBus(varnos::test::bus_cell::kCellClosed | varnos::test::bus_cell::kKeyAuto,
                            kBoxCircuitsClosed))
      << m_process->Log();
  ASSERT_TRUE(m_pendant.Connect(m_hmi_port));
  if (plc) {
    // Automatic mode: the key switch, confirmed on the pendant, and the pendant's motors on.
    ASSERT_TRUE(WaitUntil([&] { return ControlMode() == kWaitingForConfirmation; }, 30.0)) << m_process->Log();
    ASSERT_EQ(Request(38, 1).id, kAck) << m_process->Log();
    ASSERT_EQ(ControlMode(), kAutomatic);
    ASSERT_EQ(Request(17).id, kAck) << m_process->Log();
  } else {
    // Manual mode: the motors are on while both channels of the enabling device are held.
    ASSERT_EQ(Request(38, 0).id, kAck) << m_process->Log();
    ASSERT_EQ(ControlMode(), kManual);
    ASSERT_TRUE(Window().SetInput(varnos::test::bus_cell::kBoard, 1, 0, 16, kBoxCircuitsClosed | kEnablingHeld));
  }
  ASSERT_TRUE(WaitUntil([&] { return RobotState() == kMotorsOn; }, 30.0)) << m_process->Log();
  ASSERT_EQ(Request(144).id, kAck) << m_process->Log();
  ASSERT_EQ(Request(26).id, kAck) << m_process->Log();
  const std::vector<double> start = Joints();
  ASSERT_TRUE(WaitUntil([&] { return ProgramState() == kProgramRunning && Joints() != start; }, 30.0))
      << "the program does not move the arm\n" << m_process->Log();

  ASSERT_TRUE(Window().SetMissing(varnos::test::bus_cell::kFirstDrive, true));
  ASSERT_TRUE(WaitUntil([&] { return RobotState() == kFault; }, 30.0)) << m_process->Log();
  EXPECT_TRUE(WaitUntil([&] { return ProgramState() != kProgramRunning; }, 30.0))
      << "the program is reported running while nothing moves\n" << m_process->Log();
  EXPECT_EQ(RobotState(), kFault);
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

INSTANTIATE_TEST_SUITE_P(Cells, BusLostProgramTest,
                         ::testing::Values(CellCase{"SafetyPlc", true}, CellCase{"ControlBox", false}),
                         [](const ::testing::TestParamInfo<CellCase>& info) { return info.param.name; });

}  // namespace
