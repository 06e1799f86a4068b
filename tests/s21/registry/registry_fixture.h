#pragma once

// A socket registry on the fake peers, with the stored socket's system variables, and
// loopback peers.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/socket_manager.h"
#include "support/wait.h"
#include "support/socket_world.h"
#include "support/tcp_text_peer.h"

namespace s21 {

// Generous: the machine may be loaded.
constexpr std::chrono::milliseconds kDeadline(20000);
constexpr int kWaitMs = 20000;

class Registry : public ::testing::Test {
 protected:
  void SetUp() override { m_env.Use(m_peers); }

  int Create(const std::string& ip, int port, const std::string& name, int type, std::string suffix = "\\r",
             bool from_program = true) {
    SocketType t = static_cast<SocketType>(type);
    return m_sockets->CreateSocket(ip, port, name, t, suffix, from_program);
  }
  int Server(int port, const std::string& name, bool from_program = true, const std::string& suffix = "\\r") {
    return Create("0.0.0.0", port, name, SOCKET_SERVER, suffix, from_program);
  }
  int Client(int port, const std::string& name, bool from_program = true, const std::string& suffix = "\\r") {
    return Create("127.0.0.1", port, name, SOCKET_CLIENT, suffix, from_program);
  }
  // A peer connected to the server `name` listening on `port`, once the server took it.
  bool ConnectTo(varnos::test::TcpTextPeer& peer, int port, const std::string& name) {
    return peer.Connect(port) && varnos::test::WaitFor([&] { return m_sockets->IsSocketConnected(name); }, kDeadline);
  }
  // Takes the alarms up to the client `name`'s connected notice (13016), which its
  // connection's thread reports just after the connection counts as made; the alarms
  // taken, or empty when the notice does not come.
  std::vector<std::string> TakeUpToConnectedNotice(const std::string& name) {
    std::vector<std::string> taken;
    const bool noticed = varnos::test::WaitFor(
        [&] {
          for (const std::string& alarm : m_env.TakeAlarms()) taken.push_back(alarm);
          return !taken.empty() && taken.back().rfind("13016:26:" + name, 0) == 0;
        },
        kDeadline);
    return noticed ? taken : std::vector<std::string>();
  }
  bool WaitQueued(const std::string& name, int count) {
    return varnos::test::WaitFor([&] { return m_sockets->GetReadBufferSize(name) >= count; }, kDeadline);
  }

  varnos::test::CallLog m_log;
  varnos::test::SocketPeers m_peers{m_log};
  varnos::test::SocketPeerState& m_state = m_peers.state;
  varnos::test::FakeSocketEnvironment m_env;
  varnos::test::SocketVariables m_vars;
  std::unique_ptr<SocketManager> m_sockets{new SocketManager(m_env)};
};

}  // namespace s21
