// How long the robot takes per move on chains of short moves blended by zones, on the build's
// default robot, with the look-ahead and the planner fed as program execution feeds them (see
// tests/support/zoned_chain.h). One iteration runs the whole chain cycle by cycle, once with
// its zones and once with the same moves stopping at every corner; the benchmark's time is
// the robot's time on the zoned path (from its first move to its rest on the last point,
// UseManualTime), not the computer's. Counters:
//   ms_per_move  the robot's time on the zoned path per move
//   fine_ms      the same with every move fine
//   bound_ms     a lower bound of the time per move on the zoned path (TraversalBound)
//   ratio        ms_per_move over bound_ms
//   mean_mm_s    the mean TCP speed on the zoned path
//   top_mm_s     the highest TCP speed
//   min_mm_s     the lowest TCP speed between the first and the last cycle above half the top
//   standstills  how often the TCP speed fell below 1 mm/s inside the chain
//   alarms       alarms the chains raised (0 for chains that ran through)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "bench_cycle.h"
#include "support/zoned_chain.h"

namespace {

using varnos::test::ChainRobot;
using varnos::test::ChainRun;
using varnos::test::MotionProgram;
using TrajPtr = boost::shared_ptr<Planning::TrajectoryNew>;

std::unique_ptr<ChainRobot> BuildRobot() {
#ifndef VARNOS_SIX_AXIS
  return varnos::test::MakeDefaultFourAxisRobot();
#else
  return varnos::test::MakeDefaultSixAxisRobot();
#endif
}

constexpr double kBoundStep = 5e-5;  // [path length] between the points of the bound
constexpr double kBand = 1.5;        // joint acceleration band the generator holds, x the limit
constexpr int kVelBisections = 60;

// One point of the traced path: the joint path derivatives (per path length of its own
// trajectory) and the velocity bound of the joints' speed limits and the programmed speed.
struct BoundPoint {
  double s = 0.0;
  double vmax = 0.0;
  std::vector<double> qds, qdds;
  bool junction = false;  // the first point of a trajectory after another
  double ratio = 1.0;     // there: path velocity here per path velocity at the point before
};

// Range [lo, hi] of the path acceleration at path velocity v that keeps every joint in its
// band; false when there is none.
bool AccRange(const BoundPoint& p, const std::vector<double>& amax, double v, double& lo, double& hi) {
  lo = -1e12;
  hi = 1e12;
  for (std::size_t j = 0; j < p.qds.size(); ++j) {
    const double c = p.qdds[j] * v * v;
    const double a = p.qds[j];
    if (std::fabs(a) < 1e-12) {
      if (std::fabs(c) > amax[j]) return false;
      continue;
    }
    const double x = (amax[j] - c) / a, y = (-amax[j] - c) / a;
    lo = std::max(lo, std::min(x, y));
    hi = std::min(hi, std::max(x, y));
  }
  return lo <= hi;
}

// A lower bound of the time the program takes on its traced path: the time-optimal traversal
// of its trajectories, sampled every kBoundStep of path length as the look-ahead samples
// them, within the joints' velocity limits, their acceleration band and the programmed TCP
// speed, the jerk left out. A forward and a backward pass over the points, from rest to rest;
// at a junction the path velocity goes over in the ratio of the joint path derivatives, as the
// planner hands it over. 0 when a point cannot be sampled.
double TraversalBound(ChainRobot& r, MotionProgram& program, const KDL::JntArray& start) {
  const unsigned n = r.Joints();
  std::vector<double> amax(n);
  for (unsigned j = 0; j < n; ++j) amax[j] = kBand * r.Joint(j).limits.acc_max;
  std::vector<BoundPoint> pts;
  Planning::MgPathPoint last(std::vector<unsigned>{n}), pp(std::vector<unsigned>{n});
  last.mu_points[0].jnt_angle = start;
  for (const TrajPtr& t : program.Finish()) {
    const double s0 = t->GetStartS(), s1 = t->GetEndS();
    const int steps = std::max(1, static_cast<int>(std::ceil((s1 - s0) / kBoundStep)));
    for (int k = 0; k <= steps; ++k) {
      const double s = k == steps ? s1 : s0 + k * kBoundStep;
      if (t->SamplePathPoint(r.sampler.get(), s, last, k == 0, pp) != 0) return 0.0;
      BoundPoint b;
      b.s = s;
      const Planning::PathConstraints& c = pp.path_constraints;
      b.vmax = std::min(c.sdmax_by_qd, c.sdmax_by_tcp);
      const Planning::MuPathPoint& mu = pp.mu_points[0];
      for (unsigned j = 0; j < n; ++j) {
        b.qds.push_back(mu.qds(j));
        b.qdds.push_back(mu.qdds(j));
      }
      if (k == 0 && !pts.empty()) {
        double before = 0.0, after = 0.0;
        for (unsigned j = 0; j < n; ++j) {
          before += pts.back().qds[j] * pts.back().qds[j];
          after += b.qds[j] * b.qds[j];
        }
        b.junction = true;
        b.ratio = after > 0.0 ? std::sqrt(before / after) : 1.0;
      }
      pts.push_back(b);
      last = pp;
    }
  }
  // The velocity bound where the band leaves a path acceleration.
  for (BoundPoint& p : pts) {
    double lo = 0.0, hi = 0.0;
    if (AccRange(p, amax, p.vmax, lo, hi)) continue;
    double ok = 0.0, bad = p.vmax;
    for (int k = 0; k < kVelBisections; ++k) {
      const double mid = 0.5 * (ok + bad);
      (AccRange(p, amax, mid, lo, hi) ? ok : bad) = mid;
    }
    p.vmax = ok;
  }
  const std::size_t m = pts.size();
  std::vector<double> v(m, 0.0);
  for (std::size_t i = 0; i + 1 < m; ++i) {
    const BoundPoint& p = pts[i + 1];
    double lo = 0.0, hi = 0.0;
    AccRange(pts[i], amax, v[i], lo, hi);
    const double ds = p.s - pts[i].s;
    const double reach = p.junction ? v[i] * p.ratio : std::sqrt(std::max(0.0, v[i] * v[i] + 2.0 * hi * ds));
    v[i + 1] = std::min(p.vmax, reach);
  }
  v[m - 1] = 0.0;
  for (std::size_t i = m - 1; i > 0; --i) {
    const BoundPoint& p = pts[i];
    double lo = 0.0, hi = 0.0;
    AccRange(p, amax, v[i], lo, hi);
    const double ds = p.s - pts[i - 1].s;
    const double reach = p.junction ? v[i] / p.ratio : std::sqrt(std::max(0.0, v[i] * v[i] - 2.0 * lo * ds));
    v[i - 1] = std::min(v[i - 1], reach);
  }
  double time = 0.0;
  for (std::size_t i = 0; i + 1 < m; ++i) {
    const double ds = pts[i + 1].s - pts[i].s;
    if (!pts[i + 1].junction && ds > 0.0) time += 2.0 * ds / (v[i] + v[i + 1]);
  }
  return time;
}

using ProgramOf = std::function<MotionProgram(ChainRobot&, const KDL::JntArray&, bool fine)>;

void RunChain(benchmark::State& state, const ProgramOf& program, int moves) {
  varnos::bench::BenchRoot root;
  const double period = state.range(0) / 1000.0;
  for (auto _ : state) {
    std::unique_ptr<ChainRobot> robot = BuildRobot();
    const KDL::JntArray start = varnos::test::ChainStart(*robot);
    MotionProgram zoned = program(*robot, start, false);
    const ChainRun run = varnos::test::RunZonedChain(*robot, period, zoned, start);
    std::unique_ptr<ChainRobot> fine_robot = BuildRobot();
    MotionProgram fine = program(*fine_robot, start, true);
    const ChainRun fine_run = varnos::test::RunZonedChain(*fine_robot, period, fine, start);
    std::unique_ptr<ChainRobot> bound_robot = BuildRobot();
    MotionProgram traced = program(*bound_robot, start, false);
    const double bound = TraversalBound(*bound_robot, traced, start);

    const double seconds = varnos::test::MovingCycles(run.speed) * period;
    state.SetIterationTime(seconds);
    double path = 0.0, top = 0.0, low = 1e9;
    for (double s : run.speed) {
      path += s * period;
      top = std::max(top, s);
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
    state.counters["fine_ms"] = 1000.0 * varnos::test::MovingCycles(fine_run.speed) * period / moves;
    state.counters["bound_ms"] = 1000.0 * bound / moves;
    state.counters["ratio"] = bound > 0.0 ? seconds / bound : 0.0;
    state.counters["mean_mm_s"] = seconds > 0.0 ? 1000.0 * path / seconds : 0.0;
    state.counters["top_mm_s"] = 1000.0 * top;
    state.counters["min_mm_s"] = a < run.speed.size() ? 1000.0 * low : 0.0;
    state.counters["standstills"] = varnos::test::Standstills(run.speed);
    state.counters["alarms"] = static_cast<double>(run.alarms.size() + fine_run.alarms.size());
  }
}

// 150 collinear moves of 1 mm at 100 mm/s, zones of 1 mm.
void BM_Collinear1mm(benchmark::State& state) {
  RunChain(state, [](ChainRobot& r, const KDL::JntArray& s, bool fine) { return varnos::test::Collinear(r, s, 150, 0.001, 0.1, fine); },
           150);
}
// 50 collinear moves of 3 mm at 100 mm/s, zones of 3 mm.
void BM_Collinear3mm(benchmark::State& state) {
  RunChain(state, [](ChainRobot& r, const KDL::JntArray& s, bool fine) { return varnos::test::Collinear(r, s, 50, 0.003, 0.1, fine); },
           50);
}
// The same moves at 1 m/s: shorter than the robot covers while the next ones are brought.
void BM_Collinear1mmFast(benchmark::State& state) {
  RunChain(state, [](ChainRobot& r, const KDL::JntArray& s, bool fine) { return varnos::test::Collinear(r, s, 150, 0.001, 1.0, fine); },
           150);
}
void BM_Collinear3mmFast(benchmark::State& state) {
  RunChain(state, [](ChainRobot& r, const KDL::JntArray& s, bool fine) { return varnos::test::Collinear(r, s, 50, 0.003, 1.0, fine); },
           50);
}
// The 39 moves of 22 mm zigzag with 127 degree corners, zones of 5 mm, at 1.5 m/s.
void BM_Zigzag22mm(benchmark::State& state) { RunChain(state, varnos::test::Zigzag, 39); }
// 40 moves of 10 mm with 90 degree corners, zones of 3 mm, at 0.5 m/s.
void BM_Staircase10mm(benchmark::State& state) { RunChain(state, varnos::test::Staircase, 40); }

// Argument: the control period in ms.
BENCHMARK(BM_Collinear1mm)->Arg(2)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Collinear3mm)->Arg(2)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Collinear1mmFast)->Arg(2)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Collinear3mmFast)->Arg(2)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zigzag22mm)->Arg(2)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Staircase10mm)->Arg(2)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
