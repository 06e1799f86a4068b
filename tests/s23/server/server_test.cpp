// The simple-message server stepped by hand, reached over loopback by a client written
// from the wire layouts: status publishing, connection alarms, the streaming link, the
// message handlers (the point-to-point request moves the arm in the six-axis build only),
// and the framing of both connections.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <kdl/frames.hpp>
#include <rtt/Activity.hpp>
#include <rtt/Attribute.hpp>

#include "channel/robot/joint_space_move.h"
#include "channel/robot/robot.h"
#include "compiler/symbol_table.h"
#include "database/logic/param_set.h"
#include "model/robot_model.h"
#include "planning/jnt_path.h"
#include "planning/track_path.h"
#include "support/build_variant.h"
#include "support/log_capture.h"
#include "support/stream_rig.h"
#include "support/wait.h"
#include "support/wire_client.h"
#include "util/late_cycles.h"

namespace {

using varnos::test::F64At;
using varnos::test::I32At;
using varnos::test::PutI32;
using varnos::test::PutText;
using varnos::test::StreamRig;
using varnos::test::TrajPayload;
using varnos::test::TrajPtPayload;
using varnos::test::WireClient;
using varnos::test::WireFrame;
using varnos::test::WireMessage;

constexpr int kTopic = 1, kReply = 3, kFailure = 2;

std::string SignalPayload(int value, const std::string& name, int kind) {
  std::string p;
  PutI32(p, value);
  PutText(p, name, 31);
  PutI32(p, kind);
  return p;
}

std::string IntPayload(int v) {
  std::string p;
  PutI32(p, v);
  return p;
}

// A point-to-point request (6004, 344 bytes): target kind, the joint target (its velocity
// is the speed ratio), then the Cartesian target.
std::string PtpPayload(int kind, const std::vector<double>& joints, double velocity,
                       const Rob_Pos_Struct& pose = Rob_Pos_Struct(), double ratio = 0.5,
                       const std::string& tool = "", const std::string& wobj = "") {
  std::string p;
  PutI32(p, kind);
  p += TrajPtPayload(0, joints, velocity, 0.0);
  for (double v : {pose.X, pose.Y, pose.Z, pose.Q1, pose.Q2, pose.Q3, pose.Q4}) varnos::test::PutF64(p, v);
  for (int32_t c : {pose.CFG.cf1, pose.CFG.cf4, pose.CFG.cf6, pose.CFG.cfx}) PutI32(p, c);
  varnos::test::PutF64(p, ratio);
  PutText(p, tool, 80);
  PutText(p, wobj, 80);
  return p;
}

// A Cartesian offset (6005, 32 bytes): coordinate frame, axis, offset kind (0: translation),
// the offset and its speed.
std::string OffsetPayload(int frame, int axis, int kind, double value, double speed) {
  std::string p;
  PutI32(p, frame);
  PutI32(p, axis);
  PutI32(p, kind);
  varnos::test::PutF64(p, value);
  varnos::test::PutF64(p, speed);
  return p;
}

// A full trajectory point (14, 260 bytes): robot, sequence, valid fields, time, then the
// positions, velocities (all `velocity`) and accelerations of ten joints.
std::string FullPtPayload(double time, const std::vector<double>& joints, double velocity) {
  std::string p;
  PutI32(p, 0);
  PutI32(p, 1);
  PutI32(p, 7);
  varnos::test::PutF64(p, time);
  for (int k = 0; k < 10; ++k) varnos::test::PutF64(p, k < static_cast<int>(joints.size()) ? joints[k] : 0.0);
  for (int k = 0; k < 10; ++k) varnos::test::PutF64(p, velocity);
  for (int k = 0; k < 10; ++k) varnos::test::PutF64(p, 0.0);
  return p;
}

// The joints of a move at its start or its end.
std::vector<double> JointsAt(const boost::shared_ptr<Planning::TrajectoryNew>& t, bool end) {
  Planning::JntPath* p = t->GetJntPath();
  KDL::JntArray q(p->m_joint_count);
  p->Pos(end ? p->GetPathLength() : 0.0, q);
  return std::vector<double>(q.data.data(), q.data.data() + q.rows());
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.Configure());
    ASSERT_TRUE(rig.Start());
  }
  // Server cycles (4 ms each; the rest of the chain runs twice per server cycle).
  void Cycles(int n) { rig.Step(2 * n); }
  void ConnectBoth() {
    ASSERT_TRUE(motion.Connect(rig.server->MotionPort()));
    ASSERT_TRUE(state.Connect(rig.server->StatePort()));
    Cycles(1);
  }
  // Both clients connected and the link up (ConnectState 1 taken).
  void OpenLink() {
    rig.program.dovra_connect_state = true;
    ConnectBoth();
    Cycles(2);
    ASSERT_EQ(SimpleMessageServer::kStreaming, rig.server->LinkState());
    WireMessage m;
    ASSERT_TRUE(state.ReceiveType(6007, m));
    ASSERT_EQ(1, I32At(m.payload, 0));
  }
  std::vector<std::string> Alarms() { return rig.Alarms(); }
  static int Count(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<int>(std::count(v.begin(), v.end(), s));
  }
  // The next error info on the state connection: "type,info,comm,reply".
  std::string NextErrorInfo() {
    WireMessage m;
    if (!state.ReceiveType(6006, m)) return "none";
    return std::to_string(I32At(m.payload, 0)) + "," + std::to_string(I32At(m.payload, 4)) + "," +
           std::to_string(m.comm) + "," + std::to_string(m.reply);
  }

  StreamRig rig;
  WireClient motion, state;
};

TEST_F(ServerTest, StatusIsPublishedEveryQuarterPeriodPlusOneCycles) {
  struct Case {
    int period;
    int every;
  };
  const Case cases[] = {{100, 26}, {10, 4}, {0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    RTT::Attribute<int>(rig.server->getAttribute("publish_state_period")).set(c.period);
    ASSERT_TRUE(state.Connect(rig.server->StatePort()));
    std::vector<int> bursts;
    for (int cycle = 0; cycle < 80; ++cycle) {
      Cycles(1);
      std::vector<WireMessage> frames = state.Drain(0);
      if (frames.empty()) continue;
      // One status set, in this order, all topics.
      ASSERT_EQ(4u, frames.size()) << cycle;
      const int types[] = {6001, 13, 6002, 10};
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(types[k], frames[k].type);
        EXPECT_EQ(kTopic, frames[k].comm);
        EXPECT_EQ(0, frames[k].reply);
      }
      bursts.push_back(cycle);
    }
    ASSERT_GE(bursts.size(), 3u);
    for (std::size_t k = 1; k < bursts.size(); ++k) EXPECT_EQ(c.every, bursts[k] - bursts[k - 1]);
    state.Close();
    Cycles(1);
  }
  RTT::Attribute<bool>(rig.server->getAttribute("publish_state_enabled")).set(false);
  ASSERT_TRUE(state.Connect(rig.server->StatePort()));
  Cycles(40);
  EXPECT_TRUE(state.Drain(0).empty());
}

TEST_F(ServerTest, ConnectionAlarmsOncePerChange) {
  ASSERT_TRUE(state.Connect(rig.server->StatePort()));
  ASSERT_TRUE(motion.Connect(rig.server->MotionPort()));
  Cycles(3);
  std::vector<std::string> alarms = Alarms();
  EXPECT_EQ(1, Count(alarms, "13043:26:"));
  EXPECT_EQ(1, Count(alarms, "13041:26:"));
  state.Close();
  motion.Close();
  Cycles(3);
  alarms = Alarms();
  EXPECT_EQ(1, Count(alarms, "13044:26:"));
  EXPECT_EQ(1, Count(alarms, "13042:26:"));
  // A new client is taken again.
  rig.bench.alarm_world.now_ns += 1000000000;
  ASSERT_TRUE(state.Connect(rig.server->StatePort()));
  Cycles(2);
  EXPECT_EQ(2, Count(Alarms(), "13043:26:"));
  // Stopping the server forgets the client without a "gone" alarm.
  rig.bench.alarm_world.now_ns += 1000000000;
  rig.server->stop();
  EXPECT_TRUE(state.ClosedByPeer());
  EXPECT_EQ(1, Count(Alarms(), "13044:26:"));
  EXPECT_FALSE(rig.manager->isRunning());
  EXPECT_FALSE(rig.interpolator->isRunning());
}

TEST_F(ServerTest, StartFailsWhenThePortIsTaken) {
  rig.server->stop();
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(0, ::bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
  ASSERT_EQ(0, ::listen(taken, 1));
  socklen_t len = sizeof(addr);
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&addr), &len);
  rig.server->SetPorts(0, ntohs(addr.sin_port));
  varnos::test::LogCapture log;
  EXPECT_FALSE(rig.server->start());
  EXPECT_EQ(1, log.Count(google::GLOG_ERROR, "Init m_tcp_state_server failed"));
  EXPECT_EQ(0, rig.server->MotionPort());  // nothing left listening
  EXPECT_FALSE(rig.manager->isRunning());
  ::close(taken);
}

TEST_F(ServerTest, WaitingForBothClientsRaisesTheTimeoutFlag) {
  RTT::Attribute<double>(rig.server->getAttribute("dovra_connect_timeout")).set(1.001);
  RTT::Attribute<bool> timed_out = rig.server->getAttribute("dovra_connect_timeout_flag");
  ASSERT_TRUE(motion.Connect(rig.server->MotionPort()));
  rig.program.dovra_connect_state = true;
  Cycles(1);  // Idle -> WaitingForClients
  ASSERT_EQ(SimpleMessageServer::kWaitingForClients, rig.server->LinkState());
  Cycles(251);
  EXPECT_FALSE(timed_out.get());
  Cycles(1);  // the 252nd cycle spent waiting
  EXPECT_TRUE(timed_out.get());
  ASSERT_TRUE(state.Connect(rig.server->StatePort()));
  Cycles(2);
  EXPECT_EQ(SimpleMessageServer::kStreaming, rig.server->LinkState());
  WireMessage m;
  ASSERT_TRUE(state.ReceiveType(6007, m));
  EXPECT_EQ(1, I32At(m.payload, 0));
  EXPECT_EQ(kTopic, m.comm);
}

// On its own thread, with every cycle begun 40 ms late (10 turns of 4 ms lost), the wait for
// both clients counts the turns its cycles lost, as the turns on time would have: its 1 s
// (250 turns) runs out after about 26 cycles, not 250.
TEST(LateServerTest, WaitingForBothClientsCountsTheTurnsALateCycleLost) {
  ::setenv(util::LateCycles::kVariable, "SimpleMessageServerThread:1:40:40", 1);
  StreamRig rig(1, false, /*stepped=*/false);  // the server reads the variable as it is made
  ::unsetenv(util::LateCycles::kVariable);
  ASSERT_TRUE(rig.Configure());
  RTT::Attribute<double>(rig.server->getAttribute("dovra_connect_timeout")).set(1.001);
  RTT::Attribute<bool> timed_out = rig.server->getAttribute("dovra_connect_timeout_flag");
  const auto* activity = dynamic_cast<const RTT::Activity*>(rig.server->getActivity());
  ASSERT_NE(activity, nullptr);
  rig.program.dovra_connect_state = true;  // waits from the first cycle on
  ASSERT_TRUE(rig.Start());
  const long long begun = static_cast<long long>(activity->getStepCount());
  ASSERT_TRUE(varnos::test::WaitUntil([&] { return timed_out.get(); }, 30.0));
  // Polled: late by a step or two at most, a cycle taking over 40 ms.
  const long long steps = static_cast<long long>(activity->getStepCount()) - begun;
  EXPECT_GE(steps, 24) << "the wait was cut short";
  EXPECT_LE(steps, 32) << "the wait counted one turn of each late cycle";
}

// On its own thread, with its CPU taken 6 ms of every 10 by real-time programs beside it (its
// steps due then begin when it is given back, end after their next was due and are followed
// by one at once), the wait for both clients counts each turn of its schedule once: its 1 s
// lasts no less than on time.
TEST(LateServerTest, WaitingForBothClientsLastsItsTimeWhenTheCpuIsTaken) {
  ::setenv(util::LateCycles::kVariable, "SimpleMessageServerThread:taken:6:10", 1);
  StreamRig rig(1, false, /*stepped=*/false);  // the server reads the variable as it is made
  ::unsetenv(util::LateCycles::kVariable);
  ASSERT_TRUE(rig.Configure());
  RTT::Attribute<double>(rig.server->getAttribute("dovra_connect_timeout")).set(1.0);
  RTT::Attribute<bool> timed_out = rig.server->getAttribute("dovra_connect_timeout_flag");
  rig.program.dovra_connect_state = true;  // waits from the first cycle on
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(rig.Start());
  ASSERT_TRUE(varnos::test::WaitUntil([&] { return timed_out.get(); }, 30.0));
  const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - began;
  EXPECT_GE(waited.count(), 1.0 - 2 * 0.004) << "the wait was cut short";
}

TEST_F(ServerTest, SwitchedOffWhileWaitingGoesBackToIdleWithoutAnnouncing) {
  ASSERT_TRUE(motion.Connect(rig.server->MotionPort()));
  rig.program.dovra_connect_state = true;
  Cycles(2);
  ASSERT_EQ(SimpleMessageServer::kWaitingForClients, rig.server->LinkState());
  rig.program.dovra_connect_state = false;
  ASSERT_TRUE(state.Connect(rig.server->StatePort()));
  Cycles(3);
  EXPECT_EQ(SimpleMessageServer::kIdle, rig.server->LinkState());
  WireMessage m;
  EXPECT_FALSE(state.ReceiveType(6007, m, 50));
}

TEST_F(ServerTest, AStateClientThatJoinsALinkAlreadyUpIsToldItIsUp) {
  OpenLink();
  state.Close();
  Cycles(3);
  WireClient joined;
  ASSERT_TRUE(joined.Connect(rig.server->StatePort()));
  Cycles(2);
  EXPECT_EQ(SimpleMessageServer::kStreaming, rig.server->LinkState());
  WireMessage m;
  ASSERT_TRUE(joined.ReceiveType(6007, m));
  EXPECT_EQ(1, I32At(m.payload, 0));
  EXPECT_FALSE(joined.ReceiveType(6007, m, 50)) << "told more than once";
}

TEST_F(ServerTest, InstructionOneEndsTheLinkAndTheRobotIsHandedBack) {
  OpenLink();
  rig.SetJoints({0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
  const int starts = rig.bench.planner.start_moves;
  EXPECT_FALSE(rig.server->DisableDovraConnect());  // refused while streaming
  state.Send(WireFrame(6008, 2, 0, IntPayload(7)));  // other values mean nothing
  Cycles(2);
  EXPECT_EQ(SimpleMessageServer::kStreaming, rig.server->LinkState());
  state.Send(WireFrame(6008, 2, 0, IntPayload(1)));
  Cycles(1);
  EXPECT_EQ(SimpleMessageServer::kStopping, rig.server->LinkState());
  WireMessage m;
  ASSERT_TRUE(state.ReceiveType(6007, m));
  EXPECT_EQ(2, I32At(m.payload, 0));
  EXPECT_FALSE(rig.server->DisableDovraConnect());  // refused while stopping
  Cycles(100);
  EXPECT_EQ(SimpleMessageServer::kStopping, rig.server->LinkState());
  EXPECT_TRUE(rig.pause_angles.empty());
  Cycles(1);  // the 101st cycle without position commands
  EXPECT_EQ(SimpleMessageServer::kIdle, rig.server->LinkState());
  EXPECT_EQ(0, rig.current_timestamp);
  EXPECT_EQ(1, rig.program.updates.load());
  ASSERT_EQ(1u, rig.pause_angles.size());
  EXPECT_EQ(0.4, rig.pause_angles[0](3));
  EXPECT_EQ(1, rig.lookahead_updates);
  EXPECT_EQ(starts + 1, rig.bench.planner.start_moves.load());
  EXPECT_FALSE(rig.program.dovra_connect_state);
  EXPECT_TRUE(rig.server->DisableDovraConnect());
  EXPECT_FALSE(rig.server->isRunning());
}

TEST_F(ServerTest, SetSignalRequests) {
  rig.io.AddSignal("do_1", 11, 1);
  rig.io.AddSignal("di_1", 12, 0);
  rig.io.AddSignal("go_1", 13, 3);
  rig.io.AddSignal("do_sys", 14, 1);
  rig.io.system_outputs = {14};
  OpenLink();
  struct Case {
    const char* name;
    int kind;
    std::string reply;  // error info "type,info,comm,reply", or "none"
    bool set;
  };
  const Case cases[] = {
      {"unknown", 1, "1,2,3,2", false},  {"di_1", 1, "1,3,3,2", false}, {"di_1", 0, "1,1,3,2", false},
      {"go_1", 2, "1,1,3,2", false},     {"do_sys", 1, "1,4,3,2", false}, {"do_1", 3, "1,3,3,2", false},
      {"unknown", 3, "1,2,3,2", false},  {"do_1", 5, "none", false},     {"do_1", -1, "none", false},
      {"do_1", 1, "none", true},         {"go_1", 3, "none", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " as kind " << c.kind);
    const std::size_t before = rig.io.sets.size();
    state.Send(WireFrame(6003, 2, 0, SignalPayload(5, c.name, c.kind)));
    Cycles(1);
    WireMessage m;
    if (std::string(c.reply) == "none") {
      EXPECT_FALSE(state.ReceiveType(6006, m, 20));
    } else {
      EXPECT_EQ(c.reply, NextErrorInfo());
    }
    ASSERT_EQ(before + (c.set ? 1 : 0), rig.io.sets.size());
    if (c.set) {
      EXPECT_EQ(c.kind, rig.io.sets.back().first);
      EXPECT_EQ(rig.io.signal_name_map[c.name]->m_id, rig.io.sets.back().second.id);
      EXPECT_EQ(5, rig.io.sets.back().second.value);
    }
  }
}

TEST_F(ServerTest, PointsAndTrajectoriesReachTheSegmentManager) {
  OpenLink();
  RTT::Attribute<bool> multi = rig.manager->getAttribute("multi_point_traj_flag");
  multi.set(true);
  motion.Send(WireFrame(11, 2, 0, TrajPtPayload(1, {0.1}, 0.0, 0.2)));
  Cycles(1);
  EXPECT_FALSE(multi.get());
  // A 200-point trajectory (20,004 payload bytes) is taken whole.
  std::vector<std::string> points;
  for (int i = 0; i < 200; ++i) points.push_back(TrajPtPayload(i, {0.001 * i}, 0.0, 0.02));
  rig.bench.hardware.rcv_pos_cmd_flag = true;
  motion.Send(WireFrame(12, 2, 0, TrajPayload(points, 200)));
  int cycles = 0;
  while (!multi.get() && cycles++ < 50) Cycles(1);
  EXPECT_TRUE(multi.get());
  EXPECT_GE(rig.manager->QueuedPoints() + rig.manager->QueuedSegments(), 150u);
}

TEST_F(ServerTest, FramesAreReassembledAndOversizedOnesRefused) {
  OpenLink();
  RTT::Attribute<bool> multi = rig.manager->getAttribute("multi_point_traj_flag");
  // One frame arriving a byte per cycle.
  const std::string frame = WireFrame(12, 2, 0, TrajPayload({TrajPtPayload(0, {0.2}, 0.0, 0.5)}, 1));
  for (char byte : frame) {
    ASSERT_FALSE(multi.get());
    motion.Send(std::string(1, byte));
    Cycles(1);
  }
  EXPECT_TRUE(multi.get());
  // Two frames in one write: both handled, one per cycle.
  multi.set(true);
  motion.Send(WireFrame(11, 2, 0, TrajPtPayload(1, {0.1}, 0.0, 0.2)) + frame);
  Cycles(1);
  EXPECT_FALSE(multi.get());
  Cycles(1);
  EXPECT_TRUE(multi.get());

  // 201 points: refused with error info, and the next frame is still understood.
  std::vector<std::string> points(201, TrajPtPayload(0, {0.1}, 0.0, 0.02));
  multi.set(false);
  motion.Send(WireFrame(12, 2, 0, TrajPayload(points, 201)));
  Cycles(3);
  EXPECT_EQ("2,5,1,0", NextErrorInfo());
  EXPECT_FALSE(multi.get());
  // A legal length that declares 201 points.
  points.resize(2);
  motion.Send(WireFrame(12, 2, 0, TrajPayload(points, 201)));
  Cycles(1);
  EXPECT_EQ("2,5,1,0", NextErrorInfo());
  EXPECT_FALSE(multi.get());
  motion.Send(frame);
  Cycles(1);
  EXPECT_TRUE(multi.get());
  EXPECT_FALSE(motion.ClosedByPeer(20));
}

TEST_F(ServerTest, ImpossibleLengthsCloseTheConnection) {
  OpenLink();
  for (int32_t length : {0, 11, -5, 1 << 30}) {
    SCOPED_TRACE(length);
    std::string bytes;
    PutI32(bytes, length);
    bytes += std::string(12, '\0');
    motion.Send(bytes);
    Cycles(2);
    EXPECT_TRUE(motion.ClosedByPeer());
    rig.bench.alarm_world.now_ns += 1000000000;
    ASSERT_TRUE(motion.Connect(rig.server->MotionPort()));
    Cycles(2);
  }
  EXPECT_EQ(4, Count(Alarms(), "13042:26:"));
  EXPECT_EQ(SimpleMessageServer::kStreaming, rig.server->LinkState());
}

TEST_F(ServerTest, MotionRequestsWhilePositionCommandsAreReceivedAreRefused) {
  rig.SetJoints({0.0, 0.3, -0.5, 0.0, 0.6, 0.0});
  OpenLink();
  const std::string offset = OffsetPayload(1, 2, 0, 0.01, 0.1);  // along z in frame 1
  rig.bench.hardware.rcv_pos_cmd_flag = true;
  motion.Send(WireFrame(6005, 2, 0, offset));
  rig.server->getActivity()->execute();
  EXPECT_TRUE(rig.bench.lookahead.Take().empty());
  EXPECT_EQ("2,1,1,0", NextErrorInfo());
  motion.Send(WireFrame(6004, 2, 0, std::string(344, '\0')));
  rig.server->getActivity()->execute();
  EXPECT_EQ("2,1,1,0", NextErrorInfo());

  rig.bench.hardware.rcv_pos_cmd_flag = false;
  const int starts = rig.bench.planner.start_moves;
  motion.Send(WireFrame(6005, 2, 0, offset));
  rig.server->getActivity()->execute();
  const auto moves = rig.bench.lookahead.Take();
  ASSERT_EQ(1u, moves.size());
  EXPECT_EQ(starts + 1, rig.bench.planner.start_moves.load());
  // Point-to-point while the planner moves: the look-ahead is started, not the planner;
  // only the six-axis build sends a move.
  rig.planner_moving = true;
  motion.Send(WireFrame(6004, 2, 0, PtpPayload(0, {0.1, 0.3, -0.5, 0.0, 0.6, 0.0}, 0.5)));
  rig.server->getActivity()->execute();
  EXPECT_TRUE(rig.bench.lookahead.isRunning());
  EXPECT_EQ(starts + 1, rig.bench.planner.start_moves.load());
  EXPECT_PER_BUILD(rig.bench.lookahead.Take().size(), 0u, 1u);
}

// Requests that come faster than the look-ahead takes them: its port holds five, and the
// sixth is answered ErrorInfo (2, 7) instead of being lost unseen.
TEST_F(ServerTest, AMoveTheLookaheadsFullPortRefusesIsReportedToTheClient) {
  rig.SetJoints({0.0, 0.3, -0.5, 0.0, 0.6, 0.0});
  OpenLink();
  const std::string offset = OffsetPayload(1, 2, 0, 0.001, 0.1);  // along z in frame 1
  for (int k = 0; k < 5; ++k) {
    motion.Send(WireFrame(6005, 2, 0, offset));
    rig.server->getActivity()->execute();
  }
  motion.Send(WireFrame(6005, 2, 0, offset));
  rig.server->getActivity()->execute();
  EXPECT_EQ("2,7,1,0", NextErrorInfo());
  EXPECT_EQ(5u, rig.bench.lookahead.Take().size());
  motion.Send(WireFrame(6005, 2, 0, offset));
  rig.server->getActivity()->execute();
  EXPECT_EQ(1u, rig.bench.lookahead.Take().size());
}

// The six-axis build moves the arm from the measured joints to the request's target (a joint
// target or a Cartesian one), line -10, at its speed ratio (at most 1, at most 0.1 in manual
// mode); the four-axis build only starts the planner.
TEST_F(ServerTest, PointToPointRequestsOfEachTargetKind) {
  OpenLink();
  const std::vector<double> measured{0.1, 0.3, -0.5, 0.2, 0.6, -0.1};
  const std::vector<double> q{-0.2, 0.4, -0.3, 0.1, 0.5, 0.3};
  const double limit = varnos::test::kRigJointLimit;
  const std::vector<double> inside{limit - 1e-6, 0.4, -0.3, 0.1, 0.5, -limit + 1e-6};
  // A Cartesian target: the pose of `qc` with the unit's tool and work object.
  const std::vector<double> qc{0.3, 0.2, -0.4, 0.2, 0.7, -0.2};
  KDL::JntArray qc_array(6);
  for (unsigned j = 0; j < 6; ++j) qc_array(j) = qc[j];
  Joint_Pos_Struct qc_joints;
  ASSERT_EQ(0, JntArrayToJointPosStruct(1, qc_array, qc_joints));
  Rob_Pos_Struct pose;
  ASSERT_EQ(0, rig.bench.robot->CalculateRoboTarget(qc_joints, "stream_tool", "stream_wobj", pose));
  struct Case {
    const char* name;
    std::string payload;
    int control_mode;
    std::vector<double> end;
    double ratio;
  };
  const Case cases[] = {
      {"joint target, speed above 1", PtpPayload(0, q, 3.0), 1, q, 1.0},
      {"joint target", PtpPayload(0, q, 0.4), 1, q, 0.4},
      {"joint target in manual mode", PtpPayload(0, q, 0.5), 0, q, 0.1},
      {"Cartesian target", PtpPayload(1, q, 0.0, pose, 0.6, "stream_tool", "stream_wobj"), 1, qc, 0.6},
      {"joint target just inside the range", PtpPayload(0, inside, 0.5), 1, inside, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.bench.task_manager.control_mode = c.control_mode;
    rig.SetJoints(measured);
    const int starts = rig.bench.planner.start_moves;
    motion.Send(WireFrame(6004, 2, 0, c.payload));
    rig.server->getActivity()->execute();
    EXPECT_EQ(starts + 1, rig.bench.planner.start_moves.load());
    const auto moves = rig.bench.lookahead.Take();
    ASSERT_PER_BUILD(moves.size(), 0u, 1u);
    if (moves.empty()) continue;
    EXPECT_EQ(joint_space_move::kLineJointPtp, moves[0]->GetLineNum());
    EXPECT_EQ(0.25, moves[0]->m_desc.expected_speed.tcp_speed);
    EXPECT_EQ(0.0, moves[0]->m_desc.expected_speed.ori_speed);
    EXPECT_EQ(c.ratio, moves[0]->m_desc.expected_speed.joint_speed_ratio);
    const std::vector<double> start = JointsAt(moves[0], false), end = JointsAt(moves[0], true);
    ASSERT_EQ(6u, start.size());
    ASSERT_EQ(6u, end.size());
    for (unsigned j = 0; j < 6; ++j) {
      EXPECT_EQ(measured[j], start[j]) << j;
      EXPECT_NEAR(c.end[j], end[j], 1e-9) << j;
    }
  }
}

// Requests that would make no sound move are refused before anything starts. The six-axis
// build answers ErrorInfo (2, 8) for a malformed request (a payload of another length, a
// target kind of no known value, a value of its target that is not finite) and (2, 7) for
// one that makes no move (a target outside the joint range, where a limit counts as
// outside; no speed; no joint target; no measured joints). The four-axis build reads no
// content: it starts the planner for every request of the right length.
TEST_F(ServerTest, PointToPointRequestsWithoutASoundMoveAreRefused) {
  OpenLink();
  const double limit = varnos::test::kRigJointLimit;
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const std::vector<double> q{-0.2, 0.4, -0.3, 0.1, 0.5, 0.3};
  const std::string sound = PtpPayload(0, q, 0.5);
  Rob_Pos_Struct pose;
  pose.X = 400.0;
  pose.Z = 500.0;
  Rob_Pos_Struct no_position = pose;
  no_position.Y = nan;
  auto joints = [&](unsigned j, double v) {
    std::vector<double> t = q;
    t[j] = v;
    return t;
  };
  constexpr const char* kStarted = "started";  // four-axis build: the planner started, no reply
  struct Case {
    const char* name;
    std::string payload;
    bool measured;
    const char* six;
    const char* four;
  };
  const Case cases[] = {
      {"kind 7", PtpPayload(7, q, 0.5), true, "2,8,1,0", kStarted},
      {"kind 2", PtpPayload(2, q, 0.5), true, "2,8,1,0", kStarted},
      {"kind -3", PtpPayload(-3, q, 0.5), true, "2,8,1,0", kStarted},
      {"one byte more", sound + std::string(1, '\0'), true, "2,8,1,0", "2,8,1,0"},
      {"one byte less", sound.substr(0, sound.size() - 1), true, "2,8,1,0", "2,8,1,0"},
      {"no payload", "", true, "2,8,1,0", "2,8,1,0"},
      {"target infinite", PtpPayload(0, joints(1, inf), 0.5), true, "2,8,1,0", kStarted},
      {"target not a number", PtpPayload(0, joints(1, nan), 0.5), true, "2,8,1,0", kStarted},
      {"speed not a number", PtpPayload(0, q, nan), true, "2,8,1,0", kStarted},
      {"speed infinite", PtpPayload(0, q, inf), true, "2,8,1,0", kStarted},
      {"Cartesian position not a number", PtpPayload(1, q, 0.5, no_position, 0.5, "stream_tool", "stream_wobj"),
       true, "2,8,1,0", kStarted},
      {"target 100 rad", PtpPayload(0, std::vector<double>(6, 100.0), 0.5), true, "2,7,1,0", kStarted},
      {"target 1e308", PtpPayload(0, joints(4, 1e308), 0.5), true, "2,7,1,0", kStarted},
      {"target on the upper limit", PtpPayload(0, joints(0, limit), 0.5), true, "2,7,1,0", kStarted},
      {"target on the lower limit", PtpPayload(0, joints(5, -limit), 0.5), true, "2,7,1,0", kStarted},
      {"speed 0", PtpPayload(0, q, 0.0), true, "2,7,1,0", kStarted},
      {"negative speed", PtpPayload(0, q, -0.5), true, "2,7,1,0", kStarted},
      {"unknown tool", PtpPayload(1, q, 0.5, pose, 0.5, "no_such_tool", "stream_wobj"), true, "2,7,1,0", kStarted},
      {"Cartesian speed 0", PtpPayload(1, q, 0.5, pose, 0.0, "stream_tool", "stream_wobj"), true, "2,7,1,0",
       kStarted},
      {"no measured joints", sound, false, "2,7,1,0", kStarted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A sample of another size than the unit's joints is no measured position.
    rig.bench.hardware.jnt_actual_pos.write(c.measured ? std::vector<double>(6, 0.1) : std::vector<double>(5, 0.1));
    const int starts = rig.bench.planner.start_moves;
    motion.Send(WireFrame(6004, 2, 0, c.payload));
    rig.server->getActivity()->execute();
    EXPECT_TRUE(rig.bench.lookahead.Take().empty());
    const std::string want = varnos::test::kSixAxisBuild ? c.six : c.four;
    if (want == kStarted) {
      EXPECT_EQ(1, rig.bench.planner.start_moves.load() - starts);
      WireMessage m;
      EXPECT_FALSE(state.ReceiveType(6006, m, 20));
    } else {
      EXPECT_EQ(0, rig.bench.planner.start_moves.load() - starts);
      EXPECT_EQ(want, NextErrorInfo());
    }
  }
}

// The server's other requests are refused at the door in both builds, before anything is
// handed on, when their payload is not their type's length (a longer one would be read from
// its end, shifted), a number they carry is not finite or a kind field has no known value:
// ErrorInfo (2, 8) as a topic, (1, 5) as the reply to a set-signal request.
TEST_F(ServerTest, OtherRequestsOfAnotherLengthOrNotFiniteAreRefused) {
  rig.io.AddSignal("do_1", 11, 1);
  rig.SetJoints({0.0, 0.3, -0.5, 0.0, 0.6, 0.0});
  OpenLink();
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const std::vector<double> q{0.1, 0.3, -0.5, 0.0, 0.6, 0.0};
  const std::string point = TrajPtPayload(1, q, 0.0, 0.2);
  const std::string offset_z = OffsetPayload(1, 2, 0, 0.01, 0.1);
  const std::string signal = SignalPayload(1, "do_1", 1);
  const std::string zero(1, '\0');
  enum Connection { kMotion, kState };
  struct Case {
    const char* name;
    Connection connection;
    int type;
    std::string payload;
    const char* reply;
  };
  const Case cases[] = {
      {"point, one byte more", kMotion, 11, point + zero, "2,8,1,0"},
      {"point, one byte less", kMotion, 11, point.substr(1), "2,8,1,0"},
      {"point not a number", kMotion, 11, TrajPtPayload(1, {0.1, nan}, 0.0, 0.2), "2,8,1,0"},
      {"point of infinite duration", kMotion, 11, TrajPtPayload(1, q, 0.0, inf), "2,8,1,0"},
      {"point of infinite velocity", kMotion, 11, TrajPtPayload(1, q, inf, 0.2), "2,8,1,0"},
      {"point of a duration of 1e9 s", kMotion, 11, TrajPtPayload(1, q, 0.0, 1e9), "2,8,1,0"},
      {"point of a duration of 1e308 s", kMotion, 11, TrajPtPayload(1, q, 0.5, 1e308), "2,8,1,0"},
      {"point just longer than a segment may last", kMotion, 11,
       TrajPtPayload(1, q, 0.0, std::nextafter(TrajectorySegment::kMaxDuration, 1e9)), "2,8,1,0"},
      {"point longer than any frame", kMotion, 11, std::string(30000, '\0'), "2,8,1,0"},
      {"full point, one byte more", kMotion, 14, FullPtPayload(0.5, q, 0.0) + zero, "2,8,1,0"},
      {"full point at time not a number", kMotion, 14, FullPtPayload(nan, q, 0.0), "2,8,1,0"},
      {"full point of infinite velocity", kMotion, 14, FullPtPayload(0.5, q, inf), "2,8,1,0"},
      {"trajectory, one byte more in front", kMotion, 12, zero + TrajPayload({point, point}, 2), "2,8,1,0"},
      {"trajectory with a point not a number", kMotion, 12,
       TrajPayload({point, TrajPtPayload(2, {nan}, 0.0, 0.2)}, 2), "2,8,1,0"},
      {"trajectory with a point of 1e9 s", kMotion, 12, TrajPayload({point, TrajPtPayload(2, q, 0.0, 1e9)}, 2),
       "2,8,1,0"},
      {"offset, one byte more", kMotion, 6005, offset_z + zero, "2,8,1,0"},
      {"offset in frame 7", kMotion, 6005, OffsetPayload(7, 2, 0, 0.01, 0.1), "2,8,1,0"},
      {"offset along axis 3", kMotion, 6005, OffsetPayload(1, 3, 0, 0.01, 0.1), "2,8,1,0"},
      {"offset of kind 2", kMotion, 6005, OffsetPayload(1, 2, 2, 0.01, 0.1), "2,8,1,0"},
      {"offset not a number", kMotion, 6005, OffsetPayload(1, 2, 0, nan, 0.1), "2,8,1,0"},
      {"offset at infinite speed", kMotion, 6005, OffsetPayload(1, 2, 0, 0.01, inf), "2,8,1,0"},
      {"set signal, one byte more", kState, 6003, signal + zero, "1,5,3,2"},
      {"set signal, one byte less", kState, 6003, signal.substr(1), "1,5,3,2"},
      {"instruction 1 after a byte", kState, 6008, zero + IntPayload(1), "2,8,1,0"},
      {"instruction 1 and a byte", kState, 6008, IntPayload(1) + zero, "2,8,1,0"},
  };
  RTT::Attribute<bool> multi = rig.manager->getAttribute("multi_point_traj_flag");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each handler changes the flag first: a trajectory sets it, a point clears it.
    const bool flag = c.type != 12;
    multi.set(flag);
    const int starts = rig.bench.planner.start_moves;
    const std::size_t sets = rig.io.sets.size();
    (c.connection == kMotion ? motion : state).Send(WireFrame(c.type, 2, 0, c.payload));
    Cycles(2);
    EXPECT_EQ(c.reply, NextErrorInfo());
    EXPECT_EQ(flag, multi.get());
    EXPECT_TRUE(rig.bench.lookahead.Take().empty());
    EXPECT_EQ(starts, rig.bench.planner.start_moves.load());
    EXPECT_EQ(sets, rig.io.sets.size());
    EXPECT_EQ(SimpleMessageServer::kStreaming, rig.server->LinkState());
  }
  EXPECT_FALSE(motion.ClosedByPeer(20));
}

// On a track the request moves the arm alone: the track keeps its measured position.
TEST(ServerOnATrack, APointToPointRequestHoldsTheTrack) {
  StreamRig rig(1, true);
  ASSERT_EQ(7, rig.JointNum());
  ASSERT_TRUE(rig.Configure());
  ASSERT_TRUE(rig.Start());
  WireClient motion, state;
  rig.program.dovra_connect_state = true;
  ASSERT_TRUE(motion.Connect(rig.server->MotionPort()));
  ASSERT_TRUE(state.Connect(rig.server->StatePort()));
  rig.Step(6);
  ASSERT_EQ(SimpleMessageServer::kStreaming, rig.server->LinkState());
  const std::vector<double> measured{0.1, 0.3, -0.5, 0.2, 0.6, -0.1, 0.8};
  rig.SetJoints(measured);
  // Ten values on the wire: the seventh (a track value) is not the arm's.
  motion.Send(WireFrame(6004, 2, 0, PtpPayload(0, {-0.2, 0.4, -0.3, 0.1, 0.5, 0.3, 1.5}, 0.5)));
  rig.server->getActivity()->execute();
  const auto moves = rig.bench.lookahead.Take();
  ASSERT_PER_BUILD(moves.size(), 0u, 1u);
  if (moves.empty()) return;
  ASSERT_NE(nullptr, moves[0]->GetTrackPath());
  EXPECT_EQ(0.8, moves[0]->GetTrackPath()->m_start_value);
  EXPECT_EQ(0.8, moves[0]->GetTrackPath()->m_end_value);
  EXPECT_NEAR(-0.2, JointsAt(moves[0], true)[0], 1e-12);
}

TEST_F(ServerTest, StatusContents) {
  rig.io.AddSignal("b_out", 2, 1, 1);
  rig.io.AddSignal("a_in", 1, 0, 0);
  RTT::Attribute<int>(rig.bench.robot->getAttribute("robot_state")).set(2);
  rig.bench.task_manager.control_mode = 1;
  rig.prog_state = 2;
  const std::vector<double> q{0.1, 0.3, -0.5, 0.2, 0.6, -0.1};
  rig.SetJoints(q);
  RTT::Attribute<int>(rig.server->getAttribute("publish_state_period")).set(0);
  ASSERT_TRUE(state.Connect(rig.server->StatePort()));
  Cycles(2);
  WireMessage status, standard, motion_status, joints;
  ASSERT_TRUE(state.ReceiveType(6001, status));
  ASSERT_TRUE(state.Receive(standard));
  ASSERT_TRUE(state.Receive(motion_status));
  ASSERT_TRUE(state.Receive(joints));
  // Signals in name order, then count, robot state, control mode, running.
  ASSERT_EQ(13u + 2 * 39u, status.payload.size());
  EXPECT_EQ("a_in", std::string(status.payload.c_str() + 4));
  EXPECT_EQ(0, I32At(status.payload, 35));
  EXPECT_EQ(1, I32At(status.payload, 39));
  EXPECT_EQ("b_out", std::string(status.payload.c_str() + 43));
  EXPECT_EQ(2, I32At(status.payload, 78));
  EXPECT_EQ(2, I32At(status.payload, 82));
  EXPECT_EQ(1, I32At(status.payload, 86));
  EXPECT_EQ('\x01', status.payload[90]);
  // Standard status: drives powered, not in motion, the rest unknown.
  ASSERT_EQ(13, standard.type);
  const int32_t expected[] = {1, -1, 0, -1, 0, -1, -1};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(expected[k], I32At(standard.payload, 4 * k)) << k;
  // Motion status: measured joints and the flange pose of the arm's kinematics.
  ASSERT_EQ(6002, motion_status.type);
  ASSERT_EQ(337u, motion_status.payload.size());
  EXPECT_EQ('\0', motion_status.payload[0]);
  for (int j = 0; j < 6; ++j) EXPECT_EQ(q[j], F64At(motion_status.payload, 1 + 8 * j));
  KDL::JntArray qa(6);
  for (int j = 0; j < 6; ++j) qa(j) = q[j];
  KDL::Frame flange;
  ASSERT_EQ(0, rig.bench.arm->GetFlanInBase(qa, flange));
  double r, p, y;
  flange.M.GetRPY(r, p, y);
  const double pose[] = {flange.p.x(), flange.p.y(), flange.p.z(), r, p, y};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(pose[k], F64At(motion_status.payload, 241 + 8 * k), 1e-12) << k;
  // Joint positions: sequence 1 and the six joints.
  ASSERT_EQ(10, joints.type);
  EXPECT_EQ(1, I32At(joints.payload, 0));
  for (int j = 0; j < 6; ++j) EXPECT_EQ(q[j], F64At(joints.payload, 4 + 8 * j));
  for (int j = 6; j < 10; ++j) EXPECT_EQ(0.0, F64At(joints.payload, 4 + 8 * j));
}

TEST_F(ServerTest, ARobotStatusWithManySignalsIsSentWhole) {
  for (int i = 0; i < 26; ++i) rig.io.AddSignal("sig_" + std::to_string(100 + i), i + 1, 1, i % 2);
  RTT::Attribute<int>(rig.server->getAttribute("publish_state_period")).set(0);
  ASSERT_TRUE(state.Connect(rig.server->StatePort()));
  Cycles(2);
  WireMessage status;
  ASSERT_TRUE(state.ReceiveType(6001, status));
  ASSERT_EQ(13u + 26 * 39u, status.payload.size());
  EXPECT_EQ(26, I32At(status.payload, 26 * 39));
  WireMessage next;
  ASSERT_TRUE(state.Receive(next));
  EXPECT_EQ(13, next.type);
}

TEST_F(ServerTest, AFullSegmentQueueIsReportedToTheClient) {
  ASSERT_TRUE(state.Connect(rig.server->StatePort()));
  Cycles(1);
  RTT::Attribute<bool>(rig.interpolator->getAttribute("need_new_traj_seg")).set(false);
  TrajectoryPoint p;
  p.point_type = TrajectoryPoint::kDurationBased;
  p.duration = 0.02;
  for (int k = 0; k <= TrajectorySegmentManager::kMaxSegments; ++k) {
    p.positions[0] = 0.001 * k;
    rig.server->m_traj_pt_cmd_port.write(p);
    rig.manager->getActivity()->execute();
  }
  EXPECT_EQ(1u, rig.manager->Overflows());
  EXPECT_EQ("2,6,1,0", NextErrorInfo());
}

TEST_F(ServerTest, PublishingStartsFromTheSystemVariables) {
  // Without the variables: publishing on, every 100 ms.
  EXPECT_TRUE(RTT::Attribute<bool>(rig.server->getAttribute("publish_state_enabled")).get());
  EXPECT_EQ(100, RTT::Attribute<int>(rig.server->getAttribute("publish_state_period")).get());
  rig.bench.variables.AddMember(new SymbolRecord("DOVRA_CONNECT_PUBLISH_STATE", kTypeBool, 0, nullptr, 0));
  rig.bench.variables.AddMember(new SymbolRecord("DOVRA_CONNECT_PUBLISH_PERIOD", kTypeInt, 0, nullptr, 0));
  rc::params::SetBool(*rig.bench.variables.GetMemberPtr("DOVRA_CONNECT_PUBLISH_STATE"), false);
  rc::params::SetInt(*rig.bench.variables.GetMemberPtr("DOVRA_CONNECT_PUBLISH_PERIOD"), 40);
  SimpleMessageServer server("OtherServer", rig.bench.robot.get(), rig.bench.alarms.get());
  EXPECT_FALSE(RTT::Attribute<bool>(server.getAttribute("publish_state_enabled")).get());
  EXPECT_EQ(40, RTT::Attribute<int>(server.getAttribute("publish_state_period")).get());
}

// On a four-joint arm the joint positions fill slots 0 to 3, and the motion status gives
// the flange pose of the arm's own kinematics.
TEST(ServerFourJoints, JointPositionsAndFlangePose) {
  StreamRig rig(9);
  ASSERT_EQ(4, rig.JointNum());
  ASSERT_TRUE(rig.Configure());
  ASSERT_TRUE(rig.Start());
  const std::vector<double> q{0.1, 0.2, 0.3, 0.4};
  rig.SetJoints(q);
  RTT::Attribute<int>(rig.server->getAttribute("publish_state_period")).set(0);
  WireClient state;
  ASSERT_TRUE(state.Connect(rig.server->StatePort()));
  rig.Step(4);
  WireMessage motion_status, joints;
  ASSERT_TRUE(state.ReceiveType(6002, motion_status));
  ASSERT_TRUE(state.ReceiveType(10, joints));
  for (int j = 0; j < 4; ++j) EXPECT_EQ(q[j], F64At(joints.payload, 4 + 8 * j));
  for (int j = 4; j < 10; ++j) EXPECT_EQ(0.0, F64At(joints.payload, 4 + 8 * j));
  KDL::JntArray qa(4);
  for (int j = 0; j < 4; ++j) qa(j) = q[j];
  KDL::Frame flange;
  ASSERT_EQ(0, rig.bench.arm->GetFlanInBase(qa, flange));
  EXPECT_GT(flange.p.Norm(), 0.1);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(flange.p(k), F64At(motion_status.payload, 241 + 8 * k), 1e-12) << k;
}

}  // namespace
