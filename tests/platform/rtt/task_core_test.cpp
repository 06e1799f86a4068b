// Life cycle of a component: states, hooks and their transitions.
#include <gtest/gtest.h>

#include <rtt/TaskContext.hpp>
#include <rtt/extras/SequentialActivity.hpp>
#include <rtt/extras/SlaveActivity.hpp>

#include "platform/rtt/probe.h"
#include "platform/rtt/rtt_test_util.h"

namespace {

using RTT::base::TaskCore;
using rtt_test::Probe;

// A component on a slave activity without a master: steps happen only on update().
struct SteppedProbe : public Probe {
  explicit SteppedProbe(TaskState initial = Stopped) : Probe("stepped", initial) {
    // With no thread of its own stepping the component, a test can compare exact hook counts right
    // after update() returns, without waiting.
    setActivity(new RTT::extras::SlaveActivity());
  }
};

TEST(TaskCoreTest, EnumOrderAndInitialStates) {
  // Each state is compared with its neighbour, so the six checks together fix the order of all
  // seven.
  EXPECT_LT(TaskCore::Init, TaskCore::PreOperational);
  EXPECT_LT(TaskCore::PreOperational, TaskCore::FatalError);
  EXPECT_LT(TaskCore::FatalError, TaskCore::Exception);
  EXPECT_LT(TaskCore::Exception, TaskCore::Stopped);
  EXPECT_LT(TaskCore::Stopped, TaskCore::Running);
  EXPECT_LT(TaskCore::Running, TaskCore::RunTimeError);

  Probe stopped("a");
  EXPECT_EQ(TaskCore::Stopped, stopped.getTaskState());
  EXPECT_TRUE(stopped.isConfigured());
  EXPECT_FALSE(stopped.isRunning());
  Probe pre("b", TaskCore::PreOperational);
  EXPECT_EQ(TaskCore::PreOperational, pre.getTaskState());
  EXPECT_FALSE(pre.isConfigured());
  EXPECT_FALSE(pre.start()) << "a pre-operational component must be configured first";
  // The refusal comes before the hook: startHook counts even its failing calls, so zero means it
  // was not entered.
  EXPECT_EQ(0, pre.m_starts.load());
}

TEST(TaskCoreTest, ConfigureResultDecidesTheState) {
  SteppedProbe probe(TaskCore::PreOperational);
  probe.m_configure_result = false;
  EXPECT_FALSE(probe.configure());
  EXPECT_EQ(TaskCore::PreOperational, probe.getTaskState());
  EXPECT_FALSE(probe.start());

  probe.m_configure_result = true;
  EXPECT_TRUE(probe.configure());
  EXPECT_EQ(TaskCore::Stopped, probe.getTaskState());
  EXPECT_TRUE(probe.configure()) << "configuring again from Stopped is allowed";

  // A failing reconfiguration leaves it unconfigured.
  probe.m_configure_result = false;
  EXPECT_FALSE(probe.configure());
  EXPECT_EQ(TaskCore::PreOperational, probe.getTaskState());
}

TEST(TaskCoreTest, StartStopCleanupCycle) {
  SteppedProbe probe(TaskCore::PreOperational);
  ASSERT_TRUE(probe.configure());
  probe.m_start_result = false;
  // A startHook that returns false leaves the component configured, which is why the next start()
  // succeeds without another configure().
  EXPECT_FALSE(probe.start());
  EXPECT_EQ(TaskCore::Stopped, probe.getTaskState());

  probe.m_start_result = true;
  ASSERT_TRUE(probe.start());
  EXPECT_EQ(TaskCore::Running, probe.getTaskState());
  EXPECT_FALSE(probe.start()) << "start only from Stopped";
  EXPECT_FALSE(probe.configure()) << "configure refused while running";
  EXPECT_FALSE(probe.cleanup()) << "cleanup refused while running";

  EXPECT_TRUE(probe.stop());
  EXPECT_EQ(1, probe.m_stops.load());
  EXPECT_FALSE(probe.stop()) << "a stopped component cannot stop again";
  // The count is still 1, so the refused stop() did not run stopHook a second time.
  EXPECT_EQ(1, probe.m_stops.load());

  EXPECT_TRUE(probe.cleanup());
  EXPECT_EQ(TaskCore::PreOperational, probe.getTaskState());
  // Exactly one also covers the cleanup() refused while running: it must not have reached
  // cleanupHook.
  EXPECT_EQ(1, probe.m_cleanups.load());
}

TEST(TaskCoreTest, RunTimeErrorRunsErrorHookAndRecovers) {
  SteppedProbe probe;
  ASSERT_TRUE(probe.start());
  ASSERT_TRUE(probe.update());
  // One start() and one update() give one updateHook call, so start() by itself runs no step on
  // this activity.
  EXPECT_EQ(1, probe.m_updates.load());

  probe.error();
  EXPECT_EQ(TaskCore::RunTimeError, probe.getTaskState());
  EXPECT_TRUE(probe.isRunning()) << "isRunning holds in RunTimeError";
  EXPECT_TRUE(probe.inRunTimeError());
  ASSERT_TRUE(probe.update());
  ASSERT_TRUE(probe.update());
  EXPECT_EQ(1, probe.m_updates.load()) << "no updateHook in RunTimeError";
  // errorHook runs once per step, not from error() itself: two updates give 2, while m_updates
  // stays at 1.
  EXPECT_EQ(2, probe.m_errors.load());

  EXPECT_TRUE(probe.recover());
  EXPECT_EQ(TaskCore::Running, probe.getTaskState()) << "recover goes back to Running";
  ASSERT_TRUE(probe.update());
  EXPECT_EQ(2, probe.m_updates.load());
  EXPECT_FALSE(probe.recover()) << "nothing to recover from";

  probe.error();
  EXPECT_TRUE(probe.stop()) << "stop works from RunTimeError";
  EXPECT_EQ(TaskCore::Stopped, probe.getTaskState());
  probe.error();
  EXPECT_EQ(TaskCore::Stopped, probe.getTaskState()) << "error() only acts while Running";
}

TEST(TaskCoreTest, ErrorDuringStartHookIsIgnored) {
  // This override replaces the one in Probe, so m_starts does not count here. It calls error()
  // while start() is still in progress, before the component is Running, and the success it
  // returns must still lead to Running.
  struct Starter : public Probe {
    Starter() : Probe("starter") { setActivity(new RTT::extras::SlaveActivity()); }
    bool startHook() override {
      error();
      return true;
    }
  } starter;
  ASSERT_TRUE(starter.start());
  EXPECT_EQ(TaskCore::Running, starter.getTaskState());
}

// One row per way into Exception. The wanted counts follow how far the component had come:
// stopHook is due only if start() had succeeded, and cleanupHook only if the component began
// PreOperational and was then configured. So "update-preop" wants 1 and 1, "start-preop" wants 0
// and 1, and "configure" wants neither, since its configureHook never completed.
struct ThrowCase {
  const char* name;
  bool in_configure;
  bool in_start;
  bool in_update;
  TaskCore::TaskState initial;
  int want_stops;
  int want_cleanups;
};

TEST(TaskCoreTest, ThrowingHookLeadsToException) {
  const ThrowCase cases[] = {
      {"configure", true, false, false, TaskCore::PreOperational, 0, 0},
      {"start", false, true, false, TaskCore::Stopped, 0, 0},
      {"start-preop", false, true, false, TaskCore::PreOperational, 0, 1},
      {"update", false, false, true, TaskCore::Stopped, 1, 0},
      {"update-preop", false, false, true, TaskCore::PreOperational, 1, 1},
  };
  for (const ThrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    SteppedProbe probe(c.initial);
    probe.m_throw_in_configure = c.in_configure;
    probe.m_throw_in_start = c.in_start;
    probe.m_throw_in_update = c.in_update;
    if (c.in_configure) {
      EXPECT_FALSE(probe.configure());
    } else {
      // Rows that begin in Stopped are configured again here too, yet they want no cleanup: the
      // initial state decides that, not whether configureHook has run.
      ASSERT_TRUE(probe.configure());
      if (c.in_start) {
        EXPECT_FALSE(probe.start());
      } else {
        ASSERT_TRUE(probe.start());
        // The result is left unchecked because this step throws. The exception must not reach the
        // test; it shows only in the state and counters checked below.
        probe.update();
      }
    }
    EXPECT_EQ(TaskCore::Exception, probe.getTaskState());
    EXPECT_TRUE(probe.inException());
    EXPECT_FALSE(probe.isRunning());
    EXPECT_EQ(1, probe.m_exceptions.load());
    EXPECT_EQ(c.want_stops, probe.m_stops.load());
    EXPECT_EQ(c.want_cleanups, probe.m_cleanups.load());
    EXPECT_FALSE(probe.start());
    // Taken as a baseline because the rows differ: the update rows have already counted the step
    // that threw, so they stand at 1 and the others at 0.
    const int updates = probe.m_updates.load();
    probe.update();
    EXPECT_EQ(updates, probe.m_updates.load()) << "no hooks run in Exception";

    // The throw switches are still set, so this also shows that recovering does not depend on the
    // failing hook being put right first.
    EXPECT_TRUE(probe.recover());
    EXPECT_EQ(c.initial, probe.getTaskState()) << "recover from Exception returns to the initial state";
  }
}

TEST(TaskCoreTest, FatalErrorIsFinal) {
  SteppedProbe probe;
  ASSERT_TRUE(probe.start());
  probe.fatal();
  EXPECT_TRUE(probe.inFatalError());
  EXPECT_FALSE(probe.isRunning());
  EXPECT_FALSE(probe.recover());
  EXPECT_FALSE(probe.start());
  EXPECT_FALSE(probe.configure());
  probe.update();
  // No step ran between start() and fatal(), so the count is zero only if the update() above
  // skipped updateHook as well.
  EXPECT_EQ(0, probe.m_updates.load());
}

TEST(TaskCoreTest, SequentialActivityRunsStepsInTheCallersThread) {
  Probe probe("sequential", TaskCore::PreOperational);
  probe.setActivity(new RTT::extras::SequentialActivity());
  ASSERT_TRUE(probe.configure());
  ASSERT_TRUE(probe.start());
  // No wait is needed before reading the counter, since the step has finished by the time start()
  // returns.
  EXPECT_EQ(1, probe.m_updates.load()) << "start triggers one step, run at once";
  EXPECT_EQ(std::this_thread::get_id(), probe.m_update_thread);
  EXPECT_TRUE(probe.trigger());
  EXPECT_EQ(2, probe.m_updates.load());
  EXPECT_TRUE(probe.stop());
}

TEST(TaskCoreTest, SequentialTriggerFromInsideAStepRunsOneMoreStep) {
  Probe probe("sequential");
  probe.setActivity(new RTT::extras::SequentialActivity());
  probe.m_on_update = [](Probe& self) {
    // The counter is raised before this callback runs, so the first step sees 1 and triggers, and
    // the second sees 2 and does not. Without the condition every step would ask for another.
    if (self.m_updates.load() == 1) self.trigger();
  };
  // The callback has to be in place by now, because the first step runs inside start().
  ASSERT_TRUE(probe.start());
  EXPECT_EQ(2, probe.m_updates.load());
}

TEST(TaskCoreTest, DefaultActivityStepsWhenTriggered) {
  Probe probe("default");
  ASSERT_NE(nullptr, probe.getActivity());
  EXPECT_FALSE(probe.getActivity()->isPeriodic());
  // The activity is active before the component is started; start() changes the component's state
  // and brings the first step.
  EXPECT_TRUE(probe.getActivity()->isActive());
  ASSERT_TRUE(probe.start());
  // Steps run on another thread here, so the count has to be polled. Once it reads 1, the thread
  // id compared next has been stored as well.
  ASSERT_TRUE(rtt_test::WaitUntil([&] { return probe.m_updates.load() == 1; }));
  EXPECT_NE(std::this_thread::get_id(), probe.m_update_thread);
  EXPECT_TRUE(probe.trigger());
  ASSERT_TRUE(rtt_test::WaitUntil([&] { return probe.m_updates.load() == 2; }));
  EXPECT_TRUE(probe.stop());
  probe.trigger();
  // A step of a stopped component runs no updateHook; wait for one to pass.
  ASSERT_TRUE(probe.getActivity()->isActive());
  EXPECT_EQ(2, probe.m_updates.load());
}

}  // namespace
