/*
 * Checks how FtSensor turns a raw reading into a wrench: bias and resolution give the measured
 * wrench, removing the load's weight gives the contact wrench, and the joint angles and configured
 * frames turn it into the requested axes. Raw runs the calibration backwards, so a test can start
 * from the wrench it wants the sensor to have measured. The getters are handed their readings
 * directly; the low-pass filter is a separate step with its own test.
 */
#include "control/ft_sensor.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>
#include <kdl/chainfksolverpos_recursive.hpp>

#include "support/force_test_model.h"

namespace {

using namespace Control;
using varnos::test::Jnt;
constexpr double kEps = 1e-9;
constexpr double kHalfPi = 1.5707963267948966;

SensorConfig Config() {
  SensorConfig c;
  c.m_bias = {10, -20, 30, 1, 2, 3};
  c.m_resolution = {0.5, 0.5, 0.5, 0.01, 0.01, 0.01};
  c.m_sampleFreq = 250;
  // Has to stay below half the sample rate, here 125 Hz, or the filter design fails.
  c.m_cutoffFreq = 20;
  return c;
}

KDL::Wrench Raw(const SensorConfig& c, const KDL::Wrench& calibrated) {
  KDL::Wrench raw;
  // Inverse of (raw - bias) * resolution; 5 N on axis 0 becomes 10 + 5 / 0.5 = 20. It only cancels
  // out if `c` is the configuration the sensor uses.
  for (int i = 0; i < 6; ++i) raw(i) = c.m_bias[i] + calibrated(i) / c.m_resolution[i];
  return raw;
}

void ExpectWrench(const KDL::Wrench& a, const KDL::Wrench& b, double tol = kEps) {
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(a(i), b(i), tol) << i;
}

class FtSensorTest : public ::testing::Test {
 protected:
  std::unique_ptr<Model::RobotModelNew> model = varnos::test::MakeSixAxisModel();
  SensorConfig config = Config();
  FtSensor sensor{model.get(), config};
  // Flange aligned with the base at these joints.
  KDL::JntArray q_aligned = Jnt({0, 0, 0, 0, -kHalfPi, 0});
};

TEST_F(FtSensorTest, DefaultLoadOnAlignedFlange) {
  KDL::Wrench out;
  sensor.GetContactFtInFlange(Raw(config, KDL::Wrench::Zero()), q_aligned, out);
  // The numbers correspond to a load of 0.11 kg, 0.1 m out along x: 0.11 * 9.81 = 1.0791. Nothing
  // is measured, so subtracting the downward weight leaves an upward force, and its moment appears
  // about -y.
  ExpectWrench(out, KDL::Wrench(KDL::Vector(0, 0, 1.0791), KDL::Vector(0, -0.10791, 0)));
  sensor.m_loadMass = 0.0;
  using Fn = void (FtSensor::*)(const KDL::Wrench&, const KDL::JntArray&, KDL::Wrench&);
  // These six getters share one signature. With neither load nor measured wrench there is nothing
  // to rotate, so arbitrary joints must give zero in all of them.
  for (Fn f : {Fn(&FtSensor::GetContactFtInFlange), Fn(&FtSensor::GetContactFtInTcp),
                  Fn(&FtSensor::GetContactFtInInWorld), &FtSensor::GetContactFtInWobj,
                  &FtSensor::GetMeasureInWorld, &FtSensor::GetMeasureInWobj}) {
    (sensor.*f)(Raw(config, KDL::Wrench::Zero()), Jnt({0.3, 0.2, -0.4, 1, 0.5, -2}), out);
    ExpectWrench(out, KDL::Wrench::Zero());
  }
}

TEST_F(FtSensorTest, ScaleOnlyTypeIgnoresBiasAndLoad) {
  sensor.SetCalibType(2);
  KDL::Wrench out;
  const KDL::Wrench raw = Raw(config, KDL::Wrench::Zero());
  sensor.GetContactFtInFlange(raw, q_aligned, out);
  KDL::Wrench want;
  // Type 2 multiplies the raw value as it is: axis 0 gives 10 * 0.5 = 5, with neither bias nor
  // weight removed.
  for (int i = 0; i < 6; ++i) want(i) = config.m_bias[i] * config.m_resolution[i];
  ExpectWrench(out, want);
  // The measured wrench does not depend on the type: its bias is still subtracted.
  sensor.GetMeasureInFlange(raw, out);
  ExpectWrench(out, KDL::Wrench::Zero());
  testing::internal::CaptureStdout();
  sensor.SetCalibType(3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error calibrate type!!!!!!!!!!!!!!\n");
  EXPECT_EQ(sensor.m_calibType, 2);
}

TEST_F(FtSensorTest, FrameOffsetsNeverBecomeTorque) {
  SensorConfig c = config;
  // Only the rotation of this frame may show in the results. If the reference point were moved as
  // well, the 0.3 m offset along z alone would turn the 5 N into 1.5 Nm.
  c.m_sensorInFlange = KDL::Frame(KDL::Rotation::RotZ(0.5), KDL::Vector(0.2, 0.1, 0.3));
  sensor.SetSensorConfig(c);
  sensor.m_toolFrame = KDL::Frame(KDL::Rotation::RotX(0.3), KDL::Vector(0, 0, 0.25));
  KDL::Wrench out;
  const KDL::Wrench raw = Raw(c, KDL::Wrench(KDL::Vector(5, 0, 0), KDL::Vector::Zero()));
  sensor.GetMeasureInSensor(raw, out);
  ExpectWrench(out, KDL::Wrench(KDL::Vector(5, 0, 0), KDL::Vector::Zero()));
  sensor.GetMeasureInFlange(raw, out);
  EXPECT_NEAR((out.force - KDL::Rotation::RotZ(0.5) * KDL::Vector(5, 0, 0)).Norm(), 0, kEps);
  EXPECT_NEAR(out.torque.Norm(), 0, kEps);
  sensor.GetMeasureInTcp(raw, out);
  EXPECT_NEAR(out.torque.Norm(), 0, kEps);
  // Rotations change the direction of the force but not its size.
  EXPECT_NEAR(out.force.Norm(), 5, kEps);
}

// Contact wrench in the result axes against the rotation chain written out, at random joints.
TEST_F(FtSensorTest, ResultAxesFollowTheFrames) {
  // The fixed seed repeats the same joints and wrenches on each run, so a failure can be
  // reproduced.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.5, 1.5);
  KDL::ChainFkSolverPos_recursive fk(model->m_chain);
  sensor.m_worldToBase = KDL::Frame(KDL::Rotation::RPY(0.1, 0.2, 0.3), KDL::Vector(1, 2, 0));
  sensor.m_wobjFrame = KDL::Frame(KDL::Rotation::RPY(-0.4, 0.1, 1.2), KDL::Vector(0, 1, 0));
  sensor.m_toolFrame = KDL::Frame(KDL::Rotation::RotY(0.6), KDL::Vector(0, 0, 0.2));
  sensor.m_loadMass = 1.3;
  sensor.m_loadCog = KDL::Vector(0.01, -0.02, 0.05);
  for (int n = 0; n < 20; ++n) {
    KDL::JntArray q(6);
    for (int i = 0; i < 6; ++i) q(i) = u(rng);
    const KDL::Wrench c(KDL::Vector(u(rng), u(rng), u(rng)), KDL::Vector(u(rng), u(rng), u(rng)));
    KDL::Frame flange;
    // Segment -1 asks KDL for the end of the whole chain, the flange.
    fk.JntToCart(q, flange, -1);
    const KDL::Rotation r_wf = sensor.m_worldToBase.M * flange.M;
    // Gravity is given in world axes, so the base mounting has to be part of the rotation. The
    // frame positions set above do not enter the expected values.
    const KDL::Vector weight = 1.3 * (r_wf.Inverse() * KDL::Vector(0, 0, -9.81));
    // `m_loadCog * weight` is KDL's cross product, the moment of the weight about the flange
    // origin.
    const KDL::Wrench contact_flange(c.force - weight, c.torque - sensor.m_loadCog * weight);
    KDL::Wrench out;
    sensor.GetContactFtInInWorld(Raw(config, c), q, out);
    ExpectWrench(out, KDL::Wrench(r_wf * contact_flange.force, r_wf * contact_flange.torque), 1e-9);
    sensor.GetContactFtInWobj(Raw(config, c), q, out);
    // The inverse leads from world into work-object axes; the tool frame below is inverted for the
    // same reason, as it is given relative to the flange.
    const KDL::Rotation r_of = sensor.m_wobjFrame.M.Inverse() * r_wf;
    ExpectWrench(out, KDL::Wrench(r_of * contact_flange.force, r_of * contact_flange.torque), 1e-9);
    sensor.GetContactFtInTcp(Raw(config, c), q, out);
    const KDL::Rotation r_tf = sensor.m_toolFrame.M.Inverse();
    ExpectWrench(out, KDL::Wrench(r_tf * contact_flange.force, r_tf * contact_flange.torque), 1e-9);
  }
}

TEST_F(FtSensorTest, ConstantErrorCalibration) {
  const KDL::JntArray q = Jnt({0.2, 0.1, 0.3, 0.4, -1.0, 0.2});
  const KDL::Wrench raw = Raw(config, KDL::Wrench(KDL::Vector(1, 2, 3), KDL::Vector(0.1, 0.2, 0.3)));
  sensor.CalibSensorError(raw, q);  // off: nothing
  ExpectWrench(sensor.m_sensorError, KDL::Wrench::Zero());
  sensor.m_constBiasOn = true;
  // Stores the contact wrench of this reading as the constant error, so the same reading at the
  // same joints must then come out as zero.
  sensor.CalibSensorError(raw, q);
  KDL::Wrench out;
  sensor.GetContactFtInWobj(raw, q, out);
  ExpectWrench(out, KDL::Wrench::Zero());
  sensor.SetCalibType(2);  // no constant error subtracted
  sensor.GetContactFtInWobj(raw, q, out);
  // Scaled raw forces are 6, -8 and 18, about 20.6 N together, so a result near zero would mean
  // the error was still being subtracted.
  EXPECT_GT(out.force.Norm(), 1.0);
}

TEST_F(FtSensorTest, FilterStatusAndRepair) {
  SensorConfig bad = config;
  bad.m_cutoffFreq = 200;  // above fs/2
  FtSensor s(model.get(), bad);
  EXPECT_EQ(s.GetFilterStatus(), FILTER_LPF_FC);
  KDL::Wrench w(KDL::Vector(1, 2, 3), KDL::Vector(4, 5, 6));
  // Without a valid design the filter puts out zeros instead of passing the reading through.
  s.SensorDataFilter(w);
  ExpectWrench(w, KDL::Wrench::Zero());
  s.SetSensorConfig(config);  // does not redesign
  EXPECT_EQ(s.GetFilterStatus(), FILTER_LPF_FC);
  // Designs the filter again at the sensor's own 250 Hz, where 20 Hz is a valid cutoff.
  EXPECT_EQ(s.SetLPFilter(20), 0);
  w = KDL::Wrench(KDL::Vector(1, 2, 3), KDL::Vector(4, 5, 6));
  for (int i = 0; i < 60; ++i) {
    // The filter overwrites its argument, so each pass needs a fresh copy of the input; feeding
    // the result back would filter it repeatedly.
    KDL::Wrench x = KDL::Wrench(KDL::Vector(1, 2, 3), KDL::Vector(4, 5, 6));
    s.SensorDataFilter(x);
    w = x;
  }
  // 60 samples are 0.24 s. The output climbs towards 3 from zero, so only a lower bound is
  // checked.
  EXPECT_GT(w.force.z(), 2.5);
}

}  // namespace
