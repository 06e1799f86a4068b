// The hardware cycle in steady state allocates no memory: the default bus in OP, the
// drives on, one set-point per cycle, digital I/O exchanged, the control record and the
// timing ring written. This program replaces the global allocation functions (see
// counting_allocator.h); being a test program of its own, nothing else is affected.
#include <gtest/gtest.h>

#include <rtt/OutputPort.hpp>
#include <rtt/extras/SlaveActivity.hpp>
#include <vector>

#include "dev/simulated_hardware.h"
#include "support/counting_allocator.h"
#include "support/hardware_rig.h"
#include "support/teach_db_fixture.h"

namespace {

constexpr int kCycles = 2000;

class CycleAllocationTest : public varnos::test::TeachDbTest {};

TEST_F(CycleAllocationTest, HardwareCycleAllocatesNothingInSteadyState) {
  varnos::test::RigOptions options;
#ifdef VARNOS_SIX_AXIS
  options.mech_type = 1;
#endif
  varnos::test::HardwareRig rig(options);
  RTT::OutputPort<std::vector<bool>> outputs;
  outputs.connectTo(rig.hw->getPort("DO_port"));
  ASSERT_EQ(rig.StartAndInit(), 0);
  ASSERT_EQ(rig.hw->MotorOn(), 0);
  ASSERT_TRUE(rig.hw->WaitForMotorOn());
  rig.planner->active = true;
  rig.Pause();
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

TEST_F(CycleAllocationTest, SimulatedCycleAllocatesNothingInSteadyState) {
  varnos::test::HwController controller;
  controller.mechType = 1;
  controller.conveyor_enable = true;
  SimulatedHardware sim("HardwareComponent", nullptr, nullptr, 0.002);
  sim.setActivity(new RTT::extras::SlaveActivity(0.002));
  varnos::test::HwPlanner planner(&sim, 6);
  RTT::TaskContext task("MotionTask");
  task.addPeer(&planner);
  sim.addPeer(&controller);
  sim.addPeer(&task);
  planner.out.connectTo(sim.getPort("jnt_pos_cmd"), RTT::ConnPolicy::buffer(50));
  ASSERT_TRUE(planner.configure() && sim.configure() && planner.start() && sim.start());
  planner.active = true;
  for (int c = 0; c < 200; ++c) sim.update();
  t_allocations = 0;
  t_counting = true;
  for (int c = 0; c < kCycles; ++c) sim.update();
  t_counting = false;
  EXPECT_EQ(t_allocations, 0);
  EXPECT_EQ(planner.written, 200 + kCycles);
  sim.stop();
}

}  // namespace
