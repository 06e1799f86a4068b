#pragma once

// The cell of the operator-stop tests: the controller program on the simulated EtherCAT
// bus with its real digital I/O manager and safety PLC (the system inputs on the cell's
// 16/16 board), or in simulation with the system inputs on coils of its Modbus slave
// (driven by a pymodbus master); the pendant, the text commands of a stored server socket
// and the SDK as the other sources. Automatic mode, a program loaded, the pointer at main.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/bus_cell.h"
#include "support/peer_process.h"

namespace varnos {
namespace test {
namespace stops {

constexpr uint16_t kAck = 29;
constexpr int kMotorsOff = 1, kMotorsOn = 2, kEStop = 4;
constexpr int kProgramRunning = 1;
constexpr uint32_t kEmergencyStopOpens = (1u << 1) | (1u << 2) | (1u << 4);  // STO, e-stop, stop 0
constexpr uint32_t kWired = bus_cell::kCellClosed | bus_cell::kKeyAuto;
// SDK command codes.
constexpr int kSdkEmergencyStop = 0, kSdkMotorsOn = 1, kSdkMotorsOff = 2, kSdkProgramStop = 4,
              kSdkProgramStart = 6;
// Pendant ids that set and read the signal values of a kind (its arg), and two kinds.
constexpr uint16_t kSetSignals = 120, kGetSignals = 121, kDigitalInputs = 0, kDigitalOutputs = 1;

// The system inputs wired, by function; on the board function f is input port f, on the
// Modbus slave coil f. Signal ids are 100 + f.
constexpr int kMotorsOnInput = 1, kMotorsOffInput = 2, kStartInput = 3, kStopInput = 4, kStartFromMainInput = 8,
              kResumeInput = 10, kPauseMotorsOffInput = 11;
// The program's witness, a DO it sets.
constexpr int32_t kRanSignal = 1;

// Log lines.
extern const char* const kMotorOnDone;
extern const char* const kMotorOnForSequence;
std::string Cancelled(int function);
std::string StopTaken(int function);

enum class Cell { kBoard, kModbusCoils };

class StopsCellTest : public BusCellTest {
 protected:
  explicit StopsCellTest(Cell cell) : m_cell(cell) {}
  void SetUp() override;
  void TearDown() override;

  bool OnTheBoard() const { return m_cell == Cell::kBoard; }
  void Signal(int id, const std::string& name, int kind, int board, unsigned port);
  // Starts the controller, switches to automatic mode and, where `load`, loads the program
  // to run once (`m_project`); the robot's motors are off.
  bool StartInAutomatic(bool load = true);

  // A pulse on the input of system input `function`: on, then off, each edge seen by the
  // controller (on the board: read back by its signal cycle, through the pendant).
  bool Pulse(int function);
  bool Input(unsigned port, int32_t id, bool on);
  // The value of signal `id` of `kind` as the pendant reads it; -1 without it.
  int SignalValue(uint16_t kind, int32_t id);
  bool ProgramRan() { return SignalValue(kDigitalOutputs, kRanSignal) == 1; }

  // SDK commands on one connection of the SDK client: sent (without waiting for the
  // reply), the next reply ("ok", "fail", ...), and both.
  bool SdkSend(int code);
  std::string SdkReply();
  std::string Sdk(int code) { return SdkSend(code) ? SdkReply() : "<not sent>"; }

  // Program stopped, alarms cleared, the witnesses (`witnesses`, the program's by
  // default) off, the pointer at main and the motors as asked.
  ::testing::AssertionResult Ready(bool motors_on, const std::vector<int32_t>& witnesses = {kRanSignal});

  const Cell m_cell;
  std::string m_project;
  PeerProcess m_sdk;
};

}  // namespace stops
}  // namespace test
}  // namespace varnos
