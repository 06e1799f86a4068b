// Random streams of a ROS-Industrial client into the running controller program, as a
// client at work sends them: single points (11), whole trajectories (12) and time-based
// points (14), each a rest-to-rest run of a few points whose speeds reach from a third of
// the joints' speed limits to 2.5 times them. Both control periods, on a quiet CPU and
// with the CPU shared (real-time burners on CPUs 0 and 1, above program execution and
// below the streaming threads, each leaving a fifth of its period free). Every cycle's
// set-point is recorded from "/jntpos_control_info" with rostopic, and no joint moves
// farther in one cycle than its speed limit allows: a stream too fast for the limits is
// stopped with its error info before the set-point that would pass one. A stream within
// the joints' limits ends on its last point, unless it is stopped for the tool centre
// point's speed.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/build_variant.h"
#include "support/controller_process.h"
#include "support/cpu_burner.h"
#include "support/program_rig.h"
#include "support/ros_master.h"
#include "support/set_point_recording.h"
#include "support/wire_client.h"

namespace {

using varnos::test::PerBuild;
using varnos::test::RecordedCycle;
using varnos::test::WireMessage;

constexpr int32_t kJointPosition = 10, kJointTrajPt = 11, kJointTraj = 12, kJointTrajPtFull = 14;
constexpr int32_t kErrorInfo = 6006, kConnectState = 6007;
constexpr int32_t kRequest = 2;
constexpr int kTcpSpeedInfo = 4;  // error info (2, 4): the tool centre point too fast
constexpr int kStreams = 9;
constexpr int kBurnerPriority = 90;
constexpr double kStepTolerance = 1e-9;   // relative: the limit converted from degrees
constexpr double kRangeMargin = 0.15;     // [rad] streamed targets keep this far inside the range
constexpr double kLargestMove = 0.25;     // [rad] of a joint between two points
constexpr double kShortestSegment = 0.02;  // [s] longer than what the controller merges

// A stream: its messages and the joints of its last point.
struct Stream {
  std::vector<std::string> frames;
  std::vector<double> last;
  bool within_limits = false;  // planned below every joint's speed limit
  std::string what;
};

// The period and whether burners share the controller's CPUs.
struct Load {
  double period;
  bool burners;
};
void PrintTo(const Load& load, std::ostream* out) {
  *out << load.period * 1000 << " ms" << (load.burners ? ", CPUs 0 and 1 shared" : "");
}

class StreamedSetPointsTest : public varnos::test::ControllerProcessTest, public ::testing::WithParamInterface<Load> {
 protected:
  void SetUp() override {
    ControllerProcessTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(UseFreePorts());
    SetEnv("PYTHONUNBUFFERED", "1");  // rostopic's lines reach the recording as they come
    ASSERT_TRUE(m_master.Ready());
    ASSERT_NO_FATAL_FAILURE(AddStaticMotionTask(41, "streaming", varnos::test::WriteProject("streaming", {"  StartDovraConnect 600"}, {})));
    m_limits = varnos::test::DefaultRobotJointLimits();
    m_range = varnos::test::DefaultRobotJointRange();
    ASSERT_EQ(static_cast<std::size_t>(PerBuild(4, 6)), m_limits.size());
    ASSERT_EQ(m_limits.size(), m_range.upper.size());
  }

  // Starts the controller, the link up and the recording of its cycles (from there on:
  // the streams come after it).
  void StartRun(varnos::test::SetPointRecording& recording) {
    std::vector<std::string> args = {"--ros_enable"};
    if (GetParam().period != 0.002) args.insert(args.end(), {"-t", std::to_string(GetParam().period)});
    ASSERT_TRUE(m_process->Start(args)) << m_process->Log();
    int motion_port = 0, state_port = 0;
    ASSERT_TRUE(m_process->StreamingPorts(motion_port, state_port)) << m_process->Log();
    ASSERT_TRUE(m_state.Connect(state_port));
    ASSERT_TRUE(m_motion.Connect(motion_port));
    WireMessage up;
    ASSERT_TRUE(m_state.ReceiveType(kConnectState, up, 10000)) << m_process->Log();
    ASSERT_TRUE(recording.Start());
    ASSERT_TRUE(recording.Live()) << m_process->Log();
  }
  // Ends the run and checks every recorded cycle's step against the joints' speed limits.
  void EndRun(varnos::test::SetPointRecording& recording) {
    m_motion.Close();
    m_state.Close();
    recording.Stop();
    ASSERT_TRUE(m_process->Stop()) << m_process->Log();
    std::vector<RecordedCycle> cycles;
    std::string why;
    ASSERT_TRUE(recording.Cycles(GetParam().period, cycles, why)) << why;
    for (std::size_t k = 1; k < cycles.size(); ++k) {
      for (std::size_t j = 0; j < m_limits.size() && j < cycles[k].q.size(); ++j) {
        const double share = std::fabs(cycles[k].q[j] - cycles[k - 1].q[j]) / GetParam().period / m_limits[j].vel;
        m_top_share = std::max(m_top_share, share);
        ASSERT_LE(share, 1.0 + kStepTolerance)
            << "cycle " << k << " of " << cycles.size() << ": joint " << j + 1 << " steps " << share
            << " times its speed limit";
      }
    }
    m_cycles += cycles.size();
  }

  // The joints as the state connection publishes them now.
  bool Standing(std::vector<double>& q) {
    m_state.Drain(0);
    std::vector<double> seen;
    int positions = 0;
    for (int k = 0; k < 200 && positions < 2; ++k) {
      WireMessage msg;
      if (!m_state.Receive(msg, 50) || msg.type != kJointPosition) continue;
      seen = Joints(msg);
      ++positions;
    }
    q = seen;
    return positions >= 2;
  }
  static std::vector<double> Joints(const WireMessage& msg) {
    std::vector<double> q;
    for (int j = 0; j < PerBuild(4, 6); ++j) q.push_back(varnos::test::F64At(msg.payload, 4 + 8 * j));
    return q;
  }

  // A rest-to-rest stream from `q` whose fastest joint runs `ratio` times its limit.
  Stream MakeStream(int32_t type, std::vector<double> q, double ratio, std::mt19937& rng) {
    std::uniform_real_distribution<double> move(-kLargestMove, kLargestMove), unit(0.0, 1.0);
    const int points = 2 + static_cast<int>(rng() % 4);
    Stream s;
    s.within_limits = ratio < 1.0;
    std::ostringstream what;
    what << "type " << type << ", " << points << " points at " << ratio << " times the speed limits";
    s.what = what.str();
    std::vector<std::string> encoded;
    double time = 0.0;
    for (int i = 0; i < points; ++i) {
      std::vector<double> next = q, velocity(q.size(), 0.0);
      double slowest = 0.0;  // [s] the shortest time the joints need at their limits
      for (std::size_t j = 0; j < q.size(); ++j) {
        const double lower = m_range.lower[j] + kRangeMargin, upper = m_range.upper[j] - kRangeMargin;
        next[j] = std::max(lower, std::min(upper, q[j] + move(rng)));
        slowest = std::max(slowest, std::fabs(next[j] - q[j]) / m_limits[j].vel);
        // Time-based points carry joint velocities along their way (the last none).
        if (i + 1 < points) velocity[j] = std::copysign(ratio * m_limits[j].vel * unit(rng), next[j] - q[j]);
      }
      // A rest-to-rest cubic's peak is 1.5 times its mean speed, a quintic's (time-based
      // points) 1.875 times; with the velocities of their ends (none above the ratio's)
      // neither runs faster than the larger of the two.
      const double peak = type == kJointTrajPtFull ? 2.0 : 1.5;
      const double duration = std::max(kShortestSegment, peak * slowest / ratio);
      time += duration;
      const int32_t seq = static_cast<int32_t>(i);
      switch (type) {
        case kJointTrajPtFull:
          s.frames.push_back(varnos::test::WireFrame(
              type, kRequest, 0,
              varnos::test::TrajPtFullPayload(seq, time, next, velocity, std::vector<double>(q.size(), 0.0))));
          break;
        case kJointTraj:
          encoded.push_back(varnos::test::TrajPtPayload(seq, next, ratio, duration));
          break;
        default:
          s.frames.push_back(
              varnos::test::WireFrame(type, kRequest, 0, varnos::test::TrajPtPayload(seq, next, ratio, duration)));
      }
      q = next;
    }
    if (type == kJointTraj) {
      s.frames.push_back(varnos::test::WireFrame(
          type, kRequest, 0, varnos::test::TrajPayload(encoded, static_cast<int32_t>(encoded.size()))));
    }
    s.last = q;
    return s;
  }

  // Sends the stream and waits until the arm stands on its last point (0) or an error
  // info comes (its info).
  int RunStream(const Stream& s) {
    for (const std::string& frame : s.frames) EXPECT_TRUE(m_motion.Send(frame));
    std::vector<double> q;
    std::map<int32_t, int> types;
    for (int k = 0; k < 600; ++k) {  // 30 s
      WireMessage msg;
      if (!m_state.Receive(msg, 50)) continue;
      ++types[msg.type];
      if (msg.type == kErrorInfo && msg.payload.size() == 8) {
        ++m_refused;
        return varnos::test::I32At(msg.payload, 4);
      }
      if (msg.type != kJointPosition) continue;
      q = Joints(msg);
      if (q == s.last) return 0;
    }
    std::ostringstream where;
    where.precision(17);
    for (std::size_t j = 0; j < q.size() && j < s.last.size(); ++j) where << " " << q[j] << " (" << s.last[j] << ")";
    for (const auto& t : types) where << "; " << t.second << " of type " << t.first;
    ADD_FAILURE() << s.what << ": neither at its last point nor refused after 30 s; at" << where.str() << "\n"
                  << m_process->Log();
    return -1;
  }

  varnos::test::RosMaster m_master;
  varnos::test::WireClient m_motion, m_state;
  std::vector<varnos::test::JointLimit> m_limits;
  varnos::test::JointRange m_range;
  double m_top_share = 0.0;
  std::size_t m_cycles = 0;
  int m_refused = 0;
};

TEST_P(StreamedSetPointsTest, NoSetPointMovesAJointFartherThanItsSpeedLimitAllows) {
  const Load load = GetParam();
  SCOPED_TRACE(::testing::Message() << varnos::test::BuildName() << ", " << ::testing::PrintToString(load));
  std::mt19937 rng(static_cast<unsigned>(83 + 1000 * load.period + (load.burners ? 1 : 0)));
  std::uniform_real_distribution<double> slow(0.3, 0.9), fast(1.1, 2.5);
  // Below the streaming threads (the segment manager at real-time priority 97, the
  // hardware's cycle, which steps the interpolator, at 99), which share CPU 0 with the
  // look-ahead (99): burners at their priority would leave the segment manager nothing
  // whenever the look-ahead or another program's burner takes the rest.
  std::unique_ptr<varnos::test::CpuBurners> burners;
  if (load.burners) {
    burners.reset(new varnos::test::CpuBurners(varnos::test::RealTimeBurners({0, 1}, kBurnerPriority, 8, 10)));
    ASSERT_EQ(burners->Count(), 2u);
  }
  int stream = 0, reached = 0;
  while (stream < kStreams) {
    // A stream stopped by its error info leaves the streaming link in its error state: the
    // next streams go to a controller started again.
    varnos::test::SetPointRecording recording;
    ASSERT_NO_FATAL_FAILURE(StartRun(recording));
    int info = 0;
    while (stream < kStreams && info == 0) {
      static const int32_t kTypes[] = {kJointTrajPt, kJointTraj, kJointTrajPtFull};
      const int32_t type = kTypes[stream % 3];
      const double ratio = stream % 2 == 0 ? slow(rng) : fast(rng);
      ++stream;
      std::vector<double> q;
      ASSERT_TRUE(Standing(q)) << m_process->Log();
      const Stream s = MakeStream(type, q, ratio, rng);
      SCOPED_TRACE(s.what);
      info = RunStream(s);
      if (info == 0) ++reached;
      if (s.within_limits && info >= 0) {
        EXPECT_TRUE(info == 0 || info == kTcpSpeedInfo) << "stopped with error info (2, " << info << ")";
      }
    }
    ASSERT_NO_FATAL_FAILURE(EndRun(recording));
  }
  EXPECT_GT(reached, 0);
  RecordProperty("top_share", std::to_string(m_top_share));
  std::cout << kStreams << " streams, " << reached << " at their last point, " << m_refused
            << " stopped with error info, " << m_cycles << " cycles, largest step " << m_top_share
            << " of a joint's speed limit" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Loads, StreamedSetPointsTest,
                         ::testing::Values(Load{0.002, false}, Load{0.004, false}, Load{0.002, true},
                                           Load{0.004, true}),
                         [](const ::testing::TestParamInfo<Load>& info) {
                           return std::to_string(static_cast<int>(std::lround(info.param.period * 1000))) + "ms" +
                                  (info.param.burners ? "SharedCpus" : "");
                         });

}  // namespace
