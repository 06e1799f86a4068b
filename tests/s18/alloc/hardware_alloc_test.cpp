// The hardware cycle in steady state allocates no memory: the default bus in OP, the
// drives on, one set-point per cycle, digital I/O exchanged, the control record and the
// timing ring written. This program replaces the global allocation functions (see
// counting_allocator.h); being a test program of its own, nothing else is affected.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <chrono>
#include <functional>
#include <rtt/OutputPort.hpp>
#include <rtt/extras/SlaveActivity.hpp>
#include <string>
#include <thread>
#include <vector>

#include "dev/simulated_hardware.h"
#include "safety/hand_off.h"
#include "support/counting_allocator.h"
#include "support/hardware_rig.h"
#include "support/teach_db_fixture.h"

namespace {

constexpr int kCycles = 2000;

class CycleAllocationTest : public varnos::test::TeachDbTest {};

varnos::test::RigOptions Options() {
  varnos::test::RigOptions options;
#ifdef VARNOS_SIX_AXIS
  options.mech_type = 1;
#endif
  return options;
}

// The rig's drives on and its planner writing; the cycles stepped by the test from now on.
void PowerUp(varnos::test::HardwareRig& rig) {
  ASSERT_EQ(rig.StartAndInit(), 0);
  ASSERT_EQ(rig.hw->MotorOn(), 0);
  ASSERT_TRUE(rig.hw->WaitForMotorOn());
  rig.planner->active = true;
  rig.Pause();
}

// The simulated hardware stepping a planner that writes a set-point every cycle.
struct SimulatedRig {
  explicit SimulatedRig(bool conveyor) {
    controller.mechType = 1;
    controller.conveyor_enable = conveyor;
    sim.setActivity(new RTT::extras::SlaveActivity(0.002));
    task.addPeer(&planner);
    sim.addPeer(&controller);
    sim.addPeer(&task);
    planner.out.connectTo(sim.getPort("jnt_pos_cmd"), RTT::ConnPolicy::buffer(50));
  }
  ~SimulatedRig() { sim.stop(); }
  // Started with its planner writing, and stepped until every buffer is at its final size.
  bool StartMoving() {
    if (!planner.configure() || !sim.configure() || !planner.start() || !sim.start()) return false;
    planner.active = true;
    for (int c = 0; c < 200; ++c) sim.update();
    return true;
  }

  varnos::test::HwController controller;
  SimulatedHardware sim{"HardwareComponent", nullptr, nullptr, 0.002};
  varnos::test::HwPlanner planner{&sim, 6};
  RTT::TaskContext task{"MotionTask"};
};

TEST_F(CycleAllocationTest, HardwareCycleAllocatesNothingInSteadyState) {
  varnos::test::HardwareRig rig(Options());
  RTT::OutputPort<std::vector<bool>> outputs;
  outputs.connectTo(rig.hw->getPort("DO_port"));
  PowerUp(rig);
  if (HasFatalFailure()) return;
  std::vector<bool> bits(64, false);
  outputs.write(bits);
  rig.Step(200);  // warm up: every buffer at its final size

  JntPosControlInfo record;
  int checked = 0;
  for (int c = 0; c < kCycles; ++c) {
    bits[c % 16] = !bits[c % 16];
    outputs.write(bits);  // new digital outputs every cycle (written outside the count)
    t_allocations = 0;
    t_counting = true;
    rig.Step(1);
    t_counting = false;
    ASSERT_EQ(t_allocations, 0) << "cycle " << c;
    while (rig.records.read(record, false) == RTT::NewData) ++checked;
  }
  EXPECT_GE(checked, kCycles) << "every cycle was a full one";
  EXPECT_TRUE(rig.hw->IsMotorOn());
}

// A set-point that the drives refuse, cycle after cycle, is told without allocating.
TEST_F(CycleAllocationTest, ACycleThatRefusesTheSetPointAllocatesNothing) {
  varnos::test::HardwareRig rig(Options());
  PowerUp(rig);
  if (HasFatalFailure()) return;
  rig.Step(200);
  rig.planner->script = [](int, int) { return 1.0; };  // a radian within one period
  rig.Step(1);  // the first refusal
  for (int c = 0; c < 200; ++c) {
    t_allocations = 0;
    t_counting = true;
    rig.Step(1);
    t_counting = false;
    ASSERT_EQ(t_allocations, 0) << "cycle " << c;
  }
  EXPECT_FALSE(rig.hw->IsServoCtrlCmdOk()) << "the set-point was refused";
}

TEST_F(CycleAllocationTest, SimulatedCycleAllocatesNothingInSteadyState) {
  SimulatedRig rig(true);
  ASSERT_TRUE(rig.StartMoving());
  t_allocations = 0;
  t_counting = true;
  for (int c = 0; c < kCycles; ++c) rig.sim.update();
  t_counting = false;
  EXPECT_EQ(t_allocations, 0);
  EXPECT_EQ(rig.planner.written, 200 + kCycles);
}

// What the cycles that carry a trigger and replace it do: the trigger's action runs once, in
// the cycle that reads it, and no cycle frees the trigger (its action and the text it holds),
// whichever of the planner, the connection's buffer and the cycle lets go of it last; it is
// let go afterwards, outside the cycles.
struct TriggerRun {
  int fired = 0;
  int fired_in = -1;  // the cycle whose step ran the action
  long frees = 0, allocations = 0;
  int freeing_cycle = -1;     // the first cycle that freed anything
  int allocating_cycle = -1;  // the first that allocated
  bool let_go = false;     // the trigger was destroyed in the end
};

constexpr int kTriggerCycles = 200;  // the connection's buffer (50 samples) comes round several times

TriggerRun RunTrigger(varnos::test::HwPlanner& planner, const std::function<void()>& step) {
  TriggerRun run;
  boost::weak_ptr<Planning::Trigger> watch;
  {
    auto trigger = boost::make_shared<Planning::Trigger>();
    const std::string text(100, 'x');  // an action with a text of its own, on the heap
    trigger->action = [&run, text] {
      ++run.fired;
      return !text.empty();
    };
    watch = trigger;
    planner.triggers.push_back(trigger);
  }
  for (int c = 0; c < kTriggerCycles; ++c) {
    const int fired = run.fired;
    t_allocations = 0;
    t_frees = 0;
    t_counting = true;
    step();
    t_counting = false;
    if (run.fired != fired) run.fired_in = c;
    if (t_frees > 0 && run.freeing_cycle < 0) run.freeing_cycle = c;
    if (t_allocations > 0 && run.allocating_cycle < 0) run.allocating_cycle = c;
    run.frees += t_frees;
    run.allocations += t_allocations;
  }
  for (int i = 0; i < 100 && !watch.expired(); ++i) {
    safety::HandOff::Instance().WaitCarried(std::chrono::seconds(1));
    step();  // hands on what the keep alone still holds
  }
  safety::HandOff::Instance().WaitCarried(std::chrono::seconds(5));
  run.let_go = watch.expired();
  return run;
}

void ExpectLetGoOutsideTheCycles(const TriggerRun& run) {
  EXPECT_EQ(run.fired, 1);
  EXPECT_EQ(run.fired_in, 0) << "the action runs in the cycle that reads it";
  EXPECT_EQ(run.frees, 0) << "first in cycle " << run.freeing_cycle;
  EXPECT_EQ(run.allocations, 0) << "first in cycle " << run.allocating_cycle;
  EXPECT_TRUE(run.let_go);
}

TEST_F(CycleAllocationTest, HardwareCycleLetsGoOfATriggerOutsideTheCycle) {
  varnos::test::HardwareRig rig(Options());
  PowerUp(rig);
  if (HasFatalFailure()) return;
  rig.Step(200);
  ExpectLetGoOutsideTheCycles(RunTrigger(*rig.planner, [&] { rig.Step(1); }));
  EXPECT_TRUE(rig.hw->IsMotorOn());
}

TEST_F(CycleAllocationTest, SimulatedCycleLetsGoOfATriggerOutsideTheCycle) {
  SimulatedRig rig(false);
  ASSERT_TRUE(rig.StartMoving());
  ExpectLetGoOutsideTheCycles(RunTrigger(rig.planner, [&] { rig.sim.update(); }));
}

}  // namespace
