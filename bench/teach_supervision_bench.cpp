// One cycle of the collision detection component while a program runs (one planner
// set-point into the full history) and one playback cycle of the time-based lead-through
// component running a project (an interpolated set-point out, the recorded output written,
// the start signal read), each against the 4 ms period of the supervision components.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <rtt/ConnPolicy.hpp>
#include <rtt/extras/SlaveActivity.hpp>

#include "bench_cycle.h"
#include "channel/lead_through/drag_replay_time_based.h"
#include "channel/supervision/collision_detection_component.h"
#include "database/logic/collision_detection_para_manager.h"
#include "database/manager/default_database.h"
#include "support/lead_through_files.h"
#include "support/motion_chain.h"
#include "support/teach_supervision_peers.h"

namespace {

namespace peers = varnos::test::peers;
constexpr double kPeriod = 0.004;
// kPeriod in microseconds; the two have to be changed together.
constexpr double kPeriodUs = 4000.0;

void BM_CollisionHistoryStep(benchmark::State& state) {
  varnos::bench::BenchRoot root;
  rc::db::CreateControllerDBIfMissing();
  // 0.5 s at 4 ms is 125 intervals, hence 126 points with both ends counted.
  CollisionDetectionParaManager::Instance()->GetCollisionDetectionParams()->memory_time = 0.5;  // 126 points
  std::unique_ptr<varnos::test::ChainRobot> robot = varnos::test::MakeDefaultSixAxisRobot();
  peers::World world(kPeriod);
  CollisionDetectionComponent c("CollisionDetectionComponent", &robot->group, robot->coord.get(), kPeriod);
  // A slave activity has no thread of its own, so the component steps only when the cycle below
  // calls update.
  c.setActivity(new RTT::extras::SlaveActivity(kPeriod));
  world.Add(c);
  world.planner.jnt_pos_timestamp.connectTo(c.getPort("jnt_pos_timestamp"));
  if (!c.configure() || !c.start()) {
    state.SkipWithError("the component did not start");
    return;
  }
  world.planner.move_line_num = 5;
  peers::JntPosTimestamp point;
  point.first.first.assign(12, 0.0);
  long long stamp = 0;
  // The set-point is written before the update, so every step finds exactly one new point. The
  // stamp grows by one and the first joint by 0.001 per cycle: at stamp 300 the joint stands at
  // 0.3.
  auto cycle = [&] {
    point.first.second = ++stamp;
    point.second = 0.001 * static_cast<double>(stamp);
    point.first.first[0] = point.second;
    world.planner.jnt_pos_timestamp.write(point);
    c.update();
  };
  // 300 cycles exceed the 126 points the history needs, so the cheaper steps of a filling history
  // stay out of the timing.
  for (int i = 0; i < 300; ++i) cycle();  // the history is full
  varnos::bench::TimeCycles(state, cycle, kPeriodUs);
  state.counters["history"] = c.HistoryCount();
}
BENCHMARK(BM_CollisionHistoryStep)->Unit(benchmark::kMicrosecond);

void BM_LeadThroughPlaybackCycle(benchmark::State& state) {
  varnos::bench::BenchRoot root;
  varnos::test::MakeReplayFolder();
  std::unique_ptr<varnos::test::ChainRobot> robot = varnos::test::MakeDefaultSixAxisRobot();
  const std::vector<double> a{0.0, 0.3, -0.4, 0.0, 0.5, 0.0}, b{0.4, 0.5, -0.2, 0.3, 0.7, 0.5};
  // One long segment out and back (15000 samples of 4 ms, a minute's record).
  varnos::test::ProjectSegment segment = varnos::test::Ramp(a, b, 7500, 1);
  const varnos::test::ProjectSegment back = varnos::test::Ramp(b, a, 7500, 0);
  // Positions and outputs are both extended, so they stay paired sample by sample. As the way back
  // ends in a, a lap finishes where the next one begins.
  segment.positions.insert(segment.positions.end(), back.positions.begin(), back.positions.end());
  segment.outputs.insert(segment.outputs.end(), back.outputs.begin(), back.outputs.end());
  varnos::test::WriteProject("BENCH", {segment}, kPeriod, "DO_OUT", 1.0);
  peers::World world(kPeriod);
  world.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;
  // The signals are in place before the run is started, under the same names that the project and
  // the run parameters use.
  for (const char* s : {"DO_OUT", "DI_START", "DI_CONT", "DO_FIN"}) world.monitor.Put(s, 1);
  DragReplayTimeBased c("DragReplayTimeBased", &robot->group, robot->coord.get(), kPeriod, 0);
  c.setActivity(new RTT::extras::SlaveActivity(kPeriod));
  world.Add(c);
  world.hardware.jnt_actual_pos.connectTo(c.getPort("jnt_pos_in"));
  c.getPort("traj_cmd")->connectTo(&world.lookahead.traj_cmd, RTT::ConnPolicy::buffer(20));
  c.getPort("jnt_pos_cmd")->connectTo(&world.hardware.jnt_pos_cmd, RTT::ConnPolicy::buffer(50));
  // The component is only configured here; the run itself is begun further down by
  // ControlRunProjectState.
  if (!c.configure()) {
    state.SkipWithError("the component was not configured");
    return;
  }
  // The name has to match the project written above.
  c.GetReplayProjectPara("BENCH");
  LeadThroughProjRunPara run{};
  run.cycle_enable = 1;
  run.run_ratio = 1.0;
  lead_through::SetField(run.start_signal, "DI_START");
  lead_through::SetField(run.continue_signal, "DI_CONT");
  lead_through::SetField(run.finish_signal, "DO_FIN");
  c.SetProjectRunPara(run);
  std::vector<double> actual = a;
  // The arm is reported at a, the project's first position, before the run is requested.
  world.hardware.jnt_actual_pos.write(actual);
  if (c.ControlRunProjectState(true) != 0) {
    state.SkipWithError("the run did not start");
    return;
  }
  JntPosCmd set_point;
  long played = 0;
  // Closes the loop in place of a drive: the set-point read in one cycle is reported as the actual
  // position in the next. Passing false skips copying old data, and only NewData counts as played.
  // The set-point must hold at least as many values as the arm has joints, since that many are
  // copied.
  auto cycle = [&] {
    world.hardware.jnt_actual_pos.write(actual);
    c.update();
    if (world.hardware.jnt_pos_cmd.read(set_point, false) == RTT::NewData) {
      std::copy(set_point.first.begin(), set_point.first.begin() + static_cast<long>(actual.size()), actual.begin());
      ++played;
    }
  };
  // Does nothing until the component raises its flag. The flag is cleared at the end, since every
  // call that finds it set puts the arm back to a.
  auto settle = [&] {  // the planner's part at the end of a lap: the arm back at the start
    if (!c.DragReplayTrajFlag()) return;
    world.lookahead.Take();
    actual = a;
    RTT::Attribute<bool>(c.getAttribute("drag_replay_traj_flag")).set(false);
  };
  // Ten untimed cycles take the run past its start. Their set-points are included in the counter
  // below.
  for (int i = 0; i < 10; ++i) cycle();
  varnos::bench::TimeCycles(state, [&] {
    cycle();
    settle();
  }, kPeriodUs);
  state.counters["set_points"] = static_cast<double>(played);
}
BENCHMARK(BM_LeadThroughPlaybackCycle)->Unit(benchmark::kMicrosecond);

}  // namespace
