// Creating, finding and closing named sockets: every result code with its alarm.

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "registry_fixture.h"

namespace {

using s21::Registry;
using Alarms = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
using varnos::test::FreeTcpPort;
using varnos::test::TcpListener;

TEST_F(Registry, ReservedAndTakenServerPorts) {
  struct Case {
    int port;
    bool from_program;
    int result;
    Alarms alarms;
  };
  const Case cases[] = {
      {5050, false, -3, {"13051:3:5050"}},
      {22, false, -3, {"13051:3:22"}},
      {5050, true, -3, {}},  // a program reports its own errors
      {0, true, -3, {}},
      {70000, true, -3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(Server(c.port, "srv", c.from_program), c.result);
    EXPECT_EQ(m_env.TakeAlarms(), c.alarms);
    EXPECT_FALSE(m_sockets->IsEndpointExist("srv"));
  }
  // A port another program on this machine serves.
  TcpListener other;
  EXPECT_EQ(Server(other.Port(), "srv", false), -5);
  EXPECT_EQ(m_env.TakeAlarms(), Alarms{"13051:3:" + std::to_string(other.Port())});
  // The port of a registered server.
  const int port = FreeTcpPort();
  ASSERT_EQ(Server(port, "first", false), 0);
  EXPECT_EQ(m_env.TakeAlarms(), Alarms{"13033:26:first"});
  EXPECT_EQ(Server(port, "second", false), -3);
  EXPECT_EQ(m_env.TakeAlarms(), Alarms{"13051:3:" + std::to_string(port)});
}

// The ports the controller serves are its own wherever they are set (a pendant moved off
// 5050, the SDK's and the streaming ports): no user server takes one, even while nothing
// listens there yet (the stored socket starts before the pendant listens), and what the
// controller keeps it for is named. 22 and 5050 stay refused.
TEST_F(Registry, TheControllersOwnPortsWhereverTheyAreSet) {
  const int pendant = FreeTcpPort(), sdk = FreeTcpPort(), motion = FreeTcpPort(), state = FreeTcpPort();
  m_env.SetControllerPorts({{pendant, "the teach pendant's port"},
                            {sdk, "the SDK's port"},
                            {motion, "trajectory streaming's motion port"},
                            {state, "trajectory streaming's state port"}});
  struct Case {
    int port;
    const char* use;
  };
  const Case cases[] = {{pendant, "the teach pendant's port"},
                        {sdk, "the SDK's port"},
                        {motion, "trajectory streaming's motion port"},
                        {state, "trajectory streaming's state port"},
                        {5050, "a port the controller keeps for itself"},
                        {22, "a port the controller keeps for itself"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(m_sockets->ControllerUseOf(c.port), c.use);
    EXPECT_EQ(Server(c.port, "stored", false), -3);
    EXPECT_EQ(m_env.TakeAlarms(), Alarms{"13051:3:" + std::to_string(c.port)});
    EXPECT_EQ(Server(c.port, "program"), -3);  // a program reports its own errors
    EXPECT_EQ(m_env.TakeAlarms(), Alarms{});
    EXPECT_FALSE(m_sockets->IsEndpointExist("stored"));
    EXPECT_FALSE(m_sockets->IsEndpointExist("program"));
  }
  // A client may still reach them, as any other program's.
  EXPECT_FALSE(m_sockets->CheckClientIPAndPortConflict("127.0.0.1", pendant));
  // A port the controller does not serve stays free to take.
  const int other = FreeTcpPort();
  EXPECT_EQ(m_sockets->ControllerUseOf(other), "");
  EXPECT_EQ(Server(other, "free", false), 0);
  EXPECT_EQ(m_env.TakeAlarms(), Alarms{"13033:26:free"});
}

TEST_F(Registry, ClientAddressChecks) {
  struct Case {
    const char* ip;
    int port;
    bool from_program;
    int result;
    Alarms alarms;
  };
  const Case cases[] = {
      {"127.0.0.1", 5050, false, -3, {"13049:3:c0"}},
      {"192.168.1.160", 22, false, -3, {"13049:3:c1"}},
      {"0.0.0.0", 22, true, -3, {}},
      {"300.1.1.1", 4000, false, -7, {"13054:3:c3"}},
      {"not an address", 4000, true, -7, {}},
      {"127.0.0.1", 0, true, -7, {}},
      {"127.0.0.1", 65536, true, -7, {}},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ip) + ":" + std::to_string(c.port));
    const std::string name = "c" + std::to_string(i++);
    EXPECT_EQ(Create(c.ip, c.port, name, SOCKET_CLIENT, "\\r", c.from_program), c.result);
    EXPECT_EQ(m_env.TakeAlarms(), c.alarms);
    EXPECT_FALSE(m_sockets->IsEndpointExist(name));
  }
  // Port 22 on another address is allowed (it is then only a question of a listener).
  EXPECT_NE(Create("127.0.0.2", 22, "cli", SOCKET_CLIENT), -3);
}

TEST_F(Registry, AClientThatCannotConnectIsGivenUpAfterItsWait) {
  for (const bool from_program : {true, false}) {
    SCOPED_TRACE(from_program);
    const auto start = Clock::now();
    EXPECT_EQ(Client(FreeTcpPort(), "cli", from_program), -4);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(from_program ? 500 : 100));
    EXPECT_FALSE(m_sockets->IsEndpointExist("cli"));
    EXPECT_EQ(m_env.TakeAlarms(), Alarms{});
  }
}

TEST_F(Registry, AProgramStopAbandonsTheConnectionWait) {
  m_state.interrupt_compiling_flag = true;
  const auto start = Clock::now();
  EXPECT_EQ(Client(FreeTcpPort(), "cli"), -4);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_FALSE(m_state.interrupt_compiling_flag);  // taken
}

TEST_F(Registry, NamesAreUniqueAndAnIdenticalClientIsKept) {
  TcpListener peer;
  ASSERT_EQ(Client(peer.Port(), "cli", false), 0);
  EXPECT_EQ(TakeUpToConnectedNotice("cli").size(), 1u);
  // The same client again: kept, with the new suffix.
  EXPECT_EQ(Create("127.0.0.1", peer.Port(), "cli", SOCKET_CLIENT, "\\n", false), 0);
  EXPECT_EQ(m_env.TakeAlarms(), Alarms{"13032:3:cli"});
  EXPECT_EQ(m_sockets->GetCommonSuffix("cli"), "\n");
  EXPECT_EQ(Create("127.0.0.1", peer.Port(), "cli", SOCKET_CLIENT, "\\n", true), 0);
  // Other settings or kind under the same name (the repeated alarm within 250 ms is the
  // intake's to drop).
  EXPECT_EQ(Create("127.0.0.1", peer.Port() + 1, "cli", SOCKET_CLIENT), -2);
  EXPECT_EQ(Create("127.0.0.2", peer.Port(), "cli", SOCKET_CLIENT), -2);
  EXPECT_EQ(Server(FreeTcpPort(), "cli", true), -2);
  EXPECT_EQ(m_env.TakeAlarms(), Alarms{});
  const int port = FreeTcpPort();
  ASSERT_EQ(Server(port, "srv"), 0);
  EXPECT_EQ(Server(port, "srv"), -2);  // a server is never re-created
  EXPECT_EQ(m_sockets->QuerySocketType("cli"), 1);
  EXPECT_EQ(m_sockets->QuerySocketType("srv"), 2);
  EXPECT_EQ(m_sockets->QuerySocketType("none"), 0);
}

TEST_F(Registry, TheStoredNameIsNotForPrograms) {
  m_vars.SetStored("ext", "127.0.0.1", 1, 1, "\\r", false);
  const int port = FreeTcpPort();
  EXPECT_EQ(Server(port, "ext", true), -6);
  EXPECT_EQ(m_env.TakeAlarms(), Alarms{});
  EXPECT_EQ(Server(port, "ext", false), 0);
}

TEST_F(Registry, AtMostTenSockets) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Server(FreeTcpPort(), "s" + std::to_string(i)), 0) << i;
  m_env.TakeAlarms();
  EXPECT_EQ(Server(FreeTcpPort(), "s10"), -1);
  EXPECT_EQ(m_env.TakeAlarms(), Alarms{"13017:3:s10"});
  EXPECT_TRUE(m_sockets->CloseSocket("s3", true));
  EXPECT_EQ(m_env.TakeAlarms(), Alarms{"13036:26:s3"});
  EXPECT_EQ(Server(FreeTcpPort(), "s10"), 0);
}

TEST_F(Registry, AClientWhosePeersCannotBeBoundIsRefused) {
  m_peers.Remove("SystemMonitor");
  TcpListener peer;
  EXPECT_EQ(Client(peer.Port(), "cli"), -1);
  EXPECT_EQ(m_env.TakeAlarms(), Alarms{"13017:3:cli"});
  EXPECT_FALSE(m_sockets->IsEndpointExist("cli"));
}

TEST_F(Registry, ClosingAndQueryingUnknownNames) {
  EXPECT_TRUE(m_sockets->CloseSocket("none", true));
  EXPECT_FALSE(m_sockets->IsSocketExist("none"));
  EXPECT_FALSE(m_sockets->IsSocketConnected("none"));
  EXPECT_EQ(m_sockets->GetCommonSuffix("none"), "");
  EXPECT_EQ(m_sockets->GetReadBufferSize("none"), 0);
  std::string text = "kept";
  EXPECT_FALSE(m_sockets->ReadString("none", text));
  EXPECT_EQ(text, "kept");
  EXPECT_FALSE(m_sockets->SendString("none", "x"));
  std::vector<SocketInfo> list(3);
  EXPECT_EQ(m_sockets->GetSocketInfoList(list), 0);
  EXPECT_TRUE(list.empty());

  // A server without a peer exists as an endpoint but not as a socket to use.
  const int port = FreeTcpPort();
  ASSERT_EQ(Server(port, "srv"), 0);
  EXPECT_TRUE(m_sockets->IsEndpointExist("srv"));
  EXPECT_FALSE(m_sockets->IsSocketExist("srv"));
  EXPECT_FALSE(m_sockets->SendString("srv", "x"));
  TcpListener peer;
  ASSERT_EQ(Client(peer.Port(), "cli", false), 0);
  ASSERT_FALSE(TakeUpToConnectedNotice("cli").empty());
  EXPECT_TRUE(m_sockets->CloseSocket("cli", false));
  EXPECT_EQ(m_env.TakeAlarms(), Alarms{"13025:3:cli"});
  EXPECT_FALSE(m_sockets->IsEndpointExist("cli"));
  // A program closes a server without waiting first, then waiting.
  const bool closed = m_sockets->CloseSocket("srv", false) || m_sockets->CloseSocket("srv", true);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(m_sockets->IsEndpointExist("srv"));
  EXPECT_FALSE(m_sockets->IsListening(std::to_string(port)));
}

TEST_F(Registry, InfoListRecordsThePendantReads) {
  TcpListener peer;
  const std::string sixteen = "abcdefghijklmnop";
  ASSERT_EQ(Create("127.0.0.1", peer.Port(), sixteen, SOCKET_CLIENT, " \\r\\n ", false), 0);
  const int port = FreeTcpPort();
  ASSERT_EQ(Server(port, "srv", true, ""), 0);
  std::vector<SocketInfo> list;
  ASSERT_EQ(m_sockets->GetSocketInfoList(list), 2);
  for (const SocketInfo& info : list) {
    if (info.type == SOCKET_CLIENT) {
      EXPECT_EQ(std::memcmp(info.name, sixteen.data(), 16), 0);  // full field, no terminating zero
      EXPECT_STREQ(info.ip, "127.0.0.1");
      EXPECT_EQ(info.port, peer.Port());
      EXPECT_EQ(info.state, 1);
      EXPECT_EQ(std::string(info.suffix, 2), "\r\n");
      EXPECT_EQ(info.suffix[2], 0);
    } else {
      EXPECT_STREQ(info.name, "srv");
      EXPECT_STREQ(info.ip, "0.0.0.0");
      EXPECT_EQ(info.port, port);
      EXPECT_EQ(info.state, 0);
      EXPECT_EQ(std::string(info.suffix), "\r");
    }
    EXPECT_EQ(info.reconnect, 0);
  }
}

TEST(SuffixText, EscapesAndTrimming) {
  struct Case {
    std::string given;
    std::string result;
  };
  const Case cases[] = {
      {"\\r\\n", "\r\n"}, {"", "\r"}, {"   ", "\r"}, {"\\0", "\r"}, {"\r\n", "\r"}, {" # ", "#"},
      {"\\t\\\\", "\t\\"}, {"END", "END"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    std::string suffix = c.given;
    SocketManager::ReplaceSuffix(suffix);
    EXPECT_EQ(suffix, c.result);
  }
}

}  // namespace
