/*
 * Drives a SystemMonitor through its update cycle against fake peers and checks which alarms,
 * stops, motor commands and pendant notifications come out. A test sets the fields of the fakes,
 * runs a cycle on its own thread, then reads the alarm queue, the fakes' counters or the list of
 * sent notifications. The monitor, the alarm manager and the fake world form a chain of raw
 * pointers, so they are built and destroyed in a fixed order. Most tests connect the peers and
 * configure the monitor before the first cycle. Cycle watch events are handed in by direct call,
 * except in the last test, which runs the real watch against a held activity.
 */
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/Attribute.hpp>
#include <rtt/OperationCaller.hpp>

#include "alarm/system_monitor.h"
#include "support/fake_alarm_peers.h"
#include "support/fake_monitor_peers.h"
#include "support/log_capture.h"
#include "support/wait.h"

namespace {

using namespace varnos::test;

class SystemMonitorTest : public ::testing::Test {
 protected:
  // The world must be filled before the alarm manager is built over it, and the manager must exist
  // before the monitor, which gets a plain pointer to it.
  SystemMonitorTest() {
    m_world.levels = {{"50050", ALARM_LEVEL_ERROR}, {"30001", ALARM_LEVEL_MINOR}, {"38016", ALARM_LEVEL_ERROR},
                      {"60054", ALARM_LEVEL_ERROR}, {"61000", ALARM_LEVEL_ERROR}, {"25001", ALARM_LEVEL_ERROR},
                      {"13015", ALARM_LEVEL_ERROR}, {"10090", ALARM_LEVEL_ERROR}, {"10091", ALARM_LEVEL_MINOR},
                      {"10092", ALARM_LEVEL_MINOR}};
    // With a valid client, notifications are delivered at once; a test that wants an undelivered
    // one sets this to false for a while.
    m_world.client_valid = true;
    m_alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new FakeAlarmPeers(&m_world))));
    m_monitor.reset(new SystemMonitor("SystemMonitor", 0.004, m_alarms.get()));
    // The monitor reaches the call that stops all normal tasks through the motion task's own peer.
    // Without this link configure() fails with m_stop_all_normal_task_caller not ready, as the
    // configuration test shows with an empty motion task.
    m_motion_task.addPeer(&m_task_manager);
  }
  // The monitor goes first, while the alarm manager and the peers it is connected to are still
  // alive.
  ~SystemMonitorTest() override { m_monitor.reset(); }

  // The zero-force controller is optional: configure() asks for it only for some mechanism types,
  // so tests that need it pass true and set mechType to match.
  void ConnectAll(bool with_zero_force = false) {
    m_monitor->addPeer(&m_hardware);
    m_monitor->addPeer(&m_task_manager);
    m_monitor->addPeer(&m_planner);
    m_monitor->addPeer(&m_motion_task);
    m_monitor->addPeer(&m_controller);
    m_monitor->addPeer(&m_robot);
    if (with_zero_force) m_monitor->addPeer(&m_zero_force);
  }
  std::vector<SentNotification> Sent() { return m_world.Sent(); }
  // Empties the record so that a later check sees only what the following calls send. The lock is
  // the world's own, which also guards the clock and the client flag.
  void ClearSent() {
    std::lock_guard<std::mutex> lock(m_world.mutex);
    m_world.sent.clear();
  }
  // Reports at error level whatever the code; a test that needs a lower level calls the manager
  // directly.
  void Report(const std::string& code, ALARM_SOURCE source, const std::string& arg = "x") {
    m_alarms->ReportLogInfo(code, source, arg, ALARM_LEVEL_ERROR, true);
  }
  // Runs exactly one cycle on the test's thread. No periodic activity is started for the monitor,
  // so counts per cycle are exact.
  void Cycle() { m_monitor->updateHook(); }
  // Later than the intake's window for repeats of one alarm.
  void Later() {
    std::lock_guard<std::mutex> lock(m_world.mutex);
    // One second on the fake clock, well over the 250 ms within which a repeated code is dropped;
    // no real time passes.
    m_world.now_ns += 1000000000;
  }

  // Declared before the manager that points to it, so it is destroyed after it.
  FakeAlarmWorld m_world;
  std::unique_ptr<AlarmManager> m_alarms;
  FakeHardware m_hardware;
  FakeTaskManager m_task_manager;
  FakePlanner m_planner;
  RTT::TaskContext m_motion_task{"MotionTask"};
  FakeRobotController m_controller;
  FakeRobot m_robot;
  FakeZeroForce m_zero_force;
  std::unique_ptr<SystemMonitor> m_monitor;
};

TEST_F(SystemMonitorTest, ConfigurationNamesTheFirstMissingBinding) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(m_monitor->configure());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("m_dev_operational_caller is not ready"), std::string::npos);

  // The peers are added in steps, and each failed configure() must name the next binding that is
  // still missing.
  m_monitor->addPeer(&m_hardware);
  m_monitor->addPeer(&m_task_manager);
  m_monitor->addPeer(&m_planner);
  RTT::TaskContext empty_motion_task("MotionTask");
  m_monitor->addPeer(&empty_motion_task);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(m_monitor->configure());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("m_stop_all_normal_task_caller is not ready"),
            std::string::npos);
  // The replacement has the same name, so the empty task must be removed before the real one can
  // take its place.
  m_monitor->removePeer("MotionTask");
  m_monitor->addPeer(&m_motion_task);
  m_monitor->addPeer(&m_controller);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(m_monitor->configure());  // the robot named by active_robot_name is missing
  EXPECT_NE(testing::internal::GetCapturedStderr().find("m_rob_state is not ready"), std::string::npos);
  m_monitor->addPeer(&m_robot);
  m_controller.mechType = 1;  // a type with a zero-force controller
  testing::internal::CaptureStderr();
  EXPECT_FALSE(m_monitor->configure());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("m_zero_force_report_flag is not ready"), std::string::npos);
  // This type needs no zero-force controller, so the same set of peers is now complete.
  m_controller.mechType = 12;
  EXPECT_TRUE(m_monitor->configure());
  EXPECT_DOUBLE_EQ(m_monitor->getActivity()->getPeriod(), 0.004);
}

TEST_F(SystemMonitorTest, MostRecentErrorIsCachedOneAlarmPerCycle) {
  ConnectAll();
  ASSERT_TRUE(m_monitor->configure());
  Report("50050", ALARM_SOURCE_PROGRAM, "first");
  m_alarms->ReportLogInfo("30001", ALARM_SOURCE_DRIVE, "minor", ALARM_LEVEL_MINOR, false);
  Cycle();
  AlarmRecord record;
  m_monitor->GetAlarmRecord(&record);
  // The text is code, source and argument joined by '$'; the program source has the number 3.
  EXPECT_EQ(record.info, "50050$3$first");
  Cycle();  // the lower-level one is marked, the cache stays
  m_monitor->GetAlarmRecord(&record);
  EXPECT_EQ(record.code, "50050");
  // Two cycles have handled two alarms, so none is left, although only the first reached the
  // cache.
  EXPECT_FALSE(m_alarms->GetFirstUnhandleAlarm());

  Report("50050", ALARM_SOURCE_PROGRAM, "second");
  Cycle();
  m_monitor->GetAlarmRecord(&record);
  EXPECT_EQ(record.arg, "second");
  EXPECT_TRUE(m_monitor->ExistDupErrorAlarm("50050"));
  EXPECT_FALSE(m_monitor->ExistDupErrorAlarm("50051"));
  Cycle();  // nothing queued: nothing changes
  EXPECT_TRUE(m_monitor->ExistDupErrorAlarm("50050"));
}

TEST_F(SystemMonitorTest, ForceControlSupervisionAlarmStopsTasksAndMotors) {
  ConnectAll();
  ASSERT_TRUE(m_monitor->configure());
  // The same code under another source leaves the motors on: the source decides here, not the
  // code.
  Report("25001", static_cast<ALARM_SOURCE>(24));
  Cycle();
  EXPECT_EQ(m_hardware.motor_offs, 0);
  Report("25001", ALARM_SOURCE_FORCE_CONTROL_SUPV);
  // Taken just before the cycle, so that only the stop caused by the second alarm is counted.
  const int stops_before = m_task_manager.stops;
  Cycle();
  EXPECT_EQ(m_hardware.motor_offs, 1);
  EXPECT_EQ(m_task_manager.stops, stops_before + 1);
}

TEST_F(SystemMonitorTest, EtherCatDownIsRaisedOnceAndDeviceMonitoringThenRests) {
  ConnectAll();
  ASSERT_TRUE(m_monitor->configure());
  m_robot.robot_state = ROBOT_MOTOR_ON;
  m_task_manager.prog_state = 1;
  m_hardware.operational = false;
  Cycle();
  EXPECT_EQ(m_robot.robot_state, ROBOT_ERROR);
  EXPECT_GE(m_task_manager.stops, 1);
  EXPECT_EQ(m_task_manager.estops, 1) << "every program's motion ends, a static task's too";
  const boost::shared_ptr<AlarmRecord> alarm = m_alarms->GetFirstUnhandleAlarm();
  ASSERT_TRUE(alarm);
  EXPECT_EQ(alarm->code, "38016");
  EXPECT_EQ(alarm->source, ALARM_SOURCE_ETHERCAT);
  EXPECT_EQ(alarm->arg, "");
  EXPECT_EQ(m_hardware.bus_restarts, 0);  // the state took the error value
  RTT::Attribute<bool> dev_sys_alarm = m_monitor->getAttribute("dev_sys_alarm");
  EXPECT_TRUE(dev_sys_alarm.get());
  // From here on the flag dev_sys_alarm is set, and the five cycles below must not ask the
  // hardware for its state again.
  const int polls = m_hardware.dev_state_calls;
  for (int i = 0; i < 5; ++i) Cycle();
  EXPECT_EQ(m_hardware.dev_state_calls, polls);
  EXPECT_EQ(m_alarms->QueuedCount(), 1u);
}

TEST_F(SystemMonitorTest, DriveAlarmsAreReportedOnceUntilCleared) {
  ConnectAll();
  ASSERT_TRUE(m_monitor->configure());
  m_hardware.normal = false;
  // Given in descending order, so that the ascending order checked below cannot come from the list
  // itself.
  m_hardware.alarm_list = {{"61000", "Slave 2"}, {"60054", "Slave 1, Slave 3"}};
  Cycle();
  std::vector<boost::shared_ptr<AlarmRecord>> reported;
  // Reading the first unhandled alarm does not remove it; without the mark in the body the loop
  // would get the same record for ever.
  while (boost::shared_ptr<AlarmRecord> r = m_alarms->GetFirstUnhandleAlarm()) {
    reported.push_back(r);
    m_alarms->MarkFirstAlarmAsHandled();
  }
  ASSERT_EQ(reported.size(), 2u);
  // Ascending code order; the battery alarm under source 8, the other under 7; level 1.
  EXPECT_EQ(reported[0]->code, "60054");
  EXPECT_EQ(reported[0]->source, ALARM_SOURCE_BATTERY);
  EXPECT_EQ(reported[0]->arg, "Slave 1, Slave 3");
  EXPECT_EQ(reported[1]->code, "61000");
  EXPECT_EQ(reported[1]->source, ALARM_SOURCE_DRIVE);
  EXPECT_EQ(reported[1]->level, ALARM_LEVEL_ERROR);
  Cycle();
  Cycle();
  EXPECT_EQ(m_hardware.alarm_list_calls, 1);

  // Clearing the drive source sends the hardware one command and lets the list be read again. The
  // drives are still not normal, so the next cycle makes the second read.
  EXPECT_TRUE(m_monitor->ClearAlarm(ALARM_SOURCE_DRIVE));
  ASSERT_EQ(m_hardware.commands.size(), 1u);
  EXPECT_EQ(m_hardware.commands[0], 100u);
  Cycle();
  EXPECT_EQ(m_hardware.alarm_list_calls, 2);
}

TEST_F(SystemMonitorTest, ErrorLevelNotificationCarriesTheCachedError) {
  ConnectAll();
  ASSERT_TRUE(m_monitor->configure());
  // Nothing is cached yet, so the answer is false and nothing is sent, even though sending was
  // asked for.
  EXPECT_FALSE(m_monitor->HasErrorLevelAlarm(true));
  EXPECT_TRUE(Sent().empty());
  Report("50050", ALARM_SOURCE_PROGRAM, "x");
  Cycle();
  ClearSent();
  // With false the call only answers; with true it also sends the cached text.
  EXPECT_TRUE(m_monitor->HasErrorLevelAlarm(false));
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(m_monitor->HasErrorLevelAlarm(true));
  const std::vector<SentNotification> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].id, 294);
  EXPECT_EQ(sent[0].argument, 0);
  EXPECT_EQ(sent[0].payload, "50050$3$x");

  // A huge argument is cut to the payload limit.
  Report("50050", ALARM_SOURCE_PROGRAM, std::string(6000, 'y'));
  Cycle();
  ClearSent();
  EXPECT_TRUE(m_monitor->HasErrorLevelAlarm(true));
  // The prefix "50050$3$" has 8 characters, so the whole text would be 8 + 6000 = 6008 bytes; the
  // limit applies to that text, not to the argument alone.
  EXPECT_EQ(Sent().at(0).payload.size(), 4086u);
}

TEST_F(SystemMonitorTest, ClearAlarmByKind) {
  ConnectAll(true);
  m_controller.mechType = 1;
  ASSERT_TRUE(m_monitor->configure());
  RTT::OperationCaller<bool(int)> clear = m_monitor->getOperation("ClearAlarm");
  ASSERT_TRUE(clear.ready());
  // 0 and 27 lie outside the kinds accepted, while 26 below is still taken.
  EXPECT_FALSE(clear(0));
  EXPECT_FALSE(clear(27));

  Report("50050", ALARM_SOURCE_PROGRAM);
  Cycle();
  // This kind empties the cached error but resets neither the task manager nor the planner.
  EXPECT_TRUE(clear(26));
  EXPECT_FALSE(m_monitor->HasErrorLevelAlarm(false));
  EXPECT_EQ(m_task_manager.resets + m_planner.resets, 0);

  // The planner's kind resets both the planner and the task manager; the program's kind, next,
  // resets the task manager only.
  EXPECT_TRUE(clear(ALARM_SOURCE_PLANNER));
  EXPECT_EQ(m_task_manager.resets, 1);
  EXPECT_EQ(m_planner.resets, 1);
  EXPECT_TRUE(clear(ALARM_SOURCE_PROGRAM));
  EXPECT_EQ(m_task_manager.resets, 2);
  EXPECT_EQ(m_planner.resets, 1);
  EXPECT_TRUE(clear(ALARM_SOURCE_ZERO_FORCE));
  EXPECT_FALSE(m_zero_force.report_alarm_flag);
  AlarmRecord record;
  // Set to another value first, so that the check proves the call overwrote it with the empty
  // record.
  record.source = ALARM_SOURCE_DRIVE;
  m_monitor->GetAlarmRecord(&record);
  EXPECT_EQ(record.source, ALARM_SOURCE_NONE);
}

TEST_F(SystemMonitorTest, StateChangesAreSentAndRetriedUntilDelivered) {
  ConnectAll();
  ASSERT_TRUE(m_monitor->configure());
  m_robot.robot_state = ROBOT_MOTOR_ON;
  m_task_manager.prog_state = 1;
  m_task_manager.cause = 1;
  Cycle();
  std::vector<SentNotification> sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].id, 8);
  EXPECT_EQ(sent[0].argument, 0);
  // The length is given because the payload holds zero bytes, at which a plain literal would end.
  // It is one 32-bit number, low byte first: 2 for motors on.
  EXPECT_EQ(sent[0].payload, std::string("\x02\x00\x00\x00", 4));
  EXPECT_EQ(sent[1].id, 8);
  EXPECT_EQ(sent[1].argument, 1);
  // Two 32-bit numbers: the program state, then its cause.
  EXPECT_EQ(sent[1].payload, std::string("\x01\x00\x00\x00\x01\x00\x00\x00", 8));
  EXPECT_EQ(sent[2].id, 150);
  EXPECT_TRUE(sent[2].payload.empty());
  RTT::Attribute<int> running = m_monitor->getAttribute("robot_running_state");
  EXPECT_EQ(running.get(), 1);

  ClearSent();
  Cycle();  // nothing changed: nothing sent
  EXPECT_TRUE(Sent().empty());

  {
    std::lock_guard<std::mutex> lock(m_world.mutex);
    // Without a client the change made next cannot be delivered and has to stay pending.
    m_world.client_valid = false;
  }
  m_task_manager.prog_state = 2;
  m_task_manager.cause = 0;
  Cycle();
  {
    std::lock_guard<std::mutex> lock(m_world.mutex);
    m_world.client_valid = true;
  }
  // Nothing changes between these two cycles, so the one notification found below is the retry.
  // The robot state was delivered earlier and is not sent again.
  Cycle();
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload, std::string("\x02\x00\x00\x00\x00\x00\x00\x00", 8));
  // Not motor-on while a program runs: the normal tasks are stopped.
  m_task_manager.prog_state = 1;
  m_robot.robot_state = ROBOT_MOTOR_OFF;
  const int stops = m_task_manager.stops;
  Cycle();
  EXPECT_EQ(m_task_manager.stops, stops + 1);
}

// The motors went off under a running program (no path that switches them off with a
// program running says why): the stop tells the robot state, once per stop however many
// cycles it takes. An emergency stop or the fault state raised their own alarms.
TEST_F(SystemMonitorTest, AProgramStoppedBecauseTheRobotLeftMotorsOnIsToldOncePerStop) {
  ConnectAll();
  ASSERT_TRUE(m_monitor->configure());
  m_robot.robot_state = ROBOT_MOTOR_ON;
  m_task_manager.prog_state = 1;
  Cycle();
  EXPECT_EQ(m_task_manager.stops, 0);
  // Takes out whatever the first cycle queued, so that the next check sees only the stop's alarm.
  TakeAlarms(*m_alarms);
  varnos::test::LogCapture log;
  m_robot.robot_state = ROBOT_MOTOR_OFF;
  Cycle();
  EXPECT_EQ(TakeAlarms(*m_alarms), std::vector<std::string>{"10091:1:robot state MOTOR_OFF while a program ran"});
  Cycle();
  Cycle();
  EXPECT_TRUE(TakeAlarms(*m_alarms).empty());
  EXPECT_EQ(m_task_manager.stops, 3) << "every cycle while the program still runs";
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Programs stopped: the robot state is MOTOR_OFF, not MOTOR_ON"), 1);
  // A cycle with no program running ends this stop; only then can the next one be told anew.
  m_task_manager.prog_state = 2;
  Cycle();
  // Without the step in time the second alarm, of the same code, would be dropped as a repeat.
  Later();
  m_task_manager.prog_state = 1;
  Cycle();
  EXPECT_EQ(TakeAlarms(*m_alarms).size(), 1u) << "a stop of its own";

  m_task_manager.prog_state = 2;
  Cycle();
  Later();
  m_robot.robot_state = ROBOT_ESTOP;
  m_task_manager.prog_state = 1;
  Cycle();
  EXPECT_TRUE(TakeAlarms(*m_alarms).empty()) << "the emergency stop has its own alarm";
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Programs stopped: the robot state is ESTOP, not MOTOR_ON"), 1);
}

// Drives that are not normal stop the programs (the hardware switched them off); a list
// that names no code still raises an alarm.
TEST_F(SystemMonitorTest, DrivesNotNormalWithoutACodeStillRaiseAnAlarm) {
  ConnectAll();
  ASSERT_TRUE(m_monitor->configure());
  m_task_manager.prog_state = 1;
  m_robot.robot_state = ROBOT_MOTOR_ON;
  m_hardware.normal = false;
  Cycle();
  EXPECT_GE(m_task_manager.stops, 1);
  EXPECT_EQ(TakeAlarms(*m_alarms), std::vector<std::string>{"13015:7:drives not normal, no alarm code read"});
  Cycle();
  EXPECT_TRUE(TakeAlarms(*m_alarms).empty()) << "once, until the drives' alarms are cleared";
}

CycleWatch::Event Starved(const char* name, CycleWatch::Kind kind) {
  CycleWatch::Event e{};
  e.kind = kind;
  // The event starts zeroed and the last byte is never written, so a name that is too long is cut
  // but still terminated.
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.period = 0.002;
  // Beyond the bound of 0.2 s, and with a fraction that tells the texts apart: the alarm shows 291
  // ms, the log 291.2 ms.
  e.missed = 0.2912;
  e.bound = 0.2;
  e.steps = 1000;
  e.overruns = 7;
  e.spells = 1;
  return e;
}

// What the watch reports reaches the monitor on the watch's reporting thread.
TEST_F(SystemMonitorTest, AStarvedActivityRaisesItsAlarmAndStopsTheRobot) {
  ConnectAll();
  ASSERT_TRUE(m_monitor->configure());
  m_robot.robot_state = ROBOT_MOTOR_ON;
  m_task_manager.prog_state = 1;
  varnos::test::LogCapture log;
  m_monitor->CycleWatchEvent(Starved("DigitalIOThread", CycleWatch::Kind::kStarved));
  EXPECT_EQ(TakeAlarms(*m_alarms),
            std::vector<std::string>{"10090:1:DigitalIOThread, 291 ms without a step (period 2.0 ms)"});
  EXPECT_EQ(m_task_manager.estops, 1) << "every program and the motion, static tasks too";
  EXPECT_EQ(m_task_manager.stops, 1) << "a normal task that still runs";
  EXPECT_EQ(m_hardware.motor_offs, 1);
  EXPECT_EQ(m_robot.robot_state, ROBOT_MOTOR_OFF);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Real-time activity 'DigitalIOThread' got no step for 291.2 ms"), 1);
  // The program still counts as running with the motors off, which by itself would raise 10091;
  // that alarm must stay away here.
  Cycle();
  EXPECT_TRUE(TakeAlarms(*m_alarms).empty()) << "the program still stopping: the starved activity's alarm told why";

  // The end of a spell is only logged: no alarm, and no second command to the motors.
  m_monitor->CycleWatchEvent(Starved("DigitalIOThread", CycleWatch::Kind::kStepsAgain));
  EXPECT_TRUE(TakeAlarms(*m_alarms).empty());
  EXPECT_EQ(m_hardware.motor_offs, 1);
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Real-time activity 'DigitalIOThread' steps again after 291.2 ms"), 1);
  m_monitor->CycleWatchEvent(Starved("DigitalIOThread", CycleWatch::Kind::kOverran));
  EXPECT_TRUE(TakeAlarms(*m_alarms).empty());
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Activity 'DigitalIOThread' overran its period of 0.002 s (7 overruns"), 1);
}

// A hold of the whole process is no starvation and stops nothing; one longer than the
// smallest bound of the activities watched is told to the pendant as a warning.
TEST_F(SystemMonitorTest, AHoldOfTheProcessBeyondABoundIsAWarningAndStopsNothing) {
  ConnectAll();
  ASSERT_TRUE(m_monitor->configure());
  m_robot.robot_state = ROBOT_MOTOR_ON;
  m_task_manager.prog_state = 1;
  struct Case {
    double missed, bound;  // [s]
    std::vector<std::string> alarms;
  };
  const Case cases[] = {
      {0.6, 0.2, {"10092:1:the process held 600 ms (bound 200 ms)"}},
      {0.201, 0.2, {"10092:1:the process held 201 ms (bound 200 ms)"}},
      {0.199, 0.2, {}},
      {0.6, 0.0, {}},  // no activity watched
  };
  varnos::test::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missed);
    CycleWatch::Event held{};
    held.kind = CycleWatch::Kind::kHeld;
    held.missed = c.missed;
    held.bound = c.bound;
    m_monitor->CycleWatchEvent(held);
    Later();  // the same code again within 250 ms would be dropped
    EXPECT_EQ(TakeAlarms(*m_alarms), c.alarms);
  }
  // Both 0.6 s cases are logged, also the one with no bound: the bound decides on the alarm, not
  // on the log line.
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "The controller's process got no CPU for 600 ms"), 2);
  EXPECT_EQ(m_task_manager.stops, 0);
  EXPECT_EQ(m_hardware.motor_offs, 0);
  EXPECT_EQ(m_robot.robot_state, ROBOT_MOTOR_ON);
}

// While a watched activity is still starved no alarm is cleared: the robot stays stopped.
// The watch looks at real-time activities only, so the held cycle asks for that scheduling;
// where the process may not have it, the cycle falls back and is not watched at all.
TEST_F(SystemMonitorTest, NoAlarmIsClearedWhileAnActivityIsStillStarved) {
  ConnectAll();
  ASSERT_TRUE(m_monitor->configure());
  std::mutex mutex;
  std::condition_variable cond;
  bool hold = true, held = false;
  // Held before its next step begins, as a thread that gets no CPU.
  struct Held : RTT::base::RunnableInterface {
    std::function<void()> body;
    bool hasWork() const override {
      body();
      return true;
    }
    void step() override {}
  } cycle;
  cycle.body = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    // Once hold is false this records false and the wait below returns at once, so later cycles
    // run freely.
    held = hold;
    cond.notify_all();
    cond.wait_for(lock, std::chrono::seconds(10), [&] { return !hold; });
  };
  RTT::Activity activity(ORO_SCHED_RT, 10, 0.002, 0, &cycle, "held for the test");
  ASSERT_TRUE(activity.start());
  {
    // The watch starts only when the cycle is surely held, so its lateness is already growing.
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cond.wait_for(lock, std::chrono::seconds(10), [&] { return held; }));
  }
  // The scheduler is read back from the activity, since the one asked for may not have been
  // granted; the rest of the test follows what was really given.
  const bool watched = activity.getScheduler() == ORO_SCHED_RT;
  ASSERT_TRUE(m_monitor->WatchCycles(true));
  if (watched) {
    std::vector<std::string> alarms;
    // Taking the alarms empties the queue, so the poll keeps the result in a variable for the
    // checks after it.
    ASSERT_TRUE(varnos::test::WaitUntil([&] { return !(alarms = TakeAlarms(*m_alarms)).empty(); }, 10.0));
    // Only the beginning is compared, because the time without a step differs from run to run.
    EXPECT_EQ(alarms.at(0).rfind("10090:1:held for the test, ", 0), 0u) << alarms.at(0);
    EXPECT_FALSE(m_monitor->ClearAlarm(ALARM_SOURCE_CONTROLLER));
  } else {
    EXPECT_TRUE(m_monitor->ClearAlarm(ALARM_SOURCE_CONTROLLER)) << "an ordinary thread is not watched";
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    hold = false;
    cond.notify_all();
  }
  // Polled, because the clear succeeds only after the watching thread has seen the activity step
  // again.
  EXPECT_TRUE(varnos::test::WaitUntil([&] { return m_monitor->ClearAlarm(ALARM_SOURCE_CONTROLLER); }, 10.0));
  const std::string counts = m_monitor->CycleCounts();
  EXPECT_EQ(counts.find("held for the test") != std::string::npos, watched) << counts;
  // The watch ends before the activity it looks at is stopped.
  EXPECT_TRUE(m_monitor->WatchCycles(false));
  ASSERT_TRUE(activity.stop());
}

}  // namespace
