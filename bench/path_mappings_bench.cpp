// Cost of one path evaluation (frame and derivatives by s), which the look-ahead pays for
// every sampled point, per path kind.
#include <benchmark/benchmark.h>

#include "planning/path_blending.h"
#include "planning/path_circle.h"
#include "planning/path_line.h"
#include "planning/path_superposition.h"
#include "planning/path_trochoid.h"

namespace {

// The three frames differ in orientation as well as position, so every path built from them turns
// while it moves.
const KDL::Frame kA(KDL::Rotation::RPY(0.1, 0.2, 0.3), KDL::Vector(0.3, -0.2, 0.4));
const KDL::Frame kB(KDL::Rotation::RPY(0.4, -0.1, 0.9), KDL::Vector(0.6, 0.0, 0.4));
const KDL::Frame kC(KDL::Rotation::RPY(-0.3, 0.5, 1.2), KDL::Vector(0.7, 0.3, 0.45));

void Sweep(benchmark::State& state, Planning::Path& p) {
  KDL::Frame f;
  KDL::Twist d1, d2;
  const double length = p.m_path_length;
  double s = 0.0;
  for (auto _ : state) {
    p.GetPathMappings(s, f, d1, d2);
    benchmark::DoNotOptimize(d2);
    // A step is a thousandth of the path length, so the mean covers the whole path evenly instead
    // of one favourable point. A path of length 0.5 is evaluated at 0, 0.0005, 0.001 and so on,
    // and past its end the sweep starts again at 0.
    s += 0.001 * length;
    if (s > length) s = 0.0;
  }
}

void BM_LineMappings(benchmark::State& state) {
  Planning::Path_Line p(kA, kB, 1.0, {}, 0);
  Sweep(state, p);
}
BENCHMARK(BM_LineMappings);

void BM_CircleMappings(benchmark::State& state) {
  Planning::Path_Circle p(kA, KDL::Frame(KDL::Vector(0.5, -0.3, 0.42)), kB, 1.0, {}, 0, 0);
  Sweep(state, p);
}
BENCHMARK(BM_CircleMappings);

void BM_TrochoidMappings(benchmark::State& state) {
  Planning::PathTrochoid p;
  p.SetData(kA, KDL::Frame(KDL::Vector(0.45, -0.05, 0.4)), kB, 0.01, 0.005, 0);
  Sweep(state, p);
}
BENCHMARK(BM_TrochoidMappings);

void BM_BlendMappings(benchmark::State& state) {
  // Line b starts in kB, where line a ends, which gives the blend its corner. The blend gets
  // pointers to both lines, so they are declared before it and outlive it.
  Planning::Path_Line a(kA, kB, 1.0, {}, 0), b(kB, kC, 1.0, {}, 0);
  Planning::PathBlendingNew p(&a, &b, Planning::SlipData{0.05, 1.0});
  Sweep(state, p);
}
BENCHMARK(BM_BlendMappings);

void BM_LineOnConveyorMappings(benchmark::State& state) {
  Planning::TrajectoryDescription desc;
  Planning::ConveyorCoordWobj wobj;
  wobj.conveyor_speed = 0.1;
  Planning::Path_Line_Superposition p(kA, kB, 1.0, {}, wobj, desc, 0.0, 0.0, 0);
  Sweep(state, p);
}
BENCHMARK(BM_LineOnConveyorMappings);

}  // namespace
