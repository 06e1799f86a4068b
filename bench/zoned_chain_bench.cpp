// How long the robot takes per move on chains of short moves blended by zones, on the build's
// default robot, with the look-ahead and the planner fed as program execution feeds them (see
// tests/support/zoned_chain.h). One iteration runs the whole chain cycle by cycle; the
// benchmark's time is the robot's time on the path (from its first move to its rest on the
// last point, UseManualTime), not the computer's. Counters:
//   ms_per_move  the robot's time on the path per move
//   mean_mm_s    the mean TCP speed on the path
//   top_mm_s     the highest TCP speed
//   min_mm_s     the lowest TCP speed between the first and the last cycle above half the top
//   standstills  how often the TCP speed fell below 1 mm/s inside the chain
//   alarms       alarms the chain raised (0 for a chain that ran through)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "bench_cycle.h"
#include "support/zoned_chain.h"

namespace {

using varnos::test::ChainRobot;
using varnos::test::ChainRun;
using varnos::test::MotionProgram;

std::unique_ptr<ChainRobot> BuildRobot() {
#ifndef VARNOS_SIX_AXIS
  return varnos::test::MakeDefaultFourAxisRobot();
#else
  return varnos::test::MakeDefaultSixAxisRobot();
#endif
}

template <class Program>
void RunChain(benchmark::State& state, Program program, int moves) {
  varnos::bench::BenchRoot root;
  const double period = state.range(0) / 1000.0;
  ChainRun run;
  for (auto _ : state) {
    std::unique_ptr<ChainRobot> robot = BuildRobot();
    const KDL::JntArray start = varnos::test::ChainStart(*robot);
    MotionProgram p = program(*robot, start);
    run = varnos::test::RunZonedChain(*robot, period, p, start);
    std::size_t first = run.speed.size(), last = 0;
    for (std::size_t i = 0; i < run.speed.size(); ++i) {
      if (run.speed[i] > 1e-9) {
        first = std::min(first, i);
        last = i;
      }
    }
    const double seconds = last >= first ? (last - first + 1) * period : 0.0;
    state.SetIterationTime(seconds);
    double path = 0.0, top = 0.0, low = 1e9;
    for (double v : run.speed) {
      path += v * period;
      top = std::max(top, v);
    }
    std::size_t a = run.speed.size(), b = 0;
    for (std::size_t i = 0; i < run.speed.size(); ++i) {
      if (run.speed[i] > top / 2.0) {
        a = std::min(a, i);
        b = i;
      }
    }
    for (std::size_t i = a; i <= b && a < run.speed.size(); ++i) low = std::min(low, run.speed[i]);
    state.counters["ms_per_move"] = 1000.0 * seconds / moves;
    state.counters["mean_mm_s"] = seconds > 0.0 ? 1000.0 * path / seconds : 0.0;
    state.counters["top_mm_s"] = 1000.0 * top;
    state.counters["min_mm_s"] = a < run.speed.size() ? 1000.0 * low : 0.0;
    state.counters["standstills"] = varnos::test::Standstills(run.speed);
    state.counters["alarms"] = static_cast<double>(run.alarms.size());
  }
}

// 150 collinear moves of 1 mm at 100 mm/s, zones of 1 mm.
void BM_Collinear1mm(benchmark::State& state) {
  RunChain(state, [](ChainRobot& r, const KDL::JntArray& s) { return varnos::test::Collinear(r, s, 150, 0.001, 0.1); },
           150);
}
// 50 collinear moves of 3 mm at 100 mm/s, zones of 3 mm.
void BM_Collinear3mm(benchmark::State& state) {
  RunChain(state, [](ChainRobot& r, const KDL::JntArray& s) { return varnos::test::Collinear(r, s, 50, 0.003, 0.1); },
           50);
}
// The 39 moves of 22 mm zigzag with 127 degree corners, zones of 5 mm, at 1.5 m/s.
void BM_Zigzag22mm(benchmark::State& state) { RunChain(state, varnos::test::Zigzag, 39); }
// 40 moves of 10 mm with 90 degree corners, zones of 3 mm, at 0.5 m/s.
void BM_Staircase10mm(benchmark::State& state) { RunChain(state, varnos::test::Staircase, 40); }

// Argument: the control period in ms.
BENCHMARK(BM_Collinear1mm)->Arg(2)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Collinear3mm)->Arg(2)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zigzag22mm)->Arg(2)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Staircase10mm)->Arg(2)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
