// The safety PLC manager on scripted safety input words, against fake peers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <rtt/Attribute.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/extras/SlaveActivity.hpp>
#include <rtt/os/threads.hpp>

#include "compiler/symbol_table.h"
#include "database/logic/param_set.h"
#include "safety/hand_off.h"
#include "safety/operator_stops.h"
#include "s24/safety/safety_plc_fixture.h"
#include "safety/safety_plc_manager.h"
#include "support/fake_alarm_peers.h"
#include "support/held_log.h"
#include "support/fake_safety_peers.h"
#include "support/hardware_rig.h"
#include "support/held_call.h"
#include "support/held_caller_load.h"
#include "support/log_capture.h"
#include "support/process.h"

namespace {

using varnos::test::SentNotification;
namespace fake = varnos::test::safety;
using varnos::test::SafetyPlcTest;
using varnos::test::safety_plc::Bit;
using varnos::test::safety_plc::kAuto;
using varnos::test::safety_plc::kClosed;
using varnos::test::safety_plc::kFixedOutputs;

TEST_F(SafetyPlcTest, EnablingSwitchHoldLimitFollowsThePeriod) {
  struct Case {
    double period;
    int cycles;
  };
  for (const Case& c : {Case{0.004, 276}, Case{0.002, 551}, Case{0.001, 1101}}) {
    SafetyPLCManager manager("SafetyPLCManager", true, c.period, m_alarms.get());
    EXPECT_EQ(manager.EnableHoldCycles(), c.cycles) << c.period;
  }
}

TEST_F(SafetyPlcTest, EmergencyStopCountsAfterMoreThanTwentyOpenCycles) {
  Start();
  const uint32_t open = kClosed & ~Bit(2);
  Cycle(kClosed);
  Cycle(open, 20);
  EXPECT_EQ(State(), 1) << "20 open cycles are a bounce";
  EXPECT_TRUE(Alarms().empty());
  Cycle(kClosed);
  Cycle(open, 20);
  EXPECT_EQ(State(), 1) << "the count starts again after a closed cycle";
  Cycle(open);
  EXPECT_EQ(State(), 4);
  Cycle(open, 40);
  EXPECT_EQ(Alarms(), std::vector<std::string>{"13013:4:"}) << "raised once, not again while in state 4";
  EXPECT_TRUE(Sent(124).empty());
  Cycle(kClosed);
  EXPECT_EQ(State(), 1);
  EXPECT_EQ(Sent(124), std::vector<std::string>{"13013"});
}

TEST_F(SafetyPlcTest, ResetPulseLastsFiftyOneCyclesWhileTheRobotStaysInEStop) {
  Start();
  RTT::Attribute<bool> reset = Attribute<bool>("estop_reset_request");
  const uint32_t open = kClosed & ~Bit(2);
  Cycle(open, 21);
  ASSERT_EQ(State(), 4);
  reset.set(true);
  std::vector<int> pulse;
  for (int i = 0; i < 60; ++i) {
    Cycle(open);
    pulse.push_back((Output() & Bit(2)) != 0);
  }
  EXPECT_EQ(std::vector<int>(pulse.begin(), pulse.begin() + 51), std::vector<int>(51, 1));
  EXPECT_EQ(std::vector<int>(pulse.begin() + 51, pulse.end()), std::vector<int>(9, 0));
  EXPECT_FALSE(reset.get());

  // Outside state 4 the request is dropped without a pulse.
  Cycle(kClosed);
  ASSERT_EQ(State(), 1);
  reset.set(true);
  Cycle(kClosed);
  EXPECT_FALSE(reset.get());
  EXPECT_EQ(Output() & Bit(2), 0u);
}

TEST_F(SafetyPlcTest, ConnectPulseOnlyInAutomaticModeUntilTheTorquePathCloses) {
  Start();
  RTT::Attribute<bool> connect = Attribute<bool>("servo_conn_request");
  const uint32_t sto_open = kClosed & ~Bit(1);
  connect.set(true);
  Cycle(sto_open);
  EXPECT_FALSE(connect.get()) << "manual mode: no pulse";
  EXPECT_EQ(Output() & Bit(3), 0u);
  m_peers.tasks.control_mode = 1;
  connect.set(true);
  Cycle(sto_open | kAuto, 10);
  EXPECT_NE(Output() & Bit(3), 0u);
  Cycle(kClosed | kAuto);
  EXPECT_FALSE(connect.get()) << "ended by the closed path";
  EXPECT_EQ(Output() & Bit(3), 0u);
  connect.set(true);
  Cycle(sto_open | kAuto, 60);
  EXPECT_FALSE(connect.get()) << "ended after 51 cycles at most";
}

TEST_F(SafetyPlcTest, OutputWordCarriesTheFixedBitsAndTheControllerState) {
  Start(false);
  EXPECT_EQ(Output(), Bit(5)) << "the word of the start: pendant disabled only";
  Cycle(kClosed);
  EXPECT_EQ(Output(), kFixedOutputs | Bit(5) | Bit(9));
  Attribute<bool>("virtual_TP_estop_enable").set(true);
  m_peers.tasks.prog_state = 1;
  m_peers.tasks.control_mode = 1;
  Cycle(kClosed);
  EXPECT_EQ(Output(), kFixedOutputs | Bit(0) | Bit(1) | Bit(5) | Bit(6) | Bit(9));

  Start(true);
  Cycle(kClosed | kAuto);
  EXPECT_EQ(Output(), kFixedOutputs | Bit(0) | Bit(1));
  Attribute<bool>("virtual_TP_estop_enable").set(true);
  Cycle(kClosed | kAuto);
  EXPECT_EQ(Output() & Bit(6), 0u) << "the virtual e-stop only while the pendant is disabled";
}

TEST_F(SafetyPlcTest, EnablingSwitchHeldLongEnoughSwitchesTheMotorsOnOnce) {
  Start();
  const uint32_t pressed = kClosed | Bit(8);
  Cycle(kClosed);
  Cycle(pressed, 276);
  EXPECT_EQ(m_peers.hardware.motor_ons, 0);
  Cycle(pressed);
  Carried();
  EXPECT_EQ(m_peers.hardware.motor_ons, 1) << "the 277th cycle";
  EXPECT_EQ(State(), 2);
  Cycle(pressed, 400);
  EXPECT_EQ(m_peers.hardware.motor_ons, 1) << "once per press";
  const int offs = m_peers.hardware.motor_offs;
  Cycle(kClosed);
  EXPECT_EQ(m_peers.hardware.motor_offs, offs + 1);
  EXPECT_EQ(m_peers.hardware.commanded_offs, 1) << "the cycle waits for no drive";
  EXPECT_EQ(State(), 1);
  Carried();
  EXPECT_EQ(m_peers.robot.jog_stops, 1) << "the jog's stop is handed on";

  // Held with a stop circuit open the switch does not count.
  Cycle((pressed & ~Bit(4)), 300);
  EXPECT_EQ(m_peers.hardware.motor_ons, 1);
}

TEST_F(SafetyPlcTest, SoftShutdownRunsTheCommandOncePerRequest) {
  Start();
  m_peers.motion_task.busy = true;
  Cycle(kClosed | Bit(21), 40);
  ASSERT_TRUE(varnos::test::WaitFor([&] { return !Commands().empty(); }, std::chrono::seconds(10)));
  Cycle(kClosed | Bit(21), 40);
  Carried();
  EXPECT_EQ(Commands(), std::vector<std::string>{"sudo init 0"});
  EXPECT_EQ(m_peers.tasks.stops, 1);
  EXPECT_EQ(Sent(303), std::vector<std::string>{"0"});
  EXPECT_EQ(Alarms(), std::vector<std::string>{"10084:27:"});
  Cycle(kClosed);
  Cycle(kClosed | Bit(21));
  ASSERT_TRUE(varnos::test::WaitFor([&] { return Commands().size() == 2; }, std::chrono::seconds(10)));
}

// The shutdown's pauses and its command run on an ordinary thread on any CPU of the process,
// not at the cycle's priority on the cycle's CPU (FIFO 95 on one CPU), as the command's
// process would too.
TEST_F(SafetyPlcTest, SoftShutdownRunsItsCommandOnAnOrdinaryThreadOnAnyCpu) {
  constexpr int kCyclePriority = RTT::os::HighestPriority - 4;
  int cycle_cpu = -1, other_cpu = -1;
  ASSERT_TRUE(varnos::test::LastTwoCpus(cycle_cpu, other_cpu)) << "two CPUs are needed";
  cpu_set_t process;
  ASSERT_EQ(0, sched_getaffinity(getpid(), sizeof process, &process));
  Start();
  std::atomic<bool> ran{false};
  int policy = -1;
  bool on_the_process_cpus = false;
  m_manager->SetCommandRunner([&](const char*) {
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    cpu_set_t cpus;
    on_the_process_cpus = pthread_getaffinity_np(pthread_self(), sizeof cpus, &cpus) == 0 && CPU_EQUAL(&cpus, &process);
    ran = true;
    return 0;
  });
  bool scheduled = false;
  std::thread cycle([&] {
    scheduled = varnos::test::ScheduleThisThread(ORO_SCHED_RT, kCyclePriority, cycle_cpu);
    Cycle(kClosed | Bit(21));
  });
  cycle.join();
  ASSERT_TRUE(scheduled) << "real-time scheduling is needed";
  ASSERT_TRUE(varnos::test::WaitFor([&] { return ran.load(); }, std::chrono::seconds(10)));
  EXPECT_EQ(SCHED_OTHER, policy);
  EXPECT_TRUE(on_the_process_cpus) << "pinned to the cycle's CPU";
}

// An input that stays as it is logs once when it begins, not in every cycle while it lasts
// (each log line is a file write in the cycle); a new spell logs again.
TEST_F(SafetyPlcTest, AConditionThatLastsIsLoggedOnceForEachSpell) {
  Start();
  struct Case {
    const char* what;
    google::LogSeverity severity;
    const char* text;
    std::function<void(bool)> set;
    uint32_t word;
  };
  const Case cases[] = {
      {"an illegal servo command", google::GLOG_ERROR, "receive servo command is illegal!",
       [this](bool on) { m_peers.hardware.servo_ok = !on; }, kClosed},
      {"the soft shutdown held", google::GLOG_WARNING, "触发软关机逻辑", [](bool) {}, kClosed | Bit(21)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    varnos::test::LogCapture log;
    for (int spell = 1; spell <= 2; ++spell) {
      c.set(true);
      Cycle(c.word, 50);
      c.set(false);
      Cycle(kClosed, 2);
      // The soft shutdown logs two lines of that beginning when it begins.
      const int per_spell = c.word == kClosed ? 1 : 2;
      EXPECT_EQ(log.Count(c.severity, c.text), spell * per_spell) << "after spell " << spell;
    }
  }
  Carried();
}

TEST_F(SafetyPlcTest, MotorOffResponseKeepsTheStateWhenTheDrivesRefuse) {
  EXPECT_FALSE(Make().MotorOffResponse()) << "not configured: no motor off to report";
  Start();
  m_peers.robot.robot_state = 2;
  m_peers.hardware.motor_on = true;
  m_peers.hardware.motor_off_result = 7;
  RTT::OperationCaller<bool()> motor_off;
  motor_off = m_manager->getOperation("MotorOffResponse");
  EXPECT_FALSE(motor_off());
  EXPECT_EQ(State(), 2);
  m_peers.hardware.motor_off_result = 0;
  EXPECT_TRUE(motor_off());
  EXPECT_EQ(State(), 1);
}

TEST_F(SafetyPlcTest, MotorOnRequestNeedsTheTorquePathAndReportsWhatTheDrivesDid) {
  Start();
  RTT::OperationCaller<bool()> motor_on;
  motor_on = m_manager->getOperation("MotorOnInstructResponse");
  Cycle(kClosed & ~Bit(1));
  EXPECT_FALSE(motor_on());
  EXPECT_EQ(m_peers.hardware.motor_ons + m_peers.hardware.clears, 0) << "no peer call without the path";
  Cycle(kClosed);
  m_peers.hardware.power_fails = true;
  EXPECT_FALSE(motor_on());
  EXPECT_EQ(State(), 1);
  EXPECT_EQ(m_peers.hardware.motor_offs, 1) << "switched off again";
  m_peers.hardware.power_fails = false;
  m_peers.hardware.clear_result = 3;
  EXPECT_FALSE(motor_on());
  EXPECT_EQ(m_peers.hardware.motor_ons, 1) << "no motor on after a failed alarm reset";
  m_peers.hardware.clear_result = 0;
  EXPECT_TRUE(motor_on());
  EXPECT_EQ(State(), 2);
  EXPECT_FALSE(motor_on()) << "already on";
}

// The motor-on of a sequence that switches the motors on some time after its request:
// nothing once a stop has been counted since its ticket, the motors off again when one is
// counted while they come on, and no motor-on at all in the emergency-stop state, whose
// coming counts as a stop itself.
TEST_F(SafetyPlcTest, ASequencesMotorOnEndsAtAStopAndNeverOverridesAnEmergencyStop) {
  using safety::OperatorStops;
  Start();
  RTT::OperationCaller<bool(uint64_t)> motor_on;
  motor_on = m_manager->getOperation("SequenceMotorOnResponse");
  ASSERT_TRUE(motor_on.ready());
  Cycle(kClosed);

  OperatorStops::Ticket ticket = OperatorStops::Take();
  OperatorStops::Count();
  EXPECT_FALSE(motor_on(ticket));
  EXPECT_EQ(m_peers.hardware.motor_ons + m_peers.hardware.clears, 0) << "a stop came since the request";

  ticket = OperatorStops::Take();
  m_peers.hardware.on_motor_on = [] { OperatorStops::Count(); };
  EXPECT_FALSE(motor_on(ticket));
  EXPECT_EQ(m_peers.hardware.motor_ons, 1);
  EXPECT_EQ(m_peers.hardware.motor_offs, 1) << "a stop came while the motors came on";
  EXPECT_FALSE(m_peers.hardware.motor_on);
  EXPECT_EQ(State(), 1);

  m_peers.hardware.on_motor_on = nullptr;
  EXPECT_TRUE(motor_on(OperatorStops::Take()));
  EXPECT_EQ(State(), 2);
  m_peers.hardware.motor_on = false;
  Cycle(kClosed);
  ASSERT_EQ(State(), 1);

  // The emergency stop comes after the request, then one is asked for in its state.
  ticket = OperatorStops::Take();
  Cycle(kClosed & ~Bit(2), 21);
  ASSERT_EQ(State(), 4);
  EXPECT_FALSE(motor_on(ticket));
  EXPECT_FALSE(motor_on(OperatorStops::Take()));
  RTT::OperationCaller<bool()> instructed;
  instructed = m_manager->getOperation("MotorOnInstructResponse");
  EXPECT_FALSE(instructed());
  EXPECT_EQ(m_peers.hardware.motor_ons, 2) << "no motor on in the emergency-stop state";
  EXPECT_EQ(State(), 4);
}

// In simulation the controller configures the manager but never starts its cycle (no
// board reports the torque path) and the simulated drives always report power: the
// motor-on request still switches the motors on once, judged by the robot state.
TEST_F(SafetyPlcTest, MotorOnRequestInSimulationNeedsNeitherTheBoardNorPowerlessDrives) {
  m_peers.hardware.motor_on = true;
  Make();
  ASSERT_TRUE(m_manager->configure());
  RTT::OperationCaller<bool()> motor_on;
  motor_on = m_manager->getOperation("MotorOnInstructResponse");
  EXPECT_FALSE(motor_on()) << "outside simulation: no torque path reported";
  EXPECT_EQ(m_peers.hardware.motor_ons.load(), 0);
  m_peers.controller.simu_mode = true;
  EXPECT_TRUE(motor_on());
  EXPECT_EQ(State(), 2);
  EXPECT_EQ(m_peers.hardware.motor_ons.load(), 1);
  EXPECT_FALSE(motor_on()) << "already on";
  EXPECT_EQ(m_peers.hardware.motor_ons.load(), 1);
  RTT::OperationCaller<bool()> motor_off;
  motor_off = m_manager->getOperation("MotorOffResponse");
  EXPECT_TRUE(motor_off());
  EXPECT_EQ(State(), 1);
  m_peers.hardware.motor_on = true;  // the simulated drives report power again
  EXPECT_TRUE(motor_on()) << "on again after a motor off";
}

TEST_F(SafetyPlcTest, GuardOpenStopsOutsideManualModeAndTheEStopReleaseLeavesIt) {
  Start();
  const uint32_t guard_open = kClosed & ~Bit(3);
  Cycle(guard_open, 3);
  EXPECT_EQ(State(), 1);
  EXPECT_TRUE(Alarms().empty());
  m_peers.tasks.control_mode = 1;
  Cycle(guard_open | kAuto);
  EXPECT_EQ(State(), 3);
  EXPECT_EQ(Alarms(), std::vector<std::string>{"13014:4:"});
  Cycle(kClosed | kAuto);
  EXPECT_EQ(State(), 1);
  EXPECT_EQ(Sent(124), std::vector<std::string>{"13014"});

  Cycle((guard_open & ~Bit(2)) | kAuto, 21);
  ASSERT_EQ(State(), 4);
  Alarms();
  Cycle(guard_open | kAuto);
  EXPECT_EQ(State(), 3) << "e-stop released with the guard open";
  EXPECT_EQ(Alarms(), std::vector<std::string>{"13014:4:"});
}

// With the log held, the cycle that takes an emergency stop, an open guard, an open stop 0
// circuit with the unit busy or a failed servo check returns: it writes no line and raises
// no alarm itself, nor does it run the programs' emergency stop (handed on); its lines and
// alarms come afterwards from another thread.
TEST_F(SafetyPlcTest, TheCycleWaitsForNoLogAndHandsTheProgramsEmergencyStopOn) {
  const uint32_t held = kClosed | Bit(8);
  struct Case {
    const char* what;
    int mode;
    int opened_cycles;  // cycles with `word` before the one stepped beside the held log
    uint32_t word;
    bool servo_ok;
    const char* line;
    const char* alarm;  // its code
    bool estop;         // the programs' emergency stop
  };
  const Case cases[] = {
      {"emergency stop", 0, 20, held & ~Bit(2), true, nullptr, "13013", false},
      {"guard open in automatic mode", 1, 0, (kClosed & ~Bit(3)) | kAuto, true, "Safety guard open...", "13014",
       false},
      {"stop 0 circuit open, the unit busy", 0, 0, held & ~Bit(4), true,
       "Safety input: stop 0 circuit open, programs stopped, motor off", "10091", true},
      {"servo check failed in manual mode", 0, 0, held, false, "receive servo command is illegal!", "50051", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_peers.tasks.control_mode = c.mode;
    m_peers.hardware.servo_ok = c.servo_ok;
    m_peers.hardware.motor_on = true;
    m_peers.robot.robot_state = 2;
    m_peers.motion_task.busy = true;
    m_peers.planner.move_line_num = 5;
    Start(true, c.mode == 1 ? kClosed | kAuto : held);
    if (c.opened_cycles > 0) Cycle(c.word, c.opened_cycles);
    Carried();
    Alarms();
    std::atomic<bool> estop_in_cycle{false};
    std::thread::id cycle_id;
    m_peers.tasks.on_estop = [&] { estop_in_cycle = std::this_thread::get_id() == cycle_id; };
    const int estops = m_peers.tasks.estops;
    varnos::test::HeldLog log;
    const varnos::test::StepBesideHeldLog cycle(log, [&] {
      cycle_id = std::this_thread::get_id();
      m_peers.hardware.WriteSafetyWord(c.word);
      m_manager->update();
    });
    EXPECT_TRUE(cycle.Returned()) << "the cycle waited for the log";
    ASSERT_TRUE(m_manager->WaitCycleReported(std::chrono::seconds(10)));
    Carried();
    m_peers.tasks.on_estop = nullptr;
    if (c.line != nullptr) {
      EXPECT_TRUE(log.WaitFor(c.line, std::chrono::seconds(5))) << c.line;
    }
    for (const varnos::test::HeldLog::Line& l : log.Lines()) {
      EXPECT_NE(cycle.Id(), l.thread) << "logged in the cycle: " << l.text;
    }
    const std::vector<std::string> alarms = Alarms();
    ASSERT_EQ(1u, alarms.size());
    EXPECT_EQ(0u, alarms[0].rfind(c.alarm, 0)) << alarms[0];
    // The stop's own, and the drives found off in the same cycle hand one more unless the
    // first is still under way.
    if (c.estop) {
      EXPECT_GE(m_peers.tasks.estops - estops, 1);
    } else {
      EXPECT_EQ(0, m_peers.tasks.estops - estops);
    }
    EXPECT_FALSE(estop_in_cycle.load()) << "the programs' emergency stop ran in the cycle";
  }
}

TEST_F(SafetyPlcTest, StopInputsAndTheServoCheck) {
  struct Case {
    const char* name;
    uint32_t word;
    int mode;
    int motion_lines;
    bool servo_ok;
    int program_stops, program_estops;  // after three busy cycles
    bool off_while_busy;
  };
  // In manual mode the enabling switch (bit 8) is held, as the motors are on.
  const uint32_t held = kClosed | Bit(8);
  const Case cases[] = {
      {"stop 0", held & ~Bit(4), 0, 5, true, 0, 3, true},
      {"stop 1 with motion lines", held & ~Bit(5), 0, 5, true, 1, 0, false},
      {"stop 1 without motion lines", held & ~Bit(5), 0, 0, true, 0, 3, true},
      {"servo check failed in auto mode: stop 1", kClosed | kAuto, 1, 5, false, 1, 0, false},
      {"servo check failed in manual mode: stop 0", held, 0, 5, false, 0, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_peers.tasks.stops = m_peers.tasks.estops = 0;
    m_peers.hardware.motor_offs = 0;
    m_peers.collision.stops = 0;
    m_peers.tasks.control_mode = c.mode;
    m_peers.planner.move_line_num = c.motion_lines;
    m_peers.hardware.servo_ok = c.servo_ok;
    m_peers.hardware.motor_on = true;
    m_peers.robot.robot_state = 2;
    m_peers.motion_task.busy = true;
    m_peers.tasks.prog_state = 2;  // loaded and idle: a lost motor power stops no program
    Start(true, c.word);
    Alarms();
    for (int k = 0; k < 3; ++k) {
      Cycle(c.word);
      Carried();  // the emergency stop handed on is carried out before the next cycle hands another
    }
    EXPECT_EQ(m_peers.tasks.stops, c.program_stops);
    EXPECT_EQ(m_peers.tasks.estops, c.program_estops);
    EXPECT_EQ(m_peers.hardware.motor_offs > 0, c.off_while_busy);
    EXPECT_GE(m_peers.collision.stops, 3);
    const std::vector<std::string> alarms = Alarms();
    if (c.servo_ok) {
      // The stop circuit's opening, once.
      ASSERT_EQ(alarms.size(), 1u);
      EXPECT_EQ(alarms[0].rfind("10091:4:stop ", 0), 0u) << alarms[0];
    } else {
      EXPECT_EQ(alarms.size(), 3u) << "50051 in every cycle";
    }
    m_peers.motion_task.busy = false;
    Cycle(c.word);
    EXPECT_FALSE(m_peers.hardware.motor_on) << "off once the unit is idle";
    EXPECT_EQ(State(), 1);
  }
}

// Drives found off while the robot state still says motors on: with a motors-off under
// way on another thread, an operator's or a sequence's own (the delayed motors-off of
// "pause and motors off"), that is part of it: no alarm, nothing counted, the robot state
// motors off. With nothing under way the drives lost power on their own: 10091 "drives
// not powered". Before, a sequence's own motors-off on another thread was taken for drives
// that lost power, and with it the stop was counted that dropped the inputs given during
// its hold.
TEST_F(SafetyPlcTest, DrivesFoundOffArePartOfAMotorsOffUnderWayOrLostPower) {
  using safety::OperatorStops;
  struct Case {
    const char* what;
    bool under_way, own;
    bool alarm;
  };
  const Case cases[] = {
      {"a sequence's own motors-off under way", true, true, false},
      {"an operator's motors-off under way", true, false, false},
      {"nothing under way", false, false, true},
  };
  m_peers.tasks.control_mode = 1;
  m_peers.tasks.prog_state = 2;
  Start(true, kClosed | kAuto);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_peers.hardware.motor_on = true;
    m_peers.robot.robot_state = 2;
    Cycle(kClosed | kAuto);
    Alarms();
    const OperatorStops::Ticket ticket = OperatorStops::Take();
    std::promise<void> acting, done;
    std::future<void> end = done.get_future();
    std::thread motors_off;
    if (c.under_way) {
      motors_off = std::thread([&] {
        std::optional<OperatorStops::Own> own;
        if (c.own) own.emplace();
        const OperatorStops::Stopping stopping;
        m_peers.hardware.motor_on = false;  // the drives' motor-off, the robot state not yet set
        acting.set_value();
        end.wait();
        m_peers.robot.robot_state = 1;
      });
      acting.get_future().wait();
    } else {
      m_peers.hardware.motor_on = false;
    }
    Cycle(kClosed | kAuto);
    done.set_value();
    if (motors_off.joinable()) motors_off.join();
    EXPECT_EQ(State(), 1);
    const std::vector<std::string> alarms = Alarms();
    if (c.alarm) {
      ASSERT_EQ(alarms.size(), 1u);
      EXPECT_EQ(alarms[0], "10091:7:drives not powered");
    } else {
      EXPECT_TRUE(alarms.empty()) << alarms.front();
    }
    if (c.own) {
      EXPECT_FALSE(OperatorStops::Since(ticket)) << "the own motors-off was counted as a stop";
    }
  }
}

// A stop 1 while motion lines run stops the programs first, and that stop waits until program
// execution has stopped. It is handed on: the cycle goes on reading the board meanwhile, and
// an emergency stop that opens then is taken after its debounce as ever.
TEST_F(SafetyPlcTest, AStopOneWhoseProgramStopWaitsLeavesTheCycleReadingTheBoard) {
  varnos::test::HeldCall stop;
  m_peers.tasks.on_stop = stop.Hook();
  m_peers.tasks.control_mode = 1;
  m_peers.planner.move_line_num = 5;
  m_peers.hardware.motor_on = true;
  m_peers.robot.robot_state = 2;
  m_peers.motion_task.busy = true;
  const uint32_t stop1 = (kClosed | kAuto) & ~Bit(5);
  Start(true, stop1);
  Cycle(stop1);
  ASSERT_TRUE(varnos::test::WaitFor([&] { return m_peers.tasks.stops == 1; }, std::chrono::seconds(10)));
  Cycle(stop1 & ~Bit(2), 20);
  EXPECT_EQ(stop.Ended(), 0) << "the cycle waited for the program stop";
  EXPECT_EQ(State(), 2) << "the emergency stop's debounce: more than 20 open cycles";
  Cycle(stop1 & ~Bit(2));
  EXPECT_EQ(State(), 4) << "the emergency stop taken while the program stop still waits";
  stop.Release();
  Carried();
  EXPECT_EQ(m_peers.tasks.stops, 1) << "once for the stop 1";
  m_peers.tasks.on_stop = nullptr;
}

// A jog's stop waits for the robot's manual-move lock, which a jog's start holds while it
// plans the move: where the cycle cuts the power it hands the jog's stop on and goes on
// reading the board, and an emergency stop that opens meanwhile is taken after its debounce
// as ever.
TEST_F(SafetyPlcTest, AJogStopThatWaitsLeavesTheCycleReadingTheBoard) {
  const uint32_t pressed = kClosed | Bit(8);
  struct Case {
    const char* what;
    uint32_t word;
    bool power_lost;
  };
  const Case cases[] = {
      {"the enabling switch let go", kClosed, false},
      {"the drives found without power", pressed, true},
  };
  Start(true, pressed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cycle(pressed, 2);  // the emergency stop closed again: the robot state goes back to motors-off
    m_peers.hardware.motor_on = true;
    m_peers.robot.robot_state = 2;
    Carried();
    const int jog_stops = m_peers.robot.jog_stops;
    varnos::test::HeldCall jog;
    m_peers.robot.on_jog_stop = jog.Hook();
    if (c.power_lost) m_peers.hardware.motor_on = false;
    Cycle(c.word);
    ASSERT_TRUE(varnos::test::WaitFor([&] { return jog.Entered() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(State(), 1);
    Cycle(c.word & ~Bit(2), 20);
    EXPECT_EQ(jog.Ended(), 0) << "the cycle waited for the jog's stop";
    EXPECT_EQ(State(), 1) << "the emergency stop's debounce: more than 20 open cycles";
    Cycle(c.word & ~Bit(2));
    EXPECT_EQ(State(), 4) << "the emergency stop taken while the jog's stop still waits";
    jog.Release();
    Carried();
    EXPECT_EQ(m_peers.robot.jog_stops, jog_stops + 1);
    m_peers.robot.on_jog_stop = nullptr;
    Alarms();
  }
}

// A pendant that takes nothing holds the thread that sends it the cycle's notifications,
// never the cycle: the board is still read (an emergency stop taken after its debounce),
// and the notification goes out once the pendant takes it.
TEST_F(SafetyPlcTest, AStalledPendantLeavesTheCycleReadingTheBoard) {
  Start();
  m_peers.robot.robot_state = 2;
  varnos::test::HeldCall pendant(std::chrono::seconds(10));  // held past any delay of a loaded machine
  {
    std::lock_guard<std::mutex> lock(m_world.mutex);
    m_world.on_send = pendant.Hook();
  }
  Cycle(kClosed | kAuto);  // the mode key: manual -> wait, told to the pendant
  ASSERT_TRUE(varnos::test::WaitFor([&] { return pendant.Entered() == 1; }, std::chrono::seconds(10)));
  EXPECT_EQ(pendant.Ended(), 0) << "the cycle waited for the pendant";
  Cycle((kClosed | kAuto) & ~Bit(2), 21);
  EXPECT_EQ(pendant.Ended(), 0) << "the cycle waited for the pendant";
  EXPECT_EQ(State(), 4) << "the emergency stop taken while the pendant holds its notification";
  pendant.Release();
  EXPECT_EQ(Sent(8), std::vector<std::string>{"4:2"});
  std::lock_guard<std::mutex> lock(m_world.mutex);
  m_world.on_send = nullptr;
}

// A time-based drag replay's stop operations wait for its lock, which an ordinary thread (the
// pendant's, waiting for the replay's disk work) may hold: while a playback runs on a drag-teach
// robot, the cycle's stops only ask the replay to stop, and wait for none of its operations. Stop
// 0 cuts the power in the same cycle, as ever; a servo command found illegal stops as its mode
// says.
TEST_F(SafetyPlcTest, ADragReplaysStopsAreAskedWithoutWaitingForItsOperations) {
  struct Case {
    const char* what;
    int mech_type;
    uint32_t word;
    int mode;
    bool servo_ok;
    int stop_asks, estop_asks;
  };
  // In manual mode the enabling switch (bit 8) is held, as the motors are on.
  const uint32_t held = kClosed | Bit(8);
  const Case cases[] = {
      {"stop 0 circuit open", 1, held & ~Bit(4), 0, true, 0, 1},
      {"stop 1 circuit open", 2, held & ~Bit(5), 0, true, 1, 0},
      {"both stop circuits open", 2, held & ~Bit(4) & ~Bit(5), 0, true, 1, 1},
      {"servo command illegal in manual mode: stop 0", 1, held, 0, false, 0, 1},
      {"servo command illegal in auto mode: stop 1", 2, kClosed | kAuto, 1, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_peers.controller.mechType = c.mech_type;
    m_peers.tasks.control_mode = c.mode;
    m_peers.drag_replay.running = true;
    const uint32_t closed = c.word | Bit(4) | Bit(5);
    Start(true, closed);
    Cycle(closed, 3);
    m_peers.hardware.motor_on = true;
    const int stop_asks = m_peers.drag_replay.stop_asks, estop_asks = m_peers.drag_replay.estop_asks;
    const int estops = m_peers.drag_replay.estops, stops = m_peers.drag_replay.stops;
    // Bounded, so that a cycle that calls an operation fails instead of hanging.
    varnos::test::HeldCall operation(std::chrono::seconds(5));
    m_peers.drag_replay.on_operation = operation.Hook();
    m_peers.hardware.servo_ok = c.servo_ok;
    Cycle(c.word);
    m_peers.hardware.servo_ok = true;
    EXPECT_EQ(operation.Entered(), 0) << "the cycle called a stop operation of the replay, which waits for its lock";
    operation.Release();
    m_peers.drag_replay.on_operation = nullptr;
    EXPECT_EQ(m_peers.drag_replay.stop_asks - stop_asks, c.stop_asks);
    EXPECT_EQ(m_peers.drag_replay.estop_asks - estop_asks, c.estop_asks);
    EXPECT_EQ(m_peers.drag_replay.stops - stops + m_peers.drag_replay.estops - estops, 0);
    EXPECT_EQ(!m_peers.hardware.motor_on, c.estop_asks > 0) << "stop 0 cuts the power in its cycle";
    Carried();
    Alarms();
  }
  m_peers.drag_replay.running = false;
}

// The enabling switch's motors-on waits for the drives to come on: it is handed on, the cycle
// goes on reading the board, and the switch let go meanwhile is a stop that ends it (the
// motors stay off).
TEST_F(SafetyPlcTest, TheEnablingSwitchsMotorsOnIsHandedOnAndEndsWhereTheSwitchIsLetGo) {
  varnos::test::HeldCall drives;
  m_peers.hardware.on_motor_on = drives.Hook();
  Start();
  const uint32_t pressed = kClosed | Bit(8);
  Cycle(kClosed);
  Cycle(pressed, 277);
  ASSERT_TRUE(varnos::test::WaitFor([&] { return drives.Entered() == 1; }, std::chrono::seconds(10)));
  Cycle(kClosed, 3);
  EXPECT_EQ(drives.Ended(), 0) << "the cycle waited for the drives";
  drives.Release();
  Carried();
  Cycle(kClosed);
  EXPECT_EQ(m_peers.hardware.motor_ons, 1);
  EXPECT_FALSE(m_peers.hardware.motor_on) << "off again: the switch was let go while they came on";
  EXPECT_EQ(State(), 1);
  m_peers.hardware.on_motor_on = nullptr;
}

TEST_F(SafetyPlcTest, ModeKeySwitchesBetweenManualAndWaitModeUnlessThePendantIsAMuro2) {
  Start();
  m_peers.robot.robot_state = 2;  // the board has already cut the power
  Cycle(kClosed | kAuto);
  EXPECT_EQ(m_peers.tasks.control_mode, 2);
  EXPECT_EQ(State(), 1);
  Cycle(kClosed);
  EXPECT_EQ(m_peers.tasks.control_mode, 0);
  EXPECT_EQ(Sent(8), (std::vector<std::string>{"4:2", "4:0"}));

  SetMuro2(true);
  Start();
  Cycle(kClosed | kAuto, 3);
  EXPECT_EQ(m_peers.tasks.control_mode, 0);
}

TEST_F(SafetyPlcTest, PendantOperations) {
  Start();
  Cycle(kClosed | Bit(9));
  SafetyPLCManager::TPButtonState buttons{};
  EXPECT_FALSE(m_manager->CheckTPButtonState(buttons));
  EXPECT_FALSE(buttons.input9_clear);
  EXPECT_TRUE(buttons.input10_clear);

  for (int mode : {0, 2}) {
    m_peers.tasks.control_mode = mode;
    EXPECT_EQ(m_manager->GetSTOConnetcState(), 2) << mode;
  }
  m_peers.tasks.control_mode = 1;
  EXPECT_EQ(m_manager->GetSTOConnetcState(), 1);
  Cycle((kClosed & ~Bit(2)) | kAuto);
  EXPECT_EQ(m_manager->GetSTOConnetcState(), 0) << "the e-stop circuit, not the torque path";

  m_manager->ClearEmgergencyLogAlarm(0);
  m_manager->ClearEmgergencyLogAlarm(1);
  m_manager->ClearEmgergencyLogAlarm(2);
  EXPECT_EQ(Sent(124), (std::vector<std::string>{"13013", "13014", "65535"}));
  EXPECT_TRUE(Attribute<bool>("estop_reset_request").get());

  m_manager->SetTPEnableState(false);
  Cycle(kClosed);
  EXPECT_NE(Output() & Bit(5), 0u);
  m_manager->SetTPEnableState(true);
  Cycle(kClosed);
  EXPECT_EQ(Output() & Bit(5), 0u);
  SetMuro2(true);
  m_manager->SetTPEnableState(false);
  Cycle(kClosed);
  EXPECT_EQ(Output() & Bit(5), 0u) << "a MURO2 pendant keeps bit 5";
  EXPECT_EQ(Alarms(), (std::vector<std::string>{"13056:7:", "13056:7:", "13056:7:"}));
}

TEST_F(SafetyPlcTest, Muro2ModeSwitchesAreStored) {
  Start();
  Cycle(kClosed & ~Bit(2));
  EXPECT_FALSE(m_manager->SwitchToAuto()) << "e-stop open";
  Cycle(kClosed);
  EXPECT_TRUE(m_manager->SwitchToAuto()) << "not a MURO2 pendant: nothing to do";
  EXPECT_EQ(m_peers.controller.saves, 0);

  SetMuro2(true);
  EXPECT_TRUE(m_manager->SwitchToAuto());
  EXPECT_EQ(rc::params::IntOf(*m_variables.GetMemberPtr("MURO2_CONTROL_MODE")), 1);
  EXPECT_EQ(m_peers.controller.saved, m_variables.GetMemberPtr("MURO2_CONTROL_MODE"));
  Cycle(kClosed);
  EXPECT_NE(Output() & Bit(5), 0u);
  m_peers.controller.save_result = 1;
  EXPECT_FALSE(m_manager->SwitchToManual());
  Cycle(kClosed);
  EXPECT_NE(Output() & Bit(5), 0u) << "not stored: bit 5 stays";
  m_peers.controller.save_result = 0;
  EXPECT_TRUE(m_manager->SwitchToManual());
  Cycle(kClosed);
  EXPECT_EQ(Output() & Bit(5), 0u);
  m_peers.controller.simu_mode = true;
  Cycle(kClosed & ~Bit(2));
  EXPECT_TRUE(m_manager->SwitchToAuto()) << "simulation: always";
}

TEST_F(SafetyPlcTest, MiniBoardsHotPlugAndTheErrorState) {
  Start(true, kClosed | Bit(13));
  Cycle(kClosed | Bit(13), 2);
  EXPECT_TRUE(Sent(313).empty());
  Cycle(kClosed, 3);
  EXPECT_EQ(Sent(313).size(), 3u) << "every cycle while the boards differ from the start";
  Cycle(kClosed | Bit(13) | Bit(22), 4);
  EXPECT_EQ(Sent(313).size(), 3u);
  EXPECT_EQ(Sent(310), std::vector<std::string>{"0"}) << "the hot-plug button's rising edge only";
  EXPECT_EQ(Alarms(), std::vector<std::string>{"13055:7:"});

  const uint32_t before = Output();
  m_peers.robot.robot_state = 5;
  m_peers.tasks.prog_state = 1;
  Cycle(kClosed & ~Bit(2), 30);
  EXPECT_EQ(Output(), before) << "frozen";
  EXPECT_EQ(State(), 5);
}

TEST_F(SafetyPlcTest, ConfigurationStopsAtTheFirstMissingPeer) {
  struct Case {
    const char* missing;
    int mech_type;
    const char* text;
  };
  const Case cases[] = {
      {"RobotController", 12, "m_active_robot_name is not ready"},
      {"MotionTask", 12, "m_control_mode is not ready"},
      {"CollisionDetectionComponent", 12, "m_stop_collision is not ready"},
      {"ZeroForceController", 1, "m_recover_position_control_mode is not ready"},
      {"DragReplayTimeBased", 2, "m_time_based_stop_replay is not ready"},
      {"DragReplayTimeBased", 12, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    varnos::test::LogCapture log;
    m_peers.controller.mechType = c.mech_type;
    SafetyPLCManager manager("SafetyPLCManager", true, 0.004, m_alarms.get());
    manager.addPeer(&m_peers.hardware);
    for (RTT::TaskContext* peer :
         std::vector<RTT::TaskContext*>{&m_peers.controller, &m_peers.motion_task, &m_peers.collision,
                                        &m_peers.zero_force, &m_peers.drag_replay}) {
      if (peer->getName() != c.missing) manager.addPeer(peer);
    }
    EXPECT_EQ(manager.configure(), c.text == nullptr);
    if (c.text != nullptr) {
      EXPECT_EQ(log.Count(google::GLOG_ERROR, c.text), 1);
    }
  }
}

}  // namespace
