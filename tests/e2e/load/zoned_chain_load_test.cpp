// Zoned programs run by the controller program while CPU burners load the CPUs on which the
// look-ahead and the hardware cycle run, and while program execution itself is busy inside a
// zoned chain (a loop between two zoned moves holds back the next motion line): the threads
// that feed the planner come late. The robot then slows down or waits for the points ahead;
// the valid program runs on, round after round, without an error stop. The burners end with
// the test and at the latest after their time limit.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/build_variant.h"
#include "support/controller_process.h"
#include "support/cpu_burner.h"
#include "support/program_rig.h"
#include "support/task_rig.h"

namespace {

using varnos::test::PerBuild;

constexpr int kBurnersPerCpu = 3;
// How long the rounds may take at most beside the burners: a bound for a program that
// stalls, not the time they take (that is the CPU's the machine leaves them, other tests'
// load and real-time threads beside this one included).
constexpr std::chrono::seconds kPatience{600};
constexpr int kRounds = 2;  // rounds that end the run

// A move to the start moved by (dx, dz) mm in the plane of the four-axis arm.
std::string MoveTo(double dx, double dz, const char* speed, const char* zone) {
  char text[160];
  std::snprintf(text, sizeof text, "  MoveL Offs(start, %.1f, 0, %.1f), %s, %s, tool0", dx, dz, speed, zone);
  return text;
}

// One round from the start (the TCP pointing down at (310, 0, 810) mm for the four-axis arm,
// at (250, 0, 620) mm for the smaller six-axis one): five times round a rhombus of 107.7 mm
// sides at 500 mm/s with zones of 10 mm, with a loop of program lines between two of its
// zoned moves halfway, then seven times round a rectangle of 50 x 20 mm in moves of 10 mm at
// 300 mm/s with zones of 3 mm; the last move fine.
std::vector<std::string> Round() {
  std::vector<std::string> lines{"  MoveAbsJ jstart, vfast, fine, tool0", "  start = CalcRobT(jstart, tool0)"};
  const double rhombus[4][2] = {{100, -40}, {200, 0}, {100, 40}, {0, 0}};
  for (int i = 0; i < 20; ++i) {
    lines.push_back(MoveTo(rhombus[i % 4][0], rhombus[i % 4][1], "vfast", "z10"));
    if (i == 10) {
      lines.insert(lines.end(), {"  busy = 0", "  WHILE (busy < 200)", "    busy = busy + 1", "  ENDWHILE"});
    }
  }
  // The rectangle's corners of its moves, from the start on.
  std::vector<std::pair<double, double>> loop;
  for (int k = 1; k <= 5; ++k) loop.emplace_back(10 * k, 0);
  for (int k = 1; k <= 2; ++k) loop.emplace_back(50, 10 * k);
  for (int k = 4; k >= 0; --k) loop.emplace_back(10 * k, 20);
  for (int k = 1; k >= 0; --k) loop.emplace_back(0, 10 * k);
  const std::size_t moves = 7 * loop.size();
  for (std::size_t i = 0; i < moves; ++i) {
    const auto& p = loop[i % loop.size()];
    lines.push_back(MoveTo(p.first, p.second, "vshort", i + 1 < moves ? "z3" : "fine"));
  }
  lines.push_back("  rounds = rounds + 1");
  return lines;
}

using ZonedChainLoadTest = varnos::test::ControllerProcessTest;

TEST_F(ZonedChainLoadTest, ZonedProgramsRunOnWithoutAnErrorStopBesideCpuBurners) {
  const std::string dir = varnos::test::WriteProject(
      "zoned_load", Round(),
      {"  PERS int rounds = 0", "  int busy = 0", "  robtarget start = p:{{0,0,0},{1,0,0,0}}{cfg 0,0,0,0}{EJ 0,0,0,0,0,0}",
       // The joints of the start (the four-axis arm's fourth joint is its first external one).
       PerBuild<std::string>("  CONST jointtarget jstart = j:{-32.358,29.278,3.080,0,0,0}{EJ 0,0,0,0,0,0}",
                             "  CONST jointtarget jstart = j:{0,-34.464,47.304,0,-12.840,0}{EJ 0,0,0,0,0,0}"),
       "  speed vfast = v:{100,500,500,1000,300}",
       "  speed vshort = v:{100,300,500,1000,300}", "  zone z10 = s:{10,10}", "  zone z3 = s:{3,10}",
       "  zone fine = s:{0,0}"});
  // A static motion task repeats its program.
  ASSERT_NO_FATAL_FAILURE(AddStaticMotionTask(31, "zoned_load", dir));
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  const std::string module = dir + "/main.mod";
  // The look-ahead's thread keeps to the first CPU and the hardware cycle's (with the
  // planner) to the second.
  varnos::test::BurnerSpec spec;
  spec.cpus = {0, 1};
  spec.per_cpu = kBurnersPerCpu;
  spec.limit = kPatience + std::chrono::seconds(60);
  varnos::test::CpuBurners burners(spec);
  ASSERT_EQ(burners.Count(), 2u * kBurnersPerCpu);
  const std::vector<std::string> stops = {"Code[50085]", "Code[50032]", "Code[50078]", "Code[50024]",
                                          "Code[50084]", "Code[50031]", "Motion planner in error state"};
  auto stopped = [&] {
    for (const std::string& text : stops) {
      if (m_process->LogCount(text) > 0) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (stopped() || varnos::test::StoredInt(module, "rounds") >= kRounds) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  burners.Stop();
  const int rounds = varnos::test::StoredInt(module, "rounds");
  RecordProperty("rounds", rounds);
  for (const std::string& text : stops) EXPECT_EQ(0, m_process->LogCount(text)) << text << " after " << rounds << " rounds";
  EXPECT_GE(rounds, kRounds);
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

}  // namespace
