// Configuration of the hardware component: axes by robot type and track, tolerances,
// buffer sizes, and the peers it cannot do without.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/hardware_rig.h"
#include "support/log_capture.h"
#include "support/teach_db_fixture.h"

namespace {

using varnos::test::HardwareRig;
using varnos::test::LogCapture;
using varnos::test::RigOptions;

class HardwareConfigureTest : public varnos::test::TeachDbTest {
 protected:
  // Configures the four components around the hardware component, which each test configures
  // itself afterwards. The chain stops at the first one that fails, so a false result leaves the
  // later ones unconfigured.
  static bool ConfigureSlaves(HardwareRig& rig) {
    return rig.planner->configure() && rig.load_identify->configure() && rig.dynamic_identify->configure() &&
           rig.zero_force->configure();
  }
};

TEST_F(HardwareConfigureTest, FourAxisRobotWithoutTrack) {
  RigOptions options;
  options.mech_type = 9;
  HardwareRig rig(options);
  ASSERT_TRUE(ConfigureSlaves(rig));
  ASSERT_TRUE(rig.hw->configure());
  ASSERT_EQ(rig.hw->Axes().Size(), 4u);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(rig.hw->Axes().At(j).Servo().StationAddress(), 1001 + j);
    EXPECT_EQ(rig.hw->Axes().At(j).Name(), "robot_axis_" + std::to_string(j));
  }
  // The buffer holds 48 entries whatever the robot. This arm fills indices 0 to 3, and index 4,
  // the first one past its axes, stays zero.
  EXPECT_EQ(rig.hw->InPositionTolerance().size(), 48u);
  EXPECT_EQ(rig.hw->InPositionTolerance()[0], 2048) << "131072 / 64";
  EXPECT_EQ(rig.hw->InPositionTolerance()[4], 0);
  EXPECT_EQ(rig.hw->BusConfig().cycle_us, 2000u);
  EXPECT_EQ(rig.hw->BusConfig().eni_file, "dev_eni.xml");
}

TEST_F(HardwareConfigureTest, SixAxisRobotWithTrack) {
  RigOptions options;
  options.mech_type = 1;
  options.track = true;
  options.ratio = -50.0;
  HardwareRig rig(options);
  ASSERT_TRUE(ConfigureSlaves(rig));
  ASSERT_TRUE(rig.hw->configure());
  ASSERT_EQ(rig.hw->Axes().Size(), 7u);
  // Axis order and bus order differ here: the track is the last axis, index 6, but has the first
  // station, so joint j moves up by one to 1002 + j, ending at 1007.
  EXPECT_EQ(rig.hw->Axes().At(6).Servo().StationAddress(), 1001) << "the track drive comes first on the bus";
  for (int j = 0; j < 6; ++j) EXPECT_EQ(rig.hw->Axes().At(j).Servo().StationAddress(), 1002 + j);
  EXPECT_EQ(rig.hw->Axes().At(6).Type(), kTrackAxis);
  const std::vector<double>& threshold = rig.hw->GetJointPosThreshold();
  ASSERT_EQ(threshold.size(), 7u);
  // 2048 of 131072 counts is 1/64 of a motor turn. Over the ratio of 50 that gives 0.0003125 for
  // the track, and 2 * pi times as much, about 0.00196 rad, for a joint. The ratio was set to -50,
  // so the thresholds use its magnitude and only the position factor keeps the sign.
  EXPECT_DOUBLE_EQ(threshold[6], 1.0 / 50.0 / 131072 * 2048) << "linear";
  EXPECT_DOUBLE_EQ(threshold[0], 2 * M_PI / 50.0 / 131072 * 2048);
  EXPECT_LT(rig.hw->Axes().At(0).PosFactor(), 0) << "a negative ratio turns the axis";
  RTT::base::PortInterface* di = rig.hw->getPort("DI_port");
  ASSERT_NE(di, nullptr);
}

TEST_F(HardwareConfigureTest, MissingBindingsFailTheConfiguration) {
  {
    HardwareRig rig;
    rig.controller.provides()->removeAttribute("conveyor_enable");
    LogCapture log;
    EXPECT_FALSE(rig.hw->configure());
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "m_conveyor_enable is not ready"), 1);
    EXPECT_EQ(rig.hw->Link(), nullptr) << "no master link is created";
  }
  {
    HardwareRig rig;
    rig.hw->SetRobotModelConfig(nullptr);
    EXPECT_FALSE(rig.hw->configure());
  }
  {
    HardwareRig rig;
    rig.hw->removePeer("MotionPlanner");
    // The rig still owns the planner, so the other components configure without trouble, and the
    // failure below comes from the hardware component's lost peer. The log capture starts only
    // after this step, so it counts only lines from the last configuration.
    ASSERT_TRUE(ConfigureSlaves(rig));
    LogCapture log;
    EXPECT_FALSE(rig.hw->configure());
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "Get MotionPlanner activity failed"), 1);
  }
  {
    RigOptions options;
    options.mech_type = 12;
    options.track = true;  // a track needs the six-axis arm
    HardwareRig rig(options);
    EXPECT_FALSE(rig.hw->configure());
  }
}

}  // namespace
