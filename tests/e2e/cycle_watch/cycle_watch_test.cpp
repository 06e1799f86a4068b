// The controller program with its CPUs taken away on purpose: real-time burners pinned to the
// CPUs its real-time threads keep to (the look-ahead, the I/O cycles and program execution on
// the first, the hardware cycle on the second), at the priorities of its activities, each
// leaving part of its period free. Whatever they take, a program runs to its end or the
// controller says why it stopped it (an alarm and a log line), and the motors never go off
// without one:
//  - burners above the digital I/O and signal cycles (FIFO 93 and 94) that hold the first
//    CPU for 0.9 s at a time starve both beyond their bound: each raises 10090 naming it, the
//    robot stops (program stopped, motors off), and the counts are in the log;
//  - burners that starve program execution, and hold the I/O cycles late but within their
//    bound, only slow the robot: the program reaches its end with no alarm;
//  - a control mode change that the starved digital I/O cycle takes only after the motors
//    came on and a program started (it switched them off, and the program stopped without a
//    word) ends with its reason;
//  - burners at the highest priority on every CPU the controller may use starve the watch
//    with what it watches: the starvation still raises 10090 and stops the robot;
//  - a hold of the whole process (stopped and continued) is no starvation: beyond a bound it
//    is a warning the pendant sees (10092), and the program runs on.
// The controller and the burners keep to two CPUs that other programs use least
// (VARNOS_TEST_CPUS): other controllers on this machine, whose cycles keep to the first two,
// are not starved with it.
#include <sched.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/os/Scheduling.hpp>

#include "support/build_variant.h"
#include "support/bus_cell.h"
#include "support/cpu_burner.h"
#include "support/foreign_load.h"
#include "support/program_rig.h"
#include "support/task_rig.h"
#include "support/wait.h"

namespace {

using varnos::test::PerBuild;
using varnos::test::WaitUntil;

constexpr uint16_t kAck = 29, kSetMode = 38, kMotorOn = 17, kLogModuleReady = 156;
constexpr int kManual = 0, kAutomatic = 1;
const char* const kStarvedAlarm = "10090";
const char* const kRunning = "program_state : running";
const char* const kStopped = "program_state : stopped";

// The activities that keep to the first CPU below the burners' priority.
bool StarvedBelowTheBurners(const std::string& activity) {
  return activity == "DigitalIOThread" || activity == "IO Signal Monitor";
}

class LoadedCyclesTest : public varnos::test::BusCellTest, public ::testing::WithParamInterface<double> {
 protected:
  void SetUp() override {
    BusCellTest::SetUp();
    StorePlantSocket(varnos::test::FreeTcpPort());
    m_cpus = varnos::test::QuietCpus(2, {0, 1});
    if (m_cpus.size() < 2) m_cpus = {0, 1};  // a machine of two CPUs: the controller's own
    ::setenv(RTT::os::kTestCpusVariable, varnos::test::CpuListText(m_cpus).c_str(), 1);
  }
  void TearDown() override {
    BusCellTest::TearDown();
    ::unsetenv(RTT::os::kTestCpusVariable);
  }
  // The machine's CPUs that stand for the controller's `cpus` (0: its first).
  std::vector<int> Cpus(const std::vector<int>& cpus) const {
    std::vector<int> mapped;
    for (int cpu : cpus) mapped.push_back(m_cpus[cpu]);
    return mapped;
  }

  // A project of `pairs` pairs of joint moves; its PERS `ends` counts the runs that reached
  // the program's end, once the robot stands at the last target (CJointT waits for it: the
  // program runs ahead of the robot otherwise). `loop`: the program starts again each time
  // it ends.
  void WriteMover(int pairs, bool loop) {
    Store("global_variables_t", "PROG_LOOP_MODE", loop ? "1" : "0");
    std::vector<std::string> lines;
    for (int i = 0; i < pairs; ++i) {
      lines.insert(lines.end(), {"  MoveAbsJ a, vmove, zfine, tool0", "  MoveAbsJ b, vmove, zfine, tool0"});
    }
    lines.insert(lines.end(), {"  reached = CJointT()", "  ends = ends + 1"});
    m_module = varnos::test::WriteProject(
                   "mover", lines,
                   {PerBuild<std::string>("  CONST jointtarget a = j:{10,-20,30,0,0,0}{EJ 0,0,0,0,0,0}",
                                          "  CONST jointtarget a = j:{10,-20,30,0,20,0}{EJ 0,0,0,0,0,0}"),
                    PerBuild<std::string>("  CONST jointtarget b = j:{-10,-10,20,0,0,0}{EJ 0,0,0,0,0,0}",
                                          "  CONST jointtarget b = j:{-10,-10,20,0,30,0}{EJ 0,0,0,0,0,0}"),
                    "  PERS int ends = 0", "  PERS jointtarget reached = j:{0,0,0,0,0,0}",
                    "  speed vmove = v:{50,500,100,10,20}", "  zone zfine = s:{0,0}"}) +
               "/main.mod";
  }
  int Ends() { return varnos::test::StoredInt(m_module, "ends"); }

  // The controller in simulation at the test's control period, the pendant connected and
  // taking the alarms.
  bool StartController() {
    std::vector<std::string> args;
    if (GetParam() != 0.002) args = {"-t", std::to_string(GetParam())};
    return m_process->Start(args) && WaitUntil([&] { return m_pendant.Connect(m_hmi_port); }, 20.0) &&
           m_pendant.Ask(kLogModuleReady) == kAck;
  }
  // Motors on (pendant), project loaded, pointer to main and program start (plant socket).
  bool StartProgram() {
    return m_pendant.Ask(kMotorOn) == kAck && Command("load_prog:mover") == "true" &&
           Command("pp_to_main") == "true" && Command("start") == "true" &&
           WaitUntil([&] { return Command("program_state") == kRunning || Ends() > 0; }, 20.0);
  }
  bool WaitStopped(double seconds = 60.0) {
    return WaitUntil([&] { return Command("program_state") == kStopped; }, seconds);
  }

  // The pendant's alarms so far, "code argument", up to the first of `code` if it comes
  // within `wait_ms`.
  std::vector<std::string> AlarmsUpTo(const std::string& code, int wait_ms) {
    return m_pendant.AlarmsUpTo(code, wait_ms);
  }
  static bool Has(const std::vector<std::string>& alarms, const std::string& code) {
    for (const std::string& a : alarms) {
      if (a.rfind(code + " ", 0) == 0) return true;
    }
    return false;
  }
  // The activity a 10090 alarm names ("<activity>, N ms without a step (period P ms)").
  static std::string Named(const std::string& alarm) {
    const std::string text = alarm.substr(alarm.find(' ') + 1);
    return text.substr(0, text.find(','));
  }

  // The stopped program said why: an alarm, and a log line naming the cause.
  void ExpectTheStopToldWhy(const std::vector<std::string>& alarms) {
    const bool starved = Has(alarms, kStarvedAlarm);
    EXPECT_TRUE(starved || Has(alarms, "10091")) << ::testing::PrintToString(alarms);
    if (starved) {
      EXPECT_GE(m_process->LogCount("' got no step for "), 1);
    } else {
      EXPECT_GE(m_process->LogCount("Programs stopped: the robot state is"), 1);
    }
  }

  std::string m_module;
  std::vector<int> m_cpus;  // the machine's CPUs the controller keeps to, its first first
};

// Burners at FIFO 95 hold the first CPU for 0.9 s of every second: the I/O cycles below
// them get no step for up to 0.9 s, beyond their bound of 0.2 s. The program ran before them.
TEST_P(LoadedCyclesTest, AStarvedCycleRaisesItsAlarmAndTheRobotStops) {
  m_process->ExpectStarvedStops();  // the burners' stops are what this case checks
  WriteMover(20, true);
  ASSERT_TRUE(StartController()) << m_process->Log();
  ASSERT_TRUE(StartProgram()) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("' got no step for "), 0) << "no starved cycle before the burners";
  varnos::test::CpuBurners burners(varnos::test::RealTimeBurners(Cpus({0, 1}), 95, 900, 1000));
  ASSERT_EQ(burners.Count(), 2u);
  // The first 10090 that names one of them (another program's real-time load on these CPUs
  // may starve a cycle of its own first).
  const std::vector<std::string> alarms = m_pendant.AlarmsUntil(
      [](const std::string& code, const std::string& arg) {
        return code == kStarvedAlarm && StarvedBelowTheBurners(Named(code + " " + arg));
      },
      20000);
  ASSERT_TRUE(!alarms.empty() && StarvedBelowTheBurners(Named(alarms.back())))
      << ::testing::PrintToString(alarms) << m_process->Log();
  // The robot is stopped: the program, and the motors.
  EXPECT_TRUE(WaitStopped()) << m_process->Log();
  EXPECT_TRUE(WaitUntil([&] { return Command("state") == "MOTOR_OFF"; }, 20.0)) << m_process->Log();
  EXPECT_EQ(Command("alarm_info"), kStarvedAlarm) << "the current alarm";
  // Both cycles below the burners are starved alike, and the first alarm stops the robot
  // within a few milliseconds: the burners stay until the other's spell is seen too. The
  // watch looks every few milliseconds, so a spell that ends just past its bound may end
  // between two looks.
  for (const char* activity : {"DigitalIOThread", "IO Signal Monitor"}) {
    const std::string line = std::string("Real-time activity '") + activity + "' got no step for ";
    EXPECT_TRUE(WaitUntil([&] { return m_process->LogCount(line) >= 1; }, 20.0)) << activity << m_process->Log();
  }
  burners.Stop();
  // The counts: the spell's end, and a line per activity when the controller stops.
  EXPECT_TRUE(WaitUntil([&] { return m_process->LogCount("' steps again after ") >= 1; }, 20.0)) << m_process->Log();
  m_pendant.Close();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  const std::string log = m_process->Log();
  std::smatch counts;
  ASSERT_TRUE(std::regex_search(log, counts, std::regex("DigitalIOThread: period [0-9.]+ ms, ([0-9]+) steps, "
                                                        "([0-9]+) overruns, at most ([0-9.]+) ms late, ([0-9]+) spells")))
      << log;
  EXPECT_GT(std::stoi(counts[1]), 0) << counts[0];
  EXPECT_GT(std::stod(counts[3]), 200.0) << counts[0];
  EXPECT_GE(std::stoi(counts[4]), 1) << counts[0] << "\n" << ::testing::PrintToString(alarms);
}

// Program execution (an ordinary thread on the first CPU) starved by a FIFO 50 burner that
// holds that CPU for 90 ms of every 100, and the I/O cycles held up to 20 ms of every 50 by
// a FIFO 95 burner beside it, within their bound: the look-ahead's feed only comes late. The
// robot waits for its points and the program reaches its end, with no alarm.
TEST_P(LoadedCyclesTest, ALateFeedSlowsTheRobotAndTheProgramReachesItsEnd) {
  WriteMover(5, false);
  ASSERT_TRUE(StartController()) << m_process->Log();
  varnos::test::CpuBurners feed(varnos::test::RealTimeBurners(Cpus({0}), 50, 90, 100));
  varnos::test::CpuBurners cycles(varnos::test::RealTimeBurners(Cpus({0, 1}), 95, 20, 50));
  ASSERT_EQ(feed.Count() + cycles.Count(), 3u);
  ASSERT_TRUE(StartProgram()) << m_process->Log();
  ASSERT_TRUE(WaitStopped(120.0)) << m_process->Log();
  EXPECT_EQ(Ends(), 1) << "the program's end" << m_process->Log();
  feed.Stop();
  cycles.Stop();
  const std::vector<std::string> alarms = AlarmsUpTo(kStarvedAlarm, 500);
  EXPECT_FALSE(Has(alarms, kStarvedAlarm)) << ::testing::PrintToString(alarms) << m_process->Log();
  EXPECT_FALSE(Has(alarms, "10091")) << ::testing::PrintToString(alarms);
  EXPECT_EQ(Command("state"), "MOTOR_ON");
}

// The mode change, then the motors on and the start, all while the digital I/O cycle gets no
// step (burners hold the first CPU for 2.9 s of every 3): its next step comes long after. The
// program reaches its end, or it stops with its reason; never silently.
TEST_P(LoadedCyclesTest, AModeChangeTheStarvedIoCycleSeesLateEndsNoProgramSilently) {
  m_process->ExpectStarvedStops();  // the burners' stops are what this case checks
  WriteMover(3, false);
  ASSERT_TRUE(StartController()) << m_process->Log();
  ASSERT_EQ(m_pendant.Ask(kSetMode, kManual), kAck);
  // The digital I/O cycle takes the manual mode before the burners come.
  ASSERT_TRUE(WaitUntil([&] { return m_pendant.SystemState(4) == kManual; }, 10.0));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  varnos::test::CpuBurners burners(varnos::test::RealTimeBurners(Cpus({0, 1}), 95, 2900, 3000));
  ASSERT_EQ(burners.Count(), 2u);
  ASSERT_EQ(m_pendant.Ask(kSetMode, kAutomatic), kAck);
  const bool started = m_pendant.Ask(kMotorOn) == kAck && Command("load_prog:mover") == "true" &&
                       Command("pp_to_main") == "true" && Command("start") == "true";
  ASSERT_TRUE(WaitStopped()) << m_process->Log();
  burners.Stop();
  if (started && Ends() == 1) return;  // it ran to its end
  ExpectTheStopToldWhy(AlarmsUpTo("", 2000));
}

// The controller confined to the first two CPUs (as on a two-core target), both taken at
// the highest priority for 0.6 s of every second: the watch, at that priority too, gets no
// look while its activities get no step. It waited for a CPU all that time, so it takes the
// gap for no hold of the process: the starved cycles raise 10090 and the robot stops.
TEST_P(LoadedCyclesTest, AStarvationThatTakesTheWatchToRaisesItsAlarmAndTheRobotStops) {
  m_process->ExpectStarvedStops();  // the burners' stops are what this case checks
  WriteMover(20, true);
  {
    // The controller's threads keep to the CPUs of the thread that starts it.
    cpu_set_t before, two;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    CPU_ZERO(&two);
    CPU_SET(m_cpus[0], &two);
    CPU_SET(m_cpus[1], &two);
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const bool started = StartController();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    ASSERT_TRUE(started) << m_process->Log();
  }
  ASSERT_TRUE(StartProgram()) << m_process->Log();
  varnos::test::CpuBurners burners(varnos::test::RealTimeBurners(Cpus({0, 1}), 99, 600, 1000));
  ASSERT_EQ(burners.Count(), 2u);
  const std::vector<std::string> alarms = AlarmsUpTo(kStarvedAlarm, 20000);
  burners.Stop();
  ASSERT_TRUE(Has(alarms, kStarvedAlarm)) << ::testing::PrintToString(alarms) << m_process->Log();
  EXPECT_TRUE(WaitStopped()) << m_process->Log();
  EXPECT_TRUE(WaitUntil([&] { return Command("state") == "MOTOR_OFF"; }, 20.0)) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("The controller's process got no CPU for"), 0) << "no hold of the process";
}

// The whole controller held for 0.6 s (stopped and continued, as a host holds its virtual
// machine): every activity is late, but none was starved by another's load while the rest
// ran. The hold is told in the log and, beyond the bound of 0.2 s, to the pendant as a
// warning; no starved cycle is raised, and the program runs on.
TEST_P(LoadedCyclesTest, AHoldOfTheWholeProcessIsNoStarvedCycle) {
  WriteMover(20, true);
  ASSERT_TRUE(StartController()) << m_process->Log();
  ASSERT_TRUE(StartProgram()) << m_process->Log();
  const pid_t controller = m_process->Controller();
  ASSERT_GT(controller, 0);
  ASSERT_EQ(::kill(controller, SIGSTOP), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ASSERT_EQ(::kill(controller, SIGCONT), 0);
  ASSERT_TRUE(WaitUntil([&] { return m_process->LogCount("The controller's process got no CPU for") >= 1; }, 20.0))
      << m_process->Log();
  std::vector<std::string> alarms = AlarmsUpTo("10092", 5000);
  const std::vector<std::string> later = AlarmsUpTo(kStarvedAlarm, 1000);
  alarms.insert(alarms.end(), later.begin(), later.end());
  EXPECT_TRUE(Has(alarms, "10092")) << ::testing::PrintToString(alarms) << m_process->Log();
  EXPECT_FALSE(Has(alarms, kStarvedAlarm)) << ::testing::PrintToString(alarms) << m_process->Log();
  EXPECT_EQ(Command("program_state"), kRunning);
  EXPECT_EQ(Command("state"), "MOTOR_ON");
}

INSTANTIATE_TEST_SUITE_P(Periods, LoadedCyclesTest, ::testing::Values(0.002, 0.004),
                         [](const ::testing::TestParamInfo<double>& p) { return p.param == 0.002 ? "Two" : "Four"; });

}  // namespace
