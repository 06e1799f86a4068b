// What deciding a program's corners costs: every corner of a program on the build's default
// robot decided in order as program execution decides it (tests/support/zoned_chain.h,
// StopCorners: a trial of the generator over the corner, Planning::CornerTrial, each from the
// state the corner before left where that was blended), the time of one iteration being the
// decisions of the whole program. Counters:
//   corners         the corners decided
//   stop_corners    those run as stop corners
//   trial_cycles    the generator's cycles the trials ran, per corner (both ways): a count
//                   of the work that the machine's load does not change
//   ms_per_corner   the computer's time per corner (wall clock)
//   caller_ms       the deciding thread's own CPU time per corner (the judge's benchmark:
//                   the trial's work is done on the judge's thread)
// For instruction counts, run it under callgrind with the decisions alone collected:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*DecideProgram*'
//     build/four/bench/varnos_bench --benchmark_filter=BM_CornerTrial
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "bench_root.h"
#include "command/corner_judge.h"
#include "support/zoned_chain.h"

namespace {

using varnos::test::ChainRobot;
using varnos::test::MotionProgram;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

using ProgramOf = std::function<MotionProgram(ChainRobot&, const KDL::JntArray&)>;

struct Decisions {
  int corners = 0, stops = 0;
  long trial_cycles = 0;
};

// Every corner of the program decided in order; kept out of line so that callgrind can
// collect it alone.
__attribute__((noinline)) Decisions DecideProgram(varnos::test::StopCorners& corners, MotionProgram& program) {
  Decisions d;
  for (const auto& line : varnos::test::ProgramLines(program.Finish())) {
    const std::size_t written = corners.Line(line).size();
    if (line.size() < 2) continue;
    ++d.corners;
    if (written < line.size()) ++d.stops;
    const Planning::CornerTrial::Result& r = corners.Last();
    d.trial_cycles += std::max(0, r.blended) + std::max(0, r.stopping);
  }
  return d;
}

void RunDecisions(benchmark::State& state, const ProgramOf& make, bool judged) {
  varnos::bench::BenchRoot root;
  const double period = state.range(0) / 1000.0;
  Decisions d;
  double caller = 0.0, wall = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    // The build's own default robot.
    std::unique_ptr<ChainRobot> robot = varnos::test::DefaultRobots().front()();
    const KDL::JntArray start = varnos::test::ChainStart(*robot);
    MotionProgram program = make(*robot, start);
    varnos::test::MotionChain chain(*robot, period);
    varnos::test::StopCorners corners(*robot, chain, program);
    std::unique_ptr<CornerJudge> judge;
    if (judged) {
      judge.reset(new CornerJudge(std::unique_ptr<Planning::CornerTrial>(new Planning::CornerTrial(
          &robot->group, &robot->solver, robot->coord.get(), period, {robot->Joints()}))));
      corners.DecideBy([&](const boost::shared_ptr<Planning::TrajectoryBlendingNew>& blend,
                           const Planning::TrajectoryPointAcc* entry, const std::vector<KDL::JntArray>& joints,
                           const Planning::CornerTrial::Settings& settings, Planning::CornerTrial::Result* result) {
        return judge->KeepBlend(blend, entry, joints, settings, result);
      });
    }
    state.ResumeTiming();
    const double before = ThreadCpuSeconds();
    const auto begin = std::chrono::steady_clock::now();
    d = DecideProgram(corners, program);
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    caller = ThreadCpuSeconds() - before;
  }
  const double corners = std::max(1, d.corners);
  state.counters["corners"] = d.corners;
  state.counters["stop_corners"] = d.stops;
  state.counters["trial_cycles"] = d.trial_cycles / corners;
  state.counters["ms_per_corner"] = 1000.0 * wall / corners;
  state.counters["caller_ms"] = 1000.0 * caller / corners;
}

// 150 mm lines at 50 mm/s turning by 90 deg, zones of 5 mm: the moves take seconds.
MotionProgram LongSlowLines(ChainRobot& r, const KDL::JntArray& start) {
  MotionProgram p(r, start);
  const KDL::Vector across = r.type == 12 ? KDL::Vector(0, 0, 0.15) : KDL::Vector(0, 0.15, 0);
  p.MoveL(KDL::Vector(0.15, 0, 0), 0.05, 0.005).MoveL(across, 0.05, 0.005).MoveL(KDL::Vector(-0.15, 0, 0), 0.05);
  return p;
}

// 40 lines of 10 mm turning by 150 deg to and fro at 2 m/s, zones of 5 mm and 10 %.
MotionProgram SharpChain(ChainRobot& r, const KDL::JntArray& start) {
  MotionProgram p(r, start);
  p.ZoneFraction(0.1);
  const double a = 75.0 * M_PI / 180.0;
  for (int k = 0; k < 40; ++k) {
    const double back = (k / 20) % 2 ? -1.0 : 1.0;
    const double across = 0.01 * std::sin(k % 2 ? -a : a);
    p.MoveL(KDL::Vector(back * 0.01 * std::cos(a), r.type == 12 ? 0.0 : back * across, r.type == 12 ? back * across : 0.0),
            2.0, k + 1 < 40 ? 0.005 : 0.0);
  }
  return p;
}

// Rounds of a line, an arc, a line back and a joint move aside, all blended.
MotionProgram Rounds(ChainRobot& r, const KDL::JntArray& start) {
  MotionProgram p(r, start);
  for (int k = 0; k < 4; ++k) varnos::test::AddRound(p, r, start, k, k == 3);
  return p;
}

const std::vector<std::pair<const char*, ProgramOf>>& Programs() {
  static const std::vector<std::pair<const char*, ProgramOf>> programs = {
      {"zigzag", [](ChainRobot& r, const KDL::JntArray& s) { return varnos::test::Zigzag(r, s); }},
      {"joint_turns_s50", [](ChainRobot& r, const KDL::JntArray& s) { return varnos::test::JointTurns(r, s, 0.05, 0.5); }},
      {"joint_turns_s5", [](ChainRobot& r, const KDL::JntArray& s) { return varnos::test::JointTurns(r, s, 0.005, 0.1); }},
      {"sharp_170_z2_4000", [](ChainRobot& r, const KDL::JntArray& s) { return varnos::test::SharpCorner(r, s, 170, 0.002, 4.0); }},
      {"sharp_chain_150", SharpChain},
      {"lines_arcs_joints", Rounds},
      {"long_slow_lines", LongSlowLines}};
  return programs;
}

void BM_CornerTrial(benchmark::State& state) {
  state.SetLabel(Programs()[state.range(1)].first);
  RunDecisions(state, Programs()[state.range(1)].second, false);
}
void BM_CornerJudge(benchmark::State& state) {
  state.SetLabel(Programs()[state.range(1)].first);
  RunDecisions(state, Programs()[state.range(1)].second, true);
}

void ProgramArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"period_ms", "program"});
  for (int k = 0; k < static_cast<int>(Programs().size()); ++k) b->Args({2, k});
  b->Iterations(1)->Unit(benchmark::kMillisecond);
}

// Arguments: the control period in ms, the program (the order of Programs()).
BENCHMARK(BM_CornerTrial)->Apply(ProgramArgs);
BENCHMARK(BM_CornerJudge)->Apply(ProgramArgs);

}  // namespace
