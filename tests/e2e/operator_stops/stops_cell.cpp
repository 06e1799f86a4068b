/*
 * Prepares the controller's stored configuration for the operator-stop tests, starts the
 * controller and drives it from the system inputs, the pendant and the SDK. SetUp has to write the
 * signals, their mapping and the project before StartInAutomatic launches the controller. After
 * that, Pulse and SdkSend act as operator sources, while SignalValue reads back through the
 * pendant what the controller sees. Ready brings the cell back to a known state between cases and
 * reports the first step that failed.
 */
#include "stops_cell.h"

#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

#include "IO/io_signal_monitor/sequence_runner.h"
#include "support/program_rig.h"
#include "support/test_paths.h"
#include "support/wait.h"

namespace varnos {
namespace test {
namespace stops {
namespace {

constexpr int kInputs[] = {kMotorsOnInput, kMotorsOffInput, kStartInput,  kStopInput,
                           kStartFromMainInput, kResumeInput, kPauseMotorsOffInput};
// Functions index the lists built in SetUp directly, so every entry of kInputs must stay below
// this count: 13 gives indexes 0 to 12, and the highest in use is 11.
constexpr int kSystemInputCount = 13;
constexpr unsigned kRanPort = 0;

}  // namespace

const char* const kMotorOnDone = "Motor on success";
const char* const kMotorOnForSequence = "Motor on for a sequence";

std::string Cancelled(int function) {
  return "System input [" + std::to_string(function) + "] cancelled: a motors-off or stop came";
}
std::string StopTaken(int function) { return "System input [" + std::to_string(function) + "]: a stop"; }

void StopsCellTest::SetUp() {
  BusCellTest::SetUp();
  ServeSdkOnAFreePort();
  StorePlantSocket(FreeTcpPort());
  const bool coils = m_cell == Cell::kModbusCoils;
  if (coils) {
    StoreModbusSlave(FreeTcpPort());
  } else {
    Store("io_params_t", "SAFE_PLC_ENABLE", "true");
  }
  // Both lists are positional, the index being the function. Those not wired stay disabled with a
  // quoted empty name. Function 3, for instance, gets signal 103 named si_3, with "true" and
  // "si_3" at index 3.
  std::vector<std::string> enable(kSystemInputCount, "false"), mapped(kSystemInputCount, "\"\"");
  for (int function : kInputs) {
    const std::string name = "si_" + std::to_string(function);
    Signal(100 + function, name, 0, coils ? -3 : 1, static_cast<unsigned>(function));
    enable[function] = "true";
    mapped[function] = "\"" + name + "\"";
  }
  Store("system_io_params_t", "SYS_INPUT_SIG_ENABLE", Joined(enable));
  Store("system_io_params_t", "SYS_INPUT_SIG_MAPPED", Joined(mapped));
  Signal(kRanSignal, "do_ran", 1, 1, kRanPort);
  // The program's only instruction names the output stored just above, so the two names must stay
  // the same for the witness to work.
  m_project = WriteProject("stops_run", {"  SetDO do_ran, 1"});
}

void StopsCellTest::TearDown() {
  m_sdk.Stop();
  BusCellTest::TearDown();
}

void StopsCellTest::Signal(int id, const std::string& name, int kind, int board, unsigned port) {
  // Start and end address are both the port, so each signal covers a single one.
  Exec("insert into signal_content_t (id, name, signalType, physicalBoard, startMappingAddr, endMappingAddr) "
       "values (" + std::to_string(id) + ", '" + name + "', " + std::to_string(kind) + ", " +
       std::to_string(board) + ", " + std::to_string(port) + ", " + std::to_string(port) + ");");
}

bool StopsCellTest::StartInAutomatic(bool load) {
  if (OnTheBoard()) {
    // Key switch on automatic from the start: the mode waits for the pendant's word.
    if (!StartOnTheBus(kWired) || !m_pendant.Connect(m_hmi_port)) return false;
    if (!WaitUntil([&] { return m_pendant.SystemState(4) == 2; }, 30.0)) return false;
  } else {
    const std::string missing = MissingPythonModule("pymodbus.client", "python3-pymodbus");
    // The comma operator records the failure and then yields false, so the caller gets a failed
    // start along with the reason.
    if (!missing.empty()) return ADD_FAILURE() << missing, false;
    if (!m_process->Start({}, true) || !m_pendant.Connect(m_hmi_port)) return false;
  }
  const std::string run_once(4, '\0');
  // In simulation the controller starts in automatic mode.
  const bool automatic = m_pendant.SystemState(4) == 1 || m_pendant.Ask(38, 1) == kAck;
  return automatic && m_pendant.SystemState(4) == 1 && m_pendant.SystemState(0) == kMotorsOff &&
         (!load || m_pendant.Ask(25, 0, m_project) == kAck) && m_pendant.Ask(23, 2, run_once) == kAck;
}

bool StopsCellTest::Pulse(int function) {
  if (OnTheBoard()) {
    // The off edge is sent only once the on edge has been read back, so the controller cannot miss
    // a pulse that is shorter than its signal cycle.
    return Input(static_cast<unsigned>(function), 100 + function, true) &&
           Input(static_cast<unsigned>(function), 100 + function, false);
  }
  return WriteCoil(function, 1) && WriteCoil(function, 0);
}

bool StopsCellTest::Input(unsigned port, int32_t id, bool on) {
  return Window().SetInput(bus_cell::kBoard, 1, port, 1, on ? 1 : 0) &&
         WaitUntil([&] { return SignalValue(kDigitalInputs, id) == (on ? 1 : 0); }, 10.0);
}

int StopsCellTest::SignalValue(uint16_t kind, int32_t id) {
  std::string data;
  // A failed request gives -1 just as an absent id does, so ProgramRan returning false does not by
  // itself prove that the output is off.
  if (m_pendant.Ask(kGetSignals, kind, std::string(), &data) != kGetSignals) return -1;
  // Each record is 8 bytes, a 32-bit id and then its 32-bit value. A shorter tail is ignored: 20
  // bytes give records at 0 and 8, and the last 4 are left unread.
  for (std::size_t at = 0; at + 8 <= data.size(); at += 8) {
    int32_t record[2];
    std::memcpy(record, data.data() + at, sizeof record);
    if (record[0] == id) return record[1];
  }
  return -1;
}

bool StopsCellTest::SdkSend(int code) {
  // The client is started on first use and kept for later commands, so they share one connection.
  if (!m_sdk.Running()) {
    m_sdk.Start({kSystemPython, std::string(VARNOS_TEST_SOURCE_DIR) + "/support/sdk_client.py",
                 std::to_string(m_sdk_port), "--lines"});
    m_sdk.WaitLine("ready", nullptr, std::chrono::seconds(10));
  }
  return m_sdk.Ask("send " + std::to_string(code), "") == "sent";
}

std::string StopsCellTest::SdkReply() { return m_sdk.Ask("reply", ""); }

::testing::AssertionResult StopsCellTest::Ready(bool motors_on, const std::vector<int32_t>& witnesses) {
  // The program is stopped before the witnesses are cleared, since a running one could set them
  // again.
  if (m_pendant.Ask(27) != kAck) return ::testing::AssertionFailure() << "the pendant's program stop was refused";
  if (!WaitUntil([&] { return m_pendant.SystemState(1) != kProgramRunning; }, 10.0)) {
    return ::testing::AssertionFailure() << "the program still runs 10 s after the stop";
  }
  std::string alarm;
  // The explicit length keeps the zero bytes; built from the literal alone, the string would end
  // after its first byte. An alarm reply with no data means none is current.
  if (m_pendant.Ask(39, 0, std::string("\x01\0\0\0", 4)) != kAck || m_pendant.Ask(7, 2, std::string(), &alarm) != 7 ||
      !alarm.empty()) {
    return ::testing::AssertionFailure() << "the alarms were not cleared (current: " << alarm.size() << " bytes)";
  }
  for (int32_t id : witnesses) {
    const int32_t off[2] = {id, 0};
    if (m_pendant.Ask(kSetSignals, kDigitalOutputs, std::string(reinterpret_cast<const char*>(off), sizeof off)) !=
        kAck) {
      return ::testing::AssertionFailure() << "output " << id << " was not set off";
    }
  }
  // The pointer to main is refused while a start under way (a system input's sequence
  // the stop above cancels) still goes through the tasks: asked again until it is taken.
  if (!WaitUntil([&] { return m_pendant.Ask(144) == kAck; }, 10.0)) {
    return ::testing::AssertionFailure() << "the pointer to main was refused for 10 s";
  }
  // The acknowledgement only shows that the request was taken, so the robot state is polled
  // afterwards.
  if (m_pendant.Ask(motors_on ? 17 : 18) != kAck) {
    return ::testing::AssertionFailure() << "the motors " << (motors_on ? "on" : "off") << " was refused";
  }
  if (!WaitUntil([&] { return m_pendant.SystemState(0) == (motors_on ? kMotorsOn : kMotorsOff); }, 10.0)) {
    return ::testing::AssertionFailure() << "the robot state is " << m_pendant.SystemState(0) << " 10 s after the motors "
                                         << (motors_on ? "on" : "off");
  }
  // Read back after the motors have settled, which also catches an output set again since it was
  // cleared.
  for (int32_t id : witnesses) {
    if (SignalValue(kDigitalOutputs, id) != 0) return ::testing::AssertionFailure() << "output " << id << " is on";
  }
  // A sequence that the stops above cancelled while its motors came on switches them off
  // again before it logs its cancel, and the robot state may say motors-off before that
  // ends: ready once every sequence begun has ended, so that a case counts its own only.
  const auto running = [this] {
    // Counts over the whole log, so sequences from earlier cases are included: 3 begun and 2 ended
    // leaves 1 under way.
    return m_process->LogCount(SequenceRunner::kBegins) - m_process->LogCount(SequenceRunner::kEnds);
  };
  if (!WaitUntil([&] { return running() == 0; }, 10.0)) {
    return ::testing::AssertionFailure() << running() << " system inputs' sequences still under way 10 s after the stop";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace stops
}  // namespace test
}  // namespace varnos
