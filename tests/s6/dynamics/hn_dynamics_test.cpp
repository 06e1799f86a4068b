// HN-type robot dynamics (six-axis build): regressor against KDL's Newton-Euler on a chain
// with a vertical lift and three vertical revolute joints.
#ifdef VARNOS_SIX_AXIS

#include <gtest/gtest.h>

#include <random>

#include <kdl/chainidsolver_recursive_newton_euler.hpp>

#include "model/base_regressor.h"
#include "model/linear_inverse_dynamic_solver.h"
#include "support/dyn_arms.h"

namespace {

using namespace varnos::test;
using Model::LoadInertia;

constexpr double kTrqEps = 1e-9;
constexpr double kMaxLoad = 5.0;

struct HnArm {
  double a2, a3;
  LinkParams links[4];  // lift carriage, then links 2..4 about their own joint axes
};

// The values are drawn in a fixed order, a2 and a3 first and then ten per link with the mass last,
// so a seed fully determines the arm. Adding a draw or moving one changes the later arms. Inertias
// may come out negative. That does no harm here, because both sides of the comparison are linear
// in them and nothing is inverted.
HnArm RandomHn(std::mt19937& rng) {
  std::uniform_real_distribution<double> len(0.1, 0.5), val(-0.5, 0.5), mass(0.5, 10.0);
  HnArm arm;
  arm.a2 = len(rng);
  arm.a3 = len(rng);
  for (LinkParams& l : arm.links)
    l = {val(rng), val(rng), val(rng), val(rng), val(rng), val(rng), val(rng), val(rng), val(rng), mass(rng)};
  return arm;
}

// Each link's frame sits on its joint axis with x towards the next joint; a massless fixed
// segment carries the offset to the next joint (with some height that must not matter).
KDL::Chain HnChain(const HnArm& arm, const LoadInertia* load) {
  KDL::Chain c;
  c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::TransZ), KDL::Frame(KDL::Vector(0.05, 0.02, 0.3)),
                            ToKdl(arm.links[0])));
  // The identity tip keeps link 2's inertia on its own joint axis, since KDL reads a segment's
  // inertia in its tip frame. Putting a2 into this segment would shift the link along with the
  // next joint.
  c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame::Identity(), ToKdl(arm.links[1])));
  c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::None), KDL::Frame(KDL::Vector(arm.a2, 0, 0.05))));
  c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame::Identity(), ToKdl(arm.links[2])));
  c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::None), KDL::Frame(KDL::Vector(arm.a3, 0, -0.04))));
  c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame::Identity(), ToKdl(arm.links[3])));
  // The payload shares link 4's frame, so its first moments and izz add to that link's without any
  // shift. A fixed joint adds a segment but no joint, so the chain still has four.
  if (load != nullptr)
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::None), KDL::Frame::Identity(), ToKdl(*load)));
  return c;
}

// Builds the 20 parameters that the regressor columns multiply. Column 0 is the lifted mass and
// columns 4, 8 to 10 and 14 to 16 are the inertial terms of the revolute joints. The four gaps
// between them hold friction. Link 2's first moments are absent because its axis is vertical and
// moves only vertically, so they produce no joint torque.
std::vector<double> HnParams(const HnArm& arm, std::mt19937& rng) {
  const LinkParams* L = arm.links;
  std::vector<double> b(20, 0.0);
  b[0] = L[0].M + L[1].M + L[2].M + L[3].M;
  // Links 3 and 4 act on joint 2 like masses at distance a2. With a2 = 0.4 and masses 3 and 2 this
  // adds 0.16 * 5 = 0.8.
  b[4] = L[1].ZZ + arm.a2 * arm.a2 * (L[2].M + L[3].M);
  b[8] = L[2].ZZ + arm.a3 * arm.a3 * L[3].M;
  b[9] = L[2].MX + arm.a3 * L[3].M;
  b[10] = L[2].MY;
  b[14] = L[3].ZZ;
  b[15] = L[3].MX;
  b[16] = L[3].MY;
  std::uniform_real_distribution<double> u(0.1, 3.0);
  for (int k = 0; k < 4; ++k) {
    // Start of the friction triple (viscous, Coulomb, offset): 1 for the lift, then 5, 11 and 17.
    // The lift block has four entries and joint 2's has four, while the later ones have six.
    const int f = k == 0 ? 1 : 6 * k - 1;
    for (int c = 0; c < 3; ++c) b[f + c] = u(rng);
  }
  return b;
}

// Factors that fold a payload into entries 0, 4, 8, 9, 14, 15 and 16, in that order. The first
// four multiply the payload mass and mirror how link 4's mass enters HnParams. The last three pass
// izz, mx and my through unchanged.
std::vector<double> HnCoefs(const HnArm& arm) {
  return {1.0, arm.a2 * arm.a2, arm.a3 * arm.a3, arm.a3, 1.0, 1.0, 1.0};
}

std::vector<double> HnDh(const HnArm& arm) {  // a1..a4, d1..d4
  return {0.0, arm.a2, arm.a3, 0.0, 0.0, 0.0, 0.0, 0.0};
}

TEST(HnDynamics, RegressorMatchesNewtonEulerWithPayloadAndFriction) {
  std::mt19937 rng(51);
  std::uniform_real_distribution<double> uq(-M_PI, M_PI), uv(-3, 3), ua(-10, 10), c(-0.1, 0.1);
  for (int arm_no = 0; arm_no < 100; ++arm_no) {
    const HnArm arm = RandomHn(rng);
    LoadInertia load;
    // Odd arms carry a payload whose centre is up to 0.1 off the axis in x and y; even arms keep
    // the default one.
    if (arm_no % 2 == 1) {
      load.mass = 2.0;
      load.mx = load.mass * c(rng);
      load.my = load.mass * c(rng);
      load.izz = 0.03;
    }
    const std::vector<double> beta = HnParams(arm, rng);
    for (double gz : {-9.81, 9.81}) {  // the mounting does not select another HN regressor
      Model::LinearInverseDynamicSolver s =
          MakeLinearSolver(4, beta, HnDh(arm), HnCoefs(arm), kMaxLoad, KDL::Vector(0, 0, gz), 9);
      const KDL::Chain chain = HnChain(arm, &load);
      // The reference gravity stays at -9.81 for both values of gz, because the solver must return
      // the same torques for either mounting.
      KDL::ChainIdSolver_RNE rne(chain, KDL::Vector(0, 0, -9.81));
      for (int n = 0; n < 100; ++n) {
        KDL::JntArray q(4), qd(4), qdd(4), ref(4), tau(4);
        for (int i = 0; i < 4; ++i) {
          q(i) = uq(rng);
          qd(i) = uv(rng);
          qdd(i) = ua(rng);
        }
        // KDL wants one external wrench per segment, not per joint, and refuses a list of another
        // length. The chain has eight segments here.
        KDL::Wrenches ext(chain.getNrOfSegments(), KDL::Wrench::Zero());
        ASSERT_GE(rne.CartToJnt(q, qd, qdd, ext, ref), 0);
        ASSERT_EQ(s.InverseDynamicsAll(load, q, qd, qdd, tau), 0);
        for (int k = 0; k < 4; ++k) {
          const int f = k == 0 ? 1 : 6 * k - 1;
          // Newton-Euler knows no joint friction, so the viscous, Coulomb and offset terms are
          // added to the reference by hand.
          const double expect =
              ref(k) + beta[f] * qd(k) + beta[f + 1] * Model::FrictionSign(qd(k)) + beta[f + 2];
          ASSERT_NEAR(tau(k), expect, kTrqEps) << arm_no << "/" << n << " joint " << k;
        }
      }
    }
  }
}

TEST(HnDynamics, RestLiftRowAndFrictionBand) {
  std::mt19937 rng(52);
  const HnArm arm = RandomHn(rng);
  const std::vector<double> beta = HnParams(arm, rng);
  Model::LinearInverseDynamicSolver s =
      MakeLinearSolver(4, beta, HnDh(arm), HnCoefs(arm), kMaxLoad, KDL::Vector(0, 0, -9.81), 9);
  KDL::JntArray z(4), tau(4);
  ASSERT_EQ(s.InverseDynamicsAll(LoadInertia{}, z, z, z, tau), 0);
  // At rest the lift carries the weight of the summed masses plus its friction offset.
  EXPECT_DOUBLE_EQ(tau(0), beta[0] * 9.81 + beta[3]);
  // Entry 6k + 1 is the offset of joint k: 7, 13 and 19. Gravity is parallel to these axes and
  // adds nothing.
  for (int k = 1; k < 4; ++k) EXPECT_DOUBLE_EQ(tau(k), beta[6 * k + 1]);

  // Four rows of 20 columns, stored row by row.
  double y[80];
  const double q[4] = {0.1, 0.2, 0.3, 0.4}, qdd[4] = {};
  // Speeds inside the dead band count as standing still. 5e-11 gives sign 0, while 2e-10 already
  // gives a full 1 or -1, so the band edge lies between them.
  for (const auto& c : std::vector<std::pair<double, double>>{{5e-11, 0}, {2e-10, 1}, {-2e-10, -1}}) {
    const double qd[4] = {c.first, c.first, c.first, c.first};
    Model::base_regressor_hn(y, q, qd, qdd, HnDh(arm).data());
    EXPECT_EQ(y[2], c.second);
    // Coulomb column of joint k in its own row. For k = 2 the index is 52, which is row 2, column
    // 12.
    for (int k = 1; k < 4; ++k) EXPECT_EQ(y[k * 20 + 6 * k], c.second);
  }
  // Only the lift row holds gravity.
  const double qd0[4] = {};
  Model::base_regressor_hn(y, q, qd0, qdd, HnDh(arm).data());
  EXPECT_EQ(y[0], 9.81);
  for (int r = 1; r < 4; ++r)
    for (int c = 0; c < 20; ++c) {
      const int f = 6 * r - 1;
      // The row's own friction triple is skipped because its offset column need not vanish at
      // rest. For r = 2 that leaves out columns 11 to 13.
      if (c < f || c > f + 2) {
        EXPECT_EQ(y[r * 20 + c], 0.0) << r << "," << c;
      }
    }
}

TEST(HnDynamics, ThreadSafeSizesAndPayloadLimits) {
  std::mt19937 rng(53);
  const HnArm arm = RandomHn(rng);
  const std::vector<double> beta = HnParams(arm, rng);
  Model::LinearInverseDynamicSolver s =
      MakeLinearSolver(4, beta, HnDh(arm), HnCoefs(arm), kMaxLoad, KDL::Vector(0, 0, -9.81), 9);
  EXPECT_EQ(s.GetParamCount(), 20);
  KDL::JntArray q(4), out(4), out6(6);
  ASSERT_EQ(s.InverseDynamicsThreadSafe(LoadInertia{}, q, q, q, out), 0);
  EXPECT_EQ(out.rows(), 4u);
  // The output must have one entry per joint; a six-entry array is refused, not partly filled.
  EXPECT_EQ(s.InverseDynamicsThreadSafe(LoadInertia{}, q, q, q, out6), -1);
  LoadInertia max;
  max.mass = kMaxLoad;
  EXPECT_EQ(s.InverseDynamicsAll(max, q, q, q, out), 0);
  max.mass = kMaxLoad + 1e-9;
  EXPECT_EQ(s.InverseDynamicsAll(max, q, q, q, out), -1);
  // Folding: the seven payload entries only.
  LoadInertia l;
  l.mass = 2;
  l.mx = 0.1;
  l.my = -0.2;
  l.izz = 0.3;
  Model::LinearDynParamHN rec;
  s.GetBetaWithLoadHN(l, rec);
  const std::vector<double> c = HnCoefs(arm);
  // With a mass of 2 the lift entry grows by 1.0 * 2, and entry 4 below by a2 * a2 * 2.
  EXPECT_DOUBLE_EQ(rec.beta[0], beta[0] + c[0] * 2);
  EXPECT_DOUBLE_EQ(rec.beta[4], beta[4] + c[1] * 2);
  EXPECT_DOUBLE_EQ(rec.beta[14], beta[14] + 0.3);
  EXPECT_DOUBLE_EQ(rec.beta[15], beta[15] + 0.1);
  EXPECT_DOUBLE_EQ(rec.beta[16], beta[16] - 0.2);
  EXPECT_EQ(rec.beta[1], 0.0);  // the record form writes only the payload entries
  // The vector form works in place, so v starts as a copy of the unloaded set. Its friction
  // entries must come out unchanged, as v[1] shows.
  Eigen::VectorXd v = Eigen::Map<const Eigen::VectorXd>(beta.data(), 20);
  s.GetBetaWithLoad(l, v);
  EXPECT_DOUBLE_EQ(v[9], beta[9] + c[3] * 2);
  EXPECT_EQ(v[1], beta[1]);
}

}  // namespace

#endif  // VARNOS_SIX_AXIS
