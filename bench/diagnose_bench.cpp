// One period of the ROS state publisher against the 2 ms control period: the eight
// messages built from fresh samples on every port (a six-axis arm moving, so the joint
// values, the end point's kinematics and the planner records all change each period),
// without sending; and the same period with the eight messages serialised as the ROS
// client library does for a subscriber. Only the publisher's period is timed (the port
// writes standing in for the motion chain are not): its mean ("period_us"), the worst
// period ("max_us") and the mean's share of the 2 ms period ("period_pct").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <ros/serialization.h>

#include "bench_cycle.h"
#include "support/diagnose_rig.h"

namespace {

using varnos::test::DiagnoseRig;

template <typename M>
std::size_t Serialise(const M& message, std::vector<uint8_t>& buffer) {
  const uint32_t length = ros::serialization::serializationLength(message);
  if (buffer.size() < length) buffer.resize(length);
  ros::serialization::OStream out(buffer.data(), length);
  ros::serialization::serialize(out, message);
  return length;
}

void StatePublisherPeriod(benchmark::State& state, bool serialise) {
  varnos::bench::BenchRoot root;
  DiagnoseRig rig(1);
  if (!rig.Configure()) {
    state.SkipWithError("diagnostics bench did not configure");
    return;
  }
  JntPosControlInfo info;
  info.Resize(6);
  Planning::OtgcPlanState plan;
  Planning::MgPathPoint point({6});
  Control::SetPointInfo setpoint(6);
  Control::CollisionTestData collision;
  collision.measured_trq.assign(6, 0.0);
  collision.collision_flags.assign(6, false);
  Control::TestData fc{};
  std::vector<uint8_t> buffer(1 << 14);
  std::size_t bytes = 0;
  long cycle = 0;
  double worst_us = 0.0, total_us = 0.0;
  for (auto _ : state) {
    // What the motion chain writes in one period (not timed).
    const double t = 0.002 * cycle++;
    for (int i = 0; i < 6; ++i) {
      info.jnt_pos_measured[i] = std::sin(t + i);
      info.jnt_vel_measured[i] = std::cos(t + i);
      info.servo_trq_measured[i] = 100 * i;
      point.mu_points[0].jnt_angle(i) = info.jnt_pos_measured[i];
      setpoint.jnt_pos(i) = info.jnt_pos_measured[i];
      collision.measured_trq[i] = t;
    }
    plan.des_vel = t;
    fc.fctime = t;
    rig.WriteJointControl(info);
    rig.planner.otgc_state.write(plan);
    rig.planner.otgc_internal_info.write(Planning::otgc::OtgcInternalInfo());
    rig.planner.current_path_point.write(point);
    rig.planner.current_setpoint_info.write(setpoint);
    rig.planner.collision.write(collision);
    rig.force_control.fc_test_data.write(fc);
    const auto begin = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(rig.StepState());
    if (serialise) {
      const Diagnose::ProcessStatePublisher& p = *rig.state;
      bytes = Serialise(p.JntPosMessage(), buffer) + Serialise(p.PlanStateMessage(), buffer) +
              Serialise(p.InternalMessage(), buffer) + Serialise(p.PathMessage(), buffer) +
              Serialise(p.EndpointMessage(), buffer) + Serialise(p.SetPointMessage(), buffer) +
              Serialise(p.CollisionMessage(), buffer) + Serialise(p.ForceControlMessage(), buffer);
    }
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
    worst_us = std::max(worst_us, us);
    total_us += us;
  }
  state.counters["period_us"] = total_us / static_cast<double>(state.iterations());
  state.counters["max_us"] = worst_us;
  state.counters["period_pct"] = total_us / static_cast<double>(state.iterations()) / 2000.0 * 100.0;
  if (serialise) state.counters["bytes_per_period"] = static_cast<double>(bytes);
}

void BM_StatePublisherPeriod(benchmark::State& state) { StatePublisherPeriod(state, false); }
void BM_StatePublisherPeriodSerialised(benchmark::State& state) { StatePublisherPeriod(state, true); }

BENCHMARK(BM_StatePublisherPeriod)->Iterations(20000);
BENCHMARK(BM_StatePublisherPeriodSerialised)->Iterations(20000);

}  // namespace
