#pragma once

// Shared pieces of the cycle benchmarks: a temporary controller root and working directory
// (BenchRoot), and the timing of one cycle against the 2 ms control period.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "bench_root.h"

namespace varnos {
namespace bench {

// Times `cycle` once per iteration. Reports the mean (Google Benchmark's time), the worst
// cycle ("max_us") and the mean's share of the control period ("period_pct"; 2 ms unless
// `period_us` says otherwise).
template <class Cycle>
void TimeCycles(benchmark::State& state, Cycle cycle, double period_us = 2000.0) {
  const double kPeriodUs = period_us;
  double worst_us = 0.0;
  double total_us = 0.0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    cycle();
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
    worst_us = std::max(worst_us, us);
    total_us += us;
  }
  state.counters["max_us"] = worst_us;
  state.counters["period_pct"] = state.iterations() > 0 ? total_us / state.iterations() / kPeriodUs * 100.0 : 0.0;
}

}  // namespace bench
}  // namespace varnos
