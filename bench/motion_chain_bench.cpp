// The motion chain's real-time cycles on a realistic queue: one planner cycle (2 ms period)
// while a program of blended lines, arcs and joint moves runs on the build's default robot,
// with the look-ahead keeping its full depth of points ahead; and one look-ahead cycle
// (0.5 ms period) that samples a point of the same program. Each iteration times one cycle;
// the untimed work in between keeps the motion going. Counters of the timed cycles: mean,
// 99th and 99.9th percentile and worst (the slowest single cycle, preemption by the
// machine's other load included).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <rtt/InputPort.hpp>

#include "bench_root.h"
#include "support/motion_chain.h"
#include "support/motion_program.h"

namespace {

using varnos::test::ChainRobot;
using varnos::test::MotionChain;
using varnos::test::MotionProgram;
using varnos::test::AddRound;

constexpr double kPeriod = 0.002;

// The controller database the planner reads lives under a temporary root (BenchRoot).
using varnos::bench::BenchRoot;

// A program run without end: rounds of moves from home back to home, written while the
// look-ahead asks for them.
class EndlessProgram {
 public:
  EndlessProgram()
#ifndef VARNOS_SIX_AXIS
      : robot(varnos::test::MakeDefaultFourAxisRobot()),
#else
      : robot(varnos::test::MakeDefaultSixAxisRobot()),
#endif
        chain(*robot, kPeriod) {
    chain.hardware.record = false;
    chain.ConfigureAndStart(robot->Measured(robot->home));
    chain.pet.pet_running = true;
    chain.planner->StartMove();
  }
  // One control period: the look-ahead's cycles, then the planner's.
  void Advance() {
    Feed();
    for (int k = 0; k < chain.lookahead_cycles; ++k) chain.lookahead->getActivity()->execute();
    chain.hardware.Cycle(*chain.planner);
  }
  void Feed() {
    if (next >= round.size()) NewRound();
    if (chain.lookahead->GetLeftTrajNum() < 4) chain.Write(round[next++]);
  }
  void UntilMoving() {
    while (!chain.planner->IsMoving()) Advance();
  }

  std::unique_ptr<ChainRobot> robot;
  MotionChain chain;

 private:
  void NewRound() {
    MotionProgram p(*robot, robot->home);
    AddRound(p, *robot, robot->home, 0, true);
    round = p.Finish();
    next = 0;
  }
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> round;
  std::size_t next = 0;
};

// Each iteration runs `prepare` untimed, then times `cycle`.
template <class Prepare, class Cycle>
void TimeCycles(benchmark::State& state, Prepare prepare, Cycle cycle) {
  std::vector<double> times;
  times.reserve(1 << 20);
  for (auto _ : state) {
    prepare();
    const auto t0 = std::chrono::steady_clock::now();
    cycle();
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(dt);
    times.push_back(dt);
  }
  if (times.empty()) return;
  double total = 0.0;
  for (double t : times) total += t;
  std::sort(times.begin(), times.end());
  auto quantile = [&](double q) { return 1e6 * times[static_cast<std::size_t>(q * (times.size() - 1))]; };
  state.counters["mean_us"] = 1e6 * total / times.size();
  state.counters["p99_us"] = quantile(0.99);
  state.counters["p999_us"] = quantile(0.999);
  state.counters["worst_us"] = 1e6 * times.back();
}

// One planner cycle (with the fake hardware's exchange around it) while moving.
void BM_PlannerCycle(benchmark::State& state) {
  BenchRoot root;
  EndlessProgram run;
  TimeCycles(
      state,
      [&] {
        run.UntilMoving();
        run.Feed();
        for (int k = 0; k < run.chain.lookahead_cycles; ++k) run.chain.lookahead->getActivity()->execute();
      },
      [&] { run.chain.hardware.Cycle(*run.chain.planner); });
}
BENCHMARK(BM_PlannerCycle)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One look-ahead cycle that samples a point. The bench takes the points in the planner's
// place (untimed, after each cycle): the planner then holds none, so the look-ahead samples
// in every cycle instead of waiting for room ("points_per_cycle" says how many it sampled).
void BM_LookaheadCycle(benchmark::State& state) {
  BenchRoot root;
  EndlessProgram run;
  RTT::InputPort<Planning::MgPathPoint> points("points");
  run.chain.ReadPointsInPlannersPlace(points, 64);
  Planning::MgPathPoint point(std::vector<unsigned int>{run.robot->Joints()});
  double sampled = 0.0;
  TimeCycles(
      state,
      [&] {
        run.Feed();
        while (points.read(point, false) == RTT::NewData) sampled += 1.0;
      },
      [&] { run.chain.lookahead->getActivity()->execute(); });
  if (state.iterations() > 0) state.counters["points_per_cycle"] = sampled / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LookaheadCycle)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
