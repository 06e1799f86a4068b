// Reference settings deferred to the next motion are fired by program execution's
// start-point trigger in the hardware cycle, which is the force control cycle's thread
// (the rig's cycle is the test's thread). The trigger takes no lock that a program thread
// holds: what it fires waits in the cycle's hand-over and runs after the requests queued
// before it. Fired on another thread, a setting is queued as a statement is.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/force_control_fixture.h"
#include "support/held_log.h"
#include "support/log_capture.h"

namespace {

using varnos::test::HeldLog;
using varnos::test::LogCapture;
using varnos::test::Xyz;

class ForceHandOverTest : public varnos::test::ForceControlFixture {
 protected:
  // Calibrated and active, the reference running with a force of 10 N along z.
  void StartReference() {
    Build();
    ForceControlComponent& fc = *rig->fc;
    ASSERT_TRUE(Calibrate());
    ASSERT_TRUE(fc.FcRefForce(Xyz(0, 0, 10), Xyz(0, 0, 0), Xyz(1, 1, 1)));
    ASSERT_TRUE(Activate());
    ASSERT_TRUE(fc.FcRefStart());
    Steps(3);
    ASSERT_EQ(AppliedForce().Z, 10.0);
  }
  // Defers a setting of `z` newtons along z to the next motion.
  void Defer(double z) { ASSERT_TRUE(rig->fc->FcRefForce(Xyz(z, 0, z), Xyz(0, 0, 0), Xyz(1, 1, 1))); }
  Control::FcXyzNum AppliedForce() {
    const Control::TestData& d = rig->fc->Algorithm().GetTestData();
    return Xyz(d.ft_d[0], d.ft_d[1], d.ft_d[2]);
  }
  static Control::FcBoxVol WideBox() {
    Control::FcBoxVol box;
    box.x_min = box.y_min = box.z_min = -1000.0;
    box.x_max = box.y_max = box.z_max = 1000.0;
    return box;
  }
};

// A program thread holds the command queue's locks while it logs (here: that the queue is
// full, to a log that does not drain). Before, the trigger queued the setting itself and
// waited there for the program thread, inside the hardware cycle.
TEST_F(ForceHandOverTest, AFiredSettingDoesNotWaitForAProgramThreadHoldingTheQueue) {
  StartReference();
  ForceControlComponent& fc = *rig->fc;
  Defer(3.0);
  ASSERT_EQ(rig->pet.triggers.size(), 1u);
  std::size_t queued = 0;
  while (fc.FcSupvForce(WideBox())) ++queued;
  EXPECT_EQ(queued, ForceControlComponent::kQueueCapacity);

  HeldLog log("command queue full", std::chrono::seconds(3));
  std::atomic<bool> posted{false};
  std::thread poster([&] {
    fc.FcSupvForce(WideBox());
    posted = true;
  });
  ASSERT_TRUE(log.WaitFor("command queue full", std::chrono::seconds(2)));
  EXPECT_EQ(rig->pet.FireStartPointTriggers(), 1);
  EXPECT_FALSE(posted.load()) << "the trigger waited for the program thread holding the queue";
  // The cycles run what was queued, then the setting, while the program thread is held.
  Steps(2);
  EXPECT_EQ(AppliedForce().X, 3.0) << "the fired setting is lost";
  EXPECT_EQ(AppliedForce().Z, 3.0);
  EXPECT_FALSE(posted.load());
  log.Release();
  poster.join();
  EXPECT_EQ(fc.HandOverDropped(), 0u);
}

// What has run is released by the next deferral, so the hand-over never fills in use.
TEST_F(ForceHandOverTest, EachFiredSettingRunsOnceInTheNextCycle) {
  StartReference();
  ForceControlComponent& fc = *rig->fc;
  for (int i = 1; i <= static_cast<int>(3 * ForceControlComponent::kHandOverCapacity); ++i) {
    SCOPED_TRACE(i);
    Defer(i);
    ASSERT_EQ(rig->pet.FireStartPointTriggers(), 1);
    Steps(2);  // the test data show a setting from the cycle after it ran
    ASSERT_EQ(AppliedForce().Z, i);
  }
  EXPECT_EQ(fc.HandOverDropped(), 0u);
}

// More settings fired before a cycle than the hand-over holds: the first ones run in the
// order fired, the rest are dropped, counted and logged off the cycle (no alarm).
TEST_F(ForceHandOverTest, SettingsBeyondTheHandOverAreCountedAndLogged) {
  StartReference();
  ForceControlComponent& fc = *rig->fc;
  const int capacity = static_cast<int>(ForceControlComponent::kHandOverCapacity);
  for (int i = 1; i <= capacity + 2; ++i) Defer(i);
  LogCapture log;
  ASSERT_EQ(rig->pet.FireStartPointTriggers(), capacity + 2);
  EXPECT_EQ(fc.HandOverDropped(), 2u);
  Steps(2);
  EXPECT_EQ(AppliedForce().Z, capacity) << "the last that found room runs last";
  ASSERT_TRUE(fc.WaitReportsHandled(std::chrono::seconds(5)));
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Force control: command queue full, request dropped"), 2);
  EXPECT_TRUE(rig->Alarms().empty());
}

// Program execution may run a trigger at once on its own thread: the setting is queued.
TEST_F(ForceHandOverTest, ASettingFiredOnAnotherThreadIsQueued) {
  StartReference();
  Defer(7.0);
  std::thread program([&] { EXPECT_EQ(rig->pet.FireStartPointTriggers(), 1); });
  program.join();
  Steps(2);
  EXPECT_EQ(AppliedForce().Z, 7.0);
  EXPECT_EQ(rig->fc->HandOverDropped(), 0u);
}

}  // namespace
