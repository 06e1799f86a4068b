// The hardware cycle shares the bus images with the callers of its operations (the drives'
// sequences, the device state and error codes, the gateways' and boards' operations), and
// the simulated one its images and positions (inputs set, a calibration): ordinary threads
// that other programs' real-time load may keep off their CPU in the middle of a call. The
// cycles' steps still end within their bound. The tests take CPUs at real-time priority, so
// they run alone.
#include <chrono>

#include <gtest/gtest.h>

#include "alarm/cycle_watch.h"
#include "s18/simulated/simulated_hardware_fixture.h"
#include "support/hardware_rig.h"
#include "support/held_caller_load.h"
#include "support/teach_db_fixture.h"

namespace {

using varnos::test::HardwareRig;
using varnos::test::HeldCallerRun;
using varnos::test::SimulatedHardwareTest;
using varnos::test::StepBesideAHeldCaller;

constexpr auto kPeriod = std::chrono::milliseconds(2);
// Long enough for the burner to stop the caller inside its lock in some of its periods.
constexpr auto kRun = std::chrono::seconds(10);

class HardwareCycleTest : public varnos::test::TeachDbTest {};

TEST_F(HardwareCycleTest, ACallerHeldOffItsCpuDoesNotHoldTheCycle) {
  varnos::test::RigOptions options;
  options.mech_type = 1;
  HardwareRig rig(options);
  ASSERT_EQ(rig.StartAndInit(), 0);
  rig.Pause();
  const int steps = rig.planner->steps.load();
  const HeldCallerRun run = StepBesideAHeldCaller([&] { rig.Step(1); },
                                                  [&] {
                                                    rig.hw->CheckPos();
                                                    rig.hw->CheckPosWhenMotorOn();
                                                  },
                                                  kPeriod, kRun);
  varnos::test::ExpectEveryStepWithin(run, CycleWatch::Bound(0.002));
  EXPECT_GT(rig.planner->steps.load(), steps) << "the cycle stepped the planner";
}

TEST_F(SimulatedHardwareTest, ACallerHeldOffItsCpuDoesNotHoldTheCycle) {
  ASSERT_TRUE(Start());
  RTT::InputPort<std::vector<bool>> di;
  m_sim->getPort("DI_port")->connectTo(&di);
  bool value = false;
  const HeldCallerRun run = StepBesideAHeldCaller([&] { m_sim->update(); },
                                                  [&] {
                                                    value = !value;
                                                    m_sim->SimuDI(3, value);
                                                    m_sim->MeasureAxisOffset(0, false);
                                                  },
                                                  kPeriod, kRun);
  varnos::test::ExpectEveryStepWithin(run, CycleWatch::Bound(0.002));
  m_sim->SimuDI(3, true);
  m_sim->update();
  std::vector<bool> inputs;
  ASSERT_EQ(di.read(inputs), RTT::NewData);
  EXPECT_TRUE(inputs.at(3)) << "the cycle took its inputs";
}

}  // namespace
