// Dense zoned chains run by the controller program as a user runs them: a static motion
// task repeats a program of 100 collinear MoveL of 3 mm after a MoveAbsJ and 300 of 1 mm back
// along them, at 1000 mm/s, each zoned but the last, program execution feeding the look-ahead
// line by line as it runs, in both control periods. Every cycle's set-point is recorded from
// the ROS diagnostics with rostopic, and over a whole round of the program every joint keeps
// its speed limit and its acceleration and jerk within 1.5 times their limits: a bound that
// falls below the robot's speed (the feed's, at a new point) is met by braking, never by a
// cut of the speed from one cycle to the next. And each chain holds the level its feed
// allows: from its first to its last cycle at 90 % of its top speed no cycle is slower, and
// that stretch covers more than half the chain, with no surge above the level and no dip
// below it. That level is the pace program execution keeps on the controller's first CPU,
// so the level is judged on two CPUs the test gives the controller (VARNOS_TEST_CPUS): the
// least busy ones but the first two, where the suite's burners and other controllers keep
// their real-time threads. Where other programs' real-time threads still take those CPUs'
// time during the round, the pace they leave varies with them (the robot follows it down
// and up): the level is not judged, and the test says so as a skip naming them. Program
// execution is an ordinary thread, which other programs' ordinary threads on its CPU delay:
// a failure of the level tells how long it waited for its CPU in the round. The bands are
// judged on the controller's own first two CPUs, whatever runs there.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/os/Scheduling.hpp>

#include "support/build_variant.h"
#include "support/foreign_load.h"
#include "support/controller_process.h"
#include "support/program_rig.h"
#include "support/ros_master.h"
#include "support/set_point_recording.h"
#include "support/task_rig.h"
#include "support/thread_usage.h"
#include "support/wait.h"

namespace {

using varnos::test::PerBuild;
using varnos::test::RecordedCycle;

constexpr double kBand = 1.5;            // of the acceleration and jerk limits
constexpr double kVelTolerance = 1e-6;   // relative
constexpr double kBandTolerance = 1e-3;  // relative to the band: the set-points measure the motion
constexpr double kChainLength = 0.3;     // [m]
constexpr double kOnLine = 1e-6;         // [m] a chain's end from where it is to be
constexpr double kHeldBand = 0.1;        // share of its top a chain's speed stays within
// Other programs' real-time threads took more than this share of one CPU of the controller's
// CPUs during the round: the feed's pace was theirs to set. Below it they took less of the
// feed's CPU than the band the level is held in. On CPUs of its own the controller still
// meets other controllers' threads that keep to no CPU (a few % of one, in short spells).
constexpr double kForeignShare = kHeldBand;

struct Chain {
  const char* name;
  int moves;
  double length;  // [mm], along x (back along it when negative)
  const char* zone;
};
// The second chain runs back along the first one.
const Chain kChains[] = {{"3 mm moves", 100, 3.0, "z3"}, {"1 mm moves", 300, -1.0, "z1"}};

// A move to the start moved by dx mm along x.
std::string MoveTo(double dx, const char* speed, const char* zone) {
  char text[160];
  std::snprintf(text, sizeof text, "  MoveL Offs(start, %.1f, 0, 0), %s, %s, tool0", dx, speed, zone);
  return text;
}

// One round: a joint move to the start, then the chains, each from rest (program execution
// waits after each chain's last move, which is fine).
std::vector<std::string> Round() {
  std::vector<std::string> lines{"  MoveAbsJ jstart, vjoint, fine, tool0", "  start = CalcRobT(jstart, tool0)"};
  double at = 0.0;
  for (const Chain& chain : kChains) {
    for (int k = 1; k <= chain.moves; ++k) {
      lines.push_back(MoveTo(at + k * chain.length, "vdense", k < chain.moves ? chain.zone : "fine"));
    }
    at += chain.moves * chain.length;
    lines.push_back("  Wait 0.1");
  }
  lines.push_back("  rounds = rounds + 1");
  return lines;
}

std::vector<std::string> Declarations() {
  return {"  PERS int rounds = 0", "  robtarget start = p:{{0,0,0},{1,0,0,0}}{cfg 0,0,0,0}{EJ 0,0,0,0,0,0}",
          // The TCP pointing down at (310, 0, 810) mm for the four-axis arm, at (250, 0, 620)
          // mm for the six-axis one (the four-axis arm's fourth joint is its first external one).
          PerBuild<std::string>("  CONST jointtarget jstart = j:{-32.358,29.278,3.080,0,0,0}{EJ 0,0,0,0,0,0}",
                                "  CONST jointtarget jstart = j:{0,-34.464,47.304,0,-12.840,0}{EJ 0,0,0,0,0,0}"),
          "  speed vjoint = v:{50,500,500,1000,300}", "  speed vdense = v:{100,1000,500,1000,300}",
          "  zone z3 = s:{3,50}", "  zone z1 = s:{1,50}", "  zone fine = s:{0,0}"};
}

// The chains of a recording: the motions from rest to rest that run kChainLength along x,
// the first forwards, the second back.
struct Found {
  std::size_t chain;
  varnos::test::Motion motion;
};
std::vector<Found> FindChains(const std::vector<RecordedCycle>& cycles) {
  std::vector<Found> found;
  for (const varnos::test::Motion& m : varnos::test::Motions(cycles)) {
    const KDL::Vector run = cycles[m.last].tcp - cycles[m.first - 1].tcp;
    for (std::size_t c = 0; c < std::size(kChains); ++c) {
      const double along = std::copysign(kChainLength, kChains[c].length);
      if ((run - KDL::Vector(along, 0, 0)).Norm() < kOnLine) found.push_back({c, m});
    }
  }
  return found;
}

// The motions of a recording from rest to rest, for a failure's message: the cycles of each
// and where it took the tool [mm].
std::string MotionsSeen(const std::vector<RecordedCycle>& cycles) {
  std::string text;
  for (const varnos::test::Motion& m : varnos::test::Motions(cycles)) {
    const KDL::Vector run = (cycles[m.last].tcp - cycles[m.first - 1].tcp) * 1000.0;
    char line[120];
    std::snprintf(line, sizeof line, "\n  cycles %zu to %zu: (%.3f, %.3f, %.3f) mm", m.first, m.last, run.x(), run.y(),
                  run.z());
    text += line;
  }
  return text.empty() ? " none" : text;
}

// The speeds at 40 points along a chain, for a failure's message.
std::string Profile(const std::vector<double>& speed) {
  std::string text;
  const std::size_t step = std::max<std::size_t>(1, speed.size() / 40);
  for (std::size_t i = 0; i < speed.size(); i += step) text += " " + std::to_string(std::lround(speed[i] * 1000));
  return text;
}

// A whole round of the program in the started controller (control period `period`), every
// cycle's set-point as the ROS diagnostics give it.
class DenseChainTest : public varnos::test::ControllerProcessTest, public ::testing::WithParamInterface<double> {
 protected:
  // `own_cpus`: on two CPUs of its own, where other programs' real-time load is measured.
  void RecordRound(std::vector<RecordedCycle>& cycles, bool own_cpus = false) {
    varnos::test::RosMaster master;
    ASSERT_TRUE(master.Ready());
    SetEnv("PYTHONUNBUFFERED", "1");  // rostopic's lines reach the recording as they come
    const std::string dir = varnos::test::WriteProject("dense", Round(), Declarations());
    ASSERT_NO_FATAL_FAILURE(AddStaticMotionTask(31, "dense", dir));
    varnos::test::SetPointRecording recording;
    ASSERT_TRUE(recording.Start());
    std::unique_ptr<varnos::test::ForeignRealTimeLoad> foreign;
    if (own_cpus) {
      m_cpus = varnos::test::QuietCpus(2, {0, 1});
      ASSERT_EQ(m_cpus.size(), 2u) << "this machine has no two CPUs besides the first two";
      SetEnv(RTT::os::kTestCpusVariable, varnos::test::CpuListText(m_cpus));
      foreign.reset(new varnos::test::ForeignRealTimeLoad(m_cpus));
    }
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::string> args = {"--ros_enable"};
    if (GetParam() != 0.002) args.insert(args.end(), {"-t", std::to_string(GetParam())});
    ASSERT_TRUE(m_process->Start(args)) << m_process->Log();
    ASSERT_TRUE(recording.Live()) << m_process->Log();
    std::map<pid_t, varnos::test::ThreadUsage> pet_before;
    if (own_cpus) {
      ASSERT_NO_FATAL_FAILURE(FindProgramExecution(pet_before));
    }
    // Two rounds end after the recording began: the first of them lies in it whole.
    const std::string module = dir + "/main.mod";
    const int rounds = varnos::test::StoredInt(module, "rounds");
    const bool ran =
        varnos::test::WaitUntil([&] { return varnos::test::StoredInt(module, "rounds") >= rounds + 2; }, 120.0);
    recording.Stop();
    if (foreign) {
      const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      m_foreign_share = foreign->Seconds() / span;
      m_foreign_top = foreign->Top();
      for (const auto& t : varnos::test::UsageBetween(pet_before, varnos::test::ThreadUsages(m_process->Controller()))) {
        if (pet_before.count(t.first) != 0) m_pet_waited = std::max(m_pet_waited, t.second.waited_ns * 1e-9 / span);
      }
    }
    ASSERT_TRUE(ran) << m_process->Log();
    ASSERT_TRUE(m_process->Stop()) << m_process->Log();
    std::string why;
    ASSERT_TRUE(recording.Cycles(GetParam(), cycles, why)) << why;
    std::vector<int> seen(std::size(kChains), 0);
    for (const Found& f : FindChains(cycles)) ++seen[f.chain];
    for (std::size_t c = 0; c < std::size(kChains); ++c) {
      ASSERT_GE(seen[c], 1) << kChains[c].name << " not recorded from rest to rest; the motions recorded:"
                            << MotionsSeen(cycles);
    }
  }

  // Program execution's threads ("PET") of the started controller, with what the kernel
  // had counted of them by then.
  void FindProgramExecution(std::map<pid_t, varnos::test::ThreadUsage>& pet) {
    ASSERT_TRUE(varnos::test::WaitUntil(
        [&] {
          for (const auto& t : varnos::test::ThreadUsages(m_process->Controller())) {
            if (t.second.name == "PET") pet[t.first] = t.second;
          }
          return !pet.empty();
        },
        30.0))
        << "no program execution thread in the controller" << m_process->Log();
  }
  // What the pace of the feed had of the controller's first CPU, for a failure's message.
  std::string PaceConditions() const {
    char text[200];
    std::snprintf(text, sizeof text,
                  "program execution waited for its CPU %.1f %% of the round; other programs' real-time threads took "
                  "%.1f %% of a CPU on CPUs %s",
                  m_pet_waited * 100, m_foreign_share * 100, varnos::test::CpuListText(m_cpus).c_str());
    return text;
  }

  // The controller's own CPUs, and of one CPU what other programs' real-time threads took
  // on them while recording (the most of it by); the most of the round any program
  // execution thread waited for its CPU.
  std::vector<int> m_cpus;
  double m_foreign_share = 0.0;
  std::string m_foreign_top;
  double m_pet_waited = 0.0;
};

TEST_P(DenseChainTest, EverySetPointKeepsTheJointsBands) {
  const double period = GetParam();
  SCOPED_TRACE(::testing::Message() << varnos::test::BuildName() << ", period " << period * 1000 << " ms");
  const std::vector<varnos::test::JointLimit> limits = varnos::test::DefaultRobotJointLimits();
  ASSERT_FALSE(limits.empty());
  std::vector<RecordedCycle> cycles;
  RecordRound(cycles);
  if (HasFatalFailure()) return;
  const varnos::test::LimitPeaks peaks = varnos::test::JointPeaks(cycles, limits, period);
  RecordProperty("jerk", std::to_string(peaks.jerk.share));
  EXPECT_LE(peaks.vel.share, 1.0 + kVelTolerance) << "cycle " << peaks.vel.cycle << " joint " << peaks.vel.joint + 1;
  EXPECT_LE(peaks.acc.share, kBand * (1.0 + kBandTolerance))
      << "cycle " << peaks.acc.cycle << " joint " << peaks.acc.joint + 1;
  EXPECT_LE(peaks.jerk.share, kBand * (1.0 + kBandTolerance))
      << "cycle " << peaks.jerk.cycle << " joint " << peaks.jerk.joint + 1;
}

TEST_P(DenseChainTest, EachChainHoldsTheLevelItsFeedAllows) {
  const double period = GetParam();
  SCOPED_TRACE(::testing::Message() << varnos::test::BuildName() << ", period " << period * 1000 << " ms");
  std::vector<RecordedCycle> cycles;
  RecordRound(cycles, true);
  if (HasFatalFailure()) return;
  RecordProperty("foreign_real_time_share", std::to_string(m_foreign_share));
  RecordProperty("program_execution_waited", std::to_string(m_pet_waited));
  if (m_foreign_share > kForeignShare) {
    GTEST_SKIP() << "other programs' real-time threads took " << m_foreign_share * 100 << " % of a CPU on CPUs "
                 << varnos::test::CpuListText(m_cpus) << ", the controller's, during the round (" << m_foreign_top
                 << "): the level program execution can feed is theirs";
  }
  SCOPED_TRACE(PaceConditions());
  for (const Found& f : FindChains(cycles)) {
    SCOPED_TRACE(::testing::Message() << kChains[f.chain].name << " from cycle " << f.motion.first);
    const std::vector<double> speed = varnos::test::ToolSpeeds(cycles, f.motion, period);
    ASSERT_FALSE(speed.empty());
    const double top = *std::max_element(speed.begin(), speed.end());
    const double floor = (1.0 - kHeldBand) * top;
    std::size_t first = 0, last = speed.size() - 1;
    while (speed[first] < floor) ++first;
    while (speed[last] < floor) --last;
    double held = 0.0;
    std::size_t slowest = first;
    for (std::size_t i = first; i <= last; ++i) {
      held += speed[i] * period;
      if (speed[i] < speed[slowest]) slowest = i;
    }
    EXPECT_GE(speed[slowest], floor) << "cycle " << slowest << " of the chain: " << speed[slowest] * 1000
                                     << " mm/s, top " << top * 1000 << " mm/s";
    EXPECT_GT(held, 0.5 * kChainLength) << "top " << top * 1000 << " mm/s, the chain's speed [mm/s] at every "
                                        << "40th of it:" << Profile(speed);
  }
}

INSTANTIATE_TEST_SUITE_P(Periods, DenseChainTest, ::testing::Values(0.002, 0.004),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return std::to_string(static_cast<int>(std::lround(info.param * 1000))) + "ms";
                         });

}  // namespace
