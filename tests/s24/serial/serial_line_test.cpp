// The Profinet gateway on a serial line and the named serial ports, each on one end of
// a socat pseudo-terminal pair with a pyserial peer on the other end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <rtt/OperationCaller.hpp>
#include <rtt/extras/SlaveActivity.hpp>

#include "IO/fieldbus_io/serial_pio_manager.h"
#include "database/logic/serial_para_manager.h"
#include "safety/hand_off.h"
#include "serial/serial_manager.h"
#include "support/fake_alarm_peers.h"
#include "support/fake_safety_peers.h"
#include "support/log_capture.h"
#include "support/peer_process.h"
#include "support/process.h"
#include "support/temp_root.h"

namespace {

using varnos::test::WaitFor;
using std::chrono::seconds;

// A socat pair with the pyserial peer on its second end; the first end is the
// controller's. Missing tools fail the test.
class SerialLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& missing : {varnos::test::MissingProgram(varnos::test::kSocat, "socat"),
                                       varnos::test::MissingPythonModule("serial", "python3-serial")}) {
      ASSERT_TRUE(missing.empty()) << missing;
    }
    char dir[] = "/tmp/vsXXXXXX";  // short: a stored port path holds 30 characters
    ASSERT_NE(::mkdtemp(dir), nullptr);
    m_dir = dir;
    ASSERT_TRUE(m_pty.Start(m_dir)) << "socat did not make the pseudo terminals";
    ASSERT_TRUE(m_peer.Start({varnos::test::kSystemPython, varnos::test::PeerScript("serial_peer.py"), m_pty.Second()}));
    ASSERT_TRUE(m_peer.WaitLine("ready", nullptr)) << m_peer.Output();
    m_world.levels = {{"14000", ALARM_LEVEL_ERROR}, {"41509", ALARM_LEVEL_NOTICE}, {"41510", ALARM_LEVEL_NOTICE}};
    m_alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new varnos::test::FakeAlarmPeers(&m_world))));
  }
  void TearDown() override {
    m_peer.Stop();
    m_pty.Stop();
    varnos::test::RunProgram("/bin/rm", {"-rf", m_dir});
  }
  std::vector<std::string> Alarms() { return varnos::test::TakeAlarms(*m_alarms); }
  // Stores the serial setting `name` (row `id`) for the controller's end of the pair.
  void StoreLine(int id, const char* name) {
    SerialPara line;
    std::strcpy(line.name, name);
    ASSERT_LT(m_pty.First().size(), sizeof(line.port)) << "the link path must fit the stored setting";
    std::strncpy(line.port, m_pty.First().c_str(), sizeof(line.port) - 1);
    line.baud = 115200;
    ASSERT_TRUE(SerialParaManager::InsertSerialParaMap(id, line));
  }

  std::string m_dir;
  varnos::test::PtyPair m_pty;
  varnos::test::PeerProcess m_peer;
  varnos::test::FakeAlarmWorld m_world;
  std::unique_ptr<AlarmManager> m_alarms;
};

// The gateway's cycle is stepped by the test; the peer's reply is on the line before
// each step, so that no step depends on how fast the peer answers.
TEST_F(SerialLineTest, GatewaySwapsItsBytesEachCycleAndStopsOnAShortReply) {
  boost::shared_ptr<ProfinetIOPara> para(new ProfinetIOPara{});
  para->recv_byte_num = 2;
  para->send_byte_num = 1;
  para->swap_period = 0.02;
  para->baud = 115200;
  para->enable = 1;
  std::strncpy(para->dev_name, m_pty.First().c_str(), sizeof(para->dev_name) - 1);
  varnos::test::safety::Peers peers;
  varnos::test::LogCapture log;
  SerialPIOManager manager("ProfinetIOManager", para, m_alarms.get());
  peers.Wire(manager, nullptr);
  RTT::OperationCaller<int(int, int)> get_inputs;
  RTT::OperationCaller<bool(int, int, int)> set_outputs;
  get_inputs = manager.getOperation("GetPIValue");
  set_outputs = manager.getOperation("SetPOValue");
  ASSERT_TRUE(get_inputs.ready() && set_outputs.ready());
  ASSERT_TRUE(manager.configure());
  ASSERT_TRUE(manager.setActivity(new RTT::extras::SlaveActivity()));
  ASSERT_TRUE(manager.start());
  EXPECT_GT(manager.GetSerialfd(), 0);
  EXPECT_EQ(manager.GetProfinetIOStates(), 1);

  // One exchange: the gateway's reply waits on the line, the cycle writes its byte and
  // takes the reply; what the gateway received.
  const auto exchange = [&](const std::string& reply) {
    EXPECT_EQ(m_peer.Ask("send " + reply, "sent "), std::to_string(reply.size() / 2));
    manager.update();
    return m_peer.Ask("read 1 5000", "got ");
  };
  ASSERT_TRUE(set_outputs(5, 0, 2));
  EXPECT_EQ(exchange("0501"), "05") << "one byte, bit 0 first";
  EXPECT_EQ(get_inputs(0, 15), 0x0105);
  EXPECT_EQ(exchange("0a0b0c"), "05") << "three bytes at once: the third is dropped";
  EXPECT_EQ(get_inputs(0, 15), 0x0B0A);
  ASSERT_TRUE(set_outputs(0x81, 0, 7));
  EXPECT_EQ(exchange("0b0a"), "81");
  EXPECT_EQ(get_inputs(0, 15), 0x0A0B);
  EXPECT_TRUE(manager.isRunning());

  EXPECT_EQ(exchange("07"), "81") << "one byte short";
  manager.update();  // the error hook
  EXPECT_FALSE(manager.isRunning());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "No valid Serial Profinet IO data receive:1"), 1);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Serial Profinet IO timeout"), 1);
  EXPECT_EQ(manager.GetSerialfd(), -1) << "the device is closed";
  ASSERT_TRUE(safety::HandOff::Instance().WaitCarried(std::chrono::seconds(10))) << "the program stop handed on";
  EXPECT_EQ(peers.tasks.stops, 1);
  ASSERT_TRUE(manager.WaitCycleReported(std::chrono::seconds(10)));
  EXPECT_EQ(Alarms(), std::vector<std::string>{"14000:2:"});
  EXPECT_EQ(manager.GetProfinetIOStates(), 2);
}

TEST_F(SerialLineTest, NamedPortReadsLinesBytesBitsAndTexts) {
  StoreLine(1, "line");
  SerialPara ghost{};
  std::strcpy(ghost.name, "ghost");
  std::strcpy(ghost.port, "/nonexistent/tty");
  ASSERT_TRUE(SerialParaManager::InsertSerialParaMap(2, ghost));

  serial::SerialManager ports(m_alarms.get());
  EXPECT_EQ(ports.SerialCreate("line"), 0);
  EXPECT_EQ(ports.SerialCreate("line"), -3);
  EXPECT_TRUE(ports.IsSerialExist("line"));
  EXPECT_EQ(ports.SerialCreate("nothing"), -1);
  EXPECT_EQ(ports.SerialCreate("ghost"), -2);
  EXPECT_FALSE(ports.IsSerialExist("ghost"));
  EXPECT_EQ(Alarms(), std::vector<std::string>{"41509:3:line"});

  std::string text;
  ASSERT_EQ(m_peer.Ask("send 41420d0a43", "sent "), "5");
  ASSERT_TRUE(WaitFor([&] { return ports.SerialReadLine("line", text, "\r\n", 0) == 2; }, seconds(10)));
  EXPECT_EQ(text, "AB");
  EXPECT_EQ(ports.SerialReadLine("line", text, "\r\n", 0), 0) << "C waits for its line end";
  EXPECT_EQ(ports.GetSerialBuffSize("line"), 1);
  ASSERT_EQ(m_peer.Ask("send 0d0a", "sent "), "2");
  ASSERT_TRUE(WaitFor([&] { return ports.SerialReadLine("line", text, "\r\n", 0) == 1; }, seconds(10)));
  EXPECT_EQ(text, "C");

  unsigned char bytes[4] = {};
  ASSERT_EQ(m_peer.Ask("send 010203", "sent "), "3");
  ASSERT_TRUE(WaitFor([&] { return ports.GetSerialBuffSize("line") == 3; }, seconds(10)));
  EXPECT_EQ(ports.SerialReadByte("line", 4, bytes), 0);
  ASSERT_EQ(m_peer.Ask("send 04", "sent "), "1");
  ASSERT_TRUE(WaitFor([&] { return ports.SerialReadByte("line", 4, bytes) == 4; }, seconds(10)));
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), (std::vector<unsigned char>{1, 2, 3, 4}));

  bool bits[16] = {};
  ASSERT_EQ(m_peer.Ask("send 0180ff", "sent "), "3");
  ASSERT_TRUE(WaitFor([&] { return ports.SerialReadBit("line", 16, bits) == 16; }, seconds(10)));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bits[i], i == 0 || i == 15) << i;
  EXPECT_EQ(ports.SerialReadBit("line", 12, bits), 0) << "12 bits need two bytes";
  ASSERT_EQ(m_peer.Ask("send 00", "sent "), "1");
  ASSERT_TRUE(WaitFor([&] { return ports.SerialReadBit("line", 12, bits) == 12; }, seconds(10)));
  EXPECT_EQ(ports.GetSerialBuffSize("line"), 1) << "whole bytes: one of the two taken";
  ports.ClearSerialBuff("line");
  EXPECT_EQ(ports.GetSerialBuffSize("line"), 0);

  std::string appended = "x";
  ASSERT_EQ(m_peer.Ask("send 616263", "sent "), "3");
  ASSERT_TRUE(WaitFor([&] { return ports.GetSerialBuffSize("line") == 3; }, seconds(10)));
  EXPECT_EQ(ports.SerialReadString("line", appended), 4);
  EXPECT_EQ(appended, "xabc");
  EXPECT_EQ(ports.SerialReadString("line", appended), 0);

  EXPECT_EQ(ports.SerialSendString("line", "hello"), 0);
  EXPECT_EQ(m_peer.Ask("read 5 2000", "got "), "68656c6c6f");
  EXPECT_TRUE(ports.SerialSendBytes("line", "\x01\x02", 2));
  EXPECT_EQ(m_peer.Ask("read 2 2000", "got "), "0102");

  EXPECT_EQ(ports.SerialClose("line"), 0);
  EXPECT_EQ(Alarms(), std::vector<std::string>{"41510:3:line"});
  varnos::test::LogCapture log;
  EXPECT_EQ(ports.SerialClose("line"), 0);
  EXPECT_EQ(ports.SerialReadLine("line", text, "\r\n", 0), -1);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "the serial name [line] not found;"), 1) << "not for the close";
}

// Limits that keep a port's memory bounded: a count far beyond anything a line carries
// gathers over calls instead of sizing one buffer, and a line that never ends is handed
// out whole past 65536 bytes.
TEST_F(SerialLineTest, HugeCountsAndEndlessLinesStayBounded) {
  StoreLine(4, "long");
  serial::SerialManager ports(m_alarms.get());
  ASSERT_EQ(ports.SerialCreate("long"), 0);

  std::string text;
  EXPECT_EQ(ports.SerialReadString("long", text, 0xFFFFFFFFu), 0);
  unsigned char sink[1] = {};  // never written: the count is not reached
  EXPECT_EQ(ports.SerialReadByte("long", 0x7FFFFFFF, sink), 0);
  EXPECT_TRUE(ports.IsSerialExist("long")) << "a count too large to wait for is no device failure";

  constexpr size_t kSent = 70000;
  m_peer.Send("send " + std::string(2 * kSent, '5'));  // 0x55 bytes, no line end; taken while sent
  varnos::test::LogCapture log;
  int result = 0;
  // Read back to back: each call takes at most 80 bytes.
  const auto deadline = std::chrono::steady_clock::now() + seconds(20);
  while ((result = ports.SerialReadLine("long", text, "\r\n", 0)) == 0 && std::chrono::steady_clock::now() < deadline) {
  }
  EXPECT_GT(result, 65536);
  EXPECT_LE(result, 65536 + 80) << "handed out as soon as the limit is passed";
  EXPECT_EQ(text, std::string(static_cast<size_t>(result), 'U'));
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Reached the maximum read length"), 1);
  ASSERT_EQ(m_peer.WaitLine("sent ", &text), true);
  EXPECT_EQ(text, "sent " + std::to_string(kSent));
  std::string rest;
  ASSERT_TRUE(WaitFor([&] { return ports.SerialReadString("long", rest) > 0 && rest.size() >= kSent - result; },
                      seconds(10)));
  EXPECT_EQ(rest, std::string(kSent - result, 'U'));
}

TEST_F(SerialLineTest, ALostDeviceClosesTheNamedPort) {
  StoreLine(3, "lost");
  serial::SerialManager ports(m_alarms.get());
  ASSERT_EQ(ports.SerialCreate("lost"), 0);
  Alarms();
  m_peer.Stop();
  m_pty.Stop();  // the far end is gone: the device hangs up
  varnos::test::LogCapture log;
  std::string text;
  int result = 0;
  ASSERT_TRUE(WaitFor([&] { return (result = ports.SerialReadLine("lost", text, "\n", 0)) != 0; }, seconds(10)));
  EXPECT_EQ(result, -2);
  EXPECT_FALSE(ports.IsSerialExist("lost"));
  EXPECT_EQ(Alarms(), std::vector<std::string>{"41510:3:lost"});
  EXPECT_EQ(ports.SerialSendString("lost", "x"), -1);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "the serial name [lost] not found;"), 1);
}

}  // namespace
