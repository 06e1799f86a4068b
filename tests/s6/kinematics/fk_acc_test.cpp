// Acceleration forward kinematics against finite differences of KDL's velocity solver.
#include <gtest/gtest.h>

#include <random>

#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainfksolvervel_recursive.hpp>

#include "model/chain_fk_solver_acc.h"
#include "support/robot_chains.h"

namespace {

using namespace varnos::test;

// A central difference divides by 2 * kFdStep = 2e-5, so a rounding error of 1e-16 in a velocity
// grows to about 5e-12, while the truncation error falls with the square of the step. Changing the
// step shifts that balance, so kFdEps has to be reconsidered with it.
constexpr double kFdStep = 1e-5;   // [s]
constexpr double kFdEps = 1e-6;    // central difference error bound at this step
constexpr double kExactEps = 1e-12;

// A chain with fixed segments between moving ones, a prismatic joint and a joint whose axis
// sits off the segment origin.
KDL::Chain MixedChain() {
  // Six segments carry only four joints, so n is 4 for this chain while seg runs up to 6. A solver
  // that advanced its joint index on a fixed segment would read the wrong entry of q.
  KDL::Chain c;
  c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(0.1, 0, 0.4))));
  c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::None),
                            KDL::Frame(KDL::Rotation::RotX(0.4), KDL::Vector(0, 0.05, 0.1))));
  c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotY), KDL::Frame(KDL::Vector(0.3, 0, 0.2))));
  c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::TransX), KDL::Frame(KDL::Vector(0.1, 0.1, 0))));
  // The axis (0.3, 0.8, 0.5) has length sqrt(0.98); KDL::Joint normalises it. Because the axis
  // misses the segment origin, turning this joint also moves that origin, which adds terms to p.v
  // and p.dv.
  c.addSegment(KDL::Segment(KDL::Joint(KDL::Vector(0.02, 0.0, 0.01), KDL::Vector(0.3, 0.8, 0.5),
                                       KDL::Joint::RotAxis),
                            KDL::Frame(KDL::Rotation::RPY(0.1, 0.2, 0.3), KDL::Vector(0.2, 0, 0.05))));
  c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::None), KDL::Frame(KDL::Vector(0, 0, 0.1))));
  return c;
}

// State of the motion q(t) = q + qd t + qdd t^2 / 2 at time t.
KDL::JntArrayVel At(const KDL::JntArrayAcc& s, double t) {
  KDL::JntArrayVel v(s.q.rows());
  for (unsigned i = 0; i < s.q.rows(); ++i) {
    // Position and velocity must describe the same motion, or the difference quotient would miss
    // part of the acceleration. With q = 1, qdot = 0.5, qdotdot = 2 and t = 0.1 this gives q =
    // 1.06 and qdot = 0.7.
    v.q(i) = s.q(i) + s.qdot(i) * t + 0.5 * s.qdotdot(i) * t * t;
    v.qdot(i) = s.qdot(i) + s.qdotdot(i) * t;
  }
  return v;
}

TEST(FkAcc, MatchesFiniteDifferencesOfVelocity) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.5, 1.5);
  const KDL::Chain chains[] = {MakeSixAxisChain(SixAxisDims()), MixedChain()};
  for (const KDL::Chain& chain : chains) {
    KDL::ChainFkSolverAcc_recursive acc(chain);
    KDL::ChainFkSolverVel_recursive vel(chain);
    KDL::ChainFkSolverPos_recursive pos(chain);
    const unsigned n = chain.getNrOfJoints();
    for (int trial = 0; trial < 200; ++trial) {
      KDL::JntArrayAcc s(n);
      for (unsigned i = 0; i < n; ++i) {
        s.q(i) = u(rng);
        s.qdot(i) = u(rng);
        s.qdotdot(i) = u(rng);
      }
      // -1 asks for the whole chain, 0 for the base frame, and the segment count for the tip
      // again. The cast to int matters: compared as unsigned, -1 would become a huge value and the
      // loop would never run.
      for (int seg = -1; seg <= int(chain.getNrOfSegments()); ++seg) {
        KDL::FrameAcc f;
        ASSERT_EQ(acc.JntToCart(s, f, seg), 0);
        KDL::FrameVel f0, fa, fb;
        ASSERT_GE(vel.JntToCart(At(s, 0), f0, seg), 0);
        ASSERT_GE(vel.JntToCart(At(s, kFdStep), fa, seg), 0);
        ASSERT_GE(vel.JntToCart(At(s, -kFdStep), fb, seg), 0);
        const KDL::Vector dw = (fa.M.w - fb.M.w) / (2 * kFdStep);
        const KDL::Vector dv = (fa.p.v - fb.p.v) / (2 * kFdStep);
        // At(s, 0) returns q and qdot unchanged, so pose and velocity come from the same inputs in
        // both solvers and may differ only by rounding. The accelerations below are compared with
        // an estimate and need the looser kFdEps.
        EXPECT_TRUE(KDL::Equal(f.GetFrame(), f0.GetFrame(), kExactEps));
        EXPECT_TRUE(KDL::Equal(f.M.w, f0.M.w, kExactEps));
        EXPECT_TRUE(KDL::Equal(f.p.v, f0.p.v, kExactEps));
        EXPECT_TRUE(KDL::Equal(f.M.dw, dw, kFdEps)) << "seg " << seg;
        EXPECT_TRUE(KDL::Equal(f.p.dv, dv, kFdEps)) << "seg " << seg;
      }
    }
  }
}

TEST(FkAcc, SingleJointAccelerationFromRest) {
  const KDL::Chain chain = MakeSixAxisChain(SixAxisDims());
  KDL::ChainFkSolverAcc_recursive acc(chain);
  KDL::ChainFkSolverPos_recursive pos(chain);
  KDL::JntArrayAcc s(6);
  for (int i = 0; i < 6; ++i) s.q(i) = 0.2 * (i + 1);
  // JntArrayAcc starts at zero, so every qdot stays 0 and only joint 3 accelerates. All velocity
  // product terms vanish, which leaves a result that can be written down directly.
  s.qdotdot(2) = 1.5;
  KDL::FrameAcc f;
  ASSERT_EQ(acc.JntToCart(s, f), 0);
  KDL::Frame joint_root, tip;
  pos.JntToCart(s.q, joint_root, 2);  // frame before joint 3
  pos.JntToCart(s.q, tip);
  const KDL::Vector axis = joint_root.M * KDL::Vector(0, 1, 0) * 1.5;  // joint 3 turns about Y
  EXPECT_TRUE(KDL::Equal(f.M.dw, axis, kExactEps));
  // The * between two KDL vectors is the cross product: angular acceleration times the lever arm
  // from joint 3 to the tip. No centripetal part appears because the arm is at rest.
  EXPECT_TRUE(KDL::Equal(f.p.dv, axis * (tip.p - joint_root.p), kExactEps));
  EXPECT_TRUE(KDL::Equal(f.M.w, KDL::Vector::Zero(), kExactEps));
  EXPECT_TRUE(KDL::Equal(f.p.v, KDL::Vector::Zero(), kExactEps));
}

TEST(FkAcc, RejectsBadInputWithIdentity) {
  const KDL::Chain chain = MakeSixAxisChain(SixAxisDims());
  KDL::ChainFkSolverAcc_recursive acc(chain);
  KDL::JntArrayAcc ok(6);
  ok.q(1) = 0.5;
  ok.qdot(1) = 1.0;
  KDL::JntArrayAcc short_vel(6);
  // Only qdot is shortened; q and qdotdot keep six entries, so a size check on q alone would let
  // this input through.
  short_vel.qdot.resize(5);
  KDL::FrameAcc f;
  auto is_identity = [](const KDL::FrameAcc& x) {
    return KDL::Equal(x.GetFrame(), KDL::Frame::Identity(), kExactEps) &&
           KDL::Equal(x.M.w, KDL::Vector::Zero(), kExactEps) && KDL::Equal(x.M.dw, KDL::Vector::Zero(), kExactEps) &&
           KDL::Equal(x.p.v, KDL::Vector::Zero(), kExactEps) && KDL::Equal(x.p.dv, KDL::Vector::Zero(), kExactEps);
  };
  // The successful call fills f with a moved pose, so the identity found after the failing call
  // must have been written by that call. The same pattern repeats before the segment index 7.
  ASSERT_EQ(acc.JntToCart(ok, f), 0);
  EXPECT_EQ(acc.JntToCart(short_vel, f), -1);
  EXPECT_TRUE(is_identity(f));
  ASSERT_EQ(acc.JntToCart(ok, f), 0);
  EXPECT_EQ(acc.JntToCart(ok, f, 7), -1);
  EXPECT_TRUE(is_identity(f));
  // Segment 0 is a valid request whose answer is the identity, so only the return value tells it
  // from a failure.
  EXPECT_EQ(acc.JntToCart(ok, f, 0), 0);
  EXPECT_TRUE(is_identity(f));
  KDL::FrameAcc whole, last;
  ASSERT_EQ(acc.JntToCart(ok, whole, -1), 0);
  ASSERT_EQ(acc.JntToCart(ok, last, 6), 0);
  EXPECT_TRUE(KDL::Equal(whole.GetFrame(), last.GetFrame(), kExactEps));
  EXPECT_TRUE(KDL::Equal(whole.p.dv, last.p.dv, kExactEps));
  // The overload for all segments needs a vector that fits the chain; three entries do not match
  // six segments.
  std::vector<KDL::FrameAcc> many(3);
  EXPECT_EQ(acc.JntToCart(ok, many), -1);
}

}  // namespace
