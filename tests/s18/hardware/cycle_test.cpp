// The hardware cycle stepped by hand: its early exits, the missing set-point account,
// feed-forward torques, triggers, torque mode and the own-thread calibration.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <rtt/OperationCaller.hpp>
#include <thread>
#include <vector>

#include "ec_sim.h"
#include "support/hardware_rig.h"
#include "support/held_log.h"
#include "support/log_capture.h"
#include "support/teach_db_fixture.h"

namespace {

using varnos::test::HardwareRig;
using varnos::test::RigOptions;

RigOptions SixAxis() {
  RigOptions options;
  options.mech_type = 1;
  return options;
}

bool Idle(HardwareRig& rig) { return RTT::Attribute<bool>(rig.hw->getAttribute("is_hardware_idle")).get(); }

class HardwareCycleTest : public varnos::test::TeachDbTest {};

// The fault state (a drive that left the bus, say) steps and applies nothing any more, but
// the digital inputs of the boards still on the bus are read: the control box's emergency-
// stop and stop circuits are acted on there too.
TEST_F(HardwareCycleTest, NothingButTheExchangeBeforeInitialisationAndOnlyTheDigitalInputsInTheFaultState) {
  HardwareRig rig;
  RTT::InputPort<std::vector<bool>> inputs;
  rig.hw->getPort("DI_port")->connectTo(&inputs);
  ASSERT_TRUE(rig.Start());
  rig.Step(5);
  EXPECT_EQ(rig.planner->steps.load(), 0);
  EXPECT_TRUE(rig.DrainRecords().empty()) << "nothing published before the hardware is initialised";
  EXPECT_TRUE(Idle(rig)) << "idle from the start";

  rig.Resume();
  ASSERT_EQ(rig.hw->InitHardware(), 0);
  rig.Pause();
  rig.Step(1);
  EXPECT_GT(rig.planner->steps.load(), 0);
  rig.robot.robot_state = 5;
  ASSERT_TRUE(ecatSimSetSlaveMissing(1001, true));
  const int steps = rig.planner->steps.load();
  rig.DrainRecords();
  std::vector<bool> in;
  while (inputs.read(in, false) == RTT::NewData) {
  }
  for (const uint16_t word : {0x0012, 0x0010}) {
    SCOPED_TRACE("board inputs " + std::to_string(word));
    ASSERT_TRUE(ecatSimWriteInput(2001, 1, 0, 16, word));
    rig.Step(3);
    EXPECT_TRUE(rig.hw->isRunning());
    ASSERT_EQ(inputs.read(in, false), RTT::NewData) << "the digital inputs are read in the fault state";
    ASSERT_GT(in.size(), 4u);
    EXPECT_EQ(in[1], (word & 0x2) != 0);
    EXPECT_TRUE(in[4]);
  }
  EXPECT_EQ(rig.planner->steps.load(), steps) << "nothing is stepped";
  EXPECT_TRUE(rig.DrainRecords().empty()) << "nothing is published";
  ASSERT_TRUE(ecatSimSetSlaveMissing(1001, false));
}

TEST_F(HardwareCycleTest, MissingSetPointsAndFeedForwardTorques) {
  HardwareRig rig(SixAxis());
  ASSERT_EQ(rig.StartAndInit(), 0);
  ASSERT_EQ(rig.hw->MotorOn(), 0);
  rig.Pause();
  rig.DrainRecords();
  rig.planner->active = true;
  rig.planner->torque = -1.9;
  rig.Step(1);
  EXPECT_FALSE(Idle(rig));
  rig.planner->active = false;
  rig.Step(100);
  EXPECT_FALSE(Idle(rig)) << "100 misses";
  rig.Step(1);
  EXPECT_TRUE(Idle(rig)) << "the 101st";
  rig.Step(300);
  EXPECT_EQ(rig.hw->ConsecutiveMisses(), 200);
  std::vector<JntPosControlInfo> records = rig.DrainRecords();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records.front().servo_trq_feedforward[0], -1) << "truncated toward zero";
  EXPECT_TRUE(records.back().set_point_missed);

  rig.planner->active = true;
  rig.planner->torque = 40000.0;  // beyond the drives' 16-bit torque offset
  rig.Step(1);
  EXPECT_FALSE(Idle(rig));
  EXPECT_EQ(rig.hw->ConsecutiveMisses(), 0);
  records = rig.DrainRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].servo_trq_feedforward[0], 32767) << "saturated, not wrapped";
  EXPECT_TRUE(records[0].set_point_missed) << "never set back";
  rig.planner->torque = -40000.0;
  rig.Step(1);
  EXPECT_EQ(rig.DrainRecords()[0].servo_trq_feedforward[5], -32768);
}

TEST_F(HardwareCycleTest, TriggersFireOncePerNewSetPoint) {
  HardwareRig rig(SixAxis());
  ASSERT_EQ(rig.StartAndInit(), 0);
  rig.Pause();
  int fired = 0;
  boost::shared_ptr<Planning::Trigger> trigger(new Planning::Trigger());
  trigger->action = [&fired] { return ++fired > 0; };
  rig.planner->triggers = {trigger, nullptr, boost::shared_ptr<Planning::Trigger>(new Planning::Trigger())};
  rig.planner->active = true;
  rig.Step(1);
  rig.planner->active = false;
  rig.Step(5);
  EXPECT_EQ(fired, 1);
}

TEST_F(HardwareCycleTest, TorqueModeSetsTheReceiptFlagAndClearsFeedForward) {
  HardwareRig rig(SixAxis());
  ASSERT_EQ(rig.StartAndInit(), 0);
  rig.Pause();
  rig.DrainRecords();
  RTT::OutputPort<std::vector<double>> torques;
  torques.connectTo(rig.hw->getPort("jnt_trq_cmd"));
  RTT::Attribute<MotorControlMode> mode(rig.hw->getAttribute("motor_control_mode"));
  mode.set(MOTOR_CONTROL_TORQUE);
  rig.Step(1);
  EXPECT_FALSE(rig.drag.hardware_receive_torque_cmd);
  torques.write(std::vector<double>(6, 123.9));
  rig.Step(3);
  EXPECT_TRUE(rig.drag.hardware_receive_torque_cmd);
  EXPECT_EQ(rig.DrainRecords().size(), 4u) << "the record is written in every mode";
  uint32_t target = 0;
  ASSERT_TRUE(ecatSimReadOutput(1001, 1, 80, 16, &target));
  EXPECT_EQ(target, 123u) << "motor torque, truncated";
  ASSERT_TRUE(ecatSimReadOutput(1001, 1, 128, 16, &target));
  EXPECT_EQ(target, 0u) << "no feed-forward in torque mode";
}

// Moved by hand in torque mode, a drive switched back to position control stays where it
// was moved to.
TEST_F(HardwareCycleTest, TorqueModeHoldsTheActualPositionAsTheTarget) {
  HardwareRig rig(SixAxis());
  ASSERT_EQ(rig.StartAndInit(), 0);
  ASSERT_EQ(rig.hw->MotorOn(), 0);
  ASSERT_TRUE(rig.hw->WaitForMotorOn());
  rig.Pause();
  rig.planner->active = true;
  rig.Step(5);
  rig.planner->active = false;
  rig.Step(3);
  uint32_t planned = 0;
  ASSERT_TRUE(ecatSimReadOutput(1001, 1, 16, 32, &planned));
  ASSERT_NE(planned, 0u);

  auto drive_mode = [&rig](uint8_t mode) {
    std::lock_guard<RTT::os::MutexRecursive> hold(rig.hw->Axes().ImageLock());
    for (std::size_t i = 0; i < rig.hw->Axes().Size(); ++i) rig.hw->Axes().At(i).SetControlMode(mode);
  };
  RTT::Attribute<MotorControlMode> mode(rig.hw->getAttribute("motor_control_mode"));
  RTT::OutputPort<std::vector<double>> torques;
  torques.connectTo(rig.hw->getPort("jnt_trq_cmd"));
  drive_mode(10);
  mode.set(MOTOR_CONTROL_TORQUE);
  torques.write(std::vector<double>(6, 0.0));
  rig.Step(3);
  const int32_t moved = static_cast<int32_t>(planned) + 9000;  // pushed by hand, within one period's limit
  ecatSimDriveSetPosition(1001, moved);
  rig.Step(3);
  uint32_t target = 0;
  ASSERT_TRUE(ecatSimReadOutput(1001, 1, 16, 32, &target));
  EXPECT_EQ(static_cast<int32_t>(target), moved) << "the actual position as the target";

  drive_mode(8);
  mode.set(MOTOR_CONTROL_POSITION);
  rig.Step(4);  // no set-point from the planner
  int counts[6] = {};
  ASSERT_EQ(rig.hw->GetMotorPos(counts), 0);
  EXPECT_EQ(counts[0], moved) << "not back to the target from before the torque mode";
  EXPECT_TRUE(rig.hw->IsMotorOn());
}

TEST_F(HardwareCycleTest, CalibrateZeroRunsOnTheCycleAndTestSetPosTakesSixJoints) {
  HardwareRig rig(SixAxis());
  ASSERT_EQ(rig.StartAndInit(), 0);
  ecatSimDriveSetPosition(1003, 777777);
  rig.WaitCycles(4);
  RTT::OperationCaller<void(bool)> calibrate;
  calibrate = rig.hw->getOperation("CalibrateZero");
  ASSERT_TRUE(calibrate.ready());
  calibrate(false);  // queued to the cycle, which runs it before its next update
  std::vector<int32_t> offsets(6, 0);
  rig.hw->Axes().GetEncoderOffsets(offsets);
  EXPECT_EQ(offsets[2], 777777);
  rig.Pause();
  rig.hw->testSetPos(0.5);
  int counts[6] = {};
  EXPECT_EQ(rig.hw->GetMotorPos(counts), 0);
  EXPECT_EQ(counts[2], 777777);
  EXPECT_EQ(rig.hw->GetMotorPos(nullptr), HardwareComponent::kBadArgument);
}

// A set-point that the drives refuse (too far for one period) is told by the cycle that
// refuses it, and found again by the drives' checks that the safety step calls in its own
// cycle; a status word that is not understood is told by the cycle that reads it. None of
// them writes to the process log, so a log that is held (as a stalled disk would hold it)
// holds none of them, and the lines come afterwards, from another thread.
TEST_F(HardwareCycleTest, TheDrivesLinesOfACycleAndItsChecksWaitForNoLog) {
  HardwareRig rig(SixAxis());
  ASSERT_EQ(rig.StartAndInit(), 0);
  ASSERT_EQ(rig.hw->MotorOn(), 0);
  ASSERT_TRUE(rig.hw->WaitForMotorOn());
  rig.Pause();
  rig.planner->script = [](int, int) { return 1.0; };  // a radian within one period
  rig.planner->active = true;
  bool answer = true;
  struct Case {
    const char* name;
    std::function<void()> before;  // outside the held log
    std::function<void(varnos::test::HeldLog&)> step;
    bool check;  // a check that finds the refusal (answers false)
    const char* line;
  };
  const auto nothing = [] {};
  const auto refuse = [&] { rig.Step(1); };
  const char* const not_understood = "] GetServoStatus failed, 0x6040 source data: 25";
  const Case cases[] = {
      {"the refusing cycle", nothing, [&](varnos::test::HeldLog&) { rig.Step(1); }, false,
       "], cur_speed too large, cur_speed: "},
      {"the servo check", refuse, [&](varnos::test::HeldLog&) { answer = rig.hw->IsServoCtrlCmdOk(); }, true,
       "], receive command is not ok"},
      {"the motors-on check", refuse, [&](varnos::test::HeldLog&) { answer = rig.hw->IsMotorOn(); }, true,
       "], is_command_illegle:0"},
      // Told at the first and every 10000th of the process: cycles until it comes (no
      // refused set-point is told meanwhile).
      {"a status word not understood",
       [&] {
         rig.planner->active = false;
         ecatSimDriveForceStatusWord(1001, 0x0025);
       },
       [&](varnos::test::HeldLog& log) {
         for (int c = 0; c < 10000 && !log.WaitFor(not_understood, std::chrono::milliseconds(0)); ++c) rig.Step(1);
       },
       false, not_understood},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    answer = true;
    varnos::test::HeldLog log;
    const varnos::test::StepBesideHeldLog held(log, [&] { c.step(log); });
    EXPECT_TRUE(held.Returned()) << "the step waited for the log";
    ASSERT_TRUE(log.WaitFor(c.line, std::chrono::seconds(5)));
    for (const varnos::test::HeldLog::Line& l : log.Lines()) {
      EXPECT_NE(held.Id(), l.thread) << "logged in the step: " << l.text;
    }
    if (c.check && held.Returned()) {
      EXPECT_FALSE(answer) << "the refusal was found";
    }
  }
  ecatSimDriveForceStatusWord(1001, 0);
}

// The operations that log what they read from the drives and devices log it after they
// have let go of the image lock: a log slow to take the line (held here as a stalled disk
// would hold it) holds no cycle.
TEST_F(HardwareCycleTest, AnOperationLoggedSlowlyHoldsNoCycle) {
  RigOptions options;
#ifdef VARNOS_SIX_AXIS
  options.mech_type = 1;
  const uint16_t low_battery = 0x732A;  // Adtech drives of the six-axis default
#else
  options.mech_type = 12;
  const uint16_t low_battery = 0x7385;  // Tronix drives of the four-axis default
#endif
  HardwareRig rig(options);
  ASSERT_EQ(rig.StartAndInit(), 0);
  rig.Pause();
  ecatSimDriveBatteryLow(1001, true, low_battery);
  rig.Step(4);
  std::map<std::string, std::string> alarms;
  struct Operation {
    const char* name;
    std::function<void(HardwareComponent&)> call;
    const char* line;
  };
  const Operation operations[] = {
      {"ShowAlarmInfo", [](HardwareComponent& hw) { hw.ShowAlarmInfo(); }, "Alarm code["},
      {"GetSafetyPlcVersion", [](HardwareComponent& hw) { hw.GetSafetyPlcVersion(); },
       "get safety plc version failed"},
      {"GetAlarmListInfo", [&](HardwareComponent& hw) { hw.GetAlarmListInfo(alarms); },
       "Encode battery is low voltage"},
  };
  for (const Operation& o : operations) {
    SCOPED_TRACE(o.name);
    varnos::test::HeldLog log(o.line);
    auto caller = std::async(std::launch::async, [&] { o.call(*rig.hw); });
    ASSERT_TRUE(log.WaitFor(o.line, std::chrono::seconds(5)));
    const int steps = rig.planner->steps.load();
    auto cycle = std::async(std::launch::async, [&] { rig.Step(2); });
    EXPECT_EQ(std::future_status::ready, cycle.wait_for(std::chrono::seconds(2)))
        << "the cycle waited for a caller held in the log";
    log.Release();
    caller.get();
    cycle.get();
    EXPECT_EQ(rig.planner->steps.load(), steps + 2) << "both cycles stepped the planner";
  }
}

}  // namespace
