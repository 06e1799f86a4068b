#pragma once

// A streaming link of the running controller program with the streaming tests'
// simple_message clients (support/wire_client): a robot program switches the link on again
// and again (StartDovraConnect in a loop), so that each end is followed by a new link; the
// state connection publishes joint positions every other cycle of the server (8 ms).
#include <chrono>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/build_variant.h"
#include "support/controller_db_test.h"
#include "support/program_rig.h"
#include "support/wire_client.h"

namespace varnos {
namespace test {
namespace streaming {

constexpr int32_t kJointPosition = 10, kJointTrajPt = 11, kRobotStatus = 13;
constexpr int32_t kJointPtp = 6004, kCartesianOffset = 6005, kMotionStatus = 6002, kConnectState = 6007,
                  kInstruction = 6008;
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

inline std::string Info(int32_t v) {
  std::string p;
  PutI32(p, v);
  return p;
}

inline std::string JointsText(const Joints& q) {
  std::ostringstream out;
  out.precision(10);
  for (double v : q) out << v << " ";
  return out.str();
}

// `q` with its first joint moved by `by` towards zero.
inline Joints Towards(const Joints& q, double by) {
  Joints t = q;
  t[0] += q[0] > 0.0 ? -by : by;
  return t;
}

class StreamingLinkTest : public ControllerDbTest {
 protected:
  void SetUp() override {
    ControllerDbTest::SetUp();
    AddStaticMotionTask(41, "streaming",
                        WriteProject("streaming", {"  WHILE (1 == 1)", "    StartDovraConnect 600", "  ENDWHILE"}, {}));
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
  std::string Log() const { return m_process->Log(); }
  bool Connect(Pair& p) { return p.state.Connect(m_state_port) && p.motion.Connect(m_motion_port); }

  // What the state connection brings: joint positions, the link's states, in order.
  struct Seen {
    std::vector<Joints> positions;
    std::vector<int> link;
    int in_motion = -1;  // of the last robot status
    std::vector<double> flange;  // of the last motion status: x, y, z [m] in the robot's base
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
    // Motion status: the track flag (1 byte), 30 joint values, then the flange's pose.
    constexpr std::size_t kMotionStatusSize = 337, kPoseAt = 1 + 30 * 8;
    if (m.type == kJointPosition && m.payload.size() == 84) {
      Joints q;
      for (int j = 0; j < PerBuild(4, 6); ++j) q.push_back(F64At(m.payload, 4 + 8 * j));
      seen.positions.push_back(q);
    } else if (m.type == kConnectState && m.payload.size() == 4) {
      seen.link.push_back(I32At(m.payload, 0));
    } else if (m.type == kRobotStatus && m.payload.size() == 28) {
      seen.in_motion = I32At(m.payload, 16);
    } else if (m.type == kMotionStatus && m.payload.size() == kMotionStatusSize) {
      seen.flange = {F64At(m.payload, kPoseAt), F64At(m.payload, kPoseAt + 8), F64At(m.payload, kPoseAt + 16)};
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
  // Waits until the arm has stood still for half a second; where it stands, and (`flange`)
  // where its flange is.
  static bool AtRest(Pair& p, Joints& q, std::vector<double>* flange = nullptr) {
    Seen seen;
    std::size_t still_from = 0;
    Watch(p, seen, kPatience, [&](const Seen& s) {
      if (s.positions.size() < 2) return false;
      if (s.positions.back() != s.positions[still_from]) still_from = s.positions.size() - 1;
      // 0.5 s of joint positions 8 ms apart, and a motion status since the arm stands.
      return s.positions.size() - still_from > 60 && (flange == nullptr || !s.flange.empty());
    });
    if (seen.positions.size() - still_from <= 60) return false;
    q = seen.positions.back();
    if (flange != nullptr) *flange = seen.flange;
    return flange == nullptr || !flange->empty();
  }
  // Waits for the link state `info` on the state connection.
  static bool LinkState(Pair& p, int info) {
    Seen seen;
    Watch(p, seen, kPatience, [&](const Seen& s) { return !s.link.empty() && s.link.back() == info; });
    return !seen.link.empty() && seen.link.back() == info;
  }
  static bool SendPoint(Pair& p, const Joints& target, double duration) {
    return p.motion.Send(WireFrame(kJointTrajPt, kRequest, 0, TrajPtPayload(0, target, 0.0, duration)));
  }
  static bool SendEnd(Pair& p) { return p.state.Send(WireFrame(kInstruction, kRequest, 0, Info(1))); }
  // Sends the end of link and waits until the controller tells the link ended.
  static bool End(Pair& p) { return SendEnd(p) && LinkState(p, kLinkEnded); }
  // The arm sets out towards `target` (10 s away, far enough that it stops well short).
  static bool SetOut(Pair& p, const Joints& from, const Joints& target) {
    if (!SendPoint(p, target, 10.0)) return false;
    Seen seen;
    Watch(p, seen, kPatience, [&](const Seen& s) { return !s.positions.empty() && s.positions.back() != from; });
    return !seen.positions.empty() && seen.positions.back() != from;
  }

  // A point `by` away on the first joint, streamed by `p` and reached in `duration`, every
  // position on the way between where the arm stood and the point.
  void StreamsAPoint(Pair& p, double by = 0.02, double duration = 0.5) {
    Joints q;
    ASSERT_TRUE(Standing(p, q)) << "no joint positions" << m_process->Log();
    const Joints target = Towards(q, by);
    ASSERT_TRUE(SendPoint(p, target, duration));
    Seen seen;
    Watch(p, seen, kPatience, [&](const Seen& s) { return !s.positions.empty() && s.positions.back() == target; });
    ASSERT_FALSE(seen.positions.empty());
    ASSERT_EQ(target, seen.positions.back())
        << "the streamed point is not reached: " << JointsText(seen.positions.back()) << m_process->Log();
    for (const Joints& at : seen.positions) {
      ASSERT_LE(std::fabs(at[0] - target[0]), by + 1e-9) << JointsText(at);
    }
  }

  int m_motion_port = 0, m_state_port = 0;
};

}  // namespace streaming
}  // namespace test
}  // namespace varnos
