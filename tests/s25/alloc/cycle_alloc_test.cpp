// Steady-state cycles of the force control component (pass-through with planner samples,
// force control running on the spring) and of the zero-force controller (also when its
// tool's load or its tool changes) allocate nothing.
#include "support/counting_allocator.h"

#include <gtest/gtest.h>

#include "channel/zero_force/zero_force_controller.h"
#include "support/force_control_fixture.h"
#include "support/force_test_model.h"
#include "support/zero_force_peers.h"

namespace {

constexpr int kWarmUp = 200;
constexpr int kCounted = 2000;

class ForceControlAllocTest : public varnos::test::ForceControlFixture {
 protected:
  // One cycle as in Step(), with only the component's cycle counted.
  long CountedStep(bool planner_sample) {
    if (planner_sample) rig->planner.Send(q);
    rig->hardware.pos.write(q);
    rig->hardware.vel.write(qd);
    ForceSensorInfo info;
    info.ft = world->Raw(q);
    rig->hardware.ft.write(info);
    const long n = CountAllocations([this] { rig->fc->update(); });
    const std::vector<JntPosCmd> written = rig->Written();
    if (!written.empty()) {
      for (int i = 0; i < 6; ++i) q[i] = written.back().first[i];
    }
    return n;
  }
};

TEST_F(ForceControlAllocTest, PassThroughAndRunningCyclesAllocateNothing) {
  Build();
  for (int i = 0; i < kWarmUp; ++i) CountedStep(true);
  long total = 0;
  for (int i = 0; i < kCounted; ++i) total += CountedStep(i % 3 != 0);
  EXPECT_EQ(total, 0) << "pass-through";

  TrackForce(10.0, 50.0);
  for (int i = 0; i < kWarmUp; ++i) CountedStep(false);
  total = 0;
  for (int i = 0; i < kCounted; ++i) total += CountedStep(false);
  EXPECT_EQ(total, 0) << "force control running";
  EXPECT_NEAR(ContactZ(), 10.0, 0.5) << "the cycles counted did run force control";
}

TEST(ZeroForceAllocTest, TorqueCyclesAllocateNothing) {
  using varnos::test::ToolLoad;
  std::unique_ptr<Model::RobotModelNew> model = varnos::test::MakeDynArmModel(77);
  varnos::test::ArmUnit* arm = varnos::test::RegisterArm(model.get());
  varnos::test::UseTool(arm, 2, ToolLoad(5.0, -60.0, 0.02));
  varnos::test::UseTool(arm, 1, ToolLoad(2.0, 100.0));
  varnos::test::zf_peers::Hardware hardware;
  varnos::test::zf_peers::Controller controller;
  ZeroForceController zfc("ZeroForceController", 6, 0.002, varnos::test::LawDefaultParams());
  varnos::test::AddZeroForcePeers(zfc, &hardware, &controller, arm);
  ASSERT_TRUE(zfc.configure());
  ASSERT_TRUE(zfc.start());
  // The same law beside it, handed the payload the cycle should have.
  Control::ModelBasedTrqControlLT law(model.get(), 0.002);
  Model::LoadInertia payload = ZeroForceController::PayloadOf(ToolLoad(2.0, 100.0));
  KDL::JntArray jq(6), jqd(6), want(6);
  std::vector<double> q{0.2, -0.3, 0.5, 0.1, -0.7, 0.4}, qd(6, 0.0), cmd;
  long total = 0;
  int mismatches = 0;
  for (int i = 0; i < kWarmUp + kCounted; ++i) {
    for (int j = 0; j < 6; ++j) qd[j] = 0.2 * std::sin(0.01 * i + j);
    hardware.pos.write(q);
    hardware.vel.write(qd);
    if (i == kWarmUp) {
      zfc.SetSaturationFactor(0.9);  // a setting taken over in a counted cycle
      law.SetSaturationFactor(0.9);
    }
    // The tool's load changed, then another tool taken, each read again in a counted cycle.
    if (i == kWarmUp + kCounted / 3) {
      varnos::test::UseTool(arm, 1, ToolLoad(3.0, 40.0, 0.01));
      payload = ZeroForceController::PayloadOf(ToolLoad(3.0, 40.0, 0.01));
    }
    if (i == kWarmUp + 2 * kCounted / 3) {
      arm->tool_id->set(2);
      payload = ZeroForceController::PayloadOf(ToolLoad(5.0, -60.0, 0.02));
    }
    const long n = CountAllocations([&] { zfc.update(); });
    if (i >= kWarmUp) total += n;
    ASSERT_EQ(hardware.trq.read(cmd, false), RTT::NewData) << i;
    for (int j = 0; j < 6; ++j) {
      jq(j) = q[j];
      jqd(j) = qd[j];
    }
    law.ComputeTrqCmd(jq, jqd, payload, want);
    for (int j = 0; j < 6; ++j) mismatches += cmd[j] != want(j);
  }
  EXPECT_EQ(total, 0);
  EXPECT_EQ(zfc.TorqueLaw()->GetSaturationFactor(), 0.9);
  EXPECT_EQ(mismatches, 0) << "every command is the law's with the current tool's payload";
}

}  // namespace
