// Every target a ROS-Industrial client streams or offsets into the running controller
// program, in one table over the message types that carry one: single trajectory points
// (11), whole trajectories (12), time-based points (14), joint point-to-point requests
// (6004) and Cartesian offsets (6005). A robot program switches the streaming link on;
// the test's simple_message client (support/wire_client, written from the wire layouts)
// sends each request and watches the joint positions the state connection publishes
// every 8 ms. A target at or beyond a joint's limit (counted as a joint-space program
// move counts its target), not finite or out of reach is refused with its error info and
// the arm stays exactly where it stands; a target inside the range is reached, the arm
// ending exactly on the last point, whatever velocities the points carry, and no joint
// position on the way leaves the range or the span of the points it was sent.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/build_variant.h"
#include "support/controller_db_test.h"
#include "support/program_rig.h"
#include "support/set_point_recording.h"
#include "support/wire_client.h"

namespace {

using varnos::test::PerBuild;
using varnos::test::WireClient;
using varnos::test::WireMessage;

constexpr int32_t kJointPosition = 10, kJointTrajPt = 11, kJointTraj = 12, kJointTrajPtFull = 14;
constexpr int32_t kJointPtp = 6004, kCartesianOffset = 6005, kErrorInfo = 6006, kConnectState = 6007;
constexpr int32_t kRequest = 2;
// Error infos of type 2 (motion) that refuse a target.
constexpr int kOutOfRange = 2, kMoveRefused = 7, kMalformed = 8;
// A joint-space program move refuses a target closer than this to a limit [rad].
constexpr double kLimitMargin = 1e-10;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Range = varnos::test::JointRange;

// Where the arm stands when a case begins, and its range.
struct Arm {
  std::vector<double> q;
  Range range;
  // The standing joints with joint `j` (from 0) at `value`.
  std::vector<double> With(std::size_t j, double value) const {
    std::vector<double> out = q;
    out.at(j) = value;
    return out;
  }
  std::size_t Last() const { return q.size() - 1; }
};

// What a case sends: messages on the motion connection, and the joint points they carry
// (in the order the arm is to pass them).
struct Request {
  std::vector<std::pair<int32_t, std::string>> messages;
  std::vector<std::vector<double>> points;
};

Request Point(const std::vector<double>& q, double velocity, double duration) {
  return {{{kJointTrajPt, varnos::test::TrajPtPayload(0, q, velocity, duration)}}, {q}};
}

// Several single points, streamed one after the other.
Request Points(const std::vector<std::vector<double>>& points, double velocity, double duration) {
  Request r;
  for (std::size_t i = 0; i < points.size(); ++i) {
    r.messages.push_back(
        {kJointTrajPt, varnos::test::TrajPtPayload(static_cast<int32_t>(i), points[i], velocity, duration)});
  }
  r.points = points;
  return r;
}

Request Trajectory(const std::vector<std::vector<double>>& points, double velocity, double duration) {
  std::vector<std::string> encoded;
  for (std::size_t i = 0; i < points.size(); ++i) {
    encoded.push_back(varnos::test::TrajPtPayload(static_cast<int32_t>(i), points[i], velocity, duration));
  }
  return {{{kJointTraj, varnos::test::TrajPayload(encoded, static_cast<int32_t>(encoded.size()))}}, points};
}

// Time-based points at `times` from the stream's start, each with `velocity` [rad/s] on
// joint `j` and no acceleration but `acceleration` on joint `j` of the last point.
Request FullPoints(const std::vector<std::vector<double>>& points, const std::vector<double>& times, std::size_t j,
                   double velocity, double acceleration = 0.0) {
  Request r;
  for (std::size_t i = 0; i < points.size(); ++i) {
    std::vector<double> v(points[i].size(), 0.0), a(points[i].size(), 0.0);
    v[j] = velocity;
    if (i + 1 == points.size()) a[j] = acceleration;
    r.messages.push_back(
        {kJointTrajPtFull, varnos::test::TrajPtFullPayload(static_cast<int32_t>(i), times[i], points[i], v, a)});
  }
  r.points = points;
  return r;
}

Request Message(int32_t type, const std::string& payload) { return {{{type, payload}}, {}}; }

// What the controller is to do with a case: refuse it with error info (2, `info`), take it
// without moving or answering (the four-axis build makes no move of a point-to-point
// request), or reach its last point.
struct Outcome {
  enum Kind { kRefused, kIgnored, kReached } kind;
  int info;
};
constexpr Outcome Refused(int info) { return {Outcome::kRefused, info}; }
constexpr Outcome kIgnored{Outcome::kIgnored, 0};
constexpr Outcome kReached{Outcome::kReached, 0};

struct Case {
  const char* what;
  std::function<Request(const Arm&)> request;
  Outcome outcome;
};

// Joint values of a request differ from the standing ones by at most this where a case
// moves the arm slowly near a limit [rad].
constexpr double kNearLimit = 0.01;

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Single trajectory points (11): the limits of the first, second and last joints, as
      // MoveAbsJ counts them, from both sides.
      {"11: joint 1 at its upper limit", [](const Arm& a) { return Point(a.With(0, a.range.upper[0]), 0.0, 0.5); },
       Refused(kOutOfRange)},
      {"11: joint 1 closer to its upper limit than a program move may go",
       [](const Arm& a) { return Point(a.With(0, a.range.upper[0] - 0.5 * kLimitMargin), 0.0, 0.5); },
       Refused(kOutOfRange)},
      {"11: joint 1 0.03 rad beyond its upper limit",
       [](const Arm& a) { return Point(a.With(0, a.range.upper[0] + 0.03), 0.0, 0.5); }, Refused(kOutOfRange)},
      {"11: joint 1 at 100 rad within 1 s", [](const Arm& a) { return Point(a.With(0, 100.0), 0.0, 1.0); },
       Refused(kOutOfRange)},
      {"11: joint 1 at 1e308", [](const Arm& a) { return Point(a.With(0, 1e308), 0.0, 1.0); }, Refused(kOutOfRange)},
      {"11: joint 2 0.01 rad beyond its lower limit",
       [](const Arm& a) { return Point(a.With(1, a.range.lower[1] - 0.01), 0.5, 0.5); }, Refused(kOutOfRange)},
      {"11: the last joint at its lower limit",
       [](const Arm& a) { return Point(a.With(a.Last(), a.range.lower[a.Last()]), 0.0, 0.5); }, Refused(kOutOfRange)},
      {"11: joint 1 not a number", [](const Arm& a) { return Point(a.With(0, kNaN), 0.0, 0.5); },
       Refused(kMalformed)},
      {"11: joint 3 infinite", [](const Arm& a) { return Point(a.With(2, -kInf), 0.0, 0.5); }, Refused(kMalformed)},
      // Durations longer than a segment may last (an hour's worth of cycles and more):
      // refused, and the points after them are not held up.
      {"11: a duration of 1e9 s", [](const Arm& a) { return Point(a.With(0, a.q[0] + 0.01), 0.0, 1e9); },
       Refused(kMalformed)},
      {"11: a duration of 1e308 s", [](const Arm& a) { return Point(a.With(0, a.q[0] + 0.01), 0.5, 1e308); },
       Refused(kMalformed)},
      {"12: the second of two points 1e9 s after the first",
       [](const Arm& a) {
         return Trajectory({a.With(0, a.q[0] + 0.01), a.With(0, a.q[0] + 0.02)}, 0.0, 1e9);
       },
       Refused(kMalformed)},
      {"14: a point at 1e9 s", [](const Arm& a) { return FullPoints({a.With(0, a.q[0] + 0.01)}, {1e9}, 0, 0.0); },
       Refused(kMalformed)},
      {"14: a point at 1e308 s", [](const Arm& a) { return FullPoints({a.With(0, a.q[0] + 0.01)}, {1e308}, 0, 0.0); },
       Refused(kMalformed)},
      // Whole trajectories (12): one point outside refuses all of them.
      {"12: the second of three points beyond joint 1's upper limit",
       [](const Arm& a) {
         return Trajectory({a.With(0, a.q[0] + 0.05), a.With(0, a.range.upper[0] + 0.01), a.With(0, a.q[0])}, 0.5,
                           0.5);
       },
       Refused(kOutOfRange)},
      {"12: ending at joint 2's lower limit",
       [](const Arm& a) { return Trajectory({a.With(1, a.q[1] - 0.05), a.With(1, a.range.lower[1])}, 0.0, 0.5); },
       Refused(kOutOfRange)},
      {"12: a point not a number",
       [](const Arm& a) { return Trajectory({a.With(0, a.q[0] + 0.05), a.With(1, kNaN)}, 0.0, 0.5); },
       Refused(kMalformed)},
      // Time-based points (14).
      {"14: the last joint at its upper limit",
       [](const Arm& a) { return FullPoints({a.With(a.Last(), a.range.upper[a.Last()])}, {0.5}, 0, 0.0); },
       Refused(kOutOfRange)},
      {"14: joint 1 at -100 rad",
       [](const Arm& a) { return FullPoints({a.With(0, -100.0)}, {1.0}, 0, 0.0); }, Refused(kOutOfRange)},
      {"14: a velocity not a number",
       [](const Arm& a) { return FullPoints({a.With(0, a.q[0] + 0.05)}, {0.5}, 0, kNaN); }, Refused(kMalformed)},
      // Point-to-point requests (6004): the four-axis build makes no move of them.
      {"6004: joint 1 at its upper limit",
       [](const Arm& a) {
         return Message(kJointPtp, varnos::test::JointPtpPayload(0, a.With(0, a.range.upper[0]), 0.5));
       },
       PerBuild(kIgnored, Refused(kMoveRefused))},
      {"6004: a Cartesian target 5 m above the base",
       [](const Arm&) {
         return Message(kJointPtp, varnos::test::CartesianPtpPayload({0.0, 0.0, 5.0}, {1.0, 0.0, 0.0, 0.0}, 0.5,
                                                                      "tool0", "wobj0"));
       },
       PerBuild(kIgnored, Refused(kMoveRefused))},
      // Cartesian offsets (6005) out of reach: along z of the base frame.
      {"6005: 5 m along z",
       [](const Arm&) { return Message(kCartesianOffset, varnos::test::CartesianOffsetPayload(1, 2, 0, 5.0, 0.1)); },
       Refused(kMoveRefused)},
      {"6005: 1e6 m along z",
       [](const Arm&) { return Message(kCartesianOffset, varnos::test::CartesianOffsetPayload(1, 2, 0, 1e6, 0.1)); },
       Refused(kMoveRefused)},
      // Targets inside the range, points with velocities: the arm ends on the last point.
      {"11: the standing joints with velocity 0.5 over 0.1 s", [](const Arm& a) { return Point(a.q, 0.5, 0.1); },
       kReached},
      {"11: joint 1 just inside its upper limit, at rest",
       [](const Arm& a) { return Point(a.With(0, a.range.upper[0] - 1e-9), 0.0, 4.0); }, kReached},
      {"11: joint 1 0.01 rad inside its upper limit",
       [](const Arm& a) { return Point(a.With(0, a.range.upper[0] - kNearLimit), 0.0, 0.5); }, kReached},
      {"11: there, the standing joints with velocity 0.5 over 0.1 s", [](const Arm& a) { return Point(a.q, 0.5, 0.1); },
       kReached},
      {"11: towards the limit and back with velocity 1.0",
       [](const Arm& a) {
         return Points({a.With(0, a.q[0] + 0.5 * kNearLimit), a.With(0, a.q[0] - 2 * kNearLimit)}, 1.0, 0.1);
       },
       kReached},
      {"12: three points with velocity 0.5 up to the limit",
       [](const Arm& a) {
         return Trajectory({a.With(0, a.q[0] + 0.5 * kNearLimit), a.With(0, a.q[0] + 0.8 * kNearLimit),
                            a.With(0, a.range.upper[0] - 1e-6)},
                           0.5, 0.1);
       },
       kReached},
      {"14: towards the limit at 0.5 rad/s, accelerating",
       [](const Arm& a) {
         return FullPoints({a.With(0, a.q[0] - 0.05), a.With(0, a.q[0] - 0.02)}, {0.2, 0.3}, 0, 0.5, 20.0);
       },
       kReached},
      {"11: away from the limits, every joint with velocity 0.5",
       [](const Arm& a) {
         std::vector<double> q(a.q.size());
         for (std::size_t j = 0; j < q.size(); ++j) q[j] = 0.5 * (a.range.lower[j] + a.range.upper[j]) + 0.02;
         return Point(q, 0.5, 4.0);
       },
       kReached},
      {"11: one point with velocity 0.5 moving every joint 0.05 rad",
       [](const Arm& a) {
         std::vector<double> q = a.q;
         for (double& v : q) v += 0.05;
         return Point(q, 0.5, 0.5);
       },
       kReached},
  };
  return cases;
}

class StreamedTargetsTest : public varnos::test::ControllerDbTest {
 protected:
  void SetUp() override {
    ControllerDbTest::SetUp();
    // A static motion task whose program hands the robot to the streaming client.
    ASSERT_NO_FATAL_FAILURE(varnos::test::AddStaticMotionTask(
        41, "streaming", varnos::test::WriteProject("streaming", {"  StartDovraConnect 600"}, {})));
    // Joint positions every other cycle of the server (4 ms): a set-point is seen in
    // the window of 8 ms it stands in.
    Store("global_variables_t", "DOVRA_CONNECT_PUBLISH_PERIOD", "4");
    ASSERT_TRUE(m_process->Start()) << m_process->Log();
    ASSERT_TRUE(m_process->StreamingPorts(m_motion_port, m_state_port)) << m_process->Log();
    ASSERT_TRUE(m_state.Connect(m_state_port));
    ASSERT_TRUE(m_motion.Connect(m_motion_port));
    WireMessage up;
    ASSERT_TRUE(m_state.ReceiveType(kConnectState, up, 10000)) << m_process->Log();
    ASSERT_EQ(1, varnos::test::I32At(up.payload, 0));
    m_range = varnos::test::DefaultRobotJointRange();
    ASSERT_EQ(static_cast<std::size_t>(PerBuild(4, 6)), m_range.upper.size());
  }
  void TearDown() override {
    m_motion.Close();
    m_state.Close();
    if (m_process) {
      EXPECT_TRUE(m_process->Stop()) << m_process->Log();
    }
    ControllerDbTest::TearDown();
  }

  // What the state connection brought: joint positions in order, and error infos.
  struct Seen {
    std::vector<std::vector<double>> positions;
    std::vector<std::pair<int, int>> errors;
  };
  // Reads the state connection for `seconds`, or until `done` holds after a frame.
  void Watch(Seen& seen, double seconds, const std::function<bool(const Seen&)>& done = nullptr) {
    const int joints = PerBuild(4, 6);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      WireMessage msg;
      if (!m_state.Receive(msg, 50)) continue;
      if (msg.type == kJointPosition && msg.payload.size() == 84) {
        std::vector<double> q;
        for (int j = 0; j < joints; ++j) q.push_back(varnos::test::F64At(msg.payload, 4 + 8 * j));
        seen.positions.push_back(q);
      } else if (msg.type == kErrorInfo && msg.payload.size() == 8) {
        seen.errors.push_back({varnos::test::I32At(msg.payload, 0), varnos::test::I32At(msg.payload, 4)});
      }
      if (done && done(seen)) return;
    }
  }
  // The joints as published now (after what was published before).
  bool Standing(std::vector<double>& q) {
    m_state.Drain(0);
    Seen seen;
    Watch(seen, 5.0, [](const Seen& s) { return s.positions.size() >= 2; });
    if (seen.positions.size() < 2) return false;
    q = seen.positions.back();
    return true;
  }
  // Whether `q` lies strictly inside the range as a joint-space program move counts it.
  bool Inside(const std::vector<double>& q) const {
    for (std::size_t j = 0; j < q.size(); ++j) {
      if (!(q[j] > m_range.lower[j] + kLimitMargin && q[j] < m_range.upper[j] - kLimitMargin)) return false;
    }
    return true;
  }

  void Run(const Case& c) {
    SCOPED_TRACE(c.what);
    Arm arm;
    ASSERT_TRUE(Standing(arm.q)) << m_process->Log();
    arm.range = m_range;
    const Request request = c.request(arm);
    for (const auto& m : request.messages) {
      ASSERT_TRUE(m_motion.Send(varnos::test::WireFrame(m.first, kRequest, 0, m.second)));
    }
    Seen seen;
    switch (c.outcome.kind) {
      case Outcome::kRefused:
        Watch(seen, 5.0, [](const Seen& s) { return !s.errors.empty(); });
        Watch(seen, 0.6);
        ASSERT_FALSE(seen.errors.empty()) << "no error info";
        EXPECT_EQ(std::make_pair(2, c.outcome.info), seen.errors.front());
        break;
      case Outcome::kIgnored:
        Watch(seen, 1.0);
        EXPECT_TRUE(seen.errors.empty()) << seen.errors.front().first << ", " << seen.errors.front().second;
        break;
      case Outcome::kReached: {
        const std::vector<double> target = request.points.back();
        Watch(seen, 30.0, [&](const Seen& s) { return !s.positions.empty() && s.positions.back() == target; });
        Watch(seen, 0.3);
        ASSERT_FALSE(seen.positions.empty());
        EXPECT_TRUE(seen.errors.empty()) << seen.errors.front().first << ", " << seen.errors.front().second;
        EXPECT_EQ(target, seen.positions.back()) << "the arm does not end on the last point";
        // Every joint within the range and between the points it was sent, and where it
        // stood.
        std::vector<double> low = arm.q, high = arm.q;
        for (const std::vector<double>& p : request.points) {
          for (std::size_t j = 0; j < p.size(); ++j) {
            low[j] = std::min(low[j], p[j]);
            high[j] = std::max(high[j], p[j]);
          }
        }
        for (std::size_t k = 0; k < seen.positions.size(); ++k) {
          const std::vector<double>& q = seen.positions[k];
          ASSERT_TRUE(Inside(q)) << "position " << k << " leaves the range: " << Text(q);
          for (std::size_t j = 0; j < q.size(); ++j) {
            ASSERT_GE(q[j], low[j] - 1e-9) << "position " << k << ", joint " << j + 1 << ": " << Text(q);
            ASSERT_LE(q[j], high[j] + 1e-9) << "position " << k << ", joint " << j + 1 << ": " << Text(q);
          }
        }
        return;
      }
    }
    for (const std::vector<double>& q : seen.positions) {
      ASSERT_EQ(arm.q, q) << "the arm moved: " << Text(q);
    }
  }
  static std::string Text(const std::vector<double>& q) {
    std::ostringstream out;
    out.precision(10);
    for (double v : q) out << v << " ";
    return out.str();
  }

  WireClient m_motion, m_state;
  int m_motion_port = 0, m_state_port = 0;
  Range m_range;
};

// A stream of clients that are gone does not hold the stream of the next ones: a point
// of a long (but allowed) duration under way when its clients leave is stopped, and a new
// pair of clients moves the arm at once.
TEST_F(StreamedTargetsTest, AStreamNeverOutlivesItsClients) {
  std::vector<double> q;
  ASSERT_TRUE(Standing(q)) << m_process->Log();
  std::vector<double> far = q;
  far[0] += 0.05;
  ASSERT_TRUE(m_motion.Send(varnos::test::WireFrame(kJointTrajPt, kRequest, 0,
                                                    varnos::test::TrajPtPayload(0, far, 0.0, 1000.0))));
  Seen moving;
  Watch(moving, 10.0, [&](const Seen& s) { return !s.positions.empty() && s.positions.back() != q; });
  ASSERT_FALSE(moving.positions.empty());
  ASSERT_NE(moving.positions.back(), q) << "the arm does not set out";
  m_motion.Close();
  m_state.Close();

  ASSERT_TRUE(m_state.Connect(m_state_port));
  ASSERT_TRUE(m_motion.Connect(m_motion_port));
  ASSERT_TRUE(Standing(q)) << m_process->Log();
  std::vector<double> target = q;
  target[0] -= 0.02;
  ASSERT_TRUE(m_motion.Send(varnos::test::WireFrame(kJointTrajPt, kRequest, 0,
                                                    varnos::test::TrajPtPayload(0, target, 0.0, 0.5))));
  Seen seen;
  Watch(seen, 20.0, [&](const Seen& s) { return !s.positions.empty() && s.positions.back() == target; });
  ASSERT_FALSE(seen.positions.empty());
  EXPECT_EQ(target, seen.positions.back()) << "the new clients' point is held up: " << Text(seen.positions.back())
                                           << m_process->Log();
  EXPECT_TRUE(seen.errors.empty());
}

TEST_F(StreamedTargetsTest, EveryTargetOutsideTheRangeIsRefusedAndEveryOtherReachedWithinIt) {
  for (const Case& c : Cases()) {
    Run(c);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
