// A test whose controller the cycle watch stops because another program took its CPUs (real-
// time burners of a program this test did not start hold the controller's first two CPUs
// above its I/O cycles) fails at once and says why: a wait for what no longer comes ends when
// the harness sees the stop, not at its limit, with one failure that names the alarm and the
// starved activity; the controller still stops in order.
#include <chrono>
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/controller_process.h"
#include "support/process.h"
#include "support/test_paths.h"
#include "support/wait.h"

namespace {

constexpr double kLongWait = 120.0;  // [s] far longer than a stop takes to be seen

class StopReportTest : public varnos::test::ControllerProcessTest {};

TEST_F(StopReportTest, AWaitEndsAtOnceWhenAnotherProgramsLoadStoppedTheRobot) {
  StartController();
  ASSERT_FALSE(HasFatalFailure());
  // Another program's, for 3 s, busy 0.9 s of every second at FIFO 95, above the I/O cycles.
  const std::string script = std::string(VARNOS_TEST_SOURCE_DIR) + "/support/rt_burners.sh";
  ASSERT_TRUE(varnos::test::RunDetached(script, {"3", "95", "900/1000", "0", "1"}));
  const auto began = std::chrono::steady_clock::now();
  bool held = true;
  ::testing::TestPartResultArray failures;
  {
    const ::testing::ScopedFakeTestPartResultReporter taken(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    held = varnos::test::WaitUntil([] { return false; }, kLongWait);
  }
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_FALSE(held);
  EXPECT_LT(waited, kLongWait / 4) << "the wait went on after the stop";
  ASSERT_EQ(failures.size(), 1);
  const std::string told = failures.GetTestPartResult(0).message();
  EXPECT_NE(told.find("The controller's cycle watch stopped the robot (alarm 10090): its real-time activity '"),
            std::string::npos)
      << told;
  EXPECT_TRUE(told.find("'DigitalIOThread'") != std::string::npos || told.find("'IO Signal Monitor'") != std::string::npos)
      << told;
  EXPECT_NE(told.find("python3 ("), std::string::npos) << "the burners that took the CPUs: " << told;
  // Later waits end at once too, without telling it again.
  EXPECT_FALSE(varnos::test::WaitUntil([] { return false; }, kLongWait));
  // The harness's own waits still last their time (meanwhile the burners end by themselves).
  const auto own = std::chrono::steady_clock::now();
  EXPECT_FALSE(varnos::test::WaitForRegardless([] { return false; }, std::chrono::milliseconds(3500)));
  EXPECT_GE(std::chrono::steady_clock::now() - own, std::chrono::milliseconds(3500));
}

}  // namespace
