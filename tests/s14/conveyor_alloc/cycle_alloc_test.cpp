// The conveyor's cycle allocates nothing: not with the belt moving its objects, nor in a
// cycle that triggers the camera (or, in simulation, stands for it), takes a program's
// synchro point or finds its work object lost. What needs the heap (the message to the
// camera, the simulated result, the synchro point's object, the stop) is made on other
// threads, and each is there afterwards.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/system_symbol_manager.h"
#include "support/alloc_counter.h"
#include "support/conveyor_rig.h"
#include "support/log_capture.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using varnos::test::Allocations;
using varnos::test::ConveyorRig;
using varnos::test::LogCapture;

// Allocations of one cycle that moves the belt by `counts`, on the calling thread.
long CountedCycle(ConveyorRig& rig, int counts) {
  rig.count += counts;
  rig.hardware.port.write({rig.count});
  rig.executor->now_us += static_cast<int64_t>(ConveyorRig::kPeriod * 1e6);
  return Allocations([&] { rig.executor->getActivity()->execute(); });
}

TEST(ConveyorCycleAllocations, TheCycleAllocatesNothing) {
  struct Case {
    const char* what;
    bool simulation;
    double field;                                 // camera field width [m]
    std::function<void(ConveyorRig&)> prepare;    // before the counted cycles
    int cycles;                                   // counted, 1 mm each
    std::function<void(ConveyorRig&)> check;      // what they did, afterwards
  };
  const std::vector<Case> cases = {
      {"the belt moving its objects", false, 100.0,
       [](ConveyorRig& rig) {
         rig.Run(1, 0);
         rig.executor->TriggerSynchropoint();
         rig.Run(1, 1);
         rig.Run(1, 1);
       },
       3, [](ConveyorRig& rig) { EXPECT_NEAR(rig.Motion().position, 0.001 - 0.2 + 0.004, 1e-12); }},
      {"a camera trigger", false, 0.004,
       [](ConveyorRig& rig) {
         rig.Run(1, 0);
         rig.Run(3, 1);
         ASSERT_TRUE(rig.CaptureArrives());  // the first one
       },
       3, [](ConveyorRig& rig) { EXPECT_TRUE(rig.CaptureArrives()); }},
      {"a synchro point", false, 100.0,
       [](ConveyorRig& rig) {
         rig.Run(1, 0);
         rig.executor->TriggerSynchropoint();
         rig.Run(1, 1);
         rig.Run(50, 1);
         rig.Alarms();
         rig.executor->TriggerSynchropoint();  // 51 mm behind the first one
       },
       1, [](ConveyorRig& rig) {
         EXPECT_TRUE(rig.Alarms().empty()) << "not too close";
         EXPECT_NEAR(rig.Motion().position, 0.001 - 0.2 + 0.051, 1e-12) << "the first object moved on";
         LogCapture log;
         rig.executor->ListAllObjects();
         EXPECT_EQ(log.Count(google::GLOG_INFO, "Object num:2"), 1) << "the synchro point's object behind it";
       }},
      {"a simulated camera trigger", true, 0.004,
       [](ConveyorRig& rig) { rig.Run(1, 0); },
       3, [](ConveyorRig& rig) { EXPECT_NEAR(rig.Motion().position, -0.311295, 1e-12) << "the simulated object"; }},
      {"a lost work object", false, 100.0,
       [](ConveyorRig& rig) {
         SystemSymbolManager::Instance()->OnConveyorStart(ConveyorRig::kConveyorId);
         rig.Run(5, 1);
         rig.Alarms();
         rig.ConveyorWobj().movable = false;
       },
       2, [](ConveyorRig& rig) {
         EXPECT_TRUE(varnos::test::WaitFor([&] { return !rig.executor->isRunning(); }, 5000ms));
         EXPECT_FALSE(rig.SymbolActive());
         EXPECT_EQ(rig.Alarms(), std::vector<std::string>{"50308:21:belt"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConveyorRig rig;
    rig.Edit([&](ConveyorPara& p) {
      p.camera_delay_s = 0.0;
      p.camera_field_width = c.field;
    });
    rig.Build(c.simulation);
    ASSERT_TRUE(rig.Start());
    c.prepare(rig);
    for (int k = 0; k < c.cycles; ++k) EXPECT_EQ(CountedCycle(rig, 1), 0) << "cycle " << k;
    ASSERT_TRUE(rig.executor->WaitNotesHandled(5s));
    c.check(rig);
  }
}

}  // namespace
