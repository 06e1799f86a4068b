// Connections on the wire: suffix framing both ways, typed data, framing errors, the
// server's newest link, broken links and reconnection, and the command mode over TCP.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "registry_fixture.h"

namespace {

using s21::kDeadline;
using s21::kWaitMs;
using s21::Registry;
using Alarms = std::vector<std::string>;
using varnos::test::FreeTcpPort;
using varnos::test::TcpListener;
using varnos::test::TcpTextPeer;
using varnos::test::WaitFor;

bool Contains(const Alarms& alarms, const std::string& prefix) {
  for (const std::string& a : alarms) {
    if (a.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

TEST_F(Registry, SuffixFramingBothWays) {
  TcpListener listener;
  ASSERT_EQ(Client(listener.Port(), "cli"), 0);
  TcpTextPeer peer;
  ASSERT_TRUE(listener.Accept(peer));
  EXPECT_TRUE(m_sockets->SendString("cli", "a"));
  EXPECT_TRUE(m_sockets->SendString("cli", "b"));
  EXPECT_TRUE(m_sockets->SendInt("cli", 1));
  EXPECT_TRUE(m_sockets->SendBytes("cli", "\0z", 2));
  EXPECT_TRUE(m_sockets->SendByte("cli", 'q'));
  const std::string expected("a\rb\r\x01\x00\x00\x00\r\0z\rq\r", 14);
  std::string wire;
  ASSERT_TRUE(WaitFor(
      [&] {
        wire += peer.Drain(50);
        return wire.size() >= expected.size();
      },
      kDeadline))
      << wire.size() << " [" << wire << "]";
  EXPECT_EQ(wire, expected) << wire.size();

  ASSERT_TRUE(peer.SendRaw(std::string("x\ry\r\r1,2\r", 9)));  // an empty message between is ignored
  ASSERT_TRUE(WaitQueued("cli", 3));
  std::string text;
  EXPECT_TRUE(m_sockets->ReadString("cli", text));
  EXPECT_EQ(text, "x");
  EXPECT_TRUE(m_sockets->ReadString("cli", text));
  EXPECT_EQ(text, "y");
  int values[2] = {};
  EXPECT_EQ(m_sockets->ReadInt("cli", 2, values), 2);
  EXPECT_EQ(values[1], 2);
  m_sockets->ClearSocketBuff("cli");
  EXPECT_EQ(m_sockets->GetReadBufferSize("cli"), 0);
}

TEST_F(Registry, MessagesLongerThanTheBufferAreNeitherSentNorReceived) {
  const int port = FreeTcpPort();
  ASSERT_EQ(Server(port, "srv", true, "#"), 0);
  TcpTextPeer peer("#");
  ASSERT_TRUE(ConnectTo(peer, port, "srv"));
  // 65,535 bytes with the suffix is the most one message may take.
  EXPECT_TRUE(m_sockets->SendString("srv", std::string(65534, 'a')));
  EXPECT_FALSE(m_sockets->SendString("srv", std::string(65535, 'b')));
  std::string msg;
  ASSERT_TRUE(peer.Receive(msg, kWaitMs));
  EXPECT_EQ(msg.size(), 65534u);
  ASSERT_TRUE(peer.Send("end"));
  ASSERT_TRUE(peer.Receive(msg, 200) == false);  // nothing else was sent

  // 65,535 bytes received without the suffix: the link is dropped.
  m_env.TakeAlarms();
  ASSERT_TRUE(peer.SendRaw(std::string(65535, 'c')));
  EXPECT_TRUE(peer.ClosedByPeer(kWaitMs));
  EXPECT_TRUE(WaitFor([&] { return Contains(m_env.TakeAlarms(), "13038:26:"); }, kDeadline));
  EXPECT_FALSE(m_sockets->IsSocketExist("srv"));
  EXPECT_TRUE(m_sockets->IsEndpointExist("srv"));  // still listening for the next peer
  TcpTextPeer next("#");
  EXPECT_TRUE(ConnectTo(next, port, "srv"));
}

TEST_F(Registry, AClientWithAnUnframableStreamLeavesTheRegistry) {
  TcpListener listener;
  ASSERT_EQ(Client(listener.Port(), "cli"), 0);
  TcpTextPeer peer;
  ASSERT_TRUE(listener.Accept(peer));
  m_env.TakeAlarms();
  ASSERT_TRUE(peer.SendRaw(std::string(70000, 'c')));
  EXPECT_TRUE(WaitFor([&] { return !m_sockets->IsEndpointExist("cli"); }, kDeadline));
  // The alarm may come a moment after the link left.
  EXPECT_TRUE(WaitFor([&] { return Contains(m_env.TakeAlarms(), "13026:26:cli,"); }, kDeadline));
  EXPECT_TRUE(peer.ClosedByPeer(kWaitMs));
}

TEST_F(Registry, TheNewestPeerReplacesTheServersLink) {
  const int port = FreeTcpPort();
  ASSERT_EQ(Server(port, "srv"), 0);
  TcpTextPeer first, second;
  ASSERT_TRUE(ConnectTo(first, port, "srv"));
  const std::string first_info = m_sockets->FindServer("srv")->GetLinkInfo();
  EXPECT_EQ(first_info, "127.0.0.1," + std::to_string(port) + ",127.0.0.1," + std::to_string(first.LocalPort()));
  ASSERT_TRUE(second.Connect(port));
  EXPECT_TRUE(first.ClosedByPeer(kWaitMs));
  EXPECT_TRUE(WaitFor([&] { return m_sockets->FindServer("srv")->GetLinkInfo() != first_info; }, kDeadline));
  EXPECT_EQ(m_sockets->FindServer("srv")->GetLinkInfo(),
            "127.0.0.1," + std::to_string(port) + ",127.0.0.1," + std::to_string(second.LocalPort()));
  EXPECT_TRUE(m_sockets->SendString("srv", "to second"));
  std::string msg;
  ASSERT_TRUE(second.Receive(msg));
  EXPECT_EQ(msg, "to second");
  // The new link is a fresh one: nothing of the first peer is left in its queue.
  EXPECT_EQ(m_sockets->GetReadBufferSize("srv"), 0);
}

TEST_F(Registry, AProgramClientWhosePeerLeavesIsGone) {
  TcpListener listener;
  ASSERT_EQ(Client(listener.Port(), "cli"), 0);
  TcpTextPeer peer;
  ASSERT_TRUE(listener.Accept(peer));
  m_env.TakeAlarms();
  peer.Close();
  EXPECT_TRUE(WaitFor([&] { return !m_sockets->IsSocketExist("cli"); }, kDeadline));
  EXPECT_TRUE(Contains(m_env.TakeAlarms(), "13026:26:cli,"));
  ASSERT_EQ(Client(listener.Port(), "cli"), 0);  // the name is free again
}

TEST_F(Registry, TheStoredClientReconnectsWhileItsSwitchIsOn) {
  m_vars.SetReconnect(true);
  TcpListener listener;
  ASSERT_EQ(Client(listener.Port(), "ext", false), 0);
  TcpTextPeer peer;
  ASSERT_TRUE(listener.Accept(peer));
  peer.Close();
  EXPECT_TRUE(WaitFor([&] { return m_sockets->GetClientLinkConnectState("ext") == CLIENT_RECONNECTING; }, kDeadline));
  ASSERT_TRUE(listener.Accept(peer));  // it connects again by itself
  EXPECT_TRUE(WaitFor([&] { return m_sockets->IsSocketConnected("ext"); }, kDeadline));
  std::vector<SocketInfo> list;
  ASSERT_EQ(m_sockets->GetSocketInfoList(list), 1);
  EXPECT_EQ(list[0].state, 1);
  // While its peer is away, failed attempts follow each other.
  listener.Close();
  peer.Close();
  EXPECT_TRUE(WaitFor([&] { return !m_sockets->IsSocketConnected("ext"); }, kDeadline));
  EXPECT_TRUE(m_sockets->IsEndpointExist("ext"));
}

TEST_F(Registry, TheStoredSocketTakesCommandsOverTheWire) {
  const int port = FreeTcpPort();
  ASSERT_EQ(Server(port, "ext", false, "\\n"), 0);
  TcpTextPeer peer("\n");
  ASSERT_TRUE(ConnectTo(peer, port, "ext"));
  std::string msg;
  ASSERT_TRUE(peer.Send("state"));
  ASSERT_TRUE(peer.Receive(msg));
  EXPECT_EQ(msg, "MOTOR_OFF");
  ASSERT_TRUE(peer.Send(" state"));
  ASSERT_TRUE(peer.Send("motor_on"));
  ASSERT_TRUE(peer.Receive(msg, kWaitMs));
  EXPECT_EQ(msg, "true");  // the delayed answer, on the same connection
  EXPECT_EQ(m_sockets->GetReadBufferSize("ext"), 1);  // " state" only
  // A program's server offers no commands.
  const int other = FreeTcpPort();
  ASSERT_EQ(Server(other, "prog"), 0);
  TcpTextPeer program_peer("\r");
  ASSERT_TRUE(ConnectTo(program_peer, other, "prog"));
  ASSERT_TRUE(program_peer.Send("state"));
  ASSERT_TRUE(program_peer.Send("Quarvelo::SocketInterface::Disable"));
  ASSERT_TRUE(program_peer.Receive(msg));
  EXPECT_EQ(msg, "true");
  EXPECT_EQ(m_sockets->GetReadBufferSize("prog"), 1);
}

TEST_F(Registry, AFullSendQueueMakesTheSenderWait) {
  const int port = FreeTcpPort();
  ASSERT_EQ(Server(port, "srv"), 0);
  TcpTextPeer peer;
  ASSERT_TRUE(peer.Connect(port, "127.0.0.1", 4096));
  ASSERT_TRUE(WaitFor([&] { return m_sockets->IsSocketConnected("srv"); }, kDeadline));
  // The peer reads nothing: the kernel's buffers fill, then the send queue.
  const std::string chunk(60000, 'x');
  const int chunks = 200;
  std::atomic<int> sent{0};
  std::atomic<bool> done{false};
  std::thread sender([&] {
    for (int i = 0; i < chunks; ++i) {
      if (!m_sockets->SendString("srv", chunk)) break;
      ++sent;
    }
    done = true;
  });
  // The sender is held: no progress for a while, and not finished.
  int before = -1;
  EXPECT_TRUE(WaitFor(
      [&] {
        const int now = sent.load();
        const bool still = now == before;
        before = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return still && sent.load() == now;
      },
      kDeadline));
  EXPECT_FALSE(done.load()) << sent.load();
  EXPECT_LT(sent.load(), chunks);
  // ...and goes on when the peer reads.
  const size_t total = chunks * (chunk.size() + 1);
  EXPECT_EQ(peer.Swallow(total, kWaitMs), total);
  sender.join();
  EXPECT_EQ(sent.load(), chunks);
}

}  // namespace
