#pragma once

#include <vector>

// The pose a simulated arm stands in when the controller starts. A six-axis arm starts with
// joint 5 at pi / 2.5, its wrist bent clear of the singular stretched position: the
// planner's first set-point puts it there whatever was measured, and the simulated drives
// start there too, so the arm neither jumps into that pose nor reports another one first.
namespace dev {

constexpr int kSimuJoint5 = 4;
constexpr double kSimuJoint5Start = 1.2566370614359172;  // pi / 2.5 [rad]

// The start pose of `n` simulated joints.
inline std::vector<double> SimulationStartPose(int n) {
  std::vector<double> q(n > 0 ? n : 0, 0.0);
#ifdef VARNOS_SIX_AXIS
  if (n > kSimuJoint5) q[kSimuJoint5] = kSimuJoint5Start;
#endif
  return q;
}

}  // namespace dev
