// The simulator view against the simulator test server: one batch of joint positions per
// cycle, the start failures (unreachable, missing joint object), supervision from the
// 21st cycle on (write errors, slow pings, failed mode switch), and the stop's alarm and
// pendant notification.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/OperationCaller.hpp>
#include <simx_test_server.h>

#include "support/diagnose_rig.h"
#include "support/tcp_text_peer.h"

namespace {

using varnos::test::DiagnoseRig;

std::vector<std::string> JointNames(const std::string& robot, int n) {
  std::vector<std::string> names;
  for (int k = 1; k <= n; ++k) names.push_back(robot + "_joint" + std::to_string(k));
  return names;
}

// A free loopback port with nobody listening: claimed below the kernel's range for
// port 0, where a server of a test beside this one could be given it meanwhile.
int ClosedPort() { return varnos::test::FreeTcpPort(); }

class ViewTest : public ::testing::Test {
 protected:
  // A bench whose view points at `server` (or at a closed port without one).
  void Make(int type, bool track, simx::TestServer* server) {
    rig.reset(new DiagnoseRig(type, track, "Arm", "127.0.0.1", server != nullptr ? server->Port() : ClosedPort()));
    ASSERT_TRUE(rig->Configure());
  }
  void WritePositions(const std::vector<double>& q) { rig->hardware.jnt_actual_pos.write(q); }
  // The notifications 206 sent so far, with their payloads as int32.
  std::vector<int32_t> ViewNotifications() {
    std::vector<int32_t> payloads;
    for (const varnos::test::SentNotification& n : rig->alarm_world.Sent()) {
      if (n.id != 206) continue;
      EXPECT_EQ(0, n.argument);
      int32_t value = 0;
      EXPECT_EQ(4u, n.payload.size());
      std::memcpy(&value, n.payload.data(), std::min<std::size_t>(4, n.payload.size()));
      payloads.push_back(value);
    }
    return payloads;
  }

  std::unique_ptr<DiagnoseRig> rig;
};

TEST_F(ViewTest, EveryCycleWritesEachJointsPositionInOneBatch) {
  simx::TestServer sim(JointNames("Arm", 6));
  Make(1, false, &sim);
  ASSERT_TRUE(rig->view->start());
  EXPECT_FALSE(rig->view->IsRunning());  // no cycle yet
  ASSERT_TRUE(rig->StepView());
  EXPECT_EQ(0u, sim.BatchCount());  // nothing measured yet
  EXPECT_TRUE(rig->view->IsRunning());
  for (int cycle = 0; cycle < 30; ++cycle) {
    WritePositions({0.01 * cycle, -0.5, 1.0, 1.5, 2.0, 2.5, 9.0});  // the seventh is not written
    ASSERT_TRUE(rig->StepView());
  }
  const std::vector<simx::TestServer::Batch> batches = sim.Batches();
  ASSERT_EQ(30u, batches.size());
  for (int cycle = 0; cycle < 30; ++cycle) {
    const simx::TestServer::Batch& b = batches[cycle];
    ASSERT_EQ(6u, b.size());
    for (int k = 0; k < 6; ++k) EXPECT_EQ(sim.HandleOf("Arm_joint" + std::to_string(k + 1)), b[k].first);
    EXPECT_FLOAT_EQ(static_cast<float>(0.01 * cycle), b[0].second);
    EXPECT_FLOAT_EQ(2.5f, b[5].second);
  }
  // A shorter sample is written up to its length.
  WritePositions({0.1, 0.2});
  rig->StepView();
  EXPECT_EQ(2u, sim.Batches().back().size());

  EXPECT_TRUE(rig->view->stop());
  EXPECT_FALSE(rig->view->IsRunning());
  EXPECT_EQ((std::vector<std::string>{"13029:26:"}), rig->Alarms());
  EXPECT_EQ((std::vector<int32_t>{1}), ViewNotifications());
  EXPECT_TRUE(sim.WaitNoConnection(5000));
  // Stopping a stopped view does nothing.
  EXPECT_FALSE(rig->view->stop());
  EXPECT_TRUE(rig->Alarms().empty());
  EXPECT_EQ(1u, ViewNotifications().size());
}

TEST_F(ViewTest, StartFailsWhenTheSimulatorIsUnreachableOrLacksAJoint) {
  {
    SCOPED_TRACE("unreachable");
    Make(1, false, nullptr);
    EXPECT_FALSE(rig->view->start());
    EXPECT_EQ((std::vector<std::string>{"13031:26:"}), rig->Alarms());
  }
  struct Case {
    int type;
    bool track;
    int joints_in_simulator;
    bool starts;
  };
  // Six joints are looked up without a track, whatever the arm's axis count; seven with.
  const Case cases[] = {{1, false, 6, true}, {9, false, 6, true}, {9, false, 4, false},
                        {1, true, 6, false}, {1, true, 7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + (c.track ? " track " : " ") + std::to_string(c.joints_in_simulator));
    simx::TestServer sim(JointNames("Arm", c.joints_in_simulator));
    Make(c.type, c.track, &sim);
    EXPECT_EQ(c.starts, rig->view->start());
    if (c.starts) {
      EXPECT_TRUE(rig->Alarms().empty());
      EXPECT_EQ(1, sim.OpenConnections());
    } else {
      EXPECT_EQ((std::vector<std::string>{"13030:26:"}), rig->Alarms());
      EXPECT_TRUE(sim.WaitNoConnection(5000));  // the failed start closed its connection
      EXPECT_TRUE(ViewNotifications().empty());
    }
  }
}

TEST_F(ViewTest, WithoutMeasuredPositionsConnectedTheViewDoesNotStart) {
  simx::TestServer sim(JointNames("Arm", 6));
  rig.reset(new DiagnoseRig(1, false, "Arm", "127.0.0.1", sim.Port()));
  rig->hardware.ports()->removePort("jnt_actual_pos");
  ASSERT_TRUE(rig->Configure());  // the hardware's joint data are optional
  EXPECT_FALSE(rig->view->start());
  EXPECT_TRUE(rig->Alarms().empty());
  EXPECT_EQ(0, sim.Accepted());
}

TEST_F(ViewTest, WriteErrorsStopTheViewFromTheTwentyFirstCycleOn) {
  simx::TestServer sim(JointNames("Arm", 6));
  Make(1, false, &sim);
  ASSERT_TRUE(rig->view->start());
  WritePositions(std::vector<double>(6, 0.5));
  sim.SetFailWrites(true);
  for (int cycle = 1; cycle <= 20; ++cycle) {
    ASSERT_TRUE(rig->StepView());
    ASSERT_TRUE(rig->view->isRunning()) << cycle;
  }
  EXPECT_TRUE(rig->Alarms().empty());
  rig->StepView();  // cycle 21
  EXPECT_FALSE(rig->view->isRunning());
  EXPECT_EQ((std::vector<std::string>{"13029:26:"}), rig->Alarms());
  EXPECT_EQ((std::vector<int32_t>{1}), ViewNotifications());
  EXPECT_TRUE(sim.WaitNoConnection(5000));

  // Started again, the view counts its cycles afresh and reconnects to the address last set.
  simx::TestServer other(JointNames("Arm", 6));
  RTT::OperationCaller<void(const std::string&, int)> setup(rig->view->getOperation("SetupRemoteAPI"));
  setup("127.0.0.1", other.Port());
  ASSERT_TRUE(rig->view->start());
  EXPECT_EQ(1, other.Accepted());
  EXPECT_EQ(1, sim.Accepted());
  for (int cycle = 0; cycle < 25; ++cycle) rig->StepView();
  EXPECT_TRUE(rig->view->isRunning());
  EXPECT_EQ(25u, other.BatchCount());
}

TEST_F(ViewTest, ASlowLinkSkipsWritesAndAFailedModeSwitchStops) {
  simx::TestServer sim(JointNames("Arm", 6));
  Make(1, false, &sim);
  ASSERT_TRUE(rig->view->start());
  WritePositions(std::vector<double>(6, 0.5));
  sim.SetPingDelayMs(150);
  for (int cycle = 1; cycle <= 20; ++cycle) rig->StepView();
  EXPECT_EQ(20u, sim.BatchCount());  // no pings before supervision starts
  rig->StepView();
  rig->StepView();
  EXPECT_EQ(20u, sim.BatchCount());  // pings above 100 ms: no writes, still running
  EXPECT_TRUE(rig->view->isRunning());
  EXPECT_TRUE(rig->Alarms().empty());
  sim.SetPingDelayMs(0);
  rig->StepView();
  EXPECT_EQ(21u, sim.BatchCount());
  sim.SetFailSync(true);
  rig->StepView();
  EXPECT_FALSE(rig->view->isRunning());
  EXPECT_EQ(21u, sim.BatchCount());
  EXPECT_EQ((std::vector<std::string>{"13029:26:"}), rig->Alarms());
}

}  // namespace
