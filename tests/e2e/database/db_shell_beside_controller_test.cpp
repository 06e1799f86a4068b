// The database shell (scripts/db's tool) beside the running controller while it writes:
// peers of the stored socket connect and leave, and the controller stores an event for
// each (system_log_t). Every read waits for the controller's locks and answers; none is
// refused, and none blames the key.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "database/manager/default_database.h"
#include "support/controller_process.h"
#include "support/process.h"
#include "support/sqlcipher_shell.h"
#include "support/tcp_text_peer.h"
#include "support/test_paths.h"

namespace {

using varnos::test::RunProgram;
using varnos::test::RunResult;
using varnos::test::TcpTextPeer;

std::string SetVariable(const std::string& name, const std::string& value) {
  return "UPDATE global_variables_t SET value = '[ " + value + " ]' WHERE name = '" + name + "';";
}

// The shell tool beside the program of this build.
std::string ShellTool() {
  const std::string program = VARNOS_PROGRAM_PATH;
  return program.substr(0, program.rfind('/')) + "/varnos-db-shell";
}

class DbShellBesideTheController : public varnos::test::ControllerProcessTest {
 protected:
  void SetUp() override {
    ControllerProcessTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(UseFreePorts());
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
    ASSERT_TRUE(varnos::test::RunControllerSql(
        SetVariable("SOCKET_NAME", "\"ext\"") + SetVariable("SOCKET_PORT", std::to_string(m_socket_port)) +
        SetVariable("SOCKET_TYPE", "2") + SetVariable("SOCKET_SUFFIX", "\"\\\\n\"") +
        SetVariable("SOCKET_RECONNECT_ENABLE", "true")));
  }
  RunResult Shell(const std::string& sql) { return RunProgram(ShellTool(), {sql}); }

  const int m_socket_port = varnos::test::FreeTcpPort();
};

TEST_F(DbShellBesideTheController, ReadsWhileTheControllerWritesAreAnswered) {
  StartController();
  std::atomic<bool> stop{false};
  std::atomic<int> visits{0};
  std::thread traffic([&] {
    while (!stop) {
      TcpTextPeer peer("\n");
      std::string answer;
      if (peer.Connect(m_socket_port) && peer.Send("state") && peer.Receive(answer, 2000)) ++visits;
    }
  });
  const std::string count_events = "SELECT count(*) FROM system_log_t WHERE log_content_id = '13038';";
  ASSERT_TRUE(varnos::test::WaitFor([&] { return visits >= 5; }, std::chrono::milliseconds(20000)));
  const RunResult before = Shell(count_events);

  std::vector<std::string> refused;
  constexpr int kReads = 15;
  for (int i = 0; i < kReads; ++i) {
    const RunResult read = Shell(count_events);
    if (read.status != 0 || read.output.find_first_not_of("0123456789\n") != std::string::npos) {
      refused.push_back(std::to_string(read.status) + ": " + read.output);
    }
  }
  stop = true;
  traffic.join();
  EXPECT_TRUE(refused.empty()) << refused.size() << " of " << kReads << " reads refused, the first: " << refused[0];
  // The reads ran beside writes.
  const RunResult after = Shell(count_events);
  ASSERT_EQ(before.status, 0) << before.output;
  ASSERT_EQ(after.status, 0) << after.output;
  EXPECT_GT(std::stoi(after.output), std::stoi(before.output));
}

}  // namespace
