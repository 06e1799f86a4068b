// "ZeroForceController" with the hardware component on the simulated EtherCAT bus: the
// drives go to cyclic synchronous torque, the torque law's commands (with the payload of a
// 2 kg tool) reach the drives through "jnt_trq_cmd", and the recovery brings them back to
// cyclic synchronous position.
#include <gtest/gtest.h>

#include "channel/zero_force/zero_force_controller.h"
#include "support/fake_alarm_peers.h"
#include "support/force_test_model.h"
#include "support/hardware_rig.h"
#include "support/teach_db_fixture.h"
#include "support/zero_force_peers.h"

namespace {

using varnos::test::HardwareRig;
using varnos::test::RigOptions;

class ZeroForceHardwareTest : public varnos::test::TeachDbTest {};

uint8_t DriveMode(HardwareRig& rig) {
  uint8_t mode = 0;
  EXPECT_EQ(rig.hw->GetOperationMode(mode), 0);
  return mode;
}

TEST_F(ZeroForceHardwareTest, HandGuidingRunsTheDrivesInTorqueModeWithTheToolsPayload) {
  std::unique_ptr<Model::RobotModelNew> model = varnos::test::MakeDynArmModel(77);
  varnos::test::ArmUnit* arm = varnos::test::RegisterArm(model.get());
  const Load load = varnos::test::ToolLoad(2.0, 100.0);
  varnos::test::UseTool(arm, 3, load);

  RigOptions options;
  options.mech_type = 1;
  options.zero_force_fake = false;
  HardwareRig rig(options);
  varnos::test::FakeAlarmWorld alarm_world;
  AlarmManager alarms(std::unique_ptr<AlarmPeers>(new varnos::test::FakeAlarmPeers(&alarm_world)));
  ZeroForceController zfc("ZeroForceController", rig.n, 0.002, varnos::test::LawDefaultParams(), &alarms);
  varnos::test::AddZeroForcePeers(zfc, rig.hw.get(), &rig.controller, arm);
  rig.hw->addPeer(&zfc);
  ASSERT_TRUE(zfc.configure());
  ASSERT_EQ(rig.StartAndInit(), 0);
  ASSERT_EQ(rig.hw->MotorOn(), 0);
  ASSERT_TRUE(rig.hw->WaitForMotorOn());
  EXPECT_EQ(DriveMode(rig), 8);

  ASSERT_TRUE(zfc.start());
  EXPECT_EQ(DriveMode(rig), 10);
  RTT::Attribute<MotorControlMode> mode(rig.hw->getAttribute("motor_control_mode"));
  EXPECT_EQ(mode.get(), MOTOR_CONTROL_TORQUE);
  rig.WaitCycles(20);
  rig.Pause();
  EXPECT_TRUE(rig.drag.hardware_receive_torque_cmd) << "torque commands arrived";

  // The drives stand (no dynamics in the simulation): the command is the law's at rest
  // with the tool's payload (2, 0, 0, 0.2, 0, ...), truncated to the drives' unit.
  std::vector<JntPosControlInfo> records;
  rig.Step(3);
  records = rig.DrainRecords();
  ASSERT_FALSE(records.empty());
  const std::vector<double>& q = records.back().jnt_pos_measured;
  Control::ModelBasedTrqControlLT law(model.get(), 0.002), bare(model.get(), 0.002);
  KDL::JntArray jq(6), jqd(6), want(6), unloaded(6);
  for (int i = 0; i < 6; ++i) jq(i) = q[i];
  Model::LoadInertia payload = ZeroForceController::PayloadOf(load), none;
  EXPECT_DOUBLE_EQ(payload.mz, 0.2);
  for (int k = 0; k < 50; ++k) {
    law.ComputeTrqCmd(jq, jqd, payload, want);  // the filter state settles at rest
    bare.ComputeTrqCmd(jq, jqd, none, unloaded);
  }
  int differs = 0;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(records.back().servo_trq_measured[i], static_cast<int32_t>(want(i))) << i;
    if (static_cast<int32_t>(want(i)) != static_cast<int32_t>(unloaded(i))) ++differs;
  }
  EXPECT_GT(differs, 0) << "the payload shows in the commands";

  rig.Resume();
  EXPECT_TRUE(zfc.RecoverPositionControlMode());
  EXPECT_EQ(DriveMode(rig), 8);
  EXPECT_EQ(mode.get(), MOTOR_CONTROL_POSITION);
  rig.WaitCycles(5);
  EXPECT_EQ(zfc.getTaskState(), RTT::base::TaskCore::Stopped);
  EXPECT_TRUE(varnos::test::TakeAlarms(alarms).empty());
  rig.Pause();
  rig.hw->stop();
}

}  // namespace
