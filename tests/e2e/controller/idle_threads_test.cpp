// An idle controller program, with the pendant, the SDK client and a command socket connected
// and quiet: its real-time threads take the CPU of their cycles and nothing more. Each
// periodic cycle wakes no more often than its period allows, and every other real-time
// thread sleeps until it has work: well under 1% of a core, and hardly a wake-up, over a few
// seconds. What each thread took is read from /proc (the kernel's counts of the thread's
// time on a CPU and of its runs), so other programs' load on the machine changes nothing of
// it but the odd preemption.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/bus_cell.h"
#include "support/tcp_text_peer.h"
#include "support/thread_usage.h"
#include "support/wait.h"

namespace {

using varnos::test::ThreadUsage;
using varnos::test::WaitUntil;

constexpr uint16_t kAck = 29, kLogModuleReady = 156;
constexpr auto kSettle = std::chrono::seconds(2);  // after the start-up and the clients' first requests
constexpr auto kSpan = std::chrono::seconds(4);
// A real-time thread that is no periodic cycle: at most this share of a core, and this many
// wake-ups a second (a preemption by another program's load is none).
constexpr double kIdleShare = 0.005;
constexpr double kIdleRunsPerSecond = 5.0;
// A periodic cycle: at most this many times the runs its period gives, and a few more.
constexpr double kCycleRunsSlack = 1.5;
constexpr double kCycleRunsMore = 10.0;
constexpr double kCycleShare = 0.25;  // no cycle takes a quarter of a core idle

// The periodic cycles by thread name (15 characters), with their period [s] (0: the control
// period). A cycle whose component has nothing to do may sleep for want of work.
const std::map<std::string, double>& Cycles() {
  static const std::map<std::string, double> cycles = {
      {"hardware", 0.0},         {"path lookahead", 0.0005}, {"IO Signal Monit", 0.0},
      {"DigitalIOThread", 0.0},  {"EtherCATProfine", 0.0},   {"EthernetIPThrea", 0.0},
      {"SerialProfinetT", 0.0},  {"safety plc", 0.0},        {"InterruptCompon", 0.0},
      {"TRAJSEGMAN", 0.002},     {"interpolator", 0.002},    {"StatePublisherT", 0.0},
      {"CycleWatch", 0.005},
  };
  return cycles;
}

struct IdleRun {
  const char* name;
  bool on_the_bus;  // the real hardware component on the simulated bus (at 2 ms), else simulation
  double period;    // [s]
};
void PrintTo(const IdleRun& run, std::ostream* out) { *out << run.name; }

class IdleThreadsTest : public varnos::test::BusCellTest, public ::testing::WithParamInterface<IdleRun> {
 protected:
  void SetUp() override {
    BusCellTest::SetUp();
    ServeSdkOnAFreePort();
    StorePlantSocket(varnos::test::FreeTcpPort());
  }
  void TearDown() override {
    m_sdk_client.Close();
    BusCellTest::TearDown();
  }

  bool StartController() {
    const IdleRun& run = GetParam();
    std::vector<std::string> args;
    if (run.period != 0.002) args = {"-t", std::to_string(run.period)};
    if (run.on_the_bus) {
      if (!StartOnTheBus(varnos::test::bus_cell::kCellClosed | varnos::test::bus_cell::kKeyAuto)) return false;
    } else if (!m_process->Start(args)) {
      return false;
    }
    return WaitUntil([&] { return m_pendant.Connect(m_hmi_port); }, 20.0) && m_pendant.Ask(kLogModuleReady) == kAck;
  }
  // An SDK client connected and silent.
  bool ConnectSdkClient() {
    return WaitUntil([&] { return m_sdk_client.Connect(m_sdk_port); }, 20.0);
  }

  varnos::test::TcpTextPeer m_sdk_client;
};

TEST_P(IdleThreadsTest, RealTimeThreadsTakeNoCpuBeyondTheirCycles) {
  ASSERT_TRUE(StartController()) << m_process->Log();
  ASSERT_TRUE(ConnectSdkClient());
  // A command on the socket makes its processor a real-time thread, as the pendant's first
  // request does the pendant server's.
  ASSERT_NE(Command("state"), "<not connected>");
  std::this_thread::sleep_for(kSettle);
  const pid_t controller = m_process->Controller();
  const auto before = varnos::test::ThreadUsages(controller);
  const auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kSpan);
  const auto after = varnos::test::ThreadUsages(controller);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  const std::map<pid_t, ThreadUsage> used = varnos::test::UsageBetween(before, after);
  ASSERT_FALSE(used.empty());

  std::string table;
  int real_time = 0;
  for (const auto& entry : used) {
    const ThreadUsage& u = entry.second;
    const double share = u.cpu_ns * 1e-9 / seconds;
    const double runs = u.runs / seconds;
    char line[160];
    std::snprintf(line, sizeof line, "%-15s %s %2d  %6.3f%% of a core, %7.1f runs/s\n", u.name.c_str(),
                  u.RealTime() ? "FIFO" : "    ", u.priority, 100.0 * share, runs);
    table += line;
    if (!u.RealTime()) continue;
    ++real_time;
    SCOPED_TRACE(u.name);
    const auto cycle = Cycles().find(u.name);
    if (cycle == Cycles().end()) {
      EXPECT_LE(share, kIdleShare) << "a real-time thread that is no cycle";
      EXPECT_LE(runs, kIdleRunsPerSecond) << "a real-time thread that is no cycle wakes without work";
      continue;
    }
    const double period = cycle->second > 0.0 ? cycle->second : GetParam().period;
    EXPECT_LE(runs, kCycleRunsSlack / period + kCycleRunsMore) << "more runs than its period of " << period << " s";
    EXPECT_LE(share, kCycleShare);
  }
  std::printf("threads of the idle controller over %.1f s:\n%s", seconds, table.c_str());
  EXPECT_GE(real_time, 5) << table;
}

INSTANTIATE_TEST_SUITE_P(Runs, IdleThreadsTest,
                         ::testing::Values(IdleRun{"SimulationTwo", false, 0.002}, IdleRun{"SimulationFour", false, 0.004},
                                           IdleRun{"OnTheBusTwo", true, 0.002}),
                         [](const ::testing::TestParamInfo<IdleRun>& p) { return p.param.name; });

}  // namespace
