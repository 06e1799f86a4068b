// The force-control statement operations: refusals and their log lines, argument limits,
// the order in which queued steps reach the algorithm, and reference settings deferred to
// the next motion while the reference movements run.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/force_control_fixture.h"
#include "support/log_capture.h"
#include "support/wait.h"

namespace {

using varnos::test::ForceControlFixture;
using varnos::test::LogCapture;
using varnos::test::Xyz;
using varnos::test::SpringWorld;
using C = ForceControlComponent;

// Drives the force-control statement operations through the fixture's rig and compares what a call
// returns with what the algorithm holds afterwards. Statements such as FcAct, FcCalib and
// FcRefForce check their arguments at once but queue their effect, so the tests call Step() before
// they look for it. Activation needs a calibration first, and ResetForceControl drops it again.
// While a reference runs, a new reference setting waits as a start-point trigger, which the test
// fires itself. The clamping functions are static and are tested without a rig.
class ForceControlStatementsTest : public ForceControlFixture {};

// Compares exactly, without a tolerance: a clamped value is either the limit itself or the
// unchanged input.
void ExpectXyz(const Control::FcXyzNum& v, double x, double y, double z) {
  EXPECT_EQ(v.X, x);
  EXPECT_EQ(v.Y, y);
  EXPECT_EQ(v.Z, z);
}

TEST(ForceControlLimits, StatementArgumentsAreClampedAtTheDoor) {
  EXPECT_EQ(C::ClampRefLineSpeed(-0.01), 0.0);
  EXPECT_EQ(C::ClampRefLineSpeed(0.2), 0.1);
  EXPECT_EQ(C::ClampRefLineSpeed(0.05), 0.05);
  EXPECT_EQ(C::ClampRefAngularSpeed(4.0), M_PI);
  EXPECT_EQ(C::ClampRefAngularSpeed(-1.0), 0.0);
  EXPECT_EQ(C::ClampRefRadius(0.2), 0.1);

  // Each triple has one value above its range, one below and one inside. ClampRefForce works in
  // place and holds o to -500..500, a to 0..100 and p to 0.05..10.
  Control::FcXyzNum o = Xyz(600, -600, 10), a = Xyz(120, -1, 5), p = Xyz(0.01, 20, 1);
  C::ClampRefForce(o, a, p);
  ExpectXyz(o, 500, -500, 10);
  ExpectXyz(a, 100, 0, 5);
  ExpectXyz(p, 0.05, 10, 1);
  // The values are set anew because the call before overwrote them. For torque the ranges of o and
  // a are a tenth of those for force, while p keeps the same range.
  o = Xyz(60, -60, 1);
  a = Xyz(12, -1, 1);
  p = Xyz(0.01, 20, 1);
  C::ClampRefTorque(o, a, p);
  ExpectXyz(o, 50, -50, 1);
  ExpectXyz(a, 10, 0, 1);
  ExpectXyz(p, 0.05, 10, 1);

  // The first three entries of kp and ki stop at 0.005, the last three at 0.05: 0.02 stays in
  // fifth place, although 0.01 in first place is cut to 0.005. For kd the range is 0..10 in all
  // six places.
  std::vector<double> kp{0.01, -1, 0.003, 0.1, 0.02, -0.5}, ki = kp, kd{12, -1, 5, 0, 10, 10.5};
  C::ClampForceTrackGains(kp, ki, kd);
  EXPECT_EQ(kp, (std::vector<double>{0.005, 0, 0.003, 0.05, 0.02, 0}));
  EXPECT_EQ(ki, kp);
  EXPECT_EQ(kd, (std::vector<double>{10, 0, 5, 0, 10, 10}));

  struct Ramp {
    double in, out;
  };
  // A factor outside the range becomes 1, not the nearer limit: -0.5 gives 1, not 0. A factor of
  // 1e-10 still counts as zero and gives 1, while 2e-10 passes unchanged.
  for (const Ramp& r : {Ramp{0, 1}, Ramp{1e-10, 1}, Ramp{-0.5, 1}, Ramp{2e-10, 2e-10}, Ramp{1, 1}, Ramp{1.0001, 1},
                        Ramp{std::numeric_limits<double>::quiet_NaN(), 1}}) {
    EXPECT_EQ(C::RefFTRampFactor(r.in), r.out) << r.in;
  }
  struct Timeout {
    double t;
    bool valid;
  };
  // Both ends, 1 and 600, belong to the valid range.
  for (const Timeout& t : {Timeout{0.999, false}, Timeout{1, true}, Timeout{600, true}, Timeout{600.001, false},
                           Timeout{std::numeric_limits<double>::quiet_NaN(), false}}) {
    EXPECT_EQ(C::JudgeConditionTimeoutValid(t.t), t.valid) << t.t;
  }
}

TEST_F(ForceControlStatementsTest, TheMovementRampIsKeptWithinZeroToOneLikeTheForceRamp) {
  Build();
  const Control::FcRefMove& move = rig->fc->Algorithm().RefMove();
  // Of these factors 0.5 is kept and the other four become 1. They are read back without a Step(),
  // since the ramp is set directly.
  for (const double f : {0.5, 0.0, -2.0, 1.5, 1e-11}) {
    rig->fc->SetRefMoveRamp(f);
    EXPECT_EQ(move.Ramp(), ForceControlComponent::RefFTRampFactor(f)) << f;
  }
  // The 0.25 set first tells a refusal from a fallback: RefFTRampFactor would turn the NaN into 1.
  rig->fc->SetRefMoveRamp(0.25);
  rig->fc->SetRefMoveRamp(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(move.Ramp(), 0.25) << "a factor that is no number is refused";
}

TEST_F(ForceControlStatementsTest, ActivationNeedsCalibrationAValidFramePairAndFrameType) {
  Build();
  ForceControlComponent& fc = *rig->fc;
  Tool held_tool;
  Wobj held_wobj;
  held_wobj.rob_hold = true;
  struct Case {
    Tool* tool;
    Wobj* wobj;
    int frame;
    google::LogSeverity severity;
    const char* text;
  };
  // Each entry has one reason for refusal. A bad frame type is logged as a warning, a bad frame
  // pair or a null tool as an error.
  const Case refused[] = {{&tool, &wobj, 4, google::GLOG_WARNING, "FcAct failed, invalid fc frame type"},
                          {&tool, &wobj, -1, google::GLOG_WARNING, "FcAct failed, invalid fc frame type"},
                          {&held_tool, &held_wobj, 1, google::GLOG_ERROR, "FcAct failed, invalid frame passed"},
                          {nullptr, &wobj, 1, google::GLOG_ERROR, "FcAct failed, invalid frame passed"}};
  {
    // Without a calibration every activation is refused silently.
    LogCapture log;
    // The calibration is checked before the arguments; in the other order these calls would log
    // their texts here.
    for (const Case& c : refused) EXPECT_FALSE(fc.FcAct(c.tool, c.wobj, c.frame));
    EXPECT_FALSE(Activate());
    EXPECT_TRUE(log.Lines().empty());
  }
  EXPECT_EQ(fc.FcSetSensorCalibType(1), C::kCalibTypeSet);
  EXPECT_FALSE(Activate()) << "type 1 alone is no calibration";
  EXPECT_EQ(fc.FcSetSensorCalibType(3), C::kCalibTypeInvalid);
  EXPECT_EQ(fc.FcSetSensorCalibType(2), C::kCalibTypeSet);
  EXPECT_EQ(fc.Algorithm().Sensor().m_calibType, 2) << "set at once";
  for (const Case& c : refused) {
    // A new capture for each case keeps the count at 1, although two cases share a text.
    LogCapture log;
    EXPECT_FALSE(fc.FcAct(c.tool, c.wobj, c.frame));
    EXPECT_EQ(log.Count(c.severity, c.text), 1) << c.text;
  }
  EXPECT_FALSE(fc.IsForceControlActive());
  Step();
  EXPECT_FALSE(fc.Algorithm().IsActive()) << "nothing queued by a refusal";

  ASSERT_TRUE(Activate(Control::FC_FRAME_TOOL));
  // No cycle has run since Activate(), so the refusal follows from the accepted statement and not
  // from the algorithm's state.
  EXPECT_EQ(fc.FcCalib(Control::FcLoadData()), false) << "no calibration while active";
  EXPECT_EQ(fc.FcSetSensorCalibType(2), C::kCalibTypeWhileActive);
  Step();
  EXPECT_TRUE(fc.Algorithm().IsActive());
  EXPECT_EQ(fc.GetFcFrameType(), Control::FC_FRAME_TOOL);
  // A second activation keeps the first one's frames.
  tool.frame.z = 100;
  EXPECT_TRUE(Activate(Control::FC_FRAME_WORLD));
  Step();
  EXPECT_EQ(fc.GetFcFrameType(), Control::FC_FRAME_TOOL);
  EXPECT_EQ(fc.Algorithm().Sensor().m_toolFrame.p.z(), 0.0);
}

TEST_F(ForceControlStatementsTest, AStationaryToolGoesSecondWithTheFramesSwapped) {
  Build();
  ForceControlComponent& fc = *rig->fc;
  ASSERT_TRUE(Calibrate());
  // The tool stands still and the robot holds the work object, so the algorithm gets the two
  // frames in exchanged places. Lengths arrive in metres: 500 mm becomes 0.5 and 20 mm becomes
  // 0.02.
  tool.rob_hold = false;
  tool.frame.x = 500;  // mm
  wobj.rob_hold = true;
  wobj.frame.y = 20;
  wobj.frame.q1 = 0;
  wobj.frame.q4 = 1;  // half a turn about z
  ASSERT_TRUE(Activate(Control::FC_FRAME_WOBJ));
  Step();
  Control::ForceControl& algo = fc.Algorithm();
  EXPECT_TRUE(algo.m_framesSwapped);
  EXPECT_EQ(algo.GetFcFrame(), Control::FC_FRAME_TOOL) << "the algorithm swaps the frame type";
  // The sensor's tool frame holds the work object's data: q1 = 0 and q4 = 1 make the rotation by
  // pi about z.
  EXPECT_TRUE(KDL::Equal(algo.Sensor().m_toolFrame, KDL::Frame(KDL::Rotation::RotZ(M_PI), KDL::Vector(0, 0.02, 0)),
                         1e-12));
  EXPECT_TRUE(KDL::Equal(algo.Sensor().m_wobjFrame, KDL::Frame(KDL::Vector(0.5, 0, 0)), 1e-12));
  fc.FcDeact();
  Step();
  EXPECT_FALSE(algo.m_framesSwapped) << "cleared with the deactivation";
}

TEST_F(ForceControlStatementsTest, StepsQueuedBetweenCyclesTakeEffectTogetherInOrder) {
  Build();
  ForceControlComponent& fc = *rig->fc;
  Control::FcLoadData one, two, three;
  one.mass = 1;
  two.mass = 2;
  three.mass = 3;
  three.cog = KDL::Vector(0, 0, 0.05);
  // All three are accepted before a cycle runs. Their different masses tell which was applied
  // last; another order would leave 1 or 2.
  ASSERT_TRUE(fc.FcCalib(one));
  ASSERT_TRUE(fc.FcCalib(two));
  ASSERT_TRUE(fc.FcCalib(three));
  EXPECT_EQ(fc.Algorithm().Sensor().m_loadMass, SpringWorld::kLoadMass) << "nothing before the cycle";
  Step();
  EXPECT_EQ(fc.Algorithm().Sensor().m_loadMass, 3.0);
  EXPECT_EQ(fc.Algorithm().Sensor().m_loadCog.z(), 0.05);
}

TEST_F(ForceControlStatementsTest, ReferenceSettingsWaitForTheNextMotionWhileTheReferenceRuns) {
  Build();
  ForceControlComponent& fc = *rig->fc;
  ASSERT_TRUE(Calibrate());
  // Clamped before the step is queued: the applied reference shows it.
  ASSERT_TRUE(fc.FcRefForce(Xyz(600, -600, 10), Xyz(0, 0, 0), Xyz(1, 1, 1)));
  ASSERT_TRUE(Activate());
  EXPECT_TRUE(fc.FcRefStop()) << "no reference running: true, nothing queued";
  ASSERT_TRUE(fc.FcRefStart());
  Steps(3);
  const Control::TestData& d = fc.Algorithm().GetTestData();
  // The request of 600 and -600 arrives as 500 and -500, and 10 is within the range.
  EXPECT_EQ(d.ft_d[0], 500.0);
  EXPECT_EQ(d.ft_d[1], -500.0);
  EXPECT_EQ(d.ft_d[2], 10.0);
  // The time is copied, so that the check after the next cycle can show the reference going on
  // from t.
  const double t = fc.Algorithm().RefMove().GetTime();
  EXPECT_GT(t, 0.0);
  EXPECT_TRUE(fc.FcRefStart()) << "already running: true";
  Step();
  EXPECT_GT(fc.Algorithm().RefMove().GetTime(), t) << "and no new start";

  // With the reference running, the accepted setting is left as one trigger at the planner and the
  // old values stay in force.
  ASSERT_TRUE(fc.FcRefForce(Xyz(1, 2, 3), Xyz(0, 0, 0), Xyz(1, 1, 1)));
  EXPECT_EQ(rig->pet.triggers.size(), 1u);
  Steps(3);
  EXPECT_EQ(fc.Algorithm().GetTestData().ft_d[2], 10.0) << "not before the next motion starts";
  EXPECT_EQ(rig->pet.FireStartPointTriggers(), 1);
  Steps(2);
  EXPECT_EQ(fc.Algorithm().GetTestData().ft_d[0], 1.0);
  EXPECT_EQ(fc.Algorithm().GetTestData().ft_d[2], 3.0);

  // Stopped reference: settings are queued directly again.
  EXPECT_TRUE(fc.FcRefStop());
  EXPECT_TRUE(fc.FcRefForce(Xyz(4, 5, 6), Xyz(0, 0, 0), Xyz(1, 1, 1)));
  EXPECT_TRUE(rig->pet.triggers.empty());
  // Values that are not numbers never reach the algorithm.
  LogCapture log;
  EXPECT_FALSE(fc.FcRefLine(0, std::numeric_limits<double>::quiet_NaN(), 0.01, true));
  // The outcome is read from the log. The first list has three entries where the others have six.
  fc.FcSetF({0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0});
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "FcRefLine refused"), 1);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "FcSetF refused"), 1);
}

TEST_F(ForceControlStatementsTest, ResetWhileOffLeavesTheMotionAloneButClearsTheCalibration) {
  Build();
  ForceControlComponent& fc = *rig->fc;
  // Calibrated first, so that the refused activation at the end can come from the reset alone.
  ASSERT_TRUE(Calibrate());
  fc.FcDeact();  // inactive: nothing at all
  fc.ResetForceControl();
  Step();
  EXPECT_EQ(rig->planner.resets.load(), 0);
  EXPECT_EQ(rig->pet.position_updates.load(), 0);
  EXPECT_FALSE(Activate()) << "the calibration is gone";
}

TEST_F(ForceControlStatementsTest, ResetRestoresTheDefaultSupervision) {
  Build();
  TrackForce(10.0, 5.0);
  // Steps until a cycle puts out nothing; the alarm that stopped the output is read after that.
  while (!Step().empty()) {
  }
  ASSERT_EQ(rig->Alarms(), std::vector<std::string>{"41410:25:"});
  rig->fc->ResetForceControl();  // deactivates, resets the motion, restores the limits
  // The planner runs the reset on its own time, so the test waits for it before it calibrates and
  // activates again.
  EXPECT_TRUE(rig->WaitPlannerResets(1));
  ASSERT_TRUE(Calibrate());
  ASSERT_TRUE(Activate());
  Steps(2);
  // Force is checked before position: the 10 N contact passes the unlimited default force
  // box, and the default position box (+-0.5 m about the work object's origin) does not
  // hold the flange at about (0.97, 0.08, 0.72) m.
  EXPECT_GT(world->Flange(q).p.x(), 0.5);
  // With the earlier limits still in force, 41410 would come again; 41412 shows that they were
  // replaced.
  EXPECT_EQ(rig->Alarms(), std::vector<std::string>{"41412:25:"});
}

}  // namespace

// The motion's reset is sent to the planner: the rig that goes after it keeps the planner it
// reaches until the engine has run it, also when the engine comes late.
TEST_F(ForceControlStatementsTest, TheRigOutlivesTheMotionsResetItSent) {
  Build();
  TrackForce(10.0, 5.0);
  // Taken before the reset is sent, so that the engine cannot run it yet. If the hold failed, the
  // last check would prove nothing.
  varnos::test::EngineHold engine;
  ASSERT_TRUE(engine.Held());
  rig->fc->ResetForceControl();
  EXPECT_FALSE(engine.GoneWhileHeld([&] { rig.reset(); })) << "the rig went with the reset still to run";
}
