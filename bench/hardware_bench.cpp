// One hardware cycle on the full default bus (drives on, one set-point per cycle, I/O
// exchanged), against the control period of 2 ms. Reports the mean (Google Benchmark's
// time), the worst cycle ("max_us") and the mean's share of the period ("period_pct").
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <string>

#include "database/manager/default_database.h"
#include "support/hardware_rig.h"

namespace {

// A temporary controller root and working directory for the run, removed afterwards.
class BenchRoot {
 public:
  BenchRoot() {
    char pattern[] = "/tmp/varnos-bench-XXXXXX";
    m_root = mkdtemp(pattern);
    boost::filesystem::create_directories(m_root + "/home/tovik/nfs_space");
    boost::filesystem::create_directories(m_root + "/work");
    setenv("VARNOS_ROOT", m_root.c_str(), 1);
    m_cwd = boost::filesystem::current_path().string();
    boost::filesystem::current_path(m_root + "/work");
  }
  ~BenchRoot() {
    boost::filesystem::current_path(m_cwd);
    boost::filesystem::remove_all(m_root);
  }

 private:
  std::string m_root;
  std::string m_cwd;
};

void BM_HardwareCycleDefaultBus(benchmark::State& state) {
  BenchRoot root;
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
  double worst_us = 0.0;
  double total_us = 0.0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    rig.Step(1);
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
    worst_us = std::max(worst_us, us);
    total_us += us;
  }
  state.counters["max_us"] = worst_us;
  state.counters["axes"] = rig.n;
  // Mean cycle as a percentage of the 2 ms control period.
  state.counters["period_pct"] = state.iterations() > 0 ? total_us / state.iterations() / 2000.0 * 100.0 : 0.0;
  rig.hw->MotorOff();
}
BENCHMARK(BM_HardwareCycleDefaultBus)->Unit(benchmark::kMicrosecond);

}  // namespace
