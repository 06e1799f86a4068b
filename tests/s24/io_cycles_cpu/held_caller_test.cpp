// The I/O cycles share their images and signal values with the callers of their operations:
// program execution, the pendant's and the clients' threads, ordinary threads that other
// programs' real-time load may keep off their CPU while one is in the middle of a call. The
// cycles' steps still end within their bound, so that no input goes unread for longer: the
// digital I/O cycle, the safety PLC's cycle and its emergency stop of the programs, the
// alarms a cycle raises, the gateways' bus cycle, a cycle that hands a stop on while another
// thread waits for the hand-off's jobs (and the signal cycle, signal_cycle_test.cpp). The
// tests take CPUs at real-time priority, so they run alone.
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "IO/fieldbus_io/process_bit_image.h"
#include "alarm/alarm_manager.h"
#include "alarm/cycle_watch.h"
#include "s24/digital/digital_io_fixture.h"
#include "s24/safety/safety_plc_fixture.h"
#include "safety/hand_off.h"
#include "support/fake_alarm_peers.h"
#include "support/held_caller_load.h"
#include "support/task_rig.h"

namespace {

using varnos::test::HeldCallerRun;
using varnos::test::StepBesideAHeldCaller;

constexpr auto kPeriod = std::chrono::milliseconds(2);
constexpr auto kRun = std::chrono::seconds(4);

// Every step within the bound the cycle watch holds a 2 ms cycle to.
void ExpectEveryStepWithinTheBound(const HeldCallerRun& run) {
  varnos::test::ExpectEveryStepWithin(run, CycleWatch::Bound(0.002));
}

using DigitalCycleTest = varnos::test::DigitalIoTest;

TEST_F(DigitalCycleTest, ACallerHeldOffItsCpuDoesNotHoldTheCycle) {
  Start();
  std::vector<bool> safe(m_manager->InputCount(), false);
  for (int i : kSafe) safe[i] = true;
  int value = 0;
  const HeldCallerRun run = StepBesideAHeldCaller(
      [&] {
        m_peers.hardware.digital_in.write(safe);
        m_manager->update();
      },
      [&] {
        m_manager->SetDigitOutputState(++value, 0, 31);
        m_manager->GetDigitInputState(0, 31);
      },
      kPeriod, kRun);
  ExpectEveryStepWithinTheBound(run);
  EXPECT_EQ(m_manager->GetDigitInputState(1, 1), 1) << "the cycle took its inputs";
}

using SafetyCycleTest = varnos::test::SafetyPlcTest;

TEST_F(SafetyCycleTest, ACallerHeldOffItsCpuDoesNotHoldTheCycle) {
  Start();
  const HeldCallerRun run = StepBesideAHeldCaller(
      [&] {
        m_peers.hardware.WriteSafetyWord(varnos::test::safety_plc::kClosed);
        m_manager->update();
      },
      [&] {
        m_manager->SafetyInput();
        m_manager->SafetyOutput();
      },
      kPeriod, kRun);
  ExpectEveryStepWithinTheBound(run);
  EXPECT_TRUE(m_manager->SafetyInput().at(1)) << "the cycle took its inputs";
}

TEST(BusCycleTest, ACallerHeldOffItsCpuDoesNotHoldTheCycle) {
  ProcessBitImage image(8, 8);
  const std::vector<uint8_t> input = {0x5a, 1, 2, 3, 4, 5, 6, 7};
  std::vector<uint8_t> output;
  int value = 0;
  const HeldCallerRun run = StepBesideAHeldCaller(
      [&] {
        image.TakeInput(input.data(), input.size());
        image.BuildOutput(output);
      },
      [&] {
        image.SetOutputState(++value, 0, 31);
        image.GetInputState(0, 31);
        image.isDigitInputChanged(value % 64);
      },
      kPeriod, kRun);
  ExpectEveryStepWithinTheBound(run);
  EXPECT_EQ(image.InputByte(0), 0x5a) << "the cycle took its inputs";
}

// What a cycle hands on shares the hand-off's lock with whoever waits for its jobs to be
// carried out (a component that goes, a test) and with the hand-off's own thread.
TEST(HandOffCycleTest, AWaiterHeldOffItsCpuDoesNotHoldACycleThatHandsOn) {
  ::safety::HandOff& hand_off = ::safety::HandOff::Instance();
  std::atomic<unsigned long long> carried{0};
  unsigned long long handed = 0;
  const HeldCallerRun run = StepBesideAHeldCaller(
      [&] {
        if (hand_off.Hand([&carried] { carried.fetch_add(1); })) ++handed;
      },
      [&] { hand_off.WaitCarried(std::chrono::milliseconds(0)); }, kPeriod, kRun);
  ExpectEveryStepWithinTheBound(run);
  ASSERT_TRUE(hand_off.WaitCarried(std::chrono::seconds(10)));
  EXPECT_GT(handed, 0u);
  EXPECT_EQ(carried.load(), handed) << "every job handed on was carried out";
}

// The safety PLC's emergency stop stops the programs within its cycle: the task manager reads
// its tasks under the lock that the pendant's and the clients' threads take for every task
// list they ask for.
using EStopCycleTest = varnos::test::TaskBenchTest;

TEST_F(EStopCycleTest, ACallerOfTheTaskListHeldOffItsCpuDoesNotHoldTheProgramsEmergencyStop) {
  TaskManager& manager = Manager();
  const HeldCallerRun run = StepBesideAHeldCaller([&] { manager.ProgramEStop(); },
                                                  [&] {
                                                    manager.GetTaskList();
                                                    manager.GetTaskIdList();
                                                    manager.GetMotionTask();
                                                  },
                                                  kPeriod, kRun);
  ExpectEveryStepWithinTheBound(run);
}

// The cycles raise alarms (an emergency stop's, a stop circuit's) through the alarm intake,
// whose queue the pendant's and the supervisor's threads read under the same lock.
TEST(AlarmCycleTest, AReaderOfTheAlarmsHeldOffItsCpuDoesNotHoldACycleThatRaisesOne) {
  varnos::test::FakeAlarmWorld world;
  world.levels = {{"13013", ALARM_LEVEL_ERROR}};
  AlarmManager alarms(std::unique_ptr<AlarmPeers>(new varnos::test::FakeAlarmPeers(&world)));
  const HeldCallerRun run = StepBesideAHeldCaller(
      [&] { alarms.ReportLogInfo("13013", ALARM_SOURCE_SAFETY_INPUTS, "", ALARM_LEVEL_ERROR, false); },
      [&] {
        alarms.QueuedCount();
        alarms.GetFirstUnhandleAlarm();
      },
      kPeriod, kRun);
  ExpectEveryStepWithinTheBound(run);
  EXPECT_EQ(alarms.QueuedCount(), 1u) << "raised once; its repeats within the window dropped";
}

}  // namespace
