// ReplayPathCalculator: which samples become recorded points, the travel sums, the replay
// path and its speed level, on the default six-axis arm.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "channel/drag_teach/replay_path_calculator.h"
#include "support/motion_chain.h"

namespace {

using C = ReplayPathCalculator;
// Feeds chosen joint poses, each with a chosen time, to the calculator and checks which become
// points and what path and speed level follow. Make builds a calculator on the fixture's clock,
// Offer sets that clock and inserts one sample, and GenerateReplayPath then turns the recording
// into the path. The clock and the remaining share live in the fixture, so calculators made in one
// test share them.
constexpr double kPeriod = 0.004;
constexpr int64_t kSecond = 1000000000;

KDL::JntArray Q(std::initializer_list<double> v) {
  KDL::JntArray q(6);
  unsigned i = 0;
  for (double x : v) q(i++) = x;
  return q;
}

class CalculatorTest : public ::testing::Test {
 protected:
  // The clock captures the fixture, so a calculator must not outlive its test.
  C Make(double resolution, int capacity) {
    C c(RecPathSetting{resolution, 1.0, capacity}, robot->model.get(), kPeriod);
    c.SetClock([this] { return now; });
    return c;
  }
  // Offers `q` at time `t` [ns].
  int Offer(C& c, const KDL::JntArray& q, int64_t t) {
    now = t;
    KDL::JntArray qd(6);
    return c.InsertNewRecPP(const_cast<KDL::JntArray&>(q), qd, left);
  }
  // Averages the limits of joints 1 to 5 only; the speed test scales its travel by it, so it has
  // to agree with the calculator's own reference speed.
  double MeanMaxSpeed() {
    double sum = 0.0;
    for (int i = 0; i < 5; ++i) sum += robot->model->GetMechUnitJoints()[i].limits.vel_max;
    return sum / 5.0;
  }

  std::unique_ptr<varnos::test::ChainRobot> robot = varnos::test::MakeDefaultSixAxisRobot();
  int64_t now = 0;
  double left = 1.0;
};

TEST(ReplayLevels, JointRatioAndFlangeSpeedTables) {
  struct Case {
    double value;
    int joint_level, tcp_level;
  };
  // The values sit on and between the steps, whose upper bounds count as inside: 0.005 is still
  // flange level 0, while 0.0051 is level 1.
  const Case cases[] = {{0.0, 0, 0},   {0.005, 0, 0},  {0.0051, 0, 1}, {0.01, 0, 1},   {0.02, 1, 2},
                        {0.03, 1, 3},  {0.04, 3, 4},   {0.05, 3, 5},   {0.06, 6, 6},   {0.08, 6, 7},
                        {0.1, 8, 8},   {0.15, 9, 9},   {0.2, 10, 10},  {0.25, 10, 11}, {0.3, 10, 11},
                        {0.35, 12, 12}, {0.5, 13, 13}, {0.6, 14, 14},  {0.8, 15, 15},  {1.0, 16, 16},
                        {1.2, 17, 17}, {2.0, 17, 18},  {2.5, 17, 16},  {100.0, 17, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(C::GetJntRLV(c.value), c.joint_level);
    EXPECT_EQ(C::GetTcpRLV(c.value), c.tcp_level);
  }
}

TEST_F(CalculatorTest, ResolutionIsClampedOnlyAtConstruction) {
  EXPECT_DOUBLE_EQ(Make(0.2, 10).GetResolution(), 0.12);
  EXPECT_DOUBLE_EQ(Make(0.01, 10).GetResolution(), 0.06);
  // Starts inside the range 0.06 to 0.12, so what follows is the work of the reset alone, which
  // stores 0.2 and 0.01 as given.
  C c = Make(0.1, 10);
  c.ResetRecPathSetting(RecPathSetting{0.2, 1.0, 10});
  EXPECT_DOUBLE_EQ(c.GetResolution(), 0.2);
  c.ResetRecPathSetting(RecPathSetting{0.01, 1.0, 10});
  EXPECT_DOUBLE_EQ(c.GetResolution(), 0.01);
}

TEST_F(CalculatorTest, AStepOfTheResolutionIsRecordedAndEqualStepsCountTheLowerJoint) {
  C c = Make(0.1, 10);
  EXPECT_EQ(Offer(c, Q({0, 0, 0, 0, 0, 0}), 0), C::kTaken);
  EXPECT_DOUBLE_EQ(left, 0.9);
  Offer(c, Q({0.0999, 0, 0, 0, 0, 0}), 1);
  EXPECT_EQ(c.GetRecCount(), 1u) << "below the resolution";
  // The step is measured from the last recorded point at 0, not from the skipped 0.0999, from
  // which only 0.0001 would remain.
  Offer(c, Q({0.1, 0, 0, 0, 0, 0}), 2);
  EXPECT_EQ(c.GetRecCount(), 2u) << "exactly the resolution";
  EXPECT_DOUBLE_EQ(left, 0.8);
  // Joints 2 and 4 both change by 0.15, joint 2 counts; joint 1's -0.1 is smaller.
  Offer(c, Q({0.0, 0.15, 0, -0.15, 0, 0}), 3);
  EXPECT_EQ(c.GetRecCount(), 3u);
  // Each step adds its largest single-joint change, not the sum over the joints: 0.1, then 0.15,
  // makes 0.25.
  EXPECT_DOUBLE_EQ(c.GetJointTravel(), 0.1 + 0.15);
}

TEST_F(CalculatorTest, FlangeTravelIsTheSumOfStraightLinesBetweenRecordedPoints) {
  C c = Make(0.06, 100);
  // Every step passes 0.06 in some joint, so all four poses are recorded. The last turns joint 6
  // alone, which adds 0.8 to the joint travel but next to nothing to the flange's.
  const std::vector<KDL::JntArray> path = {Q({0, 0.2, -0.3, 0, 0.4, 0}), Q({0.2, 0.2, -0.3, 0, 0.4, 0}),
                                           Q({0.2, 0.35, -0.2, 0.1, 0.4, 0}), Q({0.2, 0.35, -0.2, 0.1, 0.4, 0.8})};
  double want = 0.0;
  for (size_t i = 0; i < path.size(); ++i) {
    Offer(c, path[i], static_cast<int64_t>(i));
    if (i > 0) want += (robot->Fk(path[i]).p - robot->Fk(path[i - 1]).p).Norm();
  }
  EXPECT_EQ(c.GetRecCount(), 4u);
  EXPECT_NEAR(c.GetTcpTravel(), want, 1e-12);
}

TEST_F(CalculatorTest, AFullRecordingRefusesFurtherSamplesAndGainsNoFinalPoint) {
  C c = Make(0.06, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Offer(c, Q({0.1 * i, 0, 0, 0, 0, 0}), i), C::kTaken);
  EXPECT_DOUBLE_EQ(left, 0.0);
  EXPECT_EQ(Offer(c, Q({0.5, 0, 0, 0, 0, 0}), 4), C::kFull);
  EXPECT_EQ(c.GetRecCount(), 3u);
  unsigned count = 0;
  RLV level = -1;
  EXPECT_EQ(c.GenerateReplayPath(count, level), C::kGenerated);
  EXPECT_EQ(count, 3u);
  // A sample refused as full does not become the path's end either: the path stops at 0.2, not at
  // 0.5.
  EXPECT_DOUBLE_EQ(c.GetReplayPath()[2].positions[0], 0.2);
}

TEST_F(CalculatorTest, ACapacityOfZeroIsFullFromTheFirstSample) {
  C c = Make(0.06, 0);
  EXPECT_EQ(Offer(c, Q({0, 0, 0, 0, 0, 0}), 0), C::kFull);
  EXPECT_DOUBLE_EQ(left, 0.0);
  // Both start at 7 to show that the call clears them even when it has nothing to generate.
  unsigned count = 7;
  RLV level = 7;
  EXPECT_EQ(c.GenerateReplayPath(count, level), C::kNothingRecorded);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(level, 0);
}

// A recording's list is sized to its capacity when the recording is set up, so that
// recording allocates nothing; a new recording gives the memory of the one before back
// first, and a capacity beyond the bound is held to it.
TEST_F(CalculatorTest, TheRecordingIsSizedToItsCapacityWhenItIsSetUp) {
  C c = Make(0.06, C::kMaxCapacity);
  EXPECT_EQ(c.GetMaxPoints(), static_cast<unsigned>(C::kMaxCapacity));
  ASSERT_EQ(c.GetRecPoints().size(), static_cast<size_t>(C::kMaxCapacity));
  // Points exist with room for six joints before any sample, so the list's size says nothing about
  // how many are recorded; GetRecCount does.
  for (size_t k : {size_t{0}, size_t{C::kMaxCapacity - 1}}) {
    EXPECT_EQ(c.GetRecPoints()[k].positions, std::vector<double>(6, 0.0));
    EXPECT_EQ(c.GetRecPoints()[k].velocities, std::vector<double>(6, 0.0));
  }
  const unsigned recorded = 2053;
  for (unsigned k = 0; k < recorded; ++k) {
    ASSERT_EQ(Offer(c, Q({0.07 * k, 0, 0, 0, 0, 0}), k * kSecond / 100), C::kTaken);
  }
  ASSERT_EQ(c.GetRecCount(), recorded);
  EXPECT_EQ(c.GetRecPoints().size(), static_cast<size_t>(C::kMaxCapacity));
  for (unsigned k : {0u, 1024u, recorded - 1}) EXPECT_DOUBLE_EQ(c.GetRecPoints()[k].positions[0], 0.07 * k);
  unsigned count = 0;
  RLV level = 0;
  ASSERT_EQ(c.GenerateReplayPath(count, level), C::kGenerated);
  EXPECT_EQ(count, recorded);
  EXPECT_EQ(c.GetReplayPath().size(), recorded);
  EXPECT_DOUBLE_EQ(c.GetReplayPath()[recorded - 1].positions[0], 0.07 * (recorded - 1));

  c.ResetRecPathSetting(RecPathSetting{0.06, 1.0, C::kMaxCapacity + 1});
  EXPECT_EQ(c.GetMaxPoints(), static_cast<unsigned>(C::kMaxCapacity));
  EXPECT_EQ(c.GetRecPoints().size(), static_cast<size_t>(C::kMaxCapacity));
  EXPECT_EQ(c.GetRecCount(), 0u);
  EXPECT_TRUE(c.GetReplayPath().empty());
  c.ResetRecPathSetting(RecPathSetting{0.06, 1.0, 10});
  // Checks the capacity, not the size, because shrinking a vector's size alone would keep the
  // large allocation.
  EXPECT_EQ(c.GetRecPoints().capacity(), 10u);
}

TEST_F(CalculatorTest, TheLastSampleEndsThePathUnlessItIsTheLastRecordedPoint) {
  for (bool between : {true, false}) {
    SCOPED_TRACE(between);
    C c = Make(0.1, 10);
    Offer(c, Q({0, 0, 0, 0, 0, 0}), 0);
    Offer(c, Q({0.1, 0, 0, 0, 0, 0}), 1);
    // 0.15 is only 0.05 past the last recorded point, too little to be recorded, yet it closes the
    // path as a third point. Without it the last sample is already recorded and is not repeated.
    if (between) Offer(c, Q({0.15, 0, 0, 0, 0, 0}), 2);
    unsigned count = 0;
    RLV level = 0;
    ASSERT_EQ(c.GenerateReplayPath(count, level), C::kGenerated);
    ASSERT_EQ(count, between ? 3u : 2u);
    EXPECT_DOUBLE_EQ(c.GetReplayPath()[count - 1].positions[0], between ? 0.15 : 0.1);
    EXPECT_EQ(c.GetReplayPath()[0].speed_level, C::kFirstPointLevel);
    for (unsigned i = 1; i < count; ++i) EXPECT_EQ(c.GetReplayPath()[i].speed_level, level);
    EXPECT_DOUBLE_EQ(c.GetReplayPath()[1].aux, 1.0);
  }
  C empty = Make(0.1, 10);
  unsigned count = 1;
  RLV level = 1;
  EXPECT_EQ(empty.GenerateReplayPath(count, level), C::kNothingRecorded);
}

// Only the wrist's last joint turns, so the flange stands still and the joint speed alone
// decides: 1.0 rad over the whole seconds measured between points 1 and n-2.
TEST_F(CalculatorTest, SpeedLevelFromWholeSecondsOfTheRecording) {
  struct Case {
    int64_t span_ns;  // between the second and the second-to-last point
    double ratio;     // joint speed ratio wanted over 2 s
    int level;
  };
  const double mean = MeanMaxSpeed();
  // In the third case the travel is 0.1 times the mean speed; over one period of 0.004 s that is a
  // ratio of 25, hence level 17 before the cap. In the first, dividing by the full 2.9 s would
  // give 0.138 and a level below 10.
  const Case cases[] = {
      {29 * kSecond / 10, 0.2, 10},  // 2.9 s counts as 2 s
      {2 * kSecond, 0.045, 3},
      {6 * kSecond / 10, 0.05, 11},  // 0.6 s: the control period stands in, level 17 capped to 11
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.span_ns);
    const double travel = k.ratio * 2.0 * mean;  // over four equal steps
    C c = Make(0.06, 100);
    const int64_t t[5] = {0, 1, 1 + k.span_ns / 2, 1 + k.span_ns, 2 + k.span_ns};
    for (int i = 0; i < 5; ++i) Offer(c, Q({0, 0.2, -0.3, 0, 0.4, travel * i / 4.0}), t[i]);
    // Guards the set-up: the smallest steps, 0.0225 times the mean speed, must reach 0.06 or
    // points would be missing.
    ASSERT_EQ(c.GetRecCount(), 5u);
    EXPECT_NEAR(c.GetJointTravel(), travel, 1e-12);
    EXPECT_NEAR(c.GetTcpTravel(), 0.0, 1e-9);
    EXPECT_EQ(c.GetAverageVel(), k.level);
  }
}

}  // namespace
