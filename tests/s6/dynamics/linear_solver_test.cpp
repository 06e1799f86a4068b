// Linear inverse dynamics: decomposition, payload folding and input checks.
#include <gtest/gtest.h>

#include <random>

#include <kdl/chaindynparam.hpp>

#include "model/linear_inverse_dynamic_solver.h"
#include "support/build_variant.h"
#include "support/dyn_arms.h"

namespace {

using namespace varnos::test;
using Model::LinearInverseDynamicSolver;
using Model::LoadInertia;

constexpr double kTrqEps = 1e-9;
constexpr double kMaxLoad = 10.0;

// A random arm with its base parameters, ten entries per joint. Friction sits at 10k + 1 to 10k +
// 3 as viscous, Coulomb and offset, so joint 6 ends at index 53 and the set needs at least 54
// entries.
struct Fixture {
  DhArm arm;
  std::vector<double> beta;
  Fixture(ArmForm form, unsigned seed) {
    std::mt19937 rng(seed);
    arm = RandomArm(form, rng);
    beta = BaseParams(arm);
    std::uniform_real_distribution<double> u(0.1, 3.0);
    // This must follow BaseParams, whose assignment replaces the whole vector. Positive values
    // keep each friction term visible in the torques.
    for (int k = 0; k < 6; ++k)
      for (int c = 1; c <= 3; ++c) beta[10 * k + c] = u(rng);
  }
  // The type is independent of the arm's form, so a test can pair one arm with several types or
  // gravity vectors. Each call builds a new solver from the same parameters.
  LinearInverseDynamicSolver Make(int type, KDL::Vector g = KDL::Vector(0, 0, -9.81)) const {
    return MakeLinearSolver(6, beta, arm.dh, LoadCoefs(arm), kMaxLoad, g, type);
  }
};

KDL::JntArray J(std::initializer_list<double> v) {
  KDL::JntArray a(v.size());
  int i = 0;
  for (double x : v) a(i++) = x;
  return a;
}

// The first moments are mass times centre of mass: 0.03, 0.06 and 0.15 at mass 3 put the centre at
// (0.01, 0.02, 0.05). The products of inertia are left at their defaults; the folding test sets
// them itself.
LoadInertia Load() {
  LoadInertia l;
  l.mass = 3.0;
  l.mx = 0.03;
  l.my = 0.06;
  l.mz = 0.15;
  l.ixx = 0.01;
  l.iyy = 0.02;
  l.izz = 0.03;
  return l;
}

const KDL::JntArray kQ = J({0.3, -0.4, 0.5, 0.6, -0.7, 0.8});
// No speed is zero and both signs occur, so Coulomb friction acts on every joint and a lost sign
// would show.
const KDL::JntArray kQd = J({0.5, -1.0, 1.5, 0.2, -0.3, 2.0});
const KDL::JntArray kQdd = J({1.0, 2.0, -3.0, 4.0, -5.0, 6.0});

TEST(LinearSolver, DecompositionAddsUpAndMatchesKdlTerms) {
  for (ArmForm form : {ArmForm::kSerial, ArmForm::kUr}) {
    Fixture f(form, 11);
    // The regressor type must fit the arm's geometry: 1 for the serial form, 2 for the UR form.
    const int type = form == ArmForm::kSerial ? 1 : 2;
    LinearInverseDynamicSolver s = f.Make(type);
    const LoadInertia load = Load();
    KDL::JntArray total(6), inertial(6), cor(6), fr(6), grav(6), vo(6);
    ASSERT_EQ(s.InverseDynamics(load, kQ, kQd, kQdd, total, inertial, cor, fr, grav, vo), 0);
    // Independent terms from KDL on the loaded chain.
    const KDL::Chain chain = MakeDhChain(f.arm, &load);
    KDL::ChainDynParam dp(chain, KDL::Vector(0, 0, -9.81));
    KDL::JntArray g(6), c(6);
    KDL::JntSpaceInertiaMatrix m(6);
    dp.JntToGravity(kQ, g);
    dp.JntToCoriolis(kQ, kQd, c);
    dp.JntToMass(kQ, m);
    // The library gives the inertia matrix, not a torque, so it is multiplied by the accelerations
    // to compare with the inertial part.
    const Eigen::VectorXd mq = m.data * kQdd.data;
    for (int k = 0; k < 6; ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(inertial(k) + cor(k) + fr(k) + grav(k), total(k), kTrqEps);
      EXPECT_NEAR(grav(k), g(k), kTrqEps);
      EXPECT_NEAR(cor(k), c(k), kTrqEps);
      EXPECT_NEAR(inertial(k), mq(k), kTrqEps);
      const double fv = f.beta[10 * k + 1], fc = f.beta[10 * k + 2], fo = f.beta[10 * k + 3];
      EXPECT_NEAR(fr(k), fv * kQd(k) + fc * Model::FrictionSign(kQd(k)) + fo, kTrqEps);
      // vo is friction without its Coulomb part. At joint index 1 the speed is -1.0, so fr is -fv
      // - fc + fo while vo is -fv + fo.
      EXPECT_NEAR(vo(k), fv * kQd(k) + fo, kTrqEps);
    }
    // WithFriciton's three parts add up to the total at zero acceleration.
    KDL::JntArray zero(6), all(6), rigid(6), vis(6), co(6);
    // The friction form takes no acceleration, so the total it is compared with must be computed
    // at zero acceleration.
    ASSERT_EQ(s.InverseDynamicsAll(load, kQ, kQd, zero, all), 0);
    ASSERT_EQ(s.InverseDynamicsWithFriciton(load, kQ, kQd, rigid, vis, co), 0);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(rigid(k) + vis(k) + co(k), all(k), kTrqEps);
    // Thread-safe form equals the ordinary one and sets six entries.
    KDL::JntArray ts(6);
    ASSERT_EQ(s.InverseDynamicsThreadSafe(load, kQ, kQd, kQdd, ts), 0);
    // Exact equality: both entry points must give the same bits, not merely close values.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(ts(k), total(k));
  }
}

TEST(LinearSolver, AtRestFrictionIsOffsetOnly) {
  Fixture f(ArmForm::kSerial, 12);
  LinearInverseDynamicSolver s = f.Make(1);
  KDL::JntArray zero(6), total(6), inertial(6), cor(6), fr(6), grav(6), vo(6);
  ASSERT_EQ(s.InverseDynamics(Load(), kQ, zero, zero, total, inertial, cor, fr, grav, vo), 0);
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(cor(k), 0.0, kTrqEps);
    EXPECT_NEAR(inertial(k), 0.0, kTrqEps);
    // With zero speed the viscous and Coulomb terms vanish exactly, so no tolerance is needed.
    EXPECT_EQ(fr(k), f.beta[10 * k + 3]);
  }
}

TEST(LinearSolver, RejectsBadInputWithoutWriting) {
  Fixture f(ArmForm::kSerial, 13);
  LinearInverseDynamicSolver s = f.Make(1);
  LoadInertia light = Load(), heavy = Load(), nan_load = Load();
  light.mass = -0.001;
  heavy.mass = kMaxLoad + 0.001;
  // Every ordered comparison with NaN is false, so a check that only asks for mass < 0 or mass >
  // max would let it through.
  nan_load.mass = std::nan("");
  const KDL::JntArray five = J({0, 0, 0, 0, 0});
  struct Case { const char* what; LoadInertia load; const KDL::JntArray* q; };
  const Case cases[] = {{"mass below 0", light, &kQ}, {"mass above max", heavy, &kQ},
                        {"mass NaN", nan_load, &kQ}, {"five joints", Load(), &five}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KDL::JntArray out(6), a(6), b(6), d(6), e(6), g(6);
    // Fills the outputs with a marker. The six calls below share the arrays, and a write by any of
    // them shows up in the check at the end.
    for (KDL::JntArray* x : {&out, &a, &b, &d, &e, &g}) x->data.setConstant(7.0);
    EXPECT_EQ(s.InverseDynamics(c.load, *c.q, kQd, kQdd, out, a, b, d, e, g), -1);
    EXPECT_EQ(s.InverseDynamicsAll(c.load, *c.q, kQd, kQdd, out), -1);
    EXPECT_EQ(s.InverseDynamicsThreadSafe(c.load, *c.q, kQd, kQdd, out), -1);
    EXPECT_EQ(s.InverseDynamicsWithFriciton(c.load, *c.q, kQd, out, a, b), -1);
    EXPECT_EQ(s.GetCollisionTrqPrediction(c.load, *c.q, kQd, kQdd, out, a, b, d, e), -1);
    // out is passed twice just to fill the argument list. That is harmless because a refused call
    // writes nothing.
    EXPECT_EQ(s.SolveDynamicConstraints(c.load, *c.q, kQd, kQdd, out, a, b, d, e, g, out), -1);
    for (KDL::JntArray* x : {&out, &a, &b, &d, &e, &g})
      for (int k = 0; k < 6; ++k) EXPECT_EQ((*x)(k), 7.0);
  }
  // Exactly the maximum payload and exactly 0 are accepted.
  LoadInertia max = Load();
  // Both ends of the mass range are inclusive; 10.0 passes here, while 10.001 was refused above.
  max.mass = kMaxLoad;
  KDL::JntArray out(6);
  EXPECT_EQ(s.InverseDynamicsAll(max, kQ, kQd, kQdd, out), 0);
  EXPECT_EQ(s.InverseDynamicsAll(LoadInertia{}, kQ, kQd, kQdd, out), 0);
  // A solver without a full parameter set (no dynamics data) refuses.
  LinearInverseDynamicSolver empty = MakeLinearSolver(6, {}, f.arm.dh, {}, kMaxLoad, KDL::Vector(0, 0, -9.81), 1);
  EXPECT_EQ(empty.InverseDynamicsAll(LoadInertia{}, kQ, kQd, kQdd, out), -1);
  // The joint arrays match the solver's four joints, so the refusal comes from pairing type 1 with
  // four joints rather than from a size mismatch.
  LinearInverseDynamicSolver four = MakeLinearSolver(4, f.beta, f.arm.dh, LoadCoefs(f.arm), kMaxLoad, KDL::Vector(0, 0, -9.81), 1);
  KDL::JntArray q4(4), out4(4);
  EXPECT_EQ(four.InverseDynamicsAll(LoadInertia{}, q4, q4, q4, out4), -1);
}

TEST(LinearSolver, FoldingStartsFromUnloadedParameters) {
  Fixture f(ArmForm::kSerial, 14);
  LinearInverseDynamicSolver s = f.Make(1);
  // A default payload must give back the unloaded set through either folding form, whatever the
  // solver's own type is.
  for (bool serial : {true, false}) {
    Model::ArmDynParamRecord p;
    if (serial)
      s.GetBetaWithLoadSerial(LoadInertia{}, p);
    else
      s.GetBetaWithLoadUR(LoadInertia{}, p);
    for (int i = 0; i < 54; ++i) EXPECT_EQ(p.beta[i], f.beta[i]);
  }
  // The same payload twice gives the same torques (no accumulation); products of inertia
  // do not enter.
  KDL::JntArray t1(6), t2(6), t3(6);
  LoadInertia l = Load();
  ASSERT_EQ(s.InverseDynamicsAll(l, kQ, kQd, kQdd, t1), 0);
  ASSERT_EQ(s.InverseDynamicsAll(l, kQ, kQd, kQdd, t2), 0);
  // These values are large beside the diagonal inertias of 0.01 to 0.03, so any use of them would
  // change t3 visibly.
  l.ixy = 0.5;
  l.ixz = -0.3;
  l.iyz = 0.2;
  ASSERT_EQ(s.InverseDynamicsAll(l, kQ, kQd, kQdd, t3), 0);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(t1(k), t2(k));
    EXPECT_EQ(t1(k), t3(k));
  }
}

TEST(LinearSolver, TypeAndMountingSelectTheRegressor) {
  Fixture f(ArmForm::kUr, 15);
  LinearInverseDynamicSolver ur = f.Make(2);
  KDL::JntArray ref(6), out(6);
  ASSERT_EQ(ur.InverseDynamicsAll(Load(), kQ, kQd, kQdd, ref), 0);
  // The four-axis build gives every type other than 1 the UR family; in the six-axis build
  // only types 1, 2 (and 9, with its own four-joint family) have a regressor.
  for (int type : {9, 10, 11, 12}) {
    SCOPED_TRACE(type);
    LinearInverseDynamicSolver s = f.Make(type);
    // The first expected value is for the four-axis build, the second for the six-axis build. Type
    // 9 is refused in the latter because its regressor takes four joints and this arm has six.
    ASSERT_PER_BUILD(s.InverseDynamicsAll(Load(), kQ, kQd, kQdd, out), 0, -1);
    EXPECT_PER_BUILD(s.InverseDynamicsThreadSafe(Load(), kQ, kQd, kQdd, out), 0, -1);
    // Where the call is refused, out still holds nothing useful, so torques are compared only in
    // the build that accepts the type.
    if (!kSixAxisBuild) {
      for (int k = 0; k < 6; ++k) EXPECT_EQ(out(k), ref(k));
    }
  }
  // Only the sign of z selects the mounting. A length of 1 instead of 9.81 must not scale the
  // torques.
  LinearInverseDynamicSolver unit_g = f.Make(2, KDL::Vector(0, 0, -1));
  ASSERT_EQ(unit_g.InverseDynamicsAll(Load(), kQ, kQd, kQdd, out), 0);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(out(k), ref(k));
  // Suspended: z >= 0 (0 included) gives the gravity torques negated.
  KDL::JntArray zero(6), g_up(6), g_down(6), g_zero(6);
  // Without motion or payload, gravity and the friction offset are what remain of the torque.
  ASSERT_EQ(ur.InverseDynamicsAll(LoadInertia{}, kQ, zero, zero, g_up), 0);
  for (double z : {9.81, 0.0}) {
    LinearInverseDynamicSolver s = f.Make(2, KDL::Vector(0, 0, z));
    ASSERT_EQ(s.InverseDynamicsAll(LoadInertia{}, kQ, zero, zero, g_down), 0);
    for (int k = 0; k < 6; ++k) {
      // The offset does not turn over with the mounting, so it is removed before the signs are
      // compared. With gravity torque 5 and offset 1, one mounting gives 6 and the other -5 + 1 =
      // -4.
      const double fo = f.beta[10 * k + 3];
      EXPECT_NEAR(g_down(k) - fo, -(g_up(k) - fo), kTrqEps) << "z " << z;
    }
  }
}

TEST(LinearSolver, PathTermsMatchDecomposition) {
  Fixture f(ArmForm::kSerial, 16);
  LinearInverseDynamicSolver s = f.Make(1);
  KDL::JntArray total(6), inertial(6), cor(6), fr(6), grav(6), vo(6);
  ASSERT_EQ(s.InverseDynamics(Load(), kQ, kQd, kQdd, total, inertial, cor, fr, grav, vo), 0);
  KDL::JntArray ms(6), cs(6), c(6), g(6), fc(6), fv(6), fo(6);
  // Markers again: a successful call leaves these two arrays as they were and fills the other
  // five.
  ms.data.setConstant(3.0);
  cs.data.setConstant(4.0);
  ASSERT_EQ(s.SolveDynamicConstraints(Load(), kQ, kQd, kQdd, ms, cs, c, g, fc, fv, fo), 0);
  KDL::JntArray c2(6), g2(6), fc2(6), fv2(6), fo2(6);
  ASSERT_EQ(s.GetCollisionTrqPrediction(Load(), kQ, kQd, kQdd, c2, g2, fc2, fv2, fo2), 0);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(ms(k), 3.0);
    EXPECT_EQ(cs(k), 4.0);
    EXPECT_NEAR(c(k), cor(k), kTrqEps);
    EXPECT_NEAR(g(k), grav(k), kTrqEps);
    // fc is the bare Coulomb coefficient without the sign of the speed, so it stays positive at
    // joint index 1, where the speed is -1.0. fv, in contrast, is already multiplied by the speed.
    EXPECT_EQ(fc(k), f.beta[10 * k + 2]);
    EXPECT_EQ(fv(k), f.beta[10 * k + 1] * kQd(k));
    EXPECT_EQ(fo(k), f.beta[10 * k + 3]);
    // Both calls must agree exactly on the Coriolis and gravity terms, while the full
    // decomposition above is matched only within kTrqEps.
    EXPECT_EQ(c2(k), c(k));
    EXPECT_EQ(g2(k), g(k));
  }
}

}  // namespace
