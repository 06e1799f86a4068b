#include "control/force_control.h"

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <kdl/chainfksolverpos_recursive.hpp>

#include "support/force_test_model.h"
#include "support/held_call.h"
#include "support/spring_world.h"

namespace {

using namespace Control;
using varnos::test::SpringWorld;

constexpr double kDt = 0.004;

SensorConfig Config() {
  SensorConfig c;
  c.m_bias = {100, -50, 20, 1, 2, 3};
  c.m_resolution = {1, 1, 1, 1, 1, 1};
  c.m_sampleFreq = 1.0 / kDt;
  c.m_cutoffFreq = 20;
  return c;
}

FcBoxVol Box(double lo, double hi, double time_limit = 0.0) {
  FcBoxVol b;
  b.x_min = b.y_min = b.z_min = lo;
  b.x_max = b.y_max = b.z_max = hi;
  b.time_limit = time_limit;
  return b;
}

class ForceControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KDL::JntArray j(6);
    for (int i = 0; i < 6; ++i) j(i) = planned[i];
    ASSERT_FALSE(model->IsNearSingularity(j, FcSyncPath::kFiveDeg));
    surface_z = world.Flange(planned).p.z() - 0.02;  // 2 cm below the planned tool
    world.SetSurface(surface_z);
    q = planned;
    command = planned;
    // Let the sensor filter settle before anything is activated.
    for (int i = 0; i < 100; ++i) Step();
  }

  int Step() {
    const std::vector<double> raw = world.Raw(q);
    const int r = fc.FcUpdate(q, qd, planned, raw, command);
    for (int i = 0; i < 6; ++i) qd[i] = (command[i] - q[i]) / kDt;
    q = command;
    return r;
  }

  void ForceTrackSetup(double ref_z) {
    fc.SetFcMode(FC_MODE_FORCE_TRACK);
    ASSERT_TRUE(fc.FcSetForceTrack({0, 0, 0, 0, 0, 0}, {0, 0, 0.001, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
                                   {0, 0, 1, 0, 0, 0}));
    FcXyzNum off, amp, per;
    off.Z = ref_z;
    fc.FcRefForce(off, amp, per);
    fc.FcRefStart();
    fc.SetFcSupvForce(Box(-50, 50));
    ASSERT_TRUE(fc.FcAct(KDL::Frame::Identity(), KDL::Frame::Identity(), FC_FRAME_WOBJ));
  }

  std::unique_ptr<Model::RobotModelNew> model = varnos::test::MakeSixAxisModel();
  SensorConfig config = Config();
  ForceControl fc{model.get(), kDt, config};
  std::vector<double> planned{0.1, 0.3, 0.4, 0.2, -1.2, 0.3};
  double surface_z = 0.0;
  SpringWorld world{model.get(), config, 0.0, 5000.0};
  std::vector<double> q, qd = std::vector<double>(6, 0.0), command;
};

TEST_F(ForceControlTest, InactiveCycleLeavesTheCommand) {
  std::vector<double> cmd(6, 42.0);
  const std::vector<double> raw = world.Raw(q);
  EXPECT_EQ(fc.FcUpdate(q, qd, planned, raw, cmd), 0);
  EXPECT_EQ(cmd, std::vector<double>(6, 42.0));
  const TestData& d = fc.GetTestData();
  EXPECT_EQ(d.fc_enable, 0);
  EXPECT_NEAR(d.ft_raw[0], raw[0], 1e-6);  // settled filter passes DC
  EXPECT_EQ(d.jnt_pos_current[4], q[4]);
  EXPECT_EQ(d.fctime, 0.0);
  EXPECT_EQ(d.refmoveframe[3], 1.0);
  EXPECT_EQ(fc.FcUpdate(q, qd, std::vector<double>(5), raw, cmd), kFcUpdateBadInput);
}

// Closed loop: force tracking on a spring surface converges to the commanded force and stays
// within the supervision box; the end condition "force below 9 N" ends the wait after the
// debounce.
TEST_F(ForceControlTest, ForceTrackingConvergesOnASpring) {
  const double f_ref = 10.0;  // the surface pushes back with 10 N
  ForceTrackSetup(f_ref);
  FcBoxVol cond = Box(-1e9, 1e9, 1e9);
  cond.z_min = -1.0;
  cond.z_max = 9.0;
  fc.FcCondForce(cond);
  int wait_end = -1, first_above = -1;
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(Step(), 0) << i;
    ASSERT_TRUE(fc.GetSupvState()) << i;
    const double f = fc.GetContactWrench().force.z();
    if (first_above < 0 && f >= 9.0) first_above = i;
    if (wait_end < 0 && !fc.GetFcCondStatus(true)) {
      wait_end = i;
      fc.FcResetCond();
    }
  }
  // The controller sees the filtered contact wrench: it matches the reference.
  EXPECT_NEAR(fc.GetContactWrench().force.z(), f_ref, 0.01);
  // ... and the spring force itself: the sensor filter passes a constant unchanged.
  EXPECT_NEAR(world.Contact(q).z(), f_ref, 0.01);
  ASSERT_GE(first_above, 0);
  EXPECT_GT(wait_end, first_above);
  EXPECT_LE(wait_end, first_above + 6);
  // Only z was corrected.
  const KDL::Frame p0 = world.Flange(planned), p1 = world.Flange(q);
  EXPECT_NEAR(p1.p.x(), p0.p.x(), 1e-6);
  EXPECT_NEAR(p1.p.y(), p0.p.y(), 1e-6);
  EXPECT_LT(p1.p.z(), surface_z);
}

TEST_F(ForceControlTest, SupervisionFailureHoldsTheCommandAndStopsTheReferenceMove) {
  ForceTrackSetup(10.0);
  fc.SetFcSupvForce(Box(-5, 5));  // the target force lies outside
  fc.FcRefLine(0, 0.01, 0.02, true);  // ignored: a run is active
  int failed_at = -1;
  std::vector<double> last_cmd;
  for (int i = 0; i < 3000 && failed_at < 0; ++i) {
    last_cmd = command;
    Step();
    if (!fc.GetSupvState()) failed_at = i;
  }
  ASSERT_GE(failed_at, 0);
  EXPECT_EQ(command, last_cmd);  // no command in the failing cycle
  EXPECT_EQ(fc.GetFcSupvErrorCode(), FC_SUPV_FORCE);
  EXPECT_FALSE(fc.RefMove().IsMoving());
  EXPECT_GT(std::fabs(fc.GetContactWrench().force.z()), 5.0);
  Step();
  EXPECT_EQ(command, last_cmd);
  fc.ResetSupvStatus();
  EXPECT_TRUE(fc.GetSupvState());
}

TEST_F(ForceControlTest, SyncFailureLatchesUntilReset) {
  ForceTrackSetup(10.0);
  std::vector<double> bad = planned;
  bad[4] = 0.01;  // planned wrist singular
  std::vector<double> cmd = command;
  EXPECT_EQ(fc.FcUpdate(q, qd, bad, world.Raw(q), cmd), FC_SYNC_PLANNED_SINGULAR);
  EXPECT_EQ(cmd, command);
  Step();  // succeeds again
  EXPECT_FALSE(fc.GetSupvState());
  EXPECT_EQ(fc.GetFcSupvErrorCode(), FC_SUPV_SYNC_SINGULAR);
  fc.ResetSupvStatus();
  EXPECT_EQ(fc.GetFcSupvErrorCode(), FC_SUPV_OK);
  bad = planned;
  bad[0] = 2.99;
  EXPECT_EQ(fc.FcUpdate(q, qd, bad, world.Raw(q), cmd), FC_SYNC_PLANNED_LIMIT);
  EXPECT_EQ(fc.GetFcSupvErrorCode(), FC_SUPV_SYNC_LIMIT);
}

TEST_F(ForceControlTest, EndConditionDebounce) {
  FcBoxVol never = Box(1e8, 1e9, 1e9);  // no force lies in it
  struct Case {
    int max;
    int calls_true;
  };
  for (const Case& c : {Case{5, 5}, Case{0, 0}, Case{-1, 0}}) {
    ForceControl f(model.get(), kDt, config);
    f.FcSetCondTransCountMax(c.max);
    f.FcCondForce(never);
    int n = 0;
    while (n < 10 && f.GetFcCondStatus(true)) ++n;
    EXPECT_EQ(n, c.calls_true) << c.max;
    // The counter is not cleared by a reset: the next wait ends at once.
    f.FcResetCond();
    f.FcCondForce(never);
    if (c.max >= 0) {
      EXPECT_FALSE(f.GetFcCondStatus(true));
    }
    // One evaluation with all conditions holding starts afresh.
    f.FcResetCond();
    EXPECT_EQ(f.GetFcCondStatus(true), c.max >= 0);
  }
}

TEST_F(ForceControlTest, FrameSwapAndBadFrames) {
  fc.m_framesSwapped = true;
  ASSERT_TRUE(fc.FcAct(KDL::Frame::Identity(), KDL::Frame::Identity(), FC_FRAME_WOBJ));
  EXPECT_EQ(fc.GetFcFrame(), FC_FRAME_TOOL);
  ASSERT_TRUE(fc.FcAct(KDL::Frame::Identity(), KDL::Frame::Identity(), FC_FRAME_TOOL));
  EXPECT_EQ(fc.GetFcFrame(), FC_FRAME_WOBJ);
  ASSERT_TRUE(fc.FcAct(KDL::Frame::Identity(), KDL::Frame::Identity(), FC_FRAME_WORLD));
  EXPECT_EQ(fc.GetFcFrame(), FC_FRAME_WORLD);
  KDL::Wrench w(KDL::Vector(1, 2, 3), KDL::Vector(4, 5, 6));
  testing::internal::CaptureStdout();
  EXPECT_EQ(fc.GetSupvFTExt(static_cast<FcFrame>(5), w), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Wrong fcframe_type!!!\n");
  EXPECT_EQ(w.force.x(), 1.0);
  // Frame 3: cycles run with the previous (zero) contact wrench.
  fc.FcDeact();
  fc.m_framesSwapped = false;
  fc.SetFcMode(FC_MODE_COMPLIANCE);
  ASSERT_TRUE(fc.FcAct(KDL::Frame::Identity(), KDL::Frame::Identity(), 3));
  Step();
  EXPECT_EQ(fc.GetContactWrench().force.Norm(), 0.0);
}

TEST_F(ForceControlTest, AdmittanceUsesWorldAxesAndHoldsTheReferenceMove) {
  fc.SetFcMode(FC_MODE_ADMITTANCE);
  fc.FcRefLine(0, 0.01, 0.02, true);
  fc.FcRefStart();
  const KDL::Frame tool(KDL::Rotation::RotX(1.0), KDL::Vector::Zero());
  const KDL::Frame wobj(KDL::Rotation::RotZ(0.5), KDL::Vector(0.1, 0, 0));
  ASSERT_TRUE(fc.FcAct(tool, wobj, FC_FRAME_TOOL));
  Step();
  KDL::Wrench world_w;
  fc.GetSupvFTExt(FC_FRAME_WORLD, world_w);
  EXPECT_NEAR((fc.GetContactWrench().force - world_w.force).Norm(), 0.0, 1e-9);
  EXPECT_EQ(fc.RefMove().GetTime(), 0.0);
}

TEST_F(ForceControlTest, ActivationRefusedWhileTheSensorFilterIsBroken) {
  SensorConfig bad = config;
  bad.m_cutoffFreq = 0;
  ForceControl f(model.get(), kDt, bad);
  EXPECT_NE(f.GetSensorFilterStatus(), 0);
  EXPECT_FALSE(f.FcAct(KDL::Frame::Identity(), KDL::Frame::Identity(), FC_FRAME_WOBJ));
  EXPECT_FALSE(f.IsActive());
  EXPECT_EQ(f.FcSetFtSensorFilter(20), 0);
  EXPECT_TRUE(f.FcAct(KDL::Frame::Identity(), KDL::Frame::Identity(), FC_FRAME_WOBJ));
}

// Requests from another thread reach the cycle through the command queue only.
TEST_F(ForceControlTest, RequestsFromOtherThreadsApplyAtTheNextCycle) {
  std::thread other([this] {
    EXPECT_TRUE(fc.Commands().Post([](ForceControl& f) { f.SetFcMode(FC_MODE_FORCE_TRACK); }));
    EXPECT_TRUE(fc.Commands().Post([](ForceControl& f) {
      f.FcAct(KDL::Frame::Identity(), KDL::Frame::Identity(), FC_FRAME_WOBJ);
    }));
  });
  other.join();
  EXPECT_FALSE(fc.IsActive());
  Step();
  EXPECT_TRUE(fc.IsActive());
  EXPECT_EQ(fc.GetMode(), FC_MODE_FORCE_TRACK);
  EXPECT_EQ(fc.GetTestData().fc_enable, 1);
}

TEST(CycleCommandQueue, FullQueueRefusesAndExecutedSlotsAreReused) {
  CycleCommandQueue<int> queue(2);
  int target = 0;
  EXPECT_TRUE(queue.Post([](int& t) { t += 1; }));
  EXPECT_TRUE(queue.Post([](int& t) { t += 10; }));
  EXPECT_FALSE(queue.Post([](int& t) { t += 100; }));
  EXPECT_EQ(queue.Apply(target), 2);
  EXPECT_EQ(target, 11);
  EXPECT_TRUE(queue.Post([](int& t) { t *= 2; }));
  EXPECT_TRUE(queue.Post([](int& t) { t += 1; }));
  EXPECT_EQ(queue.Apply(target), 2);
  EXPECT_EQ(target, 23);
  // A request that throws leaves Apply; it is not run again, the ones after it are.
  EXPECT_TRUE(queue.Post([](int&) { throw std::runtime_error("bad request"); }));
  EXPECT_TRUE(queue.Post([](int& t) { t = 7; }));
  EXPECT_THROW(queue.Apply(target), std::runtime_error);
  EXPECT_EQ(target, 23);
  EXPECT_EQ(queue.Apply(target), 1);
  EXPECT_EQ(target, 7);
}

// A request whose release holds its poster (inside the queue's lock) until let go.
struct HoldsItsRelease {
  std::function<void()> hold;
  ~HoldsItsRelease() { hold(); }
};

TEST(CycleCommandQueue, ApplyTellsWhetherEveryEarlierRequestRan) {
  CycleCommandQueue<int> queue(4);
  int target = 0;
  bool ran_all = false;
  EXPECT_EQ(queue.Apply(target, ran_all), 0);
  EXPECT_TRUE(ran_all) << "an empty queue that is free has run everything";
  varnos::test::HeldCall held;
  {
    std::shared_ptr<HoldsItsRelease> releases(new HoldsItsRelease{held.Hook()});
    EXPECT_TRUE(queue.Post([releases](int& t) { t += 1; }));
  }
  EXPECT_EQ(queue.Apply(target, ran_all), 1);
  EXPECT_TRUE(ran_all);
  std::thread poster([&] { EXPECT_TRUE(queue.Post([](int& t) { t += 10; })); });
  while (held.Entered() == 0) std::this_thread::yield();
  EXPECT_EQ(queue.Apply(target, ran_all), 0);
  EXPECT_FALSE(ran_all) << "the poster holds the lock: what it posts waits";
  held.Release();
  poster.join();
  EXPECT_EQ(queue.Apply(target, ran_all), 1);
  EXPECT_TRUE(ran_all);
  EXPECT_EQ(target, 11);
}

}  // namespace

namespace {

// The measured state: tool pose in the work object and its twist in work-object axes, against
// the pose chain and a finite difference of it (tool offset rotated with the flange).
TEST(ForceControlStates, ToolPoseAndTwistInWorkObject) {
  auto model = varnos::test::MakeSixAxisModel();
  SensorConfig c;
  c.m_sampleFreq = 250;
  c.m_cutoffFreq = 20;
  ForceControl fc(model.get(), 0.004, c);
  const KDL::Frame base(KDL::Rotation::RPY(0.1, -0.2, 0.4), KDL::Vector(0.5, -0.3, 0.2));
  const KDL::Frame wobj(KDL::Rotation::RPY(-0.3, 0.2, 1.1), KDL::Vector(1.0, 0.4, 0.1));
  const KDL::Frame tool(KDL::Rotation::RotY(0.5), KDL::Vector(0.02, -0.05, 0.2));
  fc.FcSetFrameWorldToBase(base);
  ASSERT_TRUE(fc.FcAct(tool, wobj, FC_FRAME_WOBJ));
  const std::vector<double> q{0.3, 0.2, 0.5, -0.4, -1.0, 0.7}, qd{0.5, -0.3, 0.4, 0.9, -0.6, 1.2};
  std::vector<double> cmd(6, 0.0);
  fc.FcUpdate(q, qd, q, std::vector<double>(6, 0.0), cmd);
  fc.GetFcStates();
  KDL::ChainFkSolverPos_recursive fk(model->m_chain);
  auto pose = [&](double h) {
    KDL::JntArray j(6);
    for (int i = 0; i < 6; ++i) j(i) = q[i] + h * qd[i];
    KDL::Frame f;
    fk.JntToCart(j, f);
    return wobj.Inverse() * base * f * tool;
  };
  const KDL::Frame p0 = pose(0);
  EXPECT_TRUE(KDL::Equal(fc.GetStates().pose, p0, 1e-12));
  const double h = 1e-6;
  const KDL::Vector v_fd = (pose(h).p - pose(-h).p) / (2 * h);
  const KDL::Twist& t = fc.GetTcpTwistWobj();
  EXPECT_NEAR((t.vel - v_fd).Norm(), 0.0, 1e-7);
  const KDL::Vector w_fd = KDL::diff(pose(-h).M, pose(h).M) / (2 * h);
  EXPECT_NEAR((t.rot - w_fd).Norm(), 0.0, 1e-7);
}

}  // namespace

namespace {

TEST_F(ForceControlTest, SupervisionFailureWithoutStopKeepsTheReferenceMove) {
  fc.SetFcMode(FC_MODE_COMPLIANCE);
  fc.FcRefLine(0, 0.01, 0.02, true);
  fc.FcRefStart();
  ASSERT_TRUE(fc.FcAct(KDL::Frame::Identity(), KDL::Frame::Identity(), FC_FRAME_WOBJ));
  Step();
  Step();
  const double t = fc.RefMove().GetTime();
  EXPECT_GT(t, 0.0);
  fc.GetFcCondStatus(false);  // the wait statement: do not stop the reference moves
  fc.SetFcSupvForce(Box(1e8, 1e9));  // fails at once
  const TestData before = fc.GetTestData();
  Step();
  EXPECT_TRUE(fc.RefMove().IsMoving());
  EXPECT_EQ(fc.RefMove().GetTime(), t);
  EXPECT_EQ(fc.GetTestData().jnt_pos_cmd[0], before.jnt_pos_cmd[0]);
  EXPECT_EQ(fc.GetFcSupvErrorCode(), FC_SUPV_FORCE);
}

}  // namespace

namespace {

// Compliance: the tool starts 1 mm inside the spring surface and yields along z until the
// position offset c * F balances the spring: d = 1 mm / (1 + c k).
TEST_F(ForceControlTest, ComplianceSettlesWhereOffsetAndSpringBalance) {
  const double c = 1e-4, k = 5000.0;
  world.SetSurface(world.Flange(planned).p.z() + 0.001);
  for (int i = 0; i < 100; ++i) Step();  // the filter sees the initial contact
  fc.SetFcMode(FC_MODE_COMPLIANCE);
  ASSERT_TRUE(fc.FcSetCompliance({0, 0, c, 0, 0, 0}, {0, 0, 1, 0, 0, 0}));
  fc.FcSetCompliantCartPosRamp(0.02);
  fc.SetFcSupvForce(Box(-50, 50));
  ASSERT_TRUE(fc.FcAct(KDL::Frame::Identity(), KDL::Frame::Identity(), FC_FRAME_WOBJ));
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(Step(), 0) << i;
    ASSERT_TRUE(fc.GetSupvState()) << i;
  }
  const double d = 0.001 / (1 + c * k);
  EXPECT_NEAR(world.Contact(q).z(), k * d, 0.01);
  EXPECT_NEAR(fc.GetContactWrench().force.z(), k * d, 0.01);
}

}  // namespace
