// The I/O cycles share their images with the callers of their operations: program
// execution, the pendant's and the clients' threads, ordinary threads that other programs'
// real-time load may keep off their CPU while one is in the middle of a call. The cycles'
// steps still end within their bound, so that no board input goes unread for longer: the
// digital I/O cycle, the gateways' bus cycle. The tests take CPUs at real-time priority, so
// they run alone.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IO/fieldbus_io/process_bit_image.h"
#include "alarm/cycle_watch.h"
#include "s24/digital/digital_io_fixture.h"
#include "support/held_caller_load.h"

namespace {

using varnos::test::HeldCallerRun;
using varnos::test::StepBesideAHeldCaller;

constexpr auto kPeriod = std::chrono::milliseconds(2);
constexpr auto kRun = std::chrono::seconds(4);

double Ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Every step within the bound the cycle watch holds a 2 ms cycle to, with the caller busy
// throughout.
void ExpectEveryStepWithinTheBound(const HeldCallerRun& run) {
  ASSERT_TRUE(run.scheduled) << "real-time scheduling and two CPUs are needed";
  ASSERT_GT(run.calls, 1000u) << "the caller ran";
  ASSERT_GT(run.steps, 100u);
  ::testing::Test::RecordProperty("longest_step_ms", std::to_string(Ms(run.longest_step)));
  EXPECT_LT(Ms(run.longest_step), 1000.0 * CycleWatch::Bound(0.002))
      << "the longest of " << run.steps << " steps, beside " << run.calls << " calls";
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

}  // namespace
