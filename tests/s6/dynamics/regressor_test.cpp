// Base regressors and the linear inverse dynamics against KDL's recursive Newton-Euler on the
// same DH chain with the full link parameters (random arms, random states).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <kdl/chainidsolver_recursive_newton_euler.hpp>

#include "support/dyn_arms.h"
#include "model/base_regressor.h"
#include "model/linear_inverse_dynamic_solver.h"

namespace {

using namespace varnos::test;
using Model::LinearInverseDynamicSolver;
using Model::LoadInertia;

// Absolute limit on each joint's torque difference. Both sides use the same link parameters in
// double precision, so the margin only has to cover rounding.
constexpr double kTrqEps = 1e-9;  // [N*m]
constexpr int kStates = 10000;
// 10000 / 100 gives 100 random arms per case. The solver and the KDL chain are built once per arm
// and reused for its 100 states.
constexpr int kStatesPerArm = 100;

// Draws come from the caller's generator and advance it, so adding or reordering calls changes
// every later arm, load and state of the test.
KDL::JntArray Random6(std::mt19937& rng, double range) {
  std::uniform_real_distribution<double> u(-range, range);
  KDL::JntArray a(6);
  for (int i = 0; i < 6; ++i) a(i) = u(rng);
  return a;
}

// beta is taken by value, so the caller's vector stays as it was. Joint k owns entries 10k+1 to
// 10k+3 (viscous, Coulomb, offset); for k = 5 these are 51 to 53, so the vector must hold at least
// 54 entries.
std::vector<double> WithFriction(std::vector<double> beta, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 5.0);
  for (int k = 0; k < 6; ++k)
    for (int c = 1; c <= 3; ++c) beta[10 * k + c] = u(rng);
  return beta;
}

LoadInertia RandomLoad(std::mt19937& rng) {
  std::uniform_real_distribution<double> m(0.1, 10.0), c(-0.1, 0.1), i(0.0, 0.2);
  LoadInertia l;
  l.mass = m(rng);
  l.mx = l.mass * c(rng);
  l.my = l.mass * c(rng);
  l.mz = l.mass * c(rng);
  l.ixx = i(rng);
  l.iyy = i(rng);
  l.izz = i(rng);
  return l;
}

// One row of the test table. form shapes the random arm and type selects the solver's regressor,
// so the two must belong together: kSerial goes with 1 and kUr with 2.
struct RneCase {
  const char* name;
  ArmForm form;
  int type;
  double gravity_z;
  bool load;
  bool friction;
};

class RegressorVsRne : public ::testing::TestWithParam<RneCase> {};

TEST_P(RegressorVsRne, TorquesAgreeOnRandomStates) {
  const RneCase& c = GetParam();
  // Each row of the table gets its own repeatable seed: UrSuspendedLoadFriction gives 4242 + 14 +
  // 1 + 2 = 4259, SerialStanding gives 4249.
  std::mt19937 rng(4242 + c.type * 7 + (c.load ? 1 : 0) + (c.gravity_z > 0 ? 2 : 0));
  double worst = 0.0;
  for (int arm_no = 0; arm_no < kStates / kStatesPerArm; ++arm_no) {
    const DhArm arm = RandomArm(c.form, rng);
    // Without a payload the solver receives a default LoadInertia while the chain receives a null
    // pointer; both have to mean an unloaded arm for the torques to match.
    const LoadInertia load = c.load ? RandomLoad(rng) : LoadInertia{};
    std::vector<double> beta = BaseParams(arm);
    if (c.friction) beta = WithFriction(beta, rng);
    const KDL::Vector g(0, 0, c.gravity_z);
    LinearInverseDynamicSolver solver = MakeLinearSolver(6, beta, arm.dh, LoadCoefs(arm), 20.0, g, c.type);
    const KDL::Chain chain = MakeDhChain(arm, c.load ? &load : nullptr);
    // The regressors contain 9.81 m/s^2 themselves; only the sign of g.z selects.
    KDL::ChainIdSolver_RNE rne(chain, KDL::Vector(0, 0, c.gravity_z < 0 ? -9.81 : 9.81));
    for (int s = 0; s < kStatesPerArm; ++s) {
      const KDL::JntArray q = Random6(rng, M_PI), qd = Random6(rng, 3.0),
                          qdd = Random6(rng, 10.0);
      KDL::JntArray ref(6), tau(6);
      // KDL wants exactly one external wrench per segment. The count is read from the chain
      // because a payload may change it.
      KDL::Wrenches ext(chain.getNrOfSegments(), KDL::Wrench::Zero());
      ASSERT_GE(rne.CartToJnt(q, qd, qdd, ext, ref), 0);
      ASSERT_EQ(solver.InverseDynamicsAll(load, q, qd, qdd, tau), 0);
      for (int k = 0; k < 6; ++k) {
        // The KDL chain carries no joint friction, so the three friction terms are added by hand.
        // With coefficients 2, 1 and 0.5 at qd = 1.5 they contribute 3 + 1 + 0.5 = 4.5 N*m.
        double expect = ref(k);
        if (c.friction)
          expect += beta[10 * k + 1] * qd(k) + beta[10 * k + 2] * Model::FrictionSign(qd(k)) +
                    beta[10 * k + 3];
        worst = std::max(worst, std::abs(tau(k) - expect));
        ASSERT_NEAR(tau(k), expect, kTrqEps) << "arm " << arm_no << " state " << s << " joint " << k;
      }
    }
  }
  // Reached only if every state passed, because a failing ASSERT returns from the test body first.
  // The recorded value is then the largest accepted error.
  RecordProperty("worst_abs_error", std::to_string(worst));
}

// The last argument turns the row's name into the test suffix. GoogleTest requires these names to
// be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Arms, RegressorVsRne,
    ::testing::Values(RneCase{"SerialStanding", ArmForm::kSerial, 1, -9.81, false, false},
                      RneCase{"SerialStandingLoadFriction", ArmForm::kSerial, 1, -9.81, true, true},
                      RneCase{"SerialSuspendedLoadFriction", ArmForm::kSerial, 1, 9.81, true, true},
                      RneCase{"UrStanding", ArmForm::kUr, 2, -9.81, false, false},
                      RneCase{"UrStandingLoadFriction", ArmForm::kUr, 2, -9.81, true, true},
                      RneCase{"UrSuspendedLoadFriction", ArmForm::kUr, 2, 9.81, true, true}),
    [](const ::testing::TestParamInfo<RneCase>& i) { return std::string(i.param.name); });

using RegressorFn = void (*)(double*, const double*, const double*, const double*, const double*);
struct Variant {
  const char* name;
  RegressorFn fn;
  bool serial;
};
// The order matters: later tests take kVariants[2 * form] as the standing regressor and the entry
// after it as its suspended partner.
const Variant kVariants[] = {{"serial", Model::base_regressor, true},
                             {"serial suspended", Model::base_regressor_suspended, true},
                             {"ur", Model::base_regressor_ur, false},
                             {"ur suspended", Model::base_regressor_ur_suspended, false}};

// Raw arrays, because the regressors take plain pointers. dh holds the six a lengths first and
// then the six d lengths, so index 10 is d5.
struct State {
  double q[6], qd[6], qdd[6], dh[12];
};

// Lengths start at 0.05 m, so no term that is multiplied by a length vanishes by chance.
State RandomState(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-2.0, 2.0), len(0.05, 0.5);
  State s;
  for (int i = 0; i < 6; ++i) {
    s.q[i] = u(rng);
    s.qd[i] = u(rng);
    s.qdd[i] = u(rng);
  }
  for (double& v : s.dh) v = len(rng);
  return s;
}

// Tells whether a regressor entry may be nonzero. The friction test must come first: column 12
// belongs to joint 2's friction, but the link formula below would also accept it as (12 + 6) / 10
// = 1.
bool InRowPattern(int row, int col) {
  if (col % 10 >= 1 && col % 10 <= 3) return col / 10 == row;  // friction of joint col / 10
  // Link blocks straddle the tens: columns 4 to 10 give 1 (second link), 14 to 20 give 2, and 44
  // to 50 give 5. Column 0 stands alone for the first link.
  const int link = col == 0 ? 0 : (col + 6) / 10;              // 0-based link of the column
  // A joint carries only its own link and those further out, so inner links cannot load it.
  return link >= row;
}

TEST(BaseRegressor, ZeroPatternAndFullWrite) {
  std::mt19937 rng(7);
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    for (int n = 0; n < 50; ++n) {
      State s = RandomState(rng);
      double y[Model::kRegressorSize];
      // The regressor must fill the whole array itself. An entry it skips stays NaN and is caught
      // below, where a zero fill would have hidden it.
      for (double& e : y) e = std::nan("");
      v.fn(y, s.q, s.qd, s.qdd, s.dh);
      for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 54; ++c) {
          ASSERT_FALSE(std::isnan(y[r * 54 + c])) << r << "," << c;
          if (!InRowPattern(r, c)) {
            // Exact comparison: entries outside the pattern have to be written as literal zeros,
            // not as terms that happen to cancel.
            ASSERT_EQ(y[r * 54 + c], 0.0) << r << "," << c;
          }
        }
    }
  }
}

TEST(BaseRegressor, IgnoresJointOneAndUnreadLengths) {
  std::mt19937 rng(8);
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    const State s = RandomState(rng);
    double y0[324], y1[324];
    v.fn(y0, s.q, s.qd, s.qdd, s.dh);
    State t = s;
    // Joint 1 turns the whole arm about the vertical, which leaves gravity and the torques alone.
    // Bitwise equality holds only if q[0] plays no part in the result.
    t.q[0] += 1.234;
    v.fn(y1, t.q, t.qd, t.qdd, t.dh);
    for (int i = 0; i < 324; ++i) ASSERT_EQ(y0[i], y1[i]);
    // d1 d2 d3 a4 a5 a6 never; a1 serial only; d5 UR only.
    struct Len { int index; bool serial_reads; bool ur_reads; };
    const Len lens[] = {{6, false, false}, {7, false, false}, {8, false, false},
                        {3, false, false}, {4, false, false}, {5, false, false},
                        {0, true, false},  {10, false, true}};
    for (const Len& l : lens) {
      // Restarting from s keeps the changes from piling up, so a difference in the result points
      // to this one length.
      t = s;
      t.dh[l.index] += 0.1;
      v.fn(y1, t.q, t.qd, t.qdd, t.dh);
      bool changed = false;
      // One differing entry out of 324 is enough. The check works both ways: a length listed as
      // read has to change something.
      for (int i = 0; i < 324; ++i) changed |= y0[i] != y1[i];
      EXPECT_EQ(changed, v.serial ? l.serial_reads : l.ur_reads) << "dh index " << l.index;
    }
  }
}

TEST(BaseRegressor, FrictionColumnsAndSignBand) {
  struct Case { double v; double sign; };
  // The band edge belongs to the zero zone: 1e-10 gives sign 0 and 1.0000001e-10 gives 1. The
  // viscous column still carries the raw velocity inside the band.
  const Case cases[] = {{1e-10, 0}, {-1e-10, 0}, {2e-10, 1}, {-2e-10, -1}, {1.0000001e-10, 1}, {0, 0}};
  const double q[6] = {}, qdd[6] = {}, dh[12] = {0.1, 0.3, 0.05, 0, 0, 0, 0.4, 0, 0, 0.3, 0.1, 0.08};
  for (const Variant& v : kVariants) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << v.name << " v=" << c.v);
      double qd[6];
      for (double& e : qd) e = c.v;
      double y[324];
      v.fn(y, q, qd, qdd, dh);
      for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(y[k * 54 + 10 * k + 1], c.v);
        EXPECT_EQ(y[k * 54 + 10 * k + 2], c.sign);
        EXPECT_EQ(y[k * 54 + 10 * k + 3], 1.0);
      }
    }
  }
}

// Standing torque is motion plus gravity, suspended torque is motion minus gravity, so the two
// differ by twice the gravity part. An entry with 3 from motion and 5 from gravity reads 8
// standing and 8 - 10 = -2 suspended.
TEST(BaseRegressor, SuspendedNegatesGravityOnly) {
  std::mt19937 rng(9);
  for (int form = 0; form < 2; ++form) {
    const Variant& up = kVariants[2 * form];
    const Variant& down = kVariants[2 * form + 1];
    for (int n = 0; n < 20; ++n) {
      const State s = RandomState(rng);
      const double zero[6] = {};
      double y[324], ys[324], g[324];
      up.fn(y, s.q, s.qd, s.qdd, s.dh);
      down.fn(ys, s.q, s.qd, s.qdd, s.dh);
      // With zero velocity and acceleration only gravity and the constant friction offset remain.
      up.fn(g, s.q, zero, zero, s.dh);
      for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 54; ++c) {
          const bool friction = c / 10 == r && c % 10 >= 1 && c % 10 <= 3;
          // The offset column is 1 even at rest but does not change sign with gravity, so friction
          // entries must not be subtracted.
          const double grav = friction ? 0.0 : g[r * 54 + c];
          ASSERT_NEAR(ys[r * 54 + c], y[r * 54 + c] - 2 * grav, 1e-12) << up.name << r << "," << c;
        }
      // At rest only the first-moment columns of links 2..6 hold gravity.
      for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 54; ++c) {
          const bool friction = c / 10 == r && c % 10 >= 1 && c % 10 <= 3;
          // Selects columns 9, 10, 19, 20 and so on up to 49 and 50. The lower bound keeps column
          // 0 out, which would otherwise pass the % 10 == 0 test.
          const bool moment = c >= 9 && (c % 10 == 9 || c % 10 == 0);
          if (!friction && !moment) {
            ASSERT_NEAR(g[r * 54 + c], 0.0, 1e-12) << r << "," << c;
          }
        }
    }
  }
}

TEST(BaseRegressor, UnitAccelerationEntersOwnInertiaColumn) {
  // q dot = 0, only qdd_j = 1: the own row changes in link j's block only in these columns.
  const double dh[12] = {0.03, 0.34, 0.035, 0, 0, 0, 0.4, 0, 0, 0.335, 0.1, 0.083};
  const double q[6] = {0.1, 0.2, -0.3, 0.4, 0.5, -0.6}, zero[6] = {};
  for (int form = 0; form < 2; ++form) {
    const Variant& v = kVariants[2 * form];
    struct Delta { int col; double by; };
    // One list per joint; columns of the block that are not listed must stay unchanged. For joint
    // 2 column 9 grows by 2 * 0.34 = 0.68, for joint 3 column 19 by 2 * 0.035 = 0.07. Serial and
    // UR arms differ only in joint 3's inertia column, 17 against 18.
    const std::vector<std::vector<Delta>> expect = {
        {{0, 1}},
        {{8, 1}, {9, 2 * dh[1]}},
        {{form == 0 ? 17 : 18, 1}, {19, 2 * dh[2]}},
        {{27, 1}},
        {{37, 1}},
        {{48, 1}}};
    double y0[324];
    // The baseline holds gravity and the friction offset. Subtracting it leaves just the effect of
    // the unit acceleration.
    v.fn(y0, q, zero, zero, dh);
    for (int j = 0; j < 6; ++j) {
      double qdd[6] = {};
      qdd[j] = 1;
      double y[324];
      v.fn(y, q, zero, qdd, dh);
      // Own block of joint j: j = 1 gives columns 4 to 10, j = 5 gives 44 to 50. The first joint
      // has the single column 0.
      const int first = j == 0 ? 0 : 10 * j - 6, last = j == 0 ? 0 : 10 * j;
      for (int c = first; c <= last; ++c) {
        double by = 0;
        for (const Delta& d : expect[j])
          if (d.col == c) by = d.by;
        EXPECT_NEAR(y[j * 54 + c] - y0[j * 54 + c], by, 1e-12) << v.name << " joint " << j << " col " << c;
      }
    }
  }
}

}  // namespace
