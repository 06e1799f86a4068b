#pragma once

#include <vector>

#include <kdl/chain.hpp>
#include <kdl/chainfksolver.hpp>
#include <kdl/frameacc.hpp>
#include <kdl/jntarrayacc.hpp>

namespace KDL {

// Forward kinematics with accelerations: pose, velocity and acceleration (angular and linear)
// of a segment tip in the chain's base frame, from joint positions, velocities and
// accelerations. Pure kinematics (no gravity). Writes no member while solving: concurrent
// calls on one solver are safe with distinct outputs.
class ChainFkSolverAcc_recursive : public ChainFkSolverAcc {
 public:
  explicit ChainFkSolverAcc_recursive(const Chain& chain);
  ~ChainFkSolverAcc_recursive() override;

  // segmentNr < 0: the whole chain. Result 0, or -1 (the output is then the identity at
  // rest) when an array has not one entry per joint or segmentNr exceeds the segment count.
  int JntToCart(const JntArrayAcc& q_in, FrameAcc& out, int segmentNr = -1) override;
  // Not offered: always -1, touches nothing.
  int JntToCart(const JntArrayAcc& q_in, std::vector<FrameAcc>& out, int segmentNr = -1) override;
  void updateInternalDataStructures() override {}

 private:
  Chain m_chain;
};

}  // namespace KDL
