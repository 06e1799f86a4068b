// The diagnostics component's configuration (peers, connections, activities and their
// failure texts) and its start without a ROS master.
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <rtt/Activity.hpp>

#include "support/diagnose_rig.h"
#include "support/log_capture.h"
#include "support/ros_master.h"

namespace {

using varnos::test::DiagnoseRig;
using varnos::test::LogCapture;

// A successful configuration leaves both publishers configured but stopped, each with a thread of
// its own; starting them is a separate step.
TEST(DiagnoseComponent, ConfigurationConnectsThePublishersAndGivesThemTheirActivities) {
  DiagnoseRig rig(1);
  ASSERT_TRUE(rig.Configure(/*stepped=*/false));
  EXPECT_EQ(RTT::TaskContext::Stopped, rig.view->getTaskState());
  EXPECT_EQ(RTT::TaskContext::Stopped, rig.state->getTaskState());
  // What differs between the two publishers' activities; the 0.002 s period is common to both and
  // checked once per pass of the loop.
  struct Expected {
    RTT::TaskContext* component;
    const char* thread;
    int scheduler;
  };
  for (const Expected& e : {Expected{rig.view, "VisPublisherThread", ORO_SCHED_OTHER},
                            Expected{rig.state, "StatePublisherThread", ORO_SCHED_RT}}) {
    // The cast gives null when the component has some other kind of activity, and the ASSERT then
    // ends the test before the pointer is used.
    auto* activity = dynamic_cast<RTT::Activity*>(e.component->getActivity());
    ASSERT_NE(nullptr, activity) << e.thread;
    EXPECT_STREQ(e.thread, activity->getName());
    EXPECT_EQ(e.scheduler, activity->getRequestedScheduler());
    // The framework keeps no priority for the ordinary scheduler class.
    if (e.scheduler == ORO_SCHED_RT) {
      EXPECT_EQ(10, activity->getRequestedPriority());
    }
    EXPECT_DOUBLE_EQ(0.002, activity->getPeriod());
  }
  EXPECT_DOUBLE_EQ(1.0, rig.view->getActivity()->thread()->getStopTimeout());
  for (const char* port : {"pos", "vel", "trq"}) EXPECT_TRUE(rig.view->getPort(port)->connected()) << port;
  for (const char* port : {"jntpos_control_info", "otgc_state", "otgc_internal_info", "current_path_point",
                           "current_setpoint_info", "traj_cmd", "collision_detection_testdata", "fc_test_data"}) {
    EXPECT_TRUE(rig.state->getPort(port)->connected()) << port;
  }
  // This port stays unconnected even after a successful configuration, unlike the eight ports
  // above.
  EXPECT_FALSE(rig.state->getPort("current_traj_port")->connected());
  for (const char* peer : {"MotionPlanner", "ProgramExecute", "PathLookahead", "MotionTask", "ForceControlComponent"}) {
    EXPECT_NE(nullptr, rig.state->getPeer(peer)) << peer;
  }
}

// Each case removes one peer, attribute or port before configuring, then expects configuration to
// fail with that item's own error text.
TEST(DiagnoseComponent, ConfigurationFailuresNameWhatIsMissing) {
  struct Case {
    const char* name;
    int type;
    // Applied to the rig after its construction and before Configure, the only moment at which the
    // removal can affect what configuration finds.
    std::function<void(DiagnoseRig&)> break_it;
    const char* text;
  };
  // The model type matters to the cases: the force data one needs a type such as 1, because types
  // 9 to 12 configure without any force control peer and could not fail on its port.
  const Case cases[] = {
      {"no controller", 1, [](DiagnoseRig& r) { r.diagnose->removePeer("RobotController"); },
       "Cannot find peer RobotController"},
      {"no model type", 1, [](DiagnoseRig& r) { r.controller.provides()->removeAttribute("mechType"); },
       "m_mech_type is not ready"},
      {"no motion task", 1, [](DiagnoseRig& r) { r.controller.removePeer("MotionTask"); },
       "Cannot find peer MotionTask"},
      {"no planner", 1, [](DiagnoseRig& r) { r.motion_task.removePeer("MotionPlanner"); },
       "Cannot find peer MotionPlanner"},
      {"no path point", 1, [](DiagnoseRig& r) { r.planner.ports()->removePort("current_path_point"); },
       "Could not find planned_path_state"},
      {"no set-point info", 1, [](DiagnoseRig& r) { r.planner.ports()->removePort("current_setpoint_info"); },
       "Could not find current_set_point_info"},
      {"no collision data", 9,
       [](DiagnoseRig& r) { r.planner.ports()->removePort("collision_detection_testdata"); },
       "Could not find collision_detection_testdata"},
      {"no force data", 1, [](DiagnoseRig& r) { r.force_control.ports()->removePort("fc_test_data"); },
       "Connect fc_test_data failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case keeps one removal from showing up as the failure of the next.
    DiagnoseRig rig(c.type);
    c.break_it(rig);
    LogCapture log;
    EXPECT_FALSE(rig.Configure());
    // A count of exactly 1 fails both when the text is missing and when the same failure is
    // reported twice.
    EXPECT_EQ(1, log.Count(google::GLOG_ERROR, c.text));
    EXPECT_FALSE(rig.state->getActivity()->isPeriodic());  // no activity of its own
    EXPECT_FALSE(rig.view->isConfigured());
  }
}

// Removing the same peer that type 1 looks for must not stop these four types from configuring;
// the port is then left unconnected and the peer unset.
TEST(DiagnoseComponent, ArmsWithoutForceControlNeedNoForceControlComponent) {
  for (int type : {9, 10, 11, 12}) {
    SCOPED_TRACE(type);
    DiagnoseRig rig(type);
    rig.motion_task.removePeer("ForceControlComponent");
    ASSERT_TRUE(rig.Configure());
    EXPECT_FALSE(rig.state->getPort("fc_test_data")->connected());
    EXPECT_EQ(nullptr, rig.state->getPeer("ForceControlComponent"));
  }
}

TEST(DiagnoseComponent, StartsWithoutARosMasterButTheStatePublisherStaysStopped) {
  // The ROS environment is redirected before the rig exists, so nothing built or started
  // afterwards can find a master that happens to run on the machine.
  varnos::test::PointRosAtNoMaster();
  DiagnoseRig rig(1);
  ASSERT_TRUE(rig.Configure(/*stepped=*/false));
  LogCapture log;
  // A missing master is reported in the log but does not fail the start: the component itself runs
  // while its state publisher does not.
  EXPECT_TRUE(rig.diagnose->start());
  EXPECT_TRUE(rig.diagnose->isRunning());
  EXPECT_EQ(1, log.Count(google::GLOG_ERROR, "RosMaster Not Running! Type roscore in Terminal!"));
  EXPECT_FALSE(rig.state->isRunning());
  EXPECT_FALSE(rig.view->isRunning());  // the simulator view is the pendant's to start
  // The stop has to come first, since RTT cleans up a component only from its stopped state.
  EXPECT_TRUE(rig.diagnose->stop());
  rig.diagnose->cleanup();
}

}  // namespace
