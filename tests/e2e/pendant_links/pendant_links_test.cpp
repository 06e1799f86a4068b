// The pendant's link commands against the running controller program in simulation,
// driven by a Python pendant client: the stored socket reached from outside with socat,
// the simple-message state publishing as a state client receives it, and the simulator
// view writing joint positions to the simulator test server.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <simx_test_server.h>

#include "support/build_variant.h"
#include "support/controller_process.h"
#include "support/process.h"
#include "support/tcp_text_peer.h"
#include "support/test_paths.h"
#include "support/wait.h"

namespace {

using varnos::test::RunProgram;
using varnos::test::RunResult;

class PendantLinks : public varnos::test::ControllerProcessTest {
 protected:
  void SetUp() override {
    ControllerProcessTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(UseFreePorts());
    ASSERT_NO_FATAL_FAILURE(StartController());
  }
  // Runs one step of the client; its output when it failed.
  void Step(const std::string& step, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {std::string(VARNOS_TEST_SOURCE_DIR) + "/e2e/pendant_links/pendant_links_client.py",
                                     std::to_string(m_hmi_port), step};
    args.insert(args.end(), more.begin(), more.end());
    const RunResult r = RunProgram("/usr/bin/python3", args);
    EXPECT_EQ(r.status, 0) << r.output << m_process->Log();
    EXPECT_NE(r.output.find("PASS " + step), std::string::npos) << r.output;
  }
};

TEST_F(PendantLinks, TheStoredSocketAnswersSocatAndIsListed) {
  const int socket_port = varnos::test::FreeTcpPort();
  Step("stored_socket", {std::to_string(socket_port)});
  EXPECT_EQ(m_process->LogCount("Successful creat socket!"), 1);
}

// Settings of the stored socket that no socket can be made of, in a create (refused) or a
// close (which closes by the name), are never stored: the next start makes the socket the
// settings it took describe.
TEST_F(PendantLinks, RefusedStoredSocketSettingsAreNotStoredForTheNextStart) {
  const int socket_port = varnos::test::FreeTcpPort();
  Step("refused_socket", {std::to_string(socket_port)});
  // What the first run logged of the requests; the next start adds nothing to it.
  const int refused_port = m_process->LogCount("2147445945");
  const int not_listening = m_process->LogCount("not listening:");
  const int created = m_process->LogCount("CREATE SOCKET SUCCESS");
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  ASSERT_TRUE(varnos::test::WaitUntil([&] { return m_process->LogCount("CREATE SOCKET SUCCESS") > created; }, 30.0))
      << m_process->Log();
  EXPECT_EQ(m_process->LogCount("2147445945"), refused_port) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("not listening:"), not_listening) << m_process->Log();
  varnos::test::TcpTextPeer peer;
  EXPECT_TRUE(peer.Connect(socket_port)) << "the stored server listens on " << socket_port;
}

TEST_F(PendantLinks, PublishingSettingsChangeWhatAStateClientReceives) {
  int motion = 0, state = 0;
  ASSERT_TRUE(m_process->StreamingPorts(motion, state)) << m_process->Log();
  Step("publishing", {std::to_string(state)});
}

TEST_F(PendantLinks, TheSimulatorViewStartsOnTheSimulatorAndStops) {
  std::vector<std::string> joints;
  for (int k = 1; k <= 7; ++k) joints.push_back("ROB_1_joint" + std::to_string(k));
  simx::TestServer simulator(joints);
  Step("view_start", {std::to_string(simulator.Port())});
  // The view writes the measured joints every cycle, each to its joint object.
  ASSERT_TRUE(simulator.WaitBatches(3, 10000)) << m_process->Log();
  const simx::TestServer::Batch batch = simulator.Batches().back();
  EXPECT_EQ(batch.size(), varnos::test::PerBuild(4u, 6u));  // one write per measured joint
  for (size_t k = 0; k < batch.size(); ++k) EXPECT_EQ(batch[k].first, simulator.HandleOf(joints[k]));
  EXPECT_TRUE(varnos::test::WaitUntil([&] { return m_process->LogCount("Code[13028]") >= 1; }, 5.0));
  EXPECT_EQ(m_process->LogCount("Code[13028]"), 1) << m_process->Log();
  Step("view_stop");
  EXPECT_TRUE(simulator.WaitNoConnection(10000)) << m_process->Log();
}

}  // namespace
