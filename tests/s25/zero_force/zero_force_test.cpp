// "ZeroForceController" against a stand-in hardware component: drive-mode switching and its
// refusals, the torque cycle with the tool's payload, the alarm report, the setters and
// failures inside the cycle, the tool table read without waiting for its lock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "channel/zero_force/zero_force_controller.h"
#include "support/fake_alarm_peers.h"
#include "support/force_test_model.h"
#include "support/log_capture.h"
#include "support/teach_db_fixture.h"
#include "support/zero_force_peers.h"

namespace {

using varnos::test::LogCapture;
using Z = ZeroForceController;
using varnos::test::ToolLoad;

constexpr double kPeriod = 0.002;

// The first moments are mass times centre of gravity, scaled by 1/1000: 2.0 * 100 / 1000 = 0.2 for
// mz. The inertias pass through unchanged.
TEST(ZeroForcePayload, FromTheToolLoad) {
  Load l = ToolLoad(2.0, 100.0, 0.01);
  Model::LoadInertia p = Z::PayloadOf(l);
  const double got[10] = {p.mass, p.mx, p.my, p.mz, p.ixx, p.iyy, p.izz, p.ixy, p.ixz, p.iyz};
  const double want[10] = {2, 0, 0, 0.2, 0.01, 0.01, 0.01, 0, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(got[i], want[i]) << i;
  // The sign of the offset is kept: 2 * -50 / 1000 = -0.1 and 2 * 25 / 1000 = 0.05.
  l.cog.x = -50;
  l.cog.y = 25;
  p = Z::PayloadOf(l);
  EXPECT_DOUBLE_EQ(p.mx, -0.1);
  EXPECT_DOUBLE_EQ(p.my, 0.05);
}

// The component and its peers on top of `Base` (the controller database for the tests that
// change tools through the tool manager).
template <class Base>
class ZeroForceRig : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    // A fatal assertion in the base's SetUp() returns from that function alone, so it has to be
    // asked for here. Returning early leaves zfc null, which TearDown() tolerates.
    if (this->HasFatalFailure()) return;
    // Must precede MakeComponent(), which hands the arm pointer to the component's peers.
    arm = varnos::test::RegisterArm(model.get());
    for (int code = 50501; code <= 50504; ++code) alarm_world.levels[std::to_string(code)] = ALARM_LEVEL_ERROR;
    alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new varnos::test::FakeAlarmPeers(&alarm_world))));
    MakeComponent();
  }

  // A new component with its three peers.
  void MakeComponent() {
    // The new component is constructed before reset() destroys the previous one. It starts out
    // unconfigured, so a test has to configure it again.
    zfc.reset(new Z("ZeroForceController", 6, kPeriod, varnos::test::LawDefaultParams(), alarms.get()));
    varnos::test::AddZeroForcePeers(*zfc, &hardware, &controller, arm);
  }
  void TearDown() override {
    zfc.reset();
    Base::TearDown();
  }

  // Publishes the measured joints, runs one cycle; the torque command written, if any.
  std::vector<double> Cycle(const KDL::JntArray& q, const KDL::JntArray& qd) {
    {
      // The inner scope releases the mutex before update() runs. The alarm clock advances a full
      // second per cycle, independent of the law's 2 ms period.
      std::lock_guard<std::mutex> lock(alarm_world.mutex);
      alarm_world.now_ns += 1000000000;  // past the intake's repeat filter
    }
    hardware.pos.write(std::vector<double>(q.data.data(), q.data.data() + q.rows()));
    hardware.vel.write(std::vector<double>(qd.data.data(), qd.data.data() + qd.rows()));
    zfc->update();
    std::vector<double> cmd;
    // With false as second argument a sample that was already read is not copied again, so cmd
    // stays empty unless this very cycle wrote a command.
    hardware.trq.read(cmd, false);
    return cmd;
  }

  // start() is not attempted when configure() fails.
  bool Start() { return zfc->configure() && zfc->start(); }

  std::unique_ptr<Model::RobotModelNew> model = varnos::test::MakeDynArmModel(77);
  varnos::test::ArmUnit* arm = nullptr;
  varnos::test::zf_peers::Hardware hardware;
  varnos::test::zf_peers::Controller controller;
  varnos::test::FakeAlarmWorld alarm_world;
  std::unique_ptr<AlarmManager> alarms;
  std::unique_ptr<Z> zfc;
  KDL::JntArray q = varnos::test::Jnt({0.2, -0.3, 0.5, 0.1, -0.7, 0.4});
  KDL::JntArray qd = varnos::test::Jnt({0.1, 0.2, -0.1, 0.3, 0.0, 0.05});
};

using ZeroForceTest = ZeroForceRig<::testing::Test>;
using ZeroForceToolTest = ZeroForceRig<varnos::test::TeachDbTest>;

// Equal to the law's command, bit for bit.
void ExpectCommand(const std::vector<double>& cmd, const KDL::JntArray& want, const std::string& what) {
  // Guards the indexing below against an empty command. The assertion leaves just this helper; the
  // calling test goes on.
  ASSERT_EQ(cmd.size(), 6u) << what;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cmd[i], want(i)) << what << " joint " << i;
}

// Recovery switches the drives and the mode attribute but leaves the component running. The next
// cycle finds the attribute on position, writes no command and ends the run.
TEST_F(ZeroForceTest, StartSwitchesTheDrivesToTorqueAndRecoveryBackToPosition) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(hardware.Modes(), std::vector<int>{10});
  EXPECT_EQ(hardware.motor_control_mode, MOTOR_CONTROL_TORQUE);
  EXPECT_EQ(Cycle(q, qd).size(), 6u);
  LogCapture log;
  EXPECT_TRUE(zfc->RecoverPositionControlMode());
  EXPECT_EQ(hardware.Modes(), (std::vector<int>{10, 8}));
  EXPECT_EQ(hardware.motor_control_mode, MOTOR_CONTROL_POSITION);
  EXPECT_EQ(log.Count(google::GLOG_INFO, "m_set_motor_control_mode to position mode sucess"), 1);
  EXPECT_TRUE(zfc->isRunning()) << "stopped by its next cycle, not by the recovery";
  EXPECT_TRUE(Cycle(q, qd).empty());
  Cycle(q, qd);
  EXPECT_EQ(zfc->getTaskState(), RTT::base::TaskCore::Stopped);
  EXPECT_TRUE(Cycle(q, qd).empty());
}

TEST_F(ZeroForceTest, AModeChangedElsewhereStopsTheComponentSilently) {
  ASSERT_TRUE(Start());
  Cycle(q, qd);
  // Just the attribute changes, with no drive switch and no call to the component: this value
  // alone is enough to end the torque cycle.
  hardware.motor_control_mode = MOTOR_CONTROL_POSITION;
  LogCapture log;
  EXPECT_TRUE(Cycle(q, qd).empty());
  Cycle(q, qd);
  EXPECT_EQ(zfc->getTaskState(), RTT::base::TaskCore::Stopped);
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ZeroForceTest, RefusedSwitchesAndStoppedRecovery) {
  ASSERT_TRUE(zfc->configure());
  {
    LogCapture log;
    // Recovering a component that is not running counts as success: it warns, returns true and
    // leaves the drives alone.
    EXPECT_TRUE(zfc->RecoverPositionControlMode());
    EXPECT_EQ(log.Count(google::GLOG_WARNING, "ZFC is not running, can't stop it"), 1);
    EXPECT_TRUE(hardware.Modes().empty());
  }
  // A nonzero result of the drive switch makes start() fail with the attribute still on position,
  // so the attribute does not claim torque mode before the drives have accepted it.
  hardware.switch_result = -1016;
  EXPECT_FALSE(zfc->start());
  EXPECT_EQ(hardware.motor_control_mode, MOTOR_CONTROL_POSITION) << "untouched";
  hardware.switch_result = 0;
  ASSERT_TRUE(zfc->start());
  // The same rule in the other direction: after a refused switch the attribute stays on torque,
  // and because the cycle goes by that attribute, commands keep flowing to drives that are still
  // in torque mode.
  hardware.switch_result = 7;
  LogCapture log;
  EXPECT_FALSE(zfc->RecoverPositionControlMode());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "m_set_motor_control_mode to position mode failed, res[7]"), 1);
  EXPECT_EQ(hardware.motor_control_mode, MOTOR_CONTROL_TORQUE);
  EXPECT_EQ(Cycle(q, qd).size(), 6u) << "keeps running in torque mode";
}

TEST_F(ZeroForceTest, StartAndRecoveryNeverWaitForEachOther) {
  ASSERT_TRUE(Start());
  // A recovery inside its drive switch holds the lock: a start is refused at once.
  hardware.Hold();
  std::thread recovery([this] { EXPECT_TRUE(zfc->RecoverPositionControlMode()); });
  hardware.WaitInside();
  // Stopped first, so that the refusal below comes from the lock and not from a component that is
  // still running.
  zfc->stop();
  {
    LogCapture log;
    // This thread is also the one that calls Release() later, so a start that waited for the lock
    // would hang the test here.
    EXPECT_FALSE(zfc->start());
    EXPECT_EQ(log.Count(google::GLOG_WARNING, "Get Lock failed, can't strat zfc"), 1);
  }
  hardware.Release();
  recovery.join();
  // The refused start added no switch of its own: 10 is from the first start, 8 from the recovery.
  EXPECT_EQ(hardware.Modes(), (std::vector<int>{10, 8}));
  // And the other way round.
  hardware.Hold();
  std::thread start([this] { EXPECT_TRUE(zfc->start()); });
  hardware.WaitInside();
  {
    LogCapture log;
    EXPECT_FALSE(zfc->RecoverPositionControlMode());
    EXPECT_EQ(log.Count(google::GLOG_WARNING, "Get Lock failed, can't stop zfc"), 1);
  }
  hardware.Release();
  start.join();
  EXPECT_EQ(hardware.motor_control_mode, MOTOR_CONTROL_TORQUE);
}

// Starts the component and sets the attribute to torque without a drive switch; the caller is
// expected to have dealt with the drives. The omission applies to that one start, as the plain
// start at the end shows.
TEST_F(ZeroForceTest, ChangeToTorqueControlLeavesTheDrivesToItsCaller) {
  ASSERT_TRUE(zfc->configure());
  ASSERT_TRUE(zfc->ChangeToTorqueControl());
  EXPECT_TRUE(hardware.Modes().empty());
  EXPECT_EQ(hardware.motor_control_mode, MOTOR_CONTROL_TORQUE);
  EXPECT_FALSE(zfc->ChangeToTorqueControl()) << "already running";
  zfc->stop();
  ASSERT_TRUE(zfc->start());
  EXPECT_EQ(hardware.Modes(), std::vector<int>{10}) << "a plain start switches again";
}

TEST_F(ZeroForceTest, CommandsAreTheTorqueLawsWithTheCurrentToolsPayload) {
  varnos::test::UseTool(arm, 5, ToolLoad(2.0, 100.0, 0.01));
  ASSERT_TRUE(Start());
  // Both reference laws are stepped in each of the 20 cycles, so their filters see the same joint
  // history as the component's law.
  Control::ModelBasedTrqControlLT with_tool(model.get(), kPeriod), without(model.get(), kPeriod);
  Model::LoadInertia payload = Z::PayloadOf(ToolLoad(2.0, 100.0, 0.01)), none;
  KDL::JntArray want(6), bare(6);
  for (int k = 0; k < 20; ++k) {
    qd(0) = 0.01 * k;  // a changing speed exercises the acceleration filter too
    const std::vector<double> cmd = Cycle(q, qd);
    with_tool.ComputeTrqCmd(q, qd, payload, want);
    without.ComputeTrqCmd(q, qd, none, bare);
    ASSERT_EQ(cmd.size(), 6u);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(cmd[i], want(i)) << k << " " << i;
  }
  // Shows that the payload moves the result at all; otherwise the equality above would say nothing
  // about whether the tool was taken into account.
  EXPECT_GT(std::fabs(want(4) - bare(4)), 10.0) << "the payload matters (joints 1 and 2 saturate)";
  // A tool id without a tool: no payload.
  arm->tool_id->set(99);
  const std::vector<double> cmd = Cycle(q, qd);
  without.ComputeTrqCmd(q, qd, none, bare);
  // Near instead of bit for bit: the component's law has 20 cycles with the tool behind it, while
  // this reference ran without a payload from the start.
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(cmd[i], bare(i), 1e-6) << i;
  // Joint data shorter than the arm: no command.
  hardware.pos.write(std::vector<double>(3, 0.0));
  // Called directly because Cycle() would publish all six joints again and overwrite the short
  // sample.
  zfc->update();
  std::vector<double> none_written;
  EXPECT_NE(hardware.trq.read(none_written, false), RTT::NewData);
}

TEST_F(ZeroForceTest, AWarningIsReportedOnceUntilTheMonitorClearsTheFlag) {
  ASSERT_TRUE(Start());
  KDL::JntArray near_limit = q;
  // 20 degrees are about 0.349 rad, so the margin reaches from -3 to about -2.651. -2.8 lies
  // within it but has not passed the limit.
  near_limit(1) = -2.8;  // inside the 20 degree margin of -3 rad
  EXPECT_EQ(Cycle(near_limit, qd).size(), 6u) << "a warning does not stop the commands";
  EXPECT_EQ(Cycle(near_limit, qd).size(), 6u);
  // Two cycles give one report. Cycle() moves the clock past the repeat filter, so it is the
  // component's own flag that holds back the second.
  EXPECT_EQ(varnos::test::TakeAlarms(*alarms), std::vector<std::string>{"50503:19:"});
  EXPECT_TRUE(zfc->ReportAlarmFlag());
  RTT::Attribute<bool> flag(zfc->getAttribute("report_alarm_flag"));
  ASSERT_TRUE(flag.ready());
  EXPECT_TRUE(flag.get());
  flag.set(false);  // as the system monitor does when it clears the alarm
  Cycle(near_limit, qd);
  Cycle(near_limit, qd);
  EXPECT_EQ(varnos::test::TakeAlarms(*alarms), std::vector<std::string>{"50503:19:"});
  // The report just taken has set the flag again. Neither stop() nor start() clears it, so the
  // same warning stays quiet after the restart.
  zfc->stop();
  ASSERT_TRUE(zfc->start());
  Cycle(near_limit, qd);
  EXPECT_TRUE(varnos::test::TakeAlarms(*alarms).empty()) << "the flag survives stop and start";
}

TEST_F(ZeroForceTest, SettersReachTheLawAtTheNextCycleAndRefuseUnusableValues) {
  ASSERT_TRUE(Start());
  // A reference to the component's own law, so the checks below see what the cycle really applied.
  const Control::ModelBasedTrqControlLT& law = *zfc->TorqueLaw();
  EXPECT_EQ(zfc->SetCartVelLimit(0.8), 0);
  EXPECT_EQ(zfc->SetJntVelLimitFactor(0.4), 0);
  EXPECT_EQ(zfc->SetInertialFactor(0.2), 0);
  EXPECT_EQ(zfc->SetFilterRatio(0.7), 0);
  EXPECT_EQ(zfc->SetFrictionFactorOverVel(0.6), 0);
  EXPECT_EQ(zfc->SetCoulombCompensationVelRange(0.02, 0.2), 0);
  EXPECT_EQ(zfc->SetSaturationFactor(0.9), 0);
  // Factors are clamped to 0..2 instead of being refused: 3 becomes 2, -1 becomes 0 and 1.5 stays.
  EXPECT_EQ(zfc->SetCorrectionFactor({3, -1, 1.5, 1, 1, 1}), 0);
  EXPECT_EQ(law.GetTuning().cart_speed_limit, 1.0) << "not before the next cycle";
  Cycle(q, qd);
  EXPECT_EQ(law.GetTuning().cart_speed_limit, 0.8);
  EXPECT_EQ(law.GetTuning().limit_scale, 0.4);
  EXPECT_EQ(law.GetTuning().inertia_gain, 0.2);
  EXPECT_EQ(law.GetTuning().filter_alpha, 0.7);
  EXPECT_EQ(law.GetTuning().fade_width, 0.6);
  EXPECT_EQ(law.GetTuning().coulomb_off, 0.02);
  EXPECT_EQ(law.GetTuning().coulomb_full, 0.2);
  EXPECT_EQ(law.GetSaturationFactor(), 0.9);
  EXPECT_EQ(law.GetCorrection(0), 2.0);
  EXPECT_EQ(law.GetCorrection(1), 0.0);
  EXPECT_EQ(law.GetCorrection(2), 1.5);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  LogCapture log;
  // Ten calls, ten logged lines. NaN compares false with any bound, so it needs a check written to
  // catch it; a Coulomb range of zero width and a list shorter than the six joints are refused as
  // well.
  const int refused[] = {zfc->SetCartVelLimit(0),
                         zfc->SetCartVelLimit(nan),
                         zfc->SetJntVelLimitFactor(-0.1),
                         zfc->SetInertialFactor(-1),
                         zfc->SetFilterRatio(1.5),
                         zfc->SetFrictionFactorOverVel(0),
                         zfc->SetCoulombCompensationVelRange(0.2, 0.2),
                         zfc->SetCoulombCompensationVelRange(-0.1, 0.2),
                         zfc->SetSaturationFactor(-0.5),
                         zfc->SetCorrectionFactor({1, 1, 1})};
  for (int r : refused) EXPECT_EQ(r, Z::kRefused);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "refused, value out of range"), 10);
  // Setters take effect at a cycle, so one has to run before a wrongly accepted value could show.
  Cycle(q, qd);
  EXPECT_EQ(law.GetTuning().cart_speed_limit, 0.8) << "refusals change nothing";
  EXPECT_EQ(law.GetSaturationFactor(), 0.9);
}

TEST_F(ZeroForceTest, AFailureInsideTheCycleIsCaughtAndStopsTheComponent) {
  ASSERT_TRUE(Start());
  Cycle(q, qd);
  // From here reading the tool id fails inside the cycle. The failure must not escape update(); it
  // is logged, no command is written, and one further cycle takes the component from its error
  // state to Stopped.
  arm->tool_id->fail = true;
  LogCapture log;
  EXPECT_TRUE(Cycle(q, qd).empty());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "ZeroForceController cycle failed: tool table unreadable"), 1);
  EXPECT_TRUE(zfc->inRunTimeError());
  Cycle(q, qd);
  EXPECT_EQ(zfc->getTaskState(), RTT::base::TaskCore::Stopped);
}

// What the pendant server, the safety and I/O managers, drag teaching and the system
// monitor bind.
TEST_F(ZeroForceTest, PeersBindTheOperationsAndTheAttributeByTheirSignatures) {
  for (const char* name : {"SetCartVelLimit", "SetJntVelLimitFactor", "SetInertialFactor", "SetFilterRatio",
                           "SetFrictionFactorOverVel", "SetSaturationFactor"}) {
    // An OperationCaller is ready only if the operation exists with a matching signature. A
    // changed parameter or return type therefore shows up when a peer binds at run time, not when
    // it is compiled.
    EXPECT_TRUE(RTT::OperationCaller<int(double)>(zfc->getOperation(name)).ready()) << name;
  }
  EXPECT_TRUE(RTT::OperationCaller<int(const std::vector<double>&)>(zfc->getOperation("SetCorrectionFactor")).ready());
  EXPECT_TRUE(RTT::OperationCaller<int(double, double)>(zfc->getOperation("SetCoulombCompensationVelRange")).ready());
  EXPECT_TRUE(RTT::OperationCaller<bool()>(zfc->getOperation("RecoverPositionControlMode")).ready());
  EXPECT_TRUE(RTT::OperationCaller<bool()>(zfc->getOperation("ChangeToTorqueControl")).ready());
  EXPECT_TRUE(RTT::OperationCaller<bool()>(zfc->getOperation("isRunning")).ready());
  EXPECT_TRUE(RTT::Attribute<bool>(zfc->getAttribute("report_alarm_flag")).ready());
}

TEST_F(ZeroForceTest, ConfigurationNeedsEveryPeerItem) {
  struct Case {
    const char* what;
    std::function<void()> remove;
    const char* log;
  };
  RTT::TaskContext bare_robot("Robot");
  const Case cases[] = {
      {"hardware", [&] { zfc->removePeer("HardwareComponent"); }, "Could not find HardwareComponent"},
      {"controller", [&] { zfc->removePeer("RobotController"); }, "m_active_robot_name is not ready"},
      {"tool id",
       [&] {
         // The replacement has the same name but no tool id, so the peer itself is found and the
         // missing item is what fails the configuration.
         zfc->removePeer("Robot");
         zfc->addPeer(&bare_robot);
       },
       "m_tool_id is not ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores all peers, so each case lacks just the one item it removes.
    MakeComponent();
    c.remove();
    LogCapture log;
    EXPECT_FALSE(zfc->configure());
    EXPECT_EQ(log.Count(google::GLOG_ERROR, c.log), 1);
  }
}

// The pendant, the program parser and the database threads take the tool table's lock;
// the servo cycle must not wait for them. While it is held the cycle keeps the payload it
// has (here of the tool it had before a change of the tool id), and takes the new tool's
// once the lock is free.
TEST_F(ZeroForceTest, ACycleDoesNotWaitForTheToolTablesLockHeldByAnotherThread) {
  const Load first = ToolLoad(2.0, 100.0, 0.01), second = ToolLoad(6.0, -80.0, 0.05);
  varnos::test::UseTool(arm, 6, second);
  // Set up last, so tool 5 is the current one when the cycles begin; tool 6 is merely in the table
  // until its id is set below.
  varnos::test::UseTool(arm, 5, first);
  ASSERT_TRUE(Start());
  Model::LoadInertia with_first = Z::PayloadOf(first), with_second = Z::PayloadOf(second);
  Control::ModelBasedTrqControlLT law(model.get(), kPeriod);
  KDL::JntArray want(6);
  for (int k = 0; k < 3; ++k) {
    law.ComputeTrqCmd(q, qd, with_first, want);
    ExpectCommand(Cycle(q, qd), want, "before");
  }
  arm->tool_id->set(6);
  std::unique_lock<std::mutex> held(ToolManager::TableMutex());
  // A separate thread is required: this one owns the mutex, and locking or trying a std::mutex
  // again from its owner is undefined behaviour.
  std::future<std::vector<double>> cycle = std::async(std::launch::async, [this] { return Cycle(q, qd); });
  // An upper bound only, to tell a cycle that waits for the lock from one that does not.
  const std::future_status status = cycle.wait_for(std::chrono::seconds(10));
  // Released before the result is judged or fetched, so a cycle that does wait can finish and the
  // test fails instead of hanging in get().
  held.unlock();
  EXPECT_EQ(status, std::future_status::ready) << "the cycle waited for the tool table's lock";
  // The tool id already says 6, but the expected payload is still that of tool 5. The reference
  // takes one step for this cycle too, keeping its filter in line for the cycles after it.
  law.ComputeTrqCmd(q, qd, with_first, want);
  ExpectCommand(cycle.get(), want, "while the lock is held");
  for (int k = 0; k < 3; ++k) {
    law.ComputeTrqCmd(q, qd, with_second, want);
    ExpectCommand(Cycle(q, qd), want, "after");
  }
}

// A tool's load changed through the tool manager (an update, a reload of the table) reaches
// the next cycle's payload, though the cycle does not read the table every period.
TEST_F(ZeroForceToolTest, AToolsLoadChangedThroughTheToolManagerReachesTheNextCycle) {
  ToolManager* tools = ToolManager::GetInstance();
  ASSERT_EQ(tools->InitToolTable(), 0);
  Tool tool;
  // The test works on its own copy of the tool; editing it changes nothing for the component until
  // UpdateTool() is called.
  ASSERT_TRUE(ToolManager::ReadTool(1, tool));
  arm->tool_id->set(1);
  ASSERT_TRUE(Start());
  Control::ModelBasedTrqControlLT law(model.get(), kPeriod);
  KDL::JntArray want(6);
  for (int k = 0; k < 3; ++k) {
    Model::LoadInertia payload = Z::PayloadOf(tool.load);
    law.ComputeTrqCmd(q, qd, payload, want);
    ExpectCommand(Cycle(q, qd), want, "stored load");
  }
  tool.load.mass = 2.0;
  tool.load.cog.z = 100.0;
  tool.load.ix = tool.load.iy = tool.load.iz = 0.01;
  ASSERT_EQ(tools->UpdateTool(tool), 0);
  // The first pass shows that the new load arrives at the very next cycle, the later ones that it
  // stays.
  for (int k = 0; k < 3; ++k) {
    Model::LoadInertia payload = Z::PayloadOf(tool.load);
    law.ComputeTrqCmd(q, qd, payload, want);
    ExpectCommand(Cycle(q, qd), want, "updated load " + std::to_string(k));
  }
  // Written straight to the database, past the tool manager, so it takes effect through the reload
  // below. mz goes from 2.0 * 100 / 1000 = 0.2 to 5.5 * -40 / 1000 = -0.22.
  Exec("update load_t set mass = 5.5, z = -40 where id = " + std::to_string(tool.load.id) + ";");
  ASSERT_EQ(tools->InitToolTable(), 0);
  // The local copy is brought in line by hand. Its inertias stay at 0.01, which also shows that
  // UpdateTool() had stored them in the database.
  tool.load.mass = 5.5;
  tool.load.cog.z = -40.0;
  for (int k = 0; k < 3; ++k) {
    Model::LoadInertia payload = Z::PayloadOf(tool.load);
    law.ComputeTrqCmd(q, qd, payload, want);
    ExpectCommand(Cycle(q, qd), want, "reloaded load " + std::to_string(k));
  }
}

}  // namespace
