/*
 * Runs a controller program as a separate process and plays the plant around it: bus inputs, a
 * text socket and a Modbus master. Ports and links are passed through environment variables and
 * stored variables, so they must be set before StartOnTheBus. The Store methods also remember
 * their ports, which Command and WriteCoil later connect to.
 */
#include "support/bus_cell.h"

#include <stdlib.h>

#include <future>

#include "support/tcp_text_peer.h"
#include "support/wait.h"

namespace varnos {
namespace test {

void BusCellTest::SetUp() {
  ControllerDbTest::SetUp();
  m_window_path = m_temp_root.Root() + "/bus.sock";
  ::setenv("VARNOS_ECAT_SIM_WINDOW", m_window_path.c_str(), 1);
  m_hmi_port = FreeTcpPort();
  ASSERT_NE(m_hmi_port, 0);
  ::setenv("VARNOS_HMI_PORT", std::to_string(m_hmi_port).c_str(), 1);
}

void BusCellTest::TearDown() {
  m_pendant.Close();
  // gtest calls TearDown even after a fatal failure in SetUp, so the process may be null here.
  if (m_process && m_process->Watchdog() > 0) {
    EXPECT_TRUE(m_process->Stop()) << m_process->Log();
    EXPECT_TRUE(m_process->CoreDumps().empty());
  }
  m_modbus.Stop();
  m_socket.Close();
  ControllerDbTest::TearDown();
  ::unsetenv("VARNOS_ECAT_SIM_WINDOW");
  ::unsetenv("VARNOS_HMI_PORT");
  ::unsetenv("VARNOS_SDK_PORT");
}

bool BusCellTest::StartOnTheBus(uint32_t safety, uint16_t board, const std::vector<std::string>& args) {
  // The inputs have to be written while Start is still under way, so a second thread retries for
  // up to 60 s. The safety word goes first, and the board is written only once that succeeded; a
  // failure of either repeats both.
  std::future<bool> wired = std::async(std::launch::async, [&] {
    return WaitUntil([&] { return SetSafety(safety) && Window().SetInput(bus_cell::kBoard, 1, 0, 16, board); }, 60.0);
  });
  const bool started = m_process->Start(args, false);
  // Asking the future first waits for the thread in either case, and it uses this call's
  // parameters by reference.
  return wired.get() && started;
}

bool BusCellTest::SetSafety(uint32_t word) const {
  // One write covers all 16 inputs, so a caller holding the enabling switch must also pass the
  // closed circuits: kCellClosed | kEnablingSwitch is 62 + 256 = 318.
  return Window().SetInput(bus_cell::kSafetyPlc, 1, bus_cell::kSafetyInputs, 16, word);
}

void BusCellTest::ServeSdkOnAFreePort() {
  m_sdk_port = FreeTcpPort();
  ASSERT_NE(m_sdk_port, 0);
  ::setenv("VARNOS_SDK_PORT", std::to_string(m_sdk_port).c_str(), 1);
}

void BusCellTest::StorePlantSocket(int socket_port) {
  m_socket_port = socket_port;
  Store("global_variables_t", "SOCKET_NAME", "\"plant\"");
  Store("global_variables_t", "SOCKET_IP", "\"127.0.0.1\"");
  Store("global_variables_t", "SOCKET_PORT", std::to_string(socket_port));
  Store("global_variables_t", "SOCKET_TYPE", "2");
  // The stored text is a quote, two backslashes, the letter n and a quote; it contains no newline
  // character.
  Store("global_variables_t", "SOCKET_SUFFIX", "\"\\\\n\"");
  Store("global_variables_t", "SOCKET_RECONNECT_ENABLE", "true");
}

void BusCellTest::StoreModbusSlave(int modbus_port) {
  m_modbus_port = modbus_port;
  Store("global_variables_t", "MODBUS_INFO_PORT", std::to_string(modbus_port));
  Store("global_variables_t", "MODBUS_INFO_IP", "\"127.0.0.1\"");
  Store("global_variables_t", "MODBUS_INFO_COIL", "16");
  Store("global_variables_t", "MODBUS_INFO_ENABLE", "true");
  Store("global_variables_t", "MODBUS_INFO_MASTER", "false");
  Store("global_variables_t", "MODBUS_INFO_AUTOCON", "true");
}

std::string BusCellTest::Command(const std::string& text, int wait_ms) {
  // The wait applies to connecting and again to the answer, so a first command can take about
  // twice wait_ms.
  if (!m_socket.IsOpen() &&
      !WaitFor([&] { return m_socket.Connect(m_socket_port); }, std::chrono::milliseconds(wait_ms))) {
    return "<not connected>";
  }
  return m_socket.Send(text) ? Answer(wait_ms) : "<not sent>";
}

std::string BusCellTest::Answer(int wait_ms) {
  std::string answer;
  return m_socket.Receive(answer, wait_ms) ? answer : "<no answer>";
}

bool BusCellTest::WriteCoil(int coil, int value) {
  // The slave comes up on a thread of its own: the master connects until it answers.
  if (!m_modbus.Running() && !WaitFor(
                                 [&] {
                                   // Clears away the client of a failed attempt before the next
                                   // one starts.
                                   m_modbus.Stop();
                                   return m_modbus.Start({kSystemPython, PeerScript("modbus_client.py"), "127.0.0.1",
                                                          std::to_string(m_modbus_port), "1"}) &&
                                          m_modbus.WaitLine("ready", nullptr, std::chrono::seconds(5));
                                 },
                                 std::chrono::seconds(20))) {
    return false;
  }
  return m_modbus.Ask("write_coil " + std::to_string(coil) + " " + std::to_string(value), "") == "ok";
}

std::string BusCellTest::Joined(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& v : values) text += (text.empty() ? "" : ", ") + v;
  return text;
}

}  // namespace test
}  // namespace varnos
