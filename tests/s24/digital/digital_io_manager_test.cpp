// The digital I/O manager against fake peers: images, ranges, edges and the inner
// safety inputs of a controller without a safety PLC.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include <rtt/extras/SlaveActivity.hpp>

#include "IO/digital_io_manager/digital_io_manager.h"
#include "channel/robot/robot_state_source.h"
#include "s24/digital/digital_io_fixture.h"
#include "safety/hand_off.h"
#include "support/fake_alarm_peers.h"
#include "support/fake_safety_peers.h"
#include "support/held_call.h"
#include "support/held_log.h"
#include "support/log_capture.h"
#include "support/process.h"
#include "support/wait.h"

namespace {

namespace fake = varnos::test::safety;
using varnos::test::DigitalIoTest;

TEST_F(DigitalIoTest, ImagesFollowTheBoardSettings) {
  struct Case {
    int boards, per_board, signals;
  };
  for (const Case& c : {Case{1, 16, 64}, Case{1, 8, 64}, Case{3, 16, 96}, Case{3, 8, 80}}) {
    m_config->di_board_num = m_config->do_board_num = c.boards;
    m_config->di_num_per_board = m_config->do_num_per_board = c.per_board;
    DigitalManager& manager = Make();
    EXPECT_EQ(manager.InputCount(), c.signals) << c.boards << " x " << c.per_board;
    EXPECT_EQ(manager.OutputCount(), c.signals);
  }
}

TEST_F(DigitalIoTest, RangesPackFromBitZeroAndRefuseWhatLiesOutside) {
  Start();
  Cycle({1, 4, 5, 40, 42, 95});
  struct Read {
    int first, last, value;
  };
  for (const Read& r : {Read{40, 42, 5}, Read{95, 95, 1}, Read{40, 71, 5}, Read{5, 4, -1}, Read{-1, 3, -1},
                        Read{90, 96, -1}, Read{40, 72, -1}}) {
    EXPECT_EQ(m_manager->GetDigitInputState(r.first, r.last), r.value) << r.first << ".." << r.last;
  }
  ASSERT_TRUE(m_manager->SetDigitOutputState(0x7, 0, 2));
  EXPECT_TRUE(m_manager->SetDigitOutputState(5, 0, 2));
  EXPECT_FALSE(m_manager->SetDigitOutputState(0xFF, 90, 96));
  EXPECT_FALSE(m_manager->SetDigitOutputState(0xFF, -1, 3));
  EXPECT_EQ(m_manager->GetDigitOutputState(0, 7), 5) << "bits 0 and 2 set, 1 cleared, nothing else";
  EXPECT_EQ(m_manager->GetDigitOutputState(88, 95), 0);
  Cycle({1, 4, 5});
  const std::vector<bool> out = Outputs();
  ASSERT_EQ(out.size(), 96u);
  EXPECT_TRUE(out[0]);
  EXPECT_FALSE(out[1]);
  EXPECT_TRUE(out[2]);
}

TEST_F(DigitalIoTest, EachEdgeIsReportedOnce) {
  Start();
  Cycle(kSafe);
  Cycle({1, 4, 5, 20});
  EXPECT_TRUE(m_manager->StealingInputTrigger(20));
  EXPECT_FALSE(m_manager->StealingInputTrigger(20));
  Cycle({1, 4, 5, 20}, 3);
  EXPECT_FALSE(m_manager->StealingInputTrigger(20)) << "still 1: no new edge";

  // 0 -> 1 -> 0 without a query (a pulse between two looks of a reader that holds back):
  // the rise is kept, and so is the fall.
  Cycle({1, 4, 5, 30});
  Cycle(kSafe, 3);
  EXPECT_TRUE(m_manager->StealingInputTrigger(30));
  EXPECT_FALSE(m_manager->StealingInputTrigger(30));
  EXPECT_TRUE(m_manager->isDigitInputChanged(30)) << "the fall";
  EXPECT_FALSE(m_manager->isDigitInputChanged(30));
  Cycle({1, 4, 5, 31});
  Cycle(kSafe);
  EXPECT_TRUE(m_manager->isDigitInputChanged(31)) << "the rise";
  EXPECT_TRUE(m_manager->isDigitInputChanged(31)) << "the fall";
  EXPECT_FALSE(m_manager->isDigitInputChanged(31));
  EXPECT_FALSE(m_manager->isDigitInputChanged(96));
  EXPECT_FALSE(m_manager->StealingInputTrigger(-1));
}

// A cycle that runs late takes every sample the bus cycle wrote meanwhile: a pulse, or the
// low between two pulses, that began and ended between two of its cycles keeps its edges.
TEST_F(DigitalIoTest, ACycleThatRunsLateKeepsTheEdgesOfEverySampleSinceTheLast) {
  Start();
  struct Case {
    const char* name;
    bool before;                 // the input at the last cycle
    std::vector<bool> samples;  // written by the bus before the late cycle
    bool rise, fall;             // latched
  };
  const Case cases[] = {
      {"a pulse", false, {true, true, false}, true, true},
      {"the low between two pulses", true, {false, true}, true, true},
      {"two pulses", false, {true, false, false, true, false}, true, true},
      {"held high", true, {true, true}, false, false},
  };
  constexpr int kInput = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cycle(c.before ? std::vector<int>{1, 4, 5, kInput} : kSafe);
    while (m_manager->isDigitInputChanged(kInput)) {
    }
    m_manager->StealingInputTrigger(kInput);
    for (bool high : c.samples) {
      std::vector<bool> bits(m_manager->InputCount(), false);
      for (int i : kSafe) bits[i] = true;
      bits[kInput] = high;
      m_peers.hardware.digital_in.write(bits);
    }
    ASSERT_TRUE(m_manager->update());
    EXPECT_EQ(m_manager->GetDigitInputState(kInput, kInput), c.samples.back() ? 1 : 0) << "the newest sample";
    // Latches: one rise and one fall at most, whatever the number of pulses; the trigger
    // takes the rise, a change then the fall.
    EXPECT_EQ(m_manager->StealingInputTrigger(kInput), c.rise);
    int changes = 0;
    while (changes < 10 && m_manager->isDigitInputChanged(kInput)) ++changes;
    EXPECT_EQ(changes, c.fall ? 1 : 0);
  }
}

TEST_F(DigitalIoTest, InnerEmergencyStopWaitsForTheUnitToStop) {
  m_peers.tasks.control_mode = 1;  // automatic: the enabling device plays no part
  Start();
  Cycle(kSafe);
  m_peers.robot.robot_state = 2;
  m_peers.hardware.motor_on = true;
  m_peers.motion_task.busy = true;
  Cycle({4, 5}, 3);
  EXPECT_EQ(m_peers.tasks.stops, 3) << "every cycle while the unit is busy";
  EXPECT_EQ(m_peers.hardware.motor_offs, 0);
  EXPECT_EQ(State(), 2);
  m_peers.motion_task.busy = false;
  Cycle({4, 5});
  EXPECT_EQ(m_peers.hardware.motor_offs, 1);
  EXPECT_EQ(State(), 4);
  EXPECT_EQ(varnos::test::TakeAlarms(*m_alarms), std::vector<std::string>{"13013:4:"});
  Cycle({4, 5}, 3);
  EXPECT_TRUE(varnos::test::TakeAlarms(*m_alarms).empty());

  Cycle({1, 4});
  EXPECT_EQ(State(), 3) << "released with a stop circuit open";
  Cycle(kSafe);
  EXPECT_EQ(State(), 1);
}

// Each motors-off the cycle does itself (an emergency stop, a stop circuit, a mode change
// with the motors on, the enabling device let go) commands the drives off and waits for none
// of them; with the log held the cycle returns, writes no line itself, and its lines and
// alarms come afterwards from another thread.
TEST_F(DigitalIoTest, TheCyclesMotorsOffWaitsForNoDriveAndNoLog) {
  const std::vector<int> kEnabled = {1, 2, 3, 4, 5};
  struct Case {
    const char* what;
    int mode;                  // control mode
    std::vector<int> before;   // inputs of the cycles before, the motors on
    int mode_then;             // control mode of the cycle
    std::vector<int> opening;  // inputs of the cycle
    int state;                 // robot state after it
    const char* line;
    std::vector<std::string> alarms;
  };
  const Case cases[] = {
      {"emergency stop", 1, kSafe, 1, {4, 5}, 4, nullptr, {"13013:4:"}},
      {"stop circuit", 1, kSafe, 1, {1, 5}, 3, "Stop circuit open: programs stopped, motor off",
       {"10091:4:stop circuit open"}},
      {"mode change", 1, kSafe, 0, kSafe, 1, "Control mode changed (1 -> 0): motor off", {}},
      {"enabling device let go", 0, kEnabled, 0, kSafe, 1, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_peers.tasks.control_mode = c.mode;
    Start();
    m_peers.robot.robot_state = 2;
    m_peers.hardware.motor_on = true;
    Cycle(c.before, 2);
    varnos::test::TakeAlarms(*m_alarms);
    m_peers.tasks.control_mode = c.mode_then;
    const int offs = m_peers.hardware.motor_offs, commanded = m_peers.hardware.commanded_offs;
    varnos::test::HeldLog log;
    const varnos::test::StepBesideHeldLog cycle(log, [&] { Step(c.opening); });
    EXPECT_TRUE(cycle.Returned()) << "the cycle waited for the log";
    ASSERT_TRUE(m_manager->WaitCycleReported(std::chrono::seconds(10)));
    ASSERT_TRUE(::safety::HandOff::Instance().WaitCarried(std::chrono::seconds(10)));
    EXPECT_EQ(1, m_peers.hardware.motor_offs - offs);
    EXPECT_EQ(1, m_peers.hardware.commanded_offs - commanded) << "the cycle waited for the drives";
    EXPECT_EQ(c.state, State());
    if (c.line != nullptr) {
      EXPECT_TRUE(log.WaitFor(c.line, std::chrono::seconds(5))) << c.line;
    }
    for (const varnos::test::HeldLog::Line& l : log.Lines()) {
      EXPECT_NE(cycle.Id(), l.thread) << "logged in the cycle: " << l.text;
    }
    EXPECT_EQ(c.alarms, varnos::test::TakeAlarms(*m_alarms));
  }
}

// A robot unit in its fault state, which holds against every write as the arm's does.
class FaultStateRobot : public RTT::TaskContext {
 public:
  FaultStateRobot() : RTT::TaskContext("Robot"), state("robot_state", new RobotStateSource(ROBOT_ERROR)) {
    addAttribute(state);
  }
  RTT::Attribute<int> state;
};

// In the fault state each opening of a circuit stops the programs and the motors once (an
// emergency stop raises "13013" once, a stop circuit "10091"), writes no state and keeps acting on each opening
// after the circuit closed. The unit stays busy there: nothing steps its planner.
TEST_F(DigitalIoTest, InTheFaultStateEachOpeningActsOnceAndTheStateHolds) {
  FaultStateRobot robot;
  m_peers.controller.removePeer("Robot");
  m_peers.controller.addPeer(&robot);
  m_peers.tasks.control_mode = 1;
  m_peers.motion_task.busy = true;
  varnos::test::LogCapture log;
  Start();
  struct Case {
    const char* what;
    std::vector<int> closed;
    bool estop;
  };
  const Case cases[] = {{"emergency stop", {4, 5}, true},
                        {"stop circuit 4", {1, 5}, false},
                        {"stop circuit 5", {1, 4}, false},
                        {"emergency stop and a stop circuit", {5}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cycle(kSafe);
    const std::vector<std::string> alarm = c.estop ? std::vector<std::string>{"13013:4:"}
                                                   : std::vector<std::string>{"10091:4:stop circuit open"};
    for (int opening = 1; opening <= 2; ++opening) {
      SCOPED_TRACE(opening);
      const int stops = m_peers.tasks.stops, offs = m_peers.hardware.motor_offs;
      Cycle(c.closed, 5);
      EXPECT_EQ(m_peers.tasks.stops - stops, 1);
      EXPECT_EQ(m_peers.hardware.motor_offs - offs, 1);
      EXPECT_EQ(varnos::test::TakeAlarms(*m_alarms), alarm);
      EXPECT_EQ(robot.state.get(), ROBOT_ERROR);
      Cycle(kSafe, 2);
      EXPECT_EQ(m_peers.tasks.stops - stops, 1) << "closed again: nothing more";
      EXPECT_EQ(m_peers.hardware.motor_offs - offs, 1);
    }
  }
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "refused"), 0) << "a state written in the fault state";
  EXPECT_FALSE(m_manager->EmergencyStopResetRespone()) << "nothing to reset in the fault state";
  EXPECT_EQ(robot.state.get(), ROBOT_ERROR);
  EXPECT_EQ(m_manager->GetDigitInputState(1, 1), 1);
}

// The programs' stop waits until program execution has stopped, and the motors-on of the
// enabling device until the drives are on: both are handed on, and the cycle goes on reading
// the inputs meanwhile (the emergency stop opening while the motors come on is taken at once,
// and ends that motors-on).
TEST_F(DigitalIoTest, WhatWaitsForOtherComponentsIsHandedOnAndTheCycleGoesOn) {
  varnos::test::HeldCall held;
  m_peers.tasks.on_stop = held.Hook();
  m_peers.hardware.on_motor_on = held.Hook();
  Start();
  Cycle(kSafe);
  Cycle({1, 2, 3, 4, 5}, 1, false);  // the enabling device: the motors come on
  ASSERT_TRUE(varnos::test::WaitFor([&] { return m_peers.hardware.motor_ons == 1; }, std::chrono::seconds(10)));
  Cycle({2, 3, 4, 5}, 3, false);  // the emergency stop opens meanwhile
  EXPECT_EQ(held.Ended(), 0) << "the cycle waited";
  held.Release();
  ASSERT_TRUE(safety::HandOff::Instance().WaitCarried(std::chrono::seconds(10)));
  Cycle({2, 3, 4, 5});
  EXPECT_EQ(State(), 4);
  EXPECT_FALSE(m_peers.hardware.motor_on) << "the motors-on the emergency stop overtook is undone";
  EXPECT_GE(m_peers.tasks.stops, 1);
  m_peers.tasks.on_stop = nullptr;
  m_peers.hardware.on_motor_on = nullptr;
}

TEST_F(DigitalIoTest, WithASafetyPlcTheInnerInputsDoNothing) {
  m_config->safe_plc_enable = 1;
  Start();
  m_peers.robot.robot_state = 2;
  m_peers.hardware.motor_on = true;
  Cycle({}, 3);
  m_peers.tasks.control_mode = 1;
  Cycle({}, 2);
  EXPECT_EQ(State(), 2);
  EXPECT_EQ(m_peers.tasks.stops + m_peers.hardware.motor_offs + m_peers.hardware.motor_ons, 0);
  EXPECT_TRUE(m_manager->EmergencyStopResetRespone());
  EXPECT_EQ(State(), 2);
  EXPECT_EQ(m_manager->GetDigitInputState(1, 1), 0);
}

TEST_F(DigitalIoTest, EnablingDeviceSwitchesTheMotorsInManualMode) {
  Start();
  Cycle(kSafe);
  Cycle({1, 2, 4, 5}, 2);
  EXPECT_EQ(m_peers.hardware.motor_ons, 0) << "both channels are needed";
  // A channel that closed and opened again counts no more: both must be closed together.
  Cycle({1, 3, 4, 5});
  Cycle({1, 4, 5});
  Cycle({1, 2, 4, 5});
  EXPECT_EQ(m_peers.hardware.motor_ons, 0) << "channel 3 opened again";
  Cycle({1, 2, 3, 4, 5});
  EXPECT_EQ(m_peers.hardware.motor_ons, 1);
  EXPECT_EQ(State(), 2);
  m_peers.motion_task.busy = true;
  Cycle({1, 2, 4, 5}, 3);
  EXPECT_EQ(m_peers.tasks.stops, 1) << "one program stop while the unit runs out";
  EXPECT_EQ(State(), 2);
  m_peers.motion_task.busy = false;
  Cycle({1, 2, 4, 5});
  EXPECT_EQ(State(), 1);
  EXPECT_FALSE(m_peers.hardware.motor_on);

  // Drives that stay off: state 1, but 2 in simulation.
  Cycle(kSafe);
  m_peers.hardware.power_fails = true;
  Cycle({1, 2, 3, 4, 5});
  EXPECT_EQ(State(), 1);
  Cycle(kSafe);
  m_peers.controller.simu_mode = true;
  Cycle({1, 2, 3, 4, 5});
  EXPECT_EQ(State(), 2);
}

TEST_F(DigitalIoTest, ModeChangeWhileMotorOnSwitchesTheMotorsOff) {
  for (int mech : {6, 10}) {
    SCOPED_TRACE(mech);
    m_peers.controller.mechType = mech;
    m_peers.zero_force.recovers = 0;
    m_peers.tasks.control_mode = 0;
    Start();
    m_peers.robot.robot_state = 2;
    m_peers.hardware.motor_on = true;
    Cycle({1, 2, 3, 4, 5});
    m_peers.tasks.control_mode = 1;
    Cycle({1, 2, 3, 4, 5});
    EXPECT_EQ(State(), 1);
    EXPECT_FALSE(m_peers.hardware.motor_on);
    if (mech == 6) {
      EXPECT_TRUE(varnos::test::WaitFor([&] { return m_peers.zero_force.recovers == 1; }, std::chrono::seconds(10)));
    } else {
      EXPECT_EQ(m_peers.zero_force.recovers, 0) << "no zero-force controller";
    }
  }
}

// A cycle that comes late (its thread starved of the CPU) finds a mode change that came
// before the motors were switched on in the new mode: they stay on, and what they run goes
// on. A change while they are on still switches them off.
TEST_F(DigitalIoTest, AModeChangeSeenOnlyAfterTheMotorsCameOnLeavesThemOn) {
  m_peers.tasks.control_mode = 0;
  Start();
  Cycle(kSafe);
  varnos::test::LogCapture log;
  m_peers.tasks.control_mode = 1;  // the change, then the motors on, both before the next cycle
  m_peers.robot.robot_state = 2;
  m_peers.hardware.motor_on = true;
  Cycle(kSafe, 3);
  EXPECT_EQ(State(), 2);
  EXPECT_TRUE(m_peers.hardware.motor_on);
  EXPECT_EQ(m_peers.hardware.motor_offs, 0);
  EXPECT_EQ(log.Count(google::GLOG_INFO, "Control mode changed (0 -> 1) before the motors came on: they stay on"), 1);
  m_peers.tasks.control_mode = 0;
  Cycle(kSafe);
  EXPECT_EQ(State(), 1);
  EXPECT_EQ(m_peers.hardware.motor_offs, 1);
  EXPECT_EQ(log.Count(google::GLOG_INFO, "Control mode changed (1 -> 0): motor off"), 1);
}

// A stop circuit that opens while the robot runs stops the programs and, once the unit is
// idle, the motors, and says so once.
TEST_F(DigitalIoTest, AStopCircuitThatOpensIsToldOnce) {
  m_peers.tasks.control_mode = 1;
  Start();
  Cycle(kSafe);
  m_peers.robot.robot_state = 2;
  m_peers.hardware.motor_on = true;
  m_peers.motion_task.busy = true;
  Cycle({1, 4}, 2);
  EXPECT_TRUE(varnos::test::TakeAlarms(*m_alarms).empty()) << "told when the motors go";
  m_peers.motion_task.busy = false;
  Cycle({1, 4}, 3);
  EXPECT_EQ(State(), 3);
  EXPECT_FALSE(m_peers.hardware.motor_on);
  EXPECT_EQ(varnos::test::TakeAlarms(*m_alarms), std::vector<std::string>{"10091:4:stop circuit open"});
  Cycle(kSafe);
  EXPECT_EQ(State(), 1);
}

// The first cycle may come late, after the pendant switched the motors on in automatic
// mode: it knows no mode before and changes nothing; a later change of the mode still
// switches the motors off.
TEST_F(DigitalIoTest, TheFirstCycleTakesTheModeAsItFindsIt) {
  m_peers.tasks.control_mode = 1;
  Start();
  m_peers.robot.robot_state = 2;
  m_peers.hardware.motor_on = true;
  Cycle(kSafe, 2);
  EXPECT_EQ(State(), 2) << "the motors the pendant switched on went off";
  EXPECT_TRUE(m_peers.hardware.motor_on);
  m_peers.tasks.control_mode = 0;
  Cycle(kSafe);
  EXPECT_EQ(State(), 1);
  EXPECT_FALSE(m_peers.hardware.motor_on);
}

TEST_F(DigitalIoTest, EmergencyStopResetTakesTheCircuitAsClosedUntilTheNextSample) {
  Start();
  m_peers.robot.robot_state = 4;
  Cycle({4}, 1);
  Cycle({4});
  EXPECT_TRUE(m_manager->EmergencyStopResetRespone());
  EXPECT_EQ(State(), 3) << "a stop circuit still open";
  EXPECT_EQ(m_manager->GetDigitInputState(1, 1), 1);
  Cycle({4, 5});
  EXPECT_EQ(m_manager->GetDigitInputState(1, 1), 0);
  m_peers.robot.robot_state = 4;
  EXPECT_TRUE(m_manager->EmergencyStopResetRespone());
  EXPECT_EQ(State(), 1);
}

TEST_F(DigitalIoTest, ConfigurationStopsAtTheFirstMissingPeer) {
  struct Case {
    const char* missing;
    int mech_type;
    const char* text;
  };
  const Case cases[] = {
      {"HardwareComponent", 12, "m_DO_port.connected is wrong"},
      {"MotionTask", 12, "m_prog_stop_caller is not ready"},
      {"ZeroForceController", 6, "m_recover_position_control_mode is not ready"},
      {"ZeroForceController", 11, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    varnos::test::LogCapture log;
    m_peers.controller.mechType = c.mech_type;
    DigitalManager manager("DigitalIOManager", m_config, 0.004, m_alarms.get());
    for (RTT::TaskContext* peer : std::vector<RTT::TaskContext*>{&m_peers.hardware, &m_peers.controller,
                                                                 &m_peers.motion_task, &m_peers.zero_force}) {
      if (peer->getName() != c.missing) manager.addPeer(peer);
    }
    EXPECT_EQ(manager.configure(), c.text == nullptr);
    if (c.text != nullptr) {
      EXPECT_EQ(log.Count(google::GLOG_ERROR, c.text), 1);
    }
  }
}

}  // namespace
