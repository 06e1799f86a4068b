#pragma once

// A stored-socket connection (it accepts commands) bound to the fake peers, without a
// network.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/socket_world.h"

namespace s21 {

class CommandMode : public ::testing::Test {
 protected:
  void SetUp() override {
    m_env.Use(m_peers);
    ASSERT_TRUE(m_conn->Config());
  }

  // Sends `text` and returns the answers it gave at once.
  std::vector<std::string> Ask(const std::string& text) {
    m_conn->Receive(text);
    return m_conn->TakeAnswers();
  }
  // The single answer to `text` ("<none>" without one, "<several>" for more).
  std::string Answer(const std::string& text) {
    const std::vector<std::string> a = Ask(text);
    return a.empty() ? "<none>" : a.size() > 1 ? "<several>" : a[0];
  }

  varnos::test::CallLog m_log;
  varnos::test::SocketPeers m_peers{m_log};
  varnos::test::SocketPeerState& m_state = m_peers.state;
  varnos::test::FakeSocketEnvironment m_env;
  std::shared_ptr<varnos::test::RecordingConnection> m_conn =
      std::make_shared<varnos::test::RecordingConnection>(m_env, true);
};

}  // namespace s21
