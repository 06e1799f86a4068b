#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <kdl/chaindynparam.hpp>
#include <kdl/chainidsolver_recursive_newton_euler.hpp>

#include "planning/trajectory_jnt_space.h"
#include "s5/model/test_env.h"
#include "support/dyn_arms.h"
#include "traj_env.h"

namespace Planning {
namespace {

using namespace varnos::test;

// The dynamic terms of a sampled point are those of the arm's rigid-body model with the
// payload: gravity torque, mass matrix times dq/ds, and the velocity-product term.
TEST(PathSamplerDynamics, TermsMatchTheRigidBodyModel) {
  std::mt19937 rng(EnvSeed(11));
  for (ArmForm form : {ArmForm::kSerial, ArmForm::kUr}) {
    const DhArm arm = RandomArm(form, rng);
    Model::LoadInertia load;
    load.mass = 3.0;
    load.mz = 3.0 * 0.08;  // centre of mass on the flange axis: independent of the flange turn
    load.ixx = load.iyy = 0.02 + 3.0 * 0.08 * 0.08;
    load.izz = 0.01;
    const KDL::Chain chain = MakeDhChain(arm);
    const KDL::Chain loaded = MakeDhChain(arm, &load);
    const int type = form == ArmForm::kSerial ? 1 : 2;
    auto model = MakeUnit(Model::RobDimensions{}, chain, arm.dh, BaseParams(arm), LoadCoefs(arm),
                          TrajJoints(6, -3.0, 3.0), type, true);
    Model::MechGroupModel group;
    group.AddNewMechUnitModel(model.get());
    MechGroupCoord coord(std::vector<MechUnitCoord>{MechUnitCoord(
        MECH_UNIT_BASE_IN_WORLD, MechUnitCoord::kNoFather, KDL::Frame::Identity(), model.get())});
    ConstraintSolverNew solver;
    PathSamplerNew sampler(&group, &solver, &coord);

    KDL::JntArray a(6), b(6);
    for (int i = 0; i < 6; ++i) {
      a(i) = std::uniform_real_distribution<double>(-1.5, 1.5)(rng);
      b(i) = a(i) + std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
    }
    TrajectoryDescription d;
    d.load = load;
    d.expected_speed.joint_speed_ratio = 0.5;
    auto move = varnos::test::NewJointMove({a}, {b}, {}, {}, &group, &coord, d);
    Trajectory_JntSpace_New& t = *move;
    MgPathPoint last({6}), p({6});
    last.mu_points[0].jnt_angle = a;
    const int res = t.SamplePathPoint(&sampler, 0.3 * t.GetPathLength(), last, true, p);
    const MuPathPoint& mu = p.mu_points[0];
    // A torque bound can legitimately fail for a random arm with joints lacking drive data;
    // the terms are computed before it.
    if (res != 0) {
      ASSERT_EQ(p.error, PP_JNT_TRQ_OVERLOAD);
    }
    ASSERT_TRUE(mu.is_dynamic);

    KDL::ChainIdSolver_RNE rne(loaded, KDL::Vector(0, 0, -9.81));
    KDL::ChainDynParam dyn(loaded, KDL::Vector(0, 0, -9.81));
    KDL::JntArray zero(6), g(6), v(6);
    KDL::Wrenches f(loaded.getNrOfSegments(), KDL::Wrench::Zero());
    rne.CartToJnt(mu.jnt_angle, zero, zero, f, g);
    f.assign(f.size(), KDL::Wrench::Zero());
    rne.CartToJnt(mu.jnt_angle, mu.qds, zero, f, v);
    KDL::JntSpaceInertiaMatrix h(6);
    dyn.JntToMass(mu.jnt_angle, h);
    const Eigen::VectorXd ms = h.data * mu.qds.data;
    const Eigen::VectorXd cs = h.data * mu.qdds.data + (v.data - g.data);
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(mu.gs(i), g(i), 1e-8 * (1 + std::fabs(g(i))));
      EXPECT_NEAR(mu.ms(i), ms(i), 1e-8 * (1 + std::fabs(ms(i))));
      EXPECT_NEAR(mu.cs(i), cs(i), 1e-8 * (1 + std::fabs(cs(i))));
    }
  }
}

}  // namespace
}  // namespace Planning
