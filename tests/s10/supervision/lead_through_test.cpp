#include "control/model_based_trq_control_lt.h"

#include <cmath>
#include <thread>

#include <gtest/gtest.h>
#include <kdl/chainfksolvervel_recursive.hpp>

#include "model/robot_model.h"
#include "support/force_test_model.h"

namespace {

using namespace Control;
using varnos::test::Jnt;

constexpr double kDt = 0.004;
constexpr double kDeg = 3.141592653589793 / 180;

class LeadThroughTest : public ::testing::Test {
 protected:
  // Runs enough cycles at constant joints and speeds for the filtered acceleration to vanish.
  int Settle(const KDL::JntArray& q, const KDL::JntArray& qd, KDL::JntArray& out, int cycles = 400) {
    int r = 0;
    for (int k = 0; k < cycles; ++k) r = lt.ComputeTrqCmd(q, qd, load, out);
    return r;
  }

  // The command the friction factors should give, from the model's own inverse dynamics.
  double Expected(const KDL::JntArray& q, const KDL::JntArray& qd, unsigned i, double visc, double coul) {
    KDL::JntArray rigid(6), v(6), c(6);
    EXPECT_EQ(model->GetIdSolverLinearSelf()->InverseDynamicsWithFriciton(load, q, qd, rigid, v, c), 0);
    const Model::JointEffort& e = model->GetMechUnitJoints()[i].effort;
    return (visc * v(i) + rigid(i) + coul * c(i)) / e.out_rated_torque * 1000.0 * e.direction;
  }

  std::unique_ptr<Model::RobotModelNew> model = varnos::test::MakeDynArmModel(77);
  ModelBasedTrqControlLT lt{model.get(), kDt};
  Model::LoadInertia load;
  KDL::JntArray out{6};
  KDL::JntArray q = Jnt({0.2, -0.3, 0.5, 0.1, -0.7, 0.4});
};

TEST_F(LeadThroughTest, CoulombFadesInFromStandstill) {
  lt.SetSaturationFactor(1e6);  // no saturation in this comparison
  KDL::JntArray qd = Jnt({0.01, 0.10, 0.04, 0.15, 0.3, 0.0});
  ASSERT_EQ(Settle(q, qd, out), 0);
  const double coul[6] = {0.0, 0.5, 0.0, 1.0, 1.0, 0.0};
  for (unsigned i = 0; i < 6; ++i) {
    EXPECT_NEAR(lt.GetCoulombCoef(i), coul[i], 1e-9) << i;
    EXPECT_EQ(lt.GetViscousCoef(i), 1.0) << i;
    EXPECT_NEAR(out(i), Expected(q, qd, i, 1.0, coul[i]), 1e-6) << i;
  }
}

TEST_F(LeadThroughTest, NearThePositionLimitOnlyMovingAwayIsCompensated) {
  lt.SetSaturationFactor(1e6);
  KDL::JntArray qn = q;
  qn(1) = -3.0 + 10 * kDeg;
  KDL::JntArray towards = Jnt({0, -0.3, 0, 0, 0, 0}), away = Jnt({0, 0.3, 0, 0, 0, 0});
  EXPECT_EQ(Settle(qn, towards, out), -1);
  EXPECT_EQ(lt.GetWarningCode(), LT_WARNING_JNT_POS);
  EXPECT_EQ(lt.GetViscousCoef(1), 0.0);
  EXPECT_EQ(lt.GetCoulombCoef(1), 0.0);
  EXPECT_NEAR(out(1), Expected(qn, towards, 1, 0.0, 0.0), 1e-6);
  EXPECT_EQ(Settle(qn, away, out), -1);
  EXPECT_EQ(lt.GetWarningCode(), LT_WARNING_JNT_POS);
  EXPECT_EQ(lt.GetViscousCoef(1), 1.0);
  EXPECT_NEAR(out(1), Expected(qn, away, 1, 1.0, 1.0), 1e-6);
}

TEST_F(LeadThroughTest, FlangeSpeedHalvesFrictionAndItsWarningWins) {
  lt.SetSaturationFactor(1e6);
  // Scale a joint speed direction so that the flange moves at 1.25 m/s.
  KDL::ChainFkSolverVel_recursive fk(model->m_chain);
  KDL::JntArray dir = Jnt({0.5, 0.4, -0.3, 0.6, 0.5, -0.4});
  KDL::JntArrayVel jv(q, dir);
  KDL::FrameVel fv;
  fk.JntToCart(jv, fv, 6);
  KDL::JntArray qd = dir;
  KDL::Multiply(dir, 1.25 / fv.p.v.Norm(), qd);
  KDL::JntArray qn = q;
  qn(0) = 3.0 - 5 * kDeg;  // a position warning as well
  jv = KDL::JntArrayVel(qn, qd);
  fk.JntToCart(jv, fv, 6);
  ASSERT_NEAR(fv.p.v.Norm(), 1.25, 0.2);  // joint 1 moves: recompute with qn
  KDL::Multiply(qd, 1.25 / fv.p.v.Norm(), qd);
  EXPECT_EQ(Settle(qn, qd, out), -1);
  EXPECT_EQ(lt.GetWarningCode(), LT_WARNING_CART_SPEED);
  for (unsigned i = 1; i < 6; ++i) {
    ASSERT_GT(std::fabs(qd(i)), 0.15);
    EXPECT_NEAR(lt.GetViscousCoef(i), 0.5, 1e-9) << i;
    EXPECT_NEAR(out(i), Expected(qn, qd, i, 0.5, 0.5), 1e-6) << i;
  }
}

// The holder's tuning applies from the next cycle: a wider Coulomb fade-in, a higher
// Cartesian limit, a smaller share of the rated speed.
TEST_F(LeadThroughTest, TuningChangesTheFadesFromTheNextCycle) {
  lt.SetSaturationFactor(1e6);
  KDL::JntArray qd = Jnt({0.0, 0.10, 0.0, 0.0, 0.0, 0.0});
  Settle(q, qd, out);
  EXPECT_NEAR(lt.GetCoulombCoef(1), 0.5, 1e-9);
  ModelBasedTrqControlLT::Tuning t = lt.GetTuning();
  t.coulomb_off = 0.05;
  t.coulomb_full = 0.25;
  lt.SetTuning(t);
  Settle(q, qd, out, 1);
  EXPECT_NEAR(lt.GetCoulombCoef(1), 0.25, 1e-9);
  // Joint 2 at 60 % of its rated speed: beyond the default fade start (50 %). The flange
  // then runs far above 1 m/s: a higher Cartesian limit leaves the joint fade alone.
  const double rated = model->GetMechUnitJoints()[1].effort.out_rated_speed;
  qd(1) = 0.6 * rated;
  t.cart_speed_limit = 100.0;
  lt.SetTuning(t);
  Settle(q, qd, out);
  EXPECT_LT(lt.GetViscousCoef(1), 1.0);
  EXPECT_EQ(lt.GetWarningCode(), LT_WARNING_JNT_SPEED);
  t.limit_scale = 0.7;
  lt.SetTuning(t);
  Settle(q, qd, out);
  EXPECT_EQ(lt.GetViscousCoef(1), 1.0);
  EXPECT_EQ(lt.GetWarningCode(), LT_WARNING_NONE);
}

TEST_F(LeadThroughTest, WarningPrecedence) {
  struct Case {
    ModelBasedTrqControlLT::MoveStatus s;
    int want;
  };
  const Case cases[] = {
      {{true, true, true, true}, 0},
      {{false, false, false, false}, LT_WARNING_CART_SPEED},
      {{false, true, false, false}, LT_WARNING_JNT_SPEED},
      {{true, true, false, false}, LT_WARNING_JNT_POS},
      {{true, true, true, false}, LT_WARNING_DYNAMICS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lt.SetWarningCode(c.s), c.want == 0 ? 0 : -1);
    EXPECT_EQ(lt.GetWarningCode(), c.want);
  }
}

TEST_F(LeadThroughTest, SaturationCorrectionAndAccelerationFilter) {
  lt.SetSaturationFactor(0.8);
  KDL::JntArray trq(6);
  for (unsigned i = 0; i < 6; ++i) trq(i) = (i % 2 ? -0.9 : 0.9) * lt.GetRatedTrq(i);
  lt.LimitTrqCommand(trq);
  for (unsigned i = 0; i < 6; ++i) EXPECT_NEAR(trq(i), (i % 2 ? -0.8 : 0.8) * lt.GetRatedTrq(i), 1e-12);
  lt.SetCorrectionFactor({3, -1, 1.5, 0, 2, 1});
  EXPECT_EQ(lt.GetCorrection(0), 2.0);
  EXPECT_EQ(lt.GetCorrection(1), 0.0);
  EXPECT_EQ(lt.GetCorrection(2), 1.5);
  // Acceleration limit here: half of 10 rad/s^2. 0.1 * 0.1 / 0.004 = 2.5 passes; a jump of
  // 1 rad/s would give 25 and is replaced by the previous value.
  KDL::JntArray acc(6);
  lt.LowPassFilter(Jnt({0.1, 0, 0, 0, 0, 0}), acc);
  EXPECT_NEAR(acc(0), 2.5, 1e-12);
  lt.LowPassFilter(Jnt({1.1, 0, 0, 0, 0, 0}), acc);
  EXPECT_NEAR(acc(0), 2.5, 1e-12);
}

TEST_F(LeadThroughTest, TinyPayloadSitsAtTheFlangeAndOverloadWarns) {
  Model::LoadInertia tiny;
  tiny.mass = 0.0005;
  tiny.mx = 0.3;  // ignored: below the mass for a centre of gravity
  Model::LoadInertia plain;
  plain.mass = 0.0005;
  KDL::JntSpaceInertiaMatrix a(6), b(6);
  lt.GetJntInerita(model.get(), tiny, q, a);
  lt.GetJntInerita(model.get(), plain, q, b);
  EXPECT_TRUE((a.data - b.data).cwiseAbs().maxCoeff() < 1e-15);

  KDL::JntArray qd = Jnt({0.2, 0.2, 0.2, 0.2, 0.2, 0.2});
  ASSERT_EQ(Settle(q, qd, out), 0);
  const KDL::JntArray before = out;
  load.mass = 50.0;  // above the maximum payload
  EXPECT_EQ(lt.ComputeTrqCmd(q, qd, load, out), -1);
  EXPECT_EQ(lt.GetWarningCode(), LT_WARNING_DYNAMICS);
  EXPECT_FALSE(lt.GetStatus().dynamics_ok);
  // Built from the previous dynamics (the filtered acceleration has died away).
  for (unsigned i = 0; i < 6; ++i) EXPECT_NEAR(out(i), before(i), 1e-3) << i;
  KDL::JntArray short_out(5);
  EXPECT_EQ(lt.ComputeTrqCmd(q, qd, load, short_out), -1);
}

}  // namespace

namespace {

TEST_F(LeadThroughTest, SettersFromOtherThreadsApplyAtTheNextCycle) {
  std::thread other([this] {
    EXPECT_TRUE(lt.Commands().Post([](ModelBasedTrqControlLT& c) { c.SetCorrectionFactor({0, 0, 0, 0, 0, 0}); }));
  });
  other.join();
  EXPECT_EQ(lt.GetCorrection(0), 1.0);
  KDL::JntArray qd = Jnt({0.3, 0.3, 0.3, 0.3, 0.3, 0.3});
  lt.ComputeTrqCmd(q, qd, load, out);
  EXPECT_EQ(lt.GetCorrection(0), 0.0);
  EXPECT_EQ(lt.GetViscousCoef(0), 0.0);
}

}  // namespace
