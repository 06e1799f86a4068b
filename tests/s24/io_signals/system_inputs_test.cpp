// System inputs: triggers on each bus, the functions in automatic mode, events consumed
// outside it, refusals with their alarms, and the timed sequences.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <rtt/os/threads.hpp>

#include "safety/operator_stops.h"
#include "support/held_call.h"
#include "support/held_caller_load.h"
#include "support/held_log.h"
#include "support/io_monitor_fixture.h"
#include "support/wait.h"
#include "thread_creations.h"

namespace {

using varnos::test::IoMonitorTest;
using varnos::test::ThreadCreations;
typedef std::vector<std::string> Events;

enum : unsigned {
  kServo = 0, kMotorOn = 1, kMotorOff = 2, kStart = 3, kStop = 4, kEStopReset = 5, kPPToMain = 6, kClearAlarm = 7,
  kMotorOnStartMain = 8, kOverride = 9, kMotorOnResume = 10, kPauseMotorOff = 11, kEStopResetClear = 12,
};

class SystemInputs : public IoMonitorTest {
 protected:
  // Digital inputs "in0".."in12" on ports 0..12, each mapped to the system input of its
  // number, and the override group "ovr" (ports 16..23) on function 9.
  void MapAll() {
    for (unsigned i = 0; i < 13; ++i) {
      if (i == kOverride) continue;
      AddSignal(static_cast<int>(i) + 1, "in" + std::to_string(i), IO_TYPE_DI, 1, i, i);
      MapSystemInput(i, "in" + std::to_string(i));
    }
    AddSignal(20, "ovr", IO_TYPE_GI, 2, 0, 7);
    MapSystemInput(kOverride, "ovr");
  }
  void Pulse(unsigned input) {
    m_peers.digital.SetInput(input, true);
    m_peers.digital.SetInput(input, false);
  }
  // Waits for the sequences started so far, then until the operations they and the cycle
  // sent have run on the framework's engine: no new event for 100 ms (at most 3 s); the
  // cycle's lines and alarms are out by then.
  Events Settled() {
    Monitor().JoinSystemInputSequences();
    Events seen = m_peers.tasks.Events();
    for (int quiet = 0, total = 0; quiet < 20 && total < 600; ++total) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const Events now = m_peers.tasks.Events();
      quiet = now == seen ? quiet + 1 : 0;
      seen = now;
    }
    EXPECT_TRUE(Monitor().WaitCycleReported(std::chrono::seconds(5)));
    return seen;
  }
  // MapAll on a controller with a safety PLC whose servo connection is there, the
  // sequences at `scale` of their timing, started. A motor-on switches the motors on
  // (robot state 2) and is recorded as the event "motor on", then runs `then`.
  void StartWithTheServoConnection(double scale, std::function<void()> then = {}) {
    Io().safe_plc_enable = 1;
    MapAll();
    Start();
    Monitor().SetSequenceTimeScale(scale);
    m_peers.safety.servo_conn_request = true;
    m_peers.safety.on_motor_on = [this, then] {
      m_peers.robot.robot_state = 2;
      {
        std::lock_guard<std::mutex> lock(m_peers.tasks.mutex);
        m_peers.tasks.events.push_back("motor on");
      }
      if (then) then();
    };
  }
  // Events recorded so far are forgotten (a sequence thread may still record one).
  void ClearEvents() {
    std::lock_guard<std::mutex> lock(m_peers.tasks.mutex);
    m_peers.tasks.events.clear();
  }
  std::vector<unsigned short> Notifications() {
    std::vector<unsigned short> ids;
    EXPECT_TRUE(Monitor().WaitNotificationsSent(std::chrono::seconds(5)));
    for (const auto& n : m_world.Sent()) ids.push_back(n.id);
    return ids;
  }
};

TEST_F(SystemInputs, OutsideTheAutomaticModeEventsAreConsumedAndNeverActLater) {
  MapAll();
  m_peers.tasks.control_mode = 0;
  Start();
  Pulse(kStart);
  Pulse(kPPToMain);
  Cycle();
  m_peers.tasks.control_mode = 1;
  Cycle(2);
  EXPECT_EQ(Events{}, Settled());
  Pulse(kStart);
  Cycle();
  EXPECT_EQ(Events{"start"}, Settled());

  // Also while a sequence holds the inputs back (pause and motors off: 2 s here): an event
  // of manual mode does not act once automatic mode is back and the sequence has ended.
  m_peers.tasks.events.clear();
  m_peers.robot.robot_state = 2;
  Monitor().SetSequenceTimeScale(4.0);
  Pulse(kPauseMotorOff);
  Cycle();
  m_peers.tasks.control_mode = 0;
  Pulse(kStart);
  Cycle();
  m_peers.tasks.control_mode = 1;
  Cycle();
  Monitor().JoinSystemInputSequences();
  Cycle(2);
  EXPECT_EQ(Events{"stop"}, Settled());
}

TEST_F(SystemInputs, FunctionsActOnTheirPeersByRobotState) {
  MapAll();
  Start();
  struct Case {
    unsigned input;
    int robot_state;
    bool busy;
    int prog_state;
    Events events;
    std::string alarms;
    int motor_offs;
    int state_after;
    std::vector<unsigned short> notified;
  };
  const Case cases[] = {
      {kStart, 2, false, 0, {"start"}, "", 0, 2, {}},
      {kStart, 2, false, 1, {"start"}, "", 0, 2, {}},  // the task manager refuses it itself
      {kMotorOff, 2, false, 0, {}, "", 1, 1, {}},
      {kMotorOff, 2, true, 0, {}, "10054/1/2/", 0, 2, {}},
      {kMotorOff, 1, false, 0, {}, "", 0, 1, {}},
      {kStop, 2, false, 0, {"stop"}, "", 0, 2, {}},
      {kStop, 1, false, 0, {}, "", 0, 1, {}},
      {kPPToMain, 4, false, 0, {"pp"}, "", 0, 4, {}},
      {kClearAlarm, 1, false, 0, {}, "", 0, 1, {124}},
      {kMotorOnStartMain, 2, false, 1, {}, "10046/12/2/", 0, 2, {}},
      {kMotorOnStartMain, 2, false, 0, {"pp", "start"}, "", 0, 2, {}},
      {kMotorOnStartMain, 4, false, 0, {}, "", 0, 4, {}},
      {kMotorOnResume, 2, false, 1, {}, "10046/12/2/", 0, 2, {}},
      {kMotorOnResume, 2, false, 0, {"start"}, "", 0, 2, {}},
      {kPauseMotorOff, 2, false, 0, {"stop"}, "", 1, 1, {}},
      {kPauseMotorOff, 2, true, 0, {"stop"}, "10054/1/2/", 0, 2, {}},
      {kEStopResetClear, 1, false, 0, {}, "", 0, 1, {124}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input " + std::to_string(c.input) + ", robot state " + std::to_string(c.robot_state));
    m_peers.tasks.events.clear();
    m_world.sent.clear();
    const int motor_offs = m_peers.hardware.motor_offs;
    const int collisions = m_peers.collision.stops;
    m_peers.robot.robot_state = c.robot_state;
    m_peers.motion_task.busy = c.busy;
    m_peers.tasks.prog_state = c.prog_state;
    m_log.Clear();
    Pulse(c.input);
    Cycle();
    EXPECT_EQ(c.events, Settled());
    const std::string alarms = Joined(TakeAlarms());
    EXPECT_EQ(c.alarms, alarms);
    if (alarms.compare(0, 5, "10046") == 0) {
      // A refused start says why.
      EXPECT_EQ(1, m_log.Count(google::GLOG_WARNING, "Prog start fail, system input [" + std::to_string(c.input) +
                                                          "] refused: a program is running"));
    }
    EXPECT_EQ(c.motor_offs, m_peers.hardware.motor_offs - motor_offs);
    EXPECT_EQ(c.state_after, m_peers.robot.robot_state);
    EXPECT_EQ(c.notified, Notifications());
    const bool stops = c.events == Events{"stop"};
    EXPECT_EQ(stops ? 1 : 0, m_peers.collision.stops - collisions);
  }
}

// A pendant that takes nothing holds the thread that sends it the cycle's notifications,
// never the cycle: the inputs after it are taken, and their notifications follow in order.
TEST_F(SystemInputs, AStalledPendantHoldsNeitherTheCycleNorTheInputsAfterIt) {
  MapAll();
  Start();
  m_peers.robot.robot_state = 1;
  varnos::test::HeldCall pendant(std::chrono::seconds(10));  // held past any delay of a loaded machine
  {
    std::lock_guard<std::mutex> lock(m_world.mutex);
    m_world.on_send = pendant.Hook();
  }
  Pulse(kClearAlarm);
  Cycle();
  ASSERT_TRUE(varnos::test::WaitFor([&] { return pendant.Entered() == 1; }, std::chrono::seconds(10)));
  EXPECT_EQ(pendant.Ended(), 0) << "the cycle waited for the pendant";
  Pulse(kEStopResetClear);
  Cycle();
  EXPECT_EQ(pendant.Ended(), 0) << "the cycle waited for the pendant";
  pendant.Release();
  EXPECT_EQ((std::vector<unsigned short>{124, 124}), Notifications());
  std::lock_guard<std::mutex> lock(m_world.mutex);
  m_world.on_send = nullptr;
}

// A start from main moves the pointer to main before it starts, with the motors on already and
// after switching them on, also where sent operations run late.
// With the log held (a stalled disk), the cycle that takes a system input returns and writes
// no line itself: its lines and a refusal's alarm go out afterwards, in the order the cycle
// made them, from another thread; the function acts all the same.
TEST_F(SystemInputs, TheCycleThatTakesAnInputWaitsForNoLog) {
  MapAll();
  Start();
  Monitor().SetSequenceTimeScale(0.02);
  struct Case {
    const char* what;
    unsigned input;
    int robot_state;
    int prog_state;
    std::vector<std::string> lines;  // in order
    Events events;
    const char* alarm;  // raised, or null
  };
  const Case cases[] = {
      {"a stop", kStop, 2, 0, {"System input [4]: a stop"}, {"stop"}, nullptr},
      {"a start", kStart, 2, 0, {"System IO trigger, Start prog"}, {"start"}, nullptr},
      {"pointer to main", kPPToMain, 2, 0, {"System IO trigger, PP To Main"}, {"pp"}, nullptr},
      {"resume with the motors on", kMotorOnResume, 2, 0,
       {"System input is triggered: power-on and resume program."}, {"start"}, nullptr},
      {"a start from main while a program runs", kMotorOnStartMain, 2, 1,
       {"System IO trigger, Motor on and Start prog",
        "Prog start fail, system input [8] refused: a program is running"},
       {}, "10046"},
      {"motors on in the fault state", kMotorOn, 5, 0,
       {"System input [1] refused: the robot is in its fault state"}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearEvents();
    TakeAlarms();
    m_peers.robot.robot_state = c.robot_state;
    m_peers.tasks.prog_state = c.prog_state;
    varnos::test::HeldLog log;
    Pulse(c.input);
    const varnos::test::StepBesideHeldLog cycle(log, [this] { Cycle(); });
    const std::thread::id cycle_id = cycle.Id();
    EXPECT_TRUE(cycle.Returned()) << "the cycle waited for the log";
    EXPECT_EQ(c.events, Settled());
    ASSERT_TRUE(log.WaitFor(c.lines.back(), std::chrono::seconds(5))) << "never logged: " << c.lines.back();
    std::vector<std::string> seen;
    for (const varnos::test::HeldLog::Line& l : log.Lines()) {
      EXPECT_NE(cycle_id, l.thread) << "logged in the cycle: " << l.text;
      for (const std::string& w : c.lines) {
        if (l.text.find(w) != std::string::npos) seen.push_back(w);
      }
    }
    EXPECT_EQ(c.lines, seen);
    ASSERT_TRUE(Monitor().WaitCycleReported(std::chrono::seconds(5)));
    std::vector<std::string> codes;
    for (const AlarmRecord& a : TakeAlarms()) codes.push_back(a.code);
    EXPECT_EQ(c.alarm ? std::vector<std::string>{c.alarm} : std::vector<std::string>{}, codes);
  }
}

TEST_F(SystemInputs, AStartFromMainStartsAfterThePointerMovedToMainWhenSentOperationsRunLate) {
  StartWithTheServoConnection(0.2);
  for (int state : {2, 1}) {
    SCOPED_TRACE("robot state " + std::to_string(state));
    ClearEvents();
    m_peers.robot.robot_state = state;
    const varnos::test::EngineHold hold;
    Pulse(kMotorOnStartMain);
    Cycle();
    const Events expected = state == 2 ? Events{"pp", "start"} : Events{"motor on", "pp", "start"};
    EXPECT_EQ(expected, Settled());
  }
}

// The pointer move and the start are sent to the task manager: the fixture's end keeps the
// peers they reach until the engine has run them, also when the engine comes late.
TEST_F(SystemInputs, TheFixtureOutlivesTheStartItSent) {
  StartWithTheServoConnection(0.2);
  m_peers.robot.robot_state = 2;
  varnos::test::EngineHold hold;
  ASSERT_TRUE(hold.Held());
  Pulse(kMotorOnStartMain);
  Cycle();
  EXPECT_FALSE(hold.GoneWhileHeld([&] { TearDown(); })) << "the fixture ended with the start still to run";
  EXPECT_EQ((Events{"pp", "start"}), m_peers.tasks.Events()) << "what was sent ran before the end returned";
}

TEST_F(SystemInputs, MotorsOnSequencesWaitForTheServoConnection) {
  Io().safe_plc_enable = 1;
  MapAll();
  Start();
  m_peers.robot.robot_state = 1;
  m_peers.safety.servo_conn_request = false;
  Pulse(kServo);
  Cycle();
  EXPECT_TRUE(m_peers.safety.servo_conn_request);
  Pulse(kMotorOn);
  Cycle();
  EXPECT_EQ(Events{}, Settled());
  EXPECT_EQ(1, m_peers.safety.motor_on_requests);
  // Motors on, pointer to main, start.
  Pulse(kMotorOnStartMain);
  Cycle();
  EXPECT_EQ((Events{"pp", "start"}), Settled());
  EXPECT_EQ(2, m_peers.safety.motor_on_requests);
  // Emergency-stop resets need the automatic mode and the estop state.
  m_peers.robot.robot_state = 4;
  Pulse(kEStopReset);
  Cycle();
  EXPECT_TRUE(m_peers.safety.estop_reset_request);
  EXPECT_EQ(std::vector<unsigned short>{124}, Notifications());
}

TEST_F(SystemInputs, ASecondResumeWhileTheFirstRunsIsRefusedAndTheRestWaitsACycle) {
  MapAll();
  Start();
  m_peers.robot.robot_state = 1;
  Monitor().SetSequenceTimeScale(0.5);  // the sequence runs for about 0.85 s
  Pulse(kMotorOnResume);
  Cycle();
  Pulse(kMotorOnResume);
  Pulse(kEStopResetClear);
  Cycle();
  ASSERT_TRUE(Monitor().WaitCycleReported(std::chrono::seconds(5)));
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "机器人处于上电启动中，禁止响应外部启动信号"));
  EXPECT_TRUE(Notifications().empty());  // function 12 was not asked in that cycle
  Cycle();
  EXPECT_EQ(std::vector<unsigned short>{124}, Notifications());
  EXPECT_EQ(Events{"start"}, Settled());
  EXPECT_EQ(1, m_peers.safety.motor_on_requests);
  // Once the sequence has ended, a new request is served.
  Pulse(kMotorOnResume);
  Cycle();
  EXPECT_EQ((Events{"start", "start"}), Settled());
}

// At the sequences' own timing: a motors-off or stop while the motors come on, from a
// system input or any other source, cancels them; another input that fires meanwhile acts
// after them, in the functions' order - never ahead of the motor-on call.
TEST_F(SystemInputs, AStopWhileTheMotorsComeOnCancelsThemAndOtherInputsActAfterThem) {
  StartWithTheServoConnection(1.0);
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    Events events;
    int motor_ons;
    int state_after;
  };
  const Case cases[] = {
      {"motors off one cycle later", [this] { Pulse(kMotorOff); }, {}, 0, 1},
      {"program stop one cycle later", [this] { Pulse(kStop); }, {}, 0, 1},
      {"pause and motors off one cycle later", [this] { Pulse(kPauseMotorOff); }, {}, 0, 1},
      {"a stop from another source", [] { safety::OperatorStops::Count(); }, {}, 0, 1},
      {"program start one cycle later", [this] { Pulse(kStart); }, {"motor on", "start"}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearEvents();
    const int motor_ons = m_peers.safety.motor_on_requests;
    const int cancels = m_log.Count(google::GLOG_INFO, "System input [1] cancelled: a motors-off or stop came");
    m_peers.robot.robot_state = 1;
    Pulse(kMotorOn);
    Cycle();
    c.meanwhile();
    // The cycle goes on at its period until the sequence has ended (at most 10 s).
    for (int i = 0; i < 2500 && m_peers.safety.motor_on_requests == motor_ons &&
                    m_log.Count(google::GLOG_INFO, "System input [1] cancelled") == cancels;
         ++i) {
      Cycle();
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    Monitor().JoinSystemInputSequences();
    Cycle(2);
    EXPECT_EQ(c.events, Settled());
    EXPECT_EQ(motor_ons + c.motor_ons, m_peers.safety.motor_on_requests);
    EXPECT_EQ(cancels + 1 - c.motor_ons,
              m_log.Count(google::GLOG_INFO, "System input [1] cancelled: a motors-off or stop came"));
    EXPECT_EQ(c.state_after, m_peers.robot.robot_state);
  }
}

// The sequences that switch the motors on or start a program, each ended by a stop from
// another source at each of its steps: in its first pause, while the motors come on, in
// the pause after them, while the program starts (then it is stopped again).
TEST_F(SystemInputs, EveryMotorsOnAndStartSequenceEndsAtAStopAtEachOfItsSteps) {
  enum When { kFirstPause, kWhileTheMotorsComeOn, kAfterTheMotorsOn, kWhileTheProgramStarts };
  std::atomic<int> when{kFirstPause};
  const auto stop_if = [&when](int step) {
    if (when == step) safety::OperatorStops::Count();
  };
  StartWithTheServoConnection(0.25, [stop_if] { stop_if(kWhileTheMotorsComeOn); });
  m_peers.tasks.on_start = [stop_if] { stop_if(kWhileTheProgramStarts); };
  struct Case {
    unsigned input;
    int robot_state;
    int when;
    Events events;
  };
  const Case cases[] = {
      {kMotorOnStartMain, 1, kFirstPause, {}},
      {kMotorOnStartMain, 1, kWhileTheMotorsComeOn, {"motor on"}},
      {kMotorOnStartMain, 1, kAfterTheMotorsOn, {"motor on"}},
      {kMotorOnStartMain, 1, kWhileTheProgramStarts, {"motor on", "pp", "start", "stop"}},
      {kMotorOnResume, 1, kFirstPause, {}},
      {kMotorOnResume, 1, kWhileTheMotorsComeOn, {"motor on"}},
      {kMotorOnResume, 1, kAfterTheMotorsOn, {"motor on"}},
      {kMotorOnResume, 1, kWhileTheProgramStarts, {"motor on", "start", "stop"}},
      {kMotorOnStartMain, 2, kFirstPause, {"pp"}},
      {kMotorOnStartMain, 2, kWhileTheProgramStarts, {"pp", "start", "stop"}},
      {kMotorOn, 1, kFirstPause, {}},
      {kMotorOn, 1, kWhileTheMotorsComeOn, {"motor on"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input " + std::to_string(c.input) + ", robot state " + std::to_string(c.robot_state) +
                 ", stop at step " + std::to_string(c.when));
    ClearEvents();
    const std::string cancelled = "System input [" + std::to_string(c.input) + "] cancelled: a motors-off or stop came";
    const int cancels = m_log.Count(google::GLOG_INFO, cancelled);
    const int motor_ons = m_peers.safety.motor_on_requests;
    when = c.when;
    m_peers.robot.robot_state = c.robot_state;
    Pulse(c.input);
    Cycle();
    if (c.when == kFirstPause) safety::OperatorStops::Count();
    if (c.when == kAfterTheMotorsOn) {
      ASSERT_TRUE(varnos::test::WaitUntil([&] { return m_peers.safety.motor_on_requests > motor_ons; }));
      safety::OperatorStops::Count();
    }
    Monitor().JoinSystemInputSequences();
    Cycle(2);
    EXPECT_EQ(c.events, Settled());
    EXPECT_EQ(cancels + 1, m_log.Count(google::GLOG_INFO, cancelled));
  }
  m_peers.safety.on_motor_on = nullptr;
  m_peers.tasks.on_start = nullptr;
}

// While a sequence holds the other system inputs back (pause and motors off: 0.5 s), a
// stop acts at once and drops a motors-on, start or resume that fired before it, in an
// earlier cycle or the same one; one that fires after the stop acts once the hold ends.
TEST_F(SystemInputs, AStopDropsTheMotorsOnStartAndResumeThatFiredBeforeItAndStillWait) {
  StartWithTheServoConnection(1.0);
  struct Case {
    unsigned first, second;
    bool same_cycle;
    Events events;
    int motor_ons;
  };
  const Case cases[] = {
      {kMotorOn, kMotorOff, false, {"stop"}, 0},
      {kMotorOn, kMotorOff, true, {"stop"}, 0},
      {kMotorOnStartMain, kStop, false, {"stop", "stop"}, 0},
      {kMotorOnResume, kMotorOff, false, {"stop"}, 0},
      {kStart, kStop, false, {"stop", "stop"}, 0},
      {kPPToMain, kStop, false, {"stop", "stop", "pp"}, 0},  // no motors-on or start: it acts after the hold
      {kMotorOff, kMotorOnResume, false, {"stop", "motor on", "start"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input " + std::to_string(c.first) + " then " + std::to_string(c.second) +
                 (c.same_cycle ? " in the same cycle" : ""));
    ClearEvents();
    const int motor_ons = m_peers.safety.motor_on_requests;
    m_peers.robot.robot_state = 2;
    Pulse(kPauseMotorOff);
    Cycle();
    Pulse(c.first);
    if (!c.same_cycle) Cycle();
    Pulse(c.second);
    Cycle();
    // The hold ends, then what waited acts and its sequence runs.
    Monitor().JoinSystemInputSequences();
    Cycle(2);
    EXPECT_EQ(c.events, Settled());
    EXPECT_EQ(motor_ons + c.motor_ons, m_peers.safety.motor_on_requests);
    EXPECT_EQ(c.motor_ons == 0 ? 1 : 2, m_peers.robot.robot_state);
  }
}

// "Pause and motors off" stops the program at once and switches the motors off at the end
// of its hold (0.5 s): that motors-off is its own, so a motors-on, start or resume that
// fires during the hold acts after it.
TEST_F(SystemInputs, WhatFiresDuringThePauseAndMotorsOffHoldActsAfterItsOwnMotorsOff) {
  StartWithTheServoConnection(1.0);
  struct Case {
    unsigned input;
    Events events;
    int motor_ons;
  };
  const Case cases[] = {
      {kMotorOn, {"stop", "motor on"}, 1},
      {kStart, {"stop", "start"}, 0},
      {kMotorOnResume, {"stop", "motor on", "start"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input " + std::to_string(c.input) + " during the hold");
    ClearEvents();
    const int motor_ons = m_peers.safety.motor_on_requests;
    const int motor_offs = m_peers.hardware.motor_offs;
    const std::string dropped = "System input [" + std::to_string(c.input) + "] dropped";
    const int drops = m_log.Count(google::GLOG_INFO, dropped);
    m_peers.robot.robot_state = 2;
    Pulse(kPauseMotorOff);
    Cycle();
    Pulse(c.input);
    Cycle();
    // The hold ends with the motors off, then what waited acts and its sequence runs.
    Monitor().JoinSystemInputSequences();
    EXPECT_EQ(motor_offs + 1, m_peers.hardware.motor_offs);
    Cycle(2);
    EXPECT_EQ(c.events, Settled());
    EXPECT_EQ(drops, m_log.Count(google::GLOG_INFO, dropped));
    EXPECT_EQ(motor_ons + c.motor_ons, m_peers.safety.motor_on_requests);
    EXPECT_EQ(c.motor_ons == 0 ? 1 : 2, m_peers.robot.robot_state);
  }
}

// A program stop waits until program execution has stopped (its step ends first, and that
// waits for the corner its judge has begun). The cycle hands it on and goes on at once: the
// stop is counted and acts until carried out, the inputs are still read, and what fired
// meanwhile waits for the stop and acts after it, in order.
TEST_F(SystemInputs, AStopThatWaitsIsHandedOnAndTheCycleGoesOn) {
  MapAll();
  Start();
  m_peers.robot.robot_state = 2;
  varnos::test::HeldCall stop;
  m_peers.tasks.on_stop = stop.Hook();
  const safety::OperatorStops::Ticket before = safety::OperatorStops::Take();
  Pulse(kStop);
  Cycle();
  EXPECT_EQ(stop.Ended(), 0) << "the cycle waited for the program stop";
  ASSERT_TRUE(varnos::test::WaitUntil([&] { return stop.Entered() == 1; }, 5.0));
  EXPECT_TRUE(safety::OperatorStops::Since(before)) << "counted when taken";
  EXPECT_TRUE(safety::OperatorStops::Acting()) << "it acts until carried out";
  Pulse(kStart);
  Cycle(3);
  EXPECT_EQ(Events{"stop"}, m_peers.tasks.Events()) << "the start waits for the stop";
  stop.Release();
  Monitor().JoinSystemInputSequences();
  EXPECT_FALSE(safety::OperatorStops::Acting());
  Cycle();
  EXPECT_EQ((Events{"stop", "start"}), Settled());
  m_peers.tasks.on_stop = nullptr;
}

TEST_F(SystemInputs, TheOverrideGroupSetsTheRunSpeedWithinOneToAHundred) {
  MapAll();
  Start();
  // Each new value changes some bit, so each fires (once per cycle: a group's other
  // changed bits keep their events for later cycles).
  for (int value : {150, 0, 42}) {
    SCOPED_TRACE(value);
    m_peers.tasks.events.clear();
    m_world.sent.clear();
    m_peers.digital.SetInputs(16, 23, value);
    Cycle();
    Monitor().JoinSystemInputSequences();  // the override is set beside the cycle
    const int expected = value == 0 ? 1 : value == 150 ? 100 : 42;
    EXPECT_EQ(Events{"para 3 " + std::to_string(expected)}, m_peers.tasks.Events());
    ASSERT_TRUE(Monitor().WaitNotificationsSent(std::chrono::seconds(5)));
    const auto sent = m_world.Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(299, sent[0].id);
    EXPECT_EQ(std::string({static_cast<char>(expected), 0, 0, 0}), sent[0].payload);
  }
  // A group fires on a change of any of its bits.
  Cycle(10);
  Monitor().JoinSystemInputSequences();
  m_peers.tasks.events.clear();
  m_peers.digital.SetInput(23, true);
  Cycle(3);
  EXPECT_EQ(Events{"para 3 100"}, Settled());
}

TEST_F(SystemInputs, BadMappingsFailTheLoadAndStayIdle) {
  AddSignal(1, "out", IO_TYPE_DO, 1, 0, 0);
  AddSignal(2, "in", IO_TYPE_DI, 1, 1, 1);
  MapSystemInput(kStart, "out");
  MapSystemInput(kStop, "missing");
  MapSystemInput(kPPToMain, "in");
  Start();
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "System Input[Program start] mapped non-DI signal"));
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "System Input[Program stop] mapped invalid signal"));
  EXPECT_EQ("38102/1/1/[程序启动,程序停止]", Joined(TakeAlarms()));
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "Configure failed System Signal:[程序启动,程序停止]"));
  EXPECT_EQ((std::vector<int>{1, 2}), Monitor().GetSystemIOIDSet(0));  // listed even when refused
  EXPECT_TRUE(Digital("in").m_systemInput);
  EXPECT_FALSE(Digital("out").m_systemInput);
  m_peers.robot.robot_state = 2;
  m_peers.digital.SetInput(0, true);
  Cycle();
  EXPECT_EQ(Events{}, Settled());
  // With the English language setting the alarm names the English names.
  SymbolRecord* language = g_system_variable_table->GetMemberPtr("LANGUAGE_INFO");  // a default row
  if (language == nullptr) {
    language = new SymbolRecord("LANGUAGE_INFO", kTypeInt, 0, nullptr, 0);
    ASSERT_TRUE(g_system_variable_table->AddMember(language));
  }
  *static_cast<int32_t*>(language->GetValue()) = 2;
  ASSERT_TRUE(Monitor().ReloadSystemIO());
  EXPECT_EQ("38102/1/1/[Program start,Program stop]", Joined(TakeAlarms()));
}

TEST_F(SystemInputs, ModbusInputsFireThroughTheSideOfTheRole) {
  SetModbus(true, false);
  AddSignal(1, "coil", IO_TYPE_DI, -3, 7, 7);
  AddSignal(2, "disc", IO_TYPE_DI, -4, 2, 2);
  MapSystemInput(kStart, "coil");
  MapSystemInput(kPPToMain, "disc");
  Start();
  m_mb_slave.coil_edges[7] = 1;
  m_mb_slave.discrete_edges[2] = 1;
  m_mb_master.coil_edges[7] = 1;
  Cycle();
  // The start is sent from the hand-off; the pointer move that fired with it acts once it is.
  Monitor().JoinSystemInputSequences();
  Cycle();
  EXPECT_EQ((Events{"start", "pp"}), Settled());
  EXPECT_EQ(1, m_mb_master.coil_edges[7]);  // the master's latch is left alone
}

// A sequence polls for stops, waits for the servo connection and the drives and starts a
// program: it runs on an ordinary thread on any CPU of the process, whatever thread starts
// it. The signal cycle (FIFO 94 on one CPU) starts those of a motors-on, and creates no
// thread for it; the hand-off's thread (FIFO 1) the motors-off at the end of a pause and
// motors-off.
TEST_F(SystemInputs, TheSequencesRunOnOrdinaryThreadsOnAnyCpuOfTheProcess) {
  constexpr int kSignalCyclePriority = RTT::os::HighestPriority - 5;
  int cycle_cpu = -1, other_cpu = -1;
  ASSERT_TRUE(varnos::test::LastTwoCpus(cycle_cpu, other_cpu)) << "two CPUs are needed";
  cpu_set_t process;
  ASSERT_EQ(0, sched_getaffinity(getpid(), sizeof process, &process));
  struct Seen {
    std::atomic<bool> done{false};
    int policy = -1;
    int priority = -1;
    bool on_the_process_cpus = false;
  };
  Seen on, off;
  const auto record = [&process](Seen& seen) {
    sched_param param{};
    pthread_getschedparam(pthread_self(), &seen.policy, &param);
    seen.priority = param.sched_priority;
    cpu_set_t cpus;
    seen.on_the_process_cpus =
        pthread_getaffinity_np(pthread_self(), sizeof cpus, &cpus) == 0 && CPU_EQUAL(&cpus, &process);
    seen.done = true;
  };
  StartWithTheServoConnection(0.02, [&] { record(on); });
  m_peers.hardware.on_motor_off = [&] { record(off); };
  // One cycle, as the signal cycle runs it; the threads it created.
  int created = -1;
  const auto real_time_cycle = [&] {
    bool scheduled = false;
    std::thread cycle([&] {
      scheduled = varnos::test::ScheduleThisThread(ORO_SCHED_RT, kSignalCyclePriority, cycle_cpu);
      ThreadCreations::MarkCycle();
      Cycle();
      created = ThreadCreations::ByCycle();
      ThreadCreations::Unmark();
    });
    cycle.join();
    return scheduled;
  };
  struct Case {
    const char* what;
    unsigned input;
    int robot_state;
    Seen& seen;
  };
  const Case cases[] = {
      {"the motors-on's sequence, started by the cycle", kMotorOn, 1, on},
      {"the motors-off after a pause, started by the hand-off", kPauseMotorOff, 2, off},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_peers.robot.robot_state = c.robot_state;
    Pulse(c.input);
    ASSERT_TRUE(real_time_cycle()) << "real-time scheduling is needed";
    EXPECT_EQ(0, created) << "the cycle created a thread";
    ASSERT_TRUE(varnos::test::WaitUntil([&] { return c.seen.done.load(); }));
    Monitor().JoinSystemInputSequences();
    EXPECT_EQ(SCHED_OTHER, c.seen.policy);
    EXPECT_EQ(0, c.seen.priority);
    EXPECT_TRUE(c.seen.on_the_process_cpus) << "pinned to the CPU of the thread that started it";
  }
}

}  // namespace
