// Sensor load identification through the component, the bias reset pulse, sensor settings
// and the sensor monitor data.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>

#include "support/force_control_fixture.h"
#include "support/force_test_model.h"
#include "support/log_capture.h"

namespace {

using varnos::test::ForceControlFixture;
using varnos::test::LogCapture;
using C = ForceControlComponent;

// A start pose with the forearm level (joints 2 and 3 add up to zero).
const std::vector<double> kLevel{0.1, 0.3, -0.3, 0.2, -1.2, 0.3};
// Three forces, then three torques. The six values differ from each other, so a swapped axis or a
// lost sign would show in the stored result.
const std::array<double, 6> kWorldBias{3, -2, 1, 0.1, 0.2, -0.1};

// Order of use: BuildAtLevelPose(), then InitLoadIDProcess() and a first FcLoadID() on the
// component, and then RunMotion(), which expects the switch to identification to be requested
// already.
class ForceControlLoadIdTest : public ForceControlFixture {
 protected:
  // The robot at kLevel, far from the spring, the identification run fast.
  void BuildAtLevelPose() {
    Build(kWorldBias);
    // With the surface this far down the motion meets no contact, so the sensor sees just the
    // load's weight and the bias.
    world->SetSurface(-100.0);
    rig->task_manager.prog_percent = 300;
    // In pass-through this one sample is written to the hardware and so brings the robot to the
    // start pose.
    rig->planner.Send(kLevel);
    ASSERT_EQ(Step().size(), 1u);
    Steps(20);
  }

  // Runs the identification motion to its end; the number of cycles that wrote a set-point.
  int RunMotion() {
    int cycles = 0;
    // The limit bounds the test if the motion never ends: 40000 cycles of 2 ms are 80 seconds of
    // robot time.
    for (; cycles < 40000; ++cycles) {
      const std::vector<JntPosCmd> w = Step();
      if (w.empty()) break;  // the cycle in which the motion ends writes nothing
      EXPECT_EQ(w.size(), 1u);
      EXPECT_TRUE(w.back().second.empty()) << "identification set-points carry no triggers";
      EXPECT_NE(std::vector<double>(w.back().first.begin(), w.back().first.begin() + 6), kPlanned)
          << "a discarded planner sample";
      // FcLoadID() is polled: it stays false while set-points are being written and turns true
      // once the motion has ended.
      EXPECT_FALSE(rig->fc->FcLoadID());
    }
    EXPECT_TRUE(rig->fc->FcLoadID());
    return cycles;
  }

  // Stored "SENSOR_BIAS" as doubles.
  std::vector<double> StoredBias() {
    std::string text = Text("select value from force_control_params_t where name = 'SENSOR_BIAS';");
    // The value is stored as a bracketed list. Turning brackets and commas into spaces lets the
    // stream read plain numbers: "[ 1.0, 2.0 ]" gives 1 and 2. Reading stops at the first text
    // that is not a number, so an unreadable value gives a short or empty vector.
    for (char& ch : text) {
      if (ch == '[' || ch == ']' || ch == ',') ch = ' ';
    }
    std::istringstream in(text);
    std::vector<double> v;
    double x;
    while (in >> x) v.push_back(x);
    return v;
  }
};

TEST(ForceControlLoadIdSpeed, FollowsTheProgramOverride) {
  struct Case {
    int percent;
    double ratio;
  };
  // The ratio is 0.003 per percent, held between 0.01 and 1.0: 50 gives 0.15, 1000 would give 3.0
  // and is cut to 1.0, and 0 and -20 are raised to 0.01, so the motion never stands still.
  for (const Case& c : {Case{100, 0.3}, Case{0, 0.01}, Case{50, 0.15}, Case{1000, 1.0}, Case{-20, 0.01}}) {
    EXPECT_DOUBLE_EQ(C::LoadIdSpeedRatio(c.percent), c.ratio) << c.percent;
  }
}

TEST_F(ForceControlLoadIdTest, IdentificationDrivesThePosesFindsLoadAndBiasAndStoresTheBias) {
  BuildAtLevelPose();
  ForceControlComponent& fc = *rig->fc;
  {
    LogCapture log;
    // Types 1 and 2 are accepted in these tests; 3 is refused with a log line and must not prevent
    // the valid call that follows.
    EXPECT_FALSE(fc.InitLoadIDProcess(3));
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "Init load process failed, invalid tarj type"), 1);
  }
  ASSERT_TRUE(fc.InitLoadIDProcess(2));
  EXPECT_FALSE(fc.FcLoadID()) << "the switch is queued";
  EXPECT_TRUE(rig->WaitPlannerResets(1));
  EXPECT_EQ(rig->pet.position_updates.load(), 1);
  EXPECT_TRUE(fc.InitLoadIDProcess(2)) << "under way";
  EXPECT_FALSE(fc.FcLoadID());
  // Planner samples still buffered at the switch never reach the hardware.
  rig->planner.Send(kPlanned);
  rig->planner.Send(kPlanned);
  rig->fc->PETStopProgHandler();  // a stop before the switch does not cancel it

  const int cycles = RunMotion();
  // Guards against a motion that ends almost at once, which would pass the checks on the last
  // cycle without having driven through the poses.
  EXPECT_GT(cycles, 1000);
  EXPECT_EQ(fc.GetWorkMode(), C::kLoadIdMode);
  const std::vector<double>& end = fc.Algorithm().LoadId().GetPose(3);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(q[i], end[i], 1e-3) << "the motion ends in its end pose " << i;
  EXPECT_TRUE(Steps(20).empty()) << "nothing after the motion";
  fc.PETStopProgHandler();
  Steps(2);
  EXPECT_EQ(fc.GetWorkMode(), C::kLoadIdMode) << "a stop after the motion changes nothing";
  EXPECT_TRUE(fc.FcLoadID());

  Control::FcLoadData load;
  // Fetching the result also stores the identified bias and ends the identification: the mode is
  // still kLoadIdMode before this call and kNormalMode after the next cycle.
  ASSERT_TRUE(fc.GetLoadIDResult(load));
  EXPECT_NEAR(load.mass, varnos::test::SpringWorld::kLoadMass, 1e-6);
  EXPECT_NEAR((load.cog - KDL::Vector(0.1, 0, 0)).Norm(), 0.0, 1e-6);
  const std::vector<double> stored = StoredBias();
  ASSERT_EQ(stored.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(stored[i], kWorldBias[i], 1e-6) << i;
  Step();
  EXPECT_EQ(fc.GetWorkMode(), C::kNormalMode);
  EXPECT_TRUE(Steps(3).empty()) << "pass-through again, and the planner sends nothing";
  // The monitor data now remove the identified bias: the load's weight in sensor axes.
  ForceSensorMonitorData m;
  ASSERT_TRUE(fc.GetForceSensorMonitorData(m));
  // Gravity points down in the world frame; the inverse of the flange rotation turns that vector
  // into sensor axes. With the bias removed, this weight is all the sensor should show away from
  // the spring.
  const KDL::Vector weight =
      world->Flange(q).M.Inverse() * KDL::Vector(0, 0, -9.81 * varnos::test::SpringWorld::kLoadMass);
  EXPECT_NEAR(m.fx, weight.x(), 1e-6);
  EXPECT_NEAR(m.fy, weight.y(), 1e-6);
  EXPECT_NEAR(m.fz, weight.z(), 1e-6);
}

TEST_F(ForceControlLoadIdTest, ANegativeMassIsReportedAsZeroAndAFailedBiasSaveIsLogged) {
  BuildAtLevelPose();
  // Makes the simulated load pull upwards, so the identification arrives at a negative mass, which
  // the result must report as zero.
  world->SetLoadMass(-0.5);
  ForceControlComponent& fc = *rig->fc;
  ASSERT_TRUE(fc.InitLoadIDProcess(1));
  fc.FcLoadID();
  RunMotion();
  // Armed after the motion, so the failure hits the saving of the bias. The result is still
  // returned as valid; the failed save shows in the log only.
  m_db->FailAt(1);
  LogCapture log;
  Control::FcLoadData load;
  ASSERT_TRUE(fc.GetLoadIDResult(load));
  EXPECT_EQ(load.mass, 0.0);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "the identified sensor bias could not be stored"), 1);
}

TEST_F(ForceControlLoadIdTest, AStopDuringTheMotionEndsTheIdentification) {
  BuildAtLevelPose();
  ForceControlComponent& fc = *rig->fc;
  ASSERT_TRUE(fc.InitLoadIDProcess(2));
  fc.FcLoadID();
  // Far fewer cycles than the more than 1000 a full motion takes, so the stop arrives while the
  // robot is still under way.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(Step().size(), 1u);
  fc.PETStopProgHandler();
  // The first planner reset belongs to the switch into identification, the second to this stop.
  EXPECT_TRUE(rig->WaitPlannerResets(2));
  Step();
  EXPECT_EQ(fc.GetWorkMode(), C::kNormalMode);
  EXPECT_TRUE(Steps(5).empty());
  Control::FcLoadData load;
  EXPECT_FALSE(fc.GetLoadIDResult(load)) << "no result without a finished motion";
}

TEST_F(ForceControlLoadIdTest, IdentificationIsRefusedWhileForceControlIsActive) {
  Build();
  ASSERT_TRUE(Calibrate());
  ASSERT_TRUE(Activate());
  LogCapture log;
  EXPECT_FALSE(rig->fc->InitLoadIDProcess(2));
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "FC Act, not allow process load ident"), 1);
  EXPECT_FALSE(rig->fc->ResetBias());
  // Neither refused call may have sent anything to the sensor.
  EXPECT_TRUE(rig->SensorSettings().empty());
}

TEST_F(ForceControlLoadIdTest, ResetBiasHoldsTheBiasRequestForThreePeriods) {
  Build();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(rig->fc->ResetBias());
  const auto held = std::chrono::steady_clock::now() - start;
  const std::vector<ForceSensorConf> written = rig->SensorSettings();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].words[2], 1u);
  EXPECT_EQ(written[1].words[2], 0u);
  // ResetBias() blocks its caller between setting the request word to 1 and back to 0. Only the
  // lower bound is checked, as scheduling can make the wait longer.
  EXPECT_GE(held, std::chrono::milliseconds(6)) << "three periods of 2 ms";
}

TEST_F(ForceControlLoadIdTest, MonitorDataRemoveTheStoredBiasAndScaleByTheResolution) {
  Exec("update force_control_params_t set value = '[ 1.0, 2.0, 3.0, 0.1, 0.2, 0.3 ]\n' where name = 'SENSOR_BIAS';");
  Exec("update force_control_params_t set value = '[ 0.5, 0.5, 2.0, 1.0, 1.0, 4.0 ]\n' where name = "
       "'SENSOR_RESOLUTION';");
  model = varnos::test::MakeSixAxisModel();
  // Built without Build(), so that the sensor port is still empty for the first check.
  rig.reset(new varnos::test::ForceControlRig(model.get()));
  ASSERT_TRUE(rig->Start());
  ForceSensorMonitorData m;
  EXPECT_FALSE(rig->fc->GetForceSensorMonitorData(m)) << "no sample yet";
  // The bias is subtracted first and the difference scaled: fx is (11 - 1) * 0.5 = 5, fz is (13 -
  // 3) * 2 = 20 and tz is (1.3 - 0.3) * 4 = 4. Scaling first would give 11 * 0.5 - 1 = 4.5 for fx.
  const std::vector<double> raw{11, 12, 13, 1.1, 1.2, 1.3};
  rig->Cycle(kPlanned, std::vector<double>(6, 0.0), raw);
  ASSERT_TRUE(rig->fc->GetForceSensorMonitorData(m));
  EXPECT_NEAR(m.fx, 5.0, 1e-12);
  EXPECT_NEAR(m.fy, 5.0, 1e-12);
  EXPECT_NEAR(m.fz, 20.0, 1e-12);
  EXPECT_NEAR(m.tx, 1.0, 1e-12);
  EXPECT_NEAR(m.ty, 1.0, 1e-12);
  EXPECT_NEAR(m.tz, 4.0, 1e-12);
  {
    LogCapture log;
    rig->fc->OutputForceSensorData();
    EXPECT_EQ(log.Count(google::GLOG_INFO, "Force:5,5,20"), 1);
    EXPECT_EQ(log.Count(google::GLOG_INFO, "Torque:1,1,4"), 1);
  }

  // New sensor settings reach the algorithm and the device; the monitor keeps its bias.
  FCSensorConfiguration s = *ForceControlParaManager::Instance()->GetSensorConfiguration();
  s.optoforce_sample_para = -5;
  s.ati_sample_para1 = 7;
  s.ati_sample_para2 = 9;
  s.filter_cutoff_freq = 33;
  // If the monitor took over this bias, fx would become (11 - 100) * 0.5 = -44.5; the last check
  // expects 5 as before.
  s.bias[0] = 100;
  EXPECT_TRUE(rig->fc->UpdateFCSensorConfiguration(s));
  const std::vector<ForceSensorConf> written = rig->SensorSettings();
  ASSERT_EQ(written.size(), 1u);
  // The setting of -5 reaches the device as 5.
  EXPECT_EQ(written[0].words[1], 5u);
  EXPECT_EQ(written[0].words[2], 7u);
  EXPECT_EQ(written[0].words[3], 9u);
  EXPECT_EQ(rig->fc->Algorithm().Sensor().m_cutoffFreq, 33.0);
  EXPECT_EQ(rig->fc->Algorithm().Sensor().m_sampleFreq, 500.0) << "the filter runs at the control period";
  ASSERT_TRUE(rig->fc->GetForceSensorMonitorData(m));
  EXPECT_NEAR(m.fx, 5.0, 1e-12);
}

}  // namespace
