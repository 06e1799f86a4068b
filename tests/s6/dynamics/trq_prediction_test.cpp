// Torque prediction along a planned path and the model's gravity torque, against KDL's
// Newton-Euler on the same arm.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include <kdl/chainidsolver_recursive_newton_euler.hpp>

#include "model/robot_model.h"
#include "model/trq_prediction.h"
#include "support/dyn_arms.h"

namespace {

using namespace varnos::test;
using Model::JointModel;
using Model::LoadInertia;

constexpr double kTrqEps = 1e-8;
constexpr double kMaxLoad = 10.0;
// Rated torque at the joint output: 1 N*m of motor torque times the gear ratio's magnitude of 50.
constexpr double kRatedOut = 50.0;  // [N*m] 1 N*m motor through -50

std::vector<JointModel> Joints() {
  // The negative ratio makes motor and joint turn in opposite directions, which is why the
  // expected motor values in the gravity test have the opposite sign.
  return DrivenJoints(6, Model::JointKinematicLimits{-3, 3, 3.0, 10.0, 100.0}, -50);
}

// Type-1 model on the DH chain of `arm` with a massless flange segment.
std::unique_ptr<Model::RobotModelNew> MakeModel(const DhArm& arm, const std::vector<double>& beta) {
  // The extra segment is fixed and has no inertia, so it moves the tip to the flange without
  // adding a joint or changing a torque.
  KDL::Chain chain = MakeDhChain(arm);
  chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::None), KDL::Frame(FlangeInFrame6(arm.form))));
  return MakeDynModel(Model::RobDimensions{}, KDL::Vector(0, 0, -9.81), arm.dh, beta, LoadCoefs(arm), kMaxLoad,
                      chain, Joints(), 1, true);
}

// Keeps the arm, its parameters and the model built from them together, so a test can form its
// reference from exactly the numbers the model uses.
struct ArmModel {
  DhArm arm;
  std::vector<double> beta;
  std::unique_ptr<Model::RobotModelNew> model;
  explicit ArmModel(unsigned seed) {
    std::mt19937 rng(seed);
    arm = RandomArm(ArmForm::kSerial, rng);
    beta = BaseParams(arm);
    std::uniform_real_distribution<double> u(0.1, 2.0);
    // Coefficients start at 0.1, so the product fv * qds keeps the direction of travel for every
    // joint except joint 3, which is zeroed next.
    for (int k = 0; k < 6; ++k)
      for (int c = 1; c <= 3; ++c) beta[10 * k + c] = u(rng);
    beta[10 * 2 + 1] = 0.0;  // joint 3 without viscous friction: no Coulomb torque either
    model = MakeModel(arm, beta);
  }
};

// qds and qdds are derivatives with respect to the path variable, not to time. They become joint
// velocity and acceleration only together with the path speed and acceleration in the plan state.
Planning::MuPathPoint Point(std::mt19937& rng, const LoadInertia& load) {
  std::uniform_real_distribution<double> u(-1.5, 1.5);
  Planning::MuPathPoint p(6);
  for (int i = 0; i < 6; ++i) {
    p.jnt_angle(i) = u(rng);
    p.qds(i) = u(rng);
    p.qdds(i) = u(rng);
  }
  p.load = load;
  return p;
}

TEST(TrqPrediction, TotalEqualsNewtonEulerAlongThePath) {
  ArmModel s(31);
  LoadInertia load;  // centre of mass at the flange: both payload conventions agree
  load.mass = 2.5;
  load.ixx = 0.02;
  load.iyy = 0.03;
  load.izz = 0.04;
  const KDL::Chain loaded = MakeDhChain(s.arm, &load);
  // The reference chain carries the payload as a body of its own, while the prediction takes it
  // from the path point.
  KDL::ChainIdSolver_RNE rne(loaded, KDL::Vector(0, 0, -9.81));
  Model::TrqPrediction pred(s.model.get());
  std::mt19937 rng(32);
  for (int n = 0; n < 200; ++n) {
    const Planning::MuPathPoint p = Point(rng, load);
    Planning::TrajectoryPointAcc st;
    st.s = 0.3;
    st.sd = 0.7 + 0.01 * n;
    // The path acceleration runs from -1.2 through zero at n = 60 up to 2.78, so braking and
    // speeding up are both covered. The path speed stays positive throughout.
    st.sdd = -1.2 + 0.02 * n;
    pred.TrqPredictionByPlanState(p, st);
    KDL::JntArray qd(6), qdd(6), ref(6);
    for (int i = 0; i < 6; ++i) {
      qd(i) = p.qds(i) * st.sd;
      // Chain rule along the path. With qds = 1, qdds = 0.5, sd = 2 and sdd = -1 the joint has
      // velocity 2 and acceleration -1 + 0.5 * 4 = 1.
      qdd(i) = p.qds(i) * st.sdd + p.qdds(i) * st.sd * st.sd;
    }
    KDL::Wrenches ext(loaded.getNrOfSegments(), KDL::Wrench::Zero());
    ASSERT_GE(rne.CartToJnt(p.jnt_angle, qd, qdd, ext, ref), 0);
    for (int i = 0; i < 6; ++i) {
      const double fv = s.beta[10 * i + 1], fc = s.beta[10 * i + 2], fo = s.beta[10 * i + 3];
      // The Coulomb direction is taken from fv * qds, not from the joint velocity. This works
      // because sd is positive here, and it is also why a zero viscous coefficient switches the
      // Coulomb torque off.
      const double expect = ref(i) + fv * p.qds(i) * st.sd + fc * Model::FrictionSign(fv * p.qds(i)) + fo;
      ASSERT_NEAR(pred.m_result.total(i), expect, kTrqEps) << n << " joint " << i;
      // With untouched coefficients the total has to be the plain sum of the six parts.
      const double sum = pred.m_result.gravity(i) + pred.m_result.coriolis(i) + pred.m_result.inertial(i) +
                         pred.m_result.viscous(i) + pred.m_result.coulomb(i) + pred.m_result.offset(i);
      ASSERT_NEAR(sum, pred.m_result.total(i), 1e-12);
    }
    EXPECT_EQ(pred.m_result.coulomb(2), 0.0);
  }
}

TEST(TrqPrediction, RestGivesGravityPlusOffsetAndCoefficientsWeightTheTotalOnly) {
  ArmModel s(33);
  Model::TrqPrediction pred(s.model.get());
  std::mt19937 rng(34);
  Planning::MuPathPoint p = Point(rng, LoadInertia{});
  // Flat path derivatives and a plan state at rest together remove every term that depends on
  // motion.
  p.qds.data.setZero();
  p.qdds.data.setZero();
  Planning::TrajectoryPointAcc st;  // sd = sdd = 0
  pred.TrqPredictionByPlanState(p, st);
  for (int i = 0; i < 6; ++i) {
    EXPECT_DOUBLE_EQ(pred.m_result.total(i), pred.m_result.gravity(i) + s.beta[10 * i + 3]);
    // No direction of motion means no Coulomb torque, whereas the friction offset still counts at
    // rest.
    EXPECT_EQ(pred.m_result.coulomb(i), 0.0);
  }
  // A zero coefficient removes that component from the total only; s and jerk do not enter.
  p = Point(rng, LoadInertia{});
  st.s = 1.0;
  st.sd = 0.8;
  st.sdd = 0.5;
  pred.TrqPredictionByPlanState(p, st);
  // A copy is needed because the next prediction overwrites m_result.
  const Model::AllTrqs before = pred.m_result;
  // Coefficients scale what is summed, not what is reported: inertial keeps its value below while
  // the total loses exactly that amount.
  pred.m_coefs.inertial.data.setZero();
  st.s = 5.0;
  st.jerk = 100.0;
  pred.TrqPredictionByPlanState(p, st);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(pred.m_result.inertial(i), before.inertial(i));
    EXPECT_NEAR(pred.m_result.total(i), before.total(i) - before.inertial(i), 1e-12);
  }
}

TEST(TrqPrediction, RejectedPayloadKeepsThePointsTerms) {
  ArmModel s(35);
  Model::TrqPrediction pred(s.model.get());
  std::mt19937 rng(36);
  LoadInertia heavy;
  // One kilogram above the limit given to the model, so the terms for this payload are not
  // recomputed.
  heavy.mass = kMaxLoad + 1.0;
  Planning::MuPathPoint p = Point(rng, heavy);
  // Recognisable values on the point itself. At rest the total is gravity 2.0 plus offset 0.5, the
  // 2.5 expected below; zero viscous and Coulomb terms keep friction out of it.
  p.gs.data.setConstant(2.0);
  p.fos.data.setConstant(0.5);
  p.fvs.data.setZero();
  p.fcs.data.setZero();
  Planning::TrajectoryPointAcc st;
  pred.TrqPredictionByPlanState(p, st);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pred.m_result.total(i), 2.5);
  // A point of another joint count leaves the last prediction as it was.
  Planning::MuPathPoint four(4);
  pred.TrqPredictionByPlanState(four, st);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pred.m_result.total(i), 2.5);
}

TEST(GravityTrq, ThousandthsOfRatedTorqueInMotorDirection) {
  // Only friction offsets: at rest the torque is exactly fo.
  struct Case { double fo; int expect; };
  // 125 N*m is 2500 thousandths of 50 N*m, limited to 1000 and negated for the motor direction.
  // The last case gives 1.5 thousandths and yields -1, so fractions are cut toward zero rather
  // than rounded.
  const Case cases[] = {{2.5 * kRatedOut, -1000}, {-2.5 * kRatedOut, 1000}, {0.0004 * kRatedOut, 0},
                        {0.2 * kRatedOut, -200}, {0.0015 * kRatedOut, -1}};
  std::mt19937 rng(37);
  const DhArm arm = RandomArm(ArmForm::kSerial, rng);
  // All masses and moments are zero, so the arm has no weight of its own and the offsets are the
  // only torque.
  std::vector<double> beta(54, 0.0);
  for (int k = 0; k < 5; ++k) beta[10 * k + 3] = cases[k].fo;
  auto model = MakeModel(arm, beta);
  KDL::JntArray q(6);
  // 77 is a marker no case produces. It shows whether an entry was really written, and in the
  // refused call below that nothing was.
  std::vector<int> trq(6, 77);
  ASSERT_EQ(model->GetGravityTrq(q, trq, LoadInertia{}), 0);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(trq[k], cases[k].expect) << k;
  EXPECT_EQ(trq[5], 0);
  std::vector<int> five(5, 77);
  EXPECT_EQ(model->GetGravityTrq(q, five, LoadInertia{}), -1);
  EXPECT_EQ(five[0], 77);
  LoadInertia heavy;
  heavy.mass = kMaxLoad * 2;
  EXPECT_EQ(model->GetGravityTrq(q, trq, heavy), -1);
}

TEST(RobotModelDynamics, AveragedParametersReplaceTheLinearSolver) {
  ArmModel s(38);
  Model::LinearInverseDynamicSolver* own = s.model->GetIdSolverLinear();
  ASSERT_NE(own, nullptr);
  // The model hands out two separate linear solvers; the averaged parameters affect the one
  // returned by GetIdSolverLinear.
  EXPECT_NE(own, s.model->GetIdSolverLinearSelf());
  EXPECT_EQ(own->GetRobotType(), 1);
  std::vector<double> avg = s.beta;
  // Raises joint 1's friction offset by 1 N*m. The offset enters the torque with factor 1, so the
  // two solvers must differ by exactly that much at joint 1.
  avg[10 * 0 + 3] += 1.0;
  s.model->SetAverageDynParamEnable(avg);
  Model::LinearInverseDynamicSolver* first = s.model->GetIdSolverLinear();
  EXPECT_NE(first, own);
  // A new JntArray is all zeros, so z can serve as both velocity and acceleration of an arm at
  // rest.
  KDL::JntArray q(6), z(6), a(6), b(6);
  ASSERT_EQ(own->InverseDynamicsAll(LoadInertia{}, q, z, z, a), 0);
  ASSERT_EQ(first->InverseDynamicsAll(LoadInertia{}, q, z, z, b), 0);
  EXPECT_NEAR(b(0) - a(0), 1.0, 1e-12);
  s.model->SetAverageDynParamEnable(s.beta);
  // Going back to the first parameters still creates a new solver. The addresses can be compared
  // because the earlier one has not been freed.
  EXPECT_NE(s.model->GetIdSolverLinear(), first);
  // The replaced solver is still usable by a thread that holds it.
  EXPECT_EQ(first->InverseDynamicsAll(LoadInertia{}, q, z, z, b), 0);
}

}  // namespace
