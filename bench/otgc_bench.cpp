// Online trajectory generator: one servo cycle over a queue of realistic length, and one
// stop plan (the S-curve endpoint stop, solved with hybrd1 from 20 start values).
#include <benchmark/benchmark.h>

#include <vector>

#include "planning/online_planner_otgc.h"
#include "planning/profile_stop.h"
#include "planning/velocity_profile.h"

namespace {

using namespace Planning;

constexpr double kDt = 0.002;

// One unit, one joint whose position is the path length: the joint limits are the path's.
MgPathPoint Point(double s, double sdmax, double sd_traj, double acc, double jerk) {
  MgPathPoint p(std::vector<unsigned int>{1});
  p.s = s;
  p.sd_traj = p.sd_original_traj = sd_traj;
  p.path_constraints.s = s;
  p.path_constraints.sdmax = sdmax;
  p.path_constraints.sdd_min_at_rest = -acc;
  p.path_constraints.jerk_max = jerk;
  p.path_constraints.jerk_min = -jerk;
  MuPathPoint& mu = p.mu_points[0];
  mu.qds(0) = 1.0;
  mu.a_vect.setConstant(1, 1.0);
  mu.b_vect.setZero(1);
  mu.c_vect.setZero(1);
  mu.d_vect.setZero(1);
  mu.e_vect.setConstant(1, acc);
  mu.f_vect.setConstant(1, 1000.0);
  mu.g_vect.setZero(1);
  mu.h_vect.setConstant(1, jerk);
  return p;
}

// Three moves of 0.5 m sampled every millimetre (1503 points), joined at breakpoints.
SegmentQueue MakeQueue(double acc) {
  SegmentQueue q;
  for (int k = 0; k < 3; ++k) {
    PathSegmentNew seg;
    for (int i = 0; i <= 500; ++i) seg.AddPoint(Point(0.001 * i, 1.0, 1.0, acc, 10 * acc));
    seg.m_data.back().is_breakpoint = k < 2;
    seg.m_data.back().is_endpoint = k == 2;
    q.push_back(seg);
  }
  return q;
}

// Cruise in the middle of the first move, then time one cycle from that state.
void BM_OtgcCycle(benchmark::State& state) {
  const double acc = static_cast<double>(state.range(0));
  ConstraintSolverNew solver;
  OnlinePlannerOTGCNew otgc(&solver, kDt, {1});
  SegmentQueue q = MakeQueue(acc);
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
