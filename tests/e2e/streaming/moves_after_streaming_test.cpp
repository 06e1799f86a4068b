// Motion the client asks of the planner after streamed points, in the same link and
// without ending it: the move starts where the streamed points left the arm and is reached,
// no alarm is raised, and the link streams on. The streamed points take the arm farther
// than a move's start may lie from where the planner last left it.
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/streaming/link_session.h"

namespace {

using namespace varnos::test::streaming;
using varnos::test::PerBuild;
using varnos::test::WireFrame;

constexpr double kStreamed = 0.8;  // [rad] the first joint's way along the streamed points

// One request after the streamed points: what is sent from where the arm stands (its joints
// `q`), and what is checked once it rests again (joints and flange before and after).
struct Request {
  const char* what;
  const char* name;  // of the test case
  std::function<std::string(const Joints& q)> send;
  std::function<void(const Joints& q0, const std::vector<double>& f0, const Joints& q1, const std::vector<double>& f1)>
      check;
};

Joints PtpTarget(const Joints& q) {
  Joints t = q;
  for (std::size_t j = 0; j < t.size(); ++j) t[j] += 0.05 * static_cast<double>(j + 1) * (t[j] > 0.0 ? -1.0 : 1.0);
  return t;
}

// The requests that make a move in the build under test: the four-axis build makes none of
// a point-to-point request.
std::vector<Request> Requests() {
  std::vector<Request> requests = {
      {"a Cartesian offset of 20 mm up in the base frame", "CartesianOffset",
       [](const Joints&) {
         return WireFrame(kCartesianOffset, kRequest, 0, varnos::test::CartesianOffsetPayload(1, 2, 0, 0.02, 0.02));
       },
       [](const Joints&, const std::vector<double>& f0, const Joints&, const std::vector<double>& f1) {
         EXPECT_NEAR(f0[0], f1[0], 1e-5) << "x";
         EXPECT_NEAR(f0[1], f1[1], 1e-5) << "y";
         EXPECT_NEAR(f0[2] + 0.02, f1[2], 1e-5) << "z";
       }},
  };
  if (PerBuild(false, true)) {
    requests.push_back({"a point-to-point request to joints", "PointToPoint",
                        [](const Joints& q) {
                          return WireFrame(kJointPtp, kRequest, 0, varnos::test::JointPtpPayload(0, PtpTarget(q), 0.5));
                        },
                        [](const Joints& q0, const std::vector<double>&, const Joints& q1, const std::vector<double>&) {
                          const Joints target = PtpTarget(q0);
                          for (std::size_t j = 0; j < q1.size(); ++j) {
                            EXPECT_NEAR(target[j], q1[j], 1e-6) << "joint " << j;
                          }
                        }});
  }
  return requests;
}

// How the stream moved the arm before the request.
struct LeadIn {
  const char* what;
  const char* name;  // of the test case
  std::function<void(StreamingLinkTest& t, Pair& p)> run;
};

const std::vector<LeadIn>& LeadIns() {
  static const std::vector<LeadIn> lead_ins = {
      {"after a streamed point reached", "AfterAPoint",
       [](StreamingLinkTest& t, Pair& p) { t.StreamsAPoint(p, kStreamed, 2.0); }},
      // The interpolator's own stop: the motion client goes while the arm is under way, and a
      // new one asks for the move.
      {"after a stream stopped short, its motion client gone, from a new motion client", "AfterAStoppedStream",
       [](StreamingLinkTest& t, Pair& p) {
         Joints q;
         ASSERT_TRUE(StreamingLinkTest::Standing(p, q));
         ASSERT_TRUE(StreamingLinkTest::SendPoint(p, Towards(q, 2 * kStreamed), 3.0));
         StreamingLinkTest::Seen seen;
         StreamingLinkTest::Watch(p, seen, kPatience, [&](const StreamingLinkTest::Seen& s) {
           return !s.positions.empty() && std::fabs(s.positions.back()[0] - q[0]) > kStreamed;
         });
         ASSERT_FALSE(seen.positions.empty());
         ASSERT_GT(std::fabs(seen.positions.back()[0] - q[0]), kStreamed) << t.Log();
         p.motion.Close();
         Joints rest;
         ASSERT_TRUE(StreamingLinkTest::AtRest(p, rest)) << "the arm does not come to rest";
         ASSERT_TRUE(p.motion.Connect(t.m_motion_port));
       }},
  };
  return lead_ins;
}

// Each case in a controller of its own: the first move the planner is asked for in the
// program's run, while the look-ahead has run beside the program since its start.
class MovesAfterStreamingTest : public StreamingLinkTest,
                                public ::testing::WithParamInterface<std::pair<std::size_t, std::size_t>> {};

TEST_P(MovesAfterStreamingTest, AMoveAskedForAfterStreamedPointsStartsWhereTheyLeftTheArmAndIsReached) {
  const LeadIn& lead_in = LeadIns().at(GetParam().first);
  const Request r = Requests().at(GetParam().second);
  SCOPED_TRACE(::testing::Message() << r.what << ", " << lead_in.what);
  Pair p;
  ASSERT_TRUE(Connect(p));
  ASSERT_TRUE(LinkState(p, kLinkUp)) << m_process->Log();
  ASSERT_NO_FATAL_FAILURE(lead_in.run(*this, p));
  Joints q0, q1;
  std::vector<double> f0, f1;
  ASSERT_TRUE(AtRest(p, q0, &f0)) << "the arm does not come to rest after the streamed points";
  ASSERT_TRUE(p.motion.Send(r.send(q0)));
  Seen seen;
  Watch(p, seen, kPatience, [&](const Seen& s) { return !s.positions.empty() && s.positions.back() != q0; });
  ASSERT_FALSE(seen.positions.empty());
  ASSERT_NE(q0, seen.positions.back()) << "the request does not move the arm" << m_process->Log();
  ASSERT_TRUE(AtRest(p, q1, &f1)) << "the arm does not come to rest after the request";
  r.check(q0, f0, q1, f1);
  // The link is still up, and the program still runs it.
  ASSERT_NO_FATAL_FAILURE(StreamsAPoint(p));
  for (const char* code : {"Code[50033]", "Code[50021]", "Code[13057]"}) {
    EXPECT_EQ(0, m_process->LogCount(code)) << code << m_process->Log();
  }
}

// Every request after every lead-in.
std::vector<std::pair<std::size_t, std::size_t>> Cases() {
  std::vector<std::pair<std::size_t, std::size_t>> cases;
  for (std::size_t l = 0; l < LeadIns().size(); ++l) {
    for (std::size_t r = 0; r < Requests().size(); ++r) cases.emplace_back(l, r);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Requests, MovesAfterStreamingTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<std::pair<std::size_t, std::size_t>>& info) {
                           return std::string(Requests().at(info.param.second).name) +
                                  LeadIns().at(info.param.first).name;
                         });

}  // namespace
