// One cycle of the interpolator and one of the trajectory segment manager while a
// ROS-Industrial client's trajectory streams (the streaming bench of the tests: a six-axis
// arm, a simulated drive), against their 2 ms period. Reports the mean (Google
// Benchmark's time), the worst cycle ("max_us") and the mean's share of the period
// ("period_pct").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <rtt/Attribute.hpp>

#include "model/robot_model.h"
#include "support/stream_rig.h"

namespace {

using varnos::test::StreamRig;

// A whole trajectory of 200 points 0.02 s apart (4 s of motion) from where the arm stands.
void FeedTrajectory(StreamRig& rig) {
  const std::vector<double> start = rig.drive.Positions();
  industrial::joint_traj::JointTraj traj;
  for (int i = 0; i < 200; ++i) {
    industrial::joint_data::JointData q;
    const double s = (i < 100 ? i + 1 : 200 - i) * 0.002;
    for (int j = 0; j < 6; ++j) q.setJoint(j, start[j] + (j % 2 == 0 ? s : -s));
    industrial::joint_traj_pt::JointTrajPt p;
    p.init(i, q, 0.0, 0.02);
    traj.addPoint(p);
  }
  rig.manager->SetJointTraj(traj);
  RTT::Attribute<bool>(rig.manager->getAttribute("multi_point_traj_flag")).set(true);
}

// Runs the chain; times the step of `timed` (the interpolator or the manager).
void RunCycles(benchmark::State& state, bool time_interpolator) {
  StreamRig rig;
  if (!rig.StartAutomatic()) {
    state.SkipWithError("streaming bench did not start");
    return;
  }
  RTT::TaskContext* timed = time_interpolator ? static_cast<RTT::TaskContext*>(rig.interpolator.get())
                                              : static_cast<RTT::TaskContext*>(rig.manager.get());
  RTT::TaskContext* other = time_interpolator ? static_cast<RTT::TaskContext*>(rig.manager.get())
                                              : static_cast<RTT::TaskContext*>(rig.interpolator.get());
  double max_us = 0.0, total = 0.0;
  long cycle = 0;
  for (auto _ : state) {
    if (cycle % 2000 == 0) FeedTrajectory(rig);  // a new trajectory every 4 s of motion
    rig.drive.updateHook();
    const auto t0 = std::chrono::steady_clock::now();
    timed->getActivity()->execute();
    const auto t1 = std::chrono::steady_clock::now();
    other->getActivity()->execute();
    if (cycle++ % 2 == 0) rig.server->getActivity()->execute();
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    max_us = std::max(max_us, seconds * 1e6);
    total += seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["max_us"] = max_us;
  state.counters["set_points"] = static_cast<double>(rig.drive.Taken().size());
  state.counters["period_pct"] = cycle > 0 ? 100.0 * total / static_cast<double>(cycle) / 0.002 : 0.0;
}

void BM_InterpolatorCycle(benchmark::State& state) { RunCycles(state, true); }
void BM_SegmentManagerCycle(benchmark::State& state) { RunCycles(state, false); }

BENCHMARK(BM_InterpolatorCycle)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SegmentManagerCycle)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
