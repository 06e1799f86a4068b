// Axis conversions, joint coupling by robot type, configuration setters and the drive
// sequences of the axis group on the simulated bus.
#include "dev/axis_group.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "support/ethercat_rig.h"
#include "support/log_capture.h"
#include "support/temp_root.h"

namespace {

using varnos::test::DriveSlave;
using varnos::test::EniSlave;
using varnos::test::SimBus;

// Checks how the axis group turns joint angles into encoder counts and back, and how it switches
// drives on, off and out of a fault on a simulated bus. Build describes and starts the bus, then
// attaches one axis per drive, with stations counting up from 1001. The conversion tests step the
// bus themselves: SetJntPosCmd gives counts, Stand puts the motors there and GetJntPos reads them
// back. The drive sequences wait for status changes, so their bus is cycled in the background
// under the group's image lock. A negative ratio given to MakeAxis becomes a positive reduction
// with direction -1.
Axis MakeAxis(uint16_t station, double ratio, int32_t resolution = 131072, double rated_torque = 2.0) {
  Transmission t;
  t.reduction_ratio = std::fabs(ratio);
  t.direction = ratio < 0 ? -1.0 : 1.0;
  MotorInfo m;
  m.rated_torque = rated_torque;
  m.encoder_resolution = resolution;
  return Axis(ServoInstance(station), t, m, "axis", kArmJoint);
}

TEST(AxisTest, FactorsAndTruncationBeforeTheOffset) {
  Axis axis = MakeAxis(1001, 100.0);
  axis.SetEncoderOffset(1000);
  int32_t counts = 0;
  // One radian is 131072 * 100 / (2 * pi) = 2086075.67 counts. It is cut to 2086075 and the offset
  // of 1000 is added, giving 2087075; rounding would give one more. For -1 rad the cut is towards
  // zero as well: -2086075 + 1000 = -2085075.
  axis.SetPosJnt(1.0, counts);
  EXPECT_EQ(counts, 2087075);
  axis.SetPosJnt(-1.0, counts);
  EXPECT_EQ(counts, -2085075);
  EXPECT_DOUBLE_EQ(axis.TrqFactor(), 5.0);

  Axis reversed = MakeAxis(1001, -50.0);
  reversed.SetPosJnt(0.1, counts);
  EXPECT_LT(counts, 0);
  // Far beyond the encoder's range the count saturates instead of wrapping; no resolution
  // gives no motion instead of an infinite factor.
  axis.SetPosJnt(1e12, counts);
  // The largest 32-bit count. A wrapped value could turn a huge positive command into a negative
  // one.
  EXPECT_EQ(counts, 2147483647);
  Axis none = MakeAxis(1001, 100.0, 0);
  // counts still holds the saturated value, so the 0 below shows that it was really written.
  none.SetPosJnt(1.0, counts);
  EXPECT_EQ(counts, 0);
}

// n drives on the bus, every one a generic CiA 402 drive, the bus cycled in the background.
class AxisGroupBusTest : public varnos::test::TempRootTest {
 protected:
  void Build(int n, double ratio = 100.0) {
    std::vector<EniSlave> slaves;
    for (int i = 0; i < n; ++i) slaves.push_back(DriveSlave(static_cast<uint16_t>(1001 + i), 0x123));
    varnos::test::WriteEni("bus.xml", slaves);
    ASSERT_TRUE(m_bus.Start("bus.xml"));
    for (int i = 0; i < n; ++i) m_group.AddAxis(MakeAxis(static_cast<uint16_t>(1001 + i), ratio));
    uint32_t failed = 0;
    // Comes after the axes are added and the bus is running, since it connects each axis to the
    // drive at its station.
    ASSERT_EQ(m_group.InitCommunication(failed), 0);
    m_group.SetEncoderResolution(std::vector<int32_t>(n, 131072));
    m_group.SetMotorMaxValue(std::vector<int32_t>(n, 3000));
    m_group.SetAxisControlPeriod(0.002);
    // A few exchanges, so that the drives' inputs have come in before a test reads them.
    m_bus.Cycles(3);
  }
  // Places each motor at the counts given (as if the drives stood there) and reads them back.
  void Stand(const std::vector<int32_t>& counts) {
    // The index picks the station, so counts must be in the order the axes were added. With fewer
    // counts than drives, the remaining drives keep their position.
    for (std::size_t i = 0; i < counts.size(); ++i) ecatSimDriveSetPosition(static_cast<uint16_t>(1001 + i), counts[i]);
    m_bus.Cycles(2);
  }

  SimBus m_bus;
  AxisGroup m_group;
};

TEST_F(AxisGroupBusTest, WristCouplingOfSixAxisArms) {
  Build(6);
  m_group.m_coupling_factor = {0.5, 0.1, 0.2};
  for (int type : {1, 2}) {
    m_group.SetRobotType(type);
    std::vector<int32_t> counts(6, 0);
    // With all three wrist joints at 1 rad, the expected 0.5 and 0.8 fit 1 - 0.5 * 1 and 1 - 0.1 *
    // 1 - 0.2 * 0.5, the sixth axis using the fifth after its own coupling.
    ASSERT_EQ(m_group.SetJntPosCmd({0, 0, 0, 1, 1, 1}, counts), 0);
    const double per_rad = 131072 * 100.0 / (2 * M_PI);
    EXPECT_NEAR(counts[4] / per_rad, 0.5, 1e-5) << type;
    EXPECT_NEAR(counts[5] / per_rad, 0.8, 1e-5) << type;
    // With the motors at the coupled counts, reading back has to undo the coupling and give 1 rad
    // for each wrist joint.
    Stand(counts);
    std::vector<double> q(6, 0.0);
    ASSERT_EQ(m_group.GetJntPos(q), 0);
    for (int j = 3; j < 6; ++j) EXPECT_NEAR(q[j], 1.0, 1e-5) << "type " << type << " joint " << j;
  }
}

// Every robot type converts its set-point and reads it back as commanded, within the
// truncation of one count per joint; random joints, seeded.
TEST_F(AxisGroupBusTest, EveryRobotTypeReadsBackWhatItCommanded) {
  // Seven drives serve the largest layout, six axes and a track; smaller layouts use the first
  // stations only.
  Build(7, 50.0);
  m_group.m_coupling_factor = {0.3, -0.2, -0.025};
  struct Layout {
    int type;
    int axes;
    bool track;
  };
  const Layout layouts[] = {{1, 6, false},  {2, 6, false},  {9, 4, false}, {10, 4, false},
                            {11, 3, false}, {12, 4, false}, {1, 7, true}};
  const char* env = std::getenv("VARNOS_RANDOM_CASES");
  // Text that is not a number reads as 0 and is raised to 1, so at least one sample runs.
  const int samples = env != nullptr ? std::max(1, std::atoi(env)) : 100;
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> joint(-2.0, 2.0);
  for (const Layout& layout : layouts) {
    // A new group for each layout, so that robot type, pitch and track setting do not carry over
    // from the one before.
    AxisGroup group;
    for (int i = 0; i < layout.axes; ++i) group.AddAxis(MakeAxis(static_cast<uint16_t>(1001 + i), 50.0));
    uint32_t failed = 0;
    ASSERT_EQ(group.InitCommunication(failed), 0);
    group.m_coupling_factor = m_group.m_coupling_factor;
    group.m_track_enabled = layout.track ? 1 : 0;
    group.SetRobotType(layout.type);
    std::vector<double> pitch(layout.axes, 0.0);
    // Only the third joint of type 10 is driven through a ballscrew; a pitch of 0 leaves the other
    // joints without one.
    if (layout.type == 10) pitch[2] = 0.02;
    group.SetTransBallscrewHelicalPitch(pitch);
    const double count_rad = 2 * M_PI / (131072 * 50.0);
    for (int s = 0; s < samples; ++s) {
      std::vector<double> q(layout.axes);
      for (double& v : q) v = joint(rng);
      std::vector<int32_t> counts(layout.axes, 0);
      ASSERT_EQ(group.SetJntPosCmd(q, counts), 0);
      Stand(counts);
      std::vector<double> back(layout.axes, 0.0);
      ASSERT_EQ(group.GetJntPos(back), 0);
      for (int j = 0; j < layout.axes; ++j) {
        // One count per coupled joint, scaled by the ballscrew factor where there is one.
        const double tolerance = (layout.type == 10 && j == 2 ? 0.02 / (2 * M_PI) + 1 : 3) * count_rad;
        ASSERT_NEAR(back[j], q[j], tolerance)
            << "type " << layout.type << " axes " << layout.axes << " joint " << j << " sample " << s;
      }
    }
  }
}

TEST_F(AxisGroupBusTest, CalibrationAnglesOnlyWhereTheArmHasThoseJoints) {
  Build(4);
  m_group.m_coupling_factor = {0.5, 0.1, 0.2};
  m_group.SetRobotType(9);
  ASSERT_TRUE(m_group.SetJointCalibrateAngle({10, 20, 30, 40}));
  for (int j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(m_group.At(j).CalibrateAngle(), 10.0 * (j + 1));
  m_group.SetRobotType(12);
  ASSERT_TRUE(m_group.SetJointCalibrateAngle({10, 20, 30, 40}));
  // Type 12 couples the fourth joint to the third, so the stored angle is 40 - 0.2 * 30 = 34,
  // whereas type 9 above stores all four as given despite the same factors.
  EXPECT_DOUBLE_EQ(m_group.At(3).CalibrateAngle(), 40 - 0.2 * 30);
  varnos::test::LogCapture log;
  EXPECT_FALSE(m_group.SetJointCalibrateAngle({1, 2, 3}));
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "SetJointCalibrateAngle failed, Axis num is invalid "), 1);
  std::vector<int32_t> short_counts(3, 0);
  EXPECT_EQ(m_group.SetJntPosCmd({1, 2, 3}, short_counts), -1);
  // A negative period is refused, and the 0.002 s set by Build stays in force.
  m_group.SetAxisControlPeriod(-1);
  EXPECT_EQ(m_group.ControlPeriodUs(), 2000u);
  m_group.SetAxisControlPeriod(0.004);
  EXPECT_EQ(m_group.ControlPeriodUs(), 4000u);

  // Zero calibration: the joint reads its calibration angle where it stands.
  m_group.SetRobotType(9);
  // Set again because type 12 left the coupled 34 in the fourth axis.
  m_group.SetJointCalibrateAngle({10, 20, 30, 40});
  Stand({5000, 6000, 7000, 8000});
  // Axis 5 does not exist in a group of four.
  EXPECT_EQ(m_group.CalibrateZero(5, true), -1);
  m_group.CalibrateZero(true);
  std::vector<double> q(4, 0.0);
  m_group.GetJntPos(q);
  EXPECT_NEAR(q[1], 20 * M_PI / 180, 1e-5);
}

TEST_F(AxisGroupBusTest, MotorOnClearsAFaultedDriveAndWaitGivesUp) {
  Build(3);
  // MotorOn waits for the drives' answers, which arrive only while the bus is being cycled.
  m_bus.StartCycling(&m_group.ImageLock());
  // Station 1002 is the second drive, which the log names axis[2], counting from 1.
  ecatSimDriveFault(1002, 0x4321);
  m_bus.WaitCycles(2);
  {
    varnos::test::LogCapture log;
    EXPECT_EQ(m_group.MotorOn(), 0);
    EXPECT_GE(log.Count(google::GLOG_WARNING, "Motor on abnormal, axis[2] in FAULT status"), 1);
  }
  EXPECT_TRUE(m_group.IsMotorOn());
  EXPECT_TRUE(m_group.WaitForMotorOn());
  EXPECT_FALSE(m_group.IsServoSTOTrigged());
  EXPECT_EQ(m_group.MotorOff(), 0);
  m_bus.WaitCycles(2);
  EXPECT_FALSE(m_group.IsMotorOn());

  ecatSimDriveRefuseEnable(1003, true);
  // Measured across both calls below, so MotorOn and WaitForMotorOn together have to give up
  // within 4 seconds.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(m_group.MotorOn(), AxisGroup::kMotorOnTimeout);
  EXPECT_FALSE(m_group.WaitForMotorOn());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  m_bus.WaitCycles(2);
  EXPECT_TRUE(m_group.IsReadyMotorOn()) << "switched off again after the time-out";
}

// A first drive that stays in quick stop fails the stop, and the drives after it are off
// all the same.
TEST_F(AxisGroupBusTest, AStuckDriveLeavesNoOtherOn) {
  // The stop is a member pointer, so both ways of stopping go through the same steps.
  struct Case {
    const char* what;
    int (AxisGroup::*stop)();
  };
  const Case cases[] = {{"motors off", &AxisGroup::MotorOff}, {"quick stop", &AxisGroup::QuickStop}};
  Build(3);
  m_bus.StartCycling(&m_group.ImageLock());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Forcing 0 lets the drive report its own status again, which MotorOn needs to succeed.
    ecatSimDriveForceStatusWord(1001, 0);
    ASSERT_EQ(m_group.MotorOn(), 0);
    ASSERT_TRUE(m_group.WaitForMotorOn());
    // In a CiA 402 status word, bit 5 clear with bits 0 to 2 set means quick stop active.
    ecatSimDriveForceStatusWord(1001, 0x0217);  // quick stop active, whatever it is told
    m_bus.WaitCycles(2);
    EXPECT_EQ((m_group.*c.stop)(), kServoMotorOffTimeout);
    m_bus.WaitCycles(3);
    // Starts at 1 because the drive at index 0 is the stuck one.
    for (std::size_t i = 1; i < m_group.Size(); ++i) {
      EXPECT_FALSE(m_group.At(i).IsMotorOn()) << "drive " << i + 1 << " left on";
    }
    ecatSimDriveForceStatusWord(1001, 0);
    // Once the first drive is released the stop succeeds, so the next case begins with all drives
    // off.
    ASSERT_EQ(m_group.MotorOff(), 0);
    m_bus.WaitCycles(2);
  }
}

TEST_F(AxisGroupBusTest, ModeOfOperationIsSetAndReadBack) {
  Build(2);
  m_bus.StartCycling(&m_group.ImageLock());
  EXPECT_EQ(m_group.SetControlMode(8), 0);
  int mode = -1;
  EXPECT_EQ(m_group.GetControlMode(mode), 0);
  EXPECT_EQ(mode, 8);
  EXPECT_EQ(m_group.InitControlMode(), 0) << "no axis of a listed family: nothing to do";
  {
    // The background cycle works under this same lock, so an axis changed directly has to be
    // changed while holding it.
    std::lock_guard<RTT::os::MutexRecursive> hold(m_group.ImageLock());
    m_group.At(1).SetControlMode(9);
  }
  m_bus.WaitCycles(2);
  EXPECT_EQ(m_group.GetControlMode(mode), 0);
  // One axis is in mode 8 and the other in 9: the call still succeeds, but reports 0 because there
  // is no common mode.
  EXPECT_EQ(mode, 0) << "axes differ";
  // Bit 3, the fault bit, is set and held there, so no reset can clear it and ClearAlarm has to
  // time out.
  ecatSimDriveForceStatusWord(1001, 0x0218);
  m_bus.WaitCycles(2);
  EXPECT_EQ(m_group.ClearAlarm(), AxisGroup::kClearAlarmTimeout) << "a fault that stays";
}

}  // namespace
