// The end of the streaming link on the stepped bench: whatever moves the robot when the
// link ends (the interpolator's stream, points the segment manager still holds, a
// planner's move that was only just started) is stopped, the link leaves Stopping (at the
// latest at its bound, with its alarm) and hands the robot back, and a motion client gone
// meanwhile makes way for the next.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/OutputPort.hpp>

#include "support/stream_rig.h"
#include "support/wire_client.h"

namespace {

using varnos::test::I32At;
using varnos::test::PutI32;
using varnos::test::StreamRig;
using varnos::test::TrajPtPayload;
using varnos::test::WireClient;
using varnos::test::WireFrame;
using varnos::test::WireMessage;

constexpr int kJointTrajPt = 11, kConnectState = 6007, kInstruction = 6008;
constexpr int kServerCycleSteps = 2;  // the rig's 2 ms steps per server cycle

std::string Info(int v) {
  std::string p;
  PutI32(p, v);
  return p;
}

class LinkEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.Configure());
    ASSERT_TRUE(rig.Start());
    // A planner's set-points, as the hardware takes them beside the interpolator's.
    ASSERT_TRUE(planner_set_points.connectTo(&rig.drive.jnt_pos_cmd));
    rig.program.dovra_connect_state = true;
    ASSERT_TRUE(motion.Connect(rig.server->MotionPort()));
    ASSERT_TRUE(state.Connect(rig.server->StatePort()));
    Cycles(3);
    ASSERT_EQ(SimpleMessageServer::kStreaming, rig.server->LinkState());
    WireMessage m;
    ASSERT_TRUE(state.ReceiveType(kConnectState, m));
    ASSERT_EQ(1, I32At(m.payload, 0));
  }
  // Server cycles; the fake planner writes a set-point every 2 ms while it moves.
  void Cycles(int n) {
    for (int k = 0; k < n * kServerCycleSteps; ++k) {
      if (rig.planner_moving) planner_set_points.write(Interpolator::JointCommand(std::vector<double>(12, 0.0), {}));
      rig.Step(1);
    }
  }
  // The client ends the link; the server is Stopping after its next cycle.
  void EndLink() {
    ASSERT_TRUE(state.Send(WireFrame(kInstruction, 2, 0, Info(1))));
    Cycles(1);
    ASSERT_EQ(SimpleMessageServer::kStopping, rig.server->LinkState());
  }
  // Cycles until the link is Idle, at most `limit`; the cycles it took.
  int CyclesUntilIdle(int limit) {
    int n = 0;
    while (rig.server->LinkState() != SimpleMessageServer::kIdle && n < limit) {
      Cycles(1);
      ++n;
    }
    return n;
  }
  int StopMoves() const { return rig.bench.planner.stop_moves.load(); }

  StreamRig rig;
  WireClient motion, state;
  RTT::OutputPort<Interpolator::JointCommand> planner_set_points{"planner_set_points"};
};

// A planner's move that the client started just before it ended the link (a Cartesian
// offset, or the four-axis build's point-to-point request, taken in the same cycle) is
// asked to stop, once, whether it was still being prepared when the link ended or only
// began to run cycles later. Before, only a planner already moving was stopped: one
// still preparing ran its move to the end, and its set-points held the link in Stopping
// for as long.
TEST_F(LinkEndTest, APlannersMoveStartedJustBeforeTheEndIsStopped) {
  struct Case {
    const char* what;
    bool preparing;      // when the link ends
    int idle_cycles;     // then, before it runs
  };
  const Case cases[] = {
      {"still being prepared when the link ends", true, 0},
      {"started, running only three cycles after the end", false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (rig.server->LinkState() != SimpleMessageServer::kStreaming) {
      rig.program.dovra_connect_state = true;
      Cycles(2);
      ASSERT_EQ(SimpleMessageServer::kStreaming, rig.server->LinkState());
    }
    const int before = StopMoves();
    rig.planner_preparing = c.preparing;
    EndLink();
    Cycles(c.idle_cycles);
    EXPECT_EQ(before + (c.preparing ? 1 : 0), StopMoves());
    rig.planner_preparing = false;
    rig.planner_moving = true;
    Cycles(50);
    EXPECT_EQ(before + 1, StopMoves()) << "asked once, while it prepares or runs";
    EXPECT_EQ(SimpleMessageServer::kStopping, rig.server->LinkState()) << "its set-points hold the link";
    rig.planner_moving = false;  // the planner has come to rest
    EXPECT_EQ(101, CyclesUntilIdle(200));
    EXPECT_FALSE(rig.program.dovra_connect_state);
  }
  const std::vector<std::string> alarms = rig.Alarms();
  EXPECT_EQ(0, std::count(alarms.begin(), alarms.end(), "13057:26:10")) << "ended by its bound";
}

// Set-points that go on whatever was asked do not hold the link for good: at its bound
// (10 s) the link leaves Stopping with alarm 13057 naming how long it lasted, hands the
// robot back, and the next link can come up. Before, it stayed in Stopping as long as
// set-points came.
TEST_F(LinkEndTest, SetPointsThatGoOnEndTheStopAtItsBoundWithAnAlarm) {
  rig.planner_moving = true;
  EndLink();
  const int bound = static_cast<int>(SimpleMessageServer::kStoppingBound / SimpleMessageServer::kPeriod);
  Cycles(bound - 10);
  EXPECT_EQ(SimpleMessageServer::kStopping, rig.server->LinkState());
  EXPECT_TRUE(rig.pause_angles.empty());
  EXPECT_LE(CyclesUntilIdle(20), 11);
  EXPECT_EQ(SimpleMessageServer::kIdle, rig.server->LinkState());
  const std::vector<std::string> alarms = rig.Alarms();
  EXPECT_EQ(1, std::count(alarms.begin(), alarms.end(), "13057:26:10")) << ::testing::PrintToString(alarms);
  EXPECT_EQ(1u, rig.pause_angles.size());
  EXPECT_FALSE(rig.program.dovra_connect_state);
  rig.planner_moving = false;
  rig.program.dovra_connect_state = true;
  Cycles(2);
  EXPECT_EQ(SimpleMessageServer::kStreaming, rig.server->LinkState());
}

// Points the client streamed just before it ended the link, still held by the segment
// manager (its 0.1 s hold) or queued at the interpolator, never move the robot; one under
// way is brought to rest short of its end. Either way the link leaves Stopping once the
// robot rests. Before, held points reached the interpolator after the end and ran their
// whole duration (here 5 s), the link in Stopping meanwhile.
TEST_F(LinkEndTest, PointsStreamedBeforeTheEndAreStoppedOrNeverBegin) {
  struct Case {
    const char* what;
    int cycles_before_end;  // after the point was sent
    bool moves;
  };
  const Case cases[] = {
      {"held by the segment manager", 1, false},
      {"under way", 60, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (rig.server->LinkState() != SimpleMessageServer::kStreaming) {
      rig.program.dovra_connect_state = true;
      Cycles(2);
      ASSERT_EQ(SimpleMessageServer::kStreaming, rig.server->LinkState());
    }
    const std::vector<double> start = rig.drive.Positions();
    std::vector<double> target = start;
    target[0] += 0.5;
    const std::size_t taken_before = rig.drive.Taken().size();
    ASSERT_TRUE(motion.Send(WireFrame(kJointTrajPt, 2, 0, TrajPtPayload(0, target, 0.0, 5.0))));
    Cycles(c.cycles_before_end);
    EndLink();
    EXPECT_LT(CyclesUntilIdle(500), 500) << "the link stays in Stopping";
    const std::vector<std::vector<double>> taken = rig.drive.Taken();
    if (!c.moves) {
      EXPECT_EQ(taken_before, taken.size()) << "the robot moved";
      continue;
    }
    ASSERT_GT(taken.size(), taken_before + 2);
    EXPECT_LT(taken.back()[0], start[0] + 0.25) << "not stopped short of the point";
    EXPECT_NEAR(taken[taken.size() - 1][0], taken[taken.size() - 2][0], 1e-7) << "not at rest";
    rig.SetJoints(taken.back());
  }
}

// A motion client that goes with frames it sent still unread (none is read while the link
// stops) is seen gone at once: "13042", its frames dropped, and the next client is taken
// ("13041"). Before, the connection counted as open while bytes waited in it, and no
// other client could connect while the link stopped.
TEST_F(LinkEndTest, AMotionClientGoneWithFramesUnreadMakesWayForTheNext) {
  std::vector<double> far = rig.drive.Positions();
  far[0] += 0.3;
  EndLink();
  std::string frames;
  for (int k = 0; k < 50; ++k) frames += WireFrame(kJointTrajPt, 2, 0, TrajPtPayload(k, far, 0.0, 0.5));
  ASSERT_TRUE(motion.Send(frames));
  motion.Close();
  Cycles(2);
  const std::vector<std::string> gone = rig.Alarms();
  EXPECT_EQ(1, std::count(gone.begin(), gone.end(), "13042:26:"));
  rig.bench.alarm_world.now_ns += 1000000000;
  WireClient next;
  ASSERT_TRUE(next.Connect(rig.server->MotionPort()));
  Cycles(2);
  const std::vector<std::string> alarms = rig.Alarms();
  EXPECT_EQ(2, std::count(alarms.begin(), alarms.end(), "13041:26:"));
  EXPECT_LT(CyclesUntilIdle(200), 200);
  rig.program.dovra_connect_state = true;
  Cycles(100);
  EXPECT_EQ(SimpleMessageServer::kStreaming, rig.server->LinkState());
  EXPECT_TRUE(rig.drive.Taken().empty()) << "the gone client's points moved the robot";
}

}  // namespace
