// "ForceControlComponent" stepped as the hardware cycle steps it, on the framework layer and
// the real force control algorithm: pass-through, force tracking on a spring, supervision
// faults, program stops, failed inputs and failures inside the cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "support/force_control_fixture.h"
#include "support/force_test_model.h"
#include "support/log_capture.h"

namespace {

using varnos::test::ForceControlFixture;
using varnos::test::ForceControlRig;
using varnos::test::LogCapture;

// Adds nothing to the shared fixture; its name groups the tests. GoogleTest builds a new fixture
// object for each test, so no rig, model or joint state carries over from one test to the next.
class ForceControlComponentTest : public ForceControlFixture {};

// Keeps the raw pointer, so the counter must outlive the trigger. The count rises only when
// somebody runs the action, which is how a test can tell a trigger handed on from a trigger fired.
boost::shared_ptr<Planning::Trigger> CountingTrigger(int* fired) {
  auto t = boost::make_shared<Planning::Trigger>();
  t->action = [fired] {
    ++*fired;
    return true;
  };
  return t;
}

// Offsets each joint of a copy by the same amount, so samples made with different offsets differ
// from each other and from the original in each element.
std::vector<double> Shifted(const std::vector<double>& q, double by) {
  std::vector<double> out = q;
  for (double& v : out) v += by;
  return out;
}

TEST_F(ForceControlComponentTest, PassThroughForwardsEachPlannerSampleOnceWithItsTriggers) {
  Build();
  EXPECT_TRUE(Step().empty()) << "no planner sample, nothing written";
  int fired = 0;
  const auto trigger = CountingTrigger(&fired);
  const std::vector<double> a = Shifted(kPlanned, 0.001), b = Shifted(kPlanned, 0.002);
  rig->planner.Send(a, {trigger});
  // Sent without triggers on purpose of the check below: a component that kept the trigger of the
  // first sample would attach it to the second one as well.
  rig->planner.Send(b);
  // Two samples queued between cycles: one per cycle, in order, unchanged.
  std::vector<JntPosCmd> w = Step();
  ASSERT_EQ(w.size(), 1u);
  // Exact comparison of doubles works here because pass-through does no arithmetic on the
  // positions. The first 6 of the 12 values are joint positions, the other 6 the feed-forward
  // torques.
  EXPECT_EQ(std::vector<double>(w[0].first.begin(), w[0].first.begin() + 6), a);
  EXPECT_EQ(w[0].first.size(), 12u) << "feed-forward torques go through as well";
  ASSERT_EQ(w[0].second.size(), 1u);
  // Compares pointers: the very same trigger object has to arrive, not an equal copy.
  EXPECT_EQ(w[0].second[0], trigger);
  w = Step();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(std::vector<double>(w[0].first.begin(), w[0].first.begin() + 6), b);
  EXPECT_TRUE(w[0].second.empty());
  EXPECT_TRUE(Step().empty());
  EXPECT_EQ(fired, 0) << "the component hands triggers on, it does not fire them";
  EXPECT_TRUE(rig->Alarms().empty());
}

TEST_F(ForceControlComponentTest, ForceTrackingSettlesOnTheSpringAndDeactivationHandsBackToThePlanner) {
  Build();
  // The first argument is the target force, the second the limit of the supervision box. With 10
  // inside 50 the controller can settle without a violation.
  TrackForce(10.0, 50.0);
  EXPECT_TRUE(rig->fc->IsForceControlActive());
  // Running: a set-point every cycle, though the planner sends none.
  for (int i = 0; i < 4000; ++i) ASSERT_EQ(Step().size(), 1u) << i;
  EXPECT_NEAR(ContactZ(), 10.0, 0.01);
  ForceSensorMonitorData monitor;
  ASSERT_TRUE(rig->fc->GetForceSensorMonitorData(monitor));
  EXPECT_NEAR(monitor.fz, 10.0, 0.01) << "while running: the contact force in the force frame";
  EXPECT_EQ(rig->fc->GetFCSupvErrorCode(), "");
  EXPECT_TRUE(rig->Alarms().empty());

  // Copied before the deactivation, so that a set-point written during or after the hand-back
  // would show as a difference from q.
  const std::vector<double> held = q;
  rig->fc->FcDeact();
  EXPECT_TRUE(rig->WaitPlannerResets(1)) << "the planner continues from where the robot stands";
  EXPECT_EQ(rig->pet.position_updates.load(), 1);
  EXPECT_FALSE(rig->fc->IsForceControlActive());
  // Back to pass-through: nothing is written until the planner sends; the hardware holds
  // the last corrected set-point, so there is no jump.
  EXPECT_TRUE(Steps(5).empty());
  EXPECT_EQ(q, held);
  EXPECT_EQ(rig->fc->GetFcFrameType(), ForceControlComponent::kNoFrame);
  EXPECT_FALSE(rig->fc->Algorithm().IsActive());
  // Resuming from the held position must give back exactly that position, with no force correction
  // left on top of it.
  rig->planner.Send(held);
  const std::vector<JntPosCmd> w = Step();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(std::vector<double>(w[0].first.begin(), w[0].first.begin() + 6), held);
}

TEST_F(ForceControlComponentTest, SupervisionViolationRaisesOneAlarmAndStopsTheOutputUntilReactivated) {
  Build();
  EXPECT_EQ(rig->fc->GetFCSupvErrorCode(), "") << "nothing violated";
  TrackForce(10.0, 5.0);  // the target force lies outside the supervision box
  // Counts the cycles that still write a set-point. The loop ends at the first empty one, and the
  // limit of 4000 keeps a violation that never comes from hanging the test.
  int cycles = 0;
  while (!Step().empty() && cycles < 4000) ++cycles;
  ASSERT_LT(cycles, 4000) << "the violation stops the output";
  // The force must have passed the limit of 5 before the output stopped; a stop below it would
  // have some other cause than the supervision.
  EXPECT_GT(ContactZ(), 5.0);
  // Reading the alarms also takes them: the same call further down returns an empty list although
  // this one returned an entry. The text starts with the code that GetFCSupvErrorCode() reports.
  EXPECT_EQ(rig->Alarms(), std::vector<std::string>{"41410:25:"});
  EXPECT_EQ(rig->fc->GetFCSupvErrorCode(), "41410");
  EXPECT_FALSE(rig->fc->IsOutputEnabled());
  rig->planner.Send(Shifted(q, -0.01));
  EXPECT_TRUE(Steps(50).empty()) << "nothing is written, planner samples included";
  EXPECT_TRUE(rig->Alarms().empty()) << "raised once";

  // Activation again while still on: no change.
  EXPECT_TRUE(Activate());
  EXPECT_TRUE(Steps(5).empty());

  // A repeated activation leaves the output off, so the way back is deactivation followed by
  // activation. The box is widened in between; with limits of 50 the target of 10 no longer
  // violates it.
  rig->fc->FcDeact();
  Control::FcBoxVol wide;
  wide.x_min = wide.y_min = wide.z_min = -50;
  wide.x_max = wide.y_max = wide.z_max = 50;
  ASSERT_TRUE(rig->fc->FcSupvForce(wide));
  ASSERT_TRUE(Activate());
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Step().size(), 1u) << i;
  EXPECT_TRUE(rig->Alarms().empty());
}

TEST_F(ForceControlComponentTest, ProgramStopSwitchesForceControlOffOnceThePlannerStands) {
  Build();
  TrackForce(10.0, 50.0);
  Steps(10);
  // With the planner moving, the stop handler only leaves a request behind. The cycles go on
  // writing and switch force control off once the planner reports standstill.
  rig->planner.moving = true;
  rig->fc->PETStopProgHandler();
  EXPECT_TRUE(rig->pet.paused_in_fc_act_mode);
  // Cleared by hand, so that a second stop which set the flag again would be noticed.
  rig->pet.paused_in_fc_act_mode = false;
  rig->fc->PETStopProgHandler();
  EXPECT_FALSE(rig->pet.paused_in_fc_act_mode) << "a second stop changes nothing";
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Step().size(), 1u) << "still on while the robot moves";
  EXPECT_TRUE(rig->fc->IsForceControlActive());
  rig->planner.moving = false;
  EXPECT_EQ(Step().size(), 1u) << "the cycle that finds the robot standing still writes";
  EXPECT_FALSE(rig->fc->IsForceControlActive());
  EXPECT_TRUE(Steps(3).empty());
  EXPECT_EQ(rig->fc->GetFcFrameType(), ForceControlComponent::kNoFrame);
  // This differs from FcDeact(), after which the planner is reset once.
  EXPECT_EQ(rig->planner.resets.load(), 0) << "the stop path leaves the motion to program execution";
}

TEST_F(ForceControlComponentTest, AMissingInputStopsTheCycleBeforeAnythingIsWritten) {
  // Each case leaves out one of the three inputs and names the log line expected for it.
  struct Case {
    bool pos, vel, ft;
    const char* log;
  };
  for (const Case& c : {Case{false, true, true, "Actual pos read failed"},
                        Case{true, false, true, "Actual vel read failed"},
                        Case{true, true, false, "Actual ft raw data read failed"}}) {
    SCOPED_TRACE(c.log);
    model = varnos::test::MakeSixAxisModel();
    // A new rig for each case, because the run-time error of the previous case would otherwise
    // still be set and the earlier inputs would still be in the ports.
    rig.reset(new ForceControlRig(model.get()));
    ASSERT_TRUE(rig->Start());
    if (c.pos) rig->hardware.pos.write(kPlanned);
    if (c.vel) rig->hardware.vel.write(std::vector<double>(6, 0.0));
    if (c.ft) {
      ForceSensorInfo info;
      info.ft.assign(6, 0.0);
      rig->hardware.ft.write(info);
    }
    // A valid sample is waiting, so an empty output at the end is due to the missing input and not
    // to a lack of planner data.
    rig->planner.Send(kPlanned);
    LogCapture log;
    // Calls update() directly, so the component sees just the inputs written above.
    rig->fc->update();
    EXPECT_EQ(log.Count(google::GLOG_ERROR, c.log), 1);
    // One failed read gives two log lines: the specific one for the input and this general one for
    // the cycle.
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "Force control: mining robot data failed"), 1);
    EXPECT_TRUE(rig->fc->inRunTimeError());
    // A second call checks that the waiting sample is not written in the cycle after the failure
    // either.
    rig->fc->update();
    EXPECT_TRUE(rig->Written().empty());
  }
}

TEST_F(ForceControlComponentTest, AFailureInsideTheCycleIsCaughtRaisedAndStopsTheOutput) {
  Build();
  TrackForce(10.0, 50.0);
  Steps(10);
  // Stands in for the planner under the same component name and with the same operation names, so
  // configuration accepts it. The failure comes only when the cycle calls IsMoving().
  struct ThrowingPlanner : public RTT::TaskContext {
    ThrowingPlanner() : RTT::TaskContext("MotionPlanner") {
      addOperation("ResetMove", &ThrowingPlanner::ResetMove, this);
      addOperation("IsMoving", &ThrowingPlanner::IsMoving, this);
    }
    void ResetMove() {}
    bool IsMoving() { throw std::runtime_error("planner gone"); }
  } planner;
  // Peers are found by name, so the old planner has to go before another one called
  // "MotionPlanner" can be added.
  rig->fc->removePeer("MotionPlanner");
  rig->fc->addPeer(&planner);
  // The operation callers are bound during configuration. Without stop, configure and start the
  // component would go on calling the planner it was first bound to.
  rig->fc->stop();
  ASSERT_TRUE(rig->fc->configure());
  ASSERT_TRUE(rig->fc->start());
  rig->fc->PETStopProgHandler();  // the next cycle asks the planner
  LogCapture log;
  EXPECT_TRUE(Step().empty());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Force control cycle failed: planner gone"), 1);
  EXPECT_TRUE(rig->fc->inRunTimeError());
  // 41409 is the general code, the one the alarm table gives for values outside 0 to 8.
  EXPECT_EQ(rig->Alarms(), std::vector<std::string>{"41409:25:"});
  EXPECT_TRUE(Steps(5).empty());
  // The replacement planner is a local object and is destroyed when the test body ends, before the
  // fixture's rig. The component is stopped while its peer still exists.
  rig->fc->stop();
}

TEST_F(ForceControlComponentTest, WhatTheAlgorithmCannotRunStopsTheOutputWithAnAlarm) {
  // A sensor filter that cannot be designed gives no contact force: the activation is
  // refused by the algorithm and nothing is written.
  Exec("update force_control_params_t set value = '[ 0.0 ]\n' where name = 'SENSOR_FILTER_CUTOFF_FREQ';");
  // Comes after the database change because the parameters are loaded when the component is
  // constructed.
  Build();
  ASSERT_TRUE(Calibrate());
  // Activation still reports success; the refusal shows in the cycles that follow, as an alarm and
  // an empty output.
  ASSERT_TRUE(Activate());
  EXPECT_TRUE(Steps(3).empty());
  EXPECT_EQ(rig->Alarms(), std::vector<std::string>{"41409:25:"});
  EXPECT_FALSE(rig->fc->Algorithm().IsActive());
}

TEST_F(ForceControlComponentTest, AShortPlannerSampleStopsTheOutputWithAnAlarm) {
  Build();
  ASSERT_TRUE(Calibrate());
  ASSERT_TRUE(Activate(3));  // no force frame: the monitor shows the sensor's own values
  ASSERT_EQ(Step().size(), 1u);
  ForceSensorMonitorData m;
  ASSERT_TRUE(rig->fc->GetForceSensorMonitorData(m));
  EXPECT_NEAR(m.fz, world->Raw(q)[2], 1e-9);
  // Three values where six joints are needed, written straight to the planner's output port. The
  // cycle must catch this by its length check before it uses the data.
  rig->planner.out.write(JntPosCmd(std::vector<double>(3, 0.0), {}));
  LogCapture log;
  EXPECT_TRUE(Step().empty());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "joint data shorter than the 6 joints"), 1);
  EXPECT_EQ(rig->Alarms(), std::vector<std::string>{"41409:25:"});
  EXPECT_TRUE(Steps(3).empty());
}

TEST_F(ForceControlComponentTest, ParametersThatDoNotLoadRefuseTheConstruction) {
  // Renaming the row keeps its value in the table but hides it from a lookup by name, so a single
  // missing parameter is enough to refuse the construction.
  Exec("update force_control_params_t set name = 'FT_MIN_OLD' where name = 'FT_MIN';");
  model = varnos::test::MakeSixAxisModel();
  // Written out as try and catch so that the message is checked along with the exception type.
  try {
    ForceControlComponent fc(model.get(), ForceControlRig::kPeriod);
    FAIL() << "constructed without its parameters";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Force control para invalid");
  }
}

TEST_F(ForceControlComponentTest, ConfigurationStopsAtTheFirstMissingPeerItem) {
  struct Case {
    const char* log;
    std::function<void(ForceControlRig&)> remove;
  };
  // Each case takes one item away from an otherwise complete rig and pairs it with the message
  // that configuration must log for it.
  const Case cases[] = {
      {"m_setup_fcref_trigg_caller is not ready",
       [](ForceControlRig& r) { r.pet.provides()->removeOperation("SetupStartPointTrigger"); }},
      {"m_is_motion_moving_caller is not ready",
       [](ForceControlRig& r) { r.planner.provides()->removeOperation("IsMoving"); }},
      {"Can't find attribute: m_prog_override in ForceControlComponent",
       [](ForceControlRig& r) { r.task_manager.provides()->removeAttribute("prog_percent"); }},
      {"can't find attribute: m_is_pet_paused_in_fc_act_mode in ForceControlComponent",
       [](ForceControlRig& r) { r.pet.provides()->removeAttribute("paused_in_fc_act_mode"); }},
      {"no HardwareComponent activity to run on", [](ForceControlRig& r) { r.motion_task.removePeer("HardwareComponent"); }},
  };
  model = varnos::test::MakeSixAxisModel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    rig.reset(new ForceControlRig(model.get()));
    // Has to happen before configure(), which is where the component looks up its peers,
    // operations and attributes.
    c.remove(*rig);
    LogCapture log;
    EXPECT_FALSE(rig->fc->configure());
    EXPECT_EQ(log.Count(google::GLOG_ERROR, c.log), 1);
    // The three patterns together cover the messages of all the cases, so the sum includes the
    // expected message itself. Without "IsMoving" it is 1 + 0 + 0; a search that went on to a
    // further missing item would make it 2.
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "is not ready") + log.Count(google::GLOG_ERROR, "attribute:") +
                  log.Count(google::GLOG_ERROR, "activity to run on"),
              1)
        << "nothing after the first missing item";
  }
}

TEST(ForceControlAlarmTable, SupervisionCodesToAlarmTexts) {
  // 0 means no violation and gives an empty text. 1 to 8 map in order to 41410 up to 41417, so 8
  // gives 41417. Everything else tried here, including 9 and negative values, falls back to 41409.
  const std::pair<int, const char*> cases[] = {{0, ""},      {1, "41410"}, {2, "41411"},  {3, "41412"},
                                               {4, "41413"}, {5, "41414"}, {6, "41415"},  {7, "41416"},
                                               {8, "41417"}, {9, "41409"}, {-1, "41409"}, {1000, "41409"}};
  for (const auto& c : cases) EXPECT_EQ(FcSupvAlarmCode(c.first), c.second) << c.first;
}

// What program execution, the pendant server, the user sockets and the signal monitor bind.
TEST_F(ForceControlComponentTest, PeersBindTheOperationsAndTheAttributeByTheirSignatures) {
  Build();
  ForceControlComponent& fc = *rig->fc;
  // A caller is ready only if the operation exists and its signature matches the template
  // argument, so these checks fail on a changed parameter type as well as on a changed name.
  EXPECT_TRUE(RTT::OperationCaller<bool(const FCUserConfiguration&)>(fc.getOperation("UpdateFCUserConf")).ready());
  EXPECT_TRUE(RTT::OperationCaller<bool(const FCSensorConfiguration&)>(fc.getOperation("UpdateSensorConf")).ready());
  for (const char* name : {"ResetForceControl", "OutputCurrentPos", "OutputCurrentPose", "OutputFCState",
                           "FCPETStopHandler", "OutputForceSensorData"}) {
    EXPECT_TRUE(RTT::OperationCaller<void()>(fc.getOperation(name)).ready()) << name;
  }
  EXPECT_TRUE(RTT::OperationCaller<void(double)>(fc.getOperation("SetRefMoveRamp")).ready());
  EXPECT_TRUE(RTT::OperationCaller<void(double)>(fc.getOperation("SetRefFTRamp")).ready());
  EXPECT_TRUE(RTT::OperationCaller<void(bool)>(fc.getOperation("SetFCLoadIDDataLog")).ready());
  RTT::OperationCaller<bool(ForceSensorMonitorData&)> monitor(fc.getOperation("GetForceSensorMonitorData"));
  ForceSensorMonitorData data;
  EXPECT_TRUE(monitor(data));
  RTT::OperationCaller<const std::string&()> code(fc.getOperation("GetFCSupvErrorCode"));
  ASSERT_TRUE(code.ready());
  EXPECT_EQ(code(), "");
  // The attribute handle refers to the component's own value. It is fetched once and reads false
  // before the activation and true after it.
  RTT::Attribute<bool> act(fc.getAttribute("force_control_act"));
  ASSERT_TRUE(act.ready());
  EXPECT_FALSE(act.get());
  ASSERT_TRUE(Calibrate());
  ASSERT_TRUE(Activate());
  EXPECT_TRUE(act.get());
}

}  // namespace
