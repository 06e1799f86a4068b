// A test whose controller the cycle watch stops because another program took its CPUs (real-
// time burners of a program this test did not start hold the controller's first two CPUs
// above its I/O cycles) fails at once and says why: a wait for what no longer comes ends when
// the harness sees the stop, not at its limit, with one failure that names the alarm and the
// starved activity; the controller still stops in order. The load that starved it is named
// also where it ended with the spell (another test's burners, stopped as soon as that test's
// own controller was stopped), so that such a stop is not taken for one of the controller's;
// and one that other programs' load does not explain is told so, not laid at their door.
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/controller_process.h"
#include "support/cpu_burner.h"
#include "support/process.h"
#include "support/test_paths.h"
#include "support/wait.h"

namespace {

constexpr double kLongWait = 120.0;  // [s] far longer than a stop takes to be seen
constexpr int kBurstMs = 210;       // just beyond the I/O cycles' bound of 200 ms
constexpr const char* kNotTheirs = "other programs' real-time load does not explain this stop";

class StopReportTest : public varnos::test::ControllerProcessTest {
 protected:
  // Starts another program's burners with `args` (rt_burners.sh's) and waits for what never
  // comes, the failures it reports taken: whether the wait held, how long it took [s], and
  // the failures' messages.
  struct Told {
    bool held = true;
    double waited = 0.0;
    std::vector<std::string> failures;
  };
  // Starts the controller on two CPUs that other programs use least (`cpus`), which the
  // burners then take: the other controllers on this machine keep their cycles.
  void StartOnQuietCpus(std::vector<int>* cpus) {
    *cpus = UseQuietCpus();
    StartController();
  }
  Told WaitBeside(const std::vector<std::string>& args) {
    const std::string script = std::string(VARNOS_TEST_SOURCE_DIR) + "/support/rt_burners.sh";
    if (!varnos::test::RunDetached(script, args)) {
      ADD_FAILURE() << "the burners did not start";
      return Told();
    }
    return WaitForWhatNeverComes();
  }
  static Told WaitForWhatNeverComes() {
    Told told;
    const auto began = std::chrono::steady_clock::now();
    ::testing::TestPartResultArray failures;
    {
      const ::testing::ScopedFakeTestPartResultReporter taken(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      told.held = varnos::test::WaitUntil([] { return false; }, kLongWait);
    }
    told.waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    for (int i = 0; i < failures.size(); ++i) told.failures.push_back(failures.GetTestPartResult(i).message());
    return told;
  }
};

TEST_F(StopReportTest, AWaitEndsAtOnceWhenAnotherProgramsLoadStoppedTheRobot) {
  std::vector<int> cpus;
  ASSERT_NO_FATAL_FAILURE(StartOnQuietCpus(&cpus));
  // Another program's, for 3 s, busy 0.9 s of every second at FIFO 95, above the I/O cycles.
  const Told burned = WaitBeside({"3", "95", "900/1000", std::to_string(cpus[0]), std::to_string(cpus[1])});
  EXPECT_FALSE(burned.held);
  EXPECT_LT(burned.waited, kLongWait / 4) << "the wait went on after the stop";
  ASSERT_EQ(burned.failures.size(), 1u);
  const std::string& told = burned.failures[0];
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

// Another program's burners hold the controller's CPUs above its I/O cycles for just over their
// bound, once, as another test's do that stop once its own controller was stopped: the load has
// ended by the time the stop is seen, and the reason still names it with what it took.
TEST_F(StopReportTest, ALoadThatEndedWithTheSpellIsNamedWithWhatItTook) {
  std::vector<int> cpus;
  ASSERT_NO_FATAL_FAILURE(StartOnQuietCpus(&cpus));
  const Told told =
      WaitBeside({"1", "95", std::to_string(kBurstMs) + "/1000", std::to_string(cpus[0]), std::to_string(cpus[1])});
  EXPECT_FALSE(told.held);
  EXPECT_LT(told.waited, kLongWait / 4) << "the wait went on after the stop";
  ASSERT_EQ(told.failures.size(), 1u) << m_process->Log();
  const std::string& reason = told.failures[0];
  std::smatch taken;
  ASSERT_TRUE(std::regex_search(reason, taken, std::regex("Other programs' real-time threads took ([0-9.e-]+) s of")))
      << reason;
  // The burst on both CPUs, less what the controller's own cycles above the burners took of
  // it: more than one and a half bursts. What is left of the burst once the stop is seen
  // (the bound passed) is a small part of it.
  EXPECT_GT(std::stod(taken[1]), 1.5 * kBurstMs / 1000.0) << reason;
  EXPECT_NE(reason.find("python3 ("), std::string::npos) << "the burners that took the CPUs: " << reason;
  EXPECT_EQ(reason.find(kNotTheirs), std::string::npos) << reason;
}

// Burners of this test's own (not another program's) hold the controller's CPUs above its
// I/O cycles beyond their bound: the stop is told, and told as one that other programs'
// load does not explain, as a stop by the controller's own threads or by the machine is.
TEST_F(StopReportTest, AStopThatOtherProgramsDidNotCauseIsNotLaidAtTheirDoor) {
  std::vector<int> cpus;
  ASSERT_NO_FATAL_FAILURE(StartOnQuietCpus(&cpus));
  Told told;
  {
    const varnos::test::CpuBurners own(varnos::test::RealTimeBurners(cpus, 95, 300, 1000));
    ASSERT_EQ(own.Count(), cpus.size());
    told = WaitForWhatNeverComes();
  }
  EXPECT_FALSE(told.held);
  ASSERT_EQ(told.failures.size(), 1u) << m_process->Log();
  const std::string& reason = told.failures[0];
  EXPECT_NE(reason.find("The controller's cycle watch stopped the robot (alarm 10090)"), std::string::npos) << reason;
  EXPECT_NE(reason.find(kNotTheirs), std::string::npos) << reason;
}

}  // namespace
