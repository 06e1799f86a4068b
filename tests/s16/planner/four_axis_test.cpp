// The four-axis planner: the arm of type 12 carries its fourth joint as an external axis
// (sent after the arm's three, its speed supervised and its feed-forward taken from the
// travel profile); an arm of four chain joints sends its own fourth joint.
#ifndef VARNOS_SIX_AXIS

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "channel/motion/motion_planner_four.h"
#include "database/manager/default_database.h"
#include "support/motion_chain.h"
#include "support/robot_chains.h"

namespace varnos {
namespace test {
namespace {

constexpr double kPeriod = 0.002;

// The planner's computations of the external joint, reached from a test.
class FourProbe : public MotionPlannerFour {
 public:
  using MotionPlannerFour::MotionPlannerFour;
  double Torque(double a, double s0, double s1, double s, double sd, double sdd) {
    m_this_path_point.ext_axis_length = a;
    m_this_path_point.ext_axis_start_s = s0;
    m_this_path_point.ext_axis_end_s = s1;
    m_this_path_point.ext_axis_inertia = 2.0;
    m_next_state.s = s;
    m_next_state.sd = sd;
    m_next_state.sdd = sdd;
    return ExternalAxisTorque();
  }
  bool SpeedOk(double last, double now) {
    TakeExternalActual(last, false);
    return SetAndCheck(now);
  }

 private:
  bool SetAndCheck(double now) {
    // The interpolation of this cycle has given `now`.
    struct Fixed : Planning::TrajectoryNew {
      explicit Fixed(double v) : TrajectoryNew(Planning::TrajectoryDescription()), value(v) {}
      int SamplePathPoint(Planning::PathSamplerNew*, double, const Planning::MgPathPoint&, bool,
                          Planning::MgPathPoint&) override {
        return 0;
      }
      void Restart(Planning::RestartType, Planning::ExpectedSpeed&) override {}
      void Reset(const Planning::RestartType&, const Planning::ExpectedSpeed&) override {}
      bool GetJointAngle(double, const std::vector<KDL::JntArray>& seed, std::vector<KDL::JntArray>& out) override {
        out = seed;
        return true;
      }
      bool GetJointAngle(double, const std::vector<KDL::JntArray>& seed, std::vector<KDL::JntArray>& out, double,
                         double& ext) override {
        out = seed;
        ext = value;
        return true;
      }
      bool SearchEndJointAngle(const std::vector<KDL::JntArray>&, std::vector<KDL::JntArray>&) override {
        return false;
      }
      double value;
    } t(now);
    InterpolateJoints(t, 0.0);
    return ExternalAxisSpeedOk();
  }
};

class FourAxisTest : public ::testing::Test {
 protected:
  FourAxisTest() : robot(MakeDefaultFourAxisRobot()) {
    rc::db::CreateControllerDBIfMissing();
    probe.reset(new FourProbe("MotionPlanner", &robot->group, kPeriod, 0, {3}, robot->coord.get()));
  }
  std::unique_ptr<ChainRobot> robot;
  std::unique_ptr<FourProbe> probe;
};

// T4 = the external joint's acceleration along the travel profile times its load
// coefficient, in per mille of its rated torque and in the motor's direction.
TEST_F(FourAxisTest, TravelProfileTorque) {
  const Model::JointEffort& e = robot->model->m_external_joint.effort;
  const double per_acc = 2.0 * 1000.0 * e.direction / e.out_rated_torque;  // load coefficient 2
  EXPECT_DOUBLE_EQ(0.0, probe->Torque(0.1, 0.2, 0.6, 0.2, 0.0, 3.0));      // at the start the slope is 0
  EXPECT_NEAR(0.5 * 3.0 * per_acc, probe->Torque(0.1, 0.2, 0.6, 0.4, 0.0, 3.0), 1e-9);
  EXPECT_DOUBLE_EQ(0.0, probe->Torque(0.1, 0.2, 0.2, 0.2, 1.0, 3.0));   // no window
  EXPECT_DOUBLE_EQ(0.0, probe->Torque(1e-7, 0.2, 0.6, 0.4, 1.0, 3.0));  // no travel
  EXPECT_DOUBLE_EQ(0.0, probe->Torque(0.1, 0.2, 0.6, 0.7, 1.0, 3.0));   // beyond the window
}

// The external joint may step by its speed limit plus 0.02 per second.
TEST_F(FourAxisTest, ExternalJointSpeedCheck) {
  robot->model->m_external_joint.limits.vel_max = 0.99;
  EXPECT_TRUE(probe->SpeedOk(0.0, 0.002));  // 1 unit/s
  robot->model->m_external_joint.limits.vel_max = 0.97;
  EXPECT_FALSE(probe->SpeedOk(0.0, 0.002));
  EXPECT_FALSE(probe->SpeedOk(0.0, -0.002));
}

// The start set-point of the arm of type 12: the three arm joints, the fourth (a value
// closer to 0 than 1e-10 taken as 1e-10), their gravity torques and 0.
TEST_F(FourAxisTest, StartSetPointWithTheExternalJoint) {
  struct Case {
    double measured, sent;
  };
  for (const Case& c : {Case{5e-11, 1e-10}, Case{-5e-11, 1e-10}, Case{-1e-10, -1e-10}, Case{0.3, 0.3}}) {
    SCOPED_TRACE(c.measured);
    MotionChain chain(*robot, kPeriod);
    ASSERT_TRUE(chain.ConfigureAndStart({robot->home(0), robot->home(1), robot->home(2), c.measured}));
    chain.Cycle();
    const std::vector<double>& v = chain.hardware.samples.at(0).values;
    ASSERT_EQ(8u, v.size());
    for (unsigned j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(robot->home(j), v[j]);
    EXPECT_DOUBLE_EQ(c.sent, v[3]);
    EXPECT_DOUBLE_EQ(0.0, v[7]);
    EXPECT_DOUBLE_EQ(c.sent, chain.planner->ExternalLastPos());
    // ResetMove takes the measured value as it is.
    chain.planner->ResetMove();
    EXPECT_DOUBLE_EQ(c.measured, chain.planner->ExternalLastPos());
  }
}

// An arm of four chain joints (type 9) sends its fourth chain joint in that place.
TEST(FourChainJoints, FourthJointIsSent) {
  rc::db::CreateControllerDBIfMissing();
  ChainRobot r;
  r.type = 9;
  const Model::RobDimensions d = HnDims();
  std::vector<Model::JointModel> joints(4, Model::JointModel(Model::JointKinematicLimits{-3, 3, 2, 20, 200}, "j"));
  r.model = MakeRobotModel(d, MakeHnChain(d), joints, 9, false);
  r.group.AddNewMechUnitModel(r.model.get());
  r.coord.reset(new MechGroupCoord(std::vector<MechUnitCoord>{
      MechUnitCoord(MECH_UNIT_BASE_IN_WORLD, MechUnitCoord::kNoFather, KDL::Frame::Identity(), r.model.get())}));
  r.sampler.reset(new Planning::PathSamplerNew(&r.group, &r.solver, r.coord.get()));
  MotionChain chain(r, kPeriod);
  ASSERT_TRUE(chain.ConfigureAndStart({0.1, 0.2, 0.3, 0.4}));
  chain.Cycle();
  const std::vector<double>& v = chain.hardware.samples.at(0).values;
  ASSERT_EQ(8u, v.size());
  EXPECT_DOUBLE_EQ(0.4, v[3]);
}

}  // namespace
}  // namespace test
}  // namespace varnos

#endif
