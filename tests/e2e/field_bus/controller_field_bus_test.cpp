// The field-bus side of the running controller program, reached from outside as a plant
// reaches it: a pymodbus master talks to the controller's Modbus TCP slave, and a
// pyserial device on a socat line is the serial Profinet gateway's far end. The settings
// are stored in the database before the controller starts, as the pendant stores them.
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/modbus/modbus_test_util.h"
#include "support/controller_db_test.h"
#include "support/controller_process.h"
#include "support/peer_process.h"
#include "support/pendant_client.h"
#include "support/process.h"
#include "support/silent_listener.h"
#include "support/tcp_text_peer.h"

namespace {

using std::chrono::seconds;
using varnos::test::PeerProcess;
using varnos::test::WaitFor;

using ControllerFieldBusTest = varnos::test::ControllerDbTest;

// Slave role with auto-connect: the controller serves its tables at start, and an outside
// master reads and writes them within the configured sizes only.
TEST_F(ControllerFieldBusTest, AnOutsideMasterReachesTheModbusSlave) {
  const std::string missing = varnos::test::MissingPythonModule("pymodbus.client", "python3-pymodbus");
  ASSERT_TRUE(missing.empty()) << missing;
  const int port = modbus_test::FreePort();
  Store("global_variables_t", "MODBUS_INFO_PORT", std::to_string(port));
  Store("global_variables_t", "MODBUS_INFO_IP", "\"127.0.0.1\"");
  Store("global_variables_t", "MODBUS_INFO_COIL", "16");
  Store("global_variables_t", "MODBUS_INFO_INPUTSTATUS", "8");
  Store("global_variables_t", "MODBUS_INFO_KEEPREGISTER", "4");
  Store("global_variables_t", "MODBUS_INFO_ENABLE", "true");
  Store("global_variables_t", "MODBUS_INFO_MASTER", "false");
  Store("global_variables_t", "MODBUS_INFO_AUTOCON", "true");
  ASSERT_TRUE(m_process->Start()) << m_process->Log();

  // The server comes up on a thread of the settings manager: connect until it answers.
  PeerProcess master;
  ASSERT_TRUE(WaitFor(
      [&] {
        master.Stop();
        return master.Start({varnos::test::kSystemPython, varnos::test::PeerScript("modbus_client.py"), "127.0.0.1",
                             std::to_string(port), "1"}) &&
               master.WaitLine("ready", nullptr, seconds(5));
      },
      seconds(20)))
      << master.Output() << m_process->Log();

  EXPECT_EQ(master.Ask("write_coil 5 1", ""), "ok");
  EXPECT_EQ(master.Ask("read_coils 0 8", ""), "bits 0 0 0 0 0 1 0 0");
  EXPECT_EQ(master.Ask("write_coil 16 1", ""), "exception 2") << "16 coils configured";
  EXPECT_EQ(master.Ask("write_registers 2 4660 22136", ""), "ok");
  EXPECT_EQ(master.Ask("read_holding 0 4", ""), "registers 0 0 4660 22136");
  EXPECT_EQ(master.Ask("read_holding 3 2", ""), "exception 2") << "4 registers configured";
  EXPECT_EQ(master.Ask("read_discrete 256 8", ""), "bits 0 0 0 0 0 0 0 0");
  EXPECT_EQ(master.Ask("read_discrete 255 1", ""), "exception 2") << "discrete inputs start at 256";
  master.Stop();

  EXPECT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

// The slave serves only once the controller's start-up is through: a master that tries
// from before the controller starts gets its first answer after the start-up has logged
// that it is through (it came 27 to 121 ms before, and a coil written then was kept).
TEST_F(ControllerFieldBusTest, TheModbusSlaveAnswersOnlyOnceTheStartUpIsThrough) {
  const std::string missing = varnos::test::MissingPythonModule("pymodbus.client", "python3-pymodbus");
  ASSERT_TRUE(missing.empty()) << missing;
  const int port = modbus_test::FreePort();
  Store("global_variables_t", "MODBUS_INFO_PORT", std::to_string(port));
  Store("global_variables_t", "MODBUS_INFO_IP", "\"127.0.0.1\"");
  Store("global_variables_t", "MODBUS_INFO_ENABLE", "true");
  Store("global_variables_t", "MODBUS_INFO_MASTER", "false");
  Store("global_variables_t", "MODBUS_INFO_AUTOCON", "true");
  PeerProcess master;
  ASSERT_TRUE(master.Start({varnos::test::kSystemPython, varnos::test::PeerScript("modbus_first_answer.py"),
                            "127.0.0.1", std::to_string(port), "1", m_temp_root.WorkDir() + "/log",
                            "Start-up through, the servers open"}));
  ASSERT_TRUE(master.WaitLine("trying", nullptr)) << master.Output();
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  std::string answer;
  ASSERT_TRUE(master.WaitLine("answered", &answer, seconds(60))) << master.Output() << m_process->Log();
  EXPECT_EQ(answer, "answered after") << m_process->Log();
  master.Stop();
  EXPECT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

// The controller's stop waits for the link change the pendant asked for last (it stores
// the auto-connect flag of a link it brought up): a connect under way to an outside slave
// that lets no link come up ends, giving up after its time-out, before the controller
// shuts down, where the end of the process cut it off.
TEST_F(ControllerFieldBusTest, TheStopWaitsForTheModbusLinkChangeUnderWay) {
  varnos::test::SilentListener silent;
  ASSERT_TRUE(silent.Open());
  const int hmi_port = varnos::test::FreeTcpPort();
  ASSERT_NE(hmi_port, 0);
  ::setenv("VARNOS_HMI_PORT", std::to_string(hmi_port).c_str(), 1);
  Store("global_variables_t", "MODBUS_INFO_PORT", std::to_string(silent.Port()));
  Store("global_variables_t", "MODBUS_INFO_IP", "\"127.0.0.1\"");
  Store("global_variables_t", "MODBUS_INFO_ENABLE", "true");
  Store("global_variables_t", "MODBUS_INFO_MASTER", "true");
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  {
    varnos::test::PendantClient pendant;
    ASSERT_TRUE(pendant.Connect(hmi_port));
    varnos::test::PendantFrame reply;
    ASSERT_TRUE(pendant.Request(267, 0) && pendant.Reply(reply, 20000));
    EXPECT_EQ(reply.id, 29);
  }
  EXPECT_TRUE(m_process->Stop()) << m_process->Log();
  ::unsetenv("VARNOS_HMI_PORT");
  const std::string log = m_process->Log();
  const size_t gave_up = log.find("eMBMTCPConnect :127.0.0.1:" + std::to_string(silent.Port()) + " failed");
  const size_t shut_down = log.find("Controller shut down");
  ASSERT_NE(shut_down, std::string::npos) << log;
  EXPECT_LT(gave_up, shut_down) << "the stop did not wait for the connect under way\n" << log;
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

// The serial Profinet gateway opens its stored device at start and sends its output bytes
// each cycle; a device that never answers stops the gateway alone with 14000, and the
// controller goes on.
TEST_F(ControllerFieldBusTest, TheSerialGatewayDrivesItsLineAndStopsAloneWhenTheFarEndIsSilent) {
  for (const std::string& missing : {varnos::test::MissingProgram(varnos::test::kSocat, "socat"),
                                     varnos::test::MissingPythonModule("serial", "python3-serial")}) {
    ASSERT_TRUE(missing.empty()) << missing;
  }
  char dir[] = "/tmp/vsXXXXXX";  // short: the stored device name is short
  ASSERT_NE(::mkdtemp(dir), nullptr);
  varnos::test::PtyPair line;
  ASSERT_TRUE(line.Start(dir)) << "socat did not make the pseudo terminals";
  PeerProcess device;
  ASSERT_TRUE(device.Start({varnos::test::kSystemPython, varnos::test::PeerScript("serial_peer.py"), line.Second()}));
  ASSERT_TRUE(device.WaitLine("ready", nullptr)) << device.Output();

  Store("profinet_io_params_t", "PROFINET_IO_ENABLE", "true");
  Store("profinet_io_params_t", "PROFINET_IO_WOKR_MODE", "0");
  Store("profinet_io_params_t", "PROFINET_IO_RECV_BYTE_NUM", "2");
  Store("profinet_io_params_t", "PROFINET_IO_SEND_BYTE_NUM", "3");
  Store("profinet_io_params_t", "PROFINET_IO_DEV_NAME", "\"" + line.First() + "\"");
  ASSERT_TRUE(m_process->Start()) << m_process->Log();

  EXPECT_EQ(device.Ask("read 3 10000", "got "), "000000") << "the three output bytes, all clear";
  ASSERT_TRUE(WaitFor([&] { return m_process->LogCount("Serial Profinet IO timeout") == 1; }, seconds(10)))
      << m_process->Log();
  EXPECT_EQ(m_process->LogCount("No valid Serial Profinet IO data receive:-1"), 1) << "nothing came back";
  // The alarm intake logs on a thread of its own.
  EXPECT_TRUE(WaitFor([&] { return m_process->LogCount("Alarm recv, Code[14000] report") == 1; }, seconds(30)));
  EXPECT_EQ(device.Ask("read 3 500", "got "), "") << "stopped: nothing more is sent";
  EXPECT_TRUE(varnos::test::IsAlive(m_process->Controller())) << "the controller goes on";

  device.Stop();
  line.Stop();
  EXPECT_TRUE(m_process->Stop()) << m_process->Log();
  varnos::test::RunProgram("/bin/rm", {"-rf", dir});
}

}  // namespace
