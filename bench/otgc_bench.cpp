// Online trajectory generator: the cost of its servo cycle, one cycle in cruise and whole
// moves over realistic queues at 2 ms and 0.5 ms, plus one stop plan (the S-curve endpoint
// stop, solved with hybrd1 from 20 start values) and one velocity profile plan.
//
// BM_OtgcMove runs a queue from rest to its endpoint as the motion planner would and
// times every cycle: counters "mean_us" and "worst_us" are per cycle (the worst over all
// repetitions; a preempted cycle shows there, so run pinned to one idle core, e.g.
// `taskset -c 3 varnos_bench --benchmark_filter=Otgc`), "move_s" is the duration of the
// move in seconds of motion, "carried" the share of cycles whose deceleration check carried
// the previous cycle's proof forward. Points are spaced as the look-ahead spaces them: the distance
// covered in 0.5 ms at the point's speed bound.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "planning/online_planner_otgc.h"
#include "planning/profile_stop.h"
#include "planning/velocity_bound_shaping.h"
#include "planning/velocity_profile.h"
#include "s8/otgc/segment_harness.h"

namespace {

using namespace Planning;
using s8test::MakeSegment;
using s8test::SegShape;

constexpr double kLookaheadPeriod = 0.0005;  // [s] the look-ahead's sampling cycle

// Three moves of 0.5 m sampled every millimetre, joined at breakpoints.
SegmentQueue ThreeMoves(double acc) {
  SegmentQueue q;
  for (int k = 0; k < 3; ++k) {
    SegShape s;
    s.sdmax = s.sd_traj = 1.0;
    s.acc = acc;
    s.jerk = 10 * acc;
    s.endpoint = k == 2;
    s.breakpoint = k < 2;
    q.push_back(MakeSegment(s));
  }
  return q;
}

// Cruise in the middle of the first move, then time one cycle from that state.
void BM_OtgcCycle(benchmark::State& state) {
  const double acc = static_cast<double>(state.range(0));
  ConstraintSolverNew solver;
  OnlinePlannerOTGCNew otgc(&solver, 0.002, {1});
  SegmentQueue q = ThreeMoves(acc);
  TrajectoryPointAcc cur, next;
  for (int i = 0; i < 2000 && cur.s < 0.35; ++i) {
    otgc.Plan(q, cur, next, 0.0);
    cur = next;
    q.front().PopPointsBefore(cur.s);
  }
  std::size_t points = 0;
  for (const auto& seg : q) points += seg.m_data.size();
  for (auto _ : state) {
    otgc.Plan(q, cur, next, 0.0);
    benchmark::DoNotOptimize(next);
  }
  state.counters["queued_points"] = static_cast<double>(points);
  state.counters["sd"] = cur.sd;
  state.counters["decel_cycles"] = otgc.m_decel_period_num;
}
BENCHMARK(BM_OtgcCycle)->Arg(5)->Arg(2)->Unit(benchmark::kMicrosecond);

SegShape Spaced(SegShape s) {
  s.ds = kLookaheadPeriod * std::min(s.sdmax, s.sd_traj);
  return s;
}

// A long line: 3 m at up to 1.5 m/s, its speed bound dipping to 0.9 m/s in the middle.
std::vector<SegShape> LongLine() {
  SegShape s;
  s.length = 3.0;
  s.sdmax = 1.5;
  s.sd_traj = 1.5;
  s.acc = 4.0;
  s.jerk = 40.0;
  s.drop_at = 1.5;
  s.sdmax_after = 1.2;
  return {Spaced(s)};
}

// Short moves of 20 to 80 mm joined by blends at a lower speed bound, 24 segments.
std::vector<SegShape> BlendedShortMoves() {
  std::vector<SegShape> v;
  const double lengths[] = {0.04, 0.08, 0.02, 0.06, 0.05, 0.03};
  for (int k = 0; k < 24; ++k) {
    SegShape s;
    const bool blend = k % 2 == 1;
    s.length = blend ? 0.015 : lengths[(k / 2) % 6];
    s.sdmax = blend ? 0.35 : 1.0;
    s.sd_traj = std::min(0.8, s.sdmax);
    s.acc = 6.0;
    s.jerk = 60.0;
    s.endpoint = k == 23;
    s.breakpoint = k < 23;
    v.push_back(Spaced(s));
  }
  return v;
}

struct MoveCase {
  std::vector<SegShape> shapes;
  double stop_at_s = -1.0;  // request a stop once the path length passes this
};

MoveCase CaseOf(int which) {
  switch (which) {
    case 0: return {LongLine(), -1.0};
    case 1: return {BlendedShortMoves(), -1.0};
    default: return {LongLine(), 1.0};  // a commanded stop from cruise
  }
}

// Arguments: queue (0 long line, 1 blended short moves, 2 stop from cruise), cycle in us.
void BM_OtgcMove(benchmark::State& state) {
  const MoveCase mc = CaseOf(static_cast<int>(state.range(0)));
  const double dt = static_cast<double>(state.range(1)) * 1e-6;
  SegmentQueue proto;
  for (const SegShape& s : mc.shapes) proto.push_back(MakeSegment(s));
  using Clock = std::chrono::steady_clock;
  double sum_us = 0.0, worst_us = 0.0;
  long cycles = 0, carried = 0;
  double move_s = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    SegmentQueue q = proto;
    ConstraintSolverNew solver;
    OnlinePlannerOTGCNew otgc(&solver, dt, {1});
    state.ResumeTiming();
    TrajectoryPointAcc cur, next;
    int k = 0;
    for (; k < 200000; ++k) {
      if (mc.stop_at_s >= 0.0 && cur.s > mc.stop_at_s && otgc.m_otgc_state >= Otgc_Accel)
        otgc.m_stop_request = true;
      const Clock::time_point t0 = Clock::now();
      otgc.Plan(q, cur, next, 0.0);
      const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
      sum_us += us;
      worst_us = std::max(worst_us, us);
      ++cycles;
      if (otgc.m_decel_checker->CarriedForward()) ++carried;
      cur = next;
      if (otgc.m_error_flag) break;
      if (otgc.m_segment_passed)
        for (int n = 0; n < otgc.m_segment_passed && !q.empty(); ++n) q.pop_front();
      else if (!q.empty())
        q.front().PopPointsBefore(cur.s);
      if (otgc.m_otgc_state == Otgc_Stopped && (otgc.m_endpoint_stop || cur.sd == 0.0) && k > 0)
        break;
    }
    move_s = (k + 1) * dt;
  }
  state.counters["mean_us"] = cycles ? sum_us / static_cast<double>(cycles) : 0.0;
  state.counters["worst_us"] = worst_us;
  state.counters["move_s"] = move_s;
  state.counters["carried"] = cycles ? static_cast<double>(carried) / cycles : 0.0;
}
BENCHMARK(BM_OtgcMove)
    ->ArgsProduct({{0, 1, 2}, {2000, 500}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The shaping of the velocity bound as the planner runs it: the blended short moves stream
// through a queue of the look-ahead's depth (250 points), one point in at the back and one
// out at the front per cycle, and each cycle shapes the bound for the new point. Argument:
// 0 the walk the shaping makes (back from the new point while it lowers bounds), 1 the walk
// over the whole queue that every cycle made before (the same bounds, all points walked).
// Counter "mean_us" per cycle.
void BM_VelocityBoundShaping(benchmark::State& state) {
  constexpr std::size_t kDepth = 250;
  const bool whole = state.range(0) == 1;
  std::vector<PathSegmentNew> source;
  for (const SegShape& s : BlendedShortMoves()) source.push_back(MakeSegment(s));
  SegmentQueue q;
  std::size_t seg = 0, point = 0, queued = 0;
  auto take = [&]() {
    if (seg == source.size()) return false;
    const PathSegmentNew& from = source[seg];
    if (point == 0) {
      PathSegmentNew fresh;
      fresh.m_vel_ratio = from.m_vel_ratio;
      q.push_back(fresh);
    }
    q.back().AddPoint(from.m_data[point]);
    ++queued;
    if (++point == from.m_data.size()) {
      point = 0;
      ++seg;
    }
    return true;
  };
  while (queued < kDepth && take()) ShapeVelocityBounds(q, 1, JERK_RAMP_TIME);
  double sum_us = 0.0;
  long cycles = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    if (!take()) {
      state.SkipWithError("the stream ran out");
      break;
    }
    q.front().m_data.pop_front();
    if (q.front().m_data.empty()) q.pop_front();
    const Clock::time_point t0 = Clock::now();
    benchmark::DoNotOptimize(ShapeVelocityBounds(q, whole ? kDepth : 1, JERK_RAMP_TIME));
    sum_us += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    ++cycles;
  }
  state.counters["mean_us"] = cycles ? sum_us / static_cast<double>(cycles) : 0.0;
}
BENCHMARK(BM_VelocityBoundShaping)->Arg(0)->Arg(1)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_StopPlanS(benchmark::State& state) {
  ProfileSStop stop;
  for (auto _ : state) {
    stop.Init(-5.0, 50.0);
    benchmark::DoNotOptimize(stop.Plan(0.0, 1.0, 0.0, 0.2, 0.0, 0.0, 5.0, 20));
  }
}
BENCHMARK(BM_StopPlanS)->Unit(benchmark::kMicrosecond);

void BM_VelocityProfilePlan(benchmark::State& state) {
  VelocityProfile_S p(1.0, 5.0, 50.0);
  for (auto _ : state) {
    p.SetLimits(1.0, 5.0, 50.0);
    benchmark::DoNotOptimize(p.SetProfileByVelocity(0.0, 0.0, 0.05, 0.0, 1.0, true));
  }
}
BENCHMARK(BM_VelocityProfilePlan)->Unit(benchmark::kMicrosecond);

}  // namespace
