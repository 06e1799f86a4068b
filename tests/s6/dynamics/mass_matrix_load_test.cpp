// Joint-space inertia matrix with a payload on the last segment.
#include <gtest/gtest.h>

#include <random>

#include <kdl/chainidsolver_recursive_newton_euler.hpp>

#include "model/chain_dyn_param_load.h"
#include "support/dyn_arms.h"

namespace {

using namespace varnos::test;

constexpr double kMassEps = 1e-10;

// Without a payload the matrix must equal KDL's bit for bit over 50 random poses. A payload step
// that disturbs even rounding would fail here.
TEST(MassMatrixLoad, ZeroPayloadEqualsLibraryMatrix) {
  std::mt19937 rng(21);
  const DhArm arm = RandomArm(ArmForm::kSerial, rng);
  const KDL::Chain chain = MakeDhChain(arm);
  Model::ChainDynParamLoad dp(chain, KDL::Vector(0, 0, -9.81));
  KDL::ChainDynParam stock(chain, KDL::Vector(0, 0, -9.81));
  std::uniform_real_distribution<double> u(-3, 3);
  for (int n = 0; n < 50; ++n) {
    KDL::JntArray q(6);
    for (int i = 0; i < 6; ++i) q(i) = u(rng);
    KDL::JntSpaceInertiaMatrix h(6), h_ref(6);
    ASSERT_EQ(dp.JntToMass(q, KDL::RigidBodyInertia::Zero(), h), 0);
    ASSERT_EQ(stock.JntToMass(q, h_ref), 0);
    EXPECT_EQ(h.data, h_ref.data);
  }
}

TEST(MassMatrixLoad, PayloadEqualsChainCarryingIt) {
  // M(q) qdd from a zero-gravity, zero-velocity Newton-Euler pass on the chain with the
  // payload as a fixed flange segment.
  std::mt19937 rng(22);
  // Both forms are run because the flange pose in frame 6 depends on the form.
  for (ArmForm form : {ArmForm::kSerial, ArmForm::kUr}) {
    const DhArm arm = RandomArm(form, rng);
    Model::LoadInertia load;
    load.mass = 4.0;
    load.mx = 0.2;
    load.my = -0.1;
    load.mz = 0.3;
    load.ixx = 0.05;
    load.iyy = 0.07;
    load.izz = 0.02;
    const KDL::Chain bare = MakeDhChain(arm);
    const KDL::Chain loaded = MakeDhChain(arm, &load);
    // The matrix under test comes from the bare chain and gets the payload as an argument. The
    // reference chain carries it as a segment, so it must not be passed there again.
    Model::ChainDynParamLoad dp(bare, KDL::Vector(0, 0, -9.81));
    // With no gravity and zero speed, Newton-Euler torque reduces to M(q) * qdd, which tests the
    // matrix without building a second one.
    KDL::ChainIdSolver_RNE rne(loaded, KDL::Vector::Zero());
    // The payload as seen in the last segment's tip frame (frame 6).
    const KDL::RigidBodyInertia payload = KDL::Frame(FlangeInFrame6(form)) * ToKdl(load);
    std::uniform_real_distribution<double> u(-3, 3);
    for (int n = 0; n < 50; ++n) {
      KDL::JntArray q(6), zero(6), qdd(6), tau(6);
      for (int i = 0; i < 6; ++i) {
        q(i) = u(rng);
        qdd(i) = u(rng);
      }
      KDL::JntSpaceInertiaMatrix h(6);
      ASSERT_EQ(dp.JntToMass(q, payload, h), 0);
      KDL::Wrenches ext(loaded.getNrOfSegments(), KDL::Wrench::Zero());
      ASSERT_GE(rne.CartToJnt(q, zero, qdd, ext, tau), 0);
      const Eigen::VectorXd hq = h.data * qdd.data;
      for (int i = 0; i < 6; ++i) EXPECT_NEAR(hq(i), tau(i), kMassEps);
      // A tolerance of 0 demands exact symmetry, so the lower triangle must mirror the upper one,
      // not be computed separately with its own rounding.
      EXPECT_TRUE(h.data.isApprox(h.data.transpose(), 0.0));
    }
  }
}

TEST(MassMatrixLoad, PointMassAtArmLengthAddsMrSquared) {
  KDL::Chain c;
  c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(0.5, 0, 0)),
                            KDL::RigidBodyInertia(1.0, KDL::Vector(0.2, 0, 0),
                                                  KDL::RotationalInertia(0.01, 0.01, 0.01))));
  Model::ChainDynParamLoad dp(c, KDL::Vector(0, 0, -9.81));
  KDL::JntArray q(1);
  q(0) = 0.7;
  KDL::JntSpaceInertiaMatrix bare(1), with(1);
  ASSERT_EQ(dp.JntToMass(q, KDL::RigidBodyInertia::Zero(), bare), 0);
  // A bare mass has its centre at the tip frame's origin, 0.5 from the axis, and no inertia of its
  // own. The difference is therefore 2.0 * 0.25 = 0.5 at any joint angle.
  ASSERT_EQ(dp.JntToMass(q, KDL::RigidBodyInertia(2.0), with), 0);
  EXPECT_NEAR(with(0, 0) - bare(0, 0), 2.0 * 0.5 * 0.5, kMassEps);
}

TEST(MassMatrixLoad, SizeMismatchWritesNothing) {
  std::mt19937 rng(23);
  const KDL::Chain chain = MakeDhChain(RandomArm(ArmForm::kSerial, rng));
  Model::ChainDynParamLoad dp(chain, KDL::Vector(0, 0, -9.81));
  KDL::JntSpaceInertiaMatrix h(6), small(5);
  // Marker values that show whether the refused call below touched the matrix.
  h.data.setConstant(3.0);
  EXPECT_EQ(dp.JntToMass(KDL::JntArray(7), KDL::RigidBodyInertia(1.0), h), -1);
  EXPECT_TRUE((h.data.array() == 3.0).all());
  // Here the joint array fits and the result matrix is too small, so both sizes are checked on
  // their own.
  EXPECT_EQ(dp.JntToMass(KDL::JntArray(6), KDL::RigidBodyInertia(1.0), small), -1);
  KDL::Chain empty;
  Model::ChainDynParamLoad none(empty, KDL::Vector(0, 0, -9.81));
  KDL::JntSpaceInertiaMatrix h0(0);
  // A chain without segments is valid: there is no last segment to take the payload, and the call
  // still succeeds with an empty matrix.
  EXPECT_EQ(none.JntToMass(KDL::JntArray(0), KDL::RigidBodyInertia(1.0), h0), 0);
}

}  // namespace
