// Zones against fine points in the started controller while program execution is late: a
// real-time burner on program execution's CPU (FIFO 50, busy 9 of every 10 ms) leaves its
// thread a tenth of that CPU, and burners at the priority of the look-ahead and the planner
// on both of the controller's CPUs delay those too. A static motion task runs, by program execution,
// the zigzag of 40 lines turning 127 deg with zones s:{5,10}, joint moves with zones
// s:{50,50}, 30 lines of 10 mm turning 150 deg with zones s:{5,10}, joint moves and lines
// mixed, arcs with zones and random chains of lines, each once with its zones and once with
// fine points, in both control periods. Every control cycle's set-point is recorded from the
// ROS diagnostics with rostopic, and each program's time is counted in control cycles, from
// the cycle the robot leaves the start to the one it reaches the program's last target: the
// zones never take longer, and every set-point keeps the joints' speed limits and their
// acceleration and jerk within 1.5 times their limits. The controller runs on two CPUs the
// test gives it (VARNOS_TEST_CPUS) and the burners keep to those: the lateness is the one the
// test makes, not doubled by other programs' real-time load on the first two CPUs (other
// controllers' cycles, other tests' burners).
#include <chrono>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/os/Scheduling.hpp>

#include "support/build_variant.h"
#include "support/controller_process.h"
#include "support/cpu_burner.h"
#include "support/foreign_load.h"
#include "support/ros_master.h"
#include "support/set_point_recording.h"
#include "support/task_rig.h"
#include "support/wait.h"
#include "support/zone_programs.h"

namespace {

using varnos::test::Fixed;
using varnos::test::RecordedCycle;
using varnos::test::ZoneProgram;

constexpr double kDeg = M_PI / 180.0;
constexpr double kBand = 1.5;            // of the acceleration and jerk limits
constexpr double kVelTolerance = 1e-6;   // relative
constexpr double kBandTolerance = 1e-3;  // relative to the band: the set-points measure the motion
constexpr double kRest = 0.1;            // [s] after each program and each move back to the start
constexpr double kStartRest = 4.0;       // [s] before the programs, while the recording sets up
constexpr double kRoundSeconds = 600.0;  // the most one round of the project may take
constexpr double kAtTarget = 1e-6;       // [m], [rad]: a set-point on a program's last target
// The burners: program execution's CPU nearly taken, and the real-time activities' CPUs
// shared at their priority (the controller's first and second CPU).
constexpr int kLatePriority = 50, kLateBusyMs = 9, kLatePeriodMs = 10;
constexpr int kActivityPriority = 99, kActivityBusyMs = 1, kActivityPeriodMs = 5;

std::vector<ZoneProgram> Programs() {
  return {varnos::test::Zigzag(),        varnos::test::JointTurns("zj50"),   varnos::test::SharpChain(30),
          varnos::test::MoveJMoveL(),    varnos::test::ArcChain(),           varnos::test::RandomChain(1, 8),
          varnos::test::RandomChain(2, 8)};
}


// The set-point is on the program's last target: its joints, or the TCP at its offset from
// the TCP at the start.
bool AtEnd(const ZoneProgram& p, const RecordedCycle& c, const KDL::Vector& start_tcp) {
  if (p.end_joints.empty()) return (c.tcp - (start_tcp + p.end_offset / 1000.0)).Norm() < kAtTarget;
  for (std::size_t j = 0; j < c.q.size() && j < p.end_joints.size(); ++j) {
    if (std::fabs(c.q[j] - p.end_joints[j] * kDeg) > kAtTarget) return false;
  }
  return true;
}

// A program's run: from the cycle the robot leaves the start to the first in which it is
// on the program's last target and stays there, [first, last]: a program may pass its last
// target on its way (the joint and line mix blends into a line at that very point).
struct ProgramRun {
  std::size_t first = 0, last = 0;
  int Cycles() const { return static_cast<int>(last - first + 1); }
};

// The runs of the programs, zoned and fine in turn, after the long rest at the start; false
// (and why) where the recording does not show them all.
bool FindRuns(const std::vector<RecordedCycle>& cycles, const std::vector<ZoneProgram>& programs, double period,
              std::vector<ProgramRun>& runs, std::string& why) {
  // The start: where the robot stands through the first long rest after it has moved.
  const std::size_t long_rest = static_cast<std::size_t>(kStartRest / 2 / period);
  std::size_t k = 1, still = 0;
  for (; k < cycles.size() && still < long_rest; ++k) still = cycles[k].q == cycles[k - 1].q ? still + 1 : 0;
  if (still < long_rest) {
    why = "no long rest at the start recorded";
    return false;
  }
  const std::vector<double> home = cycles[k - 1].q;
  const KDL::Vector home_tcp = cycles[k - 1].tcp;
  // The moves back to the start end on it to the rounding of the joint interpolation.
  auto at_home = [&](const RecordedCycle& c) {
    for (std::size_t j = 0; j < c.q.size(); ++j) {
      if (std::fabs(c.q[j] - home[j]) > kAtTarget) return false;
    }
    return true;
  };
  for (std::size_t i = 0; i < 2 * programs.size(); ++i) {
    const ZoneProgram& p = programs[i / 2];
    while (k < cycles.size() && at_home(cycles[k])) ++k;
    ProgramRun run;
    run.first = k;
    while (k + 1 < cycles.size() && !(AtEnd(p, cycles[k], home_tcp) && cycles[k + 1].q == cycles[k].q)) ++k;
    if (k + 1 >= cycles.size()) k = cycles.size();
    if (k >= cycles.size()) {
      why = p.name + (i % 2 ? " fine" : " zoned") + ": its last target never reached after cycle " +
            std::to_string(run.first) + " of " + std::to_string(cycles.size());
      return false;
    }
    run.last = k;
    runs.push_back(run);
    // Back at the start, whatever the program did on its way.
    while (k < cycles.size() && !at_home(cycles[k])) ++k;
  }
  return true;
}

// Where in `run` the robot stood still for two cycles or more, as "<cycle of the run>+<cycles>"
// ("none" where it never did): a zoned run that took longer stood while program execution
// had nothing written ahead, or only slowed down.
std::string Stands(const std::vector<RecordedCycle>& cycles, const ProgramRun& run) {
  std::string stands;
  std::size_t still = 0;
  for (std::size_t c = run.first + 1; c <= run.last + 1; ++c) {  // the one past the run ends a stand
    if (c <= run.last && cycles[c].q == cycles[c - 1].q) {
      ++still;
      continue;
    }
    if (still >= 2) stands += " " + std::to_string(c - run.first - still) + "+" + std::to_string(still);
    still = 0;
  }
  return stands.empty() ? " none" : stands;
}

class ZoneLoadTest : public varnos::test::ControllerProcessTest, public ::testing::WithParamInterface<double> {
 protected:
  void SetUp() override {
    ControllerProcessTest::SetUp();
    m_cpus = UseQuietCpus();
  }
  std::vector<int> m_cpus;  // the controller's first and second CPU
};

TEST_P(ZoneLoadTest, ZonesNeverTakeLongerThanFinePointsWhileProgramExecutionIsLate) {
  const double period = GetParam();
  SCOPED_TRACE(::testing::Message() << varnos::test::BuildName() << ", period " << period * 1000 << " ms");
  const std::vector<varnos::test::JointLimit> limits = varnos::test::DefaultRobotJointLimits();
  ASSERT_FALSE(limits.empty());
  varnos::test::RosMaster master;
  ASSERT_TRUE(master.Ready());
  SetEnv("PYTHONUNBUFFERED", "1");  // rostopic's lines reach the recording as they come
  const std::vector<ZoneProgram> programs = Programs();
  const std::string dir = varnos::test::WriteZoneProject("zone_load", programs, kRest, kStartRest);
  ASSERT_NO_FATAL_FAILURE(AddStaticMotionTask(31, "zone_load", dir));
  varnos::test::BurnerSpec late =
      varnos::test::RealTimeBurners({m_cpus[0]}, kLatePriority, kLateBusyMs, kLatePeriodMs);
  varnos::test::BurnerSpec activities =
      varnos::test::RealTimeBurners(m_cpus, kActivityPriority, kActivityBusyMs, kActivityPeriodMs);
  late.limit = activities.limit = std::chrono::seconds(static_cast<int>(kRoundSeconds + 120));
  varnos::test::SetPointRecording recording;
  ASSERT_TRUE(recording.Start());
  std::vector<std::string> args{"--ros_enable"};
  if (period != 0.002) args.insert(args.end(), {"-t", Fixed(period)});
  ASSERT_TRUE(m_process->Start(args)) << m_process->Log();
  ASSERT_TRUE(recording.Live()) << m_process->Log();
  varnos::test::CpuBurners late_burner(late), activity_burners(activities);
  ASSERT_EQ(late_burner.Count(), 1u);
  ASSERT_EQ(activity_burners.Count(), 2u);
  const std::string module = dir + "/main.mod";
  const bool round =
      varnos::test::WaitUntil([&] { return varnos::test::StoredInt(module, "rounds") >= 1; }, kRoundSeconds);
  late_burner.Stop();
  activity_burners.Stop();
  recording.Stop();
  ASSERT_TRUE(round) << m_process->Log();
  EXPECT_EQ(0, m_process->LogCount("Motion planner in error state"));
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();

  std::vector<RecordedCycle> cycles;
  std::string why;
  ASSERT_TRUE(recording.Cycles(period, cycles, why)) << why;
  std::vector<ProgramRun> runs;
  ASSERT_TRUE(FindRuns(cycles, programs, period, runs, why)) << why;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const int zoned = runs[2 * i].Cycles(), fine = runs[2 * i + 1].Cycles();
    std::printf("%s, %g ms, program execution late: zoned %d cycles, fine %d\n", programs[i].name.c_str(),
                period * 1000, zoned, fine);
    EXPECT_LE(zoned, fine) << programs[i].name << "; the zoned run stood at" << Stands(cycles, runs[2 * i])
                           << ", the fine one at" << Stands(cycles, runs[2 * i + 1]);
  }
  const varnos::test::LimitPeaks peaks = varnos::test::JointPeaks(cycles, limits, period);
  EXPECT_LE(peaks.vel.share, 1.0 + kVelTolerance) << "cycle " << peaks.vel.cycle << " joint " << peaks.vel.joint + 1;
  EXPECT_LE(peaks.acc.share, kBand * (1.0 + kBandTolerance))
      << "cycle " << peaks.acc.cycle << " joint " << peaks.acc.joint + 1;
  EXPECT_LE(peaks.jerk.share, kBand * (1.0 + kBandTolerance))
      << "cycle " << peaks.jerk.cycle << " joint " << peaks.jerk.joint + 1;
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

INSTANTIATE_TEST_SUITE_P(Periods, ZoneLoadTest, ::testing::Values(0.002, 0.004),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return std::to_string(static_cast<int>(std::lround(info.param * 1000))) + "ms";
                         });

}  // namespace
