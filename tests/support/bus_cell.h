#pragma once

// The default cell of the simulated EtherCAT bus (config/dev_eni_*.xml) as a test outside
// the controller's process plays its wiring through the bus window: four or six drives from
// station 1001, a ReeR safety PLC at 3001 and a 16/16 digital board at 2001.

#include <cstdint>
#include <string>
#include <vector>

#include "support/controller_db_test.h"
#include "support/peer_process.h"
#include "support/pendant_client.h"
#include "support/sim_bus_window.h"
#include "support/tcp_text_peer.h"

namespace varnos {
namespace test {
namespace bus_cell {

constexpr uint16_t kFirstDrive = 1001;
constexpr uint16_t kBoard = 2001;
constexpr uint16_t kSafetyPlc = 3001;
// The ReeR board's safety inputs: 16 bits from bit 32 of its input area.
constexpr unsigned kSafetyInputs = 32;
constexpr uint32_t kKeyAuto = 1u << 0;
// STO connected, emergency stop, guard, stop 0 and stop 1 circuits closed.
constexpr uint32_t kCellClosed = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5);
// The pendant's enabling switch held (manual mode: the motors are on while it is held).
constexpr uint32_t kEnablingSwitch = 1u << 8;

}  // namespace bus_cell

// A controller program test on the bus: the window at a socket of the test's root
// (VARNOS_ECAT_SIM_WINDOW) and the pendant server on a free port (VARNOS_HMI_PORT).
class BusCellTest : public ControllerDbTest {
 protected:
  void SetUp() override;
  // Closes the pendant and stops a controller still running (checking that it stops
  // cleanly and left no core dump) before the peers and the root go.
  void TearDown() override;

  // Starts the controller program on the bus (not in simulation mode), with the command
  // line's `args`; the safety inputs are set to `safety` and the digital board's first 16
  // inputs to `board` as soon as the bus is configured, before they are first read. True when
  // both the start and the wiring succeeded.
  bool StartOnTheBus(uint32_t safety, uint16_t board = 0, const std::vector<std::string>& args = {});
  // The safety PLC's inputs (closed circuits, key switch, enabling switch).
  bool SetSafety(uint32_t word) const;
  SimBusWindow Window() const { return SimBusWindow(m_window_path); }

  // The SDK server on a free port of its own (`m_sdk_port`, VARNOS_SDK_PORT).
  void ServeSdkOnAFreePort();
  // The links of a plant's cell controller, stored before the start: the server socket
  // "plant" on `socket_port` (messages ended by "\n", served from start-up) and the Modbus
  // slave on `modbus_port` with 16 coils.
  void StorePlantSocket(int socket_port);
  void StoreModbusSlave(int modbus_port);
  // A text command on the plant socket (connected first) and its answer.
  std::string Command(const std::string& text, int wait_ms = 20000);
  // The next answer on the plant socket.
  std::string Answer(int wait_ms = 20000);
  // Writes a coil of the Modbus slave through a pymodbus master (started at the first).
  bool WriteCoil(int coil, int value);
  // "a, b, c": the values of a stored list.
  static std::string Joined(const std::vector<std::string>& values);

  std::string m_window_path;
  int m_hmi_port = 0;
  int m_sdk_port = 0, m_socket_port = 0, m_modbus_port = 0;
  TcpTextPeer m_socket{"\n"};
  PeerProcess m_modbus;
  PendantClient m_pendant;
};

}  // namespace test
}  // namespace varnos
