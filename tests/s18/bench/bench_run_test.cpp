// The cycle benchmarks measure what their names say also when they run one after the other
// in one bench run: the hardware cycle comes up on the default bus and the zero-force
// controller starts on its arm after a benchmark that registered a robot unit of its own
// (the state publisher's), and the look-ahead cycle samples a point in (nearly) every timed
// cycle; the corner benchmarks decide with the generator settings the controller's planner
// has once configured; and a run leaves no temporary root behind. Nothing here is about speed:
// the run is checked for errors and for what the cycles did.
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>
#include <json/json.h>

#include "support/motion_chain.h"
#include "support/process.h"

namespace {

// The bench program of this build, beside the test programs' folder.
std::string BenchProgram() {
  char self[4096] = {0};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
  path = path.substr(0, path.find_last_of('/'));  // .../tests
  return path.substr(0, path.find_last_of('/')) + "/bench/varnos_bench";
}

TEST(BenchRun, TheHardwareZeroForceAndLookAheadCyclesAreMeasuredInOneRun) {
  const varnos::test::RunResult run = varnos::test::RunProgram(
      BenchProgram(),
      {"--benchmark_filter=BM_StatePublisherPeriod|BM_ZeroForceControllerCycle|BM_HardwareCycleDefaultBus|"
       "BM_LookaheadCycle",
       "--benchmark_min_time=0.05", "--benchmark_out=bench.json", "--benchmark_out_format=json"},
      "bench.log");
  ASSERT_EQ(run.status, 0) << BenchProgram();
  std::ifstream in("bench.json");
  Json::Value root;
  Json::CharReaderBuilder reader;
  std::string errors;
  ASSERT_TRUE(Json::parseFromStream(reader, in, &root, &errors)) << errors;
  bool publisher = false, hardware = false, lookahead = false, zero_force = false;
  for (const Json::Value& b : root["benchmarks"]) {
    const std::string name = b["name"].asString();
    SCOPED_TRACE(name);
    EXPECT_FALSE(b.get("error_occurred", false).asBool()) << b.get("error_message", "").asString();
    EXPECT_GT(b["iterations"].asInt64(), 0);
    if (name.find("BM_StatePublisherPeriod") == 0) publisher = true;
    if (name == "BM_ZeroForceControllerCycle") {
      zero_force = true;
      EXPECT_TRUE(publisher) << "the state publisher's benchmarks ran after it";
    }
    if (name == "BM_HardwareCycleDefaultBus") {
      hardware = true;
      EXPECT_GT(b.get("axes", 0).asDouble(), 0);
    }
    if (name.find("BM_LookaheadCycle") == 0) {
      lookahead = true;
      // A trajectory's last cycle takes it off the queue without sampling.
      EXPECT_GE(b.get("points_per_cycle", 0).asDouble(), 0.9);
    }
  }
  EXPECT_TRUE(publisher && zero_force && hardware && lookahead) << "not every benchmark ran";
}

// The corner decisions are measured with the settings the controller decides them with: the
// generator settings of the planner once the chain is configured (its jerk ramp from the
// robot's acceleration set, its deceleration count by robot type), on every robot and period
// of the build. They ran with the generator's defaults (25 ms, 20) before.
TEST(BenchRun, TheCornerDecisionsRunWithTheGeneratorSettingsOfTheConfiguredPlanner) {
  const varnos::test::RunResult run = varnos::test::RunProgram(
      BenchProgram(),
      {"--benchmark_filter=BM_Corner(Trial|Judge)/period_ms:[0-9]+/robot:[0-9]+/program:3/",
       "--benchmark_out=bench-corners.json", "--benchmark_out_format=json"},
      "bench-corners.log");
  ASSERT_EQ(run.status, 0) << BenchProgram();
  std::ifstream in("bench-corners.json");
  Json::Value root;
  Json::CharReaderBuilder reader;
  std::string errors;
  ASSERT_TRUE(Json::parseFromStream(reader, in, &root, &errors)) << errors;
  const auto robots = varnos::test::DefaultRobots();
  const double periods[] = {0.002, 0.004};
  EXPECT_EQ(root["benchmarks"].size(), 2 * robots.size() * 2) << "not every benchmark ran";
  const std::regex args(".*/period_ms:([0-9]+)/robot:([0-9]+)/.*");
  for (const Json::Value& b : root["benchmarks"]) {
    const std::string name = b["name"].asString();
    SCOPED_TRACE(name);
    EXPECT_FALSE(b.get("error_occurred", false).asBool()) << b.get("error_message", "").asString();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(name, m, args));
    const double period = std::stoi(m[1]) / 1000.0;
    const std::size_t which = std::stoul(m[2]);
    ASSERT_LT(which, robots.size());
    EXPECT_TRUE(period == periods[0] || period == periods[1]);
    std::unique_ptr<varnos::test::ChainRobot> robot = robots[which]();
    varnos::test::MotionChain chain(*robot, period);
    ASSERT_TRUE(chain.Configure());
    const Planning::CornerTrial::Settings want = chain.planner->GeneratorSettings();
    EXPECT_NEAR(b.get("jerk_ramp_ms", 0).asDouble(), 1000.0 * want.jerk_ramp_time, 1e-9);
    EXPECT_EQ(b.get("max_decel_num", 0).asDouble(), want.max_decel_num);
    EXPECT_EQ(b.get("speed_override", 0).asDouble(), chain.task_manager.prog_percent / 100.0);
    EXPECT_GT(b.get("corners", 0).asDouble(), 0);
  }
}

// The benchmarks that work on a controller database under a temporary root of their own
// leave nothing in the temporary directory when the run ends (two such roots, each with a
// varnos.db, were left by every run).
TEST(BenchRun, TheTemporaryRootsOfABenchRunAreRemovedWhenItEnds) {
  const std::string temp = boost::filesystem::current_path().string() + "/bench-tmp";
  boost::filesystem::create_directories(temp);
  const char* before = std::getenv("TMPDIR");
  const std::string kept = before != nullptr ? before : "";
  ::setenv("TMPDIR", temp.c_str(), 1);
  const varnos::test::RunResult run = varnos::test::RunProgram(
      BenchProgram(),
      {"--benchmark_filter=BM_BuildMoveL|BM_BuildMoveJ|BM_IoSignalCycle512|BM_InterpreterLoopLines|BM_PlannerCycle|"
       "BM_HardwareCycleDefaultBus",
       "--benchmark_min_time=0.01", "--benchmark_out=bench-roots.json", "--benchmark_out_format=json"},
      "bench-roots.log");
  if (before != nullptr) ::setenv("TMPDIR", kept.c_str(), 1);
  else ::unsetenv("TMPDIR");
  ASSERT_EQ(run.status, 0) << BenchProgram();
  std::ifstream in("bench-roots.json");
  Json::Value root;
  Json::CharReaderBuilder reader;
  std::string errors;
  ASSERT_TRUE(Json::parseFromStream(reader, in, &root, &errors)) << errors;
  EXPECT_EQ(root["benchmarks"].size(), 6u) << "not every benchmark ran";
  for (const Json::Value& b : root["benchmarks"]) {
    EXPECT_FALSE(b.get("error_occurred", false).asBool()) << b["name"].asString() << ": " << b.get("error_message", "").asString();
  }
  std::vector<std::string> left;
  for (boost::filesystem::directory_iterator it(temp), end; it != end; ++it) left.push_back(it->path().string());
  EXPECT_TRUE(left.empty()) << left.size() << " entries left, the first " << left.front();
}

}  // namespace
