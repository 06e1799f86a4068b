// Robot model, inverse kinematics and identification cases that the two configurations
// answer differently, each run in both builds with both answers stated.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "model/dynamic_identification.h"
#include "s5/model/ik_test_util.h"
#include "support/build_variant.h"
#include "support/dyn_arms.h"
#include "support/robot_chains.h"
#include "support/temp_root.h"

namespace {

using namespace varnos::test;
using Model::JointModel;

constexpr double kGravity = 9.81;

// Joints with drive data: 200 N*m (or N) rated at the output.
std::vector<JointModel> Driven(unsigned n) {
  return varnos::test::DrivenJoints(n, Model::JointKinematicLimits{-3, 3, 3.0, 10.0, 100.0}, -200);
}

// The lift of an HN-type arm holds the payload and the arm: the six-axis model reports
// that load on joint 1 and none on the revolute joints. The four-axis build has no
// regressor for a four-joint arm and refuses.
TEST(ModelVariants, HnGravityLoadIsCarriedByTheLift) {
  const double masses[4] = {6.0, 4.0, 3.0, 1.5};
  auto model = MakeDynModel(HnDims(), KDL::Vector(0, 0, -kGravity), {0, 0.325, 0.275, 0, 0, 0, 0, 0},
                            std::vector<double>(20, 0.5), {1, 0.1, 0.08, 0.27, 1, 1, 1}, 5.0,
                            MakeHnChain(HnDims(), masses), Driven(4), 9, true);
  Model::LoadInertia load;
  load.mass = 2.0;
  const KDL::JntArray q = Jnt({0.05, 0.4, -1.1, 0.7});
  std::vector<int> trq(4, 77);
  ASSERT_PER_BUILD(model->GetGravityTrq(q, trq, load), -1, 0);
  if (!kSixAxisBuild) {
    EXPECT_EQ(trq, std::vector<int>(4, 77));  // untouched on failure
    return;
  }
  const Model::JointEffort& e = model->GetMechUnitJoints()[0].effort;
  const double lift = (2.0 + 6.0 + 4.0 + 3.0 + 1.5) * kGravity / e.out_rated_torque * 1000.0;
  ASSERT_LT(lift, 1000.0);  // not clamped: the formula itself is checked
  EXPECT_EQ(trq[0], static_cast<int>(lift * e.direction));
  EXPECT_EQ(trq[1], 0);
  EXPECT_EQ(trq[2], 0);
  EXPECT_EQ(trq[3], 0);
  // The payload is still checked against the maximum load.
  load.mass = 5.5;
  trq.assign(4, 77);
  EXPECT_EQ(model->GetGravityTrq(q, trq, load), -1);
  EXPECT_EQ(trq, std::vector<int>(4, 77));
}

class IdentificationVariants : public TempRootTest {
 protected:
  static std::vector<double> Excitation(unsigned n) {
    std::vector<double> e = {1, 0.2};
    for (unsigned i = 0; i < 3 * n; ++i) e.push_back(0.1);
    return e;
  }
  // A six-joint serial arm and its identification.
  IdentificationVariants()
      : m_arm(MakeDynModel(Model::RobDimensions{}, KDL::Vector(0, 0, -kGravity),
                           std::vector<double>(12, 0.1), std::vector<double>(54, 1.0),
                           std::vector<double>(20, 1.0), 5.0, MakeSixAxisChain(SixAxisDims()),
                           Driven(6), 1, true)),
        m_id(m_arm.get(), 0.004, Excitation(6), std::vector<double>(54, 1.0)) {}
  std::unique_ptr<Model::RobotModelNew> m_arm;
  Model::DynamicIdentification m_id;
};

// Result sizes follow the unit (20/4/8 for the HN-type arm) in the six-axis build, and the
// fixed 54/6/12 in the four-axis build; 3 is the next check (no record yet).
TEST_F(IdentificationVariants, HnResultSizes) {
  auto model = MakeDynModel(HnDims(), KDL::Vector(0, 0, -kGravity), {0, 0.3, 0.25, 0, 0, 0, 0, 0},
                            std::vector<double>(20, 1.0), {1, 0.09, 0.0625, 0.25, 1, 1, 1}, 5.0,
                            MakeHnChain(HnDims()), Driven(4), 9, true);
  Model::DynamicIdentification id(model.get(), 0.004, Excitation(4), std::vector<double>(20, 1.0));
  std::vector<double> p20(20), d4(4), f8(8), p54(54), d6(6), f12(12);
  EXPECT_PER_BUILD(id.DynamicIdDataHandling(p20, d4, f8), 8, 3);
  EXPECT_PER_BUILD(id.DynamicIdDataHandling(p54, d6, f12), 3, 8);
}

// The position log of a six-joint unit: each value tab-terminated in the six-axis build,
// tab-separated in the four-axis build.
TEST_F(IdentificationVariants, LogLineFormat) {
  Model::DynamicIdentification& id = m_id;
  id.m_pos_log = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
  ASSERT_TRUE(id.DataLog());
  std::ifstream in("../log_pos.txt");
  std::string first, second, extra;
  ASSERT_TRUE(std::getline(in, first));
  ASSERT_TRUE(std::getline(in, second));
  EXPECT_FALSE(std::getline(in, extra));
  EXPECT_PER_BUILD(first, std::string("1\t2\t3\t4\t5\t6"), std::string("1\t2\t3\t4\t5\t6\t"));
  EXPECT_PER_BUILD(second, std::string("7\t8\t9\t10\t11\t12"), std::string("7\t8\t9\t10\t11\t12\t"));
}

// A joint whose reference friction is zero (no such term in the model) gives the plain
// difference as its deviation, never inf or NaN; a negative reference divides by its size.
TEST_F(IdentificationVariants, FrictionDeviationAgainstZeroReference) {
  Model::DynamicIdentification& id = m_id;
  Model::ArmDynParamRecord nominal, identified;
  for (int k = 0; k < 6; ++k) {
    nominal.beta[10 * k + 1] = 2.0;   // viscous
    nominal.beta[10 * k + 2] = 1.0;   // Coulomb
    nominal.beta[10 * k + 3] = 0.5;   // offset
    identified.beta[10 * k + 1] = 2.2;
    identified.beta[10 * k + 2] = 1.1;
    identified.beta[10 * k + 3] = 0.55;
  }
  nominal.beta[1] = 0.0;  // joint 1: no viscous term in the reference
  nominal.beta[12] = -1.0;  // joint 2: Coulomb + offset = -0.5
  std::vector<double> dev(6), fr(12);
  ASSERT_TRUE(id.CheckDynamicParameters(nominal, identified, dev, fr));
  for (double v : dev) EXPECT_TRUE(std::isfinite(v));
  EXPECT_NEAR(dev[0], 2.2, 1e-12);                    // plain difference against 0
  EXPECT_NEAR(dev[1], (1.65 + 0.5) / 0.5, 1e-12);     // |1.65 - (-0.5)| / |-0.5|
  EXPECT_NEAR(dev[2], 0.1, 1e-12);
  EXPECT_NEAR(fr[0], 2.2, 1e-12);
  EXPECT_NEAR(fr[1], 1.65, 1e-12);
}

}  // namespace
