// Every way a ROS-Industrial stream can end, in the running controller program: whatever
// the client had set moving comes to rest, the link hands the robot back, and a new pair
// of clients streams a point that the arm reaches. A robot program switches the link on
// again and again (StartDovraConnect in a loop), so that each end is followed by a new
// link. The clients are the streaming tests' simple_message client (support/wire_client).
//
// The recorded bursts (fixtures/, see its README) are frames a fuzzing client sent: the
// link ended three times and, at the third end, stayed in Stopping for good.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/build_variant.h"
#include "support/controller_db_test.h"
#include "support/process.h"
#include "support/program_rig.h"
#include "support/test_paths.h"
#include "support/wire_client.h"

namespace {

using varnos::test::F64At;
using varnos::test::I32At;
using varnos::test::PerBuild;
using varnos::test::WireClient;
using varnos::test::WireFrame;
using varnos::test::WireMessage;

constexpr int32_t kJointPosition = 10, kJointTrajPt = 11, kRobotStatus = 13;
constexpr int32_t kCartesianOffset = 6005, kConnectState = 6007, kInstruction = 6008;
constexpr int32_t kRequest = 2;
constexpr int kLinkUp = 1, kLinkEnded = 2;
// How long a wait for what a sound controller does within a second or two may last on a
// loaded machine.
constexpr double kPatience = 20.0;  // [s]
using Joints = std::vector<double>;

// One pair of clients of the streaming link.
struct Pair {
  WireClient motion, state;
  void Close() {
    motion.Close();
    state.Close();
  }
};

std::string Info(int32_t v) {
  std::string p;
  varnos::test::PutI32(p, v);
  return p;
}

std::string JointsText(const Joints& q) {
  std::ostringstream out;
  out.precision(10);
  for (double v : q) out << v << " ";
  return out.str();
}

class EndOfLinkTest : public varnos::test::ControllerDbTest {
 protected:
  void SetUp() override {
    ControllerDbTest::SetUp();
    varnos::test::AddStaticMotionTask(
        41, "streaming",
        varnos::test::WriteProject("streaming", {"  WHILE (1 == 1)", "    StartDovraConnect 600", "  ENDWHILE"}, {}));
    // Joint positions every other cycle of the server (8 ms).
    Store("global_variables_t", "DOVRA_CONNECT_PUBLISH_PERIOD", "4");
    ASSERT_TRUE(m_process->Start()) << m_process->Log();
    ASSERT_TRUE(m_process->StreamingPorts(m_motion_port, m_state_port)) << m_process->Log();
  }
  void TearDown() override {
    if (m_process) {
      EXPECT_TRUE(m_process->Stop()) << m_process->Log();
    }
    ControllerDbTest::TearDown();
  }


 public:
  // For the endings below.
  bool Connect(Pair& p) { return p.state.Connect(m_state_port) && p.motion.Connect(m_motion_port); }

  // What the state connection brings: joint positions, the link's states, in order.
  struct Seen {
    std::vector<Joints> positions;
    std::vector<int> link;
    int in_motion = -1;  // of the last robot status
  };
  // Reads the state connection for `seconds`, or until `done` holds after a frame.
  static void Watch(Pair& p, Seen& seen, double seconds, const std::function<bool(const Seen&)>& done = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      WireMessage m;
      if (!p.state.Receive(m, 50)) continue;
      Take(m, seen);
      if (done && done(seen)) return;
    }
  }
  static void Take(const WireMessage& m, Seen& seen) {
    if (m.type == kJointPosition && m.payload.size() == 84) {
      Joints q;
      for (int j = 0; j < PerBuild(4, 6); ++j) q.push_back(F64At(m.payload, 4 + 8 * j));
      seen.positions.push_back(q);
    } else if (m.type == kConnectState && m.payload.size() == 4) {
      seen.link.push_back(I32At(m.payload, 0));
    } else if (m.type == kRobotStatus && m.payload.size() == 28) {
      seen.in_motion = I32At(m.payload, 16);
    }
  }
  // The joints as published now.
  static bool Standing(Pair& p, Joints& q) {
    p.state.Drain(0);
    Seen seen;
    Watch(p, seen, kPatience, [](const Seen& s) { return s.positions.size() >= 2; });
    if (seen.positions.size() < 2) return false;
    q = seen.positions.back();
    return true;
  }
  // Waits until the arm has stood still for half a second; where it stands.
  static bool AtRest(Pair& p, Joints& q) {
    Seen seen;
    std::size_t still_from = 0;
    Watch(p, seen, kPatience, [&](const Seen& s) {
      if (s.positions.size() < 2) return false;
      if (s.positions.back() != s.positions[still_from]) still_from = s.positions.size() - 1;
      return s.positions.size() - still_from > 60;  // 0.5 s of joint positions 8 ms apart
    });
    if (seen.positions.size() - still_from <= 60) return false;
    q = seen.positions.back();
    return true;
  }
  // Waits for the link state `info` on the state connection.
  static bool LinkState(Pair& p, int info) {
    Seen seen;
    Watch(p, seen, kPatience, [&](const Seen& s) { return !s.link.empty() && s.link.back() == info; });
    return !seen.link.empty() && seen.link.back() == info;
  }
  static bool SendPoint(Pair& p, const Joints& target, double duration) {
    return p.motion.Send(WireFrame(kJointTrajPt, kRequest, 0, varnos::test::TrajPtPayload(0, target, 0.0, duration)));
  }
  static bool SendEnd(Pair& p) { return p.state.Send(WireFrame(kInstruction, kRequest, 0, Info(1))); }
  // Sends the end of link and waits until the controller tells the link ended.
  static bool End(Pair& p) { return SendEnd(p) && LinkState(p, kLinkEnded); }
  // Ends the link and waits until it is back: the motion planning takes up the joints
  // where the stream left them (an offset requested after streamed points is otherwise
  // planned from where the last link began).
  static bool HandedBack(Pair& p) { return End(p) && LinkState(p, kLinkUp); }
  // The arm sets out towards `target` (10 s away, far enough that it stops well short).
  static bool SetOut(Pair& p, const Joints& from, const Joints& target) {
    if (!SendPoint(p, target, 10.0)) return false;
    Seen seen;
    Watch(p, seen, kPatience, [&](const Seen& s) { return !s.positions.empty() && s.positions.back() != from; });
    return !seen.positions.empty() && seen.positions.back() != from;
  }

  // A point streamed by `p` is reached, every position on the way between where the arm
  // stood and the point.
  void StreamsAPoint(Pair& p) {
    Joints q;
    ASSERT_TRUE(Standing(p, q)) << "no joint positions" << m_process->Log();
    Joints target = q;
    target[0] += q[0] > 0.0 ? -0.02 : 0.02;
    ASSERT_TRUE(SendPoint(p, target, 0.5));
    Seen seen;
    Watch(p, seen, kPatience, [&](const Seen& s) { return !s.positions.empty() && s.positions.back() == target; });
    ASSERT_FALSE(seen.positions.empty());
    ASSERT_EQ(target, seen.positions.back()) << "the new clients' point is not reached: "
                                             << JointsText(seen.positions.back()) << m_process->Log();
    for (const Joints& at : seen.positions) {
      ASSERT_LE(std::fabs(at[0] - target[0]), 0.02 + 1e-9) << JointsText(at);
    }
  }

  int m_motion_port = 0, m_state_port = 0;
};

// One way a stream ends: what the client does with its pair `p` (the arm standing at
// `q`), and what is checked of the arm afterwards. It leaves `p` as it wants (open or
// closed); the next pair is new.
struct Ending {
  const char* what;
  std::function<void(EndOfLinkTest&, Pair& p, const Joints& q)> end;
};

Joints Towards(const Joints& q, double by) {
  Joints t = q;
  t[0] += q[0] > 0.0 ? -by : by;
  return t;
}

TEST_F(EndOfLinkTest, AfterEveryWayAStreamEndsTheArmRestsAndANewClientStreams) {
  const std::vector<Ending> endings = {
      {"the end of link mid-stream: the arm stops short of its point",
       [](EndOfLinkTest& t, Pair& p, const Joints& q) {
         const Joints target = Towards(q, 0.3);
         ASSERT_TRUE(t.SetOut(p, q, target));
         ASSERT_TRUE(t.End(p));
         Joints rest;
         ASSERT_TRUE(t.AtRest(p, rest)) << "the arm does not come to rest";
         EXPECT_LT(std::fabs(rest[0] - q[0]), 0.1) << JointsText(rest);
       }},
      {"the end of link before the point began (the stream's 0.1 s hold): the arm never moves",
       [](EndOfLinkTest& t, Pair& p, const Joints& q) {
         ASSERT_TRUE(t.SendPoint(p, Towards(q, 0.3), 10.0));
         std::this_thread::sleep_for(std::chrono::milliseconds(10));
         ASSERT_TRUE(t.End(p));
         Seen seen;
         t.Watch(p, seen, 2.0);
         for (const Joints& at : seen.positions) ASSERT_LT(std::fabs(at[0] - q[0]), 1e-3) << "it moved: " << JointsText(at);
       }},
      {"the end of link with a Cartesian offset just taken, its move not yet begun",
       [](EndOfLinkTest& t, Pair& p, const Joints& q) {
         ASSERT_TRUE(t.HandedBack(p));
         // 20 mm up at 0.2 mm/s: 100 s, were it not stopped.
         ASSERT_TRUE(p.motion.Send(
             WireFrame(kCartesianOffset, kRequest, 0, varnos::test::CartesianOffsetPayload(1, 2, 0, 0.02, 0.0002))));
         std::this_thread::sleep_for(std::chrono::milliseconds(20));  // taken, the planner started
         ASSERT_TRUE(t.End(p));
         Joints rest;
         ASSERT_TRUE(t.AtRest(p, rest)) << "the arm does not come to rest";
         for (std::size_t j = 0; j < q.size(); ++j) EXPECT_NEAR(q[j], rest[j], 1e-3) << JointsText(rest);
       }},
      {"the end of link mid-move of a Cartesian offset",
       [](EndOfLinkTest& t, Pair& p, const Joints& q) {
         ASSERT_TRUE(t.HandedBack(p));
         ASSERT_TRUE(p.motion.Send(
             WireFrame(kCartesianOffset, kRequest, 0, varnos::test::CartesianOffsetPayload(1, 2, 0, 0.02, 0.002))));
         Seen seen;
         t.Watch(p, seen, kPatience, [&](const Seen& s) { return !s.positions.empty() && s.positions.back() != q; });
         ASSERT_FALSE(seen.positions.empty());
         ASSERT_NE(q, seen.positions.back()) << "the offset does not move the arm";
         ASSERT_TRUE(t.End(p));
         Joints rest;
         ASSERT_TRUE(t.AtRest(p, rest)) << "the arm does not come to rest";
       }},
      {"a stop request during the stream's stop: the motion client goes as the arm brakes",
       [](EndOfLinkTest& t, Pair& p, const Joints& q) {
         ASSERT_TRUE(t.SetOut(p, q, Towards(q, 0.3)));
         ASSERT_TRUE(t.SendEnd(p));
         p.motion.Close();
         ASSERT_TRUE(t.LinkState(p, kLinkEnded));
         Joints rest;
         ASSERT_TRUE(t.AtRest(p, rest)) << "the arm does not come to rest";
       }},
      {"ends repeated on the same clients, each followed by a point they stream",
       [](EndOfLinkTest& t, Pair& p, const Joints&) {
         for (int k = 0; k < 3; ++k) {
           SCOPED_TRACE(k);
           ASSERT_TRUE(t.End(p));
           ASSERT_TRUE(t.LinkState(p, kLinkUp)) << "the link does not come back";
           ASSERT_NO_FATAL_FAILURE(t.StreamsAPoint(p));
         }
       }},
      {"a motion client that closes with frames unread while the link stops: none of them moves the arm",
       [](EndOfLinkTest& t, Pair& p, const Joints& q) {
         ASSERT_TRUE(t.End(p));
         std::string frames;
         for (int k = 0; k < 400; ++k) {
           frames += WireFrame(kJointTrajPt, kRequest, 0, varnos::test::TrajPtPayload(k, Towards(q, 0.3), 0.0, 0.5));
         }
         ASSERT_TRUE(p.motion.Send(frames));
         p.motion.Close();
         Seen seen;
         t.Watch(p, seen, 2.0);
         for (const Joints& at : seen.positions) ASSERT_EQ(q, at) << "a frame of the gone client moved the arm";
       }},
  };
  std::unique_ptr<Pair> pair(new Pair);
  ASSERT_TRUE(Connect(*pair));
  ASSERT_TRUE(LinkState(*pair, kLinkUp)) << m_process->Log();
  ASSERT_NO_FATAL_FAILURE(StreamsAPoint(*pair));
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.what);
    Joints q;
    ASSERT_TRUE(Standing(*pair, q));
    ASSERT_NO_FATAL_FAILURE(e.end(*this, *pair, q));
    // The clients go; a new pair streams.
    pair.reset(new Pair);
    ASSERT_TRUE(Connect(*pair));
    ASSERT_NO_FATAL_FAILURE(StreamsAPoint(*pair));
  }
  EXPECT_EQ(0, m_process->LogCount("Code[13057]")) << "a stop ended by its bound";
}

// One recorded frame: the connection it was sent on (0 motion, 1 state) and its bytes.
struct Sent {
  int channel;
  std::string frame;
};

// The recorded bursts, in the order they were sent (fixtures/README.md).
bool ReadBursts(const std::string& work_dir, std::vector<Sent>& sent) {
  const std::string unpacked = work_dir + "/bursts.bin";
  const varnos::test::RunResult r = varnos::test::RunProgram(
      "/bin/gzip", {"-dc", std::string(VARNOS_TEST_SOURCE_DIR) + "/e2e/streaming/fixtures/end_of_link_bursts.bin.gz"},
      unpacked);
  if (r.status != 0) return false;
  std::ifstream in(unpacked, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t at = 0; at + 6 <= data.size();) {
    const std::size_t length = static_cast<std::size_t>(static_cast<uint32_t>(I32At(data, at + 2)));
    if (at + 6 + length > data.size()) return false;
    sent.push_back({data[at], data.substr(at + 6, length)});
    at += 6 + length;
  }
  return !sent.empty();
}

// The bursts replayed as they were recorded: the link ends three times and comes back
// each time; afterwards the arm rests, the robot status says it is not in motion, and a
// new pair of clients streams a point. Before, the third end left the link in Stopping
// for good (2 of 2 replays on the code they were recorded on, 2 of 3 before the mend
// here): a new motion client was never served.
TEST_F(EndOfLinkTest, TheRecordedBurstsLeaveTheLinkAsItWas) {
  std::vector<Sent> sent;
  ASSERT_TRUE(ReadBursts(m_temp_root.WorkDir(), sent));
  ASSERT_EQ(2400u, sent.size());
  Pair fuzzer;
  ASSERT_TRUE(Connect(fuzzer));
  ASSERT_TRUE(LinkState(fuzzer, kLinkUp)) << m_process->Log();
  Seen seen;
  for (const Sent& s : sent) {
    // A connection the controller closed (an impossible length) is not opened again, as
    // the fuzzer did not.
    (s.channel == 0 ? fuzzer.motion : fuzzer.state).Send(s.frame);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (const WireMessage& m : fuzzer.state.Drain(0)) Take(m, seen);
  }
  EXPECT_EQ(3, std::count(seen.link.begin(), seen.link.end(), kLinkEnded));
  // Whatever the bursts set moving comes to rest, and the link comes back.
  Joints rest;
  ASSERT_TRUE(AtRest(fuzzer, rest)) << m_process->Log();
  Watch(fuzzer, seen, kPatience, [](const Seen& s) { return s.in_motion == 0; });
  EXPECT_EQ(0, seen.in_motion) << "the robot status says the robot is in motion";
  fuzzer.Close();
  Pair next;
  ASSERT_TRUE(Connect(next));
  ASSERT_NO_FATAL_FAILURE(StreamsAPoint(next));
  EXPECT_EQ(0, m_process->LogCount("Code[13057]")) << "a stop ended by its bound";
}

}  // namespace
