// The socket statements and functions against a Python socket peer on loopback: what
// arrives on the wire, what the reads make of what the peer sends, the argument checks
// and their order, and the waits of a client's connection and of the reads, counted in
// the task's cycles.

#include <gtest/gtest.h>

#include "network/socket_manager.h"
#include "support/language_fixture.h"
#include "support/socket_world.h"
#include "support/peer_process.h"
#include "support/tcp_text_peer.h"
#include "support/wait.h"

namespace {

using varnos::test::PeerProcess;
constexpr int kRetry = -1;
constexpr double kPeriod = 0.002;  // the scratch interpreter's cycle [s]

class Sockets : public varnos::test::LanguageTest {
 protected:
  void SetUp() override {
    const std::string missing = varnos::test::MissingProgram(varnos::test::kSystemPython, "python3");
    ASSERT_TRUE(missing.empty()) << missing;
    ASSERT_TRUE(m_peer.Start({varnos::test::kSystemPython, varnos::test::PeerScript("socket_peer.py")}));
    ASSERT_TRUE(m_peer.WaitLine("ready", nullptr)) << m_peer.Output();
    m_env.Use(m_peers);
    GetLanguageServices().sockets = m_sockets.get();
    StartScratch({"int st", "int a[3]", "double d[2]", "bool bits[16]", "byte b[2]", "string txt", "int n",
                  "CONST int k = 5"});
  }
  void TearDown() override {
    m_peer.Stop();
    GetLanguageServices().sockets = nullptr;
  }

  // A client "s1" of the program connected to the peer, which listens.
  void Connect(const std::string& name = "s1") {
    const std::string port = m_peer.Ask("listen", "port ");
    ASSERT_EQ(LineCode("SocketCreate(\"127.0.0.1\", " + port + ", " + name + ")"), "");
    ASSERT_EQ(m_peer.Ask("accept 5000", "accepted"), "");
  }
  // What the peer receives: up to `bytes` bytes within `ms` ms, as hex.
  std::string Received(int bytes, int ms = 5000) {
    return m_peer.Ask("read " + std::to_string(bytes) + " " + std::to_string(ms), "got ");
  }
  // The peer sends `text`; the program's socket has queued it as a message.
  void PeerSends(const std::string& hex, const std::string& name = "s1", int messages = 1) {
    ASSERT_EQ(m_peer.Ask("send " + hex, "sent "), std::to_string(hex.size() / 2));
    ASSERT_TRUE(varnos::test::WaitFor([&] { return m_sockets->GetReadBufferSize(name) >= messages; },
                                      std::chrono::seconds(20)));
  }
  // Runs the line as program execution does, once per cycle with the wait counted down
  // first, until it ends; the number of cycles it ran again.
  int RunWaiting(const std::string& line, int limit = 100000) {
    int again = 0;
    while (again < limit) {
      C().CountDownWait();
      if (Line(line) != kRetry) break;
      ++again;
    }
    return again;
  }

  PeerProcess m_peer;
  varnos::test::CallLog m_log;
  varnos::test::SocketPeers m_peers{m_log};
  varnos::test::FakeSocketEnvironment m_env;
  std::unique_ptr<SocketManager> m_sockets{new SocketManager(m_env)};
};

std::string Hex(const std::string& s) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char ch : s) {
    out += kDigits[ch >> 4];
    out += kDigits[ch & 15];
  }
  return out;
}

}  // namespace

TEST_F(Sockets, SendingPutsTheBytesOnTheWire) {
  Connect();
  EXPECT_EQ(LineCode("SocketSendInt(258, s1)"), "");
  EXPECT_EQ(Received(5), "02010000" + Hex("\r"));
  EXPECT_EQ(LineCode("SocketSendStringLine(\"abc\", s1)"), "");
  EXPECT_EQ(Received(4), Hex("abc\r"));
  // Blanks at both ends go; the escape words become control characters. The registry ends
  // every message with the suffix.
  EXPECT_EQ(LineCode("SocketSendString(\"  x\\ny \", s1)"), "");
  EXPECT_EQ(Received(4), Hex("x\ny\r"));
  static_cast<uint8_t*>(Var("b")->GetValue())[0] = 'A';
  static_cast<uint8_t*>(Var("b")->GetValue())[1] = 'B';
  EXPECT_EQ(LineCode("SocketSendByte(b, s1)"), "");
  EXPECT_EQ(Received(3), Hex("AB\r"));
  // The function forms yield their status.
  EXPECT_EQ(LineCode("n = SocketSendInt(1, s1)"), "");
  EXPECT_EQ(Get<int32_t>("n"), 0);
  Received(5);
  EXPECT_EQ(LineCode("n = SocketSendString(\"x\", nosuch)"), "");
  EXPECT_EQ(Get<int32_t>("n"), -2);
}

TEST_F(Sockets, SendChecksAndTheirOrder) {
  Connect();
  struct Case {
    const char* line;
    const char* code;
  };
  const Case cases[] = {
      {"SocketSendByte(256, s1)", "41001"},
      {"SocketSendByte(-1, s1)", "41001"},
      {"SocketSendByte(1.5, s1)", "41030"},
      {"n = SocketSendByte(300, s1)", "41452"},
      {"SocketSendByte(1.5, nosuch)", "41077"},  // the name is looked at first
      {"SocketSendInt(1.5, nosuch)", "41030"},   // the type is looked at first
      {"n = SocketSendByte(1.5, nosuch)", ""},   // -2, whatever the datum
      {"SocketSendString(5, s1)", "41030"},
      {"SocketSendStringLine(\"x\", nosuch)", "41077"},
  };
  for (const Case& c : cases) EXPECT_EQ(LineCode(c.line), c.code) << c.line;
  EXPECT_EQ(Get<int32_t>("n"), -2);
  EXPECT_EQ(Received(16, 300), "") << "nothing was sent";
}

TEST_F(Sockets, ReadsTakeOneMessageEach) {
  Connect();
  PeerSends(Hex("1,2,3\r"));
  EXPECT_EQ(LineCode("a = SocketReadInt(3, s1)"), "");
  EXPECT_EQ(Get<int32_t>("a", 0), 1);
  EXPECT_EQ(Get<int32_t>("a", 2), 3);
  // Blanks and line ends around and inside pieces go; a fourth piece is ignored.
  PeerSends(Hex(" 4 ,\n5, 6 7,junk\r"));
  EXPECT_EQ(LineCode("a = SocketReadInt(3, s1)"), "");
  EXPECT_EQ(Get<int32_t>("a", 0), 4);
  EXPECT_EQ(Get<int32_t>("a", 2), 67);
  PeerSends(Hex("1,2\r"));
  EXPECT_EQ(LineCode("a = SocketReadInt(3, s1)"), "41079");
  EXPECT_EQ(Get<int32_t>("a", 0), 4) << "unchanged";
  PeerSends(Hex("1,,3\r"));
  EXPECT_EQ(LineCode("a = SocketReadInt(3, s1)"), "41079") << "an empty piece";
  EXPECT_EQ(LineCode("n = ChkNet(s1)"), "");
  EXPECT_EQ(Get<int32_t>("n"), 0) << "a message that does not fit is lost";
  PeerSends(Hex("1.5,-2e3\r"));
  EXPECT_EQ(LineCode("d = SocketReadDouble(2, s1)"), "");
  EXPECT_EQ(Get<double>("d", 1), -2000.0);
  PeerSends(Hex("\x01\x80\r"));
  EXPECT_EQ(LineCode("bits = SocketReadBit(16, s1)"), "");
  EXPECT_TRUE(Get<bool>("bits", 0));
  EXPECT_TRUE(Get<bool>("bits", 15));
  EXPECT_FALSE(Get<bool>("bits", 1));
  PeerSends(Hex("say \"hi\"\r"));
  EXPECT_EQ(LineCode("txt = SocketReadString(s1)"), "");
  EXPECT_EQ(Get<std::string>("txt"), "say hi");
  // ChkNet and ClearSocketBuff count the waiting messages.
  EXPECT_EQ(LineCode("n = ChkNet(s1)"), "");
  EXPECT_EQ(Get<int32_t>("n"), 0);
  PeerSends(Hex("a\rb\r"), "s1", 2);
  EXPECT_EQ(LineCode("n = ClearSocketBuff(s1)"), "");
  EXPECT_EQ(Get<int32_t>("n"), 2);
  EXPECT_EQ(LineCode("n = ChkNet(nosuch)"), "");
  EXPECT_EQ(Get<int32_t>("n"), -1);
}

TEST_F(Sockets, ReadArgumentsAreCheckedBeforeAnythingIsSized) {
  Connect();
  struct Case {
    const char* line;
    const char* code;
  };
  const Case cases[] = {
      {"a = SocketReadInt(0, s1)", "43217"},      {"a = SocketReadInt(16001, s1)", "43217"},
      {"d = SocketReadDouble(8001, s1)", "43218"}, {"bits = SocketReadBit(1001, s1)", "43219"},
      {"b = SocketReadByte(2000000000, s1)", "43220"}, {"a = SocketReadInt(-5, s1)", "43217"},
      {"a = SocketReadInt(1.0, s1)", "41030"},    {"a = SocketReadInt(3, 86401, s1)", "41128"},
      {"a = SocketReadInt(3, -1, s1)", "41128"},  {"a = SocketReadInt(3, 1, s1, 2.0)", "41030"},
      {"a = SocketReadInt(3, 1, s1, k)", "41003"}, {"a = SocketReadInt(3, nosuch)", "41077"},
      {"a = SocketReadInt(3, 0, s1)", "41127"},   {"txt = SocketReadString(0, s1)", "41127"},
  };
  for (const Case& c : cases) EXPECT_EQ(LineCode(c.line), c.code) << c.line;
  EXPECT_EQ(Get<int32_t>("k"), 5);
  // The status form: a missing socket leaves -2, no error, the target unchanged.
  ASSERT_EQ(LineCode("a[1] = 42"), "");
  EXPECT_EQ(LineCode("a = SocketReadInt(3, 1, nosuch, st)"), "");
  EXPECT_EQ(Get<int32_t>("st"), -2);
  EXPECT_EQ(Get<int32_t>("a", 0), 42);
}

TEST_F(Sockets, AReadWaitsAcrossCyclesUpToItsTimeout) {
  Connect();
  ASSERT_EQ(LineCode("a[1] = 42"), "");
  // Status form, 2 s: the line runs again every cycle, then st is -1 and a unchanged.
  EXPECT_EQ(RunWaiting("a = SocketReadInt(3, 2, s1, st)"), static_cast<int>(2 / kPeriod));
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(Get<int32_t>("st"), -1);
  EXPECT_EQ(Get<int32_t>("a", 0), 42);
  EXPECT_FALSE(C().m_waiting);
  // Without status the expiry is an error.
  EXPECT_EQ(RunWaiting("a = SocketReadInt(3, 1, s1)"), static_cast<int>(1 / kPeriod));
  EXPECT_EQ(Error(), "41127");
  C().CountDownWait();
  EXPECT_FALSE(C().m_waiting) << "program execution ends the wait the error left";
  // A message arriving while the read waits is taken at its next run.
  EXPECT_EQ(Line("a = SocketReadInt(3, 5, s1, st)"), kRetry);
  EXPECT_EQ(Get<int32_t>("st"), 0);
  PeerSends(Hex("4,5,6\r"));
  EXPECT_EQ(Line("a = SocketReadInt(3, 5, s1, st)"), 0);
  EXPECT_EQ(Get<int32_t>("a", 2), 6);
  EXPECT_FALSE(C().m_waiting);
  // In step run a read with nothing waiting fails at once.
  C().m_continuousRun = 0;
  EXPECT_EQ(LineCode("a = SocketReadInt(3, 5, s1, st)"), "41127");
  C().m_continuousRun = 1;
  // A condition or a statement argument never sees the placeholder: the line runs again.
  EXPECT_EQ(Line("IF (SocketReadInt(1, 5, s1)[1] > 0)"), kRetry);
  EXPECT_EQ(Line("SocketSendInt(SocketReadInt(1, 5, s1)[1], s1)"), kRetry);
  EXPECT_EQ(Received(8, 300), "") << "nothing was sent";
}

TEST_F(Sockets, ClientConnectionWaitAndCreateChecks) {
  // Nothing listens on the peer's port once it is closed again: each attempt takes up to
  // 500 ms, the wait 3 s in all.
  const std::string port = std::to_string(varnos::test::FreeTcpPort());
  const std::string create = "SocketCreate(\"127.0.0.1\", " + port + ", c1)";
  const int attempt = static_cast<int>(500.0 / kPeriod / 1000.0 + 1.0);
  const int again = RunWaiting(create);
  EXPECT_EQ(Error(), "13050");
  // The first attempt starts the wait; each further one takes its cycles and one more.
  EXPECT_EQ(again, 1 + (static_cast<int>(3.0 / kPeriod) - 1) / (attempt + 1));
  C().CountDownWait();
  // The function goes on with -1; in step run both fail at once.
  EXPECT_EQ(RunWaiting("n = " + create), again);
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(Get<int32_t>("n"), -1);
  C().m_continuousRun = 0;
  EXPECT_EQ(LineCode(create), "13050");
  EXPECT_EQ(LineCode("n = " + create), "13050");
  C().m_continuousRun = 1;

  struct Case {
    std::string line;
    const char* code;
  };
  const Case cases[] = {
      {"SocketCreate(\"127.0.0.1\", 4000, server, \"\\\\r\", c2)", "41082"},
      {"SocketCreate(4000, client, \"\\\\r\", c2)", "41082"},
      {"SocketCreate(4000, server, \"12345678901\", c2)", "41081"},
      {"SocketCreate(\"127.0.0.1.12345678901\", 4000, c2)", "41081"},
      {"SocketCreate(\"127.0.0.1\", \"4000\", c2)", "41030"},
      {"SocketCreate(\"300.1.1.1\", 4000, c2)", "13054"},
      {"SocketClose(nosuch)", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LineCode(c.line), c.code) << c.line;
}

TEST_F(Sockets, ServerFormAcceptsAPeer) {
  const int port = varnos::test::FreeTcpPort();
  const std::string create = "SocketCreate(" + std::to_string(port) + ", server, \"\", srv)";
  ASSERT_EQ(LineCode(create), "");
  EXPECT_EQ(LineCode(create), "13032") << "a server of that name exists";
  EXPECT_EQ(LineCode("SocketSendInt(1, srv)"), "41077") << "no peer yet";
  EXPECT_EQ(m_peer.Ask("connect " + std::to_string(port) + " 5000", "connected"), "");
  ASSERT_TRUE(varnos::test::WaitFor([&] { return m_sockets->IsSocketConnected("srv"); },
                                    std::chrono::seconds(20)));
  EXPECT_EQ(LineCode("SocketSendStringLine(\"hi\", srv)"), "");
  EXPECT_EQ(Received(3), Hex("hi\r")) << "the empty suffix is a carriage return";
  PeerSends(Hex("ok\r"), "srv");
  EXPECT_EQ(LineCode("txt = SocketReadString(srv)"), "");
  EXPECT_EQ(Get<std::string>("txt"), "ok");
  RunWaiting("SocketClose(srv)");
  EXPECT_EQ(Error(), "");
  EXPECT_FALSE(m_sockets->IsEndpointExist("srv"));
}

TEST_F(Sockets, ReplayedLinesTouchNoSocket) {
  C().m_recompiling = true;
  const std::string port = m_peer.Ask("listen", "port ");
  for (const std::string& line : {"SocketCreate(\"127.0.0.1\", " + port + ", s1)", std::string("n = ChkNet(s1)"),
                                  std::string("a = SocketReadInt(3, s1)")}) {
    EXPECT_EQ(Line(line), 0) << line;
    EXPECT_EQ(Error(), "") << line;
  }
  C().m_recompiling = false;
  EXPECT_EQ(m_peer.Ask("accept 300", ""), "none");
  EXPECT_FALSE(m_sockets->IsEndpointExist("s1"));
}
