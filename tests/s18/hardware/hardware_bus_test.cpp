// "HardwareComponent" on the simulated bus: start-up of the default network, the CiA 402
// switch-on, set-point timing, bus and drive faults with their device states and alarms,
// and recovery.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "ec_sim.h"
#include "safety/operator_stops.h"
#include "support/ethercat_rig.h"
#include "support/hardware_rig.h"
#include "support/log_capture.h"
#include "support/teach_db_fixture.h"

namespace {

using varnos::test::HardwareRig;
using varnos::test::LogCapture;
using varnos::test::RigOptions;

#ifdef VARNOS_SIX_AXIS
constexpr int kDefaultMechType = 1;
constexpr uint16_t kStoCode = 0xE328;  // Adtech drives of the six-axis default
#else
constexpr int kDefaultMechType = 12;
constexpr uint16_t kStoCode = 0x7091;  // Tronix drives of the four-axis default
#endif

RigOptions DefaultRobot() {
  RigOptions options;
  options.mech_type = kDefaultMechType;
  return options;
}

unsigned DevState(HardwareRig& rig) {
  unsigned state = 0;
  EXPECT_EQ(rig.hw->GetDevSysState(state), 0);
  return state;
}

// The default database behind the parameter managers the component reads.
class HardwareBusTest : public varnos::test::TeachDbTest {};

TEST_F(HardwareBusTest, DefaultBusComesUpDrivesSwitchOnAndSetPointsArriveTwoCyclesLater) {
  HardwareRig rig(DefaultRobot());
  ASSERT_EQ(rig.StartAndInit(), 0);
  EXPECT_EQ(emGetMasterState(0), eEcatState_OP);
  EXPECT_EQ(emGetNumConnectedSlaves(0), emGetNumConfiguredSlaves(0));
  EXPECT_TRUE(rig.hw->AllDevsOperational());
  EXPECT_TRUE(rig.hw->HardwareInitialised());
  EXPECT_EQ(rig.hw->Axes().Size(), static_cast<std::size_t>(rig.n));
  EXPECT_EQ(DevState(rig), 1002u) << "drives not enabled yet";

  ASSERT_EQ(rig.hw->MotorOn(), 0);
  EXPECT_TRUE(rig.hw->WaitForMotorOn());
  EXPECT_TRUE(rig.hw->IsMotorOn());
  EXPECT_EQ(DevState(rig), 1001u);

  rig.DrainRecords();
  rig.planner->active = true;
  rig.WaitCycles(80);
  rig.Pause();
  const std::vector<JntPosControlInfo> records = rig.DrainRecords();
  const double count_rad = 2 * M_PI / (131072 * 100.0);
  int checked = 0;
  for (std::size_t c = 2; c < records.size(); ++c) {
    if (records[c - 2].jnt_pos_cmd[0] == 0.0) continue;  // before the planner's first set-point
    for (int j = 0; j < rig.n; ++j) {
      ASSERT_NEAR(records[c].jnt_pos_measured[j], records[c - 2].jnt_pos_cmd[j], count_rad) << c << " " << j;
      ASSERT_GT(std::fabs(records[c].jnt_pos_measured[j] - records[c].jnt_pos_cmd[j]), 0.5e-4) << "not at once";
    }
    ++checked;
  }
  EXPECT_GE(checked, 40);
  RTT::Attribute<bool> received(rig.hw->getAttribute("rcv_pos_cmd_flag"));
  EXPECT_TRUE(received.get());
  RTT::Attribute<unsigned int> motors(rig.hw->getAttribute("motor_num"));
  EXPECT_EQ(motors.get(), static_cast<unsigned>(rig.n));
  RTT::Attribute<HardwareTimeRing> ring(rig.hw->getAttribute("hardware_update_time"));
  const HardwareTimeRing times = ring.get();
  ASSERT_FALSE(times.empty());
  EXPECT_LE(times.back().cycle_start, times.back().planner_start);
  EXPECT_LE(times.back().planner_done, times.back().cycle_end);
}

TEST_F(HardwareBusTest, DriveFaultAndSafeTorqueOffRaiseStatesAndAlarmsAndAResetRecovers) {
  HardwareRig rig(DefaultRobot());
  ASSERT_EQ(rig.StartAndInit(), 0);
  ASSERT_EQ(rig.hw->MotorOn(), 0);
  ASSERT_TRUE(rig.hw->WaitForMotorOn());

  ecatSimDriveFault(1002, 0x4E21);
  rig.WaitCycles(4);
  EXPECT_EQ(DevState(rig), 1005u);
  EXPECT_FALSE(rig.hw->IsDevSysNormal());
  std::map<std::string, std::string> alarms;
  EXPECT_EQ(rig.hw->GetAlarmListInfo(alarms), 1);
  EXPECT_EQ(alarms["13015"], "Slave 2 alarm(0x4e21) ") << "a code the servo error map does not hold";
  EXPECT_EQ(rig.hw->GetAlarmInfo(), "Slave 2 alarm(0x4e21) ");

  EXPECT_EQ(rig.hw->ClearAlarm(), 0);
  rig.WaitCycles(4);
  EXPECT_EQ(rig.hw->GetAlarmInfo(), "");
  ASSERT_EQ(rig.hw->MotorOn(), 0);
  EXPECT_TRUE(rig.hw->IsMotorOn());
  EXPECT_EQ(DevState(rig), 1001u);

  // Safe torque off: the drive is in fault, which does not count as a drive fault.
  ecatSimDriveSto(1001, true, kStoCode);
  rig.WaitCycles(4);
  EXPECT_EQ(DevState(rig), 1002u);
  EXPECT_TRUE(rig.hw->IsDevSysNormal());
  alarms.clear();
  EXPECT_EQ(rig.hw->GetAlarmListInfo(alarms), 0);
  EXPECT_EQ(rig.hw->ClearAlarm(), AxisGroup::kClearAlarmTimeout) << "no reset while STO is on";
  ecatSimDriveSto(1001, false, 0);
  EXPECT_EQ(rig.hw->ClearAlarm(), 0);
  ASSERT_EQ(rig.hw->MotorOn(), 0);
  EXPECT_TRUE(rig.hw->IsMotorOn());
  EXPECT_EQ(DevState(rig), 1001u);

  // A low encoder battery is a device fault too, cleared by the multi-turn reset.
  ecatSimDriveBatteryLow(1001, true, kDefaultMechType == 1 ? 0x732A : 0x7385);
  rig.WaitCycles(4);
  EXPECT_EQ(DevState(rig), 1005u);
  EXPECT_TRUE(rig.hw->ShouldResetEncoder());
  EXPECT_EQ(rig.hw->ResetEncoderCounter(), 0);
  rig.WaitCycles(4);
  EXPECT_NE(DevState(rig), 1005u);
}

// Drives commanded off read as off at once, while their status words still show them
// enabled for the cycles they take to follow: nothing reads the robot as powered after a
// motors-off. A motor-on whose request a stop overtook enables nothing.
TEST_F(HardwareBusTest, DrivesReadAsOffOnceCommandedOffAndAnOvertakenMotorOnEnablesNothing) {
  HardwareRig rig(DefaultRobot());
  ASSERT_EQ(rig.StartAndInit(), 0);
  ASSERT_EQ(rig.hw->MotorOn(), 0);
  ASSERT_TRUE(rig.hw->WaitForMotorOn());
  rig.Pause();
  ASSERT_EQ(rig.hw->MotorOff(), 0);
  uint16_t status = 0;
  ASSERT_EQ(rig.hw->Axes().At(0).Servo().GetServoStatus(status), 0);
  EXPECT_EQ(status, kServoOperationEnabled) << "no exchange since: the status word still shows it enabled";
  EXPECT_FALSE(rig.hw->IsMotorOn());
  rig.Resume();

  using safety::OperatorStops;
  int result = 0;
  EXPECT_FALSE(OperatorStops::Run(
      OperatorStops::Take(),
      [&] {
        OperatorStops::Count();  // a stop comes while the drives are to be enabled
        result = rig.hw->MotorOn();
        return result == 0;
      },
      [] {}));
  EXPECT_EQ(result, AxisGroup::kMotorOnOvertaken);
  rig.WaitCycles(10);
  EXPECT_FALSE(rig.hw->IsMotorOn());
  ASSERT_EQ(rig.hw->Axes().At(0).Servo().GetServoStatus(status), 0);
  EXPECT_NE(status, kServoOperationEnabled);
}

TEST_F(HardwareBusTest, LostFramesAndAMissingSlaveStopTheCycleUntilTheBusIsRestarted) {
  HardwareRig rig(DefaultRobot());
  ASSERT_EQ(rig.StartAndInit(), 0);
  ASSERT_EQ(rig.hw->MotorOn(), 0);
  ASSERT_TRUE(rig.hw->WaitForMotorOn());
  {
    // Stepped by hand: the counter rises by 10 per lost frame and falls by 1 per good one,
    // so it tells exactly how many cycles ran.
    LogCapture log;
    rig.Pause();
    ecatSimLoseFrames(3);
    rig.Step(6);
    ASSERT_TRUE(rig.hw->Link()->WaitCycleLogged(std::chrono::seconds(5)));
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "(frame loss)!"), 3);
    EXPECT_EQ(rig.hw->Link()->FrameLossCounter(), 27);
    rig.Resume();
  }

  ecatSimSetSlaveMissing(2001, true);
  rig.WaitCycles(3);
  EXPECT_FALSE(rig.hw->AllDevsOperational());
  const int steps = rig.planner->steps.load();
  rig.WaitCycles(10);
  EXPECT_EQ(rig.planner->steps.load(), steps) << "nothing is stepped while a device is not operational";
  EXPECT_EQ(DevState(rig), 1004u);
  {
    LogCapture log;
    EXPECT_FALSE(rig.hw->IsDevSysNormal());
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "Impossible logic to enter!!!"), 1);
  }
  EXPECT_EQ(rig.hw->RestartEthercatBus(), 0);
  EXPECT_EQ(emGetMasterState(0), eEcatState_SAFEOP);
  EXPECT_EQ(DevState(rig), 1003u);

  ecatSimSetSlaveMissing(2001, false);
  EXPECT_EQ(rig.hw->RestartEthercatBus(), 0);
  rig.WaitCycles(4);
  EXPECT_TRUE(rig.hw->AllDevsOperational());
  EXPECT_GT(rig.planner->steps.load(), steps);
  EXPECT_EQ(DevState(rig), 1002u) << "switched off by the abnormal state";
  ASSERT_EQ(rig.hw->MotorOn(), 0);
  EXPECT_TRUE(rig.hw->WaitForMotorOn());
  EXPECT_EQ(DevState(rig), 1001u);
}

TEST_F(HardwareBusTest, StartUpFailuresLeaveTheirAlarmCodes) {
  {
    HardwareRig rig(DefaultRobot());
    ecatSimRefuseState(eEcatState_OP, true);
    EXPECT_EQ(rig.StartAndInit(), kCommStateRefused);
    RTT::Attribute<std::string> code(rig.hw->getAttribute("error_code"));
    EXPECT_EQ(code.get(), "38010");
    EXPECT_FALSE(rig.hw->HardwareInitialised());
    unsigned state = 0;
    rig.hw->GetDevSysState(state);
    EXPECT_EQ(state, 1000u);
    EXPECT_TRUE(rig.hw->IsDevSysNormal()) << "not initialised counts as normal";
  }
  {
    HardwareRig rig(DefaultRobot());
    ASSERT_TRUE(rig.Start());
    ecatSimSetSlaveMissing(1002, true);
    rig.Resume();
    EXPECT_EQ(rig.hw->InitHardware(), kCommSlaveCountDiffers);
    RTT::Attribute<std::string> code(rig.hw->getAttribute("error_code"));
    RTT::Attribute<std::string> arg(rig.hw->getAttribute("error_arg_list"));
    EXPECT_EQ(code.get(), "38009");
    EXPECT_NE(arg.get().find("Connected Slaves["), std::string::npos);
  }
  {
    // The description lacks the third drive: communication with axis 3 fails.
    std::vector<varnos::test::EniSlave> slaves;
    for (uint16_t s : {1001, 1002, 1004, 1005, 1006}) slaves.push_back(varnos::test::DriveSlave(s, 0x123));
    varnos::test::WriteEni("short.xml", slaves);
    RigOptions options = DefaultRobot();
    options.eni = "short.xml";
    HardwareRig rig(options);
    EXPECT_EQ(rig.StartAndInit(), HardwareComponent::kServoCommFailed);
    RTT::Attribute<std::string> code(rig.hw->getAttribute("error_code"));
    RTT::Attribute<std::string> arg(rig.hw->getAttribute("error_arg_list"));
    EXPECT_EQ(code.get(), "38011");
    EXPECT_EQ(arg.get(), "3");
  }
}

}  // namespace
