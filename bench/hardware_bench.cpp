// One hardware cycle on the full default bus (drives on, one set-point per cycle, I/O
// exchanged), against the control period of 2 ms. Reports the mean (Google Benchmark's
// time), the worst cycle ("max_us") and the mean's share of the period ("period_pct").
#include <benchmark/benchmark.h>

#include "bench_cycle.h"
#include "database/manager/default_database.h"
#include "support/hardware_rig.h"

namespace {

void BM_HardwareCycleDefaultBus(benchmark::State& state) {
  varnos::bench::BenchRoot root;
  rc::db::CreateControllerDBIfMissing();
  varnos::test::RigOptions options;
#ifdef VARNOS_SIX_AXIS
  options.mech_type = 1;
#endif
  varnos::test::HardwareRig rig(options);
  if (rig.StartAndInit() != 0 || rig.hw->MotorOn() != 0) {
    state.SkipWithError("the default bus did not come up");
    return;
  }
  rig.planner->active = true;
  rig.Pause();
  rig.Step(100);
  varnos::bench::TimeCycles(state, [&rig] { rig.Step(1); });
  state.counters["axes"] = rig.n;
  rig.hw->MotorOff();
}
BENCHMARK(BM_HardwareCycleDefaultBus)->Unit(benchmark::kMicrosecond);

}  // namespace
