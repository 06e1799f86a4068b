// What deciding a program's corners costs: every corner of a program on one of the build's
// default robots decided in order as program execution decides it (tests/support/zoned_chain.h,
// StopCorners: a trial of the generator over the corner, Planning::CornerTrial, each from the
// state the corner before left where that was blended), the time of one iteration being the
// decisions of the whole program. The trial runs with the generator settings of the motion
// chain once it is configured, as the controller's planner has them when program execution
// asks (its jerk ramp from the robot's acceleration set, its deceleration count by robot type).
// Counters:
//   corners         the corners decided
//   stop_corners    those run as stop corners
//   trial_cycles    the generator's cycles of the runs a verdict rests on, per corner (both
//                   ways)
//   played_cycles   the generator's cycles the trials ran, per corner, failed runs too: a
//                   count of the work that the machine's load does not change
//   max_played_cycles  the most of one corner
//   ms_per_corner   the computer's time per corner (wall clock)
//   max_ms_corner   the longest corner (wall clock)
//   caller_ms       the deciding thread's own CPU time per corner (the judge's benchmark:
//                   the trial's work is done on the judge's thread)
//   motion_ms       the robot's time per corner on the blended runs the verdicts rest on
//                   (the moves' neighbourhood of the corner, or the whole moves, blended)
//   cost_share      the decisions' time over that robot time; max_cost_share of one corner
//   from_rest       corners tried from rest, the runs from the state of the corner before
//                   having come to no rest
//   jerk_ramp_ms, max_decel_num, speed_override  the generator settings the trials ran with
// For instruction counts, run it under callgrind with the decisions alone collected (the
// counts of DecideProgram's call, inclusive, over `corners`):
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*DecideProgram*'
//     build/four/bench/varnos_bench --benchmark_filter='BM_CornerTrial/period_ms:2/robot:0/program:0/'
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
  int corners = 0, stops = 0, from_rest = 0;
  long trial_cycles = 0, played_cycles = 0;
  int max_played_cycles = 0;
  long blended_cycles = 0;   // of the blended runs the verdicts rest on
  double max_seconds = 0.0;  // of one corner (wall clock)
  double max_share = 0.0;    // of one corner: its time over its blended run's
};

// Every corner of the program decided in order; kept out of line so that callgrind can
// collect it alone.
__attribute__((noinline)) Decisions DecideProgram(varnos::test::StopCorners& corners, MotionProgram& program,
                                                  double period) {
  Decisions d;
  for (const auto& line : varnos::test::ProgramLines(program.Finish())) {
    const auto begin = std::chrono::steady_clock::now();
    const std::size_t written = corners.Line(line).size();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (line.size() < 2) continue;
    ++d.corners;
    if (written < line.size()) ++d.stops;
    const Planning::CornerTrial::Result& r = corners.Last();
    d.trial_cycles += std::max(0, r.blended) + std::max(0, r.stopping);
    if (r.from_rest) ++d.from_rest;
    d.played_cycles += r.played;
    d.max_played_cycles = std::max(d.max_played_cycles, r.played);
    d.max_seconds = std::max(d.max_seconds, seconds);
    d.blended_cycles += std::max(0, r.blended);
    if (r.blended > 0) d.max_share = std::max(d.max_share, seconds / (r.blended * period));
  }
  return d;
}

void RunDecisions(benchmark::State& state, const ProgramOf& make, bool judged) {
  varnos::bench::BenchRoot root;
  const double period = state.range(0) / 1000.0;
  const std::size_t which = static_cast<std::size_t>(state.range(1));
  const auto robots = varnos::test::DefaultRobots();
  if (which >= robots.size()) {
    state.SkipWithError("no such robot in this build");
    return;
  }
  Decisions d;
  Planning::CornerTrial::Settings settings;
  double caller = 0.0, wall = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<ChainRobot> robot = robots[which]();
    const KDL::JntArray start = varnos::test::ChainStart(*robot);
    MotionProgram program = make(*robot, start);
    // The chain configured and started as the controller's is before a program runs: the
    // trial takes the planner's generator settings then.
    varnos::test::MotionChain chain(*robot, period);
    if (!chain.ConfigureAndStart(robot->Measured(start))) {
      state.SkipWithError("the motion chain did not start");
      return;
    }
    varnos::test::StopCorners corners(*robot, chain, program);
    settings = corners.Settings();
    std::unique_ptr<CornerJudge> judge;
    if (judged) {
      judge.reset(new CornerJudge(std::unique_ptr<Planning::CornerTrial>(new Planning::CornerTrial(
          &robot->group, &robot->solver, robot->coord.get(), period, {robot->Joints()}))));
      corners.DecideBy([&](const boost::shared_ptr<Planning::TrajectoryBlendingNew>& blend,
                           const Planning::TrajectoryPointAcc* entry, const std::vector<KDL::JntArray>& joints,
                           const Planning::CornerTrial::Settings& s, Planning::CornerTrial::Result* result) {
        return judge->KeepBlend(blend, entry, joints, s, result);
      });
    }
    state.ResumeTiming();
    const double before = ThreadCpuSeconds();
    const auto begin = std::chrono::steady_clock::now();
    d = DecideProgram(corners, program, period);
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    caller = ThreadCpuSeconds() - before;
  }
  const double corners = std::max(1, d.corners);
  state.counters["corners"] = d.corners;
  state.counters["stop_corners"] = d.stops;
  state.counters["from_rest"] = d.from_rest;
  state.counters["trial_cycles"] = d.trial_cycles / corners;
  state.counters["played_cycles"] = d.played_cycles / corners;
  state.counters["max_played_cycles"] = d.max_played_cycles;
  state.counters["ms_per_corner"] = 1000.0 * wall / corners;
  state.counters["max_ms_corner"] = 1000.0 * d.max_seconds;
  state.counters["caller_ms"] = 1000.0 * caller / corners;
  state.counters["motion_ms"] = 1000.0 * d.blended_cycles * period / corners;
  state.counters["cost_share"] = d.blended_cycles > 0 ? wall / (d.blended_cycles * period) : 0.0;
  state.counters["max_cost_share"] = d.max_share;
  state.counters["jerk_ramp_ms"] = 1000.0 * settings.jerk_ramp_time;
  state.counters["max_decel_num"] = settings.max_decel_num;
  state.counters["speed_override"] = settings.speed_override;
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

// 10 lines of 10 mm at `speed` [m/s] turning by 90 deg to and fro, zones of 5 mm: a slow
// program's moves take longer, and so does their trial, cycle by cycle.
MotionProgram TurningLines(ChainRobot& r, const KDL::JntArray& start, double speed) {
  MotionProgram p(r, start);
  for (int k = 0; k < 10; ++k) {
    const double across = (k / 2) % 2 ? -0.01 : 0.01;
    const KDL::Vector side = r.type == 12 ? KDL::Vector(0, 0, across) : KDL::Vector(0, across, 0);
    p.MoveL(k % 2 ? side : KDL::Vector(0.01, 0, 0), speed, k + 1 < 10 ? 0.005 : 0.0);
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
      {"long_slow_lines", LongSlowLines},
      {"lines_10mm_2000", [](ChainRobot& r, const KDL::JntArray& s) { return TurningLines(r, s, 2.0); }},
      {"lines_10mm_50", [](ChainRobot& r, const KDL::JntArray& s) { return TurningLines(r, s, 0.05); }}};
  return programs;
}

void BM_CornerTrial(benchmark::State& state) {
  state.SetLabel(Programs()[state.range(2)].first);
  RunDecisions(state, Programs()[state.range(2)].second, false);
}
void BM_CornerJudge(benchmark::State& state) {
  state.SetLabel(Programs()[state.range(2)].first);
  RunDecisions(state, Programs()[state.range(2)].second, true);
}

void ProgramArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"period_ms", "robot", "program"});
  const int robots = static_cast<int>(varnos::test::DefaultRobots().size());
  for (int period : {2, 4}) {
    for (int r = 0; r < robots; ++r) {
      for (int k = 0; k < static_cast<int>(Programs().size()); ++k) b->Args({period, r, k});
    }
  }
  b->Iterations(1)->Unit(benchmark::kMillisecond);
}

// Arguments: the control period in ms, the robot (the order of DefaultRobots(): in
// varnos-four the four-axis arm, then the six-axis one; in varnos-six the six-axis arm), the
// program (the order of Programs()).
BENCHMARK(BM_CornerTrial)->Apply(ProgramArgs);
BENCHMARK(BM_CornerJudge)->Apply(ProgramArgs);

}  // namespace
