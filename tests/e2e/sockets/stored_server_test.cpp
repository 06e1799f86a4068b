// The controller program with a stored server socket in its database: start-up makes it
// listen, a peer connected from outside gets answers to text commands, a newer peer
// replaces it, and the orderly stop closes the link. Clients that connect as early as
// they can get in only once the start-up is through, and are served then.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "database/manager/default_database.h"
#include "support/controller_process.h"
#include "support/silent_listener.h"
#include "support/sqlcipher_shell.h"
#include "support/wait.h"
#include "support/tcp_text_peer.h"
#include "support/temp_root.h"
#include "util/path/fixed_path.h"

namespace {

using varnos::test::ControllerProcess;
using varnos::test::TcpTextPeer;

// One of the robot state texts the monitor answers "state" with.
bool IsRobotState(const std::string& text) {
  for (const char* state : {"INIT", "MOTOR_OFF", "MOTOR_ON", "GSTOP", "ESTOP", "ERROR"}) {
    if (text == state) return true;
  }
  return false;
}

std::string SetVariable(const std::string& name, const std::string& value) {
  return "UPDATE global_variables_t SET value = '[ " + value + " ]' WHERE name = '" + name + "';";
}

class StoredServerTest : public varnos::test::TempRootTest {
 protected:
  void SetUp() override {
    struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    m_temp_root.Path(util::path::kDatabase);  // its folders
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
    ASSERT_TRUE(varnos::test::RunControllerSql(SetVariable("SOCKET_NAME", "\"ext\"") + SetVariable("SOCKET_IP", "\"127.0.0.1\"") +
                       SetVariable("SOCKET_PORT", std::to_string(m_port)) + SetVariable("SOCKET_TYPE", "2") +
                       SetVariable("SOCKET_SUFFIX", "\"\\\\n\"") +
                       SetVariable("SOCKET_RECONNECT_ENABLE", "true")));
    // The pendant and SDK servers on ports of their own: another controller on this
    // machine may hold the fixed ones.
    ::setenv("VARNOS_HMI_PORT", std::to_string(m_hmi_port).c_str(), 1);
    ::setenv("VARNOS_SDK_PORT", std::to_string(m_sdk_port).c_str(), 1);
    m_process.reset(new ControllerProcess(m_temp_root.Root(), m_temp_root.WorkDir()));
    ASSERT_TRUE(m_process->Seed());
  }
  void TearDown() override {
    m_process.reset();
    for (const char* name : {"VARNOS_HMI_PORT", "VARNOS_SDK_PORT"}) ::unsetenv(name);
  }

  // A peer connected to the stored server once it listens.
  bool Connect(TcpTextPeer& peer) {
    return varnos::test::WaitFor([&] { return peer.Connect(m_port); }, std::chrono::milliseconds(20000));
  }

  const int m_port = varnos::test::FreeTcpPort();
  const int m_hmi_port = varnos::test::FreeTcpPort();
  const int m_sdk_port = varnos::test::FreeTcpPort();
  std::unique_ptr<ControllerProcess> m_process;
};

TEST_F(StoredServerTest, ListensFromStartUpAndAnswersTheNewestPeer) {
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  TcpTextPeer peer("\n");
  ASSERT_TRUE(Connect(peer)) << m_process->Log();
  std::string answer;
  ASSERT_TRUE(peer.Send("state"));
  ASSERT_TRUE(peer.Receive(answer)) << m_process->Log();
  EXPECT_TRUE(IsRobotState(answer)) << "[" << answer << "]";
  // A project is named, never given as a path: refused before any file is touched.
  ASSERT_TRUE(peer.Send("load_prog:../demo"));
  ASSERT_TRUE(peer.Receive(answer));
  EXPECT_EQ(answer, "false");
  ASSERT_TRUE(peer.Send("control_mode"));
  ASSERT_TRUE(peer.Receive(answer));
  EXPECT_EQ(answer.rfind("control_mode : ", 0), 0u) << answer;

  // A second peer takes the server over; the first link is closed.
  TcpTextPeer newer("\n");
  ASSERT_TRUE(newer.Connect(m_port));
  EXPECT_TRUE(peer.ClosedByPeer(5000));
  ASSERT_TRUE(newer.Send("state"));
  ASSERT_TRUE(newer.Receive(answer));
  EXPECT_TRUE(IsRobotState(answer)) << "[" << answer << "]";
  EXPECT_EQ(m_process->LogCount("CREATE SOCKET SUCCESS !"), 1);

  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(newer.ClosedByPeer(5000)) << "the orderly stop closes the link";
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

// Clients of the stored socket, the pendant and the SDK try to connect every 2 ms from
// before the program starts. None gets in before the start-up is through, and the stored
// socket's peer, whose motor-on comes the moment it is in, is served as a later one is:
// "true" and the motors on (asked too early, it was "false" at once, the motors off).
TEST_F(StoredServerTest, ClientsThatConnectAtOnceGetInAfterTheStartUpAndAreServed) {
  const std::string through = "Start-up through, the servers open";
  struct EarlyClient {
    int port = 0;
    TcpTextPeer peer{"\n"};
    bool connected = false;
    bool after_start_up = false;
  };
  EarlyClient clients[3];
  clients[0].port = m_port;  // the stored socket
  clients[1].port = m_hmi_port;
  clients[2].port = m_sdk_port;
  std::atomic<bool> give_up{false};
  std::vector<std::thread> pollers;
  for (EarlyClient& each : clients) {
    pollers.emplace_back([this, &give_up, &through, client = &each, stored = &each == &clients[0]] {
      const auto deadline = std::chrono::steady_clock::now() + ControllerProcess::kPatience;
      while (!give_up && std::chrono::steady_clock::now() < deadline && !client->peer.Connect(client->port)) {
        ::usleep(2000);
      }
      if (!client->peer.IsOpen()) return;
      client->connected = true;
      client->after_start_up = m_process->LogCount(through) > 0;
      if (stored) client->peer.Send("motor_on");
    });
  }
  const bool started = m_process->Start();
  if (!started) give_up = true;
  for (std::thread& poller : pollers) poller.join();
  ASSERT_TRUE(started) << m_process->Log();
  for (const EarlyClient& client : clients) {
    SCOPED_TRACE(client.port);
    ASSERT_TRUE(client.connected);
    EXPECT_TRUE(client.after_start_up) << "in before the start-up was through";
  }

  TcpTextPeer& peer = clients[0].peer;
  std::string answer;
  ASSERT_TRUE(peer.Receive(answer)) << m_process->Log();
  EXPECT_EQ(answer, "true") << m_process->Log();
  EXPECT_TRUE(varnos::test::WaitFor([&] { return peer.Send("state") && peer.Receive(answer) && answer == "MOTOR_ON"; },
                                    std::chrono::milliseconds(20000)))
      << answer;
  for (EarlyClient& client : clients) client.peer.Close();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
}

// A program listens on the stored socket's port and never accepts (its queue full, so
// that a connect to it waits a minute): each of the ten tries raises 13051 with the port,
// then 13050 with the name, and the socket listens once the port is free. The tries never
// connect to the holder: a probe that did waited out the holder's queue with the socket
// registry locked, and the start-up with it.
TEST_F(StoredServerTest, APortHeldByAListenerThatNeverAcceptsIsTriedTenTimesThenListensOnceFree) {
  varnos::test::SilentListener holder;
  ASSERT_TRUE(holder.Open());
  const std::string port = std::to_string(holder.Port());
  ASSERT_TRUE(varnos::test::RunControllerSql(SetVariable("SOCKET_PORT", port)));
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  // Ten tries 6 s apart.
  const auto tries = std::chrono::milliseconds(10 * 6000) + ControllerProcess::kPatience;
  ASSERT_TRUE(varnos::test::WaitFor([&] { return m_process->LogCount("Code[13050] report, Arg[ext]") == 1; }, tries))
      << m_process->Log();
  EXPECT_EQ(m_process->LogCount("Code[13051] report, Arg[" + port + "]"), 10) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("listens now"), 0);

  holder.Close();
  // The slower pace: a try every 30 s.
  ASSERT_TRUE(varnos::test::WaitFor(
      [&] { return m_process->LogCount("The stored socket ext listens now (port " + port + ")") == 1; },
      std::chrono::milliseconds(30000) + ControllerProcess::kPatience))
      << m_process->Log();
  EXPECT_EQ(m_process->LogCount("Code[13051] report"), 10) << "no alarm at the slower pace";
  TcpTextPeer peer("\n");
  ASSERT_TRUE(peer.Connect(std::stoi(port)));
  std::string answer;
  ASSERT_TRUE(peer.Send("state"));
  ASSERT_TRUE(peer.Receive(answer)) << m_process->Log();
  EXPECT_TRUE(IsRobotState(answer)) << "[" << answer << "]";
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
}

}  // namespace
