// One cycle of the force control component with force control running (force tracking on a
// spring surface: sensor filter, contact wrench, supervision, feedback, pose correction) and
// one cycle of the zero-force controller (tool lookup, torque law with payload), each with
// the port exchange of its cycle, against the control period of 2 ms.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench_cycle.h"
#include "channel/zero_force/zero_force_controller.h"
#include "database/manager/default_database.h"
#include "support/force_control_rig.h"
#include "support/force_test_model.h"
#include "support/spring_world.h"
#include "support/zero_force_peers.h"

namespace {

void BM_ForceControlComponentCycle(benchmark::State& state) {
  varnos::bench::BenchRoot root;
  rc::db::CreateControllerDBIfMissing();
  std::unique_ptr<Model::RobotModelNew> model = varnos::test::MakeSixAxisModel();
  const std::vector<double> planned{0.1, 0.3, 0.4, 0.2, -1.2, 0.3};
  varnos::test::SpringWorld world(model.get(), Control::SensorConfig(), 0.0, 5000.0);
  world.SetSurface(world.Flange(planned).p.z() - 0.02);
  varnos::test::ForceControlRig rig(model.get());
  if (!rig.Start()) {
    state.SkipWithError("the component did not start");
    return;
  }
  std::vector<double> q = planned;
  const std::vector<double> qd(6, 0.0);
  auto cycle = [&] {
    rig.Cycle(q, qd, world.Raw(q));
    JntPosCmd set_point;
    while (rig.hardware.set_points.read(set_point, false) == RTT::NewData) {
      for (int i = 0; i < 6; ++i) q[i] = set_point.first[i];
    }
  };
  rig.planner.Send(planned);
  for (int i = 0; i < 100; ++i) cycle();
  ForceControlComponent& fc = *rig.fc;
  Control::FcLoadData load;
  load.mass = varnos::test::SpringWorld::kLoadMass;
  load.cog = KDL::Vector(0.1, 0, 0);
  fc.FcCalib(load);
  fc.FcSetF({0, 0, 0, 0, 0, 0}, {0, 0, 0.001, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0});
  Control::FcXyzNum offset, amplitude, period;
  offset.Z = 10.0;
  period.X = period.Y = period.Z = 1.0;
  fc.FcRefForce(offset, amplitude, period);
  Tool tool;
  Wobj wobj;
  fc.FcAct(&tool, &wobj, Control::FC_FRAME_WOBJ);
  fc.FcRefStart();
  for (int i = 0; i < 2000; ++i) cycle();
  varnos::bench::TimeCycles(state, cycle);
  state.counters["contact_N"] = world.Contact(q).z();
}
BENCHMARK(BM_ForceControlComponentCycle)->Unit(benchmark::kMicrosecond);

// The arm is mechanical unit 0 of the process, whose robot model the zero-force controller
// takes: made once, for every run of the benchmark, and registered before any benchmark runs.
// The process's unit list keeps every unit registered in it, and a benchmark that ran before
// this one (the state publisher's) registers a unit of its own that has no robot model.
varnos::test::ArmUnit* BenchArm() {
  static std::unique_ptr<Model::RobotModelNew> model = varnos::test::MakeDynArmModel(77);
  static varnos::test::ArmUnit* arm = varnos::test::RegisterArm(model.get());
  return arm;
}
varnos::test::ArmUnit* const kBenchArm = BenchArm();

void BM_ZeroForceControllerCycle(benchmark::State& state) {
  varnos::test::ArmUnit* arm = kBenchArm;
  varnos::test::UseTool(arm, 1, varnos::test::ToolLoad(2.0, 100.0));
  varnos::test::zf_peers::Hardware hardware;
  varnos::test::zf_peers::Controller controller;
  ZeroForceController zfc("ZeroForceController", 6, 0.002, varnos::test::LawDefaultParams());
  varnos::test::AddZeroForcePeers(zfc, &hardware, &controller, arm);
  if (!zfc.configure() || !zfc.start()) {
    state.SkipWithError("the component did not start");
    return;
  }
  std::vector<double> q{0.2, -0.3, 0.5, 0.1, -0.7, 0.4}, qd(6, 0.0), cmd;
  int k = 0;
  varnos::bench::TimeCycles(state, [&] {
    for (int j = 0; j < 6; ++j) qd[j] = 0.2 * std::sin(0.01 * k + j);
    ++k;
    hardware.pos.write(q);
    hardware.vel.write(qd);
    zfc.update();
    hardware.trq.read(cmd, false);
  });
  zfc.stop();
}
BENCHMARK(BM_ZeroForceControllerCycle)->Unit(benchmark::kMicrosecond);

}  // namespace
