// The simulator remote API client against the simulator test server: connecting, object
// handles, batched joint writes, ping times, errors and disconnecting.
#include <string>
#include <vector>

#include <extApi.h>
#include <gtest/gtest.h>
#include <simx_test_server.h>

#include "support/tcp_text_peer.h"
#include "support/wait.h"

namespace {

int Connect(const simx::TestServer& sim, int time_out_ms = 1000) {
  return simxStart("127.0.0.1", sim.Port(), 1, 1, time_out_ms, 4);
}

TEST(SimxClient, ConnectFailsWithoutAServerOrWithABadAddress) {
  // Claimed below the kernel's range for port 0, where a server of a test beside this one
  // could be given it.
  const int closed_port = varnos::test::FreeTcpPort();
  ASSERT_NE(closed_port, 0);
  EXPECT_EQ(-1, simxStart("127.0.0.1", closed_port, 1, 1, 1000, 4));
  EXPECT_EQ(-1, simxStart("not an address", 19997, 1, 1, 1000, 4));
  EXPECT_EQ(-1, simxStart(nullptr, 19997, 1, 1, 1000, 4));
  EXPECT_EQ(-1, simxStart("127.0.0.1", 70000, 1, 1, 1000, 4));
  // Calls on an id that was never given fail locally.
  int handle = 0, ping = 0;
  EXPECT_NE(simx_return_ok, simxGetObjectHandle(12345, "a", &handle, simx_opmode_blocking));
  EXPECT_NE(simx_return_ok, simxGetPingTime(12345, &ping));
}

TEST(SimxClient, HandlesOfKnownObjectsOnly) {
  simx::TestServer sim({"R_joint1", "R_joint2"});
  const int id = Connect(sim);
  ASSERT_GE(id, 0);
  int handle = -1;
  EXPECT_EQ(simx_return_ok, simxGetObjectHandle(id, "R_joint2", &handle, simx_opmode_blocking));
  EXPECT_EQ(sim.HandleOf("R_joint2"), handle);
  handle = -7;
  EXPECT_EQ(simx_return_remote_error_flag, simxGetObjectHandle(id, "R_joint3", &handle, simx_opmode_blocking));
  EXPECT_EQ(-7, handle);
  // A name that cannot travel as one word is refused before it is sent.
  const std::size_t sent = sim.Requests().size();
  for (const char* bad : {"", "R joint1", "R_joint1\nPING"}) {
    EXPECT_EQ(simx_return_local_error_flag, simxGetObjectHandle(id, bad, &handle, simx_opmode_blocking)) << bad;
  }
  EXPECT_EQ(sent, sim.Requests().size());
  simxFinish(id);
}

TEST(SimxClient, WritesWhilePausedArriveAsOneBatch) {
  simx::TestServer sim({"a", "b", "c"});
  const int id = Connect(sim);
  ASSERT_GE(id, 0);
  const int a = sim.HandleOf("a"), c = sim.HandleOf("c");
  ASSERT_EQ(simx_return_ok, simxPauseCommunication(id, 1));
  EXPECT_EQ(simx_return_ok, simxSetJointPosition(id, a, 0.25f, simx_opmode_oneshot));
  EXPECT_EQ(simx_return_ok, simxSetJointPosition(id, c, -1.5f, simx_opmode_oneshot));
  EXPECT_EQ(0u, sim.BatchCount());
  ASSERT_EQ(simx_return_ok, simxPauseCommunication(id, 0));
  // A write outside a pause is a batch of its own; an unknown handle is refused.
  EXPECT_EQ(simx_return_ok, simxSetJointPosition(id, a, 3.0f, simx_opmode_oneshot));
  EXPECT_EQ(simx_return_remote_error_flag, simxSetJointPosition(id, 999, 3.0f, simx_opmode_oneshot));
  const std::vector<simx::TestServer::Batch> batches = sim.Batches();
  ASSERT_EQ(2u, batches.size());
  EXPECT_EQ((simx::TestServer::Batch{{a, 0.25f}, {c, -1.5f}}), batches[0]);
  EXPECT_EQ((simx::TestServer::Batch{{a, 3.0f}}), batches[1]);
  sim.SetFailWrites(true);
  EXPECT_NE(simx_return_ok, simxSetJointPosition(id, a, 1.0f, simx_opmode_oneshot));
  EXPECT_EQ(simx_return_ok, simxSynchronous(id, 0));
  sim.SetFailSync(true);
  EXPECT_NE(simx_return_ok, simxSynchronous(id, 0));
  simxFinish(id);
}

TEST(SimxClient, PingTimesAndLateReplies) {
  simx::TestServer sim({"a"});
  // The server answers in order: the call after a late reply waits for that reply first,
  // which leaves it twice the time-out less the delay (0.8 s here, for a loaded machine).
  const int id = Connect(sim, 1000);
  ASSERT_GE(id, 0);
  int ping = -1;
  EXPECT_EQ(simx_return_ok, simxGetPingTime(id, &ping));
  EXPECT_GE(ping, 0);
  sim.SetPingDelayMs(120);
  EXPECT_EQ(simx_return_ok, simxGetPingTime(id, &ping));
  EXPECT_GE(ping, 120);
  // A reply later than the link's time-out: the call reports the time-out, and the next
  // call still gets its own reply, not the late one.
  sim.SetPingDelayMs(1200);
  EXPECT_EQ(simx_return_timeout_flag, simxGetPingTime(id, &ping));
  sim.SetPingDelayMs(0);
  int handle = -1;
  EXPECT_EQ(simx_return_ok, simxGetObjectHandle(id, "a", &handle, simx_opmode_blocking));
  EXPECT_EQ(sim.HandleOf("a"), handle);
  simxFinish(id);
}

TEST(SimxClient, FinishClosesOneOrEveryConnection) {
  simx::TestServer sim({"a"});
  const int first = Connect(sim), second = Connect(sim), third = Connect(sim);
  ASSERT_GE(first, 0);
  ASSERT_NE(first, second);
  ASSERT_TRUE(varnos::test::WaitFor([&] { return sim.OpenConnections() == 3; }, std::chrono::seconds(5)));
  simxFinish(first);
  int ping = 0;
  EXPECT_NE(simx_return_ok, simxGetPingTime(first, &ping));
  EXPECT_EQ(simx_return_ok, simxGetPingTime(second, &ping));
  simxFinish(-1);
  EXPECT_NE(simx_return_ok, simxGetPingTime(third, &ping));
  EXPECT_TRUE(sim.WaitNoConnection(5000));
  simxFinish(12345);  // unknown ids are ignored
}

TEST(SimxClient, ALinkTheServerClosedFailsItsCalls) {
  int id = -1;
  {
    simx::TestServer sim({"a"});
    id = Connect(sim);
    ASSERT_GE(id, 0);
  }
  int ping = 0;
  EXPECT_NE(simx_return_ok, simxGetPingTime(id, &ping));
  EXPECT_NE(simx_return_ok, simxSetJointPosition(id, 100, 1.0f, simx_opmode_oneshot));
  simxFinish(id);
}

}  // namespace
