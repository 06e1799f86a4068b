/*
 * Runs the load identification without hardware and checks that it recovers a known mass, centre
 * of gravity and sensor bias. Init plans the moves and dwells for three poses; then each cycle
 * feeds the last command back as the arm's position, Reading computes what the sensor would show
 * there, and CalibMove writes the next command until it reports the end. CalibLoadBias evaluates
 * the samples collected on the way and writes the bias into the shared sensor. The SimpleJntMove2
 * tests cover the joint move profile alone.
 */
#include "control/fc_load_id.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include <gtest/gtest.h>
#include <kdl/chainfksolverpos_recursive.hpp>

#include "control/ft_sensor.h"
#include "support/force_test_model.h"
#include "support/temp_root.h"

namespace {

using namespace Control;

constexpr double kDt = 0.004;
constexpr double kDeg = 3.141592653589793 / 180;

class FcLoadIdTest : public varnos::test::TempRootTest {
 protected:
  static SensorConfig Config() {
    SensorConfig c;
    // Unit resolution makes raw counts equal to newtons and newton metres, so Reading can add
    // weight and bias directly.
    c.m_resolution = {1, 1, 1, 1, 1, 1};
    // Differs from the fixture's `bias`, which Reading adds; a sensor bias that matches the latter
    // must therefore come from the calibration.
    c.m_bias = {1, 2, 3, 4, 5, 6};
    c.m_sampleFreq = 250;
    c.m_cutoffFreq = 20;
    return c;
  }

  // Raw reading of the load (mass, cog) at joints q: bias plus weight and its moment in
  // sensor (= flange) axes. `extra_z` adds a force along the flange z axis.
  std::vector<double> Reading(const std::vector<double>& q, double extra_z = 0.0) {
    KDL::JntArray j(6);
    for (int i = 0; i < 6; ++i) j(i) = q[i];
    KDL::Frame f;
    fk.JntToCart(j, f);
    const KDL::Vector w = f.M.Inverse() * (mass * KDL::Vector(0, 0, -9.81));
    // Between two KDL vectors `*` is the cross product: the moment cog x w.
    const KDL::Vector t = cog * w;
    return {bias(0) + w.x(), bias(1) + w.y(), bias(2) + w.z() + extra_z,
            bias(3) + t.x(), bias(4) + t.y(), bias(5) + t.z()};
  }

  // Runs the whole schedule; returns the number of cycles.
  int Run(int type, double extra_z_in_pose2 = 0.0) {
    std::vector<double> cmd = start;
    EXPECT_TRUE(id.Init(type, start, 1.0));
    int n = 0;
    // Valid for this run only after Init. Moves and dwells alternate, so T[0] ends the first move,
    // T[2] the second move and T[3] the dwell in pose 2.
    const double* T = id.GetPhaseEnds();
    for (; n < 100000; ++n) {
      const double t_next = (n + 1) * kDt;
      const bool in_dwell1 = t_next > T[2] && t_next <= T[3];
      if (id.CalibMove(Reading(cmd, in_dwell1 ? extra_z_in_pose2 : 0.0), cmd)) break;
    }
    // The call that reports the end is not counted, because the break skips the increment. A
    // schedule that never ends returns 100000.
    return n;
  }

  // Must stay the first member: fk, sensor and id are initialised from it in declaration order,
  // and id also takes the sensor's address.
  std::unique_ptr<Model::RobotModelNew> model = varnos::test::MakeSixAxisModel();
  KDL::ChainFkSolverPos_recursive fk{model->m_chain};
  SensorConfig config = Config();
  FtSensor sensor{model.get(), config};
  FcLoadId id{model.get(), &sensor, kDt, KDL::Vector(0, 0, -9.81)};
  // Joints 2 and 3 sum to 0.05 rad, about 2.9 degrees, which is level enough for Init.
  std::vector<double> start{0.3, 0.5, -0.45, 0.2, -0.3, 0.1};
  double mass = 2.5;
  KDL::Vector cog{0.01, -0.02, 0.08};
  KDL::Wrench bias{KDL::Vector(7, -3, 11), KDL::Vector(0.5, -0.2, 0.3)};
};

TEST_F(FcLoadIdTest, ForearmMustBeHorizontal) {
  testing::internal::CaptureStdout();
  // The forearm's tilt is the sum of joints 2 and 3: 0.5 + (-0.5 + 6 deg) leaves 6 degrees and is
  // refused, while the 4 degrees further down are accepted.
  EXPECT_FALSE(id.Init(1, {0, 0.5, -0.5 + 6 * kDeg, 0, 0, 0}, 1.0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "机器人小臂偏离水平位置，请调节2/3轴使其水平！！！\n");
  EXPECT_FALSE(id.Init(1, {0, 0.5, -0.5}, 1.0));
  EXPECT_TRUE(id.Init(1, {0, 0.5, -0.5 + 4 * kDeg, 0, 0, 0}, 1.0));
  // Pose 1 removes the remaining tilt: joint 3 becomes the negative of joint 2.
  EXPECT_DOUBLE_EQ(id.GetPose(0)[2], -0.5);
  EXPECT_GT(id.GetPhaseEnds()[0], 0.0);
  EXPECT_TRUE(id.Init(1, id.GetPose(0), 1.0));  // already in pose 1
  // With no distance to cover, the first move ends at time 0 and the dwell starts at once.
  EXPECT_EQ(id.GetPhaseEnds()[0], 0.0);
}

TEST_F(FcLoadIdTest, IdentifiesLoadAndBias) {
  for (int type : {1, 2}) {
    SCOPED_TRACE(type);
    Run(type);
    EXPECT_TRUE(id.IsDone());
    // Samples only after the first second of each 3 s dwell.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(id.GetSampleCount(k), 2.0 / kDt, 2) << k;
    ASSERT_TRUE(id.CalibLoadBias());
    // The last command of a move lies within one cycle of its pose (a few microradians).
    EXPECT_NEAR(id.m_load.mass, mass, 1e-4);
    EXPECT_NEAR((id.m_load.cog - cog).Norm(), 0.0, 1e-5);
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(id.m_sensorBias(i), bias(i), 1e-3) << i;
      EXPECT_NEAR(sensor.m_bias[i], bias(i), 1e-3) << i;
    }
    // Wipes the bias found by this pass, so that the second type has to find it again.
    sensor.m_bias.fill(0.0);
  }
}

TEST_F(FcLoadIdTest, RejectedCalibrationLeavesTheSensorBias) {
  const std::array<double, 6> before = sensor.m_bias;
  EXPECT_FALSE(id.CalibLoadBias());  // no samples yet
  EXPECT_EQ(sensor.m_bias, before);
  // The extra 4.905 N appears in one pose only, so the three poses no longer agree on a single
  // load and bias.
  Run(1, 0.5 * 9.81);  // pose 2 reads half a kilogram more along z
  testing::internal::CaptureStdout();
  EXPECT_FALSE(id.CalibLoadBias());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Calibration Err is too large!!!\n");
  EXPECT_EQ(sensor.m_bias, before);
}

TEST_F(FcLoadIdTest, DataLogsAreWrittenAtTheEnd) {
  id.m_logOn = true;
  testing::internal::CaptureStdout();
  const int n = Run(1);
  id.CalibLoadBias();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("mass0 = "), std::string::npos);
  std::ifstream pos("../fcloadid_log_pos.txt"), ft("../fcloadid_log_ft_raw.txt");
  ASSERT_TRUE(pos.good());
  ASSERT_TRUE(ft.good());
  std::string line;
  int lines = 0;
  while (std::getline(ft, line)) ++lines;
  EXPECT_EQ(lines, n);  // every cycle but the first
  std::getline(pos, line);
  // Six joint values per line, separated by five tabs with none trailing.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 5);
}

TEST_F(FcLoadIdTest, EmergencyStopComesToRestOnThePath) {
  std::vector<double> cmd = start;
  ASSERT_TRUE(id.Init(1, start, 1.0));
  for (int i = 0; i < 100; ++i) id.CalibMove(Reading(cmd), cmd);  // inside move 0
  const std::vector<double> at_stop = cmd;
  std::vector<double> prev = cmd;
  bool done = false;
  int calls = 0;
  while (!done && calls < 10000) {
    // Takes the place of CalibMove, one call per cycle. The same vector is input and output, so
    // each call continues from the command before it; the limit on calls keeps a stop that never
    // finishes from hanging the test.
    done = id.EmergencyStop(cmd, cmd);
    ++calls;
  }
  ASSERT_TRUE(done);
  // It ends a little ahead on the way to pose 1.
  const std::vector<double>& p1 = id.GetPose(0);
  for (int j = 0; j < 6; ++j) {
    // Multiplying by the signed distance makes one check serve both directions: the product is
    // negative if the joint ran backwards. The second check keeps it from passing pose 1.
    const double dir = p1[j] - start[j];
    EXPECT_GE((cmd[j] - at_stop[j]) * dir, -1e-12) << j;
    EXPECT_LE(std::fabs(cmd[j] - at_stop[j]), std::fabs(dir)) << j;
  }
}

TEST(SimpleJntMove2, JointsStartAndStopTogether) {
  SimpleJntMove2 m(2);
  m.m_vmax = {1.0, 1.0};
  m.m_amax = {2.0, 2.0};
  m.m_jmax = {100.0, 100.0};
  // A largest joint distance of 1e-7 rad counts as no move and is refused.
  EXPECT_FALSE(m.SetStartEnd({0, 0}, {0, 1e-7}, 1.0));
  ASSERT_TRUE(m.SetStartEnd({0, 0}, {90 * kDeg, 10 * kDeg}, 1.0));
  std::vector<double> p(2), out(5);
  m.GetPos(m.GetDuration(), p);
  EXPECT_NEAR(p[0], 90 * kDeg, 1e-9);
  EXPECT_NEAR(p[1], 10 * kDeg, 1e-9);
  m.GetPos(m.GetDuration() / 2, p);
  // Halfway in time the joints still stand in the ratio of their distances, 10 to 90, so they
  // follow a common profile.
  EXPECT_NEAR(p[1] / p[0], 1.0 / 9.0, 1e-9);
  // Five values are one short of position, velocity and acceleration for two joints.
  EXPECT_EQ(m.GetPosVelAcc(0.1, out), -1);
  const double full = m.GetDuration();
  ASSERT_TRUE(m.SetStartEnd({0, 0}, {90 * kDeg, 10 * kDeg}, 2.0));
  // A speed ratio of 2 plans the same duration as 1: ratios above 1 bring no extra speed.
  EXPECT_NEAR(m.GetDuration(), full, 1e-12);
  ASSERT_TRUE(m.SetStartEnd({0, 0}, {90 * kDeg, 10 * kDeg}, 0.5));
  EXPECT_GT(m.GetDuration(), full);
}

}  // namespace

namespace {

TEST(SimpleJntMove2, ZeroSpeedKeepsThePreviousPlan) {
  SimpleJntMove2 m(2);
  m.m_vmax = {1.0, 1.0};
  m.m_amax = {2.0, 2.0};
  m.m_jmax = {100.0, 100.0};
  ASSERT_TRUE(m.SetStartEnd({0, 0}, {0.5, 0.1}, 1.0));
  const double d = m.GetDuration();
  EXPECT_FALSE(m.SetStartEnd({0, 0}, {1.5, 0.1}, 0.0));
  EXPECT_EQ(m.GetDuration(), d);
  std::vector<double> p(2);
  // The refused target was 1.5; the old plan must still end at 0.5.
  m.GetPos(d, p);
  EXPECT_NEAR(p[0], 0.5, 1e-9);
}

}  // namespace
