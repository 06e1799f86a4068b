// The controller program with a stored server socket in its database: start-up makes it
// listen, a peer connected from outside gets answers to text commands, a newer peer
// replaces it, and the orderly stop closes the link.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "database/manager/default_database.h"
#include "support/controller_process.h"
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
    m_process.reset(new ControllerProcess(m_temp_root.Root(), m_temp_root.WorkDir()));
    ASSERT_TRUE(m_process->Seed());
  }

  // A peer connected to the stored server once it listens.
  bool Connect(TcpTextPeer& peer) {
    return varnos::test::WaitFor([&] { return peer.Connect(m_port); }, std::chrono::milliseconds(20000));
  }

  const int m_port = varnos::test::FreeTcpPort();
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

}  // namespace
