// Socket programs in a static task, against a Python socket peer: what the program sends
// arrives on the wire, what the peer sends is read, a status read times out after its
// seconds with the target unchanged, and the errors stop the task.

#include <chrono>

#include <gtest/gtest.h>

#include "compiler/compiler.h"
#include "compiler/symbol_table.h"
#include "network/socket_manager.h"
#include "support/peer_process.h"
#include "support/socket_world.h"
#include "support/task_rig.h"
#include "support/tcp_text_peer.h"
#include "support/wait.h"

namespace {

using Clock = std::chrono::steady_clock;
using varnos::test::WaitUntil;
constexpr int kStatic = 1;
constexpr int kTrustNone = 0;
// How long a step of the task may take at most: the task counts a read's or a connect's
// time-out in its own cycles, which come as late as the CPU it shares lets them (ten
// times the seconds when it gets a tenth of it).
constexpr double kPatience = 120.0;
// The peer's own waits for the task ("accept 120000": milliseconds), and a little longer
// for its answer.
constexpr std::chrono::milliseconds kPeerPatience{125000};

class SocketTask : public varnos::test::TaskBenchTest {
 protected:
  void SetUp() override {
    TaskBenchTest::SetUp();
    m_env.Use(m_peers);
    GetLanguageServices().sockets = m_sockets.get();
    for (const char* code : {"41079", "13050", "41127"}) bench->alarm_world.levels[code] = ALARM_LEVEL_ERROR;
    ASSERT_TRUE(m_peer.Start({varnos::test::kSystemPython, varnos::test::PeerScript("socket_peer.py")}));
    ASSERT_TRUE(m_peer.WaitLine("ready", nullptr)) << m_peer.Output();
  }
  void TearDown() override {
    m_peer.Stop();
    TaskBenchTest::TearDown();
    GetLanguageServices().sockets = nullptr;
  }
  // The value of a global variable of the task's interpreter (-1000 when missing).
  int Int(int id, const std::string& name, int index = 0) {
    SymbolRecord* r = Listed(id)->GetCompiler()->GlobalSymbolTab()->GetMemberPtr(name);
    return r && r->GetValue() ? static_cast<const int32_t*>(r->GetValue())[index] : -1000;
  }
  bool HasAlarm(const std::string& code) {
    for (const std::string& a : bench->Alarms()) {
      if (a.compare(0, code.size() + 1, code + ":") == 0) return true;
    }
    return false;
  }

  varnos::test::PeerProcess m_peer;
  varnos::test::CallLog m_log;
  varnos::test::SocketPeers m_peers{m_log};
  varnos::test::FakeSocketEnvironment m_env;
  std::unique_ptr<SocketManager> m_sockets{new SocketManager(m_env)};
};

}  // namespace

TEST_F(SocketTask, AProgramTalksToThePeer) {
  const std::string port = m_peer.Ask("listen", "port ");
  const int id = Add("sockets", kStatic, kTrustNone,
                     {"  SocketCreate(\"127.0.0.1\", " + port + ", s1)", "  SocketSendInt(258, s1)",
                      "  SocketSendStringLine(\"abc\", s1)", "  a = SocketReadInt(3, s1)", "  step = 1",
                      "  b = SocketReadInt(3, 2, s1, st)", "  step = 2", "  b = SocketReadInt(3, s1)", "  step = 3"},
                     {"  int a[3]", "  int b[3] = {7, 7, 7}", "  int st = 5", "  int step = 0"});
  ASSERT_GE(id, 0);
  Listed(id)->StaticOrSemistaticTaskStartUp();
  ASSERT_EQ(m_peer.Ask("accept 120000", "accepted", kPeerPatience), "") << m_peer.Output();
  EXPECT_EQ(m_peer.Ask("read 5 120000", "got ", kPeerPatience), "020100000d")
      << "258, least significant byte first, and the suffix";
  EXPECT_EQ(m_peer.Ask("read 4 120000", "got ", kPeerPatience), "6162630d");
  EXPECT_EQ(m_peer.Ask("send 312c322c330d", "sent "), "6");  // "1,2,3\r"
  ASSERT_TRUE(WaitUntil([&] { return Int(id, "step") == 1; }, kPatience));
  const Clock::time_point read_started = Clock::now();
  EXPECT_EQ(Int(id, "a", 0), 1);
  EXPECT_EQ(Int(id, "a", 2), 3);
  // Nothing comes for the status read: after about 2 s st is -1 and b unchanged.
  ASSERT_TRUE(WaitUntil([&] { return Int(id, "step") == 2; }, kPatience));
  const double waited = std::chrono::duration<double>(Clock::now() - read_started).count();
  EXPECT_GT(waited, 1.5);
  EXPECT_EQ(Int(id, "st"), -1);
  EXPECT_EQ(Int(id, "b", 0), 7);
  // Two numbers for three: the read fails and the task stops with the error.
  EXPECT_EQ(m_peer.Ask("send 312c320d", "sent "), "4");  // "1,2\r"
  ASSERT_TRUE(WaitUntil([&] { return Listed(id)->IsTaskInErrorState(); }, kPatience));
  EXPECT_TRUE(HasAlarm("41079"));
  EXPECT_EQ(Int(id, "step"), 2);
  EXPECT_EQ(Int(id, "b", 0), 7);
}

TEST_F(SocketTask, AClientToAClosedPortGivesUpAfterThreeSeconds) {
  const std::string port = std::to_string(varnos::test::FreeTcpPort());
  const int id = Add("closed", kStatic, kTrustNone, {"  SocketCreate(\"127.0.0.1\", " + port + ", c1)"});
  ASSERT_GE(id, 0);
  const Clock::time_point start = Clock::now();
  Listed(id)->StaticOrSemistaticTaskStartUp();
  ASSERT_TRUE(WaitUntil([&] { return Listed(id)->IsTaskInErrorState(); }, kPatience));
  EXPECT_GT(std::chrono::duration<double>(Clock::now() - start).count(), 2.5);
  EXPECT_TRUE(HasAlarm("13050"));
}

TEST_F(SocketTask, TheServerFormAcceptsAClient) {
  const int port = varnos::test::FreeTcpPort();
  const int id = Add("server", kStatic, kTrustNone,
                     {"  SocketCreate(" + std::to_string(port) + ", server, \"\", srv)", "  WHILE (ChkNet(srv) < 1)",
                      "  ENDWHILE", "  txt = SocketReadString(srv)", "  SocketSendStringLine(txt, srv)", "  step = 1",
                      // A static task runs its program again from the start: it stays here so that
                      // the step stays set and the server is not created a second time.
                      "  WHILE (step == 1)", "    WaitTime 0.05", "  ENDWHILE"},
                     {"  string txt", "  int step = 0"});
  ASSERT_GE(id, 0);
  Listed(id)->StaticOrSemistaticTaskStartUp();
  ASSERT_EQ(m_peer.Ask("connect " + std::to_string(port) + " 120000", "connected", kPeerPatience), "")
      << m_peer.Output();
  EXPECT_EQ(m_peer.Ask("send 70696e670d", "sent "), "5");  // "ping\r"
  EXPECT_EQ(m_peer.Ask("read 5 120000", "got ", kPeerPatience), "70696e670d") << "the program answers what it read";
  EXPECT_TRUE(WaitUntil([&] { return Int(id, "step") == 1; }, kPatience));
}
