// The simulated hardware cycle shares its images and positions with the callers of its
// operations (the pendant's and the clients' threads setting inputs, a calibration):
// ordinary threads that other programs' real-time load may keep off their CPU in the middle
// of a call. The cycle's steps still end within their bound. The test takes CPUs at
// real-time priority, so it runs alone.
#include <chrono>

#include <gtest/gtest.h>

#include "alarm/cycle_watch.h"
#include "s18/simulated/simulated_hardware_fixture.h"
#include "support/held_caller_load.h"

namespace {

using varnos::test::HeldCallerRun;
using varnos::test::SimulatedHardwareTest;
using varnos::test::StepBesideAHeldCaller;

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
                                                  std::chrono::milliseconds(2), std::chrono::seconds(10));
  varnos::test::ExpectEveryStepWithin(run, CycleWatch::Bound(0.002));
  m_sim->SimuDI(3, true);
  m_sim->update();
  std::vector<bool> inputs;
  ASSERT_EQ(di.read(inputs), RTT::NewData);
  EXPECT_TRUE(inputs.at(3)) << "the cycle took its inputs";
}

}  // namespace
