// Every way a ROS-Industrial stream can end, in the running controller program: whatever
// the client had set moving comes to rest, the link hands the robot back, and a new pair
// of clients streams a point that the arm reaches (link_session.h).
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
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/streaming/link_session.h"
#include "support/build_variant.h"
#include "support/process.h"
#include "support/test_paths.h"
#include "support/wire_client.h"

namespace {

using namespace varnos::test::streaming;
using varnos::test::I32At;
using varnos::test::WireFrame;
using varnos::test::WireMessage;

using EndOfLinkTest = StreamingLinkTest;

// One way a stream ends: what the client does with its pair `p` (the arm standing at
// `q`), and what is checked of the arm afterwards. It leaves `p` as it wants (open or
// closed); the next pair is new.
struct Ending {
  const char* what;
  std::function<void(EndOfLinkTest&, Pair& p, const Joints& q)> end;
};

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
    // The clients go; a new pair streams once the link is up again (until the program has
    // taken the link up, what a client sends is read and dropped).
    pair.reset(new Pair);
    ASSERT_TRUE(Connect(*pair));
    ASSERT_TRUE(LinkState(*pair, kLinkUp)) << "the link does not come back" << m_process->Log();
    ASSERT_NO_FATAL_FAILURE(StreamsAPoint(*pair));
  }
  EXPECT_EQ(0, m_process->LogCount("Code[13057]")) << "a stop ended by its bound";
}

// One recorded frame: the connection it was sent on (0 motion, 1 state) and its bytes.
struct Sent {
  int channel;
  std::string frame;
};

// A well-formed end of link (instruction 1) sent on the state connection.
bool IsEndOfLink(const Sent& s) {
  return s.channel == 1 && s.frame.size() == 20 && I32At(s.frame, 0) == 16 && I32At(s.frame, 4) == kInstruction &&
         I32At(s.frame, 16) == 1;
}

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
    // An end of link finds the link up, as it did when the bursts were recorded: until the
    // program takes the link up again what a client sends is read and dropped, and on a
    // loaded machine the program comes round to it later than it did then.
    if (IsEndOfLink(s) && !seen.link.empty() && seen.link.back() == kLinkEnded) {
      Watch(fuzzer, seen, kPatience, [](const Seen& now) { return now.link.back() == kLinkUp; });
    }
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
  ASSERT_TRUE(LinkState(next, kLinkUp)) << "the link does not come back" << m_process->Log();
  ASSERT_NO_FATAL_FAILURE(StreamsAPoint(next));
  EXPECT_EQ(0, m_process->LogCount("Code[13057]")) << "a stop ended by its bound";
}

// Clients that moved the arm and go while the link stays up (the program does not end it):
// what they streamed is dropped, and a new pair that is told the link is up streams on it,
// whatever the clients before it asked for.
TEST_F(EndOfLinkTest, ClientsThatMovedTheArmAndLeftWhileTheLinkStaysUpAreReplacedByANewPair) {
  struct Move {
    const char* what;
    std::function<void(EndOfLinkTest&, Pair&)> run;
  };
  std::vector<Move> moves = {
      {"a streamed point", [](EndOfLinkTest& t, Pair& p) { t.StreamsAPoint(p); }},
      {"a Cartesian offset",
       [](EndOfLinkTest& t, Pair& p) {
         ASSERT_TRUE(p.motion.Send(
             WireFrame(kCartesianOffset, kRequest, 0, varnos::test::CartesianOffsetPayload(1, 2, 0, 0.01, 0.02))));
         Joints rest;
         ASSERT_TRUE(t.AtRest(p, rest)) << "the arm does not come to rest";
       }},
  };
  if (varnos::test::PerBuild(false, true)) {
    moves.push_back({"a point-to-point move", [](EndOfLinkTest& t, Pair& p) {
                       Joints q;
                       ASSERT_TRUE(Standing(p, q));
                       ASSERT_TRUE(p.motion.Send(
                           WireFrame(kJointPtp, kRequest, 0, varnos::test::JointPtpPayload(0, Towards(q, 0.02), 0.5))));
                       Seen seen;
                       t.Watch(p, seen, kPatience, [&](const Seen& s) { return !s.positions.empty() && s.positions.back() != q; });
                       Joints rest;
                       ASSERT_TRUE(t.AtRest(p, rest)) << "the arm does not come to rest";
                       EXPECT_NE(q, rest) << "the move did not move the arm";
                     }});
  }
  for (const Move& m : moves) {
    SCOPED_TRACE(m.what);
    Pair left;
    ASSERT_TRUE(Connect(left));
    ASSERT_TRUE(LinkState(left, kLinkUp)) << m_process->Log();
    ASSERT_NO_FATAL_FAILURE(m.run(*this, left));
    left.Close();
    Pair next;
    ASSERT_TRUE(Connect(next));
    ASSERT_TRUE(LinkState(next, kLinkUp)) << "the link does not come back" << m_process->Log();
    ASSERT_NO_FATAL_FAILURE(StreamsAPoint(next));
    next.Close();
  }
}

}  // namespace
