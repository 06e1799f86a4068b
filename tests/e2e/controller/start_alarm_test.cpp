// The controller program started on its real hardware component with a network
// description the bus cannot use: the bus's alarm is what the pendant is shown as the
// current alarm, also after a pendant connects (whose joint-limit check cannot read a
// position the hardware never measured).
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/controller_process.h"
#include "support/pendant_client.h"
#include "support/tcp_text_peer.h"

namespace {

using varnos::test::ControllerProcessTest;
using varnos::test::PendantClient;
using varnos::test::PendantFrame;

class StartAlarm : public ControllerProcessTest {
 protected:
  void SetUp() override {
    ControllerProcessTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(UseFreePorts());
  }
  // The current alarm as the pendant reads it ("code$source$argument", empty for none).
  static std::string CurrentAlarm(PendantClient& pendant) {
    if (!pendant.Request(7, 2)) return "<not sent>";
    PendantFrame reply;
    while (pendant.Reply(reply, 20000)) {
      if (reply.id == 7 && reply.arg == 2) return reply.data;
    }
    return "<no reply>";
  }
};

TEST_F(StartAlarm, ABrokenNetworkDescriptionStaysTheCurrentAlarm) {
  std::ofstream(m_temp_root.WorkDir() + "/dev_eni.xml", std::ios::trunc) << "<EtherCATConfig><Config>";
  ASSERT_TRUE(m_process->Start({}, false)) << m_process->Log();
  EXPECT_GE(m_process->LogCount("Alarm recv, Code[38004]"), 1) << m_process->Log();
  // Asked again and again (the system monitor takes a new alarm within a few cycles), by
  // two pendants one after the other: always the bus's alarm.
  for (int n = 1; n <= 2; ++n) {
    PendantClient pendant;
    ASSERT_TRUE(pendant.Connect(m_hmi_port));
    for (int ask = 1; ask <= 5; ++ask) {
      SCOPED_TRACE("pendant " + std::to_string(n) + ", request " + std::to_string(ask));
      const std::string alarm = CurrentAlarm(pendant);
      EXPECT_EQ(alarm.compare(0, 6, "38004$"), 0) << alarm;
      pendant.Drain(100);
    }
  }
  // The replies came after each connection's start-up, which checks the joint limits.
  EXPECT_EQ(m_process->LogCount("Alarm recv, Code[50027]"), 0) << "no joint is known to be out of its limits";
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
}

}  // namespace
