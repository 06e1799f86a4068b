// The CiA 402 drive object on the simulated bus: speed guard, status decoding,
// maker-specific error codes, encoder resets and the blocking state-machine steps.
#include "dev/ethercat/acontis/servo_instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "support/ethercat_rig.h"
#include "support/log_capture.h"
#include "support/temp_root.h"
#include "support/wait.h"

namespace {

using varnos::test::DriveSlave;
using varnos::test::EniSlave;
using varnos::test::SimBus;

constexpr uint32_t kAdtech = 0x1EE, kTronix = 0x2E1, kPanasonic = 0x66F, kTsino = 0x748, kHcfa = 0x116C7,
                   kGeneric = 0x123;

// Six drives of the six families at 1001..1006, the bus in OP.
class ServoTest : public varnos::test::TempRootTest {
 protected:
  void SetUp() override {
    std::vector<EniSlave> slaves;
    const uint32_t vendors[] = {kAdtech, kTronix, kPanasonic, kTsino, kHcfa, kGeneric};
    for (int i = 0; i < 6; ++i) slaves.push_back(DriveSlave(static_cast<uint16_t>(1001 + i), vendors[i]));
    varnos::test::WriteEni("bus.xml", slaves);
    ASSERT_TRUE(m_bus.Start("bus.xml"));
    for (int i = 0; i < 6; ++i) {
      m_drives.emplace_back(static_cast<uint16_t>(1001 + i));
      ASSERT_EQ(m_drives.back().Init(), 0);
      m_drives.back().SetEncoderResolution(131072);
      m_drives.back().SetMotorMaxValue(3000);
    }
    m_bus.Cycles(3);
  }
  // Steps MotorOn with bus cycles between until the drive is on.
  void Enable(ServoInstance& drive) {
    drive.CheckPos();  // as the cycle does while the drive is off
    for (int i = 0; i < 10 && drive.MotorOn() != 0; ++i) m_bus.Cycles(2);
    ASSERT_EQ(drive.MotorOn(), 0);
  }
  ServoInstance& Drive(uint32_t vendor) {
    for (ServoInstance& d : m_drives)
      if (d.VendorId() == vendor) return d;
    return m_drives[0];
  }

  SimBus m_bus;
  std::vector<ServoInstance> m_drives;
};

TEST_F(ServoTest, SpeedGuardRefusesATargetTooFarForOnePeriod) {
  ServoInstance& drive = Drive(kAdtech);
  Enable(drive);
  // 131072 counts, 2 ms, 3000 rpm: limit 3000 / 60 + 20 = 70 revolutions per second.
  EXPECT_EQ(drive.SetPos(18612), 0);
  EXPECT_EQ(drive.LastTarget(), 18612);
  m_bus.Cycles(2);
  EXPECT_EQ(drive.SetPos(18612 + 18613), kServoTargetTooFast);
  EXPECT_EQ(drive.LastTarget(), 18612) << "nothing written";
  EXPECT_FALSE(drive.IsMotorOn()) << "reported once";
  EXPECT_TRUE(drive.IsMotorOn());
  EXPECT_EQ(drive.SetPos(18612 + 18613), kServoTargetTooFast);
  EXPECT_FALSE(drive.IsServoCtrlCmdOk());
  EXPECT_TRUE(drive.IsServoCtrlCmdOk());

  // Periods under a millisecond keep a divisor: 500 us gives 4653 counts per period at most.
  drive.SetupDataSwapPeriod(500);
  EXPECT_EQ(drive.SetPos(18612 + 4653), 0);
  EXPECT_EQ(drive.SetPos(18612 + 4653 + 4654), kServoTargetTooFast);
  // A drive without a resolution cannot be checked: every move is refused.
  drive.SetEncoderResolution(0);
  EXPECT_EQ(drive.SetPos(18612 + 4653 + 1), kServoTargetTooFast);
}

TEST_F(ServoTest, SpeedGuardMeasuresFromTheStandingMotorWhileDisabled) {
  ServoInstance& drive = Drive(kTronix);
  ecatSimDriveSetPosition(1002, 500000);
  m_bus.Cycles(2);
  EXPECT_EQ(drive.CheckPos(), 0);
  EXPECT_EQ(drive.LastTarget(), 500000);
  EXPECT_EQ(drive.SetPos(500000 + 18612), 0) << "the reference is where the motor stands, not the last target";
}

TEST_F(ServoTest, StatusWordsDecodeToStates) {
  struct Case {
    uint32_t vendor;
    uint16_t word;
    uint16_t state;
    int result;
  };
  const Case cases[] = {{kGeneric, 0x0637, kServoOperationEnabled, 0},
                        {kGeneric, 0x0250, kServoSwitchOnDisabled, 0},
                        {kGeneric, 0x0231, kServoReadyToSwitchOn, 0},
                        {kGeneric, 0x0233, kServoSwitchedOn, 0},
                        {kGeneric, 0x0217, kServoQuickStopActive, 0},
                        {kGeneric, 0x021F, kServoFaultReaction, 0},
                        {kGeneric, 0x0218, kServoFault, 0},
                        {kGeneric, 0x0220, kServoNotReady, 0},
                        {kTsino, 0x0025, kServoFault, 0},
                        {kTsino, 0x0026, kServoFault, 0},
                        {kGeneric, 0x0025, kServoUnknown, kServoUnknownStatus}};
  varnos::test::LogCapture log;
  for (const Case& c : cases) {
    ServoInstance& drive = Drive(c.vendor);
    ecatSimDriveForceStatusWord(drive.StationAddress(), c.word);
    m_bus.Cycles(2);
    uint16_t state = 0;
    EXPECT_EQ(drive.GetServoStatus(state), c.result) << std::hex << c.word;
    EXPECT_EQ(state, c.state) << std::hex << c.word;
  }
  EXPECT_LE(log.Count(google::GLOG_ERROR, "GetServoStatus failed"), 1) << "logged at most once per 10000";
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "GetServoStatus failed, 0x6040 source data: 25"),
            log.Count(google::GLOG_ERROR, "GetServoStatus failed"));
}

TEST_F(ServoTest, ErrorCodesMeanStoBatteryAndEncoderResetByFamily) {
  struct Case {
    uint32_t vendor;
    uint16_t code;
    bool battery_hook;  // reported through the battery hook (warning bit set)
    bool sto, battery, reset;
  };
  const Case cases[] = {
      {kAdtech, 0xE328, false, true, false, false},  {kAdtech, 0x732A, true, false, true, true},
      {kTronix, 0x3181, false, true, false, false},  {kTronix, 0x7385, true, false, true, true},
      {kTronix, 0x7385, false, false, false, true},  {kPanasonic, 0xFF57, false, true, false, true},
      {kPanasonic, 0xFF28, true, false, true, true}, {kTsino, 0xFF1D, false, true, false, true},
      {kTsino, 0xFF2A, true, false, true, true},     {kHcfa, 0x000C, false, false, false, true},
      {kHcfa, 0x0000, false, false, false, false},   {kGeneric, 0x0000, false, false, false, false},
      {kAdtech, 0x0000, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.vendor << " " << c.code);
    ServoInstance& drive = Drive(c.vendor);
    if (c.battery_hook) {
      ecatSimDriveBatteryLow(drive.StationAddress(), true, c.code);
    } else if (c.code != 0) {
      ecatSimDriveFault(drive.StationAddress(), c.code);
    }
    m_bus.Cycles(2);
    EXPECT_EQ(drive.IsSTOTrigged(), c.sto);
    EXPECT_EQ(drive.IsBatteryLowVoltage(), c.battery);
    EXPECT_EQ(drive.ShouldResetEncoder(), c.reset);
    ecatSimDriveBatteryLow(drive.StationAddress(), false, 0);
    ecatSimDriveForceStatusWord(drive.StationAddress(), 0);
    drive.SendCommand(0x80);  // fault reset edge, with the cycles it needs
    m_bus.Cycles(2);
    drive.SendCommand(0x00);
    m_bus.Cycles(2);
  }
}

TEST_F(ServoTest, EncoderResetsByFamily) {
  m_bus.StartCycling();
  // Adtech: three objects, each tried; one accepted is enough.
  ecatSimSdoRefuse(1001, 0x20CB, 0, true);
  ecatSimSdoRefuse(1001, 0x2186, 0, true);
  {
    varnos::test::LogCapture log;
    EXPECT_EQ(Drive(kAdtech).ResetEncoderCounter(1), 0);
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "Reset duomochuan or nikang motor encode count failed!"), 1);
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "Reset tronix motor encode count failed!"), 1);
  }
  EXPECT_EQ(ecatSimDriveEncoderResets(1001), 1u);
  ecatSimSdoRefuse(1001, 0x215A, 0, true);
  EXPECT_EQ(Drive(kAdtech).ResetEncoderCounter(1), kServoEncoderResetFailed);

  EXPECT_EQ(Drive(kPanasonic).ResetEncoderCounter(1), 0);
  EXPECT_EQ(ecatSimDriveEncoderResets(1003), 1u) << "function 0x0031 started by bit 9 of 0x4D00:01";
  EXPECT_EQ(Drive(kHcfa).ResetEncoderCounter(1), 0);
  EXPECT_EQ(ecatSimDriveEncoderResets(1005), 1u);
  // The bit 12 pulse lasts one period of wall time, and the bus thread of the test is no
  // real-time thread: a period long enough that a cycle falls into it on a loaded machine.
  Drive(kTsino).SetupDataSwapPeriod(200000);
  EXPECT_EQ(Drive(kTsino).ResetEncoderCounter(1), 0);
  m_bus.WaitCycles(1);  // the cycle that carried it has ended
  EXPECT_EQ(ecatSimDriveEncoderResets(1004), 1u) << "control word bit 12 pulse";
  ecatSimSdoRefuse(1005, 0x2114, 7, true);
  EXPECT_EQ(Drive(kHcfa).ResetEncoderCounter(1), kServoEncoderResetFailed);
}

TEST_F(ServoTest, BlockingStepsEndInBoundedTime) {
  m_bus.StartCycling();
  ServoInstance& drive = Drive(kGeneric);
  ASSERT_TRUE(varnos::test::WaitFor([&] { return drive.MotorOn() == 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(drive.QuickStop(), 0);
  m_bus.WaitCycles(2);
  uint16_t state = 0;
  drive.GetServoStatus(state);
  EXPECT_EQ(state, kServoQuickStopActive);

  // A drive that stays in quick stop: the wait ends.
  ecatSimDriveStickInQuickStop(1006, true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(drive.QuickStop(), kServoMotorOffTimeout);
  EXPECT_EQ(drive.MotorOff(), kServoMotorOffTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ecatSimDriveStickInQuickStop(1006, false);
  EXPECT_EQ(drive.MotorOff(), 0);

  ecatSimDriveFault(1006, 0x5555);
  m_bus.WaitCycles(2);
  EXPECT_EQ(drive.MotorOff(), kServoInFault);
  EXPECT_EQ(drive.QuickStop(), kServoInFault);
  EXPECT_EQ(drive.CheckPos(), 1013);
  drive.SetupDataSwapPeriod(200000);  // a pulse of one period that a cycle surely falls into
  EXPECT_EQ(drive.ClearAlarm(), 1) << "fault reset pulse sent";
  m_bus.WaitCycles(2);
  EXPECT_EQ(drive.ClearAlarm(), 0);
}

// A motors-on right after a motors-off, before the bus brought the shutdown to the drive
// and its answer back: the image still shows the drive enabled, which is no motors-on. The
// drive goes off and comes on again, and once the motors-on says it is on it stays on.
TEST_F(ServoTest, AMotorsOnBeforeTheDriveAnsweredTheMotorsOffWaitsForItToGoOffAndOn) {
  ServoInstance& drive = Drive(kGeneric);
  Enable(drive);
  ASSERT_TRUE(drive.IsMotorOn());
  EXPECT_EQ(drive.MotorOff(), 0);
  EXPECT_NE(drive.MotorOn(), 0) << "the shutdown is not through yet";
  EXPECT_FALSE(drive.IsMotorOn());
  int steps = 0;
  while (drive.MotorOn() != 0 && ++steps < 20) m_bus.Cycles(1);
  ASSERT_EQ(drive.MotorOn(), 0);
  EXPECT_GT(steps, 1) << "the drive went through its states again";
  m_bus.Cycles(4);
  uint16_t state = 0;
  EXPECT_EQ(drive.GetServoStatus(state), 0);
  EXPECT_EQ(state, kServoOperationEnabled);
  EXPECT_TRUE(drive.IsMotorOn());
}

TEST_F(ServoTest, ProfileObjectsAndTargetsOfOtherFamilies) {
  ServoInstance& drive = Drive(kGeneric);
  EXPECT_EQ(drive.SetPDOOffset(0x6062, 4), 0);
  EXPECT_EQ(drive.SetPDOOffset(0x6065, 4), kServoBadArgument);
  EXPECT_TRUE(drive.IsTargetFinished(0)) << "no in-position rule for an unlisted maker";
  ServoInstance absent(1999);
  EXPECT_EQ(absent.Init(), kServoNoSlaveRecord);
  int32_t position = 0;
  EXPECT_EQ(absent.GetPos(position), kServoNoImage);
  // A Panasonic drive without main voltage refuses to switch on and to move.
  ecatSimDriveMainVoltage(1003, false);
  m_bus.Cycles(2);
  EXPECT_EQ(Drive(kPanasonic).MotorOn(), 2);
  EXPECT_EQ(Drive(kPanasonic).SetPos(10), 2);
}

}  // namespace
