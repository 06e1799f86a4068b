// The conveyor's cycle shares its objects with the program tasks, the motion commands and
// the pendant that track them: ordinary threads that other programs' real-time load may
// keep off their CPU in the middle of a call. The cycle's steps still end within their
// bound. The test takes CPUs at real-time priority, so it runs alone.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "alarm/cycle_watch.h"
#include "support/conveyor_rig.h"
#include "support/held_caller_load.h"

namespace {

using varnos::test::ConveyorRig;
using varnos::test::HeldCallerRun;
using varnos::test::StepBesideAHeldCaller;

TEST(ConveyorCycle, ACallerHeldOffItsCpuDoesNotHoldTheCycle) {
  ConveyorRig rig;
  rig.Build();
  ASSERT_TRUE(rig.Start());
  rig.Run(5, 1);
  ASSERT_TRUE(rig.executor->isRunning());
  double angle = 0.0;
  const HeldCallerRun run = StepBesideAHeldCaller([&] { rig.Run(1, 1); },
                                                  [&] {
                                                    rig.executor->IsObjectReady();
                                                    rig.executor->GetConnectedObjAngle(angle);
                                                  },
                                                  std::chrono::milliseconds(2), std::chrono::seconds(10));
  varnos::test::ExpectEveryStepWithin(run, CycleWatch::Bound(ConveyorRig::kPeriod));
  EXPECT_TRUE(rig.executor->isRunning());
}

}  // namespace
