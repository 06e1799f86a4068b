// Motion the client asks of the planner after streamed points, in the same link and
// without ending it: the move starts where the streamed points left the arm and is reached,
// no alarm is raised, and the link streams on. The streamed points take the arm farther
// than a move's start may lie from where the planner last left it.
#include <cmath>
#include <functional>
#include <string>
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
      {"a Cartesian offset of 20 mm up in the base frame",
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
    requests.push_back({"a point-to-point request to joints",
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

// Each request in a controller of its own: the first move the planner is asked for in the
// program's run, while the look-ahead has run beside the program since its start.
class MovesAfterStreamingTest : public StreamingLinkTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(MovesAfterStreamingTest, AMoveAskedForAfterStreamedPointsStartsWhereTheyLeftTheArmAndIsReached) {
  const Request r = Requests().at(GetParam());
  SCOPED_TRACE(r.what);
  Pair p;
  ASSERT_TRUE(Connect(p));
  ASSERT_TRUE(LinkState(p, kLinkUp)) << m_process->Log();
  ASSERT_NO_FATAL_FAILURE(StreamsAPoint(p, kStreamed, 2.0));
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

INSTANTIATE_TEST_SUITE_P(Requests, MovesAfterStreamingTest, ::testing::Range<std::size_t>(0, Requests().size()));

}  // namespace
