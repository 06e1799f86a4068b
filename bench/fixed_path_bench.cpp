// Resolving a fixed path reads the environment on every call.
#include <benchmark/benchmark.h>

#include "util/path/fixed_path.h"

static void BM_FixedPath(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(util::path::FixedPath(util::path::kDatabase));
  }
}
BENCHMARK(BM_FixedPath);
