#pragma once

// Every control cycle of a started controller, rebuilt from its ROS diagnostics as a user
// records them: rostopic takes "/jntpos_control_info" (the simulated drives' measured
// joints, which are the set-point of the cycle before) and "/endpoint_state" (the tool's
// position at those joints, by the publisher's own forward kinematics), one message per
// control cycle. The recording runs from Start to Stop; Cycles checks that no cycle is
// missing before it hands them over. The controller must run with "--ros_enable" under a
// RosMaster of the test.
//
// Beside it, what the motion tests measure on such a recording: the joints' speed,
// acceleration and jerk as shares of the robot's limits (from its parameter file), the
// stretches of motion between two rests, and the tool's speed.

#include <cstddef>
#include <string>
#include <vector>

#include <kdl/frames.hpp>

#include "support/peer_process.h"

namespace varnos {
namespace test {

struct RecordedCycle {
  std::vector<double> q;  // [rad] the joints (the arm's, then the external ones)
  KDL::Vector tcp;        // [m] the tool's position at them
};

class SetPointRecording {
 public:
  // Starts rostopic on both topics; false when it cannot be started.
  bool Start();
  // Both topics deliver (waits up to `seconds`).
  bool Live(double seconds = 60.0);
  void Stop();
  // The cycles recorded, in order, with `period` [s] the controller's: false (and why) when
  // a message of either topic is missing or the two do not pair up, or a joint record does
  // not follow the one before it by one cycle (its measured velocity is the step from the
  // joints before it). The publisher's repeats of its last record while the hardware cycle
  // stands are no cycles and are left out.
  bool Cycles(double period, std::vector<RecordedCycle>& cycles, std::string& why);

 private:
  PeerProcess m_joints;
  PeerProcess m_end_point;
};

struct JointLimit {
  double vel = 0.0, acc = 0.0, jerk = 0.0;  // [rad/s], [rad/s^2], [rad/s^3]
};

// The joint limits of the build's default robot (its parameter file in config/), the arm's
// joints in order.
std::vector<JointLimit> DefaultRobotJointLimits();

// The joint range of the build's default robot [rad] as the controller loads it (each
// customised range within the mechanical one): the arm's joints and a four-axis arm's
// fourth axis.
struct JointRange {
  std::vector<double> lower, upper;
};
JointRange DefaultRobotJointRange();

// The highest share of a limit over the cycles, and where.
struct LimitPeak {
  double share = 0.0;
  std::size_t cycle = 0;
  std::size_t joint = 0;
};
struct LimitPeaks {
  LimitPeak vel, acc, jerk;
};

// Speed, acceleration and jerk of every joint with a limit, from the differences of the
// set-points of consecutive cycles, as shares of the speed, acceleration and jerk limits.
LimitPeaks JointPeaks(const std::vector<RecordedCycle>& cycles, const std::vector<JointLimit>& limits,
                      double period);

// A stretch of motion: the cycles [first, last] whose joints differ from the cycle before,
// with the joints of the cycle before `first` and of `last` at rest (each the same in the
// cycle after it). Stretches that begin or end outside the recording are left out.
struct Motion {
  std::size_t first = 0, last = 0;
};
std::vector<Motion> Motions(const std::vector<RecordedCycle>& cycles);

// The tool's speed [m/s] of each cycle of a motion (from the cycle before it).
std::vector<double> ToolSpeeds(const std::vector<RecordedCycle>& cycles, const Motion& motion, double period);

}  // namespace test
}  // namespace varnos
