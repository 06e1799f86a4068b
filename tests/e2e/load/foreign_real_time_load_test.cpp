// The measure of other programs' real-time load on given CPUs, which tests whose claims need
// those CPUs' share read: a real-time burner of another program (one this test did not
// start) is counted, this test's own burners and those on other CPUs are not.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/cpu_burner.h"
#include "support/process.h"
#include "support/test_paths.h"

namespace {

using varnos::test::CpuBurners;
using varnos::test::ForeignRealTimeLoad;
using varnos::test::RealTimeBurners;

constexpr int kCpu = 2;  // not the controller's: a suite's own burners leave it free
constexpr auto kBurn = std::chrono::milliseconds(1500);

TEST(ForeignRealTimeLoadTest, CountsAnotherProgramsRealTimeThreadsOnTheCpusOnly) {
  {
    const ForeignRealTimeLoad foreign({kCpu});
    CpuBurners own(RealTimeBurners({kCpu}, 50, 5, 10));
    ASSERT_EQ(own.Count(), 1u);
    std::this_thread::sleep_for(kBurn);
    EXPECT_LT(foreign.Seconds(), 0.1) << "this test's own burner";
  }
  // Detached from this test (setsid forks, its child is left to init): another program's.
  const std::string script = std::string(VARNOS_TEST_SOURCE_DIR) + "/support/rt_burners.sh";
  const ForeignRealTimeLoad here({kCpu}), elsewhere({kCpu + 1});
  const std::vector<std::string> args = {"-f", script, "2", "50", "5/10", std::to_string(kCpu)};
  ASSERT_EQ(varnos::test::RunProgram("/usr/bin/setsid", args, "/dev/null").status, 0);
  std::this_thread::sleep_for(kBurn);
  // Busy half of every period for 1.5 s: 0.75 s, less what the start took.
  EXPECT_GT(here.Seconds(), 0.4);
  EXPECT_LT(elsewhere.Seconds(), 0.1) << "a burner on another CPU";
}

}  // namespace
